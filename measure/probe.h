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

// Probe times are drawn from candidates a floor plus an exponential gap apart (mean
// PROBE_FLOOR_NS + PROBE_MEAN_GAP_NS, 1.5 ms), so that no periodic load can keep step
// with them. A thread keeps one candidate in `keep`, at random, with `keep` chosen from
// its processor's recent readings (the rate rule below), and each probe counts for the
// `keep` candidates it was kept from, so the counts stay a fair sample of the
// candidates whatever the rates and whatever the processor did. The floor stays above
// a processor's wake-up from idle, so one late wake-up does not run into the next
// candidate, and bounds the rate at 3333 a second whatever the draw.
inline constexpr std::uint64_t PROBE_FLOOR_NS = 300'000;
inline constexpr std::uint64_t PROBE_MEAN_GAP_NS = 1'200'000;

// A probe found its processor idle when its thread waited less than a bound on the run
// queue once woken: an idle processor runs it at once, a busy one only at its next
// scheduler tick or when the running task blocks (milliseconds). The wake-up from a
// deep idle state comes before the thread is queued, so it does not count as waiting.
// The bound is one and a half of the probes' own run on this machine (a few us on bare
// metal, 35-60 us on a virtual machine, whose exits go through the host), so that a
// wait behind another copy's probe is not taken for work, within 10-100 us. A busy
// processor's probe that a tick or the end of a burst of work lets run within the
// bound is taken for idle; the near probes below take that back. Beside another copy
// some busy moments still end in a wait that short (15 x 50 % reads 0.1-0.3 points low
// there against every task's exact time), but a bound of 10 us read an idle machine
// half a point high alone, and half the probes' run read idle 0.7 high beside the
// copy: no length tells the two apart.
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

// The part of every tick period where no probe is made. Where work from two scheduling
// groups (two sessions, or another copy's waiting probe) shares a processor, the task
// that runs has used up its slice before the tick that ends it; a probe that wakes in
// between makes the scheduler choose at once, and it chooses the probe, which then
// runs without waiting on a busy processor. Tasks take turns at ticks, so that stretch
// lies at the same place in every tick period: from the slice's remainder of a period
// after a tick to the next one. With a 3 ms slice and 4 ms ticks, two sessions' full
// load read 84 % there and 99.8 % with the shade (99.6 true). Leaving out a fixed part
// of each period keeps the probes fair for any load that does not keep step with the
// ticks, as user tasks on high-resolution timers do not.
struct TICK_SHADE {
    std::uint64_t period_ns = 0;  // the tick period; 0 = no shade
    std::uint64_t tick_ns = 0;    // the monotonic time of one tick
    std::uint64_t from_ns = 0;    // the shade starts this long after each tick...
    std::uint64_t to_ns = 0;      // ...and ends this long after it (past the next tick)
};
// The timer's and the tick's own latency move the slice's end; 300 us before it
// left no misread, 200 us left 1 point of two sessions' full load. A probe due just
// after the tick expires in the tick's own interrupt, where the choice is made anyway;
// one that leads (below) must not have the tick in its lead either.
inline constexpr std::uint64_t LEAD_MAX_NS = 150'000;  // the longest lead
inline constexpr std::uint64_t SHADE_BEFORE_NS = 300'000;
inline constexpr std::uint64_t SHADE_AFTER_NS = 50'000 + LEAD_MAX_NS;
// Slices that end on a tick get no shade, nor do short slices against long ticks,
// whose shade would be more than half the period: measured at a third only.
TICK_SHADE TickShade(std::uint64_t period_ns, std::uint64_t tick_ns, std::uint64_t slice_ns);
bool ProbeShaded(const TICK_SHADE& shade, std::uint64_t t);

// The candidate after `previous`, nanoseconds on the monotonic clock, outside the
// shade. The gaps shrink by the shaded share, so that as many probes are made, at the
// same cost, as without one.
std::uint64_t NextProbeTime(PROBE_RANDOM& random, std::uint64_t previous, const TICK_SHADE& shade = {});

