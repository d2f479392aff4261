// The record the counting process shares with every window through the platform's
// mapping: what both processes agree on, the same layout in every process of one
// build. The counting process writes it (counting.cpp); the windows only read it
// (watch.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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
// and `near` before `prompt`; a reader loads `prompt` first, so it never sees more
// prompt probes than probes.
struct alignas(64) PROCESSOR_COUNT {
    std::atomic<std::uint64_t> probes;  // probe candidates passed (probe.h)
    std::atomic<std::uint64_t> prompt;  // of those, the ones its thread ran for at once: idle
    std::atomic<std::uint64_t> near;    // busy ones that waited under twice the bound (probe.h)
    std::atomic<ULONG> on;              // 1 while its thread probes on this processor
    std::atomic<std::uint64_t> kept;    // wake-ups that counted: probes made, each for its keep's candidates
};

struct COUNTERS {
    std::atomic<ULONG> state;       // COUNTING_STATE
    std::atomic<ULONG> group;       // COUNTING_GROUP of the counting process
    std::atomic<ULONG> processors;  // slots in use: the highest processor id probed + 1
    std::atomic<ULONG> counting;    // threads probing now
    std::atomic<ULONG> failed_call;   // COUNTING_CALL, once state is COUNTING_FAILED
    std::atomic<ULONG> failed_error;  // the system's error number of that call
    std::atomic<ULONG> online;        // processors online in the machine, looked at once a second
    // Under a cpu quota the counting process could not leave: the periods its group was
    // throttled so far, as the probes last saw them. Each probe reads it after its wait;
    // one that finds it grown since its thread's previous probe may have been held, and
    // adds nothing to its counts. 0 without a quota, and from an older build.
    std::atomic<std::uint64_t> throttled;
    PROCESSOR_COUNT count[MAX_PROCESSORS];  // by processor id
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<ULONG>::is_always_lock_free,
              "shared between processes: no lock may hide in them");
static_assert(sizeof(PROCESSOR_COUNT) == 64);
static_assert(offsetof(COUNTERS, count) == 64 && sizeof(COUNTERS) == 64 + 64 * MAX_PROCESSORS);
