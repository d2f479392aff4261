// How well each processor's own graph in the real program agrees with loads pinned on
// chosen processors: the per-processor companion of `accuracy`. One vantro window in
// the per-processor view on a private X server, its cells read over AT-SPI as a
// screen reader reads them (tools/atspi-read cells-poll, at random times a third of an
// interval apart on average, so every sample is seen in proportion to its time);
// single-threaded loads of 100, 50, 25, 10 and 0 % (the last: no load) each bound to
// one processor with sched_setaffinity, the last five the benchmark may run on.
//
//   build/bench/processors [options] [VANTRO]   (default: the build's own vantro)
//     -s SECONDS  measured per interval (default 20), after the first sample and a second
//     -r R        repeats: medians, and min-max across them on the line below
//     -i LIST     intervals, ms, comma-separated (default 300,1000)
//
// Columns per loaded processor and interval: "load", the percent asked; "true", the
// load's own processor time over the span (the kernel's per-process accounting) plus
// the processor's other busy time before the start; "kernel", /proc/stat's busy share
// of that processor over the span (the counting's own probes and any other work on it
// included: on a machine shared with other work, the better reference); "reads", the mean of the cell's
// readings, and "error" against true, points; "sd", the standard deviation of the
// readings; "kernel error", reads less kernel; "binomial", the spread a count of
// independent probes would have at the probe rate in force on that processor (its probe
// candidates per interval, read from the shared counters, n) at the kernel's share p:
// 100 x sqrt(p (1 - p) / n). Runs without readings (the reader late) are left out. Needs Xvfb, /usr/bin/python3 with
// pyatspi, dbus-daemon, and the build's tests (tests/profile_set).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "counters.h"
#include "kernel.h"
#include "load.h"
#include "real.h"

