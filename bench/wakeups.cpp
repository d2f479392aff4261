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
// Each figure is the median over the repeats, with min..max on the line below.
//
//   build/bench/wakeups [-r REPEATS=3] [-s SECONDS=10] [-i MS=300] [-l LOADS] [VANTRO...]
//     -l LIST  only these loads, comma-separated: idle, one, half, all50
//   build/bench/wakeups -r 5 build/vantro /tmp/old/vantro   two designs, one run
// Needs Xvfb and the build's tests (tests/profile_set writes the interval).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

struct SNAP {
    double t;
    std::uint64_t loc, cal, run_ns, ticks, load_ticks;
    std::pair<std::uint64_t, std::uint64_t> si;
    MACHINE_TIMES machine;
};

SNAP Take(const std::vector<int>& cpus, pid_t counter, pid_t load) {
    SNAP s;
    s.t = Now();
    s.loc = Interrupts("LOC:");
    s.cal = Interrupts("CAL:");
    s.run_ns = counter > 0 ? ThreadsRunNs(counter) : 0;
    s.ticks = counter > 0 ? ProcessTicks(counter) : 0;
    s.load_ticks = load > 0 ? ProcessTicks(load) : 0;
    s.si = Cpu0Softirq();
    s.machine = MachineTimes(cpus);
    return s;
}

enum FIGURE { LOC, CAL, COUNT, TICKS, SI, OTHERS, FIGURES };
const char* const NAMES[FIGURES] = {"LOC/s", "CAL/s", "count", "ticks", "cpu0 si", "others"};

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
            total > 0 ? 100 * (busy - double(b.load_ticks - a.load_ticks)) / total : 0};
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    int repeats = 3;
    double seconds = 10;
    unsigned interval_ms = 300;
    std::set<std::string> only;
    for (int opt; (opt = getopt(argc, argv, "r:s:i:l:")) != -1;) {
        switch (opt) {
        case 'r': repeats = std::max(1, std::atoi(optarg)); break;
        case 's': seconds = std::atof(optarg); break;
        case 'i': interval_ms = unsigned(std::atoi(optarg)); break;
        case 'l':
            for (char* key = std::strtok(optarg, ","); key; key = std::strtok(nullptr, ",")) only.insert(key);
            break;
        default:
            std::fprintf(stderr, "usage: wakeups [-r REPEATS] [-s SECONDS] [-i MS] [-l LOADS] [VANTRO...]\n");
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

    // figures[binary + 1][load][figure]: one value per repeat; binary -1 is without vantro.
    std::vector<std::vector<std::vector<std::vector<double>>>> figures(
        binaries.size() + 1, std::vector<std::vector<std::vector<double>>>(loads.size(), std::vector<std::vector<double>>(FIGURES)));
    for (int r = 0; r < repeats; ++r) {
        for (int b : TurnedOrder(binaries.size(), r)) {
            RUNNING_VANTRO v;
            // 5 s: the toolkit's start, the first paint and the first samples.
            if (b >= 0) v = StartMeasured(binaries[b], interval_ms, 5.0);
            for (std::size_t l = 0; l < loads.size(); ++l) {
                pid_t load = loads[l].threads ? StartLoadProcess(loads[l].threads, loads[l].percent, 0, false) : -1;
                SleepFor(1.5);
                SNAP a = Take(cpus, v.counter, load);
                SleepFor(seconds);
                SNAP z = Take(cpus, v.counter, load);
                StopLoadProcess(load);
                std::vector<double> v = Between(a, z);
                for (int f = 0; f < FIGURES; ++f) figures[std::size_t(b + 1)][l][std::size_t(f)].push_back(v[std::size_t(f)]);
                std::fprintf(stderr, "  repeat %d %s %s: LOC %.0f/s CAL %.0f/s count %.2f %% cpu0 si %.1f %% others %+.2f\n",
                             r + 1, b >= 0 ? binaries[b].c_str() : "without", loads[l].name.c_str(), v[LOC], v[CAL],
                             v[COUNT], v[SI], v[OTHERS]);
                SleepFor(0.5);
            }
            if (b >= 0) EndMeasured(v);
        }
    }
    for (std::size_t b = 0; b <= binaries.size(); ++b) {
        std::printf("\n%s\n%-14s", b ? binaries[b - 1].c_str() : "without vantro", "load");
        for (const char* name : NAMES) std::printf(" %13s", name);
        std::printf("\n");
        for (std::size_t l = 0; l < loads.size(); ++l) {
            for (int line = 0; line < (repeats > 1 ? 2 : 1); ++line) {
                std::printf("%-14s", line ? "" : loads[l].name.c_str());
                for (int f = 0; f < FIGURES; ++f) {
                    std::vector<double> v = figures[b][l][std::size_t(f)];
                    char cell[64];
                    const bool big = f == LOC || f == CAL;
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
