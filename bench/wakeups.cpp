// What the counting wakes, and what other monitors see of it. Per load (idle, one
// processor busy, half of them, every one at 50 %), without vantro and with each binary
// given (a real window on a private X server and its counting process, as a user runs
// it), in an order that turns round every repeat so that a drift in the machine's load
// cancels out:
//   LOC/s   local timer interrupts a second, summed over the processors (/proc/interrupts)
//   CAL/s   function-call interrupts a second, the same way: the scheduler's balancer
//           sends one to an idle processor to look for work to pull
//   count   the counting process's share of one processor, percent, from its threads'
//           schedstat run time, as top and htop show it
//   ticks   the same from its utime + stime, as /proc/PID/stat has it
//   cpu0 si processor 0's softirq share, percent of its time (/proc/stat)
//   others  what other monitors see beyond the load: /proc/stat busy less the load's own
//           processor time, points of the machine
//   wakes/s how often the counting's threads were put on a processor, a second: its
//           probes' wake-ups, with what LOC/s rose by, the interrupts each one costs
// Each figure is the median over the repeats, with min..max on the line below.
//
//   build/bench/wakeups [-r REPEATS=3] [-s SECONDS=10] [-i MS=300] [-l LOADS] [-a] [-f RATE] [VANTRO...]
//     -l LIST  only these loads, comma-separated: idle, one, half, all50
//     -a       each load again with the window stopped (SIGSTOP): the counting alone, so
//              that what the window's own painting wakes (the X server, the toolkit's
//              threads) is told apart from what the probes wake
//     -f RATE  also bare sleepers, as the floor any probing pays on this kernel: one
//              idle-class thread bound to each processor, waking RATE times a second at
//              random and doing nothing
//   build/bench/wakeups -r 5 build/vantro /tmp/old/vantro   two designs, one run
// Needs Xvfb and the build's tests (tests/profile_set writes the interval).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel.h"
#include "load.h"
#include "real.h"

namespace {

struct LOAD {
    std::string key, name;
    unsigned threads, percent;
};

// The interrupts of one /proc/interrupts line ("LOC:", "CAL:"), summed over the processors.
std::uint64_t Interrupts(const char* name) {
    std::ifstream file("/proc/interrupts");
    std::string header, line;
    std::getline(file, header);
    std::istringstream heads(header);
    int columns = 0;
    for (std::string h; heads >> h;) ++columns;  // CPU0 CPU1 ...
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string label;
        in >> label;
        if (label != name) continue;
        std::uint64_t sum = 0, count;
        for (int k = 0; k < columns && in >> count; ++k) sum += count;
        return sum;
    }
    return 0;
}

// Processor 0's softirq and total ticks.
std::pair<std::uint64_t, std::uint64_t> Cpu0Softirq() {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        if (line.rfind("cpu0 ", 0) != 0) continue;
        std::istringstream in(line.substr(5));
        std::uint64_t v[8] = {}, total = 0;
        for (auto& x : v) in >> x, total += x;
        return {v[6], total};
    }
    return {0, 0};
}

// A child process of one idle-class thread per processor, each bound to it, sleeping to
// times `rate` a second apart on average, at random, and doing nothing else.
pid_t StartSleepers(const std::vector<int>& cpus, double rate) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<std::thread> threads;
    for (int cpu : cpus)
        threads.emplace_back([cpu, rate] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_param none{};
            if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0 ||
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0)
                _exit(1);
            std::mt19937_64 random(std::uint64_t(cpu) * 0x9E3779B97F4A7C15ull);
            std::exponential_distribution<double> gap(rate);
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            for (;;) {
                const auto ns = std::uint64_t(gap(random) * 1e9) + std::uint64_t(t.tv_nsec);
                t.tv_sec += time_t(ns / 1'000'000'000u);
                t.tv_nsec = long(ns % 1'000'000'000u);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
            }
        });
    for (;;) pause();
}

struct SNAP {
    double t;
    std::uint64_t loc, cal, run_ns, slices, ticks, load_ticks;
    std::pair<std::uint64_t, std::uint64_t> si;
    MACHINE_TIMES machine;
};

