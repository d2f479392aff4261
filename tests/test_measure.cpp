// The measurement: one sampler cycle by table, then the counting threads and the
// sampler for real, with short warm-ups and intervals, posting to the real queue.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "counting.h"
#include "cycle.h"
#include "globals.h"
#include "measure.h"
#include "settings.h"
#include "testing.h"
#include "vantro.h"

namespace {

// ---------------------------------------------------------------- one cycle

constexpr std::uint64_t SECOND_NS = 1'000'000'000;  // one processor held for a second
constexpr std::uint64_t MS = 1'000'000;             // nanoseconds per millisecond
constexpr ULONG MAX_INTERVAL = 0xFFFFFFFF;          // the longest interval the dialog takes, ms
constexpr std::uint64_t T0 = 86'400 * SECOND_NS;    // the nanosecond clock a day after boot

struct CycleRow {
    const char* what;
    SAMPLER before;  // last, last_msecs, last_nsecs, maxcount
    std::uint64_t reading;
    ULONG msecs;
    std::uint64_t nsecs;
    std::optional<USHORT> usage;
    SAMPLER after;
};

const CycleRow cycle_rows[] = {
    {"the first sample reports 0 and becomes the reference",
     {0, 1000, T0, 0}, 3 * SECOND_NS, 4000, T0 + 3000 * MS, 0, {3 * SECOND_NS, 4000, T0 + 3000 * MS, SECOND_NS}},
    {"a rate equal to the reference reports 0",
     {SECOND_NS, 0, T0, 2 * SECOND_NS}, 3 * SECOND_NS, 1000, T0 + 1000 * MS, 0,
     {3 * SECOND_NS, 1000, T0 + 1000 * MS, 2 * SECOND_NS}},
    {"one count per second below the reference reports 1",
     {0, 0, T0, SECOND_NS}, SECOND_NS - 1, 1000, T0 + 1000 * MS, 1, {SECOND_NS - 1, 1000, T0 + 1000 * MS, SECOND_NS}},
    {"99.5 % of the reference reports 1",
     {0, 0, T0, 2 * SECOND_NS}, 1'990'000'000, 1000, T0 + 1000 * MS, 1,
     {1'990'000'000, 1000, T0 + 1000 * MS, 2 * SECOND_NS}},
    {"half the reference reports 50",
     {0, 0, T0, 2 * SECOND_NS}, SECOND_NS, 1000, T0 + 1000 * MS, 50, {SECOND_NS, 1000, T0 + 1000 * MS, 2 * SECOND_NS}},
    {"no counts report 100",
     {7, 0, T0, SECOND_NS}, 7, 300, T0 + 300 * MS, 100, {7, 300, T0 + 300 * MS, SECOND_NS}},
    {"a rate above the reference raises it and reports 0",
     {0, 0, T0, SECOND_NS}, 3 * SECOND_NS, 2000, T0 + 2000 * MS, 0, {3 * SECOND_NS, 2000, T0 + 2000 * MS, 3 * SECOND_NS / 2}},
    {"one tick of the millisecond timer while 1.5 ms passed: the rate is the nanoseconds'",
     {0, 7, T0, SECOND_NS}, 1'500'000, 8, T0 + 1'500'000, 0, {1'500'000, 8, T0 + 1'500'000, SECOND_NS}},
    {"two ticks while 1.2 ms passed, half idle, reports 50",
     {0, 7, T0, SECOND_NS}, 600'000, 9, T0 + 1'200'000, 50, {600'000, 9, T0 + 1'200'000, SECOND_NS}},
    {"the millisecond timer wraps between samples",
     {0, 0xFFFFFF38, T0, SECOND_NS}, SECOND_NS / 2, 800, T0 + 1000 * MS, 50, {SECOND_NS / 2, 800, T0 + 1000 * MS, SECOND_NS}},
    {"the counter wraps between samples",
     {~std::uint64_t(0) - 299'999'999, 0, T0, SECOND_NS}, 200'000'000, 1000, T0 + 1000 * MS, 50,
     {200'000'000, 1000, T0 + 1000 * MS, SECOND_NS}},
    {"counts far beyond 32 bits: 15 processors for 300 s, idle",
     {0, 0, T0, 0}, 15 * 300 * SECOND_NS, 300'000, T0 + 300 * SECOND_NS, 0,
     {15 * 300 * SECOND_NS, 300'000, T0 + 300 * SECOND_NS, 15 * SECOND_NS}},
    {"the longest interval on 1024 processors, idle",
     {0, 0, T0, 0}, std::uint64_t(MAX_INTERVAL) * MS * 1024, MAX_INTERVAL, T0 + MAX_INTERVAL * MS, 0,
     {std::uint64_t(MAX_INTERVAL) * MS * 1024, MAX_INTERVAL, T0 + MAX_INTERVAL * MS, 1024 * SECOND_NS}},
    {"the longest interval on 1024 processors, a quarter busy",
     {0, 0, T0, 1024 * SECOND_NS}, std::uint64_t(MAX_INTERVAL) * MS * 768, MAX_INTERVAL, T0 + MAX_INTERVAL * MS, 25,
     {std::uint64_t(MAX_INTERVAL) * MS * 768, MAX_INTERVAL, T0 + MAX_INTERVAL * MS, 1024 * SECOND_NS}},
    {"no millisecond passed: nothing is posted and nothing moves, whatever the nanoseconds",
     {SECOND_NS, 500, T0, SECOND_NS}, 2 * SECOND_NS, 500, T0 + 900'000, std::nullopt, {SECOND_NS, 500, T0, SECOND_NS}},
    {"a millisecond tick but a clock that stands still: nothing",
     {SECOND_NS, 500, T0, SECOND_NS}, 2 * SECOND_NS, 501, T0, std::nullopt, {SECOND_NS, 500, T0, SECOND_NS}},
    {"every rate so far 0 reports 100",
     {0, 0, T0, 0}, 0, 1000, T0 + 1000 * MS, 100, {0, 1000, T0 + 1000 * MS, 0}},
    {"a rate past 64 bits saturates instead of wrapping",
     {0, 0, T0, 0}, ~std::uint64_t(0), 1, T0 + 1, 0, {~std::uint64_t(0), 1, T0 + 1, ~std::uint64_t(0)}},
};

TEST(SampleCycle, ByTable) {
    for (const CycleRow& row : cycle_rows) {
        SAMPLER state = row.before;
        std::optional<USHORT> usage = SampleCycle(state, row.reading, row.msecs, row.nsecs);
        EXPECT_EQ(usage, row.usage) << row.what;
        EXPECT_EQ(state.last, row.after.last) << row.what;
        EXPECT_EQ(state.last_msecs, row.after.last_msecs) << row.what;
        EXPECT_EQ(state.last_nsecs, row.after.last_nsecs) << row.what;
        EXPECT_EQ(state.maxcount, row.after.maxcount) << row.what;
    }
}

TEST(SampleCycle, CountsOfAnEmptyPeriodRollIntoTheNextSample) {
    SAMPLER state{0, 1000, T0, SECOND_NS};
    EXPECT_EQ(SampleCycle(state, SECOND_NS / 2, 1000, T0 + 500 * MS), std::nullopt);
    // The whole second of counts lands in the next one: idle, not half idle.
    EXPECT_EQ(SampleCycle(state, SECOND_NS, 2000, T0 + 1000 * MS), USHORT(0));
}

TEST(SampleCycle, TheReferenceOnlyRises) {
    SAMPLER state;
    const std::uint64_t rates[] = {SECOND_NS, 4 * SECOND_NS, SECOND_NS, 2 * SECOND_NS};
    const USHORT usage[] = {0, 0, 75, 50};
    std::uint64_t reading = 0;
    for (int k = 0; k < 4; ++k) {
        reading += rates[k];
        EXPECT_EQ(SampleCycle(state, reading, ULONG(1000 * (k + 1)), std::uint64_t(k + 1) * SECOND_NS), usage[k])
            << "sample " << k;
    }
    EXPECT_EQ(state.maxcount, 4 * SECOND_NS);
}

// A window that attaches to counters that ran long before it reads what a window
// started together with them reads: the same samples, period for period.
TEST(SampleCycle, AStartOnCountersThatRanBeforeReadsAsAStartFromZero) {
    const std::uint64_t earlier = 7200 * 15 * SECOND_NS;  // 15 idle processors for two hours
    const std::uint64_t rates[] = {15 * SECOND_NS, 8 * SECOND_NS, 15 * SECOND_NS, 5 * SECOND_NS};
    SAMPLER fresh = SamplerStart(0, 1000, T0);
    SAMPLER late = SamplerStart(earlier, 1000, T0);
    std::uint64_t made = 0;
    for (int k = 0; k < 4; ++k) {
        made += rates[k];
        ULONG msecs = ULONG(1000 * (k + 2));
        std::uint64_t nsecs = T0 + std::uint64_t(k + 1) * SECOND_NS;
        std::optional<USHORT> expected = SampleCycle(fresh, made, msecs, nsecs);
        EXPECT_EQ(SampleCycle(late, earlier + made, msecs, nsecs), expected) << "sample " << k;
    }
    EXPECT_EQ(late.maxcount, fresh.maxcount);
}

// ---------------------------------------------------------------- the threads

constexpr HWND FRAME = 0x51;
constexpr HWND CLIENT = 0x52;
constexpr HWND TIMER = 0x53;  // our own end-of-wait marker
constexpr USHORT WM_TIMEUP = WM_USER + 50;

// Every launch gets a stack of its own: a thread that has just ended may still be
// on the last one.
alignas(64) BYTE stacks[16][THREAD_STACK_BYTES < 128 * 1024 ? 128 * 1024 : THREAD_STACK_BYTES];
unsigned stacks_used;

USHORT Start(PFNTHREAD proc) {
    if (stacks_used == std::size(stacks)) return 1;
    TID tid;
    BYTE* stack = stacks[stacks_used++];
    return DosCreateThread(proc, &tid, stack, sizeof stacks[0]);
}

void SamplerAfter200() { MonitorLoop(200); }
void SamplerAfter300() { MonitorLoop(300); }
void SamplerAtOnce() { MonitorLoop(0); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ULONG Processors() { return DosQueryProcessors(nullptr, 0); }

struct RECEIVED {
    QMSG msg;
    std::chrono::steady_clock::time_point when;
};

// Threads of this process now; the counting process must be forked while there is one.
std::size_t OwnThreads() {
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator()));
}

class Measure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A counting process of this test's own: parallel tests must not share one.
        char dir[] = "/tmp/vantro-measure-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime_dir = dir;
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        hwndFrame = FRAME;
        hwndWindow = CLIENT;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(runtime_dir); }
    void SetUp() override {
        ASSERT_NE(hmq, 0u);
        running.store(1);
        IntervalStore(20);
    }
    void TearDown() override {
        running.store(0);
        EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; })) << "a worker did not end";
        EXPECT_EQ(StopCountingProcess(5000), 0) << "the counting process outlived its last user";
        Collect(std::chrono::milliseconds(0));  // what is left belongs to no later test
        PlatformFail(OP_DOSSETPRTY, 0);
        PlatformFail(OP_DOSGETINFOSEG, 0);
        PlatformFail(OP_DOSSTARTCOUNTING, 0);
    }

    // Before any other thread of the test: ctest runs each test in a process of its own.
    static void StartCounting() {
        ASSERT_EQ(OwnThreads(), 1u) << "a fork in a threaded process";
        StartCountingProcess();
    }

    // What the queue delivers within `limit`, or until `enough` says so.
    std::vector<RECEIVED> Collect(std::chrono::milliseconds limit,
                                  const std::function<bool(const std::vector<RECEIVED>&)>& enough = {}) {
        MPARAM mark = ++generation;
        std::jthread timer([mark, limit](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait_for(lock, stop, limit, [] { return false; });
            while (!stop.stop_requested() && !WinPostMsg(TIMER, WM_TIMEUP, mark, 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // full: the reader drains it
        });
        std::vector<RECEIVED> got;
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0)) {
            if (q.msg == WM_TIMEUP) {
                if (q.mp1 == mark) break;
                continue;  // an earlier wait's marker
            }
            got.push_back({q, std::chrono::steady_clock::now()});
            if (enough && enough(got)) break;
        }
        return got;
    }

    static std::vector<RECEIVED> Only(const std::vector<RECEIVED>& got, USHORT msg) {
        std::vector<RECEIVED> out;
        for (const RECEIVED& r : got)
            if (r.msg.msg == msg) out.push_back(r);
        return out;
    }
    static std::function<bool(const std::vector<RECEIVED>&)> Samples(std::size_t n) {
        return [n](const std::vector<RECEIVED>& got) { return Only(got, WM_SAMPLE).size() >= n; };
    }

    static HAB hab;
    static HMQ hmq;
    static MPARAM generation;  // tells this wait's marker from a late one of an earlier wait
    static std::string runtime_dir;
};
HAB Measure::hab;
HMQ Measure::hmq;
MPARAM Measure::generation;
std::string Measure::runtime_dir;

