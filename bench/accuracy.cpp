// How well the real program's reading agrees with the kernel's accounting. Each run
// starts separate vantro processes as a user does, on a private X server: window 1,
// then window 2 some seconds later in the same runtime folder (so it attaches to the
// counting process that window 1 started), each with a profile of its own that sets
// the interval. Their readings are what the windows tell assistive tools (the chart's
// value over AT-SPI, read by tools/atspi-read, held between its changes and weighed
// by time; below 100 ms it asks every 50 ms at random instead, which costs the machine
// little: at 1 ms, following every change took 3-4 % of it); the kernel's figure is /proc/stat's busy time less the processor time of
// every vantro process (windows and counting) and of this benchmark's own helpers
// (itself, the reader, Xvfb, the buses), over the same span. Loads run in a child
// process, in this session or in one of its own ("other"), or in both at once
// ("two"). A last case starts a fresh vantro with a load already running and reads
// its first sample.
//
//   build/bench/accuracy [options] [VANTRO...]   (default: the build's own vantro)
//     -i MS       the interval (default 300); also 1000, 10 and 1
//     -s SECONDS  measured per load (default 10), after a settling second
//     -k SAMPLES  instead of -s: that many intervals per load
//     -r R        repeats: medians, and min-max across them on the line below
//     -c          a second copy beside it: another window in another runtime folder,
//                 hence a second counting process
//     -l LIST     only these loads, comma-separated keys (the first column's, and
//                 "start" for the load at start)
//     -g SECONDS  between the start of window 1 and of window 2 (default 5)
//     -p MS       poll the charts every MS at random (0: follow every change); default
//                 0 at intervals of 100 ms and more, else 50
//     -v          every value read, as "SECONDS PID VALUE", on the error output
//     -P CPUS     per processor instead: pinned loads of 100, 50, 25, 10 and 0 % (one
//                 thread each, 8-12 ms cycles) on these five processors ("-P -": the
//                 last five), one window; see below
//   Several binaries are measured in turn within each repeat, so that two designs
//   meet the same machine. For example:
//     build/bench/accuracy                          every load, 300 ms, build/vantro
//     build/bench/accuracy -i 10 -l idle,half,start  10 ms (also -i 1, -i 1000)
//     build/bench/accuracy -c                       a second copy beside it
//     build/bench/accuracy -r 5 -s 20 build/vantro /tmp/old/vantro
//     build/bench/accuracy -P 3,5,7,9,11 -s 20    per processor
//
// Columns: each window's mean reading; "kernel", /proc/stat's busy share less vantro's
// and the helpers' time; "load", the loads' own processor time (exact, the kernel's
// schedstat run time of their threads); "true", the exact run time of every thread on
// the machine but vantro's (the loads, the X server, the helpers, the kernel's own
// threads), which is what a monitor that cost nothing would read, and each window's
// error against it (points). Exact times are shares of elapsed time x processors.
// /proc/stat samples busy time at the scheduler's tick and so misses most of the
// probes' short runs, which vantro's own accounting counts exactly: "kernel" then
// subtracts more than /proc/stat ever saw, up to 2 points at idle. The
// spread (standard deviation) of the samples, and of the kernel over periods of the
// interval (at least 100 ms: /proc/stat counts 10 ms ticks); "count" is the counting
// processes' processor time (both, with -c) over elapsed x processors, "others" what other monitors
// see (/proc/stat busy, vantro included), "help" the helpers' share, all percent.
// Per processor (-P): each processor's reading is read from the counting process's own
// shared record (the counters file in the window's runtime folder, as the window's
// sampler reads it), over periods of the interval and of 1 s taken every 100 ms,
// against the load's own time on that processor (its thread's schedstat run time):
// the mean reading, the load's share, /proc/stat's busy share of that processor (the
// load, vantro and whatever else ran there: a busy machine shows here), the error, the standard deviation of the
// periods' errors at the interval and at 1 s, each beside the binomial limit at the
// probe rate in force (sqrt(p(1 - p)/n), p the load's share, n the probes made in a
// period, where the record counts them), and the probes made a second. With -c, a
// second copy's window and counting process run beside it, unread.
// Needs Xvfb, /usr/bin/python3 with pyatspi, dbus-daemon, and the build's tests
// (tests/profile_set writes the interval).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "counters.h"
#include "counting_protocol.h"
#include "kernel.h"
#include "load.h"
#include "real.h"

