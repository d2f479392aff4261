// Where the counting competes: a load on every processor from another session, as a
// build in a terminal is, keeps the processors whether or not the counting process has
// left the window's scheduling group, since the probes never spin; and the probes see
// the load as busy either way. A longer test (label "load"), run alone: it measures
// the counting process's share of the processors while the load runs, and what it read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "testing.h"
#include "watch.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The load runs 3.5 s; the share is taken over the rest once it has spread out.
constexpr auto LOAD_TIME = 3500ms;
constexpr auto SETTLE_TIME = 500ms;
constexpr auto WINDOW_TIME = 250ms;
constexpr int WINDOWS = 11;  // 2.75 s of the load's 3 s
constexpr auto PROBE_TIME = 1000ms;
// Measured on 15 processors with counting threads that spun: 45-55 % with the counting
// in the window's group, 2-3 % out of it. Probes take a small fraction of that in both.
constexpr double COUNTING_AT_MOST = 0.01;
// Plain spinning idle-class threads of the window's session take this much from the
// load when sessions are not kept apart: the control that the fault could show.
constexpr double NOT_MOVED_AT_LEAST = 0.20;
// The probes' busy share while the load holds every processor.
constexpr double READ_BUSY_AT_LEAST = 0.90;
// Runs of this test from other worktrees take turns.
constexpr char MACHINE_LOCK[] = "/tmp/vantro-load-test.lock";

struct IsolationRow {
    const char* name;
    bool escape;
};
void PrintTo(const IsolationRow& row, std::ostream* out) { *out << row.name; }

// The window's own session, as a desktop launcher gives each program: a fresh autogroup
// at nice 0, like the load's, whatever session the test was started from. Started
// from init's (the root group, where the load's group already outweighs the idle
// class) or from a niced one, the control row could not show the fault; where this
// fails, the control row finds so by measuring before it runs.
class Isolation : public ::testing::TestWithParam<IsolationRow> {
  protected:
    static void SetUpTestSuite() { setsid(); }  // fails only for a group leader: a shell's job
};

// Processor time of every thread of `pid` so far, nanoseconds.
std::uint64_t ProcessTimeNs(pid_t pid) {
    std::uint64_t sum = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (stat >> ns) sum += ns;
    }
    return sum;
}


std::string AutogroupOf(pid_t pid) {
    std::string line = FileLine("/proc/" + std::to_string(pid) + "/autogroup");
    return line.empty() ? "the root group" : line;
}

// A load on every processor in a session of its own, for `time`: one thread bound to
// each, so that other work on the machine cannot crowd two of them onto one processor
// and leave another to the counting.
pid_t StartLoadInAnotherSession(std::chrono::milliseconds time) {
    pid_t load = fork();
    if (load != 0) return load;
    setsid();
    static USHORT cpus[MAX_PROCESSORS];
    ULONG n = DosQueryProcessors(cpus, MAX_PROCESSORS);
    auto until = clock_type::now() + time;
    std::vector<std::thread> spinners;
    for (ULONG k = 0; k < n && k < MAX_PROCESSORS; ++k)
        spinners.emplace_back([until, cpu = cpus[k]] {
            DosBindThread(cpu);
            while (clock_type::now() < until) {
            }
        });
    for (std::thread& s : spinners) s.join();
    std::_Exit(0);
}

