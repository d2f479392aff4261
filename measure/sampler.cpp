// The sampler: once per interval, the counter's advance as a rate against the
// highest rate seen, posted to the client as the usage in percent.
#include "counting.h"
#include "cycle.h"
#include "globals.h"
#include "measure.h"
#include "settings.h"
#include "vantro.h"

void MonitorLoop(ULONG warmup_msec) {
    MeasureThreadBegins();
    GINFOSEG* pgseg;
    LINFOSEG* plinfoseg;
    if (DosGetInfoSeg(&pgseg, &plinfoseg)) {
        WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);  // no timer, no measurement
    } else {
        std::uint64_t start_nsecs = 0;
        DosTmrQueryTime(&start_nsecs);
        SAMPLER state = SamplerStart(CounterRead(), pgseg->msecs, start_nsecs);
        DosSleep(warmup_msec);
        while (running.load()) {
            ULONG current_msecs = pgseg->msecs;
            std::uint64_t current_nsecs = 0;
            DosTmrQueryTime(&current_nsecs);
            std::optional<USHORT> freepercent = SampleCycle(state, CounterRead(), current_msecs, current_nsecs);
            if (freepercent && running.load())
                WinPostMsg(hwndWindow, WM_SAMPLE, MPFROMSHORT(*freepercent), MPVOID);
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
void MonitorLoopThread() { MonitorLoop(3000); }
