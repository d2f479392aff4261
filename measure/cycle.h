// One cycle of the sampler as plain arithmetic: the previous state and a new reading
// of the probe counters and of the millisecond timer in; the new state, and whether a
// sample's period ends, out. The busy share of a period's probes, shared by the total
// and each processor's cycle.
#pragma once

#include <cstdint>
#include <optional>

#include "platform.h"

// The counters summed over every processor.
struct COUNT_READING {
    std::uint64_t probes = 0;  // probe candidates passed
    std::uint64_t prompt = 0;  // of those, found their processor idle
    std::uint64_t near = 0;    // busy ones that waited just over the bound
    std::uint64_t throttled = 0;  // periods the counting's cpu quota held it so far
};

// Counters that have not moved for this long: the counting has stalled (stopped, or
// starved by work above every normal priority). A processor busy with normal work
// still lets its probe run at the end of each slice, every few milliseconds.
inline constexpr ULONG STALL_MSEC = 1000;

struct SAMPLER {
    COUNT_READING last;       // the counters at the previous sample
    ULONG last_msecs = 0;     // millisecond timer at the previous sample
    ULONG advanced_msecs = 0;  // millisecond timer when the counters last moved
    bool throttled = false;    // the latest period was dropped: the quota held the probes
};

// The state at the sampler's start: the counters as they stand now, with the timer
// read at the same moment, so the first period covers only the probes made in it,
// however long the counting ran before this window attached.
SAMPLER SamplerStart(COUNT_READING reading, ULONG current_msecs);

// Whether a sample's period ends with this reading: a millisecond passed since the
// previous sample and a probe was made in it. Where one does, `state` moves on to it;
// where none does, `state` keeps the previous sample's, so the probes roll into the
// next. The period's usage is the processors' (processors.h), from the same reading.
// A period in which the counting's cpu quota throttled it is dropped, its probes with
// it, and sets `throttled` until a sample is made: a held probe reads busy whatever its
// processor did, and the others fall only in the stretches the group's own work runs.
bool SampleCycle(SAMPLER& state, COUNT_READING reading, ULONG current_msecs);

// The busy share of one period's probes in percent, 0-100, to the nearest percent, half
// up, after each near probe took back a prompt one (as many busy probes ran just under
// the bound as just over it); nothing when `probes` is 0. No reference is learnt: a
// prompt probe is an idle processor's by itself.
std::optional<USHORT> BusyPercent(std::uint64_t probes, std::uint64_t prompt, std::uint64_t near);
// The same share unrounded, 0-1.
std::optional<double> BusyShare(std::uint64_t probes, std::uint64_t prompt, std::uint64_t near);

// True once the counters have stood still for STALL_MSEC (timer modulo 2^32).
bool CountingStalled(const SAMPLER& state, ULONG current_msecs);
