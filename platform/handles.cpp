// Window handles: a fixed table of 32 slots from handle 0x10000 up, each naming a Qt
// widget and the procedure WinDispatchMsg and the widgets' events call directly.
// Not honoured: WinDispatchMsg's anchor block; no window data words per handle.
#include "handles.h"

namespace {

constexpr HWND FIRST_HANDLE = 0x00010000;
constexpr int MAX_WINDOWS = 32;

WINDOW windows[MAX_WINDOWS];

}  // namespace

HWND WindowAdd(QWidget* widget, PFNWP proc, HWND parent, USHORT id) {
    for (int k = 0; k < MAX_WINDOWS; ++k) {
        if (windows[k].hwnd) continue;
        windows[k] = WINDOW{FIRST_HANDLE + HWND(k), proc, widget, parent, id, false};
        return windows[k].hwnd;
    }
    return 0;
}

void WindowRemove(HWND hwnd) {
    if (WINDOW* w = WindowFromHandle(hwnd)) *w = WINDOW{};
}

void WindowRemoveChildren(HWND parent) {
    for (WINDOW& child : windows)
        if (child.hwnd && child.parent == parent) child = WINDOW{};
}

WINDOW* WindowFromHandle(HWND hwnd) {
    if (hwnd < FIRST_HANDLE || hwnd >= FIRST_HANDLE + MAX_WINDOWS) return nullptr;
    WINDOW* w = &windows[hwnd - FIRST_HANDLE];
    return w->hwnd == hwnd ? w : nullptr;
}

HWND WindowFromWidget(const QWidget* widget) {
    for (const WINDOW& w : windows)
        if (w.hwnd && w.widget == widget) return w.hwnd;
    return 0;
}

QWidget* WidgetFromHandle(HWND hwnd) {
    WINDOW* w = WindowFromHandle(hwnd);
    return w ? w->widget : nullptr;
}

MRESULT WindowSend(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    WINDOW* w = WindowFromHandle(hwnd);
    return w && w->proc ? w->proc(hwnd, msg, mp1, mp2) : 0;
}

bool WindowDescribe(const QWidget* widget) {
    WINDOW* w = WindowFromHandle(WindowFromWidget(widget));
    if (!w || !w->undescribed) return false;
    w->undescribed = false;  // first: what the procedure sets may be read again from inside
    WindowSend(w->hwnd, WM_DESCRIBE, MPVOID, MPVOID);
    return true;
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
    return WindowSend(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}