namespace {

struct OPTIONS {
    unsigned interval_ms = 300;
    double seconds = 10;
    int repeats = 1;
    bool second_copy = false;
    std::set<std::string> only;
    double gap_s = 5;
    bool verbose = false;
    int poll_ms = -1;  // -1: by the interval
    std::vector<int> per_processor;  // -P: the processors of the 100, 50, 25, 10 and 0 % loads
    std::vector<std::string> binaries;
};

struct LOAD {
    std::string key, name;
    unsigned threads, percent, slice_us;
    bool other_session;
    bool both_sessions = false;  // the same load again from a session of its own
};

// ---- what the windows report, from the AT-SPI reader ----

struct CHANGE {
    double t;  // CLOCK_MONOTONIC seconds
    int value;
};

class READER {
public:
    bool verbose = false;
    bool Start(int poll_ms) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) || pipe2(from, O_CLOEXEC)) return false;
        pid = Spawn({"/usr/bin/python3", SourceFolder() + "/tools/atspi-read", "follow", std::to_string(poll_ms)}, {}, to[0], from[1]);
        close(to[0]);
        close(from[1]);
        input = to[1];
        output = from[0];
        std::thread(&READER::Lines, this).detach();
        // The first AT-SPI client starts the accessibility bus: ready once it listens.
        for (double until = Now() + 30; Now() < until && !ready; SleepFor(0.05)) {
        }
        if (!ready) std::fprintf(stderr, "the AT-SPI reader did not start\n");
        return ready;
    }
    void Follow(pid_t window) {
        std::string line = std::to_string(window) + "\n";
        if (write(input, line.data(), line.size()) < 0) std::perror("atspi-read");
    }
    // Waits until the window's chart is found (its first value); its time, or nullopt.
    std::optional<double> Found(pid_t window, double seconds) {
        for (double until = Now() + seconds; Now() < until; SleepFor(0.05)) {
            std::lock_guard lock(guard);
            auto it = changes.find(window);
            if (it != changes.end() && !it->second.empty()) return it->second.front().t;
        }
        return std::nullopt;
    }
    std::vector<CHANGE> Changes(pid_t window) {
        std::lock_guard lock(guard);
        return changes[window];
    }
    pid_t Pid() const { return pid; }

private:
    void Lines() {
        FILE* in = fdopen(output, "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            double t;
            int window, value;
            if (std::strncmp(line, "ready", 5) == 0) {
                ready = true;
            } else if (std::sscanf(line, "%lf %d %d", &t, &window, &value) == 3) {
                std::lock_guard lock(guard);
                changes[window].push_back({t, value});
                if (verbose) std::fprintf(stderr, "%s", line);
            }
        }
    }

    pid_t pid = -1;
    int input = -1, output = -1;
    std::atomic<bool> ready = false;
    std::mutex guard;
    std::map<int, std::vector<CHANGE>> changes;
};

// The value held over [a, b], weighed by time: mean and standard deviation, points;
// NAN when no value was known at a.
struct HELD {
    double mean = NAN, sd = NAN;
};

HELD Held(const std::vector<CHANGE>& changes, double a, double b) {
    double sum = 0, squares = 0, span = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        double from = std::max(a, changes[k].t);
        double to = std::min(b, k + 1 < changes.size() ? changes[k + 1].t : b);
        if (to <= from) continue;
        sum += changes[k].value * (to - from);
        squares += double(changes[k].value) * changes[k].value * (to - from);
        span += to - from;
    }
    if (changes.empty() || changes.front().t > a || span <= 0) return {};
    double mean = sum / span;
    return {mean, std::sqrt(std::max(0.0, squares / span - mean * mean))};
}

// ---- the kernel's accounting, with the processes it is to leave out ----

struct GROUPS {
    std::vector<int> loads;     // the load processes and their descendants
    std::vector<int> vantro;    // windows and their descendants (the counting processes)
    std::vector<int> counting;  // the counting processes only
    std::vector<int> helpers;   // this process and what it started, but vantro and loads
};

struct SNAPSHOT {
    double t = 0;
    std::size_t processors = 0;  // those counted in `machine`
    MACHINE_TIMES machine;
    std::map<int, std::uint64_t> ticks;   // per process of the groups
    std::map<int, std::uint64_t> run_ns;  // per load and counting process, exact
    std::map<int, TASK_RUN> tasks;        // every thread on the machine, where asked for
};

