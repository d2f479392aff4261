// What the counting process costs the rest of the machine: a fixed CPU-bound
// workload on every processor, timed with and without it, alternating in one run,
// once in this session and once in a process of another session. Per case: the
// slowdown, the processor time the workload lost, and the counting threads' share
// of the machine while it ran. Then their tally rate per processor at idle, and the
// sampler's own processor time per sample.
// A third case shows the fault it mends: the counting process left in this session.
//   overhead [pairs=6] [seconds-of-work=1]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "counting.h"
#include "globals.h"
#include "kernel.h"
#include "measure.h"
#include "settings.h"
#include "testing.h"
#include "vantro.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr HWND FRAME = 0x51;
constexpr HWND CLIENT = 0x52;

constexpr int MAX_LAUNCHES = 4;  // a stack each: a thread that has just ended may still be on it
alignas(64) BYTE stacks[MAX_LAUNCHES][128 * 1024];
int launches;

BYTE* FreshStack() {
    if (launches == MAX_LAUNCHES) std::exit(1);
    return stacks[launches++];
}

void WaitUntil(bool (*done)()) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A counting process of this run's own, started afresh for every round that counts.
bool escape = true;  // false: the counting process stays in this session and group

void StartCounting(unsigned n) {
    static unsigned want;
    want = n;
    if (!escape) PlatformFail(OP_COUNTING_ESCAPE, 1);
    StartCountingProcess();
    WaitUntil([] { return CountingThreadsActive() == want && CountingGroup() != CG_UNKNOWN; });
}

void StopCounting() {
    if (StopCountingProcess(5000)) std::exit(1);
}

std::atomic<std::uint64_t> sink;

void Work(std::uint64_t iterations) {
    std::uint64_t x = 88172645463325252ull;
    for (std::uint64_t k = 0; k < iterations; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    sink.fetch_add(x);
}

struct ROUND {
    double wall_s = 0;      // the workload's elapsed time
    double cpu_s = 0;       // the workload's processor time
    double counting_s = 0;  // processor time the counting threads held meanwhile
};

double CpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Spread(unsigned threads, std::uint64_t iterations) {
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads; ++k) workers.emplace_back(Work, iterations);
    for (auto& w : workers) w.join();
}

// The workload in this process (`setsid` false), or in a child process of its own
// session, hence (with the kernel's autogroups) its own scheduling group: what a
// build in a terminal is when vantro was started from the desktop.
ROUND RunWorkload(unsigned threads, std::uint64_t iterations, bool other_session) {
    ROUND round;
    std::uint64_t held0 = CounterRead();
    auto t0 = clock_type::now();
    if (!other_session) {
        double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        Spread(threads, iterations);
        round.cpu_s = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    } else {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            Spread(threads, iterations);
            _exit(0);
        }
        int status;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        round.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    round.wall_s = std::chrono::duration<double>(clock_type::now() - t0).count();
    round.counting_s = double(CounterRead() - held0) / 1e9;
    return round;
}

void SamplerAtOnce() { MonitorLoop(0); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / double(v.size());
}

