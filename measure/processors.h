// Each processor's own cycle as plain arithmetic, taken in the same sampler pass as
// the total: the counters of every processor slot in, each one's usage out, with
// processors that are not counted (offline, or outside the set the counting may run
// on) told apart from idle ones.
#pragma once

#include <cstdint>

#include "cycle.h"
#include "measure.h"
#include "platform.h"

// One processor's counters as read in one pass, with whether its thread probes now.
struct PROCESSOR_READING {
    COUNT_READING count;
    bool on = false;
};

// Per-processor state of the sampler; static in the sampler, 34 KiB for 1024 slots.
struct PROCESSORS_SAMPLER {
    COUNT_READING last[MAX_PROCESSORS];  // each one's counters at its previous sample
    USHORT held[MAX_PROCESSORS];         // each one's previous percentage, or NOT_COUNTED
    double share[MAX_PROCESSORS];        // each one's previous busy share, 0-1 unrounded; < 0: none yet
};

// The sums over the first `n` slots: the total's reading from the same pass, so the
// total and the processors share their period boundaries.
COUNT_READING ReadingsSum(const PROCESSOR_READING* each, ULONG n);

// The state at the sampler's start: every slot's counters as they stand, none counted yet.
void ProcessorsStart(PROCESSORS_SAMPLER& state, const PROCESSOR_READING* each, ULONG n);

// One sample of the first `n` slots into percent[0 ... n-1]: 0-100 for a processor
// probing now, NOT_COUNTED for one that is not (never 0 %). A processor that probes but
// made no probe in this period (a very short interval) keeps its previous value, and
// its probes roll into the next period; one that has just come online counts from its
// first probe, since its counters stood still while it was off. A slot beyond the
// start's `n` counts from 0, where a new slot's counters start.
//
// Returns the total: the mean of the busy shares of the processors counted, each as it
// stands (held, like its percentage, where it made no probe in this period), to the
// nearest percent; nothing while none has a share. Not the share of their summed probes:
// a probe counts for as many candidates as its processor's rate kept it from, so how
// many a processor's period holds varies at random (a processor idle or full makes a
// probe every 48 ms), and a sum would weigh each processor by that: 7 x 100 % on 15
// processors would read 47 +- 5 at 300 ms where each processor reads 0 or 100 exactly.
std::optional<USHORT> ProcessorsCycle(PROCESSORS_SAMPLER& state, const PROCESSOR_READING* each, ULONG n,
                                      USHORT* percent);
