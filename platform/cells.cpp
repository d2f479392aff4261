// A window's cells for assistive tools over Qt's accessibility: each cell an
// accessible chart of its own, registered with the toolkit (which gives it an id for
// AT-SPI), the client's interface their group.
#include "cells.h"

#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <vector>

#include "handles.h"
#include "pace.h"

namespace {

class CellAccessible;
QAccessibleInterface* group_interface();

// One client's cells: the program has one client that shows them.
struct CELLS {
    QPointer<QWidget> client;
    QString name, description;
    std::vector<ACCESSIBLE_CELL> cells;  // grows to the most shown, never shrinks its storage
    ULONG count = 0;
    LONG focused = -1;
    std::vector<CellAccessible*> interfaces;  // by index, looked up when first asked for; null until then
    // Every interface made, one per name and value or none: at most two per processor, kept
    // while the client lives, so an object that readers knew never comes back as another
    // (the toolkit would give a deleted one's id to the next).
    std::vector<CellAccessible*> made;
    QAccessibleInterface* group = nullptr;  // made when first asked for, kept while the client lives
    QAccessible::Id told_focus = 0;           // the interface last told as focused, 0 for none
    LONG told_value = TIP_NO_VALUE;           // the focused cell's value last told
    QString told_description;                 // the group's description last told
    PACER* told_pacer = nullptr;              // the client's: a sample's changes told at that pace
};
CELLS shown;

// What the client's procedure tells of its cells, brought up to date first if it is
// out of date (they are described only when someone may read them).
const CELLS& current() {
    if (shown.client) WindowDescribe(shown.client);
    return shown;
}

// A cell's place (client pixels from the bottom-left) on the screen, top-down.
QRect global_rect(const RECTL& r) {
    const QWidget* w = shown.client;
    return QRect(w->mapToGlobal(QPoint(r.xLeft, w->height() - r.yTop)), QSize(r.xRight - r.xLeft, r.yTop - r.yBottom));
}

// A value only in 0-100; anything else (TIP_NO_VALUE) is none.
bool has_value(const ACCESSIBLE_CELL& c) { return c.value >= 0 && c.value <= 100; }

// A cell is one object to assistive tools for each name and whether it has a value:
// readers keep the interfaces they found on an object, so a processor that is not
// counted is another object, with no value interface (the toolkit's bridge would read
// an absent value as 0), and one that comes online again the one with a value.
class CellAccessible : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    CellAccessible(int index, const ACCESSIBLE_CELL& c) : index(index), counted(has_value(c)) {
        std::memcpy(name, c.name, sizeof name);
    }
    bool Is(const ACCESSIBLE_CELL& c) const {
        return counted == has_value(c) && std::strncmp(name, c.name, sizeof name) == 0;
    }