GROUPS Group(const std::vector<pid_t>& windows, const std::vector<pid_t>& loads) {
    GROUPS g;
    std::set<int> vantro, load(loads.begin(), loads.end());
    for (pid_t w : windows) {
        vantro.insert(w);
        for (int d : Descendants(w)) {
            vantro.insert(d);
            if (CommandName(d) == COUNTING_PROCESS_NAME) g.counting.push_back(d);
        }
    }
    for (pid_t l : loads)
        for (int d : Descendants(l)) load.insert(d);
    g.loads.assign(load.begin(), load.end());
    g.vantro.assign(vantro.begin(), vantro.end());
    g.helpers.push_back(getpid());
    for (int d : Descendants(getpid()))
        if (!vantro.count(d) && !load.count(d)) g.helpers.push_back(d);
    return g;
}

SNAPSHOT Take(const std::vector<int>& cpus, const GROUPS& g, bool every_task = false) {
    SNAPSHOT s;
    s.t = Now();
    s.processors = cpus.size();
    s.machine = MachineTimes(cpus);
    for (const auto* list : {&g.loads, &g.vantro, &g.helpers})
        for (int pid : *list) s.ticks[pid] = ProcessTicks(pid);
    for (const auto* list : {&g.loads, &g.counting})
        for (int pid : *list) s.run_ns[pid] = ThreadsRunNs(pid);
    if (every_task) s.tasks = AllTasks();
    return s;
}

// What the processes of `list` used between two readings (those present in both), in
// the readings' units: ticks, or nanoseconds.
double Used(const std::map<int, std::uint64_t>& a, const std::map<int, std::uint64_t>& b, const std::vector<int>& list) {
    double sum = 0;
    for (int pid : list) {
        auto x = a.find(pid), y = b.find(pid);
        if (x != a.end() && y != b.end() && y->second >= x->second) sum += double(y->second - x->second);
    }
    return sum;
}

struct KERNEL {
    double load = 0;      // percent busy, less vantro and helpers
    double used = 0;      // the loads' own processor time, exact
    double truth = NAN;   // every task's exact time but vantro's: what a monitor that cost nothing would read
    double busy = 0;      // percent busy, as other monitors see it
    double counting = 0;  // percent of the machine
    double helpers = 0;
};

// The exact time of every thread but those of `ours` between two readings of every
// thread; a thread present only in the second started in between.
double OthersRunNs(const std::map<int, TASK_RUN>& a, const std::map<int, TASK_RUN>& b, const std::vector<int>& ours) {
    const std::set<int> left_out(ours.begin(), ours.end());
    double sum = 0;
    for (const auto& [tid, to] : b) {
        auto from = a.find(tid);
        const std::uint64_t before = from != a.end() && from->second.pid == to.pid ? from->second.run_ns : 0;
        if (to.run_ns >= before && !left_out.count(to.pid)) sum += double(to.run_ns - before);
    }
    return sum;
}

// The exact times are taken over elapsed time x processors, not over /proc/stat's
// total: on a tickless kernel that total leaves out the short runs of an otherwise idle
// processor that no tick met (neither idle nor ticked busy), 1 % of the machine's time
// with one counting's probes and 1.8 % with two under 15 x 50 %, which raised the loads'
// share by as much and read vantro a point low against it.
KERNEL Between(const SNAPSHOT& a, const SNAPSHOT& b, const GROUPS& g) {
    double total = double(b.machine.total - a.machine.total);
    const double elapsed_ns = (b.t - a.t) * 1e9 * double(a.processors);
    if (total <= 0 || elapsed_ns <= 0) return {};
    double busy = total - double(b.machine.idle - a.machine.idle);
    double vantro = Used(a.ticks, b.ticks, g.vantro), helpers = Used(a.ticks, b.ticks, g.helpers);
    const double truth = a.tasks.empty() || b.tasks.empty() ? NAN : 100 * OthersRunNs(a.tasks, b.tasks, g.vantro) / elapsed_ns;
    return {100 * (busy - vantro - helpers) / total, 100 * Used(a.run_ns, b.run_ns, g.loads) / elapsed_ns, truth,
            100 * busy / total, 100 * Used(a.run_ns, b.run_ns, g.counting) / elapsed_ns, 100 * helpers / total};
}

// ---- per processor, from the counting process's shared record ----

constexpr unsigned PINNED_PERCENT[] = {100, 50, 25, 10, 0};
constexpr double PER_PROCESSOR_STEP = 0.1;  // seconds between readings of the record

struct SLOT {
    std::uint64_t probes = 0, prompt = 0, near = 0, kept = 0;
};

