// The counting process's side: one thread per processor the process may run on, each
// bound to its processor at the idle class, probing whether it is idle and counting
// the probes in the shared record; and a watcher that starts threads for processors
// that come online later. Runs in the counting process only, so it posts nothing:
// failures go into the record, where the windows' counting side reads them. The
// process itself (fork, session, group, mapping, end) is platform/process.cpp's.
#include <atomic>
#include <thread>

#include "counters.h"
#include "counting.h"
#include "measure.h"
#include "probe.h"

namespace {

// Under ThreadSanitizer the stacks are 32 times larger, and 1024 of them would put the
// program's static data out of reach of its code: processors above 255 go uncounted.
constexpr unsigned MAX_THREADS = THREAD_SANITIZER ? 256 : MAX_PROCESSORS;

// A probe needs little stack; untouched pages cost no memory (64 MiB of address space,
// 512 MiB under ThreadSanitizer), and a window's process never touches them. One per
// processor id, so a processor that goes and comes back keeps its thread.
alignas(64) BYTE counting_stacks[MAX_THREADS][THREAD_STACK_BYTES];
alignas(64) BYTE watcher_stack[THREAD_STACK_BYTES];
bool started[MAX_THREADS];  // the watcher's thread only, once the first threads run
COUNTERS* shared;
// The stretch of each tick period left unprobed: its size found once, its place
// again every minute, since a suspend may move the tick grid. The watcher writes,
// the threads read; period 0 = none (yet).
struct {
    std::atomic<std::uint64_t> period{0}, tick{0}, from{0}, to{0};
} shade;
constexpr unsigned SHADE_EVERY = 60;  // watcher rounds, HOTPLUG_MSEC each
bool shade_pending = true;            // the ticks not seen yet; the watcher's

TICK_SHADE CurrentShade() {
    TICK_SHADE now;
    now.period_ns = shade.period.load(std::memory_order_acquire);
    if (now.period_ns == 0) return now;
    now.tick_ns = shade.tick.load(std::memory_order_relaxed);
    now.from_ns = shade.from.load(std::memory_order_relaxed);
    now.to_ns = shade.to.load(std::memory_order_relaxed);
    return now;
}

// FALSE where the ticks could not be seen (a machine too busy for this thread), to
// be tried again soon; TRUE where the shade is placed or none is wanted.
bool PlaceShade() {
    std::uint64_t period = 0, tick = 0;
    if (DosQueryTickGrid(&period, &tick) != 0) return false;
    if (shade.period.load(std::memory_order_relaxed) != 0) {
        shade.tick.store(tick, std::memory_order_relaxed);
        return true;
    }
    TICK_SHADE found = TickShade(period, tick, DosQuerySchedulerSlice());
    if (found.period_ns == 0) return true;
    shade.tick.store(found.tick_ns, std::memory_order_relaxed);
    shade.from.store(found.from_ns, std::memory_order_relaxed);
    shade.to.store(found.to_ns, std::memory_order_relaxed);
    shade.period.store(found.period_ns, std::memory_order_release);
    return true;
}
unsigned first_threads;  // the threads started at the start; COUNTING_ON once all probe

// How often the watcher looks for processors that came online, and how often a
// thread whose processor went offline tries to go back to it.
constexpr ULONG HOTPLUG_MSEC = 1000;

// The processor of the thread being started; CountingMain waits until it is taken.
constexpr unsigned NO_SLOT = ~0u;
std::atomic<unsigned> handoff{NO_SLOT};

// A cpu quota the counting process could not leave holds every probe with the group's
// work; the probes then publish the throttling they saw, only ever growing. True where
// it grew since `mine`, this thread's previous look: the probe may have been held, and
// counts for nothing (its counts would reach the windows apart from the growth).
bool under_quota;
bool NoteThrottling(std::uint64_t& mine) {
    std::uint64_t periods = 0;
    if (DosQueryThrottling(&periods) != 0 || periods == mine) return false;
    mine = periods;
    std::uint64_t seen = shared->throttled.load(std::memory_order_relaxed);
    while (seen < periods && !shared->throttled.compare_exchange_weak(seen, periods, std::memory_order_relaxed)) {
    }
    return true;
}

// The first failure is kept, with its error number, for the windows to tell.
void CountingFails(COUNTING_CALL call, ULONG error) {
    ULONG none = CC_NONE;
    if (!shared->failed_call.compare_exchange_strong(none, call)) return;
    shared->failed_error.store(error);
    shared->state.store(COUNTING_FAILED);
}

std::uint64_t Now() {
    std::uint64_t nsecs = 0;
    DosTmrQueryTime(&nsecs);
    return nsecs;
}

// Until the thread is bound to its processor and runs there: a processor taken
// offline moves its threads elsewhere, where their probes would count another
// processor twice, and one that is offline cannot be bound to.
void ParkUntilOnProcessor(unsigned cpu) {
    while (DosBindThread(USHORT(cpu)) != 0 || DosQueryCurrentProcessor() != cpu) DosSleep(HOTPLUG_MSEC);
}

void ReturnToProcessor(unsigned cpu, PROCESSOR_COUNT& count) {
    count.on.store(0);
    shared->counting.fetch_sub(1);
    ParkUntilOnProcessor(cpu);
    count.on.store(1);
    shared->counting.fetch_add(1);
}

// How a probe's thread got to its probe time.
struct PROBE_WAKE {
    std::uint64_t now = 0;       // the clock once at or past the probe time
    std::uint64_t timer_at = 0;  // when the timer that woke the thread was due
    std::uint64_t ran_at = 0;    // when the thread first ran after it
    bool early = false;          // woke before the probe time, with its times then in `woken`
    THREAD_TIMES woken{};
    std::optional<std::uint64_t> gap;  // spun: how long it may have been off its processor at the probe time
};

// Sleeps to `lead` before `target`, then spins up to it; `last`: the thread's times
// after its previous probe.
PROBE_WAKE WakeForProbe(std::uint64_t target, std::uint64_t lead, const THREAD_TIMES& last) {
    PROBE_WAKE wake;
    wake.timer_at = target - lead;
    DosSleepUntil(wake.timer_at);
    wake.now = wake.ran_at = Now();
    if (wake.now >= target || DosQueryThreadTimes(&wake.woken) != 0) return wake;
    wake.early = true;
    if (wake.woken.waited_ns - last.waited_ns < WAIT_BOUND_MIN_NS) {
        std::uint64_t before = wake.now, yielded = wake.now;
        while ((wake.now = Now()) < target) {
            before = wake.now;
            if (wake.now - yielded >= SPIN_YIELD_NS) {
                DosSleep(0);
                yielded = Now();
            }
        }
        const std::uint64_t across = wake.now - before;
        before = wake.now;
        DosSleep(0);  // what waits now runs now
        wake.now = Now();
        wake.gap = SpinGap(across, wake.now - before);
        return wake;
    }
    // The processor was busy when the timer came, and what let the thread run since may
    // have been another group's turn (another copy's probe ending), with the work still
    // waiting: a spin would hold the processor from the work and read it idle. So the
    // probe time decides, as without a lead.
    wake.timer_at = target;
    DosSleepUntil(target);
    wake.now = wake.ran_at = Now();
    return wake;
}

// Ends with the counting process, never before: no flag to test.
[[noreturn]] void ProbeLoop(unsigned cpu, PROCESSOR_COUNT& count) {
    PROBE_RANDOM random{Now() ^ (std::uint64_t(cpu) << 48)};
    TICK_SHADE shade_now = CurrentShade();  // as the watcher last placed it, once a wake-up
    auto next = [&](std::uint64_t after) { return NextProbeTime(random, after, shade_now); };
    THREAD_TIMES first{}, last{};
    const bool know_waits = DosQueryThreadTimes(&first) == 0;
    last = first;
    std::uint64_t target = next(Now());
    PROBE_DRAW drawn;  // what `target` was kept from
    PROBE_RATE rate;
    WAKE_LATENCY latency;
    std::uint64_t busy_at = 0;  // when a probe last found the processor busy
    std::uint64_t throttled_seen = shared->throttled.load(std::memory_order_relaxed);
    for (;;) {
        // Only a thread that can tell a wait from the host's delay leads.
        const std::uint64_t lead = know_waits && target - busy_at < LEAD_HOLD_NS ? ProbeLead(latency) : 0;
        const PROBE_WAKE wake = WakeForProbe(target, lead, last);
        const std::uint64_t now = wake.now;
        shade_now = CurrentShade();
        std::optional<std::uint64_t> waited;  // on the run queue since the last timer, or in the spin
        std::uint64_t waited_first = 0;       // on the run queue before the thread first ran
        std::uint64_t bound = WAIT_BOUND_MIN_NS;
        if (THREAD_TIMES times; know_waits && DosQueryThreadTimes(&times) == 0) {
            waited = times.waited_ns - (wake.early ? wake.woken : last).waited_ns;
            waited_first = wake.gap ? wake.woken.waited_ns - last.waited_ns : *waited;
            last = times;
            // The probes' own run so far, on average: what a wait behind another one takes.
            if (times.slices > first.slices) bound = WaitBound((times.run_ns - first.run_ns) / (times.slices - first.slices));
        }
        if (DosQueryCurrentProcessor() != cpu) {
            ReturnToProcessor(cpu, count);
            if (know_waits) DosQueryThreadTimes(&last);
            target = next(Now());
            drawn = {};
            rate = {};
            continue;
        }
        PROBE_FOUND found =
            wake.gap && waited ? SpinFound(*wake.gap, *waited, bound) : ProbeFound(now - target, waited, bound);
        // How long the timer and the wake-up from idle took, where the thread then ran at once.
        if (waited && waited_first < bound) {
            std::uint64_t due = wake.timer_at + waited_first;
            WakeLatencySeen(latency, wake.ran_at > due ? wake.ran_at - due : 0);
        }
        std::uint64_t end = now;  // the tally's end: the second look's, where it found work
        if (found == PF_IDLE && waited && ProbeConfirmWanted(rate)) {
            DosSleepUntil(now + CONFIRM_GAP_NS);
            const std::uint64_t again = Now();
            if (THREAD_TIMES times; DosQueryThreadTimes(&times) == 0) {
                if (times.waited_ns - last.waited_ns >= bound) {
                    found = PF_BUSY;
                    end = again;
                    waited = again - target;  // running or queued from the probe time on
                }
                last = times;
            }
        }
        if (found != PF_IDLE) busy_at = end;
        const bool held = under_quota && NoteThrottling(throttled_seen);  // before the counts
        PROBE_TALLY tally = ProbeTally(target, end, waited.value_or(end - target), found, drawn.weight, next);
        if (held) tally = PROBE_TALLY{};  // no evidence about the processor: no count, no reading for its rate
        drawn = KeepNextProbe(random, target, rate, tally, drawn, end, next);
        // One writer: plain loads and stores keep each add indivisible for readers.
        count.probes.store(count.probes.load(std::memory_order_relaxed) + tally.probes, std::memory_order_relaxed);
        count.near.store(count.near.load(std::memory_order_relaxed) + tally.near, std::memory_order_relaxed);
        if (tally.probes) count.kept.store(count.kept.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        count.prompt.store(count.prompt.load(std::memory_order_relaxed) + tally.prompt, std::memory_order_release);
    }
}

void ProcessorThread() {
    unsigned cpu = handoff.exchange(NO_SLOT, std::memory_order_acq_rel);
    // At a normal priority it would measure nothing true.
    if (USHORT error = DosSetPrty(PRTYS_THREAD, PRTYC_IDLETIME, -31, 0)) {
        CountingFails(CC_IDLE, error);
        DosExit(EXIT_THREAD, 0);
    }
    // Nor elsewhere. A processor found at the start must take its thread; one that came
    // online later may go again before its thread is bound, and is waited for.
    if (USHORT error = DosBindThread(USHORT(cpu))) {
        if (shared->state.load() != COUNTING_ON) {
            CountingFails(CC_BIND, error);
            DosExit(EXIT_THREAD, 0);
        }
        ParkUntilOnProcessor(cpu);
    }
    PROCESSOR_COUNT& count = shared->count[cpu];
    count.on.store(1);
    if (shared->counting.fetch_add(1) + 1 == first_threads) {
        ULONG starting = COUNTING_STARTING;
        shared->state.compare_exchange_strong(starting, COUNTING_ON);  // a failure stays
    }
    ProbeLoop(cpu, count);
}

// 0 = started, else the system's error number.
USHORT StartProcessorThread(unsigned cpu) {
    ULONG in_use = shared->processors.load();
    if (cpu + 1 > in_use) shared->processors.store(cpu + 1);  // before its first probe
    handoff.store(cpu, std::memory_order_release);
    TID tid;
    if (USHORT error = DosCreateThread(ProcessorThread, &tid, counting_stacks[cpu], sizeof counting_stacks[cpu])) {
        handoff.store(NO_SLOT);
        return error;
    }
    // A few tens of microseconds per thread, at the start only.
    while (handoff.load(std::memory_order_acquire) != NO_SLOT) std::this_thread::yield();
    started[cpu] = true;
    return 0;
}

// The processors this process may run on now, below MAX_THREADS; how many.
unsigned QueryProcessors(USHORT (&cpus)[MAX_PROCESSORS]) {
    DosAllowAllProcessors();  // the cpuset's, not the affinity of the window that started it
    ULONG n = DosQueryProcessors(cpus, MAX_PROCESSORS);
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    unsigned kept = 0;
    for (ULONG i = 0; i < n; ++i)
        if (cpus[i] < MAX_THREADS) cpus[kept++] = cpus[i];
    return kept;
}

// At the normal priority of the counting process's group, so that it gets to run on
// a busy machine; once a second.
void HotplugThread() {
    static USHORT cpus[MAX_PROCESSORS];
    for (unsigned round = 0;; ++round) {
        // At once, and every second until the ticks are seen (watching them takes 20 ms
        // at idle, which the probes need not wait for); then, where there is a shade,
        // its place every minute.
        if (shade_pending || (round % SHADE_EVERY == 0 && shade.period.load(std::memory_order_relaxed)))
            shade_pending = !PlaceShade();
        DosSleep(HOTPLUG_MSEC);
        shared->online.store(DosQueryOnlineProcessors());
        unsigned n = QueryProcessors(cpus);
        for (unsigned i = 0; i < n; ++i)
            if (!started[cpus[i]]) StartProcessorThread(cpus[i]);  // else again in a second
    }
}

}  // namespace

void CountingMain(void* counters, COUNTING_GROUP group) {
    static USHORT cpus[MAX_PROCESSORS];
    shared = static_cast<COUNTERS*>(counters);
    shared->group.store(group);
    shared->online.store(DosQueryOnlineProcessors());
    std::uint64_t periods = 0;
    under_quota = DosQueryThrottling(&periods) == 0;
    shared->throttled.store(periods);
    first_threads = QueryProcessors(cpus);
    if (first_threads == 0) {
        CountingFails(CC_PROCESSORS, 0);
        return;
    }
    for (unsigned i = 0; i < first_threads; ++i) {
        if (USHORT error = StartProcessorThread(cpus[i])) {
            CountingFails(CC_CREATE, error);  // threads already started probe on unread
            return;
        }
    }
    TID tid;
    if (USHORT error = DosCreateThread(HotplugThread, &tid, watcher_stack, sizeof watcher_stack))
        CountingFails(CC_CREATE, error);
}