// What a probe found, from how long its thread waited on the run queue once woken
// (`waited_ns`, against `bound_ns`), or, where that is unknown, from how late it ran.
// A busy processor's probe runs when the task before it blocks or its slice ends, at a
// moment unrelated to the probe time, so its waits spread evenly near zero: about as
// many fall under the bound, and are taken for idle, as fall within the bound above
// it. Those count as busy and near, and the sampler takes back as many prompt ones as
// each stands for. Measured against every task's exact time, without that 5 % of work
// in 100 us bursts on every processor read 3.2 points low and 10 % in 500 us bursts 2.1
// (with it +0.3 and +0.5). Traced against the kernel's own switches under 50 % in 1 ms
// bursts, the near probes matched the busy ones read idle (694 against 675 of 53,000):
// what that load reads high comes from the lead below, not from this rule.
// A thread that woke before its probe time and was still waiting at it counts only its
// wait from the probe time on, the part that spreads like the others'.
enum PROBE_FOUND { PF_BUSY, PF_IDLE, PF_BUSY_NEAR };
PROBE_FOUND ProbeFound(std::uint64_t late_ns, std::optional<std::uint64_t> waited_ns, std::uint64_t bound_ns);

// Work that wakes by a timer due near the probe time (up to its timer slack after it,
// or up to the wake-up from idle before it) wakes in the same interrupt and runs first:
// the probe waits out the work and reads busy a moment the processor was idle. On the
// 15-processor virtual machine measured, 15 x 50 % in 1 ms slices read 3.6 points high
// so, and 15 x 25 % 1.9. A thread whose processor was busy lately therefore wakes a
// lead before its probe time and spins up to it. Work of another group does not preempt
// the spin (the kernel lets the group that runs have its slice: traced, 0.1 preemptions
// in 1000 spins), so the spin gives its processor up every SPIN_YIELD_NS, for work woken
// meanwhile to run about when it would have, and once more at the probe time, where that
// yield's gap decides: a thread that got its processor straight back found it idle, and
// one that was off it, waiting on the run queue for most of the gap, found it busy; a
// gap without the wait was an interrupt or the host, and one under the wait bound
// another copy's probe taking its turn, as with the waits of ProbeFound. The turn across
// the probe time counts only when it is longer than any copy's spin: work that ran
// across the probe time and gave the processor back before it ended (its slice up).
// Beside another copy, taking every such turn read 15 x 50 % in 1 ms bursts 1.6 points
// high (the turn often holds that copy's spin), and taking none 15 x 50 % 0.8-1.3 low.
// A thread that had to wait for its processor once woken does not spin: what let it run
// may have been another group's turn, with the work still queued.
inline constexpr std::uint64_t SPIN_YIELD_NS = 20'000;
// The gap that decides: the yield's at the probe time, or the turn across it if longer
// than any spin (LEAD_MAX_NS) and than the yield's.
std::uint64_t SpinGap(std::uint64_t across_ns, std::uint64_t yield_ns);
PROBE_FOUND SpinFound(std::uint64_t gap_ns, std::uint64_t waited_ns, std::uint64_t bound_ns);

// The lead covers this machine's wake-up from idle, timer included: its 90th percentile,
// learnt from the wake-ups that did not wait for the processor (10-110 us here; a few us
// on bare metal kept out of deep idle, up to a few hundred out of it, where the lead
// stops at LEAD_MAX_NS and the rest reads as before), plus a margin, and at least
// LEAD_MIN_NS. The lead's timer ends every other task's sleep due by then, up to its
// timer slack (the kernel's default 50 us) early: with leads of 40 us, work that would
// have started just after the probe time started just before it (traced under 15 x 50 %
// in 1 ms bursts: 3 % of the probes had work begin 15-25 us before their time, and the
// probe times met the processors busy 50.4 % of the time against 48.7 %, read 1.1-1.4
// points high); with a lead longer than the slack, work so woken would have started
// before the probe time anyway. A margin that long on top of the wake-up cost a partly
// busy machine twice the counting time; the floor costs it half again.
// Only a thread that found its processor busy within the last LEAD_HOLD_NS leads, so an
// idle machine seldom pays for it, and work that wakes too seldom to keep it leading is
// too seldom to misread much.
struct WAKE_LATENCY {
    std::uint64_t q90_ns = 50'000;  // the estimate, moved a step at each wake-up seen
};
inline constexpr std::uint64_t LATENCY_STEP_NS = 250;  // down; up nine times as far
inline constexpr std::uint64_t LEAD_MARGIN_NS = 20'000;
inline constexpr std::uint64_t LEAD_MIN_NS = 60'000;  // the default timer slack and 10 us
inline constexpr std::uint64_t LEAD_HOLD_NS = 200'000'000;
void WakeLatencySeen(WAKE_LATENCY& latency, std::uint64_t latency_ns);
std::uint64_t ProbeLead(const WAKE_LATENCY& latency);

