// The load measurement as the window and the shell see it: the counting process to
// attach to, the two threads of the window's process (the counting side that watches
// that process, and the sampler), and which processors are counted.
// Inside measure/: counters.h, the record both processes share; counting.h, the
// counting process's half; watch.h, the window process's half.
#pragma once

#include "platform.h"

// Milliseconds from the start to the first sample, whatever the interval.
inline constexpr ULONG WARMUP_MSEC = 3000;

inline constexpr unsigned MAX_PROCESSORS = 1024;  // processor ids 0-1023

// A processor's percentage when it is not counted (offline, or outside the processors
// the counting may run on): shown as such, never as 0 %.
inline constexpr USHORT NOT_COUNTED = 0xFFFF;

// Attaches to this user's counting process or starts one; before any thread exists.
// FALSE when none can be had or it has already failed: CountingFailureText says why.
BOOL StartCountingProcess();
// Why the counting failed or ended, one line without the program's name; null while
// it has not. Set before the counting side posts its WM_CLOSE.
const char* CountingFailureText();
// Detaches (the counting side must have ended); waits at most `msec` for the counting
// process to end, 0 = it has.
USHORT StopCountingProcess(ULONG msec);

void IdleLoopThread();     // the counting side: watches the counting process
void MonitorLoopThread();  // the sampler

// Which processors are probed now: on[i] for processor id i, for the ids below the
// count returned (at most `max`); 0 before the counting begins. *online: the
// processors online in the machine, as the counting process last saw them.
ULONG ProcessorsProbed(bool* on, ULONG max, ULONG* online);

// Each processor's usage in the sample that WM_SAMPLE with `mp2` brought: percent[i]
// for processor id i, 0-100 or NOT_COUNTED, for the ids below the count returned (at
// most `max`). The sampler keeps the last PROCESSOR_SAMPLES_KEPT samples; a window
// that many samples behind reads a later one, which only its timing can tell. 64: at
// 1 ms, a frame's samples (17 at 60 Hz, 42 at 24 Hz) wait in the queue for the paint.
inline constexpr ULONG PROCESSOR_SAMPLES_KEPT = 64;
ULONG ProcessorSamplesRead(MPARAM mp2, USHORT* percent, ULONG max);
