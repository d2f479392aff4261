// Shared by the platform's own sources only: the window table, the queue's inner
// side and injected failures. Nothing outside platform/ includes this.
#pragma once

#include "platform.h"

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

// The frame that receives the desktop's close requests (session.cpp), from its
// creation until its destruction.
void SessionAttach(HWND frame);
void SessionDetach(HWND frame);

// Injected failures (see testing.h): true when this call of `op` is to fail.
bool PlatformShouldFail(unsigned op);
