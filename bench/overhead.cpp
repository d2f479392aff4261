// What the running program costs the rest of the machine: a fixed CPU-bound workload
// on every processor, timed without vantro and with each binary given (a real window
// on a private X server and the counting process it starts, as a user runs it), in an
// order that turns round every pair (none, A, B; B, A, none; ...) so that a drift in
// the machine's load cancels out; once in this session, once from a session of its
// own (a build in a terminal when vantro was started from the desktop). Per binary and
// case: the slowdown of the median times, the min-max of the per-pair ratios, the
// processor time the workload lost, and the counting process's share of the machine
// meanwhile. Last, each binary at idle: the counting's share and what other monitors
// see (/proc/stat busy, vantro included).
//
//   build/bench/overhead [-p PAIRS=6] [-w SECONDS-OF-WORK=1] [-i MS=300] [VANTRO...]
//   build/bench/overhead -p 6 -w 5 build/vantro /tmp/old/vantro   two designs, one run
// Needs Xvfb and the build's tests (tests/profile_set writes the interval).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kernel.h"
#include "real.h"

namespace {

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
    double counting = 0;    // the counting process's share of the machine meanwhile, percent
};

// The workload in a child process, in this session or in one of its own.
ROUND Workload(unsigned threads, std::uint64_t iterations, bool other_session) {
    ROUND round;
    double t0 = Now();
    pid_t child = fork();
    if (child == 0) {
        if (other_session) setsid();
        std::vector<std::thread> workers;
        for (unsigned k = 0; k < threads; ++k) workers.emplace_back(Work, iterations);
        for (auto& w : workers) w.join();
        _exit(0);
    }
    int status;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    round.wall_s = Now() - t0;
    round.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return round;
}

// Seconds for a window to settle: the toolkit's start and the window's first paint.
constexpr double SETTLE_S = 2.0;

struct SHARES {
    double counting = 0, busy = 0;  // percent of the machine
};

SHARES Shares(const MACHINE_TIMES& a, const MACHINE_TIMES& b, std::uint64_t counted) {
    double total = double(b.total - a.total);
    if (total <= 0) return {};
    return {100 * double(counted) / total, BusyPercent(a, b)};
}

void Report(const std::string& binary, const std::vector<ROUND>& without, const std::vector<ROUND>& with,
            unsigned n) {
    std::vector<double> w0, w1, ratios;
    double lost0 = 0, lost1 = 0, share = 0;
    for (const ROUND& r : without) w0.push_back(r.wall_s), lost0 += 1 - r.cpu_s / (n * r.wall_s);
    for (std::size_t k = 0; k < with.size(); ++k) {
        const ROUND& r = with[k];
        w1.push_back(r.wall_s);
        ratios.push_back(r.wall_s / without[k].wall_s);
        lost1 += 1 - r.cpu_s / (n * r.wall_s);
        share += r.counting;
    }
    auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-32s slowdown %+6.2f %% (pairs %+.2f .. %+.2f %%), workload lost %.2f %% (%.2f %% without), "
                "counting %.2f %%\n",
                binary.c_str(), 100 * (Median(w1) / Median(w0) - 1), 100 * (*lo - 1), 100 * (*hi - 1),
                100 * lost1 / double(with.size()), 100 * lost0 / double(without.size()), share / double(with.size()));
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    int pairs = 6;
    double work_s = 1.0;
    unsigned interval_ms = 300;
    for (int opt; (opt = getopt(argc, argv, "p:w:i:")) != -1;) {
        switch (opt) {
        case 'p': pairs = std::max(1, std::atoi(optarg)); break;
        case 'w': work_s = std::atof(optarg); break;
        case 'i': interval_ms = unsigned(std::atoi(optarg)); break;
        default:
            std::fprintf(stderr, "usage: overhead [-p PAIRS] [-w SECONDS] [-i MS] [VANTRO...]\n");
            return 2;
        }
    }
    const std::vector<std::string> binaries = BinariesToMeasure(argc, argv, optind);
    if (binaries.empty()) return 2;
    const std::vector<int> cpus = AffinityProcessors();
    const unsigned n = unsigned(cpus.size());
    if (!StartDisplay()) return 1;

    // About `work_s` seconds of work per processor.
    double c0 = Now();
    Work(50'000'000);
    double per_iteration = (Now() - c0) / 50e6;
    auto iterations = std::uint64_t(work_s / per_iteration);
    std::printf("overhead: %u processors, %d pairs of a %.2f s workload on every processor, interval %u ms\n", n,
                pairs, double(iterations) * per_iteration, interval_ms);

    const char* cases[] = {"workload in this session", "workload in another session"};
    for (int c = 0; c < 2; ++c) {
        std::vector<ROUND> without;
        std::vector<std::vector<ROUND>> with(binaries.size());
        for (int p = 0; p < pairs; ++p) {
            for (int b : TurnedOrder(binaries.size(), p)) {
                RUNNING_VANTRO v;
                if (b >= 0) v = StartMeasured(binaries[b], interval_ms, SETTLE_S);
                std::uint64_t counted0 = b >= 0 ? ProcessTicks(v.counter) : 0;
                MACHINE_TIMES m0 = MachineTimes(cpus);
                ROUND round = Workload(n, iterations, c == 1);
                if (b >= 0) {
                    round.counting = Shares(m0, MachineTimes(cpus), ProcessTicks(v.counter) - counted0).counting;
                    EndMeasured(v);
                }
                (b >= 0 ? with[b] : without).push_back(round);
                std::fprintf(stderr, "  pair %d %s: %.4f s\n", p + 1, b >= 0 ? binaries[b].c_str() : "without",
                             round.wall_s);
            }
        }
        std::printf("%s:\n", cases[c]);
        for (std::size_t b = 0; b < binaries.size(); ++b) Report(binaries[b], without, with[b], n);
        std::fflush(stdout);
    }

    std::printf("at idle, 5 s:\n");
    for (const std::string& binary : binaries) {
        RUNNING_VANTRO v = StartMeasured(binary, interval_ms, SETTLE_S);
        SleepFor(2.0);
        std::uint64_t counted0 = ProcessTicks(v.counter), window0 = ProcessTicks(v.window);
        MACHINE_TIMES m0 = MachineTimes(cpus);
        SleepFor(5.0);
        MACHINE_TIMES m1 = MachineTimes(cpus);
        SHARES s = Shares(m0, m1, ProcessTicks(v.counter) - counted0);
        double window = Shares(m0, m1, ProcessTicks(v.window) - window0).counting;
        EndMeasured(v);
        std::printf("  %-32s counting %.2f %% of the machine, window %.3f %%, other monitors see %.1f %% busy\n",
                    binary.c_str(), s.counting, window, s.busy);
    }
    return 0;
}
