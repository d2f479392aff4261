// Accessibility: the description a screen reader gives for a window, over Qt's
// accessible description of the widget behind the handle.
#include <QString>
#include <QWidget>

#include "handles.h"

BOOL WinSetAccessibleDescription(HWND hwnd, const char* text) {
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget || !text) return FALSE;
    widget->setAccessibleDescription(QString::fromUtf8(text));
    return TRUE;
}
