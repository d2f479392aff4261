// How well the monitor's reading agrees with the kernel's accounting: the real
// counting threads and sampler run headless while the load generator makes a
// scripted series of loads; for each, 10 samples of 1000 ms are compared with
// /proc/stat over the same periods, less the counting threads' own time.
//   accuracy [samples-per-load=10]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "counting.h"
#include "globals.h"
#include "kernel.h"
#include "load.h"
#include "measure.h"
#include "settings.h"
#include "vantro.h"

namespace {

constexpr HWND FRAME = 0x51;
constexpr HWND CLIENT = 0x52;

alignas(64) BYTE stack1[128 * 1024];
alignas(64) BYTE stack2[128 * 1024];

struct SNAPSHOT {
    MACHINE_TIMES machine;
    std::uint64_t counting = 0;  // ticks of the counting threads
};

SNAPSHOT Take(const std::vector<int>& cpus) { return {MachineTimes(cpus), IdleClassTicks()}; }

// The kernel's usage between two snapshots, percent of the machine's time.
double KernelUsage(const SNAPSHOT& a, const SNAPSHOT& b) {
    double total = double(b.machine.total - a.machine.total);
    double busy = total - double(b.machine.idle - a.machine.idle) - double(b.counting - a.counting);
    return total > 0 ? 100.0 * busy / total : 0.0;
}

double StealShare(const SNAPSHOT& a, const SNAPSHOT& b) {
    double total = double(b.machine.total - a.machine.total);
    return total > 0 ? 100.0 * double(b.machine.steal - a.machine.steal) / total : 0.0;
}

// Waits for the next sample; anything else posted (a worker's close) ends the run.
int NextSample(HAB hab) {
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0)) {
        if (q.msg == WM_SAMPLE) return SHORT1FROMMP(q.mp1);
        if (q.msg == WM_CLOSE) {
            std::fprintf(stderr, "accuracy: a worker could not set itself up\n");
            std::exit(1);
        }
    }
    std::exit(1);
}

// The reference is learnt while the machine is idle: other work running at the
// start would become part of it. Waits (at most `limit_s` seconds) for five quiet
// seconds in a row and says how busy the machine was.
void WaitForQuiet(const std::vector<int>& cpus, int limit_s) {
    int quiet = 0;
    double usage = 100;
    for (int s = 0; s < limit_s && quiet < 5; ++s) {
        MACHINE_TIMES a = MachineTimes(cpus);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        MACHINE_TIMES b = MachineTimes(cpus);
        double total = double(b.total - a.total);
        usage = total > 0 ? 100.0 * (total - double(b.idle - a.idle)) / total : 100;
        quiet = usage < 2.0 ? quiet + 1 : 0;
    }
    std::printf("machine before the start: %.1f %% busy%s\n", usage, quiet < 5 ? " (never quiet: expect errors)" : "");
}

struct LOAD {
    std::string name;
    unsigned threads, percent;
};

}  // namespace

int main(int argc, char** argv) {
    int per_load = argc > 1 ? std::atoi(argv[1]) : 10;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HAB hab = WinInitialize(0);
    if (!hab || !WinCreateMsgQueue(hab, 0)) return 1;
    hwndFrame = FRAME;
    hwndWindow = CLIENT;
    IntervalStore(1000);

    const std::vector<int> cpus = AffinityProcessors();
    const unsigned n = unsigned(cpus.size());
    const std::vector<LOAD> script = {
        {"idle", 0, 0},
        {"1 x 100 %", 1, 100},
        {std::to_string(n / 2) + " x 100 %", n / 2, 100},
        {std::to_string(n) + " x 50 %", n, 50},
        {std::to_string(n) + " x 25 %", n, 25},
        {std::to_string(n) + " x 100 %", n, 100},
        {std::to_string((n + 2) / 4) + " x 25 %", (n + 2) / 4, 25},
    };
    std::printf("accuracy: %u processors, interval 1000 ms, %d samples per load, stride %u turns, "
                "gap bound %llu us\n",
                n, per_load, COUNT_STRIDE, (unsigned long long)(COUNT_GAP_BOUND_NS / 1000));

    WaitForQuiet(cpus, 300);
    TID tid;
    if (DosCreateThread(IdleLoopThread, &tid, stack1, sizeof stack1) ||
        DosCreateThread(MonitorLoopThread, &tid, stack2, sizeof stack2))
        return 1;
    SNAPSHOT previous = Take(cpus);
    int calibration = NextSample(hab);  // the idle warm-up: the first reference
    SNAPSHOT now = Take(cpus);
    double background = KernelUsage(previous, now);
    std::printf("calibration (warm-up, idle): reading %d, kernel %.1f %%\n", calibration, background);
    // Work elsewhere during the warm-up became part of the reference: start afresh
    // (a new process, since the counters and the sampler's start state are once per
    // process), a few times at most.
    int attempt = getenv("ACCURACY_ATTEMPT") ? std::atoi(getenv("ACCURACY_ATTEMPT")) : 1;
    if (background > 2.0 && attempt < 10) {
        std::printf("the machine was busy during the calibration: again\n\n");
        std::fflush(stdout);
        setenv("ACCURACY_ATTEMPT", std::to_string(attempt + 1).c_str(), 1);
        execv("/proc/self/exe", argv);
    }
    std::printf("\n");
    previous = now;

    std::printf("%-14s %9s %9s %9s %9s %7s\n", "load", "reading", "kernel", "MAE", "|mean|", "steal");
    LOAD_GENERATOR generator;
    double worst = 0;
    for (const LOAD& load : script) {
        generator.Start(load.threads, load.percent);
        NextSample(hab);  // straddles the change of load
        previous = Take(cpus);
        double sum_reading = 0, sum_kernel = 0, sum_error = 0, sum_steal = 0;
        for (int k = 0; k < per_load; ++k) {
            int reading = NextSample(hab);
            now = Take(cpus);
            double kernel = KernelUsage(previous, now);
            sum_reading += reading;
            sum_kernel += kernel;
            sum_error += std::fabs(reading - kernel);
            sum_steal += StealShare(previous, now);
            previous = now;
        }
        double mae = sum_error / per_load;
        worst = std::max(worst, mae);
        std::printf("%-14s %9.2f %9.2f %9.2f %9.2f %7.2f\n", load.name.c_str(), sum_reading / per_load,
                    sum_kernel / per_load, mae, std::fabs(sum_reading - sum_kernel) / per_load,
                    sum_steal / per_load);
        std::fflush(stdout);
    }
    generator.Stop();
    std::printf("\nworst mean absolute error: %.2f points (target: at most 1.0)\n", worst);
    std::fflush(stdout);
    DosExit(EXIT_PROCESS, 0);
}
