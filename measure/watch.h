// The window process's half of the measurement, inside measure/ and for its tests: the
// counting side's readings of the shared record (watch.cpp), the sampler's loop
// (sampler.cpp) and the count of this process's measuring threads. The platform's
// side of attaching is platform/process.cpp; the counting process's half is counting.h.
#pragma once

#include "counters.h"
#include "cycle.h"
#include "processors.h"
#include "platform.h"

// `counter`: the sums of the per-processor counters.
COUNT_READING CounterRead();
// Every slot's counters in one pass, into each[0 ... n-1]; returns n, the slots in
// use (at most `max`); 0 without a counting process.
ULONG ProcessorsRead(PROCESSOR_READING* each, ULONG max);
// The periods the counting's cpu quota throttled it so far, as its probes last saw
// them; read after the counts, it covers every held probe they hold. 0 without one.
std::uint64_t CountingThrottled();
COUNTING_GROUP CountingGroup();    // CG_UNKNOWN until it counts
unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // this process's counting side and sampler, started and not yet ending

// Stores sample `number`'s per-processor percentages for ProcessorSamplesRead (the
// sampler posts `number` with the total); sampler thread only.
void ProcessorSamplesWrite(ULONG number, const USHORT* percent, ULONG n);

// The sampler with its warm-up as a parameter; MonitorLoopThread waits WARMUP_MSEC.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two threads.
void MeasureThreadBegins();
void MeasureThreadEnds();
