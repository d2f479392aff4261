// The counting process's side: one thread per processor the process may run on, each
// bound to its processor at the idle class, advancing its own counter in the shared
// record by the time it holds the processor. Runs in the counting process only, so it
// posts nothing: failures go into the record, where the windows' counting side reads them.
#include <chrono>
#include <thread>

#include "counting.h"
#include "measure.h"
#include "spin.h"

namespace {

// Under ThreadSanitizer the stacks are 32 times larger, and 1024 of them would put the
// program's static data out of reach of its code.
constexpr unsigned MAX_THREADS = THREAD_SANITIZER ? 256 : MAX_PROCESSORS;

// The loop itself needs little; untouched pages cost no memory (64 MiB of address
// space, 512 MiB under ThreadSanitizer), and a window's process never touches them.
alignas(64) BYTE counting_stacks[MAX_THREADS][THREAD_STACK_BYTES];
USHORT cpus[MAX_PROCESSORS];
COUNTERS* shared;

// The slot of the thread being started; CountingMain waits until it is taken.
constexpr unsigned NO_SLOT = ~0u;
std::atomic<unsigned> handoff{NO_SLOT};

// The first failure is kept, with its error number, for the windows to tell.
void CountingFails(COUNTING_CALL call, ULONG error) {
    ULONG none = CC_NONE;
    if (!shared->failed_call.compare_exchange_strong(none, call)) return;
    shared->failed_error.store(error);
    shared->state.store(COUNTING_FAILED);
}

// Ends with the counting process, never before: no flag to test.
[[noreturn]] void CountLoop(std::atomic<std::uint64_t>& held) {
    using clock = std::chrono::steady_clock;  // through the vDSO: no system call
    clock::time_point previous = clock::now();
    for (unsigned turn = 1;; ++turn) {
        SpinPause();
        if (turn % COUNT_STRIDE != 0) continue;
        clock::time_point now = clock::now();
        auto gap = std::uint64_t(std::chrono::nanoseconds(now - previous).count());
        previous = now;
        // One writer: a plain load and store keep the add indivisible for the reader.
        if (gap <= COUNT_GAP_BOUND_NS) held.store(held.load(std::memory_order_relaxed) + gap, std::memory_order_relaxed);
    }
}

void ProcessorThread() {
    unsigned slot = handoff.exchange(NO_SLOT, std::memory_order_acq_rel);
    // Counting elsewhere, or at a normal priority, would measure nothing true.
    COUNTING_CALL call = CC_BIND;
    USHORT error = DosBindThread(cpus[slot]);
    if (!error) {
        call = CC_IDLE;
        error = DosSetPrty(PRTYS_THREAD, PRTYC_IDLETIME, -31, 0);
    }
    if (error) {
        CountingFails(call, error);
        DosExit(EXIT_THREAD, 0);
    }
    if (shared->counting.fetch_add(1) + 1 == shared->processors.load()) {
        ULONG starting = COUNTING_STARTING;
        shared->state.compare_exchange_strong(starting, COUNTING_ON);  // a failure stays
    }
    CountLoop(shared->count[slot].held);
}

// 0 = started, else the system's error number.
USHORT StartProcessorThread(unsigned slot) {
    handoff.store(slot, std::memory_order_release);
    TID tid;
    if (USHORT error = DosCreateThread(ProcessorThread, &tid, counting_stacks[slot], sizeof counting_stacks[slot])) {
        handoff.store(NO_SLOT);
        return error;
    }
    // A few tens of microseconds per thread, at the start only.
    while (handoff.load(std::memory_order_acquire) != NO_SLOT) std::this_thread::yield();
    return 0;
}

}  // namespace

void CountingMain(void* counters, COUNTING_GROUP group) {
    shared = static_cast<COUNTERS*>(counters);
    shared->group.store(group);
    ULONG n = DosQueryProcessors(cpus, MAX_PROCESSORS);
    if (n == 0 || n > MAX_THREADS) {
        CountingFails(CC_PROCESSORS, 0);
        return;
    }
    shared->processors.store(n);
    for (unsigned slot = 0; slot < n; ++slot) {
        if (USHORT error = StartProcessorThread(slot)) {
            CountingFails(CC_CREATE, error);  // threads already started count on unread
            return;
        }
    }
}
