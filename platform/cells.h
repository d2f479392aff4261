// Inside the platform: a window's cells as assistive tools see them (WinSetAccessibleCells),
// in a group that is the child of the client's accessible interface in windows.cpp.
// Above handles and pace; windows.cpp uses it.
#pragma once

#include <QAccessible>
#include <QString>

class QAccessibleInterface;
class QWidget;

// The fewest milliseconds between two changes told to assistive tools of what a sample
// changed (a value, the group's summary): a reader speaks each, and a sample may come
// every millisecond.
inline constexpr int VALUE_TOLD_MSEC = 250;

// True while `client` is shown as a group of cells.
bool CellsShown(const QWidget* client);
// Their group, the client's one child while it shows them; null otherwise.
QAccessibleInterface* CellsGroup(QWidget* client);
QAccessibleInterface* CellsFocused(QWidget* client);  // the focused cell while the client has the focus
// The client got the keyboard focus: its focused cell is told as focused, after the
// toolkit has told the client itself.
void CellsFocusIn(QWidget* client);
