// The load measurement: counting threads that probe whether their processor is idle,
// and the sampler that turns their probes into a percentage.
#pragma once

#include "platform.h"

// Milliseconds from the start to the first sample, whatever the interval.
inline constexpr ULONG WARMUP_MSEC = 3000;

void IdleLoopThread();     // the counting side: watches the counting process
void MonitorLoopThread();  // the sampler

inline constexpr unsigned MAX_PROCESSORS = 1024;  // processor ids 0-1023

// Which processors are probed now: on[i] for processor id i, for the ids below the
// count returned (at most `max`); 0 before the counting begins.
ULONG ProcessorsProbed(bool* on, ULONG max);