TEST_F(Measure, EveryProcessorCountsHeldTimeAndTheCountingSideSaysWhere) {
    const ULONG n = Processors();
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
    auto announced = Only(Collect(std::chrono::seconds(20), [](const std::vector<RECEIVED>& g) {
                              return !Only(g, WM_COUNTING).empty();
                          }), WM_COUNTING);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].msg.hwnd, CLIENT);
    EXPECT_EQ(SHORT1FROMMP(announced[0].msg.mp1), CountingGroup());
    EXPECT_EQ(CountingGroup(), DosQueryCountingGroup("")) << "the group the machine calls for, taken";
    EXPECT_EQ(CountingThreadsActive(), n);

    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t c0 = CounterRead();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::uint64_t c1 = CounterRead();
    auto wall = std::uint64_t(std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GT(c1, c0);
    // A gap that began just before the first reading adds at most the bound of earlier time.
    EXPECT_LE(c1 - c0, n * (wall + COUNT_GAP_BOUND_NS)) << "no processor holds more time than passes";

    // Closing ends the watcher without a close of its own; the last user's going ends the counting.
    running.store(0);
    EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(Only(Collect(std::chrono::milliseconds(0)), WM_CLOSE).empty());
    EXPECT_EQ(StopCountingProcess(1000), 0) << "still counting a second after its last user left";
    EXPECT_EQ(CounterRead(), 0u);
}