SNAP Take(const std::vector<int>& cpus, pid_t counter, pid_t load) {
    SNAP s;
    s.t = Now();
    s.loc = Interrupts("LOC:");
    s.cal = Interrupts("CAL:");
    s.run_ns = counter > 0 ? ThreadsRunNs(counter) : 0;
    s.slices = counter > 0 ? ThreadsSlices(counter) : 0;
    s.ticks = counter > 0 ? ProcessTicks(counter) : 0;
    s.load_ticks = load > 0 ? ProcessTicks(load) : 0;
    s.si = Cpu0Softirq();
    s.machine = MachineTimes(cpus);
    return s;
}

enum FIGURE { LOC, CAL, COUNT, TICKS, SI, OTHERS, WAKES, FIGURES };
const char* const NAMES[FIGURES] = {"LOC/s", "CAL/s", "count", "ticks", "cpu0 si", "others", "wakes/s"};

std::vector<double> Between(const SNAP& a, const SNAP& b) {
    const double s = b.t - a.t, ticks_per_s = double(sysconf(_SC_CLK_TCK));
    const double total = double(b.machine.total - a.machine.total);
    const double busy = total - double(b.machine.idle - a.machine.idle);
    const double si_total = double(b.si.second - a.si.second);
    return {double(b.loc - a.loc) / s,
            double(b.cal - a.cal) / s,
            100 * double(b.run_ns - a.run_ns) / 1e9 / s,
            100 * double(b.ticks - a.ticks) / ticks_per_s / s,
            si_total > 0 ? 100 * double(b.si.first - a.si.first) / si_total : 0,
            total > 0 ? 100 * (busy - double(b.load_ticks - a.load_ticks)) / total : 0,
            double(b.slices - a.slices) / s};
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    int repeats = 3;
    double seconds = 10, sleepers_rate = 0;
    unsigned interval_ms = 300;
    bool alone = false;
    std::set<std::string> only;
    for (int opt; (opt = getopt(argc, argv, "r:s:i:l:af:")) != -1;) {
        switch (opt) {
        case 'r': repeats = std::max(1, std::atoi(optarg)); break;
        case 's': seconds = std::atof(optarg); break;
        case 'i': interval_ms = unsigned(std::atoi(optarg)); break;
        case 'l':
            for (char* key = std::strtok(optarg, ","); key; key = std::strtok(nullptr, ",")) only.insert(key);
            break;
        case 'a': alone = true; break;
        case 'f': sleepers_rate = std::max(0.0, std::atof(optarg)); break;
        default:
            std::fprintf(stderr, "usage: wakeups [-r REPEATS] [-s SECONDS] [-i MS] [-l LOADS] [-a] [-f RATE] [VANTRO...]\n");
            return 2;
        }
    }
    const std::vector<std::string> binaries = BinariesToMeasure(argc, argv, optind);
    if (binaries.empty()) return 2;
    const std::vector<int> cpus = AffinityProcessors();
    const unsigned n = unsigned(cpus.size());
    std::vector<LOAD> loads;
    for (const LOAD& l : std::vector<LOAD>{{"idle", "idle", 0, 0},
                                           {"one", "1 x 100 %", 1, 100},
                                           {"half", std::to_string(n / 2) + " x 100 %", n / 2, 100},
                                           {"all50", std::to_string(n) + " x 50 %", n, 50}})
        if (only.empty() || only.count(l.key)) loads.push_back(l);
    if (!StartDisplay()) return 1;
    std::printf("wakeups: %u processors, %d repeats of %.0f s per load, interval %u ms\n", n, repeats, seconds,
                interval_ms);

    // The rows of the tables: without vantro, the sleepers, then each binary, then each
    // binary's counting alone.
    constexpr int WITHOUT = -1, SLEEPERS = -2;
    std::vector<std::string> rows{"without vantro"};
    char sleepers_name[64];
    std::snprintf(sleepers_name, sizeof sleepers_name, "bare idle-class sleepers, %g a second each", sleepers_rate);
    rows.push_back(sleepers_name);
    for (const std::string& b : binaries) rows.push_back(b);
    for (const std::string& b : binaries) rows.push_back(b + ", window stopped: the counting alone");
    auto row = [&](int c, bool stopped) { return c < 0 ? std::size_t(-c - 1) : std::size_t(2 + c) + (stopped ? binaries.size() : 0); };
    // figures[row][load][figure]: one value per repeat.
    std::vector<std::vector<std::vector<std::vector<double>>>> figures(
        rows.size(), std::vector<std::vector<std::vector<double>>>(loads.size(), std::vector<std::vector<double>>(FIGURES)));
    auto measure = [&](int c, bool stopped, pid_t counter, pid_t load, std::size_t l, int r) {
        SNAP a = Take(cpus, counter, load);
        SleepFor(seconds);
        std::vector<double> v = Between(a, Take(cpus, counter, load));
        for (int f = 0; f < FIGURES; ++f) figures[row(c, stopped)][l][std::size_t(f)].push_back(v[std::size_t(f)]);
        std::fprintf(stderr, "  repeat %d %s %s: LOC %.0f/s CAL %.0f/s count %.2f %% cpu0 si %.1f %% others %+.2f wakes %.0f/s\n",
                     r + 1, rows[row(c, stopped)].c_str(), loads[l].name.c_str(), v[LOC], v[CAL], v[COUNT], v[SI],
                     v[OTHERS], v[WAKES]);
    };
    for (int r = 0; r < repeats; ++r) {
        std::vector<int> order = TurnedOrder(binaries.size(), r);
        if (sleepers_rate > 0) order.insert(std::find(order.begin(), order.end(), WITHOUT) + (r % 2 ? 0 : 1), SLEEPERS);
        for (int c : order) {
            RUNNING_VANTRO v;
            // 5 s: the toolkit's start, the first paint and the first samples.
            if (c >= 0) v = StartMeasured(binaries[std::size_t(c)], interval_ms, 5.0);
            if (c == SLEEPERS) v.counter = StartSleepers(cpus, sleepers_rate);
            for (std::size_t l = 0; l < loads.size(); ++l) {
                pid_t load = loads[l].threads ? StartLoadProcess(loads[l].threads, loads[l].percent, 0, false) : -1;
                SleepFor(1.5);
                measure(c, false, v.counter, load, l, r);
                if (c >= 0 && alone) {
                    kill(v.window, SIGSTOP);
                    SleepFor(0.5);
                    measure(c, true, v.counter, load, l, r);
                    kill(v.window, SIGCONT);
                }
                StopLoadProcess(load);
                SleepFor(0.5);
            }
            if (c >= 0) EndMeasured(v);
            if (c == SLEEPERS) EndProcess(v.counter);
        }
    }
    for (std::size_t b = 0; b < rows.size(); ++b) {
        if (figures[b][0][0].empty()) continue;
        std::printf("\n%s\n%-14s", rows[b].c_str(), "load");
        for (const char* name : NAMES) std::printf(" %13s", name);
        std::printf("\n");
        for (std::size_t l = 0; l < loads.size(); ++l) {
            for (int line = 0; line < (repeats > 1 ? 2 : 1); ++line) {
                std::printf("%-14s", line ? "" : loads[l].name.c_str());
                for (int f = 0; f < FIGURES; ++f) {
                    std::vector<double> v = figures[b][l][std::size_t(f)];
                    char cell[64];
                    const bool big = f == LOC || f == CAL || f == WAKES;
                    if (!line) {
                        std::snprintf(cell, sizeof cell, big ? "%.0f" : f == OTHERS ? "%+.2f" : "%.2f", Median(v));
                    } else {
                        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
                        std::snprintf(cell, sizeof cell, big ? "%.0f..%.0f" : "%.2f..%.2f", *lo, *hi);
                    }
                    std::printf(" %13s", cell);
                }
                std::printf("\n");
            }
        }
    }
    return 0;
}
