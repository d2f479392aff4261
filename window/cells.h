// The per-processor view as the window procedure uses it: each processor's history,
// taken with every sample, its paint, its tip and accessible cells, and its keys. The
// arithmetic is grid.h's.
#pragma once

#include "grid.h"
#include "platform.h"

// The view's state, window thread only.
struct CELLS_STATE {
    CELLS_STATE();
    SHORT useage[MAX_PROCESSORS][HISTORY_SLOTS];  // per processor slot; CELL_NO_SAMPLE at start
    ULONG slot_count = 0;                            // processor slots seen: the cells shown
    USHORT percent[MAX_PROCESSORS];               // the latest sample's, as read
    SHORT newest[MAX_PROCESSORS];                 // each cell's newest sample, for the texts
    BYTE shades[MAX_PROCESSORS * HISTORY_FULL];   // the heat map's
    ACCESSIBLE_CELL access[MAX_PROCESSORS];       // what assistive tools are told
    POINTL points[HISTORY_SLOTS];                 // one cell's vertices at a time
    GRID_LAYOUT layout;                           // as last painted or described
    LONG focus = 0;                               // the cell with the keyboard focus
    LONG alone = -1;                              // the processor shown alone (Enter), -1 for the grid
    LONG pointed = -1;                            // the cell under the pointer, -1 for none
    bool described = false;                       // assistive tools were told of cells
    char label[32];
    char tip[TIP_SIZE];
    char summary[256];
};
extern CELLS_STATE cells;

// Every processor's part of the sample that WM_SAMPLE's `mp2` names; `newest` is the
// total's maxpoint before its own step, so every history moves alike.
void CellsSample(MPARAM mp2, USHORT newest);

// The whole client in the per-processor view: the total's strip with the caption
// along the bottom, the cells above it (or the one shown alone).
void PaintCells(HWND hwnd);

// The tip to set: in the per-processor view over a cell, that processor's; else `total_tip`.
const char* CellsTip(HWND hwnd, const char* total_tip);

// What the view tells assistive tools: the cells and their group's summary; in the
// total view, no cells.
void DescribeCells(HWND hwnd);

// WM_MOUSEMOVE's point: a new cell under the pointer gets its tip, described anew.
void CellsPointer(HWND hwnd, MPARAM mp1);

// WM_CHAR in the per-processor view: arrows, Home and End move the focus, Enter shows
// the focused processor alone, Escape the grid again. TRUE when the key was used.
MRESULT CellsKey(HWND hwnd, MPARAM mp1, MPARAM mp2);
