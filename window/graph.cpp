#include "graph.h"

#include <cstdio>

#include "settings.h"

SHORT useage[HISTORY_SLOTS];
USHORT maxpoint = HISTORY_FULL;
POINTL points[HISTORY_SLOTS];
POINTL ptl;
char string[CAPTION_SIZE];

void HistoryStep(SHORT* history, USHORT& newest, USHORT slide, MPARAM sample) {
    USHORT loop_var;
    if (newest < HISTORY_FULL) {
        newest += 1;
    } else if (slide) {
        for (loop_var = 0; loop_var < HISTORY_FULL; ++loop_var) history[loop_var] = history[loop_var + 1];
    } else {
        // Always 33: only reached with the history full. The entry at 100 is lost.
        USHORT shift_size = USHORT(newest / 3);
        for (loop_var = 0; loop_var + shift_size < HISTORY_FULL; ++loop_var)
            history[loop_var] = history[loop_var + shift_size];
        newest = USHORT(HISTORY_FULL - shift_size);
    }
    history[newest] = SHORT(SHORT1FROMMP(sample));
}

void GraphVertices(const SHORT* history, const RECTL& rect, POINTL* vertices) {
    // 10 x (width + 1) and 10 x height; products in 32 bits, wrapping for absurd sizes
    // instead of overflowing a signed multiply.
    LONG xsize = LONG(ULONG(rect.xRight - rect.xLeft) * 1000u + 1000u) / 100;
    ULONG ysize = ULONG(rect.yTop - rect.yBottom) * 10u;
    for (USHORT loop_var = 0; loop_var < GRAPH_VERTICES; ++loop_var) {
        vertices[loop_var].x = LONG(ULONG(loop_var) * ULONG(xsize) / 1000u);
        // The sample zero-extended: a stored 0xFFFF counts as 65535, not -1.
        vertices[loop_var].y = LONG(ULONG(USHORT(history[loop_var])) * ysize / 1001u);
    }
}

void CaptionText(ULONG interval, char* text, std::size_t size) {
    if (interval < MSEC_PER_SEC)
        std::snprintf(text, size, "Interval : %lu msec", static_cast<unsigned long>(interval));
    else if (interval < MSEC_PER_MIN)
        std::snprintf(text, size, "Interval : %.1f sec", double(interval) / MSEC_PER_SEC);
    else
        std::snprintf(text, size, "Interval : %.1f min", double(interval) / MSEC_PER_MIN);
}

LONG ColorStep(LONG color) {
    LONG next = LONG(ULONG(color) + 1u);
    return next > CLR_PALEGRAY ? 0 : next;
}

const char* CountingText(USHORT group) {
    static const char* const texts[CG_COUNT] = {
        "Processor usage in percent.",
        "Processor usage in percent, counted at the lowest weight in a session of its own: "
        "work from any of your sessions comes first.",
        "Processor usage in percent, counted at the idle priority: all other work comes first.",
        "Processor usage in percent, counted in the control group vantro was started in: "
        "work in other control groups shares the processors with the counting and reads as less than it is.",
        "Processor usage in percent, counted in a session of its own, but the kernel refused it the lowest "
        "weight: work from other sessions shares the processors with the counting and reads as less than it is.",
        "Processor usage in percent, counted in the session vantro was started in: "
        "work from other sessions shares the processors with the counting and reads as less than it is.",
    };
    return group < CG_COUNT ? texts[group] : texts[CG_UNKNOWN];
}
