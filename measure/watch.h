// The window process's half of the measurement, inside measure/ and for its tests: the
// counting side's readings of the shared record (watch.cpp), the sampler's loop
// (sampler.cpp) and the count of this process's measuring threads. The platform's
// side of attaching is platform/process.cpp; the counting process's half is counting.h.
#pragma once

#include "counters.h"
#include "cycle.h"
#include "platform.h"

// `counter`: the sums of the per-processor counters.
COUNT_READING CounterRead();
COUNTING_GROUP CountingGroup();    // CG_UNKNOWN until it counts
unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // this process's counting side and sampler, started and not yet ending

// The sampler with its warm-up as a parameter; MonitorLoopThread waits WARMUP_MSEC.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two threads.
void MeasureThreadBegins();
void MeasureThreadEnds();
