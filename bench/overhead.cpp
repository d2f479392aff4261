// What the counting threads cost the rest of the machine: a fixed CPU-bound
// workload on every processor, timed with and without them, alternating in one
// run, once in this process and once in a process of another session; then their
// tally rate per processor at idle, and the sampler's own processor time per sample.
//   overhead [pairs=6] [seconds-of-work=1]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "counting.h"
#include "globals.h"
#include "kernel.h"
#include "measure.h"
#include "settings.h"
#include "vantro.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr HWND FRAME = 0x51;
constexpr HWND CLIENT = 0x52;

constexpr int MAX_LAUNCHES = 40;  // a stack each: a thread that has just ended may still be on it
alignas(64) BYTE stacks[MAX_LAUNCHES][128 * 1024];
int launches;

BYTE* FreshStack() {
    if (launches == MAX_LAUNCHES) std::exit(1);
    return stacks[launches++];
}

void WaitUntil(bool (*done)()) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StartCounting(unsigned n) {
    static unsigned want;
    want = n;
    running.store(1);
    TID tid;
    if (DosCreateThread(IdleLoopThread, &tid, FreshStack(), sizeof stacks[0])) std::exit(1);
    WaitUntil([] { return CountingThreadsActive() == want; });
}

void StopCounting() {
    running.store(0);
    WaitUntil([] { return MeasureThreadsAlive() == 0; });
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

double RunWorkload(unsigned threads, std::uint64_t iterations) {
    auto t0 = clock_type::now();
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads; ++k) workers.emplace_back(Work, iterations);
    for (auto& w : workers) w.join();
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The same workload in a child process of its own session, hence (with the
// kernel's autogroups) its own scheduling group: SCHED_IDLE yields only to threads
// of the same group, so this is what a build in a terminal sees.
double RunWorkloadInAnotherSession(unsigned threads, std::uint64_t iterations) {
    auto t0 = clock_type::now();
    pid_t child = fork();
    if (child == 0) {
        setsid();
        RunWorkload(threads, iterations);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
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

void Slowdown(const std::vector<double>& without, const std::vector<double>& with) {
    double mean = Mean(with) / Mean(without), median = Median(with) / Median(without);
    std::printf("slowdown: mean %.4f / %.4f s = %.4f (%+.2f %%), medians %.4f (%+.2f %%); target below 2 %%\n",
                Mean(with), Mean(without), mean, 100 * (mean - 1), median, 100 * (median - 1));
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 6;
    double work_s = argc > 2 ? std::atof(argv[2]) : 1.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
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

    for (bool elsewhere : {false, true}) {
        std::printf("%s:\n", elsewhere ? "workload in another session" : "workload in this process");
        std::vector<double> without, with;
        for (int r = 0; r < 2 * pairs; ++r) {
            // without-with, then with-without: a drift in the machine's load cancels out
            bool counting = (r % 4 == 1) || (r % 4 == 2);
            if (counting) StartCounting(n);
            double s = elsewhere ? RunWorkloadInAnotherSession(n, iterations) : RunWorkload(n, iterations);
            if (counting) StopCounting();
            (counting ? with : without).push_back(s);
            std::printf("  round %2d %-8s %.4f s\n", r + 1, counting ? "with" : "without", s);
        }
        if (pairs > 0) Slowdown(without, with);
    }

    // Tally rate at idle: nanoseconds held per second, per processor.
    StartCounting(n);
    std::uint64_t held0 = CounterRead();
    auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::uint64_t held1 = CounterRead();
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    double rate = double(held1 - held0) / n / wall;
    std::printf("tally rate at idle: %.0f ns per second per processor (%.2f %% of the time)\n", rate, rate / 1e7);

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
    std::uint64_t run1 = TaskRuntimeNs(sampler);
    std::printf("sampler: %.1f us of processor time per sample (%d samples, %u counters summed)\n",
                double(run1 - run0) / SAMPLES / 1000.0, SAMPLES, n);
    std::fflush(stdout);
    DosExit(EXIT_PROCESS, 0);
}
