#include "window.h"

#include <cstdio>
#include <cstring>

#include "cells.h"
#include "dialog.h"
#include "globals.h"
#include "graph.h"
#include "measure.h"
#include "settings.h"
#include "vantro.h"
#include "view.h"

namespace {

bool interval_dialog_open;  // window thread only

// The whole client, every time: nothing of an earlier paint is relied on.
void PaintGraph(HWND hwnd) {
    RECTL rect;
    HPS hPS = WinBeginPaint(hwnd, nullptr, &rect);
    WinQueryWindowRect(hwnd, &rect);
    WinFillRect(hPS, &rect, init.background);

    // The figure ends on the newest sample, the one the tip tells.
    const USHORT count = GraphVertices(graph.useage, graph.maxpoint, rect, graph.points);
    GpiSetColor(hPS, init.line_color);  // the figure's and the caption's colour
    if (count > 1) {
        // The polygon begins with points[0] twice.
        GpiMove(hPS, &graph.points[0]);
        if (init.smoothed)
            GpiPolyFillet(hPS, LONG(count), graph.points);
        else
            GpiPolyLine(hPS, LONG(count), graph.points);
    }

    graph.ptl = POINTL{10, 10};
    CaptionText(init.interval, graph.string, sizeof graph.string);
    GpiCharStringAt(hPS, &graph.ptl, LONG(std::strlen(graph.string)), graph.string);
    WinEndPaint(hPS);
}

void AppendLine(const char* line) {
    std::size_t used = std::strlen(graph.tip);
    std::snprintf(graph.tip + used, sizeof graph.tip - used, "\n%s", line);
}

// What the graph shows now, for the pointer and for assistive tools: the newest
// sample (none before the first), the span at the interval in force, whether the
// counting stalled or its quota held it, where it runs, and which processors it counts when not all.
void DescribeGraph(HWND hwnd) {
    SHORT newest = graph.useage[graph.maxpoint];
    TipText(graph.sampled ? std::optional<SHORT>(newest) : std::nullopt, init.interval, graph.tip, sizeof graph.tip);
    if (graph.counting_held == HELD_STALLED) AppendLine(STALLED_TEXT);
    if (graph.counting_held == HELD_THROTTLED) AppendLine(THROTTLED_TEXT);
    if (const char* counting = CountingText(graph.counting_group); *counting) AppendLine(counting);
    // From the shared record alone: a sample may come every millisecond, and the
    // machine's own count is a file read.
    static bool on[MAX_PROCESSORS];  // window thread only
    ULONG online = 0;
    ULONG probed = ProcessorsProbed(on, MAX_PROCESSORS, &online);
    char processors[96];
    ProcessorSetText(on, unsigned(probed), unsigned(online), processors, sizeof processors);
    if (*processors) AppendLine(processors);
    // Over a cell of the per-processor view that processor's tip instead, set once: a
    // tip on screen would show the total's between the two.
    WinSetWindowToolTip(hwnd, "CPU usage", CellsTip(hwnd, graph.tip), graph.sampled ? LONG(USHORT(newest)) : TIP_NO_VALUE);
    DescribeCells(hwnd);  // in the per-processor view, its cells for assistive tools
}

// The menu's check marks follow the two toggles; any nonzero stored value is on.
void ShowToggles(HWND hwnd) {
    WinSetMenuItemAttr(hwnd, IDM_SMOOTHED, MIA_CHECKED, init.smoothed ? MIA_CHECKED : 0);
    WinSetMenuItemAttr(hwnd, IDM_SLIDING, MIA_CHECKED, init.slide ? MIA_CHECKED : 0);
}

void ShowView(HWND hwnd) {
    WinSetMenuItemAttr(hwnd, IDM_PROCESSORS, MIA_CHECKED, client_view == VIEW_PROCESSORS ? MIA_CHECKED : 0);
}

// Every command is also passed on to the default procedure by the caller. A display
// setting repaints at once: at a long interval the next sample may be hours away.
void DoCommand(HWND hwnd, USHORT id) {
    switch (id) {
    case IDM_BACKGROUND:
        init.background = ColorStep(init.background);
        WinInvalidateRegion(hwnd, 0, FALSE);
        break;
    case IDM_GRAPHCOLOR:
        init.line_color = ColorStep(init.line_color);
        WinInvalidateRegion(hwnd, 0, FALSE);
        break;
    case IDM_SMOOTHED:
        init.smoothed = init.smoothed ? 0 : 1;
        ShowToggles(hwnd);
        WinInvalidateRegion(hwnd, 0, FALSE);
        break;
    case IDM_SLIDING:
        init.slide = init.slide ? 0 : 1;
        ShowToggles(hwnd);
        WinInvalidateRegion(hwnd, 0, FALSE);
        break;
    case IDM_PROCESSORS:
        client_view = client_view == VIEW_PROCESSORS ? VIEW_TOTAL : VIEW_PROCESSORS;
        ShowView(hwnd);
        WinInvalidateRegion(hwnd, 0, FALSE);
        WinInvalidateDescription(hwnd);
        break;
    case IDM_EXITPROGRAM:
        // Posted, so the close is handled when the loop delivers it.
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        break;
    case IDM_INTERVAL:
        // A second request, queued before the first dialog showed, reaches us from
        // inside the dialog's loop: a dialog within it would hold the keyboard.
        if (interval_dialog_open) break;
        interval_dialog_open = true;
        WinDlgBox(HWND_DESKTOP, hwndFrame, EntryProc, 0, IDD_INTERVAL, nullptr);
        interval_dialog_open = false;
        WinInvalidateRegion(hwnd, 0, FALSE);  // the caption may have changed
        WinInvalidateDescription(hwnd);        // and the span
        break;
    default:  // IDM_RESUME and anything unknown
        break;
    }
}

}  // namespace

MRESULT MyWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        WinInvalidateDescription(hwnd);  // from the start: the name, and that no reading is there yet
        ShowToggles(hwnd);    // the stored modes
        ShowView(hwnd);
        return 0;
    case WM_SAMPLE:
        CellsSample(mp2, graph.maxpoint);  // from where the total steps, in the same way
        HistoryStep(graph.useage, graph.maxpoint, init.slide, mp1);
        graph.sampled = true;
        WinInvalidateRegion(hwnd, 0, FALSE);
        WinInvalidateDescription(hwnd);  // its texts are made when someone may see them
        return 0;
    case WM_COUNTING:
        graph.counting_group = SHORT1FROMMP(mp1);
        WinInvalidateDescription(hwnd);
        return 0;
    case WM_STALLED:
        graph.counting_held = SHORT1FROMMP(mp1);
        WinInvalidateDescription(hwnd);
        return 0;
    case WM_DESCRIBE:
        DescribeGraph(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (client_view != VIEW_PROCESSORS) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        CellsPointer(hwnd, mp1);
        return 0;
    case WM_CHAR:
        if (client_view != VIEW_PROCESSORS) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        return CellsKey(hwnd, mp1, mp2);
    case WM_PAINT:
        if (client_view == VIEW_PROCESSORS)
            PaintCells(hwnd);
        else
            PaintGraph(hwnd);
        return 0;
    case WM_CONTEXTMENU:  // the same commands as the menu bar's, where the pointer is
        WinPopupMenu(hwnd, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
        return 0;
    case WM_COMMAND:
        DoCommand(hwnd, SHORT1FROMMP(mp1));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
        running = 0;  // both workers stop at their next test
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
