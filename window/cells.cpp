#include "cells.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "measure.h"
#include "settings.h"

CELLS_STATE cells;

CELLS_STATE::CELLS_STATE() {
    for (auto& history : useage) std::fill(std::begin(history), std::end(history), CELL_NOT_COUNTED);
}

void CellsSample(MPARAM mp2, USHORT newest) {
    ULONG n = ProcessorSamplesRead(mp2, cells.percent, MAX_PROCESSORS);
    cells.slots = std::max(cells.slots, n);  // a slot once seen keeps its cell, marked while not counted
    CellsStep(cells.useage, cells.slots, newest, init.slide, cells.percent, n);
}

namespace {

// The drawn part of one history in `cell`: each run of counted samples as its own
// figure, so no line crosses a stretch that was not counted.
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

// A rectangle's outline on its outermost pixels.
void PaintFrame(HPS hPS, const RECTL& r) {
    const POINTL corners[] = {{r.xRight - 1, r.yBottom}, {r.xRight - 1, r.yTop - 1}, {r.xLeft, r.yTop - 1}, {r.xLeft, r.yBottom}};
    const POINTL start{r.xLeft, r.yBottom};
    GpiMove(hPS, &start);
    GpiPolyLine(hPS, 4, corners);
}

void PaintCell(HPS hPS, ULONG i, const RECTL& cell, bool busiest) {
    const SHORT newest = cells.newest[i];
    PaintFrame(hPS, cell);
    if (busiest) PaintFrame(hPS, RECTL{cell.xLeft + 1, cell.yBottom + 1, cell.xRight - 1, cell.yTop - 1});
    const RECTL inside{cell.xLeft + 2, cell.yBottom + 2, cell.xRight - 2, cell.yTop - 2};
    if (newest == CELL_NOT_COUNTED) {  // marked: a cross, and no line
        const POINTL ends[] = {{inside.xLeft, inside.yBottom}, {inside.xRight - 1, inside.yTop - 1},
                               {inside.xLeft, inside.yTop - 1}, {inside.xRight - 1, inside.yBottom}};
        GpiMove(hPS, &ends[0]);
        GpiPolyLine(hPS, 1, &ends[1]);
        GpiMove(hPS, &ends[2]);
        GpiPolyLine(hPS, 1, &ends[3]);
    } else {
        PaintHistory(hPS, cells.useage[i], inside);
    }
    CellLabel(i, newest, cells.label, sizeof cells.label);
    RECTL text{inside.xLeft + 1, inside.yBottom, inside.xRight, inside.yTop};
    WinDrawText(hPS, -1, cells.label, &text, init.line_color, init.background, DT_LEFT | DT_TOP);
}

}  // namespace

void PaintCells(HWND hwnd) {
    RECTL rect;
    HPS hPS = WinBeginPaint(hwnd, nullptr, &rect);
    WinQueryWindowRect(hwnd, &rect);
    WinFillRect(hPS, &rect, init.background);
    GpiSetColor(hPS, init.line_color);

    cells.layout = GridLayout(cells.slots, rect);
    const GRID_LAYOUT& layout = cells.layout;
    for (ULONG i = 0; i < cells.slots; ++i) cells.newest[i] = cells.useage[i][graph.maxpoint];
    if (!layout.heat_map) {
        const LONG busiest = BusiestCell(cells.newest, cells.slots);
        for (ULONG i = 0; i < cells.slots; ++i) PaintCell(hPS, i, CellRect(layout, i), LONG(i) == busiest);
    }

    // The total along the bottom, as the total view draws it, with the caption over it.
    PaintHistory(hPS, graph.useage, layout.strip);
    graph.ptl = POINTL{10, 10};
    CaptionText(init.interval, graph.string, sizeof graph.string);
    GpiCharStringAt(hPS, &graph.ptl, LONG(std::strlen(graph.string)), graph.string);
    WinEndPaint(hPS);
}
