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

// What failed in the counting process, stored with its error number before the state
// turns COUNTING_FAILED; the first failure is the one kept.
enum COUNTING_CALL : ULONG {
    CC_NONE = 0,
    CC_PROCESSORS = 1,  // no processor to count on, or more than it can take (error 0)
    CC_CREATE = 2,      // a counting thread could not be created
    CC_BIND = 3,        // a counting thread could not be bound to its processor
    CC_IDLE = 4,        // a counting thread could not be given the idle class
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
    std::atomic<ULONG> failed_call;   // COUNTING_CALL, once state is COUNTING_FAILED
    std::atomic<ULONG> failed_error;  // the system's error number of that call
    PROCESSOR_COUNT count[MAX_PROCESSORS];
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<ULONG>::is_always_lock_free,
              "shared between processes: no lock may hide in them");
static_assert(offsetof(COUNTERS, count) == 64 && sizeof(COUNTERS) == 64 + 64 * MAX_PROCESSORS);

// The counting process's work, run by the platform in that process: one thread per
// processor it may run on, bound there at the idle class; returns once they start.
void CountingMain(void* counters, COUNTING_GROUP group);

// Attaches to this user's counting process or starts one; before any thread exists.
// FALSE when none can be had or it has already failed: CountingFailureText says why.
BOOL StartCountingProcess();
// Why the counting failed or ended, one line without the program's name; null while
// it has not. Set before the counting side posts its WM_CLOSE.
const char* CountingFailureText();
// Detaches (the counting side must have ended); waits at most `msec` for the counting
// process to end, 0 = it has.
USHORT StopCountingProcess(ULONG msec);

// `counter`: the sum of the per-processor counters, nanoseconds during which the
// counting threads held their processors. Each counter is read once, indivisibly.
std::uint64_t CounterRead();
COUNTING_GROUP CountingGroup();    // CG_UNKNOWN until it counts
unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // this process's counting side and sampler, started and not yet ending

// The sampler with its warm-up as a parameter; MonitorLoopThread waits 3000 ms.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two sides.
void MeasureThreadBegins();
void MeasureThreadEnds();
