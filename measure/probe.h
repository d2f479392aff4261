// A counting thread's probes as plain arithmetic: when the next one is due, whether
// one found its processor idle, and what one wake-up adds to the counters.
//
// A thread at the idle class never takes a processor from other work, so it learns
// whether its processor is idle by asking to run at a random moment and seeing
// whether it got to run at once. The share of prompt probes over a period is the
// idle share of that period.
#pragma once

#include <cstdint>
#include <optional>

// Probe times: a floor plus an exponential gap (mean PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS,
// 4 ms, about 250 probes a second per processor), so that no periodic load can keep
// step with them. Each wake-up from idle costs its processor 5-40 us (the most on a
// virtual machine, whose timer and idle exits go through the host), so the rate sets
// the cost: about 1 % of an idle machine at 40 us. The floor stays above a
// processor's wake-up from idle, so one late wake-up does not run into the next probe
// time, and bounds the rate at 3333 a second whatever the draw.
inline constexpr std::uint64_t PROBE_FLOOR_NS = 300'000;
inline constexpr std::uint64_t PROBE_MEAN_GAP_NS = 3'700'000;

// A probe found its processor idle when its thread waited less than a bound on the run
// queue once woken: an idle processor runs it at once, a busy one only at its next
// scheduler tick or when the running task blocks (milliseconds). The wake-up from a
// deep idle state comes before the thread is queued, so it does not count as waiting.
// The bound is one and a half of the probes' own run on this machine (a few us on bare
// metal, 35-40 us on a virtual machine, whose exits go through the host), so that a
// wait behind another copy's probe is not taken for work, within 10-100 us: a tick that
// falls within it lets a busy processor's probe run at once, which misreads bound /
// tick period of the busy probes as idle (0.25 % at 10 us and 250 Hz).
inline constexpr std::uint64_t WAIT_BOUND_MIN_NS = 10'000;
inline constexpr std::uint64_t WAIT_BOUND_MAX_NS = 100'000;
std::uint64_t WaitBound(std::uint64_t run_per_probe_ns);
// Where the kernel keeps no scheduling statistics: how late the thread ran after its
// probe time, which also holds the timer's and the idle state's wake-up (50-200 us on
// the machines measured).
inline constexpr std::uint64_t LATE_BOUND_NS = 300'000;

struct PROBE_RANDOM {
    std::uint64_t state;  // any value; each processor's thread seeds its own
};

// The probe time after `previous`, nanoseconds on the monotonic clock.
std::uint64_t NextProbeTime(PROBE_RANDOM& random, std::uint64_t previous);

// Whether the probe found its processor idle, from how long its thread waited on the
// run queue once woken (`waited_ns`, against `bound_ns`), or, where that is unknown,
// from how late it ran.
bool ProbePrompt(std::uint64_t late_ns, std::optional<std::uint64_t> waited_ns, std::uint64_t bound_ns);

struct PROBE_TALLY {
    std::uint64_t probes = 0;  // probe times passed
    std::uint64_t prompt = 0;  // of those, found idle
};

// One wake-up at `now` for the probe time `target`; `target` moves on to the first
// probe time still to come. A probe that waited for its processor found it busy, and so
// did every later probe time that passed while it waited. A prompt probe counts alone:
// probe times that passed before it ran fell into a wake-up from deep idle, or into a
// stop of the whole process (SIGSTOP), when nobody saw the processor. `next` gives the
// probe time after its argument (NextProbeTime, or a fixed step in a test).
template <class NEXT>
PROBE_TALLY ProbeTally(std::uint64_t& target, std::uint64_t now, bool prompt, NEXT&& next) {
    PROBE_TALLY tally;
    do {
        ++tally.probes;
        target = next(target);
    } while (target <= now);
    if (prompt) tally.probes = tally.prompt = 1;
    return tally;
}
