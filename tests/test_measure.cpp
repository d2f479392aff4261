// The measurement: one sampler cycle by table, then the counting threads and the
// sampler for real, with short warm-ups and intervals, posting to the real queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "cycle.h"
#include "fixtures.h"
#include "probe.h"
#include "processors.h"
#include "globals.h"
#include "measure.h"
#include "settings.h"
#include "watch.h"
#include "testing.h"
#include "vantro.h"

namespace {

// ---------------------------------------------------------------- one cycle

constexpr ULONG MAX_INTERVAL = 0xFFFFFFFF;  // the longest interval the dialog takes, ms
constexpr std::uint64_t US = 1'000;         // nanoseconds per microsecond
constexpr std::uint64_t MS = 1'000'000;     // nanoseconds per millisecond
// One probe per floor on 1024 processors for the longest interval: the most one period holds.
constexpr std::uint64_t MOST_PROBES = 1024ull * (std::uint64_t(MAX_INTERVAL) * MS / PROBE_FLOOR_NS);

struct CycleRow {
    const char* what;
    SAMPLER before;  // last {probes, prompt}, last_msecs, advanced_msecs
    COUNT_READING reading;
    ULONG msecs;
    std::optional<USHORT> usage;
    SAMPLER after;
};

const CycleRow cycle_rows[] = {
    {"every probe prompt: idle", {{100, 100}, 1000, 1000}, {400, 400}, 1300, 0, {{400, 400}, 1300, 1300}},
    {"no probe prompt: all busy", {{100, 100}, 1000, 1000}, {400, 100}, 1300, 100, {{400, 100}, 1300, 1300}},
    {"half the probes prompt", {{0, 0}, 0, 0}, {1000, 500}, 300, 50, {{1000, 500}, 300, 300}},
    {"one busy probe in 3000 reads 0", {{0, 0}, 0, 0}, {3000, 2999}, 300, 0, {{3000, 2999}, 300, 300}},
    {"one busy probe in 199 reads 1: the nearest percent, half up",
     {{0, 0}, 0, 0}, {199, 198}, 300, 1, {{199, 198}, 300, 300}},
    {"one busy probe in 201 reads 0", {{0, 0}, 0, 0}, {201, 200}, 300, 0, {{201, 200}, 300, 300}},
    {"7 of 15 processors busy", {{0, 0}, 0, 0}, {15000, 8000}, 1000, 47, {{15000, 8000}, 1000, 1000}},
    {"199 busy probes in 200 read 100, not 99", {{0, 0}, 0, 0}, {200, 1}, 300, 100, {{200, 1}, 300, 300}},
    {"the millisecond timer wraps between samples",
     {{0, 0}, 0xFFFFFF38, 0xFFFFFF38}, {200, 150}, 100, 25, {{200, 150}, 100, 100}},
    {"the counters wrap between samples",
     {{~std::uint64_t(0) - 99, ~std::uint64_t(0) - 49}, 0, 0}, {100, 50}, 300, 50, {{100, 50}, 300, 300}},
    {"the most probes one period can hold, a quarter busy",
     {{0, 0}, 0, 0}, {MOST_PROBES, MOST_PROBES / 4 * 3}, MAX_INTERVAL, 25,
     {{MOST_PROBES, MOST_PROBES / 4 * 3}, MAX_INTERVAL, MAX_INTERVAL}},
    {"no millisecond passed: nothing posted, nothing moves",
     {{100, 50}, 500, 500}, {200, 150}, 500, std::nullopt, {{100, 50}, 500, 500}},
    {"no probe made: nothing posted, nothing moves",
     {{100, 50}, 500, 400}, {100, 50}, 800, std::nullopt, {{100, 50}, 500, 400}},
    {"more prompt probes than probes, from no real counters: idle, not a wrap",
     {{0, 0}, 0, 0}, {10, 20}, 300, 0, {{10, 20}, 300, 300}},
    {"each near probe takes one prompt probe back", {{0, 0, 0}, 0, 0}, {1000, 500, 100}, 300, 60,
     {{1000, 500, 100}, 300, 300}},
    {"more near probes than prompt ones: all busy, not a wrap", {{100, 10, 5}, 0, 0}, {300, 20, 50}, 300, 100,
     {{300, 20, 50}, 300, 300}},
};

// The cycle as the sampler runs it on one processor's counters: the period's share
// where one ends.
std::optional<USHORT> Cycle(SAMPLER& state, COUNT_READING reading, ULONG msecs) {
    const COUNT_READING last = state.last;
    if (!SampleCycle(state, reading, msecs)) return std::nullopt;
    return BusyPercent(reading.probes - last.probes, reading.prompt - last.prompt, reading.near - last.near);
}

TEST(SampleCycle, ByTable) {
    for (const CycleRow& row : cycle_rows) {
        SAMPLER state = row.before;
        std::optional<USHORT> usage = Cycle(state, row.reading, row.msecs);
        EXPECT_EQ(usage, row.usage) << row.what;
        EXPECT_EQ(state.last.probes, row.after.last.probes) << row.what;
        EXPECT_EQ(state.last.prompt, row.after.last.prompt) << row.what;
        EXPECT_EQ(state.last.near, row.after.last.near) << row.what;
        EXPECT_EQ(state.last_msecs, row.after.last_msecs) << row.what;
        EXPECT_EQ(state.advanced_msecs, row.after.advanced_msecs) << row.what;
    }
}

TEST(SampleCycle, ProbesOfAnEmptyPeriodRollIntoTheNextAndOnlyStandingCountersStall) {
    SAMPLER state = SamplerStart({1000, 1000}, 5000);
    EXPECT_EQ(Cycle(state, {1000, 1000}, 5001), std::nullopt) << "a millisecond interval, no probe yet";
    EXPECT_FALSE(CountingStalled(state, 5001));
    EXPECT_EQ(Cycle(state, {1004, 1002}, 5002), USHORT(50)) << "both periods' probes";
    EXPECT_FALSE(CountingStalled(state, 5002 + STALL_MSEC - 1));
    EXPECT_EQ(Cycle(state, {1004, 1002}, 5002 + STALL_MSEC), std::nullopt);
    EXPECT_TRUE(CountingStalled(state, 5002 + STALL_MSEC)) << "a second without a probe";
    EXPECT_EQ(Cycle(state, {1014, 1012}, 5002 + 2 * STALL_MSEC), USHORT(0)) << "moving again";
    EXPECT_FALSE(CountingStalled(state, 5002 + 2 * STALL_MSEC));
}

// A period in which the counting's cpu quota held it is dropped with its probes, not
// rolled into the next: its held probes read busy whatever the processors did.
TEST(SampleCycle, APeriodTheQuotaThrottledIsDroppedWithItsProbesUntilOneIsNot) {
    SAMPLER state = SamplerStart({1000, 1000, 0, 7}, 0);
    EXPECT_EQ(Cycle(state, {2000, 1500, 0, 7}, 300), USHORT(50));
    EXPECT_FALSE(state.throttled);
    EXPECT_EQ(Cycle(state, {3000, 1600, 0, 8}, 600), std::nullopt) << "throttled once in the period";
    EXPECT_TRUE(state.throttled);
    EXPECT_EQ(state.last.probes, 3000u) << "its probes dropped, not rolled into the next";
    EXPECT_FALSE(CountingStalled(state, 600 + STALL_MSEC - 1)) << "the counters moved";
    EXPECT_EQ(Cycle(state, {3000, 1600, 0, 8}, 900), std::nullopt) << "no probe";
    EXPECT_TRUE(state.throttled) << "still the reason for no sample";
    EXPECT_EQ(Cycle(state, {4000, 2600, 0, 12}, 1200), std::nullopt) << "throttled four times";
    EXPECT_EQ(Cycle(state, {5000, 3600, 0, 12}, 1500), USHORT(0)) << "idle, none of the held probes in it";
    EXPECT_FALSE(state.throttled);
}

// A window that attaches to counters that ran long before it reads what a window
// started together with them reads: the same samples, period for period.
TEST(SampleCycle, AStartOnCountersThatRanBeforeReadsAsAStartFromZero) {
    const COUNT_READING earlier{15ull * 250 * 7200, 15ull * 250 * 7200};  // 15 idle processors for two hours
    const COUNT_READING periods[] = {{1125, 1125}, {1125, 600}, {1125, 1050}, {1125, 0}};
    SAMPLER fresh = SamplerStart({0, 0}, 1000);
    SAMPLER late = SamplerStart(earlier, 1000);
    COUNT_READING made;
    for (int k = 0; k < 4; ++k) {
        made.probes += periods[k].probes;
        made.prompt += periods[k].prompt;
        ULONG msecs = ULONG(1000 + 300 * (k + 1));
        std::optional<USHORT> expected = Cycle(fresh, made, msecs);
        EXPECT_EQ(Cycle(late, {earlier.probes + made.probes, earlier.prompt + made.prompt}, msecs), expected)
            << "sample " << k;
    }
}

// Each processor's cycle over a run of samples on four slots: percentages from each
// one's own probes, a processor taken offline shown as not counted (never 0 %), back
// online counted from its first probe, a slot new to the record counted from zero, and
// a period without a probe holding the previous value.
TEST(ProcessorsCycle, ProcessorsThatComeAndGoAreNotCountedNeverIdle) {
    constexpr USHORT NC = NOT_COUNTED;
    struct Step {
        const char* what;
        ULONG n;                    // slots in use
        PROCESSOR_READING each[4];  // {{probes, prompt, near}, on}
        USHORT percent[4];
    } steps[] = {
        {"three probing: idle, all busy, half", 3,
         {{{100, 100}, true}, {{100, 0}, true}, {{100, 50}, true}}, {0, 100, 50}},
        {"1 goes offline: not counted, its last probes unread", 3,
         {{{200, 200}, true}, {{150, 0}, false}, {{200, 75}, true}}, {0, NC, 75}},
        {"a fourth slot appears, counted from zero", 4,
         {{{300, 300}, true}, {{150, 0}, false}, {{300, 100}, true}, {{40, 30}, true}}, {0, NC, 75, 25}},
        {"1 back online: counted from its first probe", 4,
         {{{400, 400}, true}, {{170, 10}, true}, {{400, 100}, true}, {{80, 40}, true}}, {0, 50, 100, 75}},
        {"no probe in the period on 3: its value held", 4,
         {{{500, 500}, true}, {{190, 30}, true}, {{500, 200}, true}, {{80, 40}, true}}, {0, 0, 0, 75}},
        {"3's probes since its last counted sample", 4,
         {{{600, 600}, true}, {{210, 30}, true}, {{600, 200}, true}, {{100, 40}, true}}, {0, 100, 100, 100}},
    };
    static PROCESSORS_SAMPLER state;
    const PROCESSOR_READING start[3] = {{{0, 0}, true}, {{0, 0}, true}, {{0, 0}, true}};
    ProcessorsStart(state, start, 3);
    for (const Step& step : steps) {
        USHORT percent[4] = {7, 7, 7, 7};
        ProcessorsCycle(state, step.each, step.n, percent);
        for (ULONG i = 0; i < step.n; ++i) EXPECT_EQ(percent[i], step.percent[i]) << step.what << ", processor " << i;
        EXPECT_EQ(percent[step.n < 4 ? step.n : 3], step.n < 4 ? 7 : step.percent[3]) << step.what << ": beyond n";
    }
}

// The total is the mean of the processors' shares, each processor weighed alike however
// many candidates its probes counted for, one that made no probe holding its share, one
// not counted left out.
TEST(ProcessorsCycle, TheTotalIsTheMeanOfTheProcessorsShares) {
    struct Step {
        const char* what;
        ULONG n;
        PROCESSOR_READING each[15];  // {{probes, prompt, near}, on}, from zero at the start
        std::optional<USHORT> total;
    } steps[] = {
        {"none has probed: nothing", 2, {{{0, 0}, true}, {{0, 0}, true}}, std::nullopt},
        {"one full with few probes, one idle with many: half, not a sixth", 2,
         {{{64, 0}, true}, {{320, 320}, true}}, 50},
        {"one made no probe since: its share held", 2, {{{128, 0}, true}, {{320, 320}, true}}, 50},
        {"a third that is not counted is left out", 3, {{{192, 0}, true}, {{352, 352}, true}, {{99, 0}, false}}, 50},
        {"near probes take back prompt ones before the mean, rounded once", 2,
         {{{292, 50, 10}, true}, {{355, 353}, true}}, 63},
    };
    static PROCESSORS_SAMPLER state;
    const PROCESSOR_READING start[3] = {{{0, 0}, true}, {{0, 0}, true}, {{0, 0}, true}};
    ProcessorsStart(state, start, 3);
    for (const Step& step : steps) {
        USHORT percent[15];
        EXPECT_EQ(ProcessorsCycle(state, step.each, step.n, percent), step.total) << step.what;
    }
    // 7 of 15 processors full: each processor's probe count at random, the mean exact.
    static PROCESSORS_SAMPLER fifteen;
    PROCESSOR_READING zero[15], each[15];
    for (auto& z : zero) z = {{0, 0}, true};
    ProcessorsStart(fifteen, zero, 15);
    for (ULONG i = 0; i < 15; ++i) {
        const std::uint64_t probes = 32 * (3 + (i * 7) % 9);
        each[i] = {{probes, i < 7 ? 0 : probes}, true};
    }
    USHORT percent[15];
    EXPECT_EQ(ProcessorsCycle(fifteen, each, 15, percent), USHORT(47));
}

// The total is the sum of the very readings the processors were taken from.
TEST(ProcessorsCycle, TheTotalSumsTheSamePass) {
    const PROCESSOR_READING each[3] = {{{100, 40, 2}, true}, {{7, 7, 0}, false}, {{1, 0, 0}, true}};
    COUNT_READING sum = ReadingsSum(each, 3);
    EXPECT_EQ(sum.probes, 108u);
    EXPECT_EQ(sum.prompt, 47u);
    EXPECT_EQ(sum.near, 2u);
    EXPECT_EQ(ReadingsSum(each, 1).probes, 100u) << "only the slots in use";
}

// ---------------------------------------------------------------- one probe

struct FoundRow {
    const char* what;
    std::uint64_t late_ns;
    std::optional<std::uint64_t> waited_ns;
    std::uint64_t bound_ns;
    PROBE_FOUND found;
};

const FoundRow found_rows[] = {
    {"run at once on an idle processor", 40 * US, 0, 10 * US, PF_IDLE},
    {"a slow wake-up from deep idle, no wait for the processor", 900 * US, 1 * US, 10 * US, PF_IDLE},
    {"waited for a busy processor's slice to end", 3 * MS, 2900 * US, 10 * US, PF_BUSY},
    {"waited behind another copy's probe, shorter than the bound", 120 * US, 30 * US, 52 * US, PF_IDLE},
    {"waited just under the bound", 120 * US, 10 * US - 1, 10 * US, PF_IDLE},
    {"waited the bound: busy, near", 120 * US, 10 * US, 10 * US, PF_BUSY_NEAR},
    {"waited just under twice the bound: busy, near", 120 * US, 20 * US - 1, 10 * US, PF_BUSY_NEAR},
    {"waited twice the bound: busy", 120 * US, 20 * US, 10 * US, PF_BUSY},
    {"waits unknown: late under the bound", LATE_BOUND_NS - 1, std::nullopt, 10 * US, PF_IDLE},
    {"waits unknown: late by the bound, never near", LATE_BOUND_NS, std::nullopt, 10 * US, PF_BUSY},
    {"woke before its time, waited past it by less than the bound", 30 * US, 90 * US, 50 * US, PF_IDLE},
    {"woke before its time, waited past it by the bound: near", 50 * US, 110 * US, 50 * US, PF_BUSY_NEAR},
    {"woke before its time, waited past it by twice the bound", 100 * US, 160 * US, 50 * US, PF_BUSY},
};

TEST(Probe, FoundByTable) {
    for (const FoundRow& row : found_rows)
        EXPECT_EQ(ProbeFound(row.late_ns, row.waited_ns, row.bound_ns), row.found) << row.what;
}

// A spinning thread's yield at its probe time: off its processor, mostly waiting on the
// run queue for at least the wait bound, is busy; a gap without the wait, or under the
// bound (another copy's probe taking its turn), is not.
TEST(Probe, SpinFoundByTable) {
    constexpr std::uint64_t BOUND = 30 * US;
    const struct {
        const char* what;
        std::uint64_t gap_ns, waited_ns;
        PROBE_FOUND found;
    } rows[] = {
        {"nothing else waiting", 40, 0, PF_IDLE},
        {"work waiting, run at the yield", 700 * US, 699 * US, PF_BUSY},
        {"a short burst held by the spin", 100 * US, 100 * US, PF_BUSY},
        {"an interrupt or the host in the gap, no wait", 40 * US, 0, PF_IDLE},
        {"a wait elsewhere in the spin, an interrupt in the gap", 40 * US, 15 * US, PF_IDLE},
        {"another copy's turn, under the bound", BOUND - 1, BOUND - 1, PF_IDLE},
        {"a wait of the bound", BOUND, BOUND, PF_BUSY},
    };
    for (const auto& row : rows) EXPECT_EQ(SpinFound(row.gap_ns, row.waited_ns, BOUND), row.found) << row.what;
}

// The turn across the probe time decides only when no copy's spin lasts that long.
TEST(Probe, SpinGapByTable) {
    const struct {
        const char* what;
        std::uint64_t across_ns, yield_ns, gap_ns;
    } rows[] = {
        {"ran through, nothing at the yield", 40, 30, 30},
        {"another copy's spin across it", LEAD_MAX_NS, 5 * US, 5 * US},
        {"work across it, gone by the yield", LEAD_MAX_NS + 1, 5 * US, LEAD_MAX_NS + 1},
        {"work across it, and longer work at the yield", 200 * US, 900 * US, 900 * US},
    };
    for (const auto& row : rows) EXPECT_EQ(SpinGap(row.across_ns, row.yield_ns), row.gap_ns) << row.what;
}

// The lead settles at the wake-ups' 90th percentile plus its margin, from any start, and
// keeps within its floor and its bound.
TEST(Probe, LeadLearnsTheWakeUpsNinetiethPercentile) {
    const struct {
        const char* what;
        std::uint64_t from_ns, to_ns;  // wake-ups spread evenly over these
        std::uint64_t lead_ns;
    } rows[] = {
        {"a virtual machine", 25 * US, 65 * US, 61 * US + LEAD_MARGIN_NS},
        {"bare metal kept out of deep idle: the timer slack decides", 1 * US, 6 * US, LEAD_MIN_NS},
        {"deep idle states", 100 * US, 400 * US, LEAD_MAX_NS},
    };
    for (const auto& row : rows) {
        for (std::uint64_t start : {std::uint64_t(0), WAKE_LATENCY{}.q90_ns, 300 * US}) {
            WAKE_LATENCY latency{start};
            std::mt19937_64 draw(5);
            double settled = 0;  // the lead's mean over the second half: a step moves it a few us
            for (int k = 0; k < 20000; ++k) {
                WakeLatencySeen(latency, row.from_ns + draw() % (row.to_ns - row.from_ns));
                if (k >= 10000) settled += double(ProbeLead(latency)) / 10000;
            }
            EXPECT_NEAR(settled, double(row.lead_ns), 1500.0) << row.what << ", from " << start;
        }
    }
}

// One and a half of the probes' own run, within its limits.
TEST(Probe, WaitBoundByTable) {
    const std::uint64_t rows[][2] = {
        {0, WAIT_BOUND_MIN_NS}, {3 * US, WAIT_BOUND_MIN_NS}, {10 * US, 15 * US},
        {35 * US, 52'500}, {66 * US, 99 * US}, {70 * US, WAIT_BOUND_MAX_NS}, {5 * MS, WAIT_BOUND_MAX_NS},
    };
    for (const auto& row : rows) EXPECT_EQ(WaitBound(row[0]), row[1]) << row[0] << " ns a probe";
}

struct TallyRow {
    const char* what;
    std::uint64_t target, now;  // the probe time slept to, the time the thread ran
    std::uint64_t waited_ns;    // on the run queue up to `now`
    PROBE_FOUND found;
    unsigned keep;  // the candidates the probe was kept from
    std::uint64_t probes, prompt_probes, near_probes, next_target;
};

// Candidates every millisecond.
const TallyRow tally_rows[] = {
    {"a prompt probe", 10 * MS, 10 * MS + 40 * US, 2 * US, PF_IDLE, 1, 1, 1, 0, 11 * MS},
    {"a busy probe run before the next candidate", 10 * MS, 10 * MS + 900 * US, 880 * US, PF_BUSY, 1, 1, 0, 0, 11 * MS},
    {"a busy probe run at the next candidate: that one passed too", 10 * MS, 11 * MS, 1 * MS, PF_BUSY, 1, 2, 0, 0, 12 * MS},
    {"a busy probe three and a half candidates late", 10 * MS, 13 * MS + 500 * US, 3490 * US, PF_BUSY, 1, 4, 0, 0,
     14 * MS},
    {"a near probe is one busy probe", 10 * MS, 10 * MS + 60 * US, 20 * US, PF_BUSY_NEAR, 1, 1, 0, 1, 11 * MS},
    {"a prompt probe kept from four stands for four", 10 * MS, 10 * MS + 40 * US, 2 * US, PF_IDLE, 4, 4, 4, 0, 11 * MS},
    {"a busy one kept from four, and each candidate passed while it waited",
     10 * MS, 13 * MS + 500 * US, 3500 * US, PF_BUSY, 4, 7, 0, 0, 14 * MS},
    {"a near one kept from four", 10 * MS, 10 * MS + 60 * US, 20 * US, PF_BUSY_NEAR, 4, 4, 0, 4, 11 * MS},
    {"waits unknown: the time since the probe time stands for the wait",
     10 * MS, 13 * MS + 500 * US, 3500 * US, PF_BUSY, 1, 4, 0, 0, 14 * MS},
    {"a slow wake-up, then a wait: a candidate passed before the wait goes uncounted",
     10 * MS, 12 * MS + 500 * US, 1200 * US, PF_BUSY, 4, 5, 0, 0, 13 * MS},
    {"off the queue for the longest unseen stretch past its time: still seen",
     10 * MS, 10 * MS + UNSEEN_NS + 100 * US, 100 * US, PF_BUSY, 1, 2, 0, 0, 10 * MS + UNSEEN_NS + 1 * MS},
    {"a nanosecond longer: nothing seen", 10 * MS, 10 * MS + UNSEEN_NS + 100 * US + 1, 100 * US, PF_BUSY, 1, 0, 0, 0,
     10 * MS + UNSEEN_NS + 1 * MS},
    {"a stopped process's prompt probe counts nothing", 10 * MS, 9 * 1000 * MS, 5 * US, PF_IDLE, 4, 0, 0, 0, 9001 * MS},
    {"a stopped process's busy probe counts nothing, not the whole stop as busy",
     10 * MS, 9 * 1000 * MS, 400 * US, PF_BUSY, 4, 0, 0, 0, 9001 * MS},
    {"a stopped process's near probe counts nothing", 10 * MS, 9 * 1000 * MS, 60 * US, PF_BUSY_NEAR, 1, 0, 0, 0,
     9001 * MS},
    {"a stop while it waited on a busy processor, the waits before and after it together",
     10 * MS, 9 * 1000 * MS, 1500 * US + 100 * US, PF_BUSY, 1, 0, 0, 0, 9001 * MS},
};

TEST(Probe, TallyByTable) {
    for (const TallyRow& row : tally_rows) {
        std::uint64_t target = row.target;
        PROBE_TALLY tally =
            ProbeTally(target, row.now, row.waited_ns, row.found, row.keep, [](std::uint64_t t) { return t + MS; });
        EXPECT_EQ(tally.probes, row.probes) << row.what;
        EXPECT_EQ(tally.prompt, row.prompt_probes) << row.what;
        EXPECT_EQ(tally.near, row.near_probes) << row.what;
        EXPECT_EQ(target, row.next_target) << row.what;
    }
}

// The rate rule: few probes where the answer is sure (an idle or a full processor),
// every candidate where it is least sure (half busy), and at once more after the first
// busy probe of an idle processor.
TEST(Probe, KeepByTable) {
    const struct {
        const char* what;
        double counted, busy;
        unsigned keep;
    } rows[] = {
        {"no readings yet: as if half busy", 0, 0, 1},
        {"idle", 200, 0, PROBE_KEEP_IDLE_MOST},
        {"full", 200, 200, PROBE_KEEP_FULL_MOST},
        {"half busy", 200, 100, 1},
        {"a quarter busy", 200, 50, 1},
        {"a tenth busy", 200, 20, 3},
        {"nine tenths busy", 200, 180, 3},
        {"one in a hundred busy", 200, 2, 20},
        {"one in two hundred busy", 200, 0.5, 51},
        {"one in two hundred idle: no more than a full one", 200, 199.5, PROBE_KEEP_FULL_MOST},
        {"an idle processor's first busy probe", 200 + PROBE_KEEP_IDLE_MOST, PROBE_KEEP_IDLE_MOST, 1},
        {"a full processor's first prompt probe", 200 + PROBE_KEEP_FULL_MOST, 200, 2},
    };
    for (const auto& row : rows) EXPECT_EQ(ProbeKeep(PROBE_RATE{row.counted, row.busy, 0}), row.keep) << row.what;
}

// A probe kept for sure at the end of a long gap counts for itself alone, but the rate
// rule reads it at the rate it was drawn at: one that finds an idle processor busy
// raises its rate as much as any other probe would, to one in six (a finding against the
// lean read as RATE_SURPRISE_MOST candidates). And no gap runs past PROBE_GAP_MOST
// candidates, whatever the draw.
TEST(Probe, ASureProbeCountsAloneButMovesTheRateAsAnyOther) {
    const struct {
        const char* what;
        PROBE_TALLY tally;  // as counted, at its weight
        PROBE_DRAW drawn;
        PROBE_TALLY as_drawn;
        unsigned next_keep;  // of an idle processor's rate, after it
    } rows[] = {
        {"kept at random, found busy", {100, 0, 0}, {100, 100}, {100, 0, 0}, 6},
        {"kept for sure, found busy, two more passed while it waited", {3, 0, 0}, {100, 1}, {102, 0, 0}, 6},
        {"kept for sure, found idle", {1, 1, 0}, {100, 1}, {100, 100, 0}, PROBE_KEEP_IDLE_MOST},
        {"kept for sure, busy and near", {1, 0, 1}, {100, 1}, {100, 0, 100}, 6},
        {"kept for sure, unseen", {0, 0, 0}, {100, 1}, {0, 0, 0}, PROBE_KEEP_IDLE_MOST},
    };
    for (const auto& row : rows) {
        const PROBE_TALLY t = TallyAsDrawn(row.tally, row.drawn);
        EXPECT_EQ(t.probes, row.as_drawn.probes) << row.what;
        EXPECT_EQ(t.prompt, row.as_drawn.prompt) << row.what;
        EXPECT_EQ(t.near, row.as_drawn.near) << row.what;
        PROBE_RATE rate{200, 0, 5 * MS};
        PROBE_RANDOM random{1};
        std::uint64_t target = 6 * MS;
        const PROBE_DRAW next = KeepNextProbe(random, target, rate, row.tally, row.drawn, 5 * MS,
                                              [](std::uint64_t after) { return after + 1500 * US; });
        EXPECT_EQ(next.keep, row.next_keep) << row.what;
    }
    // The longest gap: an idle processor's draws, many times over.
    PROBE_RANDOM random{3};
    unsigned sure = 0, longest = 0;
    for (int draw = 0; draw < 20000; ++draw) {
        PROBE_RATE rate{200, 0, 0};
        std::uint64_t target = 1;
        const PROBE_DRAW next = KeepNextProbe(random, target, rate, PROBE_TALLY{}, PROBE_DRAW{}, 0,
                                              [](std::uint64_t after) { return after + 1; });
        longest = std::max(longest, unsigned(target));
        if (next.weight == 1) {
            ++sure;
            EXPECT_EQ(target, PROBE_GAP_MOST);
        } else {
            EXPECT_EQ(next.weight, next.keep);
        }
    }
    EXPECT_EQ(longest, PROBE_GAP_MOST);
    // One gap in e^2 of one candidate in a hundred reaches two hundred.
    EXPECT_NEAR(double(sure) / 20000, std::exp(-double(PROBE_GAP_MOST) / PROBE_KEEP_IDLE_MOST), 0.01);
}

// Only a processor that has read nearly full lately looks again after a prompt probe.
TEST(Probe, ConfirmWantedByTable) {
    const struct {
        const char* what;
        double counted, busy;
        bool wanted;
    } rows[] = {
        {"no readings yet", 0, 0, false},       {"idle", 200, 0, false},
        {"half busy", 200, 100, false},         {"just under nine tenths", 200, 180, false},
        {"nine tenths and a half", 200, 181, true}, {"full", 200, 200, true},
        {"a full processor's first prompt probe", 200 + PROBE_KEEP_FULL_MOST, 200, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ProbeConfirmWanted(PROBE_RATE{row.counted, row.busy, 0}), row.wanted) << row.what;
}

// Readings fade with their age, one time constant to 1/e, and add what was counted.
TEST(Probe, RateReadingsFadeByTable) {
    const struct {
        const char* what;
        std::uint64_t now_ns;
        PROBE_TALLY tally;
        double counted, busy;
    } rows[] = {
        {"at once: added", 5 * MS, {4, 4, 0}, 204, 100},
        {"a time constant later", 5 * MS + RATE_MEMORY_NS, {4, 0, 0}, 200 / std::exp(1.0) + 4, 100 / std::exp(1.0) + 4},
        {"a clock read before the last: added, nothing faded", 4 * MS, {1, 0, 0}, 201, 101},
        {"nothing counted, long after: all but gone", 5 * MS + 50 * RATE_MEMORY_NS, {0, 0, 0}, 0, 0},
    };
    for (const auto& row : rows) {
        PROBE_RATE rate{200, 100, 5 * MS};
        ProbeRateSeen(rate, row.tally, row.now_ns);
        EXPECT_NEAR(rate.counted, row.counted, 1e-6) << row.what;
        EXPECT_NEAR(rate.busy, row.busy, 1e-6) << row.what;
    }
}

// A processor's thread as the counting loop runs it, against a simulated processor that
// takes turns at work and idleness in stretches of random length: a probe due in
// idleness runs at once, one due in work when the work stops or at the next 4 ms tick.
struct SIMULATED {
    double reading = 0, bound = 0;  // percent, and four standard deviations of it
    double truth = 0;               // percent of the time busy
    double wakes_per_s = 0;
    double sd_300ms = 0;            // of the readings over each 300 ms, points
};

SIMULATED SimulateProcessor(std::uint64_t busy_ns, std::uint64_t idle_ns, std::uint64_t span_ns, std::uint64_t seed) {
    constexpr std::uint64_t TICK = 4 * MS, WINDOW = 300 * MS;
    PROBE_RANDOM random{seed};
    std::mt19937_64 work(seed + 11);
    auto stretch = [&](std::uint64_t mean) { return mean / 2 + work() % mean; };
    auto next = [&](std::uint64_t after) { return NextProbeTime(random, after); };
    // Busy over [busy_from, busy_to); idle_ns 0: busy throughout, busy_ns 0: never.
    std::uint64_t busy_from = 0, busy_to = idle_ns ? stretch(busy_ns ? busy_ns : 1) : ~std::uint64_t(0);
    std::uint64_t busy_total = 0, target = next(0), wakes = 0;
    PROBE_DRAW drawn;
    PROBE_RATE rate;
    double weight = 0, busy_weight = 0;
    std::vector<double> tallies_w, tallies_b;  // per wake-up: its candidates, and the busy ones
    std::vector<std::pair<double, double>> windows(span_ns / WINDOW + 1);
    while (target < span_ns) {
        while (busy_ns && idle_ns && busy_to <= target) {  // on to the stretch of work at or after it
            busy_total += busy_to - busy_from;
            busy_from = busy_to + stretch(idle_ns);
            busy_to = busy_from + stretch(busy_ns);
        }
        const bool busy = busy_ns && busy_from <= target;
        const std::uint64_t now = busy ? std::min(busy_to, (target / TICK + 1) * TICK) : target;
        PROBE_TALLY tally =
            ProbeTally(target, now, busy ? now - target : 0, busy ? PF_BUSY : PF_IDLE, drawn.weight, next);
        drawn = KeepNextProbe(random, target, rate, tally, drawn, now, next);
        tallies_w.push_back(double(tally.probes));
        tallies_b.push_back(double(tally.probes - tally.prompt));
        weight += double(tally.probes);
        busy_weight += double(tally.probes - tally.prompt);
        auto& w = windows[std::min<std::size_t>(now / WINDOW, windows.size() - 1)];
        w.first += double(tally.probes);
        w.second += double(tally.probes - tally.prompt);
        ++wakes;
    }
    if (!idle_ns) busy_total = span_ns;
    else if (busy_ns && busy_from < span_ns) busy_total += std::min(busy_to, span_ns) - busy_from;
    SIMULATED s;
    const double p = busy_weight / weight;
    // A ratio of sums over the wake-ups: its variance from their deviations from it.
    double squares = 0;
    for (std::size_t k = 0; k < tallies_w.size(); ++k) squares += std::pow(tallies_b[k] - p * tallies_w[k], 2);
    s.reading = 100 * p;
    s.bound = 4 * 100 * std::sqrt(squares) / weight;
    s.truth = 100.0 * double(busy_total) / double(span_ns);
    s.wakes_per_s = double(wakes) / (double(span_ns) / 1e9);
    double mean = 0, sq = 0, n = 0;
    for (const auto& [w, b] : windows)
        if (w > 0) mean += 100 * b / w, sq += 100 * b / w * 100 * b / w, ++n;
    mean /= n;
    s.sd_300ms = std::sqrt(std::max(0.0, sq / n - mean * mean));
    return s;
}

// However the processor runs, the weighted probes read it true, within their own
// confidence bound, which is itself tight; an idle or a full processor is woken seldom
// (an idle one a little more often than one candidate in PROBE_KEEP_IDLE_MOST, for the
// gaps cut at PROBE_GAP_MOST), and so is one idle but for rare moments of other work, a
// half busy one at every candidate, and no reading over 300 ms is much less sure than a
// half busy one's but a nearly idle one's, whose few busy probes stand out.
TEST(Probe, WeightedProbesReadEveryProcessorTrueAtTheRatesItNeeds) {
    constexpr double C = 1e9 / double(PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS);  // candidates a second
    const struct {
        const char* what;
        std::uint64_t busy_ns, idle_ns;  // each stretch 0.5-1.5 times its mean
        double most_wakes_per_s, least_wakes_per_s;
        double sd_most = 5.0;  // of the readings over 300 ms, points
    } rows[] = {
        {"idle", 0, 10 * MS, 1.25 * C / PROBE_KEEP_IDLE_MOST, 1.05 * C / PROBE_KEEP_IDLE_MOST},
        {"idle but for 50 us of work every 50 ms", 50 * US, 50 * MS, 1.3 * C / PROBE_KEEP_IDLE_MOST, C / PROBE_KEEP_IDLE_MOST},
        {"a hundredth busy", 200 * US, 20 * MS, 2.0 * C / PROBE_KEEP_IDLE_MOST, C / PROBE_KEEP_IDLE_MOST, 7.0},
        {"full", 10 * MS, 0, 1.1 * C / PROBE_KEEP_FULL_MOST, 0},
        {"1 ms bursts, half busy", 1 * MS, 1 * MS, C, 0.7 * C},
        {"5 ms bursts, half busy", 5 * MS, 5 * MS, C, 0.5 * C},
        {"a tenth busy in 1 ms bursts", 1 * MS, 9 * MS, 0.5 * C, 0.2 * C},
        {"a quarter busy", 2500 * US, 7500 * US, C, 0.4 * C},
        {"nine tenths busy", 9 * MS, 1 * MS, 0.5 * C, 0.05 * C},
        {"short idle stretches", 20 * MS, 300 * US, 0.3 * C, 0},
    };
    for (const auto& row : rows) {
        for (std::uint64_t seed : {7ull, 8ull}) {
            const SIMULATED s = SimulateProcessor(row.busy_ns, row.idle_ns, 400'000 * MS, seed);
            EXPECT_NEAR(s.reading, s.truth, std::max(s.bound, 0.01)) << row.what << ", seed " << seed;
            EXPECT_LT(s.bound, 1.0) << row.what << ": a bound too wide to tell";
            EXPECT_LE(s.wakes_per_s, row.most_wakes_per_s) << row.what;
            EXPECT_GE(s.wakes_per_s, row.least_wakes_per_s) << row.what;
            EXPECT_LT(s.sd_300ms, row.sd_most) << row.what;
        }
    }
}

// A load that starts on an idle processor shows in the 300 ms after its start, nearly
// always, and the probes then read it full.
TEST(Probe, ALoadStartingOnAnIdleProcessorShowsWithin300Ms) {
    int missed = 0;
    double read = 0;
    constexpr int TRIALS = 400;
    for (int trial = 0; trial < TRIALS; ++trial) {
        PROBE_RANDOM random{std::uint64_t(trial) * 7919};
        auto next = [&](std::uint64_t after) { return NextProbeTime(random, after); };
        const std::uint64_t start = 5000 * MS + (random.state % 300) * MS;  // idle before it, then full
        std::uint64_t target = next(0);
        PROBE_DRAW drawn;
        PROBE_RATE rate;
        double probes = 0, busy = 0;
        while (target < start + 300 * MS) {
            const bool loaded = target >= start;
            const std::uint64_t now = loaded ? (target / (4 * MS) + 1) * 4 * MS : target;
            PROBE_TALLY tally =
                ProbeTally(target, now, loaded ? now - target : 0, loaded ? PF_BUSY : PF_IDLE, drawn.weight, next);
            drawn = KeepNextProbe(random, target, rate, tally, drawn, now, next);
            if (now >= start) probes += double(tally.probes), busy += double(tally.probes - tally.prompt);
        }
        if (probes == 0) ++missed;
        else read += busy / probes / TRIALS;
    }
    EXPECT_LE(missed, TRIALS / 100) << "loads unseen in the 300 ms after their start";
    EXPECT_GT(read, 0.98) << "the share read busy after the start";
}

// Where a slice begun at a tick ends, less the margin, up to just past the next tick;
// none where that is on a tick or more than half the period.
TEST(Probe, TickShadeByTable) {
    struct {
        const char* what;
        std::uint64_t period_ns, slice_ns, from_ns, to_ns;  // to_ns 0: no shade
    } rows[] = {
        {"250 Hz, 3 ms slices", 4 * MS, 3 * MS, 2700 * US, 4200 * US},
        {"300 Hz, 3 ms slices", 3'333'333, 3 * MS, 2700 * US, 3'533'333},
        {"1000 Hz: slices end on a tick", 1 * MS, 3 * MS, 0, 0},
        {"a slice ending within the margin after a tick", 4 * MS, 4 * MS + 300 * US, 0, 0},
        {"a slice longer than the period", 4 * MS, 7 * MS, 2700 * US, 4200 * US},
        {"100 Hz, 3 ms slices: more than half the period", 10 * MS, 3 * MS, 0, 0},
        {"250 Hz, 2.25 ms slices: just more than half", 4 * MS, 2250 * US, 0, 0},
        {"no tick known", 0, 3 * MS, 0, 0},
        {"no slice known", 4 * MS, 0, 0, 0},
    };
    for (const auto& row : rows) {
        TICK_SHADE shade = TickShade(row.period_ns, 123 * MS, row.slice_ns);
        EXPECT_EQ(shade.period_ns, row.to_ns ? row.period_ns : 0) << row.what;
        EXPECT_EQ(shade.from_ns, row.from_ns) << row.what;
        EXPECT_EQ(shade.to_ns, row.to_ns) << row.what;
    }
}

TEST(Probe, ShadedByTable) {
    const TICK_SHADE shade = TickShade(4 * MS, 10 * MS, 3 * MS);  // 2.7-4.2 ms after each tick
    const std::pair<std::uint64_t, bool> rows[] = {
        {10 * MS, true},              // on the tick itself
        {10 * MS + 199'999, true},    // in the tick's interrupt, or with the tick in the lead
        {10 * MS + 200 * US, false},  // after it
        {12699 * US, false},
        {12700 * US, true},  // the slice may have ended
        {13999 * US, true},
        {14199 * US, true},
        {14200 * US, false},
        {1010 * MS + 3 * MS, true},  // many periods on
        {9 * MS, true},              // before the tick learnt: the same grid
        {8 * MS, false},
    };
    for (const auto& [t, shaded] : rows) EXPECT_EQ(ProbeShaded(shade, t), shaded) << t << " ns";
    EXPECT_FALSE(ProbeShaded(TICK_SHADE{}, 13 * MS)) << "no shade";
}

// The probe times keep their floor and their mean, whatever the seed, so a processor's
// probe rate is bounded and the same on every machine; a shade only moves them.
TEST(Probe, ProbeTimesKeepTheirFloorAndMean) {
    const TICK_SHADE shades[] = {{}, TickShade(4 * MS, 10 * MS, 3 * MS)};
    for (const TICK_SHADE& shade : shades) {
        for (std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
            PROBE_RANDOM random{seed};
            std::uint64_t t = 10 * MS, shortest = ~std::uint64_t(0), shaded = 0;
            constexpr int N = 20000;
            for (int k = 0; k < N; ++k) {
                std::uint64_t next = NextProbeTime(random, t, shade);
                shortest = std::min(shortest, next - t);
                shaded += ProbeShaded(shade, next);
                t = next;
            }
            EXPECT_GE(shortest, PROBE_FLOOR_NS) << "seed " << seed;
            EXPECT_EQ(shaded, 0u) << "seed " << seed;
            double mean = double(t - 10 * MS) / N;
            EXPECT_NEAR(mean, double(PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS), 0.03 * double(PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS))
                << "seed " << seed << (shade.period_ns ? ", shaded" : "");
        }
    }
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

// What the counting process probes: every processor this process's cpuset allows,
// whatever the calling thread's affinity (kept as it was). Fills `cpus` if given.
ULONG Processors(USHORT* cpus = nullptr) {
    cpu_set_t saved;
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) return 0;
    DosAllowAllProcessors();
    ULONG n = DosQueryProcessors(cpus, cpus ? MAX_PROCESSORS : 0);
    sched_setaffinity(0, sizeof saved, &saved);
    return n;
}


struct RECEIVED {
    QMSG msg;
    std::chrono::steady_clock::time_point when;
};

// Threads of this process now; the counting process must be forked while there is one.
std::size_t OwnThreads() {
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator()));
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
        PlatformFail(OP_DOSALLOWALLPROCESSORS, 0);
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

// Started from a thread kept to one processor (taskset), the counting process still
// probes every one the cpuset allows.
TEST_F(Measure, EveryProcessorOfTheCpusetProbesAtABoundedRateAndTheCountingSideSaysWhere) {
    static USHORT cpus[MAX_PROCESSORS];
    const ULONG n = Processors(cpus);
    {
        PinnedProcessors one(1);
        ASSERT_TRUE(one.holds());
        StartCounting();
    }
    ASSERT_EQ(Start(IdleLoopThread), 0);
    auto announced = Only(Collect(std::chrono::seconds(20), [](const std::vector<RECEIVED>& g) {
                              return !Only(g, WM_COUNTING).empty();
                          }), WM_COUNTING);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].msg.hwnd, CLIENT);
    EXPECT_EQ(SHORT1FROMMP(announced[0].msg.mp1), CountingGroup());
    EXPECT_EQ(CountingGroup(), DosQueryCountingGroup("")) << "the group the machine calls for, taken";
    EXPECT_EQ(CountingThreadsActive(), n);
    static bool on[MAX_PROCESSORS];
    ULONG online = 0;
    ULONG slots = ProcessorsProbed(on, MAX_PROCESSORS, &online);
    EXPECT_EQ(online, DosQueryOnlineProcessors());
    for (ULONG k = 0; k < n && k < MAX_PROCESSORS; ++k) EXPECT_TRUE(cpus[k] < slots && on[cpus[k]]) << "processor " << cpus[k];

    auto t0 = std::chrono::steady_clock::now();
    COUNT_READING c0 = CounterRead();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    COUNT_READING c1 = CounterRead();
    auto wall = std::uint64_t(std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GT(c1.probes, c0.probes);
    EXPECT_LE(c1.prompt - c0.prompt, c1.probes - c0.probes);
    // At most one probe time per floor, and one more per processor for the edges.
    EXPECT_LE(c1.probes - c0.probes, n * (wall / PROBE_FLOOR_NS + 2)) << "no processor probes faster than its floor";

    // Closing ends the watcher without a close of its own; the last user's going ends the counting.
    running.store(0);
    EXPECT_TRUE(WaitUntil([] { return MeasureThreadsAlive() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(Only(Collect(std::chrono::milliseconds(0)), WM_CLOSE).empty());
    EXPECT_EQ(StopCountingProcess(1000), 0) << "still counting a second after its last user left";
    EXPECT_EQ(CounterRead().probes, 0u);
}

// The counting process, stopped, makes no probes: the sampler posts no sample, says
// so once, and resumes when the process does.
TEST_F(Measure, AStoppedCountingPostsNoSampleAndSaysSoUntilItResumes) {
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
    ASSERT_TRUE(WaitUntil([] { return CountingGroup() != CG_UNKNOWN; }));
    pid_t counter = CountingProcessOf(getpid());
    ASSERT_GT(counter, 0);
    IntervalStore(50);
    ASSERT_EQ(Start(SamplerAtOnce), 0);
    ASSERT_EQ(Only(Collect(std::chrono::seconds(20), Samples(2)), WM_SAMPLE).size(), 2u);

    ASSERT_EQ(kill(counter, SIGSTOP), 0);
    auto stalled = [](const std::vector<RECEIVED>& g) {
        for (const RECEIVED& r : g)
            if (r.msg.msg == WM_STALLED && SHORT1FROMMP(r.msg.mp1) == 1) return true;
        return false;
    };
    auto until_stall = Collect(std::chrono::seconds(10), stalled);
    auto during = Collect(std::chrono::milliseconds(1500));
    kill(counter, SIGCONT);
    ASSERT_TRUE(stalled(until_stall)) << "no word of the stall";
    EXPECT_TRUE(Only(during, WM_SAMPLE).empty()) << "a sample while nothing was probed";
    EXPECT_TRUE(Only(during, WM_STALLED).empty()) << "said once";
    // A sample or two may have been on its way when the stop came; none after the word.
    std::size_t k = 0;
    while (k < until_stall.size() && until_stall[k].msg.msg != WM_STALLED) ++k;
    EXPECT_EQ(k + 1, until_stall.size());

    auto after = Collect(std::chrono::seconds(10), Samples(2));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].msg.msg, WM_STALLED) << "the resumption comes first";
    EXPECT_EQ(SHORT1FROMMP(after[0].msg.mp1), 0);
    EXPECT_EQ(Only(after, WM_SAMPLE).size(), 2u);
}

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
    // Two processors, whatever the machine has, kept by the counting process too: the
    // last thread is then told from the first.
    PinnedProcessors two(2);
    if (!two.holds()) GTEST_SKIP() << "needs two processors";
    ASSERT_EQ(DosQueryProcessors(nullptr, 0), 2u);
    PlatformFail(OP_DOSALLOWALLPROCESSORS, ~0u);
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

TEST_F(Measure, TheFirstSampleFollowsTheWarmUpThenOnePerInterval) {
    const ULONG n = Processors();
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
    ASSERT_TRUE(WaitUntil([n] { return CountingThreadsActive() == n; }));
    IntervalStore(50);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(SamplerAfter200), 0);
    // Twelve: 800 ms from the start, past two of an idle processor's longest gaps
    // between probes (PROBE_GAP_MOST candidates), so every processor has had one.
    auto samples = Only(Collect(std::chrono::seconds(20), Samples(12)), WM_SAMPLE);
    ASSERT_EQ(samples.size(), 12u);
    EXPECT_GE(samples[0].when - t0, std::chrono::milliseconds(200));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].msg.hwnd, CLIENT);
        EXPECT_LE(samples[k].msg.mp1, 100u) << "usage in the low 16 bits, 0 above";
        EXPECT_EQ(samples[k].msg.mp2, samples[0].msg.mp2 + k) << "each sample names its processors' slot";
    }
    // The latest sample's processors: every processor probed has a value from the same pass.
    static USHORT percent[MAX_PROCESSORS];
    ULONG slots = ProcessorSamplesRead(samples.back().msg.mp2, percent, MAX_PROCESSORS);
    EXPECT_GE(slots, n);
    ULONG counted = 0;
    for (ULONG i = 0; i < slots; ++i) {
        EXPECT_TRUE(percent[i] <= 100 || percent[i] == NOT_COUNTED) << i << ": " << percent[i];
        counted += percent[i] <= 100;
    }
    EXPECT_EQ(counted, n);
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
    StartCounting();
    ASSERT_EQ(Start(IdleLoopThread), 0);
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
