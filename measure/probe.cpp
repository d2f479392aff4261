#include "probe.h"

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

std::uint64_t NextProbeTime(PROBE_RANDOM& random, std::uint64_t previous) {
    // 53 random bits as u in (0, 1]: -ln(u) is exponential with mean 1, at most 36.7.
    double u = double((NextRandom(random) >> 11) + 1) * 0x1.0p-53;
    auto gap = std::uint64_t(-std::log(u) * double(PROBE_MEAN_GAP_NS));
    return previous + PROBE_FLOOR_NS + gap;
}

std::uint64_t WaitBound(std::uint64_t run_per_probe_ns) {
    std::uint64_t bound = run_per_probe_ns + run_per_probe_ns / 2;
    return bound < WAIT_BOUND_MIN_NS ? WAIT_BOUND_MIN_NS : bound > WAIT_BOUND_MAX_NS ? WAIT_BOUND_MAX_NS : bound;
}

PROBE_FOUND ProbeFound(std::uint64_t late_ns, std::optional<std::uint64_t> waited_ns, std::uint64_t bound_ns) {
    if (!waited_ns) return late_ns < LATE_BOUND_NS ? PF_IDLE : PF_BUSY;  // lateness is no even spread
    if (*waited_ns < bound_ns) return PF_IDLE;
    return *waited_ns - bound_ns < bound_ns ? PF_BUSY_NEAR : PF_BUSY;
}