// Read as the window's sampler reads it: prompt first, so never more prompt than probes.
SLOT Slot(const COUNTERS* counters, int cpu) {
    const PROCESSOR_COUNT& c = counters->count[cpu];
    SLOT s;
    s.prompt = c.prompt.load(std::memory_order_acquire);
    s.near = c.near.load(std::memory_order_relaxed);
    s.probes = c.probes.load(std::memory_order_relaxed);
    s.kept = c.kept.load(std::memory_order_relaxed);
    return s;
}

// The busy share between two readings, percent, as the sampler counts it (each near
// probe takes back a prompt one) but not rounded; NAN without a probe.
double Reading(const SLOT& a, const SLOT& b) {
    const std::uint64_t probes = b.probes - a.probes, near = b.near - a.near;
    std::uint64_t prompt = std::min(b.prompt - a.prompt, probes);
    prompt = near < prompt ? prompt - near : 0;
    return probes ? 100 * double(probes - prompt) / double(probes) : NAN;
}

enum PP_COLUMN { PP_READS, PP_TRUE, PP_KERNEL, PP_ERROR, PP_SD, PP_LIMIT, PP_SD_1S, PP_LIMIT_1S, PP_RATE, PP_COLUMNS };

// ---- one run of one binary ----

enum COLUMN { W1, W2, WC, KERN, USED, TRUE, E1, E2, EC, SD1, SD2, SDC, SDK, COUNT, OTHERS, HELP, COLUMNS };
using ROW = std::vector<double>;  // COLUMNS values; NAN where not measured

struct RUN {
    std::vector<ROW> rows;  // per load of the script
    double first = NAN, after = NAN, start_kernel = NAN, start_count = NAN;  // the load-at-start case
};

class SESSION {
public:
    SESSION(const OPTIONS& o, READER& r, std::vector<int> c) : options(o), reader(r), cpus(std::move(c)) {}

    pid_t Window(const std::string& binary, const std::string& runtime) {
        std::string config = TempFolder("config");
        if (!WriteInterval(config, options.interval_ms)) std::exit(1);
        pid_t w = StartVantro(binary, config, runtime, true);
        reader.Follow(w);
        if (!reader.Found(w, 60)) {
            std::fprintf(stderr, "no chart of %s (pid %d) over AT-SPI\n", binary.c_str(), int(w));
            std::exit(1);
        }
        windows.push_back(w);
        return w;
    }

    void EndWindows() {
        std::vector<int> counters;
        for (pid_t w : windows)
            for (int d : Descendants(w)) counters.push_back(d);
        for (pid_t w : windows) EndProcess(w);
        for (int c : counters) EndProcess(c, 3.0);  // ends itself within a second of its last window
        windows.clear();
    }

    // Measures `seconds` after the load has settled; the windows given, NAN columns for none.
    ROW Measure(const LOAD& load, pid_t w1, pid_t w2, pid_t copy) {
        pid_t child = load.percent ? StartLoadProcess(load.threads, load.percent, load.slice_us, load.other_session) : -1;
        pid_t twin = load.both_sessions ? StartLoadProcess(load.threads, load.percent, load.slice_us, true) : -1;
        std::vector<pid_t> loads;
        for (pid_t p : {child, twin})
            if (p > 0) loads.push_back(p);
        SleepFor(1.0 + 2 * options.interval_ms / 1000.0);
        GROUPS g = Group(windows, loads);
        const double period = std::max(options.interval_ms, 100u) / 1000.0;
        std::vector<SNAPSHOT> snaps{Take(cpus, g, true)};
        const double start = snaps[0].t;
        const int steps = int((options.seconds + 1e-9) / period);
        for (int k = 1; k <= steps; ++k) {
            SleepUntil(start + k * period);
            snaps.push_back(Take(cpus, g, k == steps));  // every task at the ends only
        }
        StopLoadProcess(child);
        StopLoadProcess(twin);
        for (pid_t w : windows)
            if (!Alive(w)) {
                std::fprintf(stderr, "window %d ended during the run\n", int(w));
                std::exit(1);
            }
        ROW row(COLUMNS, NAN);
        KERNEL whole = Between(snaps.front(), snaps.back(), g);
        std::vector<double> periods;
        for (std::size_t k = 1; k < snaps.size(); ++k) periods.push_back(Between(snaps[k - 1], snaps[k], g).load);
        double mean = 0, squares = 0;
        for (double p : periods) mean += p / double(periods.size());
        for (double p : periods) squares += (p - mean) * (p - mean) / double(periods.size());
        row[KERN] = whole.load;
        row[USED] = whole.used;
        row[TRUE] = whole.truth;
        row[SDK] = std::sqrt(squares);
        row[COUNT] = whole.counting;
        row[OTHERS] = whole.busy;
        row[HELP] = whole.helpers;
        const pid_t ids[] = {w1, w2, copy};
        for (int k = 0; k < 3; ++k) {
            if (ids[k] <= 0) continue;
            HELD h = Held(reader.Changes(ids[k]), snaps.front().t, snaps.back().t);
            row[W1 + k] = h.mean;
            row[E1 + k] = h.mean - whole.truth;
            row[SD1 + k] = h.sd;
        }
        return row;
    }