// Keeps the calling thread, and the threads it starts, on the first `count` of its
// processors while in scope; holds() is false when it has fewer.
class PinnedProcessors {
public:
    explicit PinnedProcessors(int count) {
        if (sched_getaffinity(0, sizeof saved, &saved) != 0) return;
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < count; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &pinned), ++n;
        pinned_ = CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof pinned, &pinned) == 0;
    }
    ~PinnedProcessors() {
        if (pinned_) sched_setaffinity(0, sizeof saved, &saved);
    }
    bool holds() const { return pinned_; }

private:
    cpu_set_t saved;
    bool pinned_ = false;
};

// A counting process that cannot be had, or cannot count, closes the program once and
// never says it counts. Rows: the injected failure.
struct FailureRow {
    const char* name;
    PLATFORM_OP op;
    bool last_thread;  // the last priority change only, else the first call
};
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
class CountingFailure : public Measure, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CountingFailure, ClosesOnceWithoutCounting) {
    const FailureRow& row = GetParam();
    // Two processors, whatever the machine has: the last thread is then told from the first.
    PinnedProcessors two(2);
    if (!two.holds()) GTEST_SKIP() << "needs two processors";
    ASSERT_EQ(Processors(), 2u);
    PlatformFail(row.op, row.last_thread ? 0b10u : 0b01u);
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
    auto got = Collect(std::chrono::seconds(20), [](const std::vector<RECEIVED>& g) {
        return !Only(g, WM_CLOSE).empty();
    });
    auto closes = Only(got, WM_CLOSE);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].msg.hwnd, FRAME);
    EXPECT_EQ(closes[0].msg.mp1, 0u);
    EXPECT_EQ(closes[0].msg.mp2, 0u);
    EXPECT_TRUE(Only(got, WM_COUNTING).empty());
    EXPECT_EQ(CountingGroup(), CG_UNKNOWN);
    EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; }));
    EXPECT_TRUE(Collect(std::chrono::milliseconds(50)).empty()) << "one close only";
}

