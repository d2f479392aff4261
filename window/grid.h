// The per-processor view's arithmetic: where each processor's cell lies in the client
// (a grid of small graphs, or a heat map when there are too many to draw as graphs),
// the vertices of a cell's graph, the histories' step, and the texts that name the
// cells and sum up the group. Plain functions of their inputs.
#pragma once

#include <cstddef>

#include "graph.h"
#include "measure.h"
#include "platform.h"

inline constexpr LONG GRID_GAP = 3;           // pixels between cells, and between the grid and the total
inline constexpr LONG MIN_CELL_WIDTH = 40;    // pixels: a narrower graph is unreadable, so a heat map instead
inline constexpr LONG MIN_CELL_HEIGHT = 24;   // pixels, likewise
inline constexpr LONG MIN_CELL_PLOT_HEIGHT = 12;  // pixels of a cell's graph below its label, else no label
inline constexpr LONG MIN_STRIP_HEIGHT = 30;  // pixels: the total's strip, room for the caption at (10, 10)
inline constexpr LONG MIN_HEAT_ROW = 2;       // pixels a processor's row takes in the heat map, where the height allows
inline constexpr LONG MIN_HEAT_BAND = 8;      // pixels a band of the heat map is wide at least
inline constexpr LONG CELL_ASPECT_TENTHS = 15;  // cells are compared at width : height = 1.5 : 1

// A cell's sample where its processor was not counted: no line is drawn through it,
// and the cell is marked while its newest is one.
inline constexpr SHORT CELL_NOT_COUNTED = SHORT(NOT_COUNTED);
// A cell's sample from before the window's first sample, or before its processor's
// slot first appeared: nothing is drawn there, and nothing is marked.
inline constexpr SHORT CELL_NO_SAMPLE = SHORT(NOT_COUNTED - 1);

struct GRID_LAYOUT {
    bool heat_map = false;
    ULONG count = 0;    // cells, one per processor slot
    LONG columns = 0;   // cells across; heat map: bands side by side
    LONG rows = 0;      // cells down; heat map: processors' rows in each band
    RECTL strip{};      // the total's graph, along the bottom of the client
    RECTL area{};       // the cells' part, above it
};

// The layout of `count` cells in a client of `client`'s size (origin 0). The strip
// takes a fifth of the height, at least MIN_STRIP_HEIGHT, at most half. Cells go in
// processor-id order, left to right and top down, in the number of columns that gives
// the largest cell at CELL_ASPECT_TENTHS (fewer columns on a tie); when no number of
// columns gives cells of MIN_CELL_WIDTH x MIN_CELL_HEIGHT, a heat map: one row per
// processor, top down, in as few bands side by side as keep rows MIN_HEAT_ROW high,
// as many as fit at MIN_HEAT_BAND wide at most (thinner rows then).
GRID_LAYOUT GridLayout(ULONG count, const RECTL& client);

// The cell of processor slot `index` (< count): a cell, or its row of the heat map.
RECTL CellRect(const GRID_LAYOUT& layout, ULONG index);

// The slot whose cell holds `point` (client pixels from the bottom-left), or -1: a
// gap, the strip, or outside.
LONG CellAt(const GRID_LAYOUT& layout, POINTL point);

// Vertices 0 ... count-1 of a cell's graph: x from the cell's left column to its right
// one over 99 steps, y from its bottom row (0 %) to its top row (100 %). Values outside
// 0-100 (CELL_NOT_COUNTED, CELL_NO_SAMPLE) are placed as 0; the caller draws no line to them.
void CellVertices(const SHORT* history, USHORT count, const RECTL& cell, POINTL* vertices);

// The samples a figure shows for a history whose newest is at `newest`, as the total's
// graph shows them: ending on the newest, at most GRAPH_VERTICES, the oldest of 101 off
// the left edge. *first: the index of the oldest shown. Returns how many.
USHORT DrawnSamples(USHORT newest, USHORT* first);

// The next run of counted samples in history[from ... end): its first index into
// *first and its length returned, 0 when none is left.
USHORT CountedRun(const SHORT* history, USHORT from, USHORT end, USHORT* first);

// Every cell's history steps as the total's did: from `newest` (the total's maxpoint
// before its step) in the same way, then percent[i] stored for i < n and
// CELL_NOT_COUNTED for the slots from n up to `slots`.
void CellsStep(SHORT (*histories)[HISTORY_SLOTS], ULONG slots, USHORT newest, USHORT slide, const USHORT* percent,
               ULONG n);

// The heat map's shades: for each of `n` slots, HISTORY_FULL bytes, the samples drawn
// (DrawnSamples of `newest`) as 0-100, SHADE_NOT_COUNTED where one was not counted,
// SHADE_NONE where there was no sample yet and after the last drawn.
inline constexpr BYTE SHADE_NOT_COUNTED = SHADE_MARKED;
inline constexpr BYTE SHADE_NONE = SHADE_CLEAR;
void HeatShades(const SHORT (*histories)[HISTORY_SLOTS], ULONG n, USHORT newest, BYTE* shades);

// The busiest processor to mark: the lowest id at the highest newest value, or -1 when
// none stands out (fewer than two counted, or all at the same value).
LONG BusiestCell(const SHORT* newest, ULONG n);

// "3  37 %", "3  off", "3" before its first sample: a cell's label; "Processor 3";
// "37 %", "not counted", "no sample yet".
void CellLabel(ULONG index, SHORT newest, char* text, std::size_t size);
void CellName(ULONG index, char* text, std::size_t size);
void CellValueText(SHORT newest, char* text, std::size_t size);

// The group's summary for the eye and the screen reader, from each slot's newest
// sample (CELL_NOT_COUNTED where not counted) and the total's:
// "15 processors; busiest: 2 at 100 %, 11 at 100 %; others under 5 %; total 14 %".
// Busiest: the counted ones within BUSIEST_SPREAD points of the highest, the first
// BUSIEST_NAMED of them by value and id ("and 4 more" for the rest); the others' bound
// is the next multiple of 5 above their highest. "all at 3 %" or "all at 0-4 %" when
// every counted one is within the spread; "; 2 not counted"; "no sample yet" before
// the first sample.
inline constexpr LONG BUSIEST_SPREAD = 5;
inline constexpr int BUSIEST_NAMED = 3;
void GroupSummaryText(const SHORT* newest, ULONG n, std::optional<SHORT> total, char* text, std::size_t size);

// The cell the keyboard focus moves to from `focus` for virtual key `vk` among
// `layout.count` cells: Left and Right by one, Up and Down by a row of the grid (in the
// heat map, whose processors run down its bands, Up and Down by one, Left and Right
// by a band), Home to the first, End to the last; it stays where a step would leave
// the cells. -1 for a key that moves nothing.
LONG FocusStep(const GRID_LAYOUT& layout, LONG focus, USHORT vk);

// The tip over a cell: its processor and value on the first line, then what the
// total's tip tells of the scale and the span (TipText's lines after its first).
void CellTipText(ULONG index, SHORT newest, ULONG interval, char* text, std::size_t size);
