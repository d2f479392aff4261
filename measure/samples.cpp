// The per-processor percentages on their way from the sampler to the window. They go
// through shared storage, not the message: a post carries two words, and 1024
// processors' values do not fit. The sampler writes sample k into slot
// k % PROCESSOR_SAMPLES_KEPT and posts k with the total; the window reads that slot
// when the message arrives, so a total and its processors come from the same pass over
// the counters however late the window handles it, up to the samples kept. Written
// and read without a lock: every value is atomic, the count published after them.
#include <atomic>

#include "measure.h"
#include "watch.h"

namespace {

struct PROCESSOR_SAMPLE {
    std::atomic<ULONG> count{0};  // slots in use
    std::atomic<USHORT> percent[MAX_PROCESSORS];
};
PROCESSOR_SAMPLE processor_samples[PROCESSOR_SAMPLES_KEPT];

}  // namespace

void ProcessorSamplesWrite(ULONG number, const USHORT* percent, ULONG n) {
    PROCESSOR_SAMPLE& slot = processor_samples[number % PROCESSOR_SAMPLES_KEPT];
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    for (ULONG i = 0; i < n; ++i) slot.percent[i].store(percent[i], std::memory_order_relaxed);
    slot.count.store(n, std::memory_order_release);
}

ULONG ProcessorSamplesRead(MPARAM mp2, USHORT* percent, ULONG max) {
    const PROCESSOR_SAMPLE& slot = processor_samples[ULONG(mp2) % PROCESSOR_SAMPLES_KEPT];
    ULONG n = slot.count.load(std::memory_order_acquire);
    if (n > max) n = max;
    for (ULONG i = 0; i < n; ++i) percent[i] = slot.percent[i].load(std::memory_order_relaxed);
    return n;
}