namespace {

constexpr unsigned SHARES[] = {100, 50, 25, 10, 0};

struct READINGS {
    std::mutex guard;
    std::map<int, std::vector<std::pair<double, double>>> by_cpu;  // (seconds, value)
};

double Ticks() { return double(sysconf(_SC_CLK_TCK)); }

struct FIGURES {
    double truth = NAN, kernel = NAN, reads = NAN, sd = NAN, binomial = NAN;
};

// One interval's run: the window, settled, then `seconds` of readings.
std::map<int, FIGURES> Run(const std::string& binary, unsigned interval, double seconds, const std::vector<int>& cpus,
                           const std::vector<pid_t>& loads, const std::map<int, double>& background) {
    const std::string config = TempFolder("config"), runtime = TempFolder("runtime");
    std::map<int, FIGURES> out;
    if (!WriteInterval(config, interval)) return out;
    Spawn({BuildFolder() + "/tests/profile_set", "view=1", "interval=" + std::to_string(interval)},
          {"XDG_CONFIG_HOME=" + config});
    SleepFor(0.5);
    pid_t window = StartVantro(binary, config, runtime, true);
    int from[2];
    if (pipe(from) != 0) return out;
    pid_t reader = Spawn({"/usr/bin/python3", SourceFolder() + "/tools/atspi-read", "cells-poll",
                          std::to_string(window), std::to_string(std::max(20u, interval / 3))},
                         {}, -1, from[1]);
    close(from[1]);
    READINGS readings;
    std::jthread collect([&readings, fd = from[0]] {
        FILE* in = fdopen(fd, "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            double t, value;
            int cpu;
            if (std::sscanf(line, "%lf Processor_%d %lf", &t, &cpu, &value) == 3) {
                std::lock_guard lock(readings.guard);
                readings.by_cpu[cpu].emplace_back(t, value);
            }
        }
        if (in) std::fclose(in);
    });
    SleepFor(WARMUP_MSEC / 1000.0 + 1.5 + 2.0 * interval / 1000);
    const MAPPED_RECORD record(runtime, sizeof(COUNTERS));
    const COUNTERS* counters = record.As<COUNTERS>();
    std::map<int, std::uint64_t> probes0, ticks0;
    std::map<int, MACHINE_TIMES> machine0;
    for (std::size_t k = 0; k < cpus.size(); ++k) {
        machine0[cpus[k]] = MachineTimes({cpus[k]});
        if (counters) probes0[cpus[k]] = counters->count[cpus[k]].probes.load();
        ticks0[cpus[k]] = loads[k] > 0 ? ProcessTicks(loads[k]) : 0;
    }
    const double t0 = Now();
    SleepFor(seconds);
    const double t1 = Now();
    for (std::size_t k = 0; k < cpus.size(); ++k) {
        const int cpu = cpus[k];
        FIGURES& f = out[cpu];
        const double used = loads[k] > 0 ? double(ProcessTicks(loads[k]) - ticks0[cpu]) / Ticks() : 0;
        f.truth = std::min(100.0, 100 * used / (t1 - t0) + background.at(cpu));
        f.kernel = BusyPercent(machine0[cpu], MachineTimes({cpu}));
        std::vector<double> values;
        {
            std::lock_guard lock(readings.guard);
            for (auto [t, v] : readings.by_cpu[cpu])
                if (t >= t0 && t <= t1) values.push_back(v);
        }
        if (!values.empty()) {
            double sum = 0, squares = 0;
            for (double v : values) sum += v;
            f.reads = sum / double(values.size());
            for (double v : values) squares += (v - f.reads) * (v - f.reads);
            f.sd = std::sqrt(squares / double(values.size()));
        }
        if (counters) {
            const double per_interval = double(counters->count[cpu].probes.load() - probes0[cpu]) / (t1 - t0) * interval / 1000;
            const double p = std::clamp((std::isnan(f.kernel) ? f.truth : f.kernel) / 100, 0.0, 1.0);
            if (per_interval > 0) f.binomial = 100 * std::sqrt(p * (1 - p) / per_interval);
        }
    }
    EndProcess(reader);
    EndProcess(window);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    double seconds = 20;
    int repeats = 1;
    std::vector<unsigned> intervals = {300, 1000};
    int opt;
    while ((opt = getopt(argc, argv, "s:r:i:")) != -1) {
        if (opt == 's') seconds = std::atof(optarg);
        else if (opt == 'r') repeats = std::max(1, std::atoi(optarg));
        else if (opt == 'i') {
            intervals.clear();
            for (char* p = std::strtok(optarg, ","); p; p = std::strtok(nullptr, ",")) intervals.push_back(unsigned(std::atoi(p)));
        } else {
            std::fprintf(stderr, "usage: processors [-s SECONDS] [-r R] [-i MS,...] [VANTRO]\n");
            return 2;
        }
    }
    std::vector<std::string> binaries = BinariesToMeasure(argc, argv, optind);
    if (binaries.empty() || !StartDisplay() || !StartBus()) return 1;
    std::vector<int> all = AffinityProcessors();
    if (all.size() < std::size(SHARES)) {
        std::fprintf(stderr, "processors: needs %zu processors, has %zu\n", std::size(SHARES), all.size());
        return 1;
    }
    std::vector<int> cpus(all.end() - std::ptrdiff_t(std::size(SHARES)), all.end());

    // Each processor's busy share before anything starts, percent: what the loads' own
    // time comes on top of.
    std::map<int, double> background;
    std::map<int, MACHINE_TIMES> before;
    for (int cpu : cpus) before[cpu] = MachineTimes({cpu});
    SleepFor(3);
    for (int cpu : cpus) {
        const double busy = BusyPercent(before[cpu], MachineTimes({cpu}));
        background[cpu] = std::isnan(busy) ? 0 : busy;
    }
    std::vector<pid_t> loads;
    for (std::size_t k = 0; k < cpus.size(); ++k)
        loads.push_back(SHARES[k] ? StartPinnedLoadProcess(cpus[k], SHARES[k]) : 0);

    std::printf("%-8s %8s %4s %6s %7s %7s %7s %7s %7s %6s %9s\n", "binary", "interval", "cpu", "load", "true", "kernel",
                "reads", "error", "k.error", "sd", "binomial");
    for (const std::string& binary : binaries)
        for (unsigned interval : intervals) {
            std::map<int, std::vector<FIGURES>> runs;
            for (int r = 0; r < repeats; ++r)
                for (auto& [cpu, f] : Run(binary, interval, seconds, cpus, loads, background)) runs[cpu].push_back(f);
            for (std::size_t k = 0; k < cpus.size(); ++k) {
                auto& list = runs[cpus[k]];
                std::erase_if(list, [](const FIGURES& f) { return std::isnan(f.reads); });
                if (list.empty()) continue;
                auto median = [&list](double FIGURES::*field) {
                    std::vector<double> v;
                    for (const FIGURES& f : list) v.push_back(f.*field);
                    return Median(v);
                };
                std::vector<double> errors, kernel_errors;
                for (const FIGURES& f : list) {
                    errors.push_back(f.reads - f.truth);
                    kernel_errors.push_back(f.reads - f.kernel);
                }
                std::printf("%-8.8s %8u %4d %5u%% %7.1f %7.1f %7.1f %+7.1f %+7.1f %6.1f %9.1f\n",
                            binary.substr(binary.rfind('/') + 1).c_str(), interval, cpus[k], SHARES[k],
                            median(&FIGURES::truth), median(&FIGURES::kernel), median(&FIGURES::reads), Median(errors),
                            Median(kernel_errors), median(&FIGURES::sd), median(&FIGURES::binomial));
                if (list.size() > 1) {
                    auto [lo, hi] = std::minmax_element(errors.begin(), errors.end());
                    auto [klo, khi] = std::minmax_element(kernel_errors.begin(), kernel_errors.end());
                    std::printf("%52s error %+.1f ... %+.1f, k.error %+.1f ... %+.1f\n", "", *lo, *hi, *klo, *khi);
                }
                std::fflush(stdout);
            }
        }
    for (pid_t l : loads)
        if (l > 0) EndProcess(l);
    return 0;
}
