// A window's cells for assistive tools over Qt's accessibility: each cell an
// accessible chart of its own with a value interface, registered with the toolkit
// (which gives it an id for AT-SPI), the client's interface their group.
#include "cells.h"

#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "handles.h"

namespace {

// One client's cells: the program has one client that shows them.
struct CELLS {
    QPointer<QWidget> client;
    QString name, description;
    std::vector<ACCESSIBLE_CELL> cells;  // grows to the most shown, never shrinks its storage
    ULONG count = 0;
    LONG focused = -1;
    std::vector<QAccessibleInterface*> interfaces;  // by index, made when first asked for
};
CELLS shown;

class CellAccessible : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    explicit CellAccessible(int index) : index(index) {}
    bool isValid() const override { return shown.client && ULONG(index) < shown.count; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return shown.client ? shown.client->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(shown.client); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const ACCESSIBLE_CELL& c = shown.cells[size_t(index)];
        if (t == QAccessible::Name) return QString::fromLatin1(c.name);
        if (t == QAccessible::Description || t == QAccessible::Value) return QString::fromLatin1(c.text);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const RECTL& r = shown.cells[size_t(index)].rect;
        const QWidget* w = shown.client;
        return QRect(w->mapToGlobal(QPoint(r.xLeft, w->height() - r.yTop)), QSize(r.xRight - r.xLeft, r.yTop - r.yBottom));
    }
    QAccessible::Role role() const override { return QAccessible::Chart; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.focused = isValid() && index == shown.focused && shown.client->hasFocus();
        s.invalid = !isValid();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    QVariant currentValue() const override {
        if (!isValid() || shown.cells[size_t(index)].value == TIP_NO_VALUE) return {};
        return int(shown.cells[size_t(index)].value);
    }
    void setCurrentValue(const QVariant&) override {}  // shown, not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    const int index;
};

QAccessibleInterface* cell_interface(int index) {
    if (index < 0 || ULONG(index) >= shown.count) return nullptr;
    if (shown.interfaces.size() <= size_t(index)) shown.interfaces.resize(size_t(index) + 1, nullptr);
    QAccessibleInterface*& iface = shown.interfaces[size_t(index)];
    if (!iface) {
        iface = new CellAccessible(index);
        QAccessible::registerAccessibleInterface(iface);  // the toolkit owns it from here
    }
    return iface;
}

// The cells' interfaces go with the client; the toolkit deletes them.
void forget_interfaces() {
    for (QAccessibleInterface* iface : shown.interfaces)
        if (iface) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    shown.interfaces.clear();
}

}  // namespace

bool CellsShown(const QWidget* client) { return client && shown.client == client && shown.count > 0; }

QString CellsGroupText(const QWidget* client, QAccessible::Text text) {
    if (!CellsShown(client)) return {};
    return text == QAccessible::Name ? shown.name : text == QAccessible::Description ? shown.description : QString();
}

int CellsCount(const QWidget* client) { return CellsShown(client) ? int(shown.count) : 0; }

QAccessibleInterface* CellsChild(QWidget* client, int index) {
    return CellsShown(client) ? cell_interface(index) : nullptr;
}

int CellsIndexOf(const QWidget* client, const QAccessibleInterface* child) {
    if (!CellsShown(client)) return -1;
    for (size_t k = 0; k < shown.interfaces.size() && k < shown.count; ++k)
        if (shown.interfaces[k] == child) return int(k);
    return -1;
}

QAccessibleInterface* CellsChildAt(QWidget* client, int x, int y) {
    if (!CellsShown(client)) return nullptr;
    const QPoint p = client->mapFromGlobal(QPoint(x, y));
    const LONG px = p.x(), py = client->height() - 1 - p.y();
    for (ULONG k = 0; k < shown.count; ++k) {
        const RECTL& r = shown.cells[k].rect;
        if (px >= r.xLeft && px < r.xRight && py >= r.yBottom && py < r.yTop) return cell_interface(int(k));
    }
    return nullptr;
}

QAccessibleInterface* CellsFocused(QWidget* client) {
    return CellsShown(client) && client->hasFocus() ? cell_interface(shown.focused) : nullptr;
}

BOOL WinSetAccessibleCells(HWND hwnd, const char* name, const char* description, const ACCESSIBLE_CELL* cells,
                           ULONG count, LONG focused) {
    QWidget* client = WidgetFromHandle(hwnd);
    if (!client || (count && (!cells || !name || !description))) return FALSE;
    if (shown.client != client) {
        forget_interfaces();
        shown = CELLS{};
        shown.client = client;
        QObject::connect(client, &QObject::destroyed, [] {
            forget_interfaces();
            shown = CELLS{};
        });
    }
    const bool was_group = shown.count > 0;
    const LONG was_focused = shown.focused;
    if (shown.cells.size() < count) shown.cells.resize(count);
    const LONG old_value = was_focused >= 0 && ULONG(was_focused) < shown.count ? shown.cells[size_t(was_focused)].value
                                                                                : TIP_NO_VALUE;
    for (ULONG k = 0; k < count; ++k) shown.cells[k] = cells[k];
    shown.count = count;
    shown.focused = count && focused >= 0 && ULONG(focused) < count ? focused : -1;
    if (count) {
        if (shown.name != QLatin1String(name)) shown.name = QString::fromLatin1(name);
        if (shown.description != QLatin1String(description)) shown.description = QString::fromUtf8(description);
    }
    if (!QAccessible::isActive()) return TRUE;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(client);
    if (was_group != (count > 0) || (count && ULONG(shown.interfaces.size()) > count)) {
        // The group appeared, went, or lost cells: readers fetch its children again.
        QAccessibleEvent changed(group, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
    if (count) {
        QAccessibleEvent describe(group, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&describe);
    }
    if (QAccessibleInterface* cell = shown.focused >= 0 && client->hasFocus() ? cell_interface(shown.focused) : nullptr) {
        if (shown.focused != was_focused) {
            QAccessibleEvent focus(cell, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        } else if (shown.cells[size_t(shown.focused)].value != old_value &&
                   shown.cells[size_t(shown.focused)].value != TIP_NO_VALUE) {
            QAccessibleValueChangeEvent change(cell, int(shown.cells[size_t(shown.focused)].value));
            QAccessible::updateAccessibility(&change);
        }
    }
    return TRUE;
}
