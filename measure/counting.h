// The inner side of the measurement, for the sampler, the tests and the benchmarks:
// the counters the counting process shares with every window, and how many workers
// are where.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cycle.h"
#include "measure.h"
#include "platform.h"

enum COUNTING_STATE : ULONG {
    COUNTING_STARTING = 0,  // the mapping starts zeroed
    COUNTING_ON = 1,        // every processor's thread probes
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

// One processor's probes, on a cache line of its own so that one processor's writes
// never pull another's counters out of its cache. One writer, which adds to `probes`
// before `prompt`; a reader loads `prompt` first, so it never sees more prompt probes
// than probes.
struct alignas(64) PROCESSOR_COUNT {
    std::atomic<std::uint64_t> probes;  // probe times passed
    std::atomic<std::uint64_t> prompt;  // of those, the ones its thread ran for at once: idle
    std::atomic<ULONG> on;              // 1 while its thread probes on this processor
};

// The counting process's record, shared with every window through the platform's
// mapping: the same layout in every process of one build.
struct COUNTERS {
    std::atomic<ULONG> state;       // COUNTING_STATE
    std::atomic<ULONG> group;       // COUNTING_GROUP of the counting process
    std::atomic<ULONG> processors;  // slots in use: the highest processor id probed + 1
    std::atomic<ULONG> counting;    // threads probing now
    std::atomic<ULONG> failed_call;   // COUNTING_CALL, once state is COUNTING_FAILED
    std::atomic<ULONG> failed_error;  // the system's error number of that call
    PROCESSOR_COUNT count[MAX_PROCESSORS];  // by processor id
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<ULONG>::is_always_lock_free,
              "shared between processes: no lock may hide in them");
static_assert(sizeof(PROCESSOR_COUNT) == 64);
static_assert(offsetof(COUNTERS, count) == 64 && sizeof(COUNTERS) == 64 + 64 * MAX_PROCESSORS);

// The counting process's work, run by the platform in that process: one thread per
// processor it may run on, bound there at the idle class, and one that starts threads
// for processors that come online later; returns once they start.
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

// `counter`: the sums of the per-processor counters.
COUNT_READING CounterRead();
COUNTING_GROUP CountingGroup();    // CG_UNKNOWN until it counts
unsigned CountingThreadsActive();  // inside their counting loop now
unsigned MeasureThreadsAlive();    // this process's counting side and sampler, started and not yet ending

// The sampler with its warm-up as a parameter; MonitorLoopThread waits WARMUP_MSEC.
void MonitorLoop(ULONG warmup_msec);

// Bookkeeping shared by the two sides.
void MeasureThreadBegins();
void MeasureThreadEnds();