struct PROBE_TALLY {
    std::uint64_t probes = 0;  // candidates passed
    std::uint64_t prompt = 0;  // of those, found idle
    std::uint64_t near = 0;    // of the busy ones, found within twice the bound
};

// A thread that was off the run queue past its probe time for longer than this was not
// waiting for its processor then: it was stopped (SIGSTOP of the process), or the host
// held the whole virtual processor. Nobody saw the processor over that time, so its
// candidates go uncounted, and so does the probe, whose verdict was made at a moment
// of the stop's choosing: a counting process stopped for 5 s once posted one sample of
// 85-94 % on an idle machine, its first probes counting the whole stop as busy. Above
// any wake-up from idle (50-200 us on the machines measured, the floor 300 us).
inline constexpr std::uint64_t UNSEEN_NS = 2'000'000;

// One wake-up at `now` for the probe time `target`, kept from `keep` candidates;
// `target` moves on to the first candidate still to come. `waited_ns` is how long the
// thread then waited on the run queue, up to `now` (where unknown, the time since the
// probe time). A probe that waited for its processor found it busy, and so did every
// later candidate that passed while it waited; candidates that passed before the wait
// began fell into a wake-up from deep idle or a stop, when nobody saw the processor,
// and pass uncounted. A prompt probe counts alone. `next` gives the candidate after its
// argument (NextProbeTime, or a fixed step in a test); candidates in the shade are
// never given, so they pass uncounted too.
template <class NEXT>
PROBE_TALLY ProbeTally(std::uint64_t& target, std::uint64_t now, std::uint64_t waited_ns, PROBE_FOUND found,
                       unsigned keep, NEXT&& next) {
    PROBE_TALLY tally;
    const std::uint64_t seen_from = waited_ns < now ? now - waited_ns : 0;  // on the run queue since
    const bool seen = seen_from <= target || seen_from - target <= UNSEEN_NS;
    if (seen) tally.probes = keep;
    for (target = next(target); target <= now; target = next(target))
        if (seen && found != PF_IDLE && target >= seen_from) ++tally.probes;
    if (seen && found == PF_IDLE) tally.prompt = keep;
    if (seen && found == PF_BUSY_NEAR) tally.near = keep;
    return tally;
}

