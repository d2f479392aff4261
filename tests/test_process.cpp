// The counting process: the group decision by table over fixture trees, then the real
// fork, session, autogroup, attach, start-up lock and end, with a probe in place of
// the counting threads. Each test forks, so each runs in a process of its own (ctest
// runs them so) with a runtime folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- the decision

void Put(const fs::path& file, const std::string& text) {
    // Creates missing parent folders and replaces a file that already exists. The group test
    // relies on the replacing when it writes one cgroup.controllers twice.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// APP stands in as the process's own cgroup wherever a row gives none, and SESSION lies on another
// branch below the same user slice. A controller enabled on one says nothing about the other.
constexpr char APP[] = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-vantro-1.scope";
constexpr char SESSION[] = "/user.slice/user-1000.slice/session-2.scope";

// One imagined machine and the decision expected for it. Entries of cpu_in that a row leaves out
// are null and are skipped.
struct GroupRow {
    const char* machine;
    const char* cgroup;           // /proc/self/cgroup; null = no such file
    const char* autogroups;       // sched_autogroup_enabled; null = no such file
    const char* cpu_in[2];        // unified-tree folders whose cgroup.controllers list cpu
    const char* unified;          // where the unified tree is mounted
    COUNTING_GROUP expected;
};

// The rows separate near misses. A cpuset or cpuacct line must not pass for cpu, yet "cpu,cpuacct"
// must be recognised as containing it. In the unified tree cpu counts when it is listed for the
// process's own cgroup or an ancestor below the root: /user.slice is on the path of APP and gives
// CG_CGROUP, while SESSION is not and leaves CG_AUTOGROUP.
const GroupRow group_rows[] = {
    {"v1, cpu at the root, autogroups on (this machine)", "2:cpuacct:/\n1:cpu:/\n0::/\n", "1\n", {}, "/sys/fs/cgroup/unified",
     CG_AUTOGROUP},
    {"v1, cpu,cpuacct at the root, autogroups off", "1:cpu,cpuacct:/\n0::/\n", "0\n", {}, "/sys/fs/cgroup/unified",
     CG_ROOT},
    {"v1, cpu in a cgroup of an old systemd", "4:cpu,cpuacct:/user.slice\n0::/user.slice\n", "1\n", {},
     "/sys/fs/cgroup/unified", CG_CGROUP},
    {"v1, cpuset and memory in cgroups, cpu at the root", "1:cpu:/\n2:cpuacct:/z\n3:cpuset:/y\n5:memory:/x\n", "1\n", {},
     "/sys/fs/cgroup/unified", CG_AUTOGROUP},
    {"v1 cpu at the root wins over a unified tree with cpu below it", "1:cpu:/\n0::/a\n", "1\n", {"/a"},
     "/sys/fs/cgroup/unified", CG_AUTOGROUP},
    {"v2, cpu nowhere below the root (systemd before 252, OpenRC)", "0::/user.slice/user-1000.slice/session-2.scope\n",
     "1\n", {}, "/sys/fs/cgroup", CG_AUTOGROUP},
    {"v2, cpu nowhere below the root, autogroups off", "0::/user.slice/user-1000.slice/session-2.scope\n", "0\n", {},
     "/sys/fs/cgroup", CG_ROOT},
    {"v2, cpu delegated down to app.slice (systemd 252 and later)", nullptr, "1\n",
     {"/user.slice/user-1000.slice/user@1000.service/app.slice", APP}, "/sys/fs/cgroup", CG_CGROUP},
    {"v2, cpu on an ancestor only", nullptr, "1\n", {"/user.slice"}, "/sys/fs/cgroup", CG_CGROUP},
    {"v2, cpu on a sibling only", nullptr, "1\n", {SESSION}, "/sys/fs/cgroup", CG_AUTOGROUP},
    {"v2 in the hybrid place, cpu below the root", "0::/a/b\n", "1\n", {"/a/b"}, "/sys/fs/cgroup/unified", CG_CGROUP},
    {"nothing to read: no /proc, no autogroups", nullptr, nullptr, {}, nullptr, CG_ROOT},
};

TEST(CountingGroup, ByTableOverFixtureTrees) {
    for (const GroupRow& row : group_rows) {
        // mkdtemp writes the chosen name into this array, so it must be writable and start from a
        // fresh pattern for each row.
        char dir[] = "/tmp/vantro-group-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const fs::path root = dir;
        // Only a row lacking both files means a machine without /proc. If just the cgroup text is
        // null, the process is put into APP instead.
        bool no_proc = row.cgroup == nullptr && row.autogroups == nullptr;
        if (!no_proc) Put(root / "proc/self/cgroup", row.cgroup ? row.cgroup : std::string("0::") + APP + "\n");
        if (row.autogroups) Put(root / "proc/sys/kernel/sched_autogroup_enabled", row.autogroups);
        if (row.unified) {
            // relative_path drops the leading slash. Joining an absolute path with / would discard
            // the fixture root and point at the real system.
            const fs::path unified = root / fs::path(row.unified).relative_path();
            // The root of the tree lists cpu in every row that mounts one, so a decision that took
            // the root's list as proof would fail the rows expecting CG_AUTOGROUP or CG_ROOT.
            Put(unified / "cgroup.controllers", "cpuset cpu io memory pids\n");
            // Written before the row's own cpu folders, which may be these same two and must then
            // overwrite the lists without cpu.
            for (const char* sibling : {APP, SESSION}) Put(unified / fs::path(sibling).relative_path() / "cgroup.controllers", "memory pids\n");
            for (const char* cpu : row.cpu_in)
                if (cpu) Put(unified / fs::path(cpu).relative_path() / "cgroup.controllers", "cpu memory pids\n");
        }
        EXPECT_EQ(DosQueryCountingGroup(dir), row.expected) << row.machine;
        fs::remove_all(root);
    }
}

// A cpu quota above the counting process: left for the group above the highest one
// where the system allows, else kept and watched. Rows over fixture trees; every group
// on the path /a/b gets the files its hierarchy has, "-1"/"max" quotas unless named.
struct QuotaRow {
    const char* machine;
    const char* cgroup;              // /proc/self/cgroup
    const char* mount;               // where the cpu hierarchy is mounted
    bool v1;
    const char* quota_in[2];         // groups with a quota of one processor
    const char* refused;             // the group whose cgroup.procs cannot be written
    COUNTING_QUOTA expected;
    const char* moved_to;            // where this process's id was written, if anywhere
    std::uint64_t throttled;         // what DosQueryThrottling sums after CQ_KEPT
};

const QuotaRow quota_rows[] = {
    {"v1, no quota", "1:cpu:/a/b\n0::/\n", "/sys/fs/cgroup/cpu", true, {}, nullptr, CQ_NONE, nullptr, 0},
    {"v1, a quota on its own group", "1:cpu:/a/b\n0::/\n", "/sys/fs/cgroup/cpu", true, {"/a/b"}, nullptr, CQ_LEFT, "/a", 0},
    {"v1 cpu,cpuacct, quotas on its group and the one above", "3:cpu,cpuacct:/a/b\n0::/\n", "/sys/fs/cgroup/cpu,cpuacct",
     true, {"/a", "/a/b"}, nullptr, CQ_LEFT, "/", 0},
    {"v1, a quota above it only", "1:cpu:/a/b\n", "/sys/fs/cgroup/cpu", true, {"/a"}, nullptr, CQ_LEFT, "/", 0},
    {"v1, the group above refused", "1:cpu:/a/b\n0::/\n", "/sys/fs/cgroup/cpu", true, {"/a/b"}, "/a", CQ_KEPT, nullptr, 3},
    {"v1, both quotas kept", "1:cpu:/a/b\n0::/\n", "/sys/fs/cgroup/cpu", true, {"/a", "/a/b"}, "/", CQ_KEPT, nullptr, 7},
    {"v2, no quota", "0::/a/b\n", "/sys/fs/cgroup", false, {}, nullptr, CQ_NONE, nullptr, 0},
    {"v2, a quota on its own group", "0::/a/b\n", "/sys/fs/cgroup", false, {"/a/b"}, nullptr, CQ_LEFT, "/a", 0},
    {"v2 in the hybrid place, a quota above it", "1:cpuacct:/\n0::/a/b\n", "/sys/fs/cgroup/unified", false, {"/a"},
     nullptr, CQ_LEFT, "/", 0},
    {"v2, a holder of groups refuses processes", "0::/a/b\n", "/sys/fs/cgroup", false, {"/a/b"}, "/a", CQ_KEPT, nullptr, 3},
    {"v2, a quota on the root it sees (a container's)", "0::/\n", "/sys/fs/cgroup", false, {"/"}, nullptr, CQ_KEPT,
     nullptr, 5},
};

TEST(CpuQuota, ByTableOverFixtureTrees) {
    for (const QuotaRow& row : quota_rows) {
        SCOPED_TRACE(row.machine);
        char dir[] = "/tmp/vantro-quota-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const fs::path root = dir, mount = root / fs::path(row.mount).relative_path();
        Put(root / "proc/self/cgroup", row.cgroup);
        // nr_throttled 5 at the root, 4 in /a, 3 in /a/b.
        const std::pair<const char*, int> groups[] = {{"/", 5}, {"/a", 4}, {"/a/b", 3}};
        for (const auto& [group, throttled] : groups) {
            const fs::path folder = mount / fs::path(group).relative_path();
            bool limited = false;
            for (const char* q : row.quota_in) limited = limited || (q && std::string(q) == group);
            if (row.v1) {
                Put(folder / "cpu.cfs_quota_us", limited ? "100000\n" : "-1\n");
            } else {
                Put(folder / "cgroup.controllers", "cpu memory pids\n");
                if (limited || std::string(group) != "/") Put(folder / "cpu.max", limited ? "100000 100000\n" : "max 100000\n");
            }
            Put(folder / "cpu.stat", "nr_periods 10\nnr_throttled " + std::to_string(throttled) + "\nthrottled_time 99\n");
            if (row.refused && std::string(row.refused) == group)
                fs::create_directories(folder / "cgroup.procs");  // opens for writing fail
            else
                Put(folder / "cgroup.procs", "");
        }
        EXPECT_EQ(DosLeaveCpuQuota(dir), row.expected);
        for (const auto& [group, throttled] : groups) {
            const fs::path procs = mount / fs::path(group).relative_path() / "cgroup.procs";
            if (fs::is_directory(procs)) continue;
            const bool here = row.moved_to && std::string(row.moved_to) == group;
            EXPECT_EQ(FileLine(procs.c_str()), here ? std::to_string(getpid()) : "") << group;
        }
        std::uint64_t periods = 0;
        if (row.expected != CQ_KEPT) {
            EXPECT_NE(DosQueryThrottling(&periods), 0) << "no quota kept, nothing to watch";
        } else {
            ASSERT_EQ(DosQueryThrottling(&periods), 0);
            EXPECT_EQ(periods, row.throttled);
            // Read again at every call: the kernel's count grows.
            bool own = false;
            for (const char* q : row.quota_in) own = own || (q && std::string(q) == "/a/b");
            Put(mount / "a/b/cpu.stat", "nr_periods 12\nnr_throttled 13\nthrottled_time 99\n");
            ASSERT_EQ(DosQueryThrottling(&periods), 0);
            EXPECT_EQ(periods, row.throttled + (own ? 10 : 0));
        }
        fs::remove_all(root);
    }
    DosLeaveCpuQuota("/nonexistent");  // none kept for the tests after
}

// ---------------------------------------------------------------- the process

// What the probe finds in the counting process, in place of its counters.
struct PROBE {
    std::atomic<int> ready;
    std::atomic<int> pid;
    std::atomic<int> sid;
    std::atomic<int> group;
    std::atomic<int> second;  // set only by a probe that ran where it should not have
    std::atomic<std::uint64_t> ticks;  // milliseconds, advanced by a thread there
    char autogroup[64];       // /proc/self/autogroup there
};

void Probe(void* shared, COUNTING_GROUP group) {
    auto* probe = static_cast<PROBE*>(shared);
    std::string autogroup = FileLine("/proc/self/autogroup");
    // copy adds no terminator, so at most 63 characters are taken and the zero bytes already there
    // end the string.
    autogroup.copy(probe->autogroup, sizeof probe->autogroup - 1);
    probe->pid.store(getpid());
    probe->sid.store(getsid(0));
    probe->group.store(group);
    // Detached, so Probe can return while the ticks go on for as long as the process lives. A
    // reader that sees them change knows the process still runs and that its view is the live
    // memory.
    std::thread([probe] {
        for (;;) {
            probe->ticks.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    // Stored last. A reader that sees 1 here also sees everything written before it, including the
    // plain characters of autogroup.
    probe->ready.store(1);
}

// Given by the second user in place of Probe, so that a counting process wrongly started for it
// leaves a mark.
void SecondProbe(void* shared, COUNTING_GROUP) { static_cast<PROBE*>(shared)->second.store(1); }

class CountingProcess : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The lock and the other runtime files of each test go below a folder named after that
        // test, so tests running side by side do not find each other's counting process.
        runtime = fs::temp_directory_path() / PerTestName("vantro-process");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        // Also runs after tests that have already stopped counting, so a repeated stop has to give
        // 0 as well. It comes before the folder is removed, while the process may still be using
        // it.
        EXPECT_EQ(DosStopCounting(2000), 0) << "the counting process outlived its last user";
        PlatformFail(OP_COUNTING_ESCAPE, 0);
        fs::remove_all(runtime);
    }

    // Returns null both when the start is refused and when the probe does not report ready in
    // time, so a caller has one check to make. A non-null result has its fields filled in.
    const PROBE* Start(PFNCOUNTING proc = Probe) {
        const void* view = nullptr;
        if (DosStartCounting(proc, sizeof(PROBE), &view) != 0) return nullptr;
        auto* probe = static_cast<const PROBE*>(view);
        return WaitUntil([probe] { return probe->ready.load() != 0; }) ? probe : nullptr;
    }

    fs::path runtime;
};

// Gone, or a zombie that its new parent has not yet reaped: it runs no more.
bool Ended(int pid) {
    std::string stat = FileLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
    // The program name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is searched for. In "42 (a b) Z 1" it is at index 7 and the state letter at 9, two
    // further on.
    std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

TEST_F(CountingProcess, RunsInASessionOfItsOwnInTheGroupTheMachineCallsForUntilItsLastUserGoes) {
    const PROBE* probe = Start();
    ASSERT_NE(probe, nullptr);
    // Copied out while the process is known to run, so the checks after the stop do not read the
    // shared memory.
    const int pid = probe->pid.load();
    EXPECT_NE(pid, getpid());
    EXPECT_EQ(probe->sid.load(), pid) << "it leads a session of its own";
    EXPECT_EQ(probe->group.load(), DosQueryCountingGroup(""));
    // Only this decision promises an autogroup of its own; with the others the text may be
    // anything. Nice 19 is the lowest weight an autogroup can have.
    if (probe->group.load() == CG_AUTOGROUP) {
        EXPECT_NE(std::string(probe->autogroup), FileLine("/proc/self/autogroup"));
        EXPECT_NE(std::string(probe->autogroup).find(" nice 19"), std::string::npos) << probe->autogroup;
    }
    EXPECT_EQ(DosWaitCounting(200), ERROR_TIMEOUT) << "it lives while a user does";
    EXPECT_FALSE(Ended(pid));
    // Taken before the stop, so the one-second limit covers both the call and the process's
    // disappearance.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DosStopCounting(1000), 0);
    EXPECT_TRUE(WaitUntil([pid] { return Ended(pid); }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST_F(CountingProcess, WithTheEscapeDisabledItStaysInTheStartingSessionAndGroup) {
    // Must be set before Start, as the counting process leaves the session and group while it is
    // being started. TearDown clears it again.
    PlatformFail(OP_COUNTING_ESCAPE, 1);
    const PROBE* probe = Start();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->sid.load(), getsid(0));
    EXPECT_EQ(probe->group.load(), CG_NOT_MOVED);
    EXPECT_EQ(std::string(probe->autogroup), FileLine("/proc/self/autogroup"));
}

TEST_F(CountingProcess, AKilledCountingProcessIsSeenAtOnce) {
    const PROBE* probe = Start();
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(kill(probe->pid.load(), SIGKILL), 0);
    auto t0 = std::chrono::steady_clock::now();
    // The limit of 5 seconds is far above the one allowed below, so a wait that merely ran out
    // could not pass: it would give ERROR_TIMEOUT and take too long.
    EXPECT_EQ(DosWaitCounting(5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

// A second window: a process that has not attached yet finds the first one's counting
// process and reads it without starting its own, and reads on after the first left.
TEST_F(CountingProcess, ASecondUserAttachesAndReadsOnAfterTheFirstLeaves) {
    // The defaults of rc, own_started, advancing and alive are the failing answers, so a step the
    // child did not reach cannot look like a success. It is sent as raw bytes, which works because
    // it holds only plain values.
    struct REPORT {
        USHORT rc = 1;
        int pid = 0;              // the counting process it found
        bool own_started = true;  // its own procedure ran
        bool advancing = false;   // what the counting process writes still changes
        bool alive = false;
    };
    // go carries the parent's one-byte steps to the child, and back carries the reports. Each
    // blocking read holds its side until the other has finished its step.
    int go[2], back[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(back), 0);
    // Forked before this process starts counting, so the child inherits no attachment and has to
    // find the counting process by itself.
    pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        char step;
        REPORT report;
        // Waits until the parent's counting process is ready; otherwise the child could be the
        // first and start one with SecondProbe.
        if (read(go[0], &step, 1) != 1) std::_Exit(1);
        const void* view = nullptr;
        report.rc = DosStartCounting(SecondProbe, sizeof(PROBE), &view);
        auto* seen = static_cast<const PROBE*>(view);
        if (seen) report.pid = seen->pid.load(), report.own_started = seen->second.load() != 0;
        // The second read keeps the child attached until the parent has left, so what follows is
        // measured with the child as the only user.
        if (write(back[1], &report, sizeof report) != sizeof report || read(go[0], &step, 1) != 1) std::_Exit(1);
        if (seen) {
            // At the lowest weight, the probe's thread may wait long for a turn on a busy machine.
            std::uint64_t before = seen->ticks.load();
            report.advancing = WaitUntil([seen, before] { return seen->ticks.load() > before; }, 5s);
            report.alive = DosWaitCounting(100) == ERROR_TIMEOUT;
        }
        // _Exit ends the child without running the test framework's remaining steps or TearDown,
        // which would remove the folder the parent still uses.
        std::_Exit(write(back[1], &report, sizeof report) == sizeof report ? 0 : 1);
    }
    const PROBE* probe = Start();
    ASSERT_NE(probe, nullptr);
    const int pid = probe->pid.load();
    REPORT report;
    ASSERT_EQ(write(go[1], "1", 1), 1);
    ASSERT_EQ(read(back[0], &report, sizeof report), ssize_t(sizeof report));
    EXPECT_EQ(report.rc, 0);
    EXPECT_EQ(report.pid, pid);
    EXPECT_FALSE(report.own_started) << "the second user started a counting process of its own";

    // The timeout is the wanted result: this process gives up its use, but the child still holds
    // the counting process, so it does not end within 300 ms.
    EXPECT_EQ(DosStopCounting(300), ERROR_TIMEOUT) << "it ended while the second user still reads";
    ASSERT_EQ(write(go[1], "2", 1), 1);
    ASSERT_EQ(read(back[0], &report, sizeof report), ssize_t(sizeof report));
    EXPECT_TRUE(report.advancing);
    EXPECT_TRUE(report.alive);
    // Once the child has exited there is no user left, and the time allowed for the counting
    // process to end starts here.
    waitpid(second, nullptr, 0);
    EXPECT_TRUE(WaitUntil([pid] { return Ended(pid); }, 1s)) << "outlived its last user by a second";
    for (int fd : {go[0], go[1], back[0], back[1]}) close(fd);
}

// Windows that start at the same moment make one counting process between them.
TEST_F(CountingProcess, SimultaneousStartsMakeOne) {
    constexpr int STARTERS = 6;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t starters[STARTERS];
    for (pid_t& starter : starters) {
        // The parent does not start counting itself, so the counting process depends on these
        // children alone and has to end after the last of them exits.
        starter = fork();
        ASSERT_GE(starter, 0);
        if (starter == 0) {
            close(fds[0]);
            const PROBE* probe = Start();
            // A failed start is reported as -1 rather than left out, so the parent still gets one
            // number from each starter and the check for a positive pid fails visibly.
            int pid = probe ? probe->pid.load() : -1;
            if (write(fds[1], &pid, sizeof pid) != sizeof pid) std::_Exit(1);
            std::this_thread::sleep_for(300ms);  // all hold it at once
            std::_Exit(0);
        }
    }
    // While the parent held a write end of its own, reading could never come to an end-of-file if
    // a starter died without reporting.
    close(fds[1]);
    int first = 0, pid = 0;
    for (int k = 0; k < STARTERS; ++k) {
        // Numbers this small are written to a pipe in one piece, so those from different starters
        // cannot mix, whatever order they arrive in.
        ASSERT_EQ(read(fds[0], &pid, sizeof pid), ssize_t(sizeof pid));
        EXPECT_GT(pid, 0);
        if (k == 0) first = pid;
        EXPECT_EQ(pid, first) << "starter " << k << " has a counting process of its own";
    }
    close(fds[0]);
    for (pid_t starter : starters) waitpid(starter, nullptr, 0);
    EXPECT_TRUE(WaitUntil([first] { return Ended(first); }, 1s)) << "outlived its last user by a second";
}

// Anyone else who could enter the folder could lock or replace the counters. The
// refusal names the folder, why, and what the user can do.
TEST_F(CountingProcess, ARuntimeFolderOthersCouldEnterIsRefused) {
    const fs::path folder = runtime / "vantro";
    // make puts the unsuitable thing in place and why is the middle of the message expected for
    // it. The open folder gets its mode in a separate step, because the umask could take bits away
    // from the mode given at creation.
    struct Row {
        const char* what;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"open to the group and others", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms::all); },
         " is open to other users (mode 0777, not 0700)"},
        {"a symbolic link", [&] { fs::create_directory(runtime / "elsewhere"); fs::create_directory_symlink(runtime / "elsewhere", folder); },
         " is a symbolic link, not a folder"},
        {"a file", [&] { std::ofstream(folder.string()) << "x"; }, " is not a folder"},
        {"another user's", [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all);
             if (chown(folder.c_str(), getuid() + 1, getgid()) != 0) GTEST_SKIP() << "cannot give the folder away";
         }, " belongs to user " + std::to_string(getuid() + 1) + ", not to you"},
    };
    for (const Row& row : rows) {
        // Removing a symbolic link leaves its target alone, so the folder it pointed to is removed
        // separately. Each row thus starts with neither in place.
        fs::remove_all(folder);
        fs::remove_all(runtime / "elsewhere");
        row.make();
        const void* view = nullptr;
        // A refusal must also leave the view null, so a caller cannot go on to read counters from
        // a folder it was refused.
        EXPECT_NE(DosStartCounting(Probe, sizeof(PROBE), &view), 0) << row.what;
        EXPECT_EQ(view, nullptr) << row.what;
        const std::string expected = folder.string() + row.why + ": remove it, or set XDG_RUNTIME_DIR to a folder of your own";
        EXPECT_EQ(DosQueryFailureText(), expected) << row.what;
    }
}

// A live stand-in's counters file, as another user or a fault could leave it in the
// folder: a window attaches only to a regular file of its own user's that no one else
// may write, of the record's full size; any other it never maps (a shorter one would
// fault at the first read past its end) and it counts for itself instead.
TEST_F(CountingProcess, AttachesOnlyToACountersFileOfItsOwnOfTheRecordsSize) {
    constexpr std::size_t SIZE = COUNTING_HEADER_BYTES + sizeof(PROBE);
    constexpr int STAND_IN = 424242;  // the pid its probe shows
    const fs::path folder = runtime / "vantro", file = folder / ("counters-" + std::to_string(SIZE));
    const bool root = geteuid() == 0;
    enum { ATTACHED = 10, COUNTED = 11, REFUSED = 12 };
    struct Row {
        const char* what;
        std::size_t size;
        mode_t mode;
        bool other_owner;    // needs root
        bool linked;         // the file elsewhere, a symbolic link in its place
        bool fifo;           // no file at all: a FIFO, which no one holds
        int expected;
    } rows[] = {
        {"the user's own, 0600, full size", SIZE, 0600, false, false, false, ATTACHED},
        {"writable by the group and others", SIZE, 0666, false, false, false, COUNTED},
        {"another user's", SIZE, 0600, true, false, false, COUNTED},
        {"shorter than the record", COUNTING_HEADER_BYTES + 8, 0600, false, false, false, COUNTED},
        {"a symbolic link to a full file", SIZE, 0600, false, true, false, COUNTED},
        {"a FIFO", 0, 0600, false, false, true, COUNTED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.other_owner && !root) {
            std::printf("skipped: %s: cannot give a file away without root\n", row.what);
            continue;
        }
        fs::remove_all(runtime);
        fs::create_directories(folder);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::permissions(folder, fs::perms::owner_all);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t stand_in = -1;
        if (row.fifo) {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else {
            stand_in = fork();
            ASSERT_GE(stand_in, 0);
            if (stand_in == 0) {
                const fs::path real = row.linked ? runtime / "elsewhere" : file;
                const int fd = open(real.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
                if (fd < 0 || ftruncate(fd, off_t(row.size)) != 0 || fchmod(fd, row.mode) != 0 ||
                    flock(fd, LOCK_EX) != 0 || (row.other_owner && fchown(fd, getuid() + 1, getgid()) != 0))
                    std::_Exit(1);
                if (row.linked) fs::create_symlink(real, file);
                void* base = mmap(nullptr, row.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (base == MAP_FAILED) std::_Exit(1);
                static_cast<std::atomic<std::int32_t>*>(base)->store(getpid());
                if (row.size == SIZE) {
                    auto* probe = reinterpret_cast<PROBE*>(static_cast<char*>(base) + COUNTING_HEADER_BYTES);
                    probe->pid.store(STAND_IN);
                    probe->ready.store(1);
                }
                if (write(ready[1], "1", 1) != 1) std::_Exit(1);
                pause();
                std::_Exit(0);
            }
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the stand-in did not start";
        }
        close(ready[0]);
        close(ready[1]);
        // In a child, which a FIFO's open would hold for ever: it must end in time.
        const pid_t window = fork();
        ASSERT_GE(window, 0);
        if (window == 0) {
            const PROBE* probe = Start();
            int result = !probe ? REFUSED : probe->pid.load() == STAND_IN ? ATTACHED : COUNTED;
            if (result == COUNTED && CountingProcessOf(getpid()) != probe->pid.load()) result = REFUSED;
            DosStopCounting(2000);
            std::_Exit(result);
        }
        int status = 0, waited_msec = 0;
        while (waitpid(window, &status, WNOHANG) == 0 && waited_msec < 10000) {
            std::this_thread::sleep_for(10ms);
            waited_msec += 10;
        }
        if (waited_msec >= 10000) {
            kill(window, SIGKILL);
            waitpid(window, &status, 0);
            ADD_FAILURE() << "the window's start was held up for 10 s";
        } else {
            EXPECT_TRUE(WIFEXITED(status)) << "the window died by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), row.expected);
        }
        if (stand_in > 0) {
            kill(stand_in, SIGKILL);
            waitpid(stand_in, nullptr, 0);
        }
    }
}

// Without XDG_RUNTIME_DIR, the old fallback's fixed name, /tmp/vantro-UID, is another
// user's to take first. The folder is one of vantro's own making instead, its name kept
// in the configuration folder: windows after the first find it there and share its
// counting process, and a recorded name someone else has since taken is given up.
TEST_F(CountingProcess, WithoutARuntimeFolderOneNoOtherUserCanClaimIsMadeAndShared) {
    const bool root = geteuid() == 0;
    // Another user's where the tests run as root; elsewhere one the user's own but open
    // to all, which the counting refuses just the same.
    const auto taken = [root](const fs::path& folder) {
        fs::create_directory(folder);
        fs::permissions(folder, root ? fs::perms::owner_all : fs::perms::all);
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), getuid() + 1, getgid()), 0);
        }
    };
    const fs::path fixed = "/tmp/vantro-" + std::to_string(getuid());
    std::error_code there;  // already: this user's from an earlier version, or a parallel test's
    const bool made_fixed = fs::create_directory(fixed, there);
    if (made_fixed) taken(fixed);
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path config = runtime / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<fs::path> made;
    // The folder the record names, checked to be the user's own and closed to others.
    const auto recorded = [&]() -> fs::path {
        std::vector<fs::path> records;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(config / "vantro", none))
            if (entry.path().filename().string().rfind("runtime.", 0) == 0) records.push_back(entry.path());
        EXPECT_EQ(records.size(), 1u);
        if (records.empty()) return {};
        const fs::path folder = FileLine(records[0].string());
        made.push_back(folder);
        struct stat st {};
        EXPECT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_uid, geteuid()) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(folder.parent_path(), "/tmp");
        EXPECT_EQ(folder.filename().string().rfind(fixed.filename().string() + "-", 0), 0u) << folder;
        return folder;
    };

    const PROBE* probe = Start();
    EXPECT_NE(probe, nullptr) << DosQueryFailureText();
    const fs::path first = recorded();
    if (probe) {
        // A second window, a process of its own, finds the same counting process.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t second = fork();
        ASSERT_GE(second, 0);
        if (second == 0) {
            DosStopCounting(0);  // the copy of this process's attachment, not its own
            const void* view = nullptr;
            int pid = DosStartCounting(SecondProbe, sizeof(PROBE), &view) == 0
                          ? static_cast<const PROBE*>(view)->second.load() ? -2 : static_cast<const PROBE*>(view)->pid.load()
                          : -1;
            std::_Exit(write(fds[1], &pid, sizeof pid) == sizeof pid ? 0 : 1);
        }
        int seen = 0;
        EXPECT_EQ(read(fds[0], &seen, sizeof seen), ssize_t(sizeof seen));
        EXPECT_EQ(seen, probe->pid.load()) << "the second window counts apart";
        waitpid(second, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        EXPECT_EQ(DosStopCounting(2000), 0);
        EXPECT_TRUE(fs::exists(first / ("counters-" + std::to_string(COUNTING_HEADER_BYTES + sizeof(PROBE)))));
    }

    // The recorded name taken by someone else meanwhile: a fresh folder, recorded.
    fs::remove_all(first);
    taken(first);
    EXPECT_NE(Start(), nullptr) << DosQueryFailureText();
    EXPECT_NE(recorded(), first);
    EXPECT_EQ(DosStopCounting(2000), 0);

    // Nowhere to keep the name: refused, with what the user can do about it.
    std::ofstream((runtime / "file").string()) << "x";
    ::setenv("XDG_CONFIG_HOME", (runtime / "file").c_str(), 1);
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(std::string(DosQueryFailureText()), "XDG_RUNTIME_DIR is not set, and cannot create the folder " +
                                                      (runtime / "file/vantro").string() +
                                                      ": Not a directory: set XDG_RUNTIME_DIR to a folder of your own");

    for (const fs::path& folder : made) fs::remove_all(folder);
    if (made_fixed) fs::remove_all(fixed);
}

// A killed counting process that this process started: the end says the signal.
TEST_F(CountingProcess, ItsEndIsToldWithItsSignal) {
    const PROBE* probe = Start();
    ASSERT_NE(probe, nullptr);
    const int pid = probe->pid.load();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // The wait returns 0 for a killed process just as for one that ended by itself; the difference
    // shows only in the text read afterwards.
    EXPECT_EQ(DosWaitCounting(5000), 0);
    EXPECT_EQ(std::string(DosQueryFailureText()),
              "the counting process (pid " + std::to_string(pid) + ") was killed by signal 9 (Killed)");
}

}  // namespace
