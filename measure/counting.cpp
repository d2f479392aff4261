// The counting side: one thread per processor the process may run on, each bound to
// its processor at the idle priority, advancing its own counter by the time it holds
// the processor.
#include <atomic>
#include <chrono>
#include <thread>

#include "counting.h"
#include "globals.h"
#include "measure.h"

namespace {

// Written by one thread only, read by the sampler; a line of its own, so a
// processor's writes never pull another processor's counter out of its cache.
struct alignas(64) PROCESSOR_COUNT {
    std::atomic<std::uint64_t> held{0};  // nanoseconds
    USHORT cpu = 0;                      // set before its thread starts
};

// Slots are handed out once per process, never reused: a thread that has just
// ended may still be on its stack. One start of the program takes one per processor.
// Under ThreadSanitizer the stacks are 32 times larger, and 1024 of them would put
// the program's static data out of reach of its code.
constexpr unsigned MAX_SLOTS = THREAD_SANITIZER ? 256 : MAX_PROCESSORS;
PROCESSOR_COUNT counts[MAX_SLOTS];
std::atomic<unsigned> slots_issued{0};

// The threads beyond the first processor run on these; the first counts on the
// stack `main` gave IdleLoopThread. The loop itself needs little; untouched pages
// cost no memory (64 MiB of address space, 512 MiB under ThreadSanitizer).
constexpr std::size_t COUNTING_STACK_BYTES = THREAD_STACK_BYTES;
alignas(64) BYTE counting_stacks[MAX_SLOTS][COUNTING_STACK_BYTES];

// The slot of the thread being started; IdleLoopThread waits until it is taken.
constexpr unsigned NO_SLOT = ~0u;
std::atomic<unsigned> handoff{NO_SLOT};

std::atomic<unsigned> counting_now{0};
std::atomic<unsigned> alive{0};

void CountLoop(std::atomic<std::uint64_t>& held) {
    using clock = std::chrono::steady_clock;  // through the vDSO: no system call
    clock::time_point previous = clock::now();
    for (unsigned turn = 1; running.load(std::memory_order_relaxed); ++turn) {
        if (turn % COUNT_STRIDE != 0) continue;
        clock::time_point now = clock::now();
        auto gap = std::uint64_t(std::chrono::nanoseconds(now - previous).count());
        previous = now;
        // One writer: a plain load and store keep the add indivisible for the reader.
        if (gap <= COUNT_GAP_BOUND_NS) held.store(held.load(std::memory_order_relaxed) + gap, std::memory_order_relaxed);
    }
}

void CountOn(unsigned slot) {
    if (DosBindThread(counts[slot].cpu) || DosSetPrty(PRTYS_THREAD, PRTYC_IDLETIME, -31, 0)) {
        // Counting elsewhere, or at a normal priority, would measure nothing true.
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    counting_now.fetch_add(1);
    CountLoop(counts[slot].held);
    counting_now.fetch_sub(1);
}

void ProcessorThread() {
    MeasureThreadBegins();
    unsigned slot = handoff.exchange(NO_SLOT, std::memory_order_acq_rel);
    CountOn(slot);
    MeasureThreadEnds();
    DosExit(EXIT_THREAD, 0);
}

// Takes one slot per processor of the affinity mask; 0 when none can be had.
unsigned ClaimSlots(unsigned* base) {
    USHORT cpus[MAX_PROCESSORS];
    ULONG n = DosQueryProcessors(cpus, MAX_PROCESSORS);
    if (n == 0 || n > MAX_PROCESSORS) return 0;
    unsigned first = slots_issued.load();
    do {
        if (first + n > MAX_SLOTS) return 0;
    } while (!slots_issued.compare_exchange_weak(first, first + unsigned(n)));
    for (unsigned i = 0; i < n; ++i) counts[first + i].cpu = cpus[i];
    *base = first;
    return unsigned(n);
}

bool StartProcessorThread(unsigned slot) {
    handoff.store(slot, std::memory_order_release);
    TID tid;
    if (DosCreateThread(ProcessorThread, &tid, counting_stacks[slot], sizeof counting_stacks[slot])) {
        handoff.store(NO_SLOT);
        return false;
    }
    // A few tens of microseconds per thread, at the start only.
    while (handoff.load(std::memory_order_acquire) != NO_SLOT) std::this_thread::yield();
    return true;
}

}  // namespace

void IdleLoopThread() {
    MeasureThreadBegins();
    unsigned base = 0;
    unsigned n = ClaimSlots(&base);
    bool started = n != 0;
    for (unsigned i = 1; started && i < n; ++i) started = StartProcessorThread(base + i);
    if (started)
        CountOn(base);
    else
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);  // threads already started end with the close
    MeasureThreadEnds();
    DosExit(EXIT_THREAD, 0);
}

std::uint64_t CounterRead() {
    // Slots not yet counting hold 0, so summing every slot handed out is exact.
    unsigned n = slots_issued.load(std::memory_order_acquire);
    std::uint64_t sum = 0;
    for (unsigned i = 0; i < n; ++i) sum += counts[i].held.load(std::memory_order_relaxed);
    return sum;
}

unsigned CountingThreadsActive() { return counting_now.load(); }
unsigned MeasureThreadsAlive() { return alive.load(); }
void MeasureThreadBegins() { alive.fetch_add(1); }
void MeasureThreadEnds() { alive.fetch_sub(1); }
