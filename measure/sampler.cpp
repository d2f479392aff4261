// The sampler: once per interval, the share of the period's probes that found their
// processor busy, posted to the client as the usage in percent, with each processor's
// own share from the same pass over the counters kept for the window to read.
#include <algorithm>

#include "cycle.h"
#include "globals.h"
#include "measure.h"
#include "processors.h"
#include "settings.h"
#include "vantro.h"
#include "watch.h"

namespace {

// Posted when the counters stop moving and again when they move: a stalled counting
// posts no made-up sample, and the window says why its graph stands still.
void PostStall(bool stalled) { WinPostMsg(hwndWindow, WM_STALLED, MPFROMSHORT(stalled ? 1 : 0), MPVOID); }

// Sampler thread only: static, not on its 64 KiB stack.
PROCESSOR_READING readings[MAX_PROCESSORS];
PROCESSORS_SAMPLER processors_state;
USHORT processor_percent[MAX_PROCESSORS];
ULONG sample_number;

// The total and every processor from one reading of the counters.
std::optional<USHORT> SampleAll(SAMPLER& state, ULONG current_msecs) {
    ULONG n = ProcessorsRead(readings, MAX_PROCESSORS);
    std::optional<USHORT> usage = SampleCycle(state, ReadingsSum(readings, n), current_msecs);
    if (!usage) return usage;  // the processors' probes roll into the next period with the total's
    ProcessorsCycle(processors_state, readings, n, processor_percent);
    ProcessorSamplesWrite(sample_number, processor_percent, n);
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
        SAMPLER state = SamplerStart(ReadingsSum(readings, n), pgseg->msecs);
        ProcessorsStart(processors_state, readings, n);
        bool stalled = false;
        DosSleep(warmup_msec);
        while (running.load()) {
            ULONG current_msecs = pgseg->msecs;
            std::optional<USHORT> freepercent = SampleAll(state, current_msecs);
            if (running.load()) {
                if (freepercent && stalled) PostStall(stalled = false);
                // mp2: which of the kept processor samples goes with this total.
                if (freepercent && WinPostMsg(hwndWindow, WM_SAMPLE, MPFROMSHORT(*freepercent), MPARAM(sample_number)))
                    ++sample_number;
                if (!freepercent && !stalled && CountingStalled(state, current_msecs)) PostStall(stalled = true);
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
