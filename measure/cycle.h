// One cycle of the sampler as plain arithmetic: the previous state, a new reading
// of the counter, of the millisecond timer and of the nanosecond clock in; the new
// state and the usage out.
#pragma once

#include <cstdint>
#include <optional>

#include "platform.h"

struct SAMPLER {
    std::uint64_t last = 0;        // counter at the previous sample, nanoseconds held
    ULONG last_msecs = 0;          // millisecond timer at the previous sample
    std::uint64_t last_nsecs = 0;  // monotonic clock at the previous sample, nanoseconds
    std::uint64_t maxcount = 0;    // highest rate seen since start, counts per second; only rises
};

// The state at the sampler's start: the counters as they stand now, with the clocks
// read at the same moment, so the first period covers only the counts made in it,
// however long the counting ran before this window attached.
SAMPLER SamplerStart(std::uint64_t reading, ULONG current_msecs, std::uint64_t current_nsecs);

// The usage in percent, 0-100, or nothing when no millisecond passed since the
// previous sample: then `state` is left as it was, so the counts roll into the next.
// The millisecond timer decides whether a sample is due; the rate divides by the
// nanoseconds elapsed, since at short intervals one millisecond more or less would
// swing it by half or double.
std::optional<USHORT> SampleCycle(SAMPLER& state, std::uint64_t reading, ULONG current_msecs,
                                  std::uint64_t current_nsecs);