    bool isValid() const override { return current().client && index >= 0 && ULONG(index) < shown.count; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return shown.client ? shown.client->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return group_interface(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Its value's text ("37 %", "not counted") is also its description, so a reader
    // that tells no value still tells the state.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const ACCESSIBLE_CELL& c = shown.cells[size_t(index)];
        if (t == QAccessible::Name) return QString::fromLatin1(c.name);
        if (t == QAccessible::Description || t == QAccessible::Value) return QString::fromLatin1(c.text);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? global_rect(shown.cells[size_t(index)].rect) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Chart; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.focused = isValid() && index == shown.focused && shown.client->hasFocus();
        s.invalid = !isValid();
        s.readOnly = true;
        s.disabled = !counted;  // "unavailable": nothing to read there
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface && counted ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    QVariant currentValue() const override {
        if (!isValid() || !has_value(shown.cells[size_t(index)])) return {};
        return int(shown.cells[size_t(index)].value);
    }
    void setCurrentValue(const QVariant&) override {}  // shown, not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    int index;  // its place among the cells shown now, -1 while it is none of them
    const bool counted;
    char name[sizeof ACCESSIBLE_CELL::name];
};

// The interface of cell `index`: the one made before for a cell of that name and that
// value or none, wherever it was, else a new one.
CellAccessible* cell_interface(int index) {
    if (index < 0 || ULONG(index) >= shown.count) return nullptr;
    if (shown.interfaces.size() <= size_t(index)) shown.interfaces.resize(size_t(index) + 1, nullptr);
    CellAccessible*& iface = shown.interfaces[size_t(index)];
    if (iface) return iface;
    const ACCESSIBLE_CELL& c = shown.cells[size_t(index)];
    for (CellAccessible* made : shown.made)
        if (made->index < 0 && made->Is(c)) {
            made->index = index;
            return iface = made;
        }
    iface = new CellAccessible(index, c);
    QAccessible::registerAccessibleInterface(iface);  // the toolkit owns it from here
    shown.made.push_back(iface);
    return iface;
}

// The cells together, named and described as they were set, with no value: the child
// of the client's chart, and the parent of the cells.
class GroupAccessible : public QAccessibleInterface {
public:
    bool isValid() const override { return CellsShown(current().client); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return shown.client ? shown.client->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(shown.client); }
    QAccessibleInterface* child(int index) const override { return isValid() ? cell_interface(index) : nullptr; }
    int childCount() const override { return isValid() ? int(shown.count) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t k = 0; isValid() && k < shown.interfaces.size() && k < shown.count; ++k)
            if (shown.interfaces[k] == child) return int(k);
        return -1;
    }
    // Global pixels.
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid()) return nullptr;
        const QPoint p = shown.client->mapFromGlobal(QPoint(x, y));
        const LONG px = p.x(), py = shown.client->height() - 1 - p.y();
        for (ULONG k = 0; k < shown.count; ++k) {
            const RECTL& r = shown.cells[k].rect;
            if (px >= r.xLeft && px < r.xRight && py >= r.yBottom && py < r.yTop) return cell_interface(int(k));
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        return t == QAccessible::Name ? shown.name : t == QAccessible::Description ? shown.description : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {  // around the cells
        if (!isValid()) return {};
        QRect around;
        for (ULONG k = 0; k < shown.count; ++k) around |= global_rect(shown.cells[k].rect);
        return around;
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        s.invalid = !isValid();
        return s;
    }
};

QAccessibleInterface* group_interface() {
    if (!shown.group && shown.client) {
        shown.group = new GroupAccessible;
        QAccessible::registerAccessibleInterface(shown.group);
    }
    return shown.group;
}

// The cells' interfaces and their group's go with the client; the toolkit deletes them.
void forget_interfaces() {
    for (CellAccessible* iface : shown.made) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    if (shown.group) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(shown.group));
    shown.group = nullptr;
    shown.made.clear();
    shown.interfaces.clear();
}

// After the cells changed: no interface has a place until it is asked for again.
void unplace_interfaces() {
    for (CellAccessible* iface : shown.made) iface->index = -1;
    shown.interfaces.assign(shown.interfaces.size(), nullptr);
}

// Cell k of the new cells is not the object cell k was: the cells changed for readers.
bool cells_differ(const ACCESSIBLE_CELL* cells, ULONG count) {
    if (count != shown.count) return true;
    for (ULONG k = 0; k < count; ++k)
        if (has_value(cells[k]) != has_value(shown.cells[k]) ||
            std::strncmp(cells[k].name, shown.cells[k].name, sizeof cells[k].name) != 0)
            return true;
    return false;
}