    // A fresh vantro with the load already running: its first sample, and its mean
    // over the following seconds, against the kernel over those.
    void LoadAtStart(const std::string& binary, const LOAD& load, RUN& run) {
        pid_t child = StartLoadProcess(load.threads, load.percent, load.slice_us, load.other_session);
        SleepFor(1.0);
        pid_t w = Window(binary, TempFolder("runtime"));
        double found = *reader.Found(w, 1);
        GROUPS g = Group(windows, {child});
        // The sampler starts before the chart is found and posts its first sample 3 s
        // later; values change only with samples, so a first value other than the start
        // value (0) is already a sample, else the next change is the first one, and
        // none within 5 s means that it read 0.
        SNAPSHOT a = Take(cpus, g, true);
        SleepUntil(found + 5.0 + options.interval_ms / 1000.0);
        std::vector<CHANGE> changes = reader.Changes(w);
        run.first = 0;
        double first_t = found + 5.0;
        if (changes[0].value != 0 || (changes.size() > 1 && changes[1].t < first_t)) {
            const CHANGE& c = changes[changes[0].value != 0 ? 0 : 1];
            run.first = c.value;
            first_t = c.t;
        }
        SleepUntil(first_t + options.seconds);
        SNAPSHOT b = Take(cpus, g, true);
        StopLoadProcess(child);
        KERNEL k = Between(a, b, g);
        run.after = Held(reader.Changes(w), first_t, b.t).mean;
        run.start_kernel = k.truth;
        run.start_count = k.counting;
        EndWindows();
    }

    // Pinned loads on the chosen processors, each processor read from the counting
    // process's shared record: one row per processor (PINNED_PERCENT's order).
    std::vector<ROW> PerProcessor(const std::string& binary) {
        std::string runtime = TempFolder("runtime");
        Window(binary, runtime);
        if (options.second_copy) Window(binary, TempFolder("runtime"));  // its own counting, probing beside
        SleepFor(3.5);
        MAPPED_RECORD record(runtime, sizeof(COUNTERS));
        const COUNTERS* counters = record.As<COUNTERS>();
        if (!counters) {
            std::fprintf(stderr, "no counters file in %s/vantro\n", runtime.c_str());
            std::exit(1);
        }
        const std::vector<int>& on = options.per_processor;
        std::vector<pid_t> loads;
        for (std::size_t k = 0; k < on.size(); ++k)
            loads.push_back(PINNED_PERCENT[k] ? StartPinnedLoadProcess(on[k], PINNED_PERCENT[k]) : -1);
        SleepFor(1.0 + 2 * options.interval_ms / 1000.0);
        struct TAKEN {
            double t;
            std::vector<SLOT> slots;
            std::vector<std::uint64_t> run_ns;  // each load's own time
        };
        std::vector<TAKEN> taken;
        std::vector<MACHINE_TIMES> kernel_from;
        for (int cpu : on) kernel_from.push_back(MachineTimes({cpu}));
        const double start = Now();
        for (int k = 0; k * PER_PROCESSOR_STEP <= options.seconds + 1e-9; ++k) {
            SleepUntil(start + k * PER_PROCESSOR_STEP);
            TAKEN now{Now(), {}, {}};
            for (std::size_t i = 0; i < on.size(); ++i) {
                now.slots.push_back(Slot(counters, on[i]));
                now.run_ns.push_back(loads[i] > 0 ? ThreadsRunNs(loads[i]) : 0);
            }
            taken.push_back(now);
        }
        std::vector<MACHINE_TIMES> kernel_to;
        for (int cpu : on) kernel_to.push_back(MachineTimes({cpu}));
        for (pid_t l : loads) StopLoadProcess(l);
        EndWindows();
        std::vector<ROW> rows;
        for (std::size_t i = 0; i < on.size(); ++i) {
            ROW row(PP_COLUMNS, NAN);
            auto reading = [&](std::size_t a, std::size_t b) {
                return Reading(taken[a].slots[i], taken[b].slots[i]);
            };
            auto truth = [&](std::size_t a, std::size_t b) {
                return 100 * double(taken[b].run_ns[i] - taken[a].run_ns[i]) / 1e9 / (taken[b].t - taken[a].t);
            };
            const std::size_t last = taken.size() - 1;
            row[PP_READS] = reading(0, last);
            row[PP_TRUE] = truth(0, last);
            row[PP_ERROR] = row[PP_READS] - row[PP_TRUE];
            row[PP_KERNEL] = BusyPercent(kernel_from[i], kernel_to[i]);
            const double p = std::clamp(row[PP_TRUE] / 100, 0.0, 1.0);
            const std::size_t steps[] = {std::max<std::size_t>(1, std::size_t(std::lround(options.interval_ms / 100.0))), 10};
            for (int k = 0; k < 2; ++k) {
                double sum = 0, squares = 0, made = 0, n = 0;
                for (std::size_t a = 0; a + steps[k] <= last; a += steps[k]) {
                    const std::size_t b = a + steps[k];
                    const double e = reading(a, b) - truth(a, b);
                    if (std::isnan(e)) continue;
                    sum += e, squares += e * e, n += 1;
                    made += double(taken[b].slots[i].kept - taken[a].slots[i].kept);
                }
                if (n < 2) continue;
                row[k ? PP_SD_1S : PP_SD] = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
                if (made > 0) row[k ? PP_LIMIT_1S : PP_LIMIT] = 100 * std::sqrt(p * (1 - p) / (made / n));
            }
            row[PP_RATE] = double(taken[last].slots[i].kept - taken[0].slots[i].kept) / (taken[last].t - taken[0].t);
            rows.push_back(row);
        }
        return rows;
    }