// The rate rule: how many candidates a processor's next probe is kept from, from its
// recent readings, so that what is held the same on every processor is the
// uncertainty of its reading, not its probe count. n probes of a processor busy a
// share p of the time read it with a variance of p(1 - p)/n, so a rate of 4p(1 - p) of
// the candidates holds it at what every candidate gives a half busy processor (3.5
// points at 300 ms, 2 at 1 s): a half or a quarter busy processor keeps every
// candidate, one busy a tenth of the time one in three. Keeping one in two at half
// load halved what the counting takes of a partly busy machine, but beside another
// copy's counting 15 x 50 % then read 2 points low, against 1 at every candidate. Every
// probe of an idle processor wakes it (45-65 us on a virtual machine, and a timer
// interrupt a laptop pays for), so an idle one keeps one in PROBE_KEEP_IDLE_MOST, a
// probe about every 130 ms. Every probe of a full one sits queued behind the work at a
// tick, where the scheduler's balancer sends another processor a function-call
// interrupt to look for work to pull; it keeps one in PROBE_KEEP_FULL_MOST, fewer
// being cheap but making a rare idle moment weigh for too long a stretch of a pegged
// processor's graph.
// `p` is the busy share of the candidates counted lately, each weighed down by its age
// with a time constant of RATE_MEMORY_NS, about one sample at the default interval (200
// candidates); one busy probe of an idle processor is a third of those, so rates rise
// at once. A thread starts with no readings, as for a half busy processor. The half
// candidate of doubt either way that ProbeKeep gives every share holds an idle
// processor near one in 100 over that memory, whatever PROBE_KEEP_IDLE_MOST above it;
// twice the memory and one in 200 halved an idle machine's wake-ups, but an idle
// processor's samples then spiked where a probe met a moment of other work (4.6 % on
// average against 1.0, spread 8.6 points against 3.5).
// A finding against the processor's lean, a busy probe of one that has read mostly idle
// lately or a prompt one of one mostly full, moves the rate as RATE_SURPRISE_MOST
// candidates would, not as the `keep` it was drawn at (the counts take it at its weight,
// as ever). Read at its keep, a moment of the window's or the X server's work met by an
// idle processor's probe made a third of its readings, so every candidate was kept, and
// more than one in 100 for over a second after; read so, the rate still rises at once,
// to one in six, and a processor a hundredth busy is woken half as often.
inline constexpr unsigned RATE_SURPRISE_MOST = 8;
inline constexpr unsigned PROBE_KEEP_IDLE_MOST = 100;
inline constexpr unsigned PROBE_KEEP_FULL_MOST = 32;
inline constexpr std::uint64_t RATE_MEMORY_NS = 300'000'000;
struct PROBE_RATE {
    double counted = 0;       // candidates counted lately, each weighed by e^(-age / RATE_MEMORY_NS)
    double busy = 0;          // of those, found busy
    std::uint64_t at_ns = 0;  // when last moved
};
// What a probe was kept from. Each candidate is kept one in `keep` at random, but never
// more than PROBE_GAP_MOST candidates in a row pass unprobed: that one is kept for
// sure, so a load that starts on an idle processor meets a probe within about 300 ms
// whatever the draw (at random, one in seven gaps of an idle processor would be
// longer). Each probe counts for as many candidates as the chance it was kept at
// stands for, its `weight`: `keep`, or 1 for the one kept for sure. So the counts stay a
// fair sample whatever the rates, since each candidate's chance is set before it comes.
// The rate rule reads a probe at its `keep`: a sure one that finds work raises the rate
// as much as any other.
inline constexpr unsigned PROBE_GAP_MOST = 200;
struct PROBE_DRAW {
    unsigned keep = 1;    // the rate in force when it was drawn
    unsigned weight = 1;  // the candidates it counts for
};
void ProbeRateSeen(PROBE_RATE& rate, const PROBE_TALLY& tally, std::uint64_t now_ns);
unsigned ProbeKeep(const PROBE_RATE& rate);
// A tally of a probe counted at its weight, as the rate rule reads it: at its keep.
PROBE_TALLY TallyAsDrawn(PROBE_TALLY tally, PROBE_DRAW drawn);

// A probe can run at once on a busy processor where another scheduling group's turn
// ends (another copy's probe, other sessions' work): the scheduler then picks the
// probe's group ahead of the work. On a processor probed every candidate, such a probe
// weighed one candidate against its neighbours' waits; on a full one probed every
// 48 ms it weighs as much as they do, and 15 x 100 % under other sessions' loads read
// 87 % where the machine was 99 % busy. So a prompt probe of a processor that has read
// nearly full lately looks again CONFIRM_GAP_NS later: one that then has to wait found
// the work there. Rare (a full processor's probes seldom run at once), so cheap; and a
// processor with idle stretches of milliseconds keeps its prompt probes. Beside another
// copy's counting, a look 20 us later still ran at once as often as the first (3 % of a
// full processor's probes, waiting 5-30 us, so it read 98.9 %, its 300 ms samples
// spread by 4.6 points): the work had not had the processor back yet. From 50 us on,
// hardly any did: 100.0 %, spread 0.03.
inline constexpr double CONFIRM_FROM_SHARE = 0.9;
inline constexpr std::uint64_t CONFIRM_GAP_NS = 50'000;
bool ProbeConfirmWanted(const PROBE_RATE& rate);
// Whether to keep a candidate, one in `keep` at random.
bool ProbeKept(PROBE_RANDOM& random, unsigned keep);

// After a tally made at `now` of a probe drawn as `drawn`, with `target` moved on by it:
// the rate's readings, and `target` on to the next candidate kept; what that one was
// kept from.
template <class NEXT>
PROBE_DRAW KeepNextProbe(PROBE_RANDOM& random, std::uint64_t& target, PROBE_RATE& rate, const PROBE_TALLY& tally,
                         PROBE_DRAW drawn, std::uint64_t now, NEXT&& next) {
    ProbeRateSeen(rate, TallyAsDrawn(tally, drawn), now);
    const unsigned keep = ProbeKeep(rate);
    for (unsigned passed = 1; passed < PROBE_GAP_MOST; ++passed, target = next(target))
        if (ProbeKept(random, keep)) return {keep, keep};
    return {keep, 1};
}
