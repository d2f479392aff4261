#include "graph.h"

#include <cstdio>
#include <cstring>

#include "measure.h"
#include "reading.h"
#include "settings.h"

GRAPH_STATE graph;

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

USHORT GraphVertices(const SHORT* history, USHORT newest, const RECTL& rect, POINTL* vertices) {
    if (newest > HISTORY_FULL) newest = HISTORY_FULL;
    // Sliding, or full just before a jump, the oldest of the 101 falls off the left edge,
    // so that the newest lands on the last vertex and every vertex keeps its place.
    const USHORT count = newest < GRAPH_VERTICES ? USHORT(newest + 1) : USHORT(GRAPH_VERTICES);
    const SHORT* shown = history + (newest + 1 - count);
    // 10 x (width + 1) and 10 x height; products in 32 bits, wrapping for absurd sizes
    // instead of overflowing a signed multiply.
    LONG xsize = LONG(ULONG(rect.xRight - rect.xLeft) * 1000u + 1000u) / 100;
    ULONG ysize = ULONG(rect.yTop - rect.yBottom) * 10u;
    for (USHORT loop_var = 0; loop_var < GRAPH_VERTICES; ++loop_var) {
        vertices[loop_var].x = LONG(ULONG(loop_var) * ULONG(xsize) / 1000u);
        // The sample zero-extended: a stored 0xFFFF counts as 65535, not -1.
        vertices[loop_var].y = LONG(ULONG(USHORT(shown[loop_var])) * ysize / 1001u);
    }
    return count;
}

void CaptionText(ULONG interval, char* text, std::size_t size) {
    char value[CAPTION_SIZE];
    CaptionValue(interval, value, sizeof value);
    std::snprintf(text, size, "Interval : %s", value);
}

namespace {

struct UNIT {
    unsigned long long msec;  // milliseconds per unit
    unsigned long long next;  // shown as the next unit from this many on
    const char* name;
};
constexpr UNIT SPAN_UNITS[] = {
    {1, 1000, "ms"}, {1000, 60, "s"}, {60000, 60, "min"}, {3600000, ~0ull, "h"},
};

// "30 s", "1.5 s", "8.3 min", "1 min": one decimal below ten, none from ten on, and
// none for a whole number; rounded half up. msec up to 100 x (2^32 - 1).
void SpanText(unsigned long long msec, char* text, std::size_t size) {
    for (const UNIT& unit : SPAN_UNITS) {
        unsigned long long whole = (msec + unit.msec / 2) / unit.msec;
        if (whole >= unit.next) continue;
        unsigned long long tenths = (msec * 10 + unit.msec / 2) / unit.msec;
        if (tenths < 100 && tenths % 10 != 0)
            std::snprintf(text, size, "%llu.%llu %s", tenths / 10, tenths % 10, unit.name);
        else
            std::snprintf(text, size, "%llu %s", tenths < 100 ? tenths / 10 : whole, unit.name);
        return;
    }
}

}  // namespace

void TipText(std::optional<SHORT> sample, ULONG interval, char* text, std::size_t size) {
    char reading[64], span[32];
    if (sample) {
        std::snprintf(reading, sizeof reading, "CPU %u %%", unsigned(USHORT(*sample)));
    } else {  // no made-up reading before the first sample
        SpanText(WARMUP_MSEC, span, sizeof span);
        std::snprintf(reading, sizeof reading, "CPU: first sample %s after start", span);
    }
    SpanText((unsigned long long)GRAPH_VERTICES * interval, span, sizeof span);
    std::snprintf(text, size, "%s\ntop edge = 100 %%\n%d samples \u2248 %s", reading, GRAPH_VERTICES, span);
}

LONG ColorStep(LONG color) {
    LONG next = LONG(ULONG(color) + 1u);
    return next > CLR_PALEGRAY ? 0 : next;
}

const char* CountingText(USHORT group) {
    static const char* const texts[CG_COUNT] = {
        "",
        "counting: own session, lowest weight",
        "counting: idle priority, root group",
        "counting: in vantro's cpu cgroup",
        "counting: own session, weight refused",
        "counting: in vantro's session",
    };
    return group < CG_COUNT ? texts[group] : texts[CG_UNKNOWN];
}

void ProcessorSetText(const bool* on, unsigned n, unsigned online, char* text, std::size_t size) {
    if (size == 0) return;
    text[0] = 0;
    unsigned probed = 0;
    for (unsigned i = 0; i < n; ++i) probed += on[i] ? 1 : 0;
    if (probed == 0 || probed >= online) return;
    int used = std::snprintf(text, size, "counting processors ");
    // Runs of ids as "0-3", single ids alone, comma-separated; cut short with "..." when
    // the text would not fit (a scattered set on a large machine).
    bool first = true;
    for (unsigned i = 0; i < n && used >= 0 && std::size_t(used) < size; ++i) {
        if (!on[i]) continue;
        unsigned last = i;
        while (last + 1 < n && on[last + 1]) ++last;
        char run[32];
        if (last == i)
            std::snprintf(run, sizeof run, "%s%u", first ? "" : ", ", i);
        else
            std::snprintf(run, sizeof run, "%s%u-%u", first ? "" : ", ", i, last);
        if (std::size_t(used) + std::strlen(run) + 16 >= size) {
            used += std::snprintf(text + used, size - std::size_t(used), ", ...");
            break;
        }
        used += std::snprintf(text + used, size - std::size_t(used), "%s", run);
        first = false;
        i = last;
    }
    if (used >= 0 && std::size_t(used) < size) std::snprintf(text + used, size - std::size_t(used), " of %u", online);
}
