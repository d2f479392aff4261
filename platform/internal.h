// Shared by the platform's own sources only: the window table, the queue's inner
// side and injected failures. Nothing outside platform/ includes this.
#pragma once

#include "platform.h"

class QRect;
class QSize;
class QString;
class QWidget;

struct WINDOW {
    HWND hwnd;        // 0 = free slot
    PFNWP proc;       // called by WinDispatchMsg and for toolkit-driven messages
    QWidget* widget;  // the Qt widget behind the handle
    HWND parent;      // dialog items: their dialog; client: its frame
    USHORT id;        // resource or control id
};

// Hands out the handle of a free slot; handles are stable for the same creation order.
HWND WindowAdd(QWidget* widget, PFNWP proc, HWND parent, USHORT id);
void WindowRemove(HWND hwnd);
WINDOW* WindowFromHandle(HWND hwnd);  // null for an unknown handle
HWND WindowFromWidget(const QWidget* widget);
QWidget* WidgetFromHandle(HWND hwnd);
// Calls the window's procedure at once, on the window thread.
MRESULT WindowSend(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Queue, for loops that run inside the platform (the dialog's).
bool QueueTake(QMSG* pqmsg);  // the oldest posted message, if any
void QueuePutBack(const QMSG* pqmsg);  // ahead of all others: a WM_QUIT a nested loop must leave
// One turn of a message loop: the next posted message (true), or else a turn for the
// toolkit's events (false), waiting for something to happen when nothing is posted.
// The toolkit also gets its turn after every few posted messages, so a stream of
// samples can never starve painting and input.
bool QueueStep(QMSG* pqmsg);

// The executable's resource of that type and id, or null.
const void* ResourceFind(USHORT type, USHORT id);
// A menu or control text for Qt: "~" marks the mnemonic, a literal "&" stays one.
QString MnemonicText(const char* text);

// Dialog items: no text may be cut at any font, so each control grows to at least
// its size hint. One that grows pushes those to its right that share its rows, then
// those below that share its columns, by as much as its far edge moved, and controls
// that start on one line move together: order, gaps, alignment and relative placement
// stay the template's, and the dialog grows to keep its margins. `rects` (at most
// MAX_DIALOG_ITEMS) are in Qt's top-down pixels inside a dialog of `frame`, replaced
// by the fitted ones; returns the dialog's new size.
inline constexpr int MAX_DIALOG_ITEMS = 16;
QSize DialogFit(QRect* rects, const QSize* hints, int count, QSize frame);

// Injected failures (see testing.h): true when this call of `op` is to fail.
bool PlatformShouldFail(unsigned op);
