// Threads and time: thread start on a given stack, the idle class, sleeps across
// signals, the millisecond timer, process and thread exit, processors and binding.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "fixtures.h"
#include "platform.h"
#include "testing.h"

namespace {

using namespace std::chrono_literals;

alignas(64) BYTE stacks[3][THREAD_STACK_BYTES];
std::atomic<std::uintptr_t> local_address;
std::atomic<int> started;

void RecordStack() {
    int local = 0;
    local_address.store(reinterpret_cast<std::uintptr_t>(&local));
    started.store(1);
    DosExit(EXIT_THREAD, 0);
}

TEST(DosCreateThread, RunsTheProcedureOnTheCallersStack) {
    TID first = 0, second = 0;
    for (int k = 0; k < 2; ++k) {
        started.store(0);
        ASSERT_EQ(DosCreateThread(RecordStack, k ? &second : &first, stacks[k], sizeof stacks[k]), 0);
        ASSERT_TRUE(WaitUntil([] { return started.load() != 0; }));
        auto base = reinterpret_cast<std::uintptr_t>(stacks[k]);
        EXPECT_GE(local_address.load(), base);
        EXPECT_LT(local_address.load(), base + sizeof stacks[k]);
    }
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
}

TEST(DosCreateThread, AnInjectedFailureStartsNothing) {
    started.store(0);
    PlatformFail(OP_DOSCREATETHREAD, 1);
    TID tid;
    EXPECT_NE(DosCreateThread(RecordStack, &tid, stacks[2], sizeof stacks[2]), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started.load(), 0);
}

TEST(DosSetPrty, PutsOnlyTheCallingThreadInTheIdleClass) {
    struct Row {
        const char* what;
        unsigned inject;  // 1: the call is made to fail
        USHORT scope, prty_class;
        USHORT result;
        int policy;
    } rows[] = {
        {"idle class", 0, PRTYS_THREAD, PRTYC_IDLETIME, 0, SCHED_IDLE},
        {"injected failure", 1, PRTYS_THREAD, PRTYC_IDLETIME, 1, SCHED_OTHER},
        {"a class it does not offer", 0, PRTYS_THREAD, 2, 1, SCHED_OTHER},
        {"a scope it does not offer", 0, 0, PRTYC_IDLETIME, 1, SCHED_OTHER},
    };
    for (const Row& row : rows) {
        PlatformFail(OP_DOSSETPRTY, row.inject);
        USHORT result = 99;
        int policy = -1;
        std::thread([&] {
            result = DosSetPrty(row.scope, row.prty_class, -31, 0);
            policy = sched_getscheduler(0);
        }).join();
        EXPECT_EQ(result != 0, row.result != 0) << row.what;
        EXPECT_EQ(policy, row.policy) << row.what;
    }
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller's thread only";
}

std::atomic<int> signals_seen;
void CountSignal(int) { signals_seen.fetch_add(1); }

TEST(DosSleep, SleepsTheWholeTimeThroughSignals) {
    for (ULONG msec : {0u, 1u, 30u}) {
        auto t0 = std::chrono::steady_clock::now();
        DosSleep(msec);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(msec));
    }

    struct sigaction action {};
    action.sa_handler = CountSignal;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    signals_seen.store(0);
    std::atomic<int> woke{0};
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        auto t0 = std::chrono::steady_clock::now();
        DosSleep(300);
        slept = std::chrono::steady_clock::now() - t0;
        woke.store(1);
    });
    for (int k = 0; k < 5 && !woke.load(); ++k) {
        std::this_thread::sleep_for(30ms);
        pthread_kill(sleeper.native_handle(), SIGUSR1);
    }
    sleeper.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(signals_seen.load(), 1);
    EXPECT_GE(slept, 300ms);
}