void Report(const std::vector<ROUND>& without, const std::vector<ROUND>& with, unsigned n) {
    std::vector<double> w0, w1;
    double lost0 = 0, lost1 = 0, share = 0;
    for (const ROUND& r : without) w0.push_back(r.wall_s), lost0 += 1 - r.cpu_s / (n * r.wall_s);
    for (const ROUND& r : with) w1.push_back(r.wall_s), lost1 += 1 - r.cpu_s / (n * r.wall_s), share += r.counting_s / (n * r.wall_s);
    lost0 /= double(without.size());
    lost1 /= double(with.size());
    share /= double(with.size());
    double mean = Mean(w1) / Mean(w0), median = Median(w1) / Median(w0);
    std::printf("  slowdown: mean %.4f / %.4f s = %+.2f %%, medians %+.2f %%; target at most 2 %%\n", Mean(w1), Mean(w0),
                100 * (mean - 1), 100 * (median - 1));
    std::printf("  processor time the workload lost: %.2f %% with the counting, %.2f %% without; "
                "counting threads' share meanwhile %.2f %%\n",
                100 * lost1, 100 * lost0, 100 * share);
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 6;
    double work_s = argc > 2 ? std::atof(argv[2]) : 1.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A counting process of this run's own, not the user's.
    char runtime[] = "/tmp/vantro-overhead-XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    HAB hab = WinInitialize(0);
    if (!hab || !WinCreateMsgQueue(hab, 0)) return 1;
    hwndFrame = FRAME;
    hwndWindow = CLIENT;
    const unsigned n = DosQueryProcessors(nullptr, 0);

    // About `work_s` seconds of work per processor.
    auto c0 = clock_type::now();
    Work(50'000'000);
    double per_iteration = std::chrono::duration<double>(clock_type::now() - c0).count() / 50e6;
    auto iterations = std::uint64_t(work_s / per_iteration);
    std::printf("overhead: %u processors, %d alternating pairs of a %.2f s workload on every processor\n", n,
                pairs, iterations * per_iteration);

    // The third case is the fault that the counting process's own group mends.
    const char* cases[] = {"workload in this session", "workload in another session",
                           "workload in another session, the counting left in this one (no escape)"};
    for (int c = 0; c < 3; ++c) {
        bool elsewhere = c > 0;
        escape = c < 2;
        std::printf("%s:\n", cases[c]);
        std::vector<ROUND> without, with;
        for (int r = 0; r < 2 * pairs; ++r) {
            // without-with, then with-without: a drift in the machine's load cancels out
            bool counting = (r % 4 == 1) || (r % 4 == 2);
            if (counting) StartCounting(n);
            ROUND round = RunWorkload(n, iterations, elsewhere);
            if (counting) StopCounting();
            (counting ? with : without).push_back(round);
            std::printf("  round %2d %-8s %.4f s, processor time %.2f s, counting %.3f s\n", r + 1,
                        counting ? "with" : "without", round.wall_s, round.cpu_s, round.counting_s);
        }
        if (pairs > 0) Report(without, with, n);
    }
    escape = true;

    // Tally rate at idle: nanoseconds held per second, per processor.
    StartCounting(n);
    std::uint64_t held0 = CounterRead();
    auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::uint64_t held1 = CounterRead();
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    double rate = double(held1 - held0) / n / wall;
    std::printf("tally rate at idle: %.0f ns per second per processor (%.2f %% of the time), counting group %u\n",
                rate, rate / 1e7, unsigned(CountingGroup()));

    // The sampler's own time: a 10 ms interval, 300 samples, its thread's schedstat.
    std::vector<int> before = TaskIds();
    IntervalStore(10);
    TID tid;
    if (DosCreateThread(SamplerAtOnce, &tid, FreshStack(), sizeof stacks[0])) return 1;
    int sampler = 0;
    while (!sampler) {
        for (int id : TaskIds())
            if (std::find(before.begin(), before.end(), id) == before.end()) sampler = id;
    }
    QMSG q;
    auto next_sample = [&] {
        while (WinGetMsg(hab, &q, 0, 0, 0))
            if (q.msg == WM_SAMPLE) return;
    };
    next_sample();
    std::uint64_t run0 = TaskRuntimeNs(sampler);
    constexpr int SAMPLES = 300;
    for (int k = 0; k < SAMPLES; ++k) next_sample();
    running.store(0);
    std::uint64_t run1 = TaskRuntimeNs(sampler);
    std::printf("sampler: %.1f us of processor time per sample (%d samples, %u counters summed)\n",
                double(run1 - run0) / SAMPLES / 1000.0, SAMPLES, n);
    std::fflush(stdout);
    StopCountingProcess(0);
    std::filesystem::remove_all(runtime);
    DosExit(EXIT_PROCESS, 0);
}
