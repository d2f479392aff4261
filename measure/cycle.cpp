#include "cycle.h"

SAMPLER SamplerStart(COUNT_READING reading, ULONG current_msecs) {
    SAMPLER state;
    state.last = reading;
    state.last_msecs = current_msecs;
    state.advanced_msecs = current_msecs;
    return state;
}

std::optional<USHORT> SampleCycle(SAMPLER& state, COUNT_READING reading, ULONG current_msecs) {
    ULONG delta_msec = current_msecs - state.last_msecs;  // modulo 2^32: a wrap is harmless
    std::uint64_t probes = reading.probes - state.last.probes;  // modulo 2^64
    if (delta_msec == 0 || probes == 0) return std::nullopt;
    std::uint64_t prompt = reading.prompt - state.last.prompt;
    if (prompt > probes) prompt = probes;  // only from counters that are no real ones
    state.last = reading;
    state.last_msecs = current_msecs;
    state.advanced_msecs = current_msecs;
    // Below 2^42 in any one period (770 probes a second on 1024 processors for 49.7
    // days is 3.4 x 10^12), so the product with 100 fits; truncates downwards.
    auto idle_share = USHORT(prompt * 100u / probes);
    return USHORT(100 - idle_share);
}

bool CountingStalled(const SAMPLER& state, ULONG current_msecs) {
    return ULONG(current_msecs - state.advanced_msecs) >= STALL_MSEC;
}