// A cell told focused is read with its value: that value is told.
void tell_focus(QAccessibleInterface* iface) {
    shown.told_focus = QAccessible::uniqueId(iface);
    if (ULONG(shown.focused) < shown.count) shown.told_value = shown.cells[size_t(shown.focused)].value;
    QAccessibleEvent focus(iface, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

bool focused_cell_told() {
    return shown.client && shown.client->hasFocus() && ULONG(shown.focused) < shown.count &&
           size_t(shown.focused) < shown.interfaces.size() && shown.interfaces[size_t(shown.focused)] &&
           QAccessible::uniqueId(shown.interfaces[size_t(shown.focused)]) == shown.told_focus;
}

// What the samples changed since it was last told: the group's description, and the
// value of the focused cell if it has one. Only its newest state is told.
void tell_changes() {
    if (!QAccessible::isActive() || !CellsShown(shown.client)) return;
    if (shown.description != shown.told_description) {
        shown.told_description = shown.description;
        QAccessibleEvent describe(group_interface(), QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&describe);
    }
    if (!focused_cell_told()) return;
    CellAccessible* cell = shown.interfaces[size_t(shown.focused)];
    const LONG value = shown.cells[size_t(shown.focused)].value;
    if (!cell->counted || value == shown.told_value) return;
    shown.told_value = value;
    QAccessibleValueChangeEvent change(cell, int(value));
    QAccessible::updateAccessibility(&change);
}

}  // namespace

bool CellsShown(const QWidget* client) { return client && shown.client == client && shown.count > 0; }

QAccessibleInterface* CellsGroup(QWidget* client) { return CellsShown(client) ? group_interface() : nullptr; }

QAccessibleInterface* CellsFocused(QWidget* client) {
    return CellsShown(client) && client->hasFocus() ? cell_interface(shown.focused) : nullptr;
}

void CellsFocusIn(QWidget* client) {
    if (!QAccessible::isActive()) return;
    WindowDescribe(client);
    if (!CellsShown(client)) return;
    // Queued: the toolkit tells the client focused right after this focus-in, and the
    // reader is to land on the cell, after it.
    QMetaObject::invokeMethod(
        client,
        [client] {
            if (QAccessibleInterface* cell = CellsFocused(client)) tell_focus(cell);
        },
        Qt::QueuedConnection);
}

BOOL WinSetAccessibleCells(HWND hwnd, const char* name, const char* description, const ACCESSIBLE_CELL* cells,
                           ULONG count, LONG focused) {
    QWidget* client = WidgetFromHandle(hwnd);
    if (!client || (count && (!cells || !name || !description))) return FALSE;
    if (shown.client != client) {
        forget_interfaces();
        shown = CELLS{};
        shown.client = client;
        shown.told_pacer = new PACER(tell_changes, client);  // the client's child: it goes with it
        QObject::connect(client, &QObject::destroyed, [] {
            forget_interfaces();
            shown = CELLS{};
        });
    }
    const bool was_group = shown.count > 0;
    const ULONG was_count = shown.count;
    const bool changed = cells_differ(cells, count);
    if (shown.cells.size() < count) shown.cells.resize(count);
    for (ULONG k = 0; k < count; ++k) shown.cells[k] = cells[k];
    shown.count = count;
    shown.focused = count && focused >= 0 && ULONG(focused) < count ? focused : -1;
    if (changed) unplace_interfaces();
    if (count) {
        if (shown.name != QLatin1String(name)) shown.name = QString::fromLatin1(name);
        if (shown.description != QLatin1String(description)) shown.description = QString::fromUtf8(description);
    }
    if (!QAccessible::isActive()) return TRUE;
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(client);
    if (was_group != (count > 0)) {
        // The group appeared in the chart or went: readers fetch its children again.
        QAccessibleEvent reordered(chart, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
        shown.told_description.clear();  // a group that comes back is described anew
    }
    if (changed && count) {
        // Cells appeared, went or became other objects.
        QAccessibleEvent reordered(group_interface(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    if (client->hasFocus()) {
        if (!count) {
            if (was_group) tell_focus(chart);  // the focused cell went with the others: the chart has it
        } else if (CellAccessible* cell = cell_interface(shown.focused)) {
            // Told again when the cells shown changed (Enter, Escape, the view itself), so
            // the reader follows the focus into the new cells, or when another cell has it.
            if (count != was_count || QAccessible::uniqueId(cell) != shown.told_focus) tell_focus(cell);
        }
    }
    if (count && (shown.description != shown.told_description ||
                  (focused_cell_told() && shown.cells[size_t(shown.focused)].value != shown.told_value)))
        shown.told_pacer->Request(VALUE_TOLD_MSEC);
    return TRUE;
}
