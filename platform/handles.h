// Inside the platform: the window table that maps handles to widgets and procedures.
// The bottom of the platform's files; it calls none of the others.
#pragma once

#include "platform.h"

class QWidget;

struct WINDOW {
    HWND hwnd;        // 0 = free slot
    PFNWP proc;       // called by WinDispatchMsg and for toolkit-driven messages
    QWidget* widget;  // the Qt widget behind the handle
    HWND parent;      // dialog items: their dialog; client: its frame
    USHORT id;        // resource or control id
    bool undescribed; // its tip and cells out of date until WM_DESCRIBE (WinInvalidateDescription)
};

// Hands out the handle of a free slot; handles are stable for the same creation order.
HWND WindowAdd(QWidget* widget, PFNWP proc, HWND parent, USHORT id);
void WindowRemove(HWND hwnd);
void WindowRemoveChildren(HWND parent);  // the handles whose parent it is
WINDOW* WindowFromHandle(HWND hwnd);  // null for an unknown handle
HWND WindowFromWidget(const QWidget* widget);
QWidget* WidgetFromHandle(HWND hwnd);
// Calls the window's procedure at once, on the window thread.
MRESULT WindowSend(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Before the toolkit shows or reads what `widget`'s window tells: WM_DESCRIBE to it
// when that is out of date. True when it was sent.
bool WindowDescribe(const QWidget* widget);
