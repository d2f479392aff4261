// The sampler: once per interval, each processor's share of the period's probes that
// found it busy, and their mean posted to the client as the usage in percent, with each
// processor's own share from the same pass over the counters kept for the window to read.
#include <algorithm>

#include "cycle.h"
#include "globals.h"
#include "measure.h"
#include "processors.h"
#include "settings.h"
#include "vantro.h"
#include "watch.h"

namespace {

// Posted when samples stop (the counters stand still, or the counting's cpu quota held
// them) and again when they come: a held counting posts no made-up sample, and the
// window says why its graph stands still.
void PostHeld(USHORT why) { WinPostMsg(hwndWindow, WM_STALLED, MPFROMSHORT(why), MPVOID); }

// Sampler thread only: static, not on its 64 KiB stack.
PROCESSOR_READING readings[MAX_PROCESSORS];
PROCESSORS_SAMPLER processors_state;
USHORT processor_percent[MAX_PROCESSORS];
ULONG sample_number;

// The total and every processor from one reading of the counters.
std::optional<USHORT> SampleAll(SAMPLER& state, ULONG current_msecs) {
    ULONG n = ProcessorsRead(readings, MAX_PROCESSORS);
    COUNT_READING total = ReadingsSum(readings, n);
    total.throttled = CountingThrottled();  // after the counts
    if (!SampleCycle(state, total, current_msecs)) {
        if (state.throttled)  // each processor's held probes are dropped with the total's
            for (ULONG i = 0; i < n && i < MAX_PROCESSORS; ++i) processors_state.last[i] = readings[i].count;
        return std::nullopt;  // else the processors' probes roll into the next period with the total's
    }
    std::optional<USHORT> usage = ProcessorsCycle(processors_state, readings, n, processor_percent);
    if (usage) ProcessorSamplesWrite(sample_number, processor_percent, n);
    return usage;
}

}  // namespace

void MonitorLoop(ULONG warmup_msec) {
    MeasureThreadBegins();
    GINFOSEG* pgseg;
    LINFOSEG* plinfoseg;
    if (DosGetInfoSeg(&pgseg, &plinfoseg)) {
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);  // no timer, no measurement
    } else {
        ULONG n = ProcessorsRead(readings, MAX_PROCESSORS);
        COUNT_READING start = ReadingsSum(readings, n);
        start.throttled = CountingThrottled();  // as it stands: quota periods before this window are not this one's
        SAMPLER state = SamplerStart(start, pgseg->msecs);
        ProcessorsStart(processors_state, readings, n);
        USHORT held = 0;  // as last posted: 0, HELD_STALLED or HELD_THROTTLED
        DosSleep(warmup_msec);
        while (running.load()) {
            ULONG current_msecs = pgseg->msecs;
            std::optional<USHORT> freepercent = SampleAll(state, current_msecs);
            if (running.load()) {
                USHORT why = held;
                if (freepercent) why = 0;
                else if (CountingStalled(state, current_msecs)) why = HELD_STALLED;
                else if (state.throttled) why = HELD_THROTTLED;
                if (why != held) PostHeld(held = why);
                // mp2: which of the kept processor samples goes with this total.
                if (freepercent && WinPostMsg(hwndWindow, WM_SAMPLE, MPFROMSHORT(*freepercent), MPARAM(sample_number)))
                    ++sample_number;
            }
            // A new interval cuts the wait short and starts its own from there, so the
            // next sample comes one new interval after the change. 0 ms waits for the
            // next millisecond, as 1 ms does: the clock counts no finer, so a cycle
            // sooner would post nothing and only spin.
            while (DosWaitWakeup(std::max<ULONG>(IntervalLoad(), 1)) == 0 && running.load()) {
            }
        }
    }
    MeasureThreadEnds();
    DosExit(EXIT_THREAD, 0);
}

// A fixed warm-up before the first sample, whatever the interval: a change during it
// applies from the first sample on.
void MonitorLoopThread() { MonitorLoop(WARMUP_MSEC); }
