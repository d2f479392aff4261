// The sampler: once per interval, the share of the period's probes that found their
// processor busy, posted to the client as the usage in percent.
#include "cycle.h"
#include "globals.h"
#include "measure.h"
#include "settings.h"
#include "vantro.h"
#include "watch.h"

namespace {
// Posted when the counters stop moving and again when they move: a stalled counting
// posts no made-up sample, and the window says why its graph stands still.
void PostStall(bool stalled) { WinPostMsg(hwndWindow, WM_STALLED, MPFROMSHORT(stalled ? 1 : 0), MPVOID); }
}  // namespace

void MonitorLoop(ULONG warmup_msec) {
    MeasureThreadBegins();
    GINFOSEG* pgseg;
    LINFOSEG* plinfoseg;
    if (DosGetInfoSeg(&pgseg, &plinfoseg)) {
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);  // no timer, no measurement
    } else {
        SAMPLER state = SamplerStart(CounterRead(), pgseg->msecs);
        bool stalled = false;
        DosSleep(warmup_msec);
        while (running.load()) {
            ULONG current_msecs = pgseg->msecs;
            std::optional<USHORT> freepercent = SampleCycle(state, CounterRead(), current_msecs);
            if (running.load()) {
                if (freepercent && stalled) PostStall(stalled = false);
                if (freepercent) WinPostMsg(hwndWindow, WM_SAMPLE, MPFROMSHORT(*freepercent), MPVOID);
                if (!freepercent && !stalled && CountingStalled(state, current_msecs)) PostStall(stalled = true);
            }
            // A new interval cuts the wait short and starts its own from there, so the
            // next sample comes one new interval after the change. 0 ms waits for
            // nothing; the cycle then posts at most one sample per millisecond.
            while (DosWaitWakeup(IntervalLoad()) == 0 && running.load()) {
            }
        }
    }
    MeasureThreadEnds();
    DosExit(EXIT_THREAD, 0);
}

// A fixed warm-up before the first sample, whatever the interval: a change during it
// applies from the first sample on.
void MonitorLoopThread() { MonitorLoop(WARMUP_MSEC); }