TEST(DosWaitWakeup, WaitsItsTimeOrUntilAPostAndAPostWaitsForTheNextWait) {
    DosWaitWakeup(0);  // takes any post an earlier test left
    for (ULONG msec : {0u, 30u}) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(DosWaitWakeup(msec), ERROR_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(msec));
    }

    DosPostWakeup();
    DosPostWakeup();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DosWaitWakeup(60000), 0) << "a post before the wait is kept for it";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(DosWaitWakeup(0), ERROR_TIMEOUT) << "two posts are one";

    // From another thread, into a long wait in progress.
    std::atomic<int> woke{0};
    std::thread waiter([&] {
        EXPECT_EQ(DosWaitWakeup(60000), 0);
        woke.store(1);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(woke.load(), 0) << "the wait ended without a post";
    DosPostWakeup();
    EXPECT_TRUE(WaitUntil([&woke] { return woke.load() != 0; }, 10s)) << "the post did not cut the wait short";
    waiter.join();
}

// The sampler's delta_msec is the difference of two readings: it must be the
// milliseconds that passed, whatever the machine's load made of the sleep.
TEST(DosGetInfoSeg, GivesTheMillisecondsThatPassAcrossASleep) {
    GINFOSEG* global = nullptr;
    LINFOSEG* local = nullptr;
    ASSERT_EQ(DosGetInfoSeg(&global, &local), 0);
    ASSERT_NE(global, nullptr);

    const auto before = std::chrono::steady_clock::now();
    const ULONG m0 = global->msecs;
    DosSleep(100);
    const ULONG m1 = global->msecs;
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_GE(ULONG(m1 - m0), 100u);
    EXPECT_LE(ULONG(m1 - m0), ULONG(passed.count()) + 1) << "no more than the time that passed around the readings";

    PlatformFail(OP_DOSGETINFOSEG, 1);
    EXPECT_NE(DosGetInfoSeg(&global, &local), 0);
    EXPECT_EQ(DosGetInfoSeg(&global, &local), 0) << "only the chosen call fails";
}

// Registered at first use, so only the child that uses it would run it at exit.
struct ExitStatusOnDestruction {
    ~ExitStatusOnDestruction() { std::_Exit(99); }
};

TEST(DosExitDeathTest, EndsTheProcessAtOnceWithItsStatusAndTheWrittenOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ExitStatusOnDestruction destructor_ran;
            (void)destructor_ran;
            std::setvbuf(stderr, nullptr, _IOFBF, 1024);
            std::fputs("written before the end", stderr);
            std::thread([] {
                for (;;) std::this_thread::sleep_for(1s);  // never joins
            }).detach();
            DosExit(EXIT_PROCESS, 7);
        },
        ::testing::ExitedWithCode(7), "written before the end");
}

TEST(DosExit, EndsOnlyTheCallingThread) {
    std::atomic<int> before{0}, after{0};
    std::thread([&] {
        before.store(1);
        DosExit(EXIT_THREAD, 0);
        after.store(1);  // never reached
    }).join();
    EXPECT_EQ(before.load(), 1);
    EXPECT_EQ(after.load(), 0);
}

TEST(DosQueryProcessors, ListsTheAffinityMaskInOrder) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    USHORT cpus[CPU_SETSIZE];
    ULONG n = DosQueryProcessors(cpus, CPU_SETSIZE);
    ASSERT_EQ(n, ULONG(CPU_COUNT(&mask)));
    for (ULONG k = 0; k < n; ++k) {
        EXPECT_TRUE(CPU_ISSET(cpus[k], &mask)) << cpus[k];
        if (k) {
            EXPECT_LT(cpus[k - 1], cpus[k]);
        }
    }

    USHORT few[2] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(DosQueryProcessors(few, 1), n) << "the count even when fewer fit";
    EXPECT_EQ(few[0], cpus[0]);
    EXPECT_EQ(few[1], 0xFFFF) << "nothing past the room given";
}

TEST(DosBindThread, KeepsTheCallingThreadOnOneProcessor) {
    USHORT cpus[CPU_SETSIZE];
    ULONG n = DosQueryProcessors(cpus, CPU_SETSIZE);
    ASSERT_GT(n, 0u);
    USHORT target = cpus[n - 1];
    USHORT result = 99;
    int on = -1, allowed = -1;
    std::thread([&] {
        result = DosBindThread(target);
        for (int k = 0; k < 100; ++k) std::this_thread::yield();
        on = sched_getcpu();
        cpu_set_t mask;
        if (sched_getaffinity(0, sizeof mask, &mask) == 0) allowed = CPU_COUNT(&mask);
    }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(on, target);
    EXPECT_EQ(allowed, 1);

    for (USHORT bad : {USHORT(CPU_SETSIZE - 1), USHORT(CPU_SETSIZE), USHORT(0xFFFF)}) {
        std::thread([&] { result = DosBindThread(bad); }).join();
        EXPECT_NE(result, 0) << bad;
    }
}

// The tick found is one the coarse clock steps at: later steps fall on its grid (the
// least late of a few within half a millisecond, since a step may be seen late).
TEST(DosQueryTickGrid, GivesThePeriodAndATickTheCoarseClockStepsAt) {
    std::uint64_t period = 0, tick = 0;
    ASSERT_EQ(DosQueryTickGrid(&period, &tick), 0);
    timespec res;
    ASSERT_EQ(clock_getres(CLOCK_MONOTONIC_COARSE, &res), 0);
    EXPECT_EQ(period, std::uint64_t(res.tv_nsec));
    auto read = [](clockid_t clock) {
        timespec t;
        clock_gettime(clock, &t);
        return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
    };
    std::uint64_t coarse = read(CLOCK_MONOTONIC_COARSE), least = period;
    for (int steps = 0; steps < 5;) {
        std::uint64_t now = read(CLOCK_MONOTONIC);
        if (std::uint64_t c = read(CLOCK_MONOTONIC_COARSE); c != coarse) {
            coarse = c, ++steps;
            std::uint64_t off = (now - tick) % period;
            least = std::min(least, std::min(off, period - off));
        }
    }
    EXPECT_LT(least, 500'000u) << "ns off the grid, period " << period;
}

}  // namespace
