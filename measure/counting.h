// The inner side of the measurement, for the sampler, the tests and the benchmarks:
// the counters the counting process shares with every window, and how many workers
// are where.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform.h"

inline constexpr unsigned MAX_PROCESSORS = 1024;

// A counting thread reads the monotonic clock every COUNT_STRIDE turns of its loop
// (a power of two), each turn with the spin-wait hint, and adds the gap since its
// previous reading when the gap is at most COUNT_GAP_BOUND_NS; a longer gap means it
// was preempted, and that time belongs to other work.
inline constexpr unsigned COUNT_STRIDE = 16;
inline constexpr std::uint64_t COUNT_GAP_BOUND_NS = 20'000;

enum COUNTING_STATE : ULONG {
    COUNTING_STARTING = 0,  // the mapping starts zeroed
    COUNTING_ON = 1,        // every processor's thread counts
    COUNTING_FAILED = 2,    // a thread could not be started, bound or given the idle class
};

// One processor's counter, on a cache line of its own so that one processor's writes
// never pull another's counter out of its cache. One writer.
struct alignas(64) PROCESSOR_COUNT {
    std::atomic<std::uint64_t> held;  // nanoseconds the counting thread held its processor
};

// The counting process's record, shared with every window through the platform's
// mapping: the same layout in every process of one build.
struct COUNTERS {
    std::atomic<ULONG> state;       // COUNTING_STATE
    std::atomic<ULONG> group;       // COUNTING_GROUP of the counting process
    std::atomic<ULONG> processors;  // counters in use, from count[0]; set before any thread starts
    std::atomic<ULONG> counting;    // threads inside their counting loop
    PROCESSOR_COUNT count[MAX_PROCESSORS];
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<ULONG>::is_always_lock_free,
              "shared between processes: no lock may hide in them");
static_assert(offsetof(COUNTERS, count) == 64 && sizeof(COUNTERS) == 64 + 64 * MAX_PROCESSORS);

// The counting process's work, run by the platform in that process: one thread per
// processor it may run on, bound there at the idle class; returns once they start.
void CountingMain(void* counters, COUNTING_GROUP group);

// Attaches to this user's counting process or starts one; before any thread exists.
// Without it the counting side closes the program at once.
void StartCountingProcess();
// Detaches (the counting side must have ended); waits at most `msec` for the counting
// process to end, 0 = it has.
USHORT StopCountingProcess(ULONG msec);

// `counter`: the sum of the per-processor counters, nanoseconds during which the
// counting threads held their processors. Each counter is read once, indivisibly.
std::uint64_t CounterRead();
COUNTING_GROUP CountingGroup();    // CG_UNKNOWN until it counts
unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // this process's counting side and sampler, started and not yet ending

// The sampler with its warm-up as a parameter; MonitorLoopThread waits WARMUP_MSEC.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two sides.
void MeasureThreadBegins();
void MeasureThreadEnds();