std::string RowName(const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, CountingFailure,
                         ::testing::Values(FailureRow{"NoCountingProcess", OP_DOSSTARTCOUNTING, false},
                                           FailureRow{"FirstThreadRefusedTheIdleClass", OP_DOSSETPRTY, false},
                                           FailureRow{"LastThreadRefusedTheIdleClass", OP_DOSSETPRTY, true}),
                         RowName);

TEST_F(Measure, TheFirstSampleFollowsTheWarmUpAndReportsZeroThenOnePerInterval) {
    const ULONG n = Processors();
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
    ASSERT_TRUE(WaitUntil([n] { return CountingThreadsActive() == n; }));
    IntervalStore(50);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(SamplerAfter200), 0);
    auto samples = Only(Collect(std::chrono::seconds(20), Samples(4)), WM_SAMPLE);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_GE(samples[0].when - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(SHORT1FROMMP(samples[0].msg.mp1), 0) << "the first rate becomes the reference";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].msg.hwnd, CLIENT);
        EXPECT_LE(samples[k].msg.mp1, 100u) << "usage in the low 16 bits, 0 above";
        EXPECT_EQ(samples[k].msg.mp2, 0u);
    }
}

TEST_F(Measure, ACloseDuringTheWarmUpPostsNoSample) {
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(SamplerAfter300), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    running.store(0);
    ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300)) << "too late to tell";
    EXPECT_TRUE(Collect(std::chrono::milliseconds(600)).empty());
    EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; }));
}

