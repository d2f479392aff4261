// The per-processor view as the window procedure uses it: each processor's history,
// taken with every sample, and its paint. The arithmetic is grid.h's.
#pragma once

#include "grid.h"
#include "platform.h"

// The view's state, window thread only.
struct CELLS_STATE {
    CELLS_STATE();
    SHORT useage[MAX_PROCESSORS][HISTORY_SLOTS];  // per processor slot; CELL_NOT_COUNTED at start
    ULONG slots = 0;                              // processor slots seen: the cells shown
    USHORT percent[MAX_PROCESSORS];               // the latest sample's, as read
    SHORT newest[MAX_PROCESSORS];                 // each cell's newest sample, for the texts
    BYTE shades[MAX_PROCESSORS * HISTORY_FULL];   // the heat map's
    POINTL points[HISTORY_SLOTS];                 // one cell's vertices at a time
    GRID_LAYOUT layout;                           // as last painted
    char label[32];
};
extern CELLS_STATE cells;

// Every processor's part of the sample that WM_SAMPLE's `mp2` names; `newest` is the
// total's maxpoint before its own step, so every history moves alike.
void CellsSample(MPARAM mp2, USHORT newest);

// The whole client in the per-processor view: the total's strip with the caption
// along the bottom, the cells above it.
void PaintCells(HWND hwnd);