    RUN Run(const std::string& binary, const std::vector<LOAD>& script, const LOAD& at_start) {
        RUN run;
        std::string runtime = TempFolder("runtime");
        pid_t w1 = Window(binary, runtime);
        SleepFor(options.gap_s);
        pid_t w2 = Window(binary, runtime);
        pid_t copy = options.second_copy ? Window(binary, TempFolder("runtime")) : -1;
        SleepFor(3.5);  // the later window's warm-up before its first sample
        for (const LOAD& load : script) {
            run.rows.push_back(Measure(load, w1, w2, copy));
            std::fprintf(stderr, "  %s: %s %.2f, kernel %.2f\n", binary.c_str(), load.name.c_str(), run.rows.back()[W1],
                         run.rows.back()[KERN]);
        }
        EndWindows();
        if (options.only.empty() || options.only.count(at_start.key)) LoadAtStart(binary, at_start, run);
        return run;
    }

private:
    const OPTIONS& options;
    READER& reader;
    std::vector<int> cpus;
    std::vector<pid_t> windows;
};

// ---- the table ----

// One column: its heading and how its figures read.
struct HEADING {
    COLUMN column;
    const char* name;
    bool sign, copy_only;
};

constexpr HEADING HEADINGS[] = {
    {W1, "win 1", false, false},  {W2, "win 2", false, false},   {WC, "copy", false, true},
    {KERN, "kernel", false, false}, {USED, "load", false, false}, {TRUE, "true", false, false}, {E1, "err 1", true, false},  {E2, "err 2", true, false},
    {EC, "err c", true, true},    {SD1, "sd 1", false, false},   {SD2, "sd 2", false, false},
    {SDC, "sd c", false, true},   {SDK, "sd k", false, false},   {COUNT, "count", false, false},
    {OTHERS, "others", false, false}, {HELP, "help", false, false},
};

