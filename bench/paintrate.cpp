// What the window process costs while it repaints at short intervals: the real program
// (a default window on a private X server, as a user starts it) at 0 ms and at 1 ms, its
// processor time over a stretch (utime + stime of all its threads, as top counts it)
// as a share of one processor; the counting process, a process of its own, is not in
// it. Runs alternate between the binaries given, so that a drift in the machine's
// load falls on each alike; the load average is printed before and after, since the
// machine may be shared.
//
//   build/bench/paintrate [-r RUNS=5] [-s SECONDS=10] [-a] [VANTRO...]
//   build/bench/paintrate -r 7 /tmp/before/vantro build/vantro     before and after
// -a starts each window with accessibility on (a screen reader's view of the chart).
// Columns: binary, interval, median share of one processor (%), min-max of the runs.
// Needs Xvfb and the build's tests (tests/profile_set writes the interval).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kernel.h"
#include "real.h"

namespace {

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One window of `binary` at `interval_ms`: its share of one processor over `seconds`,
// percent, measured after the first sample (3 s after the start) and a second more.
double Share(const std::string& binary, unsigned interval_ms, double seconds, bool accessible) {
    std::string config = TempFolder("config");
    if (!WriteInterval(config, interval_ms)) std::exit(1);
    pid_t window = StartVantro(binary, config, TempFolder("runtime"), accessible);
    pid_t counter = CounterOf(window, 30);
    if (counter < 0) {
        std::fprintf(stderr, "%s started no counting process\n", binary.c_str());
        std::exit(1);
    }
    SleepFor(4.5);
    const std::uint64_t t0 = ProcessTicks(window);
    const double w0 = Now();
    SleepFor(seconds);
    const std::uint64_t t1 = ProcessTicks(window);
    const double w1 = Now();
    const long hz = sysconf(_SC_CLK_TCK);
    EndProcess(window);
    EndProcess(counter, 3.0);
    if (t1 == 0) {
        std::fprintf(stderr, "%s ended while measured\n", binary.c_str());
        std::exit(1);
    }
    return 100.0 * double(t1 - t0) / double(hz) / (w1 - w0);
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    int runs = 5;
    double seconds = 10;
    bool accessible = false;
    for (int opt; (opt = getopt(argc, argv, "r:s:a")) != -1;) {
        switch (opt) {
        case 'r': runs = std::max(1, std::atoi(optarg)); break;
        case 's': seconds = std::max(1.0, std::atof(optarg)); break;
        case 'a': accessible = true; break;
        default:
            std::fprintf(stderr, "usage: paintrate [-r RUNS] [-s SECONDS] [-a] [VANTRO...]\n");
            return 2;
        }
    }
    const std::vector<std::string> binaries = BinariesToMeasure(argc, argv, optind);
    if (binaries.empty()) return 2;
    if (!StartDisplay()) return 1;
    if (accessible && !StartBus()) return 1;
    const unsigned intervals[] = {0, 1};
    std::printf("paintrate: %d runs of %.0f s a case%s; load average %s\n", runs, seconds,
                accessible ? ", accessibility on" : "", LoadAverage().c_str());
    std::fflush(stdout);
    std::vector<std::vector<double>> shares(binaries.size() * 2);
    for (int run = 0; run < runs; ++run)
        for (std::size_t b = 0; b < binaries.size(); ++b)
            for (std::size_t k = 0; k < 2; ++k) {
                // Turned round every other run, so neither binary is always first.
                std::size_t which = run % 2 ? binaries.size() - 1 - b : b;
                shares[which * 2 + k].push_back(Share(binaries[which], intervals[k], seconds, accessible));
            }
    std::printf("%-40s %8s %10s %16s\n", "binary", "interval", "median %", "runs min-max %");
    for (std::size_t b = 0; b < binaries.size(); ++b)
        for (std::size_t k = 0; k < 2; ++k) {
            std::vector<double>& s = shares[b * 2 + k];
            std::printf("%-40s %5u ms %10.1f %7.1f - %6.1f\n", binaries[b].c_str(), intervals[k], Median(s),
                        *std::min_element(s.begin(), s.end()), *std::max_element(s.begin(), s.end()));
        }
    std::printf("load average afterwards %s\n", LoadAverage().c_str());
    return 0;
}