// Whether this machine keeps sessions apart at all: the share that plain idle-class
// threads of the test's session, one bound to each processor as the counting's are,
// take from the load, by the test process's own processor time (its other threads sleep).
double IdleThreadsShareAgainstALoad() {
    // The load first: a fork while other threads run may copy a lock one of them holds.
    pid_t load = StartLoadInAnotherSession(SETTLE_TIME + PROBE_TIME + WINDOW_TIME);
    static USHORT cpus[MAX_PROCESSORS];
    ULONG n = DosQueryProcessors(cpus, MAX_PROCESSORS);
    std::atomic<bool> stop{false};
    std::vector<std::thread> idle;
    for (ULONG k = 0; k < n && k < MAX_PROCESSORS; ++k)
        idle.emplace_back([&stop, cpu = cpus[k]] {
            DosBindThread(cpu);
            DosSetPrty(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    auto cpu_seconds = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    std::this_thread::sleep_for(SETTLE_TIME);
    auto t0 = clock_type::now();
    double cpu0 = cpu_seconds();
    std::this_thread::sleep_for(PROBE_TIME);
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    double share = n ? (cpu_seconds() - cpu0) / (double(n) * wall) : 0;
    stop = true;
    for (std::thread& t : idle) t.join();
    waitpid(load, nullptr, 0);
    return share;
}

TEST_P(Isolation, TheCountingThreadsShareOfACrossSessionLoad) {
    const IsolationRow& row = GetParam();
    if (!row.escape && DosQueryCountingGroup("") != CG_AUTOGROUP)
        GTEST_SKIP() << "autogroups do not decide here: the fault cannot show";
    int lock = open(MACHINE_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    if (!row.escape) {
        double idle = IdleThreadsShareAgainstALoad();
        std::printf("plain idle-class threads' share under the same load: %.1f %% (window: %s)\n", 100 * idle,
                    AutogroupOf(getpid()).c_str());
        if (idle < NOT_MOVED_AT_LEAST) {
            close(lock);
            GTEST_SKIP() << "in " << AutogroupOf(getpid()) << " the idle class keeps to itself against another "
                         << "session's load: the fault cannot show";
        }
    }
    char dir[] = "/tmp/vantro-isolation-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ::setenv("XDG_RUNTIME_DIR", dir, 1);

    if (!row.escape) PlatformFail(OP_COUNTING_ESCAPE, 1);
    StartCountingProcess();
    auto deadline = clock_type::now() + 10s;
    while (CountingGroup() == CG_UNKNOWN && clock_type::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_NE(CountingGroup(), CG_UNKNOWN) << "the counting did not begin";
    EXPECT_EQ(CountingGroup() == CG_NOT_MOVED, !row.escape);

    const unsigned n = CountingThreadsActive();
    const pid_t counter = CountingProcessOf(getpid());
    ASSERT_GT(counter, 0);
    pid_t load = StartLoadInAnotherSession(LOAD_TIME);
    ASSERT_GT(load, 0);
    std::this_thread::sleep_for(SETTLE_TIME);
    EXPECT_NE(AutogroupOf(load), AutogroupOf(getpid())) << "the load is not in a group of its own";
    // The median of short windows: a burst of other work on the machine moves one of them only.
    std::vector<double> shares, busy;
    auto t0 = clock_type::now();
    std::uint64_t used0 = ProcessTimeNs(counter);
    COUNT_READING read0 = CounterRead();
    for (int k = 0; k < WINDOWS; ++k) {
        std::this_thread::sleep_for(WINDOW_TIME);
        auto t1 = clock_type::now();
        std::uint64_t used1 = ProcessTimeNs(counter);
        COUNT_READING read1 = CounterRead();
        shares.push_back(double(used1 - used0) / (n * double(std::chrono::nanoseconds(t1 - t0).count())));
        std::uint64_t probes = read1.probes - read0.probes;
        busy.push_back(probes ? 1.0 - double(read1.prompt - read0.prompt) / double(probes) : 0.0);
        t0 = t1, used0 = used1, read0 = read1;
    }
    waitpid(load, nullptr, 0);
    std::sort(shares.begin(), shares.end());
    std::sort(busy.begin(), busy.end());
    double share = shares[WINDOWS / 2];
    std::printf("counting process's share under a load from another session, %s: %.2f %%, read as %.1f %% busy "
                "(window: %s)\n",
                row.name, 100 * share, 100 * busy[WINDOWS / 2], AutogroupOf(getpid()).c_str());
    RecordProperty("share_percent", std::to_string(100 * share));
    EXPECT_LT(share, COUNTING_AT_MOST);
    EXPECT_GT(busy[WINDOWS / 2], READ_BUSY_AT_LEAST);
    EXPECT_EQ(StopCountingProcess(2000), 0);
    std::filesystem::remove_all(dir);
    close(lock);
}

std::string RowName(const ::testing::TestParamInfo<IsolationRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, Isolation,
                         ::testing::Values(IsolationRow{"CountingInItsOwnGroup", true},
                                           IsolationRow{"EscapeDisabled", false}),
                         RowName);

}  // namespace