void Table(const std::string& binary, const std::vector<LOAD>& script, const std::vector<RUN>& runs,
           const OPTIONS& options, unsigned n) {
    const bool ranges = runs.size() > 1, copy = options.second_copy;
    const int width = ranges ? 11 : 6;  // "-12.3..45.6" on the lines of ranges
    std::printf("\n%s: %u processors, interval %u ms, %.0f s per load, %d run%s%s\n", binary.c_str(), n,
                options.interval_ms, options.seconds, int(runs.size()), ranges ? "s (medians; min..max below)" : "",
                copy ? ", a second copy beside it" : "");
    std::printf("%-26s", "load");
    for (const HEADING& h : HEADINGS)
        if (copy || !h.copy_only) std::printf(" %*s", width, h.name);
    std::printf("\n");
    for (std::size_t l = 0; l < script.size(); ++l) {
        for (int line = 0; line < (ranges ? 2 : 1); ++line) {
            std::printf("%-26s", line ? "" : (script[l].key + " " + script[l].name).c_str());
            for (const HEADING& h : HEADINGS) {
                if (h.copy_only && !copy) continue;
                std::vector<double> v;
                for (const RUN& r : runs)
                    if (!std::isnan(r.rows[l][h.column])) v.push_back(r.rows[l][h.column]);
                char cell[64] = "-";
                if (!v.empty() && !line) {
                    std::snprintf(cell, sizeof cell, h.sign ? "%+.2f" : "%.2f", Median(v));
                } else if (!v.empty()) {
                    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
                    std::snprintf(cell, sizeof cell, "%.1f..%.1f", *lo, *hi);
                }
                std::printf(" %*s", width, cell);
            }
            std::printf("\n");
        }
    }
    std::vector<double> first, after, kernel, count;
    for (const RUN& r : runs)
        if (!std::isnan(r.first))
            first.push_back(r.first), after.push_back(r.after), kernel.push_back(r.start_kernel),
                count.push_back(r.start_count);
    if (!first.empty()) {
        auto [lo, hi] = std::minmax_element(first.begin(), first.end());
        std::printf("start %u x 100 %% already running: first sample %.1f (%.0f..%.0f), mean after it %.2f, "
                    "kernel %.2f, error of the first %+.2f, count %.2f\n",
                    n / 2, Median(first), *lo, *hi, Median(after), Median(kernel), Median(first) - Median(kernel),
                    Median(count));
    }
    std::fflush(stdout);
}