TEST_F(Measure, WithoutTheTimerTheSamplerClosesWithoutSampling) {
    PlatformFail(OP_DOSGETINFOSEG, 1);
    ASSERT_EQ(Start(SamplerAtOnce), 0);
    auto got = Collect(std::chrono::milliseconds(300));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg.hwnd, FRAME);
    EXPECT_EQ(got[0].msg.msg, WM_CLOSE);
    EXPECT_EQ(got[0].msg.mp1, 0u);
    EXPECT_EQ(got[0].msg.mp2, 0u);
    EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; }));
}

TEST_F(Measure, ANewIntervalCutsTheWaitInProgressShort) {
    ASSERT_EQ(Start(SamplerAtOnce), 0);
    auto first = Only(Collect(std::chrono::seconds(20), Samples(1)), WM_SAMPLE);
    ASSERT_EQ(first.size(), 1u);
    IntervalStore(60000);
    Collect(std::chrono::milliseconds(300));  // what the 20 ms interval still posted; then a 60 s wait
    auto changed = std::chrono::steady_clock::now();
    IntervalStore(100);
    auto next = Only(Collect(std::chrono::seconds(10), Samples(1)), WM_SAMPLE);
    ASSERT_EQ(next.size(), 1u) << "the wait in progress kept its 60 s";
    // Generous for a loaded machine: what matters is 100 ms, not 60 s.
    EXPECT_LT(next[0].when - changed, std::chrono::milliseconds(1000)) << "the next sample comes about 100 ms on";
    EXPECT_GE(next[0].when - changed, std::chrono::milliseconds(95)) << "one new interval after the change";
}

}  // namespace
