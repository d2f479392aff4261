#include "probe.h"

#include <algorithm>
#include <cmath>

namespace {
// splitmix64: a full-period 64-bit generator, a few instructions a draw.
std::uint64_t NextRandom(PROBE_RANDOM& random) {
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

TICK_SHADE TickShade(std::uint64_t period_ns, std::uint64_t tick_ns, std::uint64_t slice_ns) {
    if (period_ns == 0 || slice_ns == 0) return {};
    std::uint64_t left = slice_ns % period_ns;  // where a slice begun at a tick ends
    if (left <= SHADE_BEFORE_NS) return {};     // on a tick: the tick chooses anyway
    TICK_SHADE shade{period_ns, tick_ns, left - SHADE_BEFORE_NS, period_ns + SHADE_AFTER_NS};
    if ((shade.to_ns - shade.from_ns) * 2 > period_ns) return {};
    return shade;
}

bool ProbeShaded(const TICK_SHADE& shade, std::uint64_t t) {
    if (shade.period_ns == 0) return false;
    // Signed: a time before the tick learnt is as good as one after it.
    auto period = std::int64_t(shade.period_ns);
    std::int64_t phase = (std::int64_t(t - shade.tick_ns) % period + period) % period;
    return std::uint64_t(phase) >= shade.from_ns || std::uint64_t(phase + period) < shade.to_ns;
}

std::uint64_t NextProbeTime(PROBE_RANDOM& random, std::uint64_t previous, const TICK_SHADE& shade) {
    double open = 1.0;  // the share of time outside the shade
    if (shade.period_ns) open = 1.0 - double(shade.to_ns - shade.from_ns) / double(shade.period_ns);
    double mean_gap = double(PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS) * open - double(PROBE_FLOOR_NS);
    if (mean_gap < 0) mean_gap = 0;
    std::uint64_t t = previous;
    do {
        // 53 random bits as u in (0, 1]: -ln(u) is exponential with mean 1, at most 36.7.
        double u = double((NextRandom(random) >> 11) + 1) * 0x1.0p-53;
        t += PROBE_FLOOR_NS + std::uint64_t(-std::log(u) * mean_gap);
    } while (ProbeShaded(shade, t));
    return t;
}

namespace {
// Half a candidate's doubt either way: no readings read as half busy, and a share of
// exactly 0 or 1 still leaves a rate to see it change by.
double BusyLately(const PROBE_RATE& rate) { return (rate.busy + 0.5) / (rate.counted + 1.0); }
}  // namespace

void ProbeRateSeen(PROBE_RATE& rate, const PROBE_TALLY& tally, std::uint64_t now_ns) {
    if (now_ns > rate.at_ns) {
        const double fade = std::exp(-double(now_ns - rate.at_ns) / double(RATE_MEMORY_NS));
        rate.counted *= fade;
        rate.busy *= fade;
        rate.at_ns = now_ns;
    }
    double probes = double(tally.probes), busy = double(tally.probes - tally.prompt);
    // One finding against the processor's lean stands for a few candidates only.
    const bool leans_idle = BusyLately(rate) < 0.5;
    if (probes > RATE_SURPRISE_MOST && (leans_idle ? tally.prompt == 0 : busy == 0)) {
        probes = RATE_SURPRISE_MOST;
        busy = leans_idle ? probes : 0;
    }
    rate.counted += probes;
    rate.busy += busy;
}

bool ProbeConfirmWanted(const PROBE_RATE& rate) { return BusyLately(rate) >= CONFIRM_FROM_SHARE; }

unsigned ProbeKeep(const PROBE_RATE& rate) {
    const double p = BusyLately(rate);
    const double share = 4.0 * p * (1.0 - p);  // of the candidates, at most all
    const unsigned most = p < 0.5 ? PROBE_KEEP_IDLE_MOST : PROBE_KEEP_FULL_MOST;
    if (share * most <= 1.0) return most;
    return unsigned(std::lround(1.0 / share));
}

PROBE_TALLY TallyAsDrawn(PROBE_TALLY tally, PROBE_DRAW drawn) {
    if (tally.probes == 0 || drawn.weight == drawn.keep) return tally;
    // The probe's own candidates only; those that passed while it waited stay as counted.
    tally.probes += drawn.keep - drawn.weight;
    if (tally.prompt) tally.prompt = drawn.keep;
    if (tally.near) tally.near = drawn.keep;
    return tally;
}

bool ProbeKept(PROBE_RANDOM& random, unsigned keep) { return keep <= 1 || NextRandom(random) % keep == 0; }

std::uint64_t WaitBound(std::uint64_t run_per_probe_ns) {
    std::uint64_t bound = run_per_probe_ns + run_per_probe_ns / 2;
    return bound < WAIT_BOUND_MIN_NS ? WAIT_BOUND_MIN_NS : bound > WAIT_BOUND_MAX_NS ? WAIT_BOUND_MAX_NS : bound;
}

PROBE_FOUND ProbeFound(std::uint64_t late_ns, std::optional<std::uint64_t> waited_ns, std::uint64_t bound_ns) {
    if (!waited_ns) return late_ns < LATE_BOUND_NS ? PF_IDLE : PF_BUSY;  // lateness is no even spread
    std::uint64_t waited = *waited_ns < late_ns ? *waited_ns : late_ns;
    if (waited < bound_ns) return PF_IDLE;
    return waited - bound_ns < bound_ns ? PF_BUSY_NEAR : PF_BUSY;
}

std::uint64_t SpinGap(std::uint64_t across_ns, std::uint64_t yield_ns) {
    return across_ns > LEAD_MAX_NS && across_ns > yield_ns ? across_ns : yield_ns;
}

PROBE_FOUND SpinFound(std::uint64_t gap_ns, std::uint64_t waited_ns, std::uint64_t bound_ns) {
    return gap_ns >= bound_ns && waited_ns * 2 > gap_ns ? PF_BUSY : PF_IDLE;
}

void WakeLatencySeen(WAKE_LATENCY& latency, std::uint64_t latency_ns) {
    // A step up nine times a step down: it settles where one wake-up in ten is above it.
    if (latency_ns > latency.q90_ns) latency.q90_ns += 9 * LATENCY_STEP_NS;
    else if (latency.q90_ns >= LATENCY_STEP_NS) latency.q90_ns -= LATENCY_STEP_NS;
}

std::uint64_t ProbeLead(const WAKE_LATENCY& latency) {
    std::uint64_t lead = std::max(latency.q90_ns + LEAD_MARGIN_NS, LEAD_MIN_NS);
    return lead < LEAD_MAX_NS ? lead : LEAD_MAX_NS;
}