void PerProcessorTable(const std::string& binary, const std::vector<std::vector<ROW>>& runs, const OPTIONS& options) {
    const bool ranges = runs.size() > 1;
    const int width = ranges ? 11 : 7;
    std::printf("\n%s: per processor, from the counting process's record, interval %u ms, %.0f s, %d run%s%s\n",
                binary.c_str(), options.interval_ms, options.seconds, int(runs.size()),
                ranges ? "s (medians; min..max below)" : "", options.second_copy ? ", a second copy beside it" : "");
    const char* names[PP_COLUMNS] = {"reads", "true", "kernel", "error", "sd", "limit", "sd 1 s", "limit", "probes/s"};
    std::printf("%-16s", "processor, load");
    for (const char* name : names) std::printf(" %*s", width, name);
    std::printf("\n");
    std::vector<double> mean_error;  // per run: the mean of the processors' absolute errors
    for (const auto& run : runs) {
        double sum = 0;
        for (const ROW& row : run) sum += std::fabs(row[PP_ERROR]) / double(run.size());
        mean_error.push_back(sum);
    }
    for (std::size_t i = 0; i < options.per_processor.size(); ++i) {
        for (int line = 0; line < (ranges ? 2 : 1); ++line) {
            char label[32] = "";
            if (!line) std::snprintf(label, sizeof label, "cpu %d, %u %%", options.per_processor[i], PINNED_PERCENT[i]);
            std::printf("%-16s", label);
            for (int c = 0; c < PP_COLUMNS; ++c) {
                std::vector<double> v;
                for (const auto& run : runs)
                    if (!std::isnan(run[i][std::size_t(c)])) v.push_back(run[i][std::size_t(c)]);
                char cell[64] = "-";
                if (!v.empty() && !line) {
                    std::snprintf(cell, sizeof cell, c == PP_ERROR ? "%+.2f" : c == PP_RATE ? "%.0f" : "%.2f", Median(v));
                } else if (!v.empty()) {
                    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
                    std::snprintf(cell, sizeof cell, c == PP_RATE ? "%.0f..%.0f" : "%.1f..%.1f", *lo, *hi);
                }
                std::printf(" %*s", width, cell);
            }
            std::printf("\n");
        }
    }
    auto [lo, hi] = std::minmax_element(mean_error.begin(), mean_error.end());
    std::printf("mean absolute error over the processors %.2f (%.2f..%.2f)\n", Median(mean_error), *lo, *hi);
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: accuracy [-i MS] [-s SECONDS | -k SAMPLES] [-r R] [-c] [-l KEYS] [-g SECONDS] [-p MS] [-v] "
                         "[-P CPUS] [VANTRO...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    RealSetUp();
    OPTIONS options;
    int samples = 0;
    bool per_processor = false;
    for (int opt; (opt = getopt(argc, argv, "i:s:k:r:cl:g:vp:P:")) != -1;) {
        switch (opt) {
        case 'i': options.interval_ms = unsigned(std::atoi(optarg)); break;
        case 's': options.seconds = std::atof(optarg); break;
        case 'k': samples = std::atoi(optarg); break;
        case 'r': options.repeats = std::max(1, std::atoi(optarg)); break;
        case 'c': options.second_copy = true; break;
        case 'g': options.gap_s = std::atof(optarg); break;
        case 'v': options.verbose = true; break;
        case 'p': options.poll_ms = std::atoi(optarg); break;
        case 'P':
            per_processor = true;
            for (char* cpu = std::strtok(optarg, ","); cpu; cpu = std::strtok(nullptr, ","))
                options.per_processor.push_back(std::atoi(cpu));
            break;
        case 'l':
            for (char* key = std::strtok(optarg, ","); key; key = std::strtok(nullptr, ",")) options.only.insert(key);
            break;
        default: return Usage();
        }
    }
    if (options.interval_ms == 0) return Usage();
    if (samples > 0) options.seconds = samples * options.interval_ms / 1000.0;
    options.binaries = BinariesToMeasure(argc, argv, optind);
    if (options.binaries.empty()) return Usage();

    const std::vector<int> cpus = AffinityProcessors();
    const unsigned n = unsigned(cpus.size());
    const std::string N = std::to_string(n), H = std::to_string(n / 2);
    const std::vector<LOAD> all = {
        {"idle", "0 %", 0, 0, 0, false},
        {"one", "1 x 100 %", 1, 100, 0, false},
        {"half", H + " x 100 %", n / 2, 100, 0, false},
        {"all50", N + " x 50 %", n, 50, 0, false},
        {"all50-1ms", N + " x 50 %, 1 ms", n, 50, 1000, false},
        {"all25", N + " x 25 %", n, 25, 0, false},
        // Short bursts of work on every processor, as a desktop's chatter: ending within
        // a probe's wait bound of its time, some read idle.
        {"bursts-100us", N + " x 5 %, 100 us", n, 5, 100, false},
        {"bursts-500us", N + " x 10 %, 500 us", n, 10, 500, false},
        {"all", N + " x 100 %", n, 100, 0, false},
        {"other-half", H + " x 100 %", n / 2, 100, 0, true},
        {"other-all", N + " x 100 %", n, 100, 0, true},
        // Two sessions' loads on every processor, as a build in a terminal beside a
        // desktop's work.
        {"two-all", "2 x " + N + " x 100 %", n, 100, 0, false, true},
    };
    const LOAD at_start = {"start", H + " x 100 %", n / 2, 100, 0, false};
    std::vector<LOAD> script;
    for (const LOAD& l : all)
        if (options.only.empty() || options.only.count(l.key)) script.push_back(l);

    if (!StartDisplay() || !StartBus()) return 1;
    READER reader;
    reader.verbose = options.verbose;
    if (options.poll_ms < 0) options.poll_ms = options.interval_ms < 100 ? 50 : 0;
    if (!reader.Start(options.poll_ms)) return 1;
    {
        GROUPS g = Group({}, {});
        SNAPSHOT a = Take(cpus, g);
        SleepFor(1);
        KERNEL k = Between(a, Take(cpus, g), g);
        std::printf("accuracy: the machine before the start %.1f %% busy (helpers %.2f %%)\n", k.load, k.helpers);
    }
    SESSION session(options, reader, cpus);
    if (per_processor) {
        if (options.per_processor.size() != std::size(PINNED_PERCENT)) {
            if (cpus.size() < std::size(PINNED_PERCENT)) return Usage();
            options.per_processor.assign(cpus.end() - std::size(PINNED_PERCENT), cpus.end());
        }
        std::map<std::string, std::vector<std::vector<ROW>>> pinned;
        for (int r = 0; r < options.repeats; ++r)
            for (const std::string& binary : options.binaries) {
                std::fprintf(stderr, "run %d of %d: %s, per processor\n", r + 1, options.repeats, binary.c_str());
                pinned[binary].push_back(session.PerProcessor(binary));
            }
        for (const std::string& binary : options.binaries) PerProcessorTable(binary, pinned[binary], options);
        return 0;
    }
    std::map<std::string, std::vector<RUN>> runs;
    for (int r = 0; r < options.repeats; ++r)
        for (const std::string& binary : options.binaries) {
            std::fprintf(stderr, "run %d of %d: %s\n", r + 1, options.repeats, binary.c_str());
            runs[binary].push_back(session.Run(binary, script, at_start));
        }
    for (const std::string& binary : options.binaries) Table(binary, script, runs[binary], options, n);
    return 0;
}
