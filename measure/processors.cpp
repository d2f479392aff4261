#include "processors.h"

#include <cmath>

COUNT_READING ReadingsSum(const PROCESSOR_READING* each, ULONG n) {
    COUNT_READING sum;
    for (ULONG i = 0; i < n; ++i) {
        sum.probes += each[i].count.probes;
        sum.prompt += each[i].count.prompt;
        sum.near += each[i].count.near;
    }
    return sum;
}

void ProcessorsStart(PROCESSORS_SAMPLER& state, const PROCESSOR_READING* each, ULONG n) {
    for (ULONG i = 0; i < MAX_PROCESSORS; ++i) {
        state.last[i] = i < n ? each[i].count : COUNT_READING{};
        state.held[i] = NOT_COUNTED;
        state.share[i] = -1;
    }
}

std::optional<USHORT> ProcessorsCycle(PROCESSORS_SAMPLER& state, const PROCESSOR_READING* each, ULONG n,
                                      USHORT* percent) {
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    double sum = 0;
    ULONG counted = 0;
    for (ULONG i = 0; i < n; ++i) {
        const COUNT_READING& now = each[i].count;
        COUNT_READING& last = state.last[i];
        if (!each[i].on) {
            last = now;  // counted from here once it probes again
            state.held[i] = NOT_COUNTED;
            state.share[i] = -1;
        } else {
            const std::uint64_t probes = now.probes - last.probes, prompt = now.prompt - last.prompt,
                                near = now.near - last.near;
            if (std::optional<USHORT> usage = BusyPercent(probes, prompt, near)) {
                state.share[i] = *BusyShare(probes, prompt, near);
                last = now;
                state.held[i] = *usage;
            }
        }
        percent[i] = state.held[i];
        if (state.share[i] >= 0) sum += state.share[i], ++counted;
    }
    if (counted == 0) return std::nullopt;
    return USHORT(std::lround(100 * sum / double(counted)));
}
