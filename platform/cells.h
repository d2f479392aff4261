// Inside the platform: a window's cells as assistive tools see them (WinSetAccessibleCells),
// for the client's accessible interface in windows.cpp, which asks these while it is a
// group. Above handles; windows.cpp uses it.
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
QString CellsGroupText(const QWidget* client, QAccessible::Text text);  // its name or description
int CellsCount(const QWidget* client);
QAccessibleInterface* CellsChild(QWidget* client, int index);  // null outside 0 ... count-1
int CellsIndexOf(const QWidget* client, const QAccessibleInterface* child);  // -1 for none of its cells
QAccessibleInterface* CellsChildAt(QWidget* client, int x, int y);  // global pixels
QAccessibleInterface* CellsFocused(QWidget* client);  // the focused cell while the client has the focus
// The client got the keyboard focus: its focused cell is told as focused, after the
// toolkit has told the client itself.
void CellsFocusIn(QWidget* client);
