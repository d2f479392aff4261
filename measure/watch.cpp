// The window's counting side: attaches to the counting process at start, then watches
// it, and closes the program when it fails or ends; the sampler reads its counters.
// The window process's half; the platform's side of attaching and watching is
// platform/process.cpp, the counting process's half counting.cpp.
#include <cstdio>
#include <cstring>

#include "counters.h"
#include "counting.h"
#include "globals.h"
#include "measure.h"
#include "vantro.h"
#include "watch.h"

namespace {

// How often the watcher looks at the counters' state while the counting process sets
// itself up, and how long it waits on its end between tests of `running` afterwards.
// The end itself wakes it at once; the timeout only bounds how long the watcher
// outlives a close, and each wake costs a desktop's idle processor a little.
constexpr ULONG START_POLL_MSEC = 5;
constexpr ULONG WATCH_MSEC = 1000;

const COUNTERS* counters;  // read-only; null when no counting process could be had

std::atomic<unsigned> alive{0};

// Written once, by start-up or else by the watcher, before `failed` is set.
char failure_text[4096 + 512];
std::atomic<bool> failed{false};

void Fails(const char* text) {
    std::snprintf(failure_text, sizeof failure_text, "%s", text);
    failed.store(true, std::memory_order_release);
}

// What the counting process stored about its failure, as one line.
void FailsAsStored() {
    const ULONG error = counters->failed_error.load();
    const char* what = "the counting failed";
    switch (counters->failed_call.load()) {
    case CC_PROCESSORS:
        what = "the counting process found no processor to count on, or more than it can take";
        break;
    case CC_CREATE:
        what = "the counting process cannot create a counting thread";
        break;
    case CC_BIND:
        what = "the counting process cannot bind a counting thread to its processor";
        break;
    case CC_IDLE:
        what = "the counting process cannot give a counting thread the idle class";
        break;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s%s%s", what, error ? ": " : "", error ? std::strerror(int(error)) : "");
    Fails(text);
}

// False when the counting failed or ended while the program still runs.
bool WatchCounting() {
    if (!counters) return false;
    bool announced = false;
    while (running.load()) {
        ULONG state = counters->state.load();
        if (state == COUNTING_FAILED) {
            FailsAsStored();
            return false;
        }
        if (state == COUNTING_ON && !announced) {
            announced = true;
            WinPostMsg(hwndWindow, WM_COUNTING, MPFROMSHORT(USHORT(counters->group.load())), MPVOID);
        }
        if (DosWaitCounting(announced ? WATCH_MSEC : START_POLL_MSEC) == 0) {
            if (running.load() == 0) return true;
            Fails(DosQueryFailureText());
            return false;
        }
    }
    return true;
}

}  // namespace

BOOL StartCountingProcess() {
    const void* view = nullptr;
    if (DosStartCounting(CountingMain, sizeof(COUNTERS), &view) != 0) {
        Fails(DosQueryFailureText());
        return FALSE;
    }
    counters = static_cast<const COUNTERS*>(view);
    // A process just started has stored whether it could start its threads.
    if (counters->state.load() == COUNTING_FAILED) {
        FailsAsStored();
        return FALSE;
    }
    return TRUE;
}

const char* CountingFailureText() { return failed.load(std::memory_order_acquire) ? failure_text : nullptr; }

USHORT StopCountingProcess(ULONG msec) {
    counters = nullptr;
    return DosStopCounting(msec);
}

void IdleLoopThread() {
    MeasureThreadBegins();
    if (!WatchCounting()) WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);
    MeasureThreadEnds();
    DosExit(EXIT_THREAD, 0);
}

COUNT_READING CounterRead() {
    COUNT_READING sum;
    if (!counters) return sum;
    // Counters not yet probing hold 0, so summing every one in use is exact.
    ULONG n = counters->processors.load();
    for (ULONG i = 0; i < n && i < MAX_PROCESSORS; ++i) {
        sum.prompt += counters->count[i].prompt.load(std::memory_order_acquire);
        sum.near += counters->count[i].near.load(std::memory_order_relaxed);
        sum.probes += counters->count[i].probes.load(std::memory_order_relaxed);
    }
    sum.throttled = CountingThrottled();  // after the counts
    return sum;
}

ULONG ProcessorsRead(PROCESSOR_READING* each, ULONG max) {
    if (!counters) return 0;
    ULONG n = counters->processors.load();
    if (n > max) n = max;
    for (ULONG i = 0; i < n; ++i) {
        const PROCESSOR_COUNT& c = counters->count[i];
        each[i].count.prompt = c.prompt.load(std::memory_order_acquire);  // first: never more than probes
        each[i].count.near = c.near.load(std::memory_order_relaxed);
        each[i].count.probes = c.probes.load(std::memory_order_relaxed);
        each[i].on = c.on.load(std::memory_order_relaxed) != 0;
    }
    return n;
}

std::uint64_t CountingThrottled() { return counters ? counters->throttled.load(std::memory_order_relaxed) : 0; }

ULONG ProcessorsProbed(bool* on, ULONG max, ULONG* online) {
    *online = counters ? counters->online.load() : 0;
    if (!counters || counters->state.load() != COUNTING_ON) return 0;
    ULONG n = counters->processors.load();
    if (n > max) n = max;
    for (ULONG i = 0; i < n; ++i) on[i] = counters->count[i].on.load() != 0;
    return n;
}

COUNTING_GROUP CountingGroup() {
    if (!counters || counters->state.load() != COUNTING_ON) return CG_UNKNOWN;
    return COUNTING_GROUP(counters->group.load());
}

unsigned CountingThreadsActive() { return counters ? counters->counting.load() : 0; }
unsigned MeasureThreadsAlive() { return alive.load(); }
void MeasureThreadBegins() { alive.fetch_add(1); }
void MeasureThreadEnds() { alive.fetch_sub(1); }
