// How well the monitor's reading agrees with the kernel's accounting: the real
// counting process and sampler run headless while the load generator makes a
// scripted series of loads, in this session and from another one; for each, 10
// samples of 1000 ms are compared with /proc/stat over the same periods, less the
// counting threads' own time. A second window's sampler, with a reference of its
// own learnt from the first idle load on, reads the same counters at the same
// moments. Last, each load from another session runs once more without the
// counting, for what it gets alone.
//   accuracy [samples-per-load=10]
//   accuracy SECONDS interval MS   the idle machine read at a short interval from the start
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "counting.h"
#include "cycle.h"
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
    bool other_session = false;
};

// A load in a process of its own session, as a build in a terminal is; ends with Stop.
class SESSION_LOAD {
public:
    void Start(unsigned threads, unsigned percent) {
        Stop();
        child = fork();
        if (child != 0) return;
        setsid();
        LOAD_GENERATOR generator;
        generator.Start(threads, percent);
        for (;;) pause();
    }
    void Stop() {
        if (child <= 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = 0;
    }
    ~SESSION_LOAD() { Stop(); }

private:
    pid_t child = 0;
};

// The second window's sampler: its start state, then its reading at each sample.
void SecondOpens(SAMPLER& state) {
    GINFOSEG* pgseg;
    LINFOSEG* local;
    DosGetInfoSeg(&pgseg, &local);
    std::uint64_t nsecs = 0;
    DosTmrQueryTime(&nsecs);
    state = SamplerStart(CounterRead(), pgseg->msecs, nsecs);
}

int SecondReading(SAMPLER& state) {
    GINFOSEG* pgseg;
    LINFOSEG* local;
    DosGetInfoSeg(&pgseg, &local);
    std::uint64_t nsecs = 0;
    DosTmrQueryTime(&nsecs);
    std::optional<USHORT> usage = SampleCycle(state, CounterRead(), pgseg->msecs, nsecs);
    return usage ? *usage : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int per_load = argc > 1 ? std::atoi(argv[1]) : 10;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A counting process of this run's own, not the user's.
    char runtime[] = "/tmp/vantro-accuracy-XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    HAB hab = WinInitialize(0);
    if (!hab || !WinCreateMsgQueue(hab, 0)) return 1;
    hwndFrame = FRAME;
    hwndWindow = CLIENT;
    const ULONG short_interval = argc > 3 && std::string(argv[2]) == "interval" ? ULONG(std::atoi(argv[3])) : 0;
    IntervalStore(short_interval ? short_interval : 1000);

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
        {"other " + std::to_string(n / 2) + " x 100 %", n / 2, 100, true},
        {"other " + std::to_string(n) + " x 100 %", n, 100, true},
        {"idle", 0, 0},
    };
    std::printf("accuracy: %u processors, interval %u ms, %d samples per load, stride %u turns, "
                "gap bound %llu us\n",
                n, unsigned(IntervalLoad()), per_load, COUNT_STRIDE, (unsigned long long)(COUNT_GAP_BOUND_NS / 1000));

    WaitForQuiet(cpus, 300);
    StartCountingProcess();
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

    // A short interval from the start on the idle machine, as a window set to it samples:
    // the mean reading over a few seconds against the kernel over the same span (its
    // ticks are too coarse for one short sample).
    if (short_interval) {
        SNAPSHOT a = Take(cpus);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(per_load);
        double sum = 0;
        int count = 0;
        while (std::chrono::steady_clock::now() < until) sum += NextSample(hab), ++count;
        SNAPSHOT b = Take(cpus);
        std::printf("interval %u ms, idle: reading %.2f, kernel %.2f, %d samples\n", unsigned(short_interval),
                    sum / count, KernelUsage(a, b), count);
        running.store(0);
        StopCountingProcess(5000);
        std::filesystem::remove_all(runtime);
        DosExit(EXIT_PROCESS, 0);
    }

    std::printf("%-18s %9s %9s %9s %9s %7s %9s\n", "load", "reading", "kernel", "MAE", "|mean|", "steal", "second");
    LOAD_GENERATOR generator;
    SESSION_LOAD elsewhere;
    SAMPLER second;
    bool second_started = false;
    double worst = 0, worst_second = 0;
    for (const LOAD& load : script) {
        generator.Stop();
        elsewhere.Stop();
        if (load.other_session)
            elsewhere.Start(load.threads, load.percent);
        else
            generator.Start(load.threads, load.percent);
        NextSample(hab);  // straddles the change of load
        if (!second_started) {  // the second window opens here: its reference from now on
            second_started = true;
            SecondOpens(second);
        } else {
            SecondReading(second);
        }
        previous = Take(cpus);
        double sum_reading = 0, sum_kernel = 0, sum_error = 0, sum_steal = 0, sum_second = 0, sum_second_error = 0;
        for (int k = 0; k < per_load; ++k) {
            int reading = NextSample(hab);
            int reading2 = SecondReading(second);
            now = Take(cpus);
            double kernel = KernelUsage(previous, now);
            sum_reading += reading;
            sum_kernel += kernel;
            sum_error += std::fabs(reading - kernel);
            sum_second += reading2;
            sum_second_error += std::fabs(reading2 - kernel);
            sum_steal += StealShare(previous, now);
            previous = now;
        }
        double mae = sum_error / per_load;
        worst = std::max(worst, mae);
        worst_second = std::max(worst_second, sum_second_error / per_load);
        std::printf("%-18s %9.2f %9.2f %9.2f %9.2f %7.2f %9.2f\n", load.name.c_str(), sum_reading / per_load,
                    sum_kernel / per_load, mae, std::fabs(sum_reading - sum_kernel) / per_load,
                    sum_steal / per_load, sum_second / per_load);
        std::fflush(stdout);
    }
    generator.Stop();
    elsewhere.Stop();
    std::printf("\nworst mean absolute error: %.2f points, second window %.2f (target: at most 1.5)\n", worst,
                worst_second);

    // What the loads from another session get with no counting process at all.
    running.store(0);
    StopCountingProcess(5000);
    std::printf("\nwithout vantro:\n%-18s %9s\n", "load", "kernel");
    for (const LOAD& load : script) {
        if (!load.other_session) continue;
        elsewhere.Start(load.threads, load.percent);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        SNAPSHOT a = Take(cpus);
        std::this_thread::sleep_for(std::chrono::seconds(per_load / 2 > 0 ? per_load / 2 : 1));
        SNAPSHOT b = Take(cpus);
        elsewhere.Stop();
        std::printf("%-18s %9.2f\n", load.name.c_str(), KernelUsage(a, b));
    }
    std::fflush(stdout);
    std::filesystem::remove_all(runtime);
    DosExit(EXIT_PROCESS, 0);
}
