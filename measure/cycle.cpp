#include "cycle.h"

SAMPLER SamplerStart(COUNT_READING reading, ULONG current_msecs) {
    SAMPLER state;
    state.last = reading;
    state.last_msecs = current_msecs;
    state.advanced_msecs = current_msecs;
    return state;
}

namespace {
// The prompt probes left once each near one took one back, at most the probes.
std::uint64_t PromptLeft(std::uint64_t probes, std::uint64_t prompt, std::uint64_t near) {
    if (prompt > probes) prompt = probes;  // only from counters that are no real ones
    return near < prompt ? prompt - near : 0;  // a busy period's near probes outnumber its prompt ones
}
}  // namespace

std::optional<double> BusyShare(std::uint64_t probes, std::uint64_t prompt, std::uint64_t near) {
    if (probes == 0) return std::nullopt;
    return double(probes - PromptLeft(probes, prompt, near)) / double(probes);
}

std::optional<USHORT> BusyPercent(std::uint64_t probes, std::uint64_t prompt, std::uint64_t near) {
    if (probes == 0) return std::nullopt;
    prompt = PromptLeft(probes, prompt, near);
    // Below 2^44 in any one period (at most 3333 probes a second on 1024 processors for
    // 49.7 days is 1.5 x 10^13), so the product with 100 fits. Rounded to the nearest
    // percent, half up: truncating would read an idle machine as 1 % whenever one probe
    // in a thousand met other work, and every reading half a point high on average.
    std::uint64_t busy = probes - prompt;
    return USHORT((busy * 100u + probes / 2) / probes);
}

bool SampleCycle(SAMPLER& state, COUNT_READING reading, ULONG current_msecs) {
    ULONG delta_msec = current_msecs - state.last_msecs;  // modulo 2^32: a wrap is harmless
    std::uint64_t probes = reading.probes - state.last.probes;  // modulo 2^64
    if (delta_msec == 0 || probes == 0) return false;
    state.throttled = reading.throttled != state.last.throttled;
    state.last = reading;
    state.last_msecs = current_msecs;
    state.advanced_msecs = current_msecs;
    return !state.throttled;
}

bool CountingStalled(const SAMPLER& state, ULONG current_msecs) {
    return ULONG(current_msecs - state.advanced_msecs) >= STALL_MSEC;
}
