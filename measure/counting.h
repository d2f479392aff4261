// The inner side of the measurement, for the sampler, the tests and the benchmarks:
// the counter as the sampler reads it, and how many workers are where.
#pragma once

#include <cstdint>

#include "platform.h"

inline constexpr unsigned MAX_PROCESSORS = 1024;

// A counting thread reads the monotonic clock every COUNT_STRIDE turns of its loop
// (a power of two) and adds the gap since its previous reading when the gap is at
// most COUNT_GAP_BOUND_NS; a longer gap means it was preempted, and that time
// belongs to other work.
inline constexpr unsigned COUNT_STRIDE = 256;
inline constexpr std::uint64_t COUNT_GAP_BOUND_NS = 20'000;

// `counter`: the sum of the per-processor counters, nanoseconds during which the
// counting threads held their processors. Each counter is read once, indivisibly.
std::uint64_t CounterRead();

unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // counting or sampling threads started and not yet ending

// The sampler with its warm-up as a parameter; MonitorLoopThread waits 3000 ms.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two sides.
void MeasureThreadBegins();
void MeasureThreadEnds();
