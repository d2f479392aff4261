#include "cells.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "measure.h"
#include "settings.h"
#include "view.h"

CELLS_STATE cells;

CELLS_STATE::CELLS_STATE() {
    for (auto& history : useage) std::fill(std::begin(history), std::end(history), CELL_NO_SAMPLE);
}

void CellsSample(MPARAM mp2, USHORT newest) {
    ULONG n = ProcessorSamplesRead(mp2, cells.percent, MAX_PROCESSORS);
    cells.slot_count = std::max(cells.slot_count, n);  // a slot once seen keeps its cell, marked while not counted
    CellsStep(cells.useage, cells.slot_count, newest, init.slide, cells.percent, n);
}

namespace {

bool Alone() { return cells.alone >= 0 && ULONG(cells.alone) < cells.slot_count; }

// The layout for the client as it is now, and each cell's newest sample. Shown alone, a
// processor takes the whole grid's area as one cell.
void Lay(HWND hwnd) {
    RECTL rect;
    WinQueryWindowRect(hwnd, &rect);
    cells.layout = GridLayout(Alone() ? 1 : cells.slot_count, rect);
    for (ULONG i = 0; i < cells.slot_count; ++i) cells.newest[i] = cells.useage[i][graph.maxpoint];
}

// Slot of the layout's cell `k`.
ULONG SlotOf(ULONG k) { return Alone() ? ULONG(cells.alone) : k; }

// The drawn part of one history in `cell`, ending on the newest sample: each run of
// counted samples as its own figure, so no line crosses a stretch that was not counted.
void PaintHistory(HPS hPS, const SHORT* history, const RECTL& cell) {
    USHORT oldest = 0;
    const USHORT count = DrawnSamples(graph.maxpoint, &oldest);
    const SHORT* shown = history + oldest;
    CellVertices(shown, count, cell, cells.points);
    USHORT first = 0, length;
    for (USHORT from = 0; (length = CountedRun(shown, from, count, &first)) != 0; from = USHORT(first + length)) {
        GpiMove(hPS, &cells.points[first]);
        if (init.smoothed)
            GpiPolyFillet(hPS, length, &cells.points[first]);
        else
            GpiPolyLine(hPS, length, &cells.points[first]);
    }
}

// A rectangle's outline on its outermost pixels, as four fills: cheaper than a stroked
// line, and the same pixels.
void PaintFrame(HPS hPS, const RECTL& r) {
    const RECTL sides[] = {{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, {r.xLeft, r.yTop - 1, r.xRight, r.yTop},
                           {r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, {r.xRight - 1, r.yBottom, r.xRight, r.yTop}};
    for (const RECTL& side : sides) WinFillRect(hPS, &side, init.line_color);
}

RECTL Grown(const RECTL& r, LONG by) { return RECTL{r.xLeft - by, r.yBottom - by, r.xRight + by, r.yTop + by}; }

// Busiest: a second frame inside and a block in the top-right corner. Focus: a frame
// in the gap around the cell.
void PaintCell(HPS hPS, ULONG slot, const RECTL& cell, bool busiest, bool focused) {
    const SHORT newest = cells.newest[slot];
    PaintFrame(hPS, cell);
    if (busiest) {
        PaintFrame(hPS, Grown(cell, -1));
        const RECTL block{cell.xRight - 8, cell.yTop - 8, cell.xRight, cell.yTop};
        WinFillRect(hPS, &block, init.line_color);
    }
    if (focused) PaintFrame(hPS, Grown(cell, GRID_GAP - 1));
    const RECTL inside = Grown(cell, -2);
    // The label on a row of its own at the top, the graph below it, so a line at 100 %
    // stays clear of it; where that leaves the graph too low, the label goes. In two
    // texts, the number with its gap and then the value, so that the platform's kept
    // texts serve every cell: a few hundred texts, not one for each number and value.
    // The number's row sets the graph's top: a value made smaller to fit moves nothing.
    CellLabel(slot, newest, cells.label, sizeof cells.label);
    const char* gap = std::strstr(cells.label, "  ");
    const LONG number_length = gap ? LONG(gap - cells.label) + 2 : -1;
    const RECTL room{inside.xLeft + 1, inside.yBottom, inside.xRight - (busiest ? 8 : 0), inside.yTop};
    RECTL number = room;
    const bool labelled = WinDrawText(hPS, number_length, cells.label, &number, init.line_color, init.background,
                                      DT_LEFT | DT_TOP | DT_QUERYEXTENT) > 0 &&
                          number.yBottom - inside.yBottom >= MIN_CELL_PLOT_HEIGHT;
    RECTL plot = inside;
    if (labelled) plot.yTop = number.yBottom - 1;  // and a pixel apart
    if (newest == CELL_NOT_COUNTED) {  // marked: a cross, and no line
        const POINTL ends[] = {{inside.xLeft, inside.yBottom}, {inside.xRight - 1, inside.yTop - 1},
                               {inside.xLeft, inside.yTop - 1}, {inside.xRight - 1, inside.yBottom}};
        GpiMove(hPS, &ends[0]);
        GpiPolyLine(hPS, 1, &ends[1]);
        GpiMove(hPS, &ends[2]);
        GpiPolyLine(hPS, 1, &ends[3]);
    } else {
        PaintHistory(hPS, cells.useage[slot], plot);
    }
    if (!labelled) return;
    RECTL text = room;
    WinDrawText(hPS, number_length, cells.label, &text, init.line_color, init.background, DT_LEFT | DT_TOP);
    if (!gap) return;
    RECTL value{number.xRight, room.yBottom, room.xRight, room.yTop};
    WinDrawText(hPS, -1, gap + 2, &value, init.line_color, init.background, DT_LEFT | DT_TOP);
}

// Not counted in the heat map: a shade apart from both colours in use.
LONG MarkedColor() {
    for (LONG c : {CLR_DARKGRAY, CLR_PALEGRAY, CLR_RED})
        if (c != init.background && c != init.line_color) return c;
    return CLR_BLACK;
}

// One row per processor down each band, its shade the usage over the drawn samples.
void PaintHeatMap(HPS hPS, LONG busiest) {
    const GRID_LAYOUT& layout = cells.layout;
    HeatShades(cells.useage, cells.slot_count, graph.maxpoint, cells.shades);
    for (LONG band = 0; band < layout.columns; ++band) {
        const ULONG first = ULONG(band * layout.rows);
        if (first >= cells.slot_count) break;
        const ULONG rows = std::min(ULONG(layout.rows), cells.slot_count - first);
        const RECTL top = CellRect(layout, first), bottom = CellRect(layout, first + rows - 1);
        const RECTL block{top.xLeft, bottom.yBottom, top.xRight, top.yTop};
        GpiDrawShades(hPS, &block, HISTORY_FULL, LONG(rows), cells.shades + first * HISTORY_FULL, init.background,
                      init.line_color, MarkedColor());
    }
    if (busiest >= 0) PaintFrame(hPS, Grown(CellRect(layout, ULONG(busiest)), 1));
    if (cells.focus >= 0 && ULONG(cells.focus) < cells.slot_count) PaintFrame(hPS, Grown(CellRect(layout, ULONG(cells.focus)), 2));
}

}  // namespace

void PaintCells(HWND hwnd) {
    RECTL rect;
    HPS hPS = WinBeginPaint(hwnd, nullptr, &rect);
    WinQueryWindowRect(hwnd, &rect);
    WinFillRect(hPS, &rect, init.background);
    GpiSetColor(hPS, init.line_color);

    Lay(hwnd);
    const GRID_LAYOUT& layout = cells.layout;
    const LONG busiest = Alone() ? -1 : BusiestCell(cells.newest, cells.slot_count);
    if (layout.heat_map) {
        PaintHeatMap(hPS, busiest);
    } else {
        for (ULONG k = 0; k < layout.count; ++k)
            PaintCell(hPS, SlotOf(k), CellRect(layout, k), LONG(k) == busiest, !Alone() && LONG(k) == cells.focus);
    }

    // The total along the bottom, as the total view draws it, with the caption over it.
    PaintHistory(hPS, graph.useage, layout.strip);
    graph.ptl = POINTL{10, 10};
    CaptionText(init.interval, graph.string, sizeof graph.string);
    GpiCharStringAt(hPS, &graph.ptl, LONG(std::strlen(graph.string)), graph.string);
    WinEndPaint(hPS);
}

const char* CellsTip(HWND hwnd, const char* total_tip) {
    if (client_view != VIEW_PROCESSORS) return total_tip;
    Lay(hwnd);
    if (cells.pointed < 0 || ULONG(cells.pointed) >= cells.layout.count) return total_tip;
    const ULONG slot = SlotOf(ULONG(cells.pointed));
    CellTipText(slot, cells.newest[slot], init.interval, cells.tip, sizeof cells.tip);
    return cells.tip;
}

void DescribeCells(HWND hwnd) {
    if (client_view != VIEW_PROCESSORS) {
        if (cells.described) WinSetAccessibleCells(hwnd, "", "", nullptr, 0, -1);  // one chart again
        cells.described = false;
        return;
    }
    cells.described = true;
    Lay(hwnd);
    const GRID_LAYOUT& layout = cells.layout;
    for (ULONG k = 0; k < layout.count; ++k) {
        const ULONG slot = SlotOf(k);
        ACCESSIBLE_CELL& a = cells.access[k];
        a.rect = CellRect(layout, k);
        a.value = cells.newest[slot] == CELL_NOT_COUNTED ? TIP_NO_VALUE : cells.newest[slot];
        CellName(slot, a.name, sizeof a.name);
        CellValueText(cells.newest[slot], a.text, sizeof a.text);
    }
    const SHORT total = graph.useage[graph.maxpoint];
    GroupSummaryText(cells.newest, cells.slot_count, graph.sampled ? std::optional<SHORT>(total) : std::nullopt, cells.summary,
                     sizeof cells.summary);
    WinSetAccessibleCells(hwnd, "Processors", cells.summary, cells.access, layout.count, Alone() ? 0 : cells.focus);
}

void CellsPointer(HWND hwnd, MPARAM mp1) {
    const LONG at = CellAt(cells.layout, POINTL{LONG(SHORT1FROMMP(mp1)), LONG(SHORT2FROMMP(mp1))});
    if (at == cells.pointed) return;
    cells.pointed = at;
    WinInvalidateDescription(hwnd);  // the tip is the new cell's
}

MRESULT CellsKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    if (!(SHORT1FROMMP(mp1) & KC_VIRTUALKEY)) return FALSE;
    const USHORT vk = SHORT2FROMMP(mp2);
    if (vk == VK_NEWLINE || vk == VK_ENTER) {
        if (Alone() || ULONG(cells.focus) >= cells.slot_count) return FALSE;
        cells.alone = cells.focus;
    } else if (vk == VK_ESC) {
        if (!Alone()) return FALSE;
        cells.alone = -1;
    } else {
        if (Alone()) return FALSE;
        const LONG next = FocusStep(cells.layout, cells.focus, vk);
        if (next < 0) return FALSE;
        cells.focus = next;
    }
    cells.pointed = -1;  // the cells moved under the pointer
    WinInvalidateRegion(hwnd, 0, FALSE);
    WinInvalidateDescription(hwnd);  // the focus, or the cells shown
    return TRUE;
}
