#include "cycle.h"

#include <limits>

namespace {
// 128-bit products: up to (2^32 - 1) ms x 10^6 ns/ms x 1024 processors, about
// 4.4 x 10^18 counts, fall into one period, and x 10^9 that is past 64 bits.
using WIDE = unsigned __int128;
constexpr std::uint64_t NSECS_PER_SECOND = 1'000'000'000;
}  // namespace

SAMPLER SamplerStart(std::uint64_t reading, ULONG current_msecs, std::uint64_t current_nsecs) {
    SAMPLER state;
    state.last = reading;
    state.last_msecs = current_msecs;
    state.last_nsecs = current_nsecs;
    return state;
}

std::optional<USHORT> SampleCycle(SAMPLER& state, std::uint64_t reading, ULONG current_msecs,
                                  std::uint64_t current_nsecs) {
    ULONG delta_msec = current_msecs - state.last_msecs;  // modulo 2^32: a wrap is harmless
    std::uint64_t delta_nsec = current_nsecs - state.last_nsecs;
    if (delta_msec == 0 || delta_nsec == 0) return std::nullopt;
    std::uint64_t current = reading - state.last;  // modulo 2^64
    state.last = reading;
    state.last_msecs = current_msecs;
    state.last_nsecs = current_nsecs;

    // Counts per second. Only a reading from no real counter can pass 64 bits here
    // (a full machine gives about 10^12); it saturates rather than wraps.
    WIDE rate = WIDE(current) * NSECS_PER_SECOND / delta_nsec;
    if (rate > std::numeric_limits<std::uint64_t>::max()) rate = std::numeric_limits<std::uint64_t>::max();
    current = std::uint64_t(rate);

    if (current > state.maxcount) state.maxcount = current;
    // Every rate so far 0: the processors were never seen idle, so all of it is in use.
    if (state.maxcount == 0) return USHORT(100);
    // current <= maxcount, so the idle share is 0-100 and truncates downwards.
    auto idle_share = USHORT(WIDE(current) * 100u / state.maxcount);
    return USHORT(100 - idle_share);
}
