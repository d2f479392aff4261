// Windows over Qt Widgets: the frame is a QMainWindow carrying the menu bar, the
// client is its central widget; accelerators are matched in an application filter.
// Not honoured: class styles and window data words (a resize always repaints the whole
// client), WinSetWindowPos's z-order (behind), and the parent and styles of a frame.
#include <QAccessible>
#include <QAccessibleApplication>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDirIterator>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QToolTip>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>

#include "failure.h"
#include "cells.h"
#include "handles.h"
#include "injection.h"
#include "pace.h"
#include "placement.h"
#include "resources.h"
#include "session.h"
#include "testing.h"

namespace {

constexpr USHORT FID_CLIENT = 0x8008;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;

struct CLASS {
    const char* name;
    PFNWP proc;
};
CLASS classes[4];

// Wayland leaves windows' positions to the compositor: a move is not applied, and the
// toolkit reports the origin. There a window is, as far as the program can tell,
// where it was last asked to be, so a stored placement is kept, not overwritten.
bool positions_reported() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
constexpr char ASKED_POSITION[] = "vantro_asked_position";  // QPoint(x, y), screen origin bottom-left

class ClientWidget : public QWidget {
public:
    explicit ClientWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The graph takes the keyboard focus when the frame is activated, so a screen
        // reader announces it with its value, and its value changes; Tab has nowhere
        // else to go, and the accelerators are matched whoever has the focus.
        setFocusPolicy(Qt::StrongFocus);
        // Milliseconds: its tip is live, so it stays while the pointer rests on the window,
        // whether or not the text changed; leaving, a key or a click takes it down.
        setToolTipDuration(std::numeric_limits<int>::max());
        setMouseTracking(true);  // WM_MOUSEMOVE without a button held: a tip may name what is under it
    }
    LONG value = TIP_NO_VALUE;  // what assistive tools read as its value, 0-100
    QPoint tip_at;    // where its tip was last asked for, global pixels: a new text stays there
    // The newest texts, shown at the pace of the screen; the value told at its own pace.
    char tip_name[64] = {};
    char tip_text[TIP_TEXT_MAX + 1] = {};
    LONG told = TIP_NO_VALUE;  // the value last told as a change
    PACER tip_pacer{[this] { ShowTip(); }, this};
    PACER told_pacer{[this] { TellValue(); }, this};

    void ShowTip();
    void TellValue();
    // Its texts as they are now before the toolkit shows or reads them: described when
    // out of date, the tip's text applied at once rather than at the screen's next refresh.
    void Describe() {
        if (WindowDescribe(this)) ShowTip();
    }
    // Its tip is on screen, or about to be taken down: what it tells is seen now.
    bool TipShown() const { return underMouse() && QToolTip::isVisible(); }

protected:
    void paintEvent(QPaintEvent*) override { WindowSend(WindowFromWidget(this), WM_PAINT, MPVOID, MPVOID); }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QPoint at = event->pos();  // top-down; the procedure counts from the bottom
        WindowSend(WindowFromWidget(this), WM_CONTEXTMENU, MPFROM2SHORT(USHORT(at.x()), USHORT(height() - 1 - at.y())),
                   MPFROMSHORT(event->reason() == QContextMenuEvent::Keyboard ? 1 : 0));
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            tip_at = static_cast<QHelpEvent*>(event)->globalPos();
            send_pointer(static_cast<QHelpEvent*>(event)->pos());  // the tip's text for this place first
            Describe();
        }
        return QWidget::event(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        send_pointer(event->position().toPoint());
        QWidget::mouseMoveEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        CellsFocusIn(this);  // a reader lands on the focused cell, not on their group
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (WindowSend(WindowFromWidget(this), WM_CHAR, MPFROMSHORT(key_flags(event)), key_codes(event)) != FALSE)
            event->accept();
        else
            QWidget::keyPressEvent(event);
    }

private:
    // Client pixels from the bottom-left.
    void send_pointer(QPoint at) {
        WindowSend(WindowFromWidget(this), WM_MOUSEMOVE, MPFROM2SHORT(USHORT(at.x()), USHORT(height() - 1 - at.y())),
                   MPVOID);
    }
    static USHORT virtual_key(const QKeyEvent* event) {
        switch (event->key()) {
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Return: return VK_NEWLINE;
        case Qt::Key_Enter: return VK_ENTER;
        case Qt::Key_Escape: return VK_ESC;
        default: return 0;
        }
    }
    static USHORT key_flags(const QKeyEvent* event) {
        return USHORT((virtual_key(event) ? KC_VIRTUALKEY : 0) | (event->text().isEmpty() ? 0 : KC_CHAR));
    }
    static MPARAM key_codes(const QKeyEvent* event) {
        const QString text = event->text();
        return MPFROM2SHORT(text.isEmpty() ? 0 : USHORT(text[0].unicode()), virtual_key(event));
    }
};

// The client for assistive tools: a chart whose value is the one last set, 0-100, or
// none before the first, also as words ("37 %", the value's text and the chart's
// text); its description is its tooltip. It is shown, not set: read-only. The value
// interface stays while there is none, as a reader keeps the interfaces it found at
// the start. Shown as cells (WinSetAccessibleCells) it stays this chart of the total,
// which the view still draws, and holds their group: one object, whose role, name
// and interfaces a reader keeps, whichever view it first saw.
class ClientAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public QAccessibleTextInterface {
public:
    explicit ClientAccessible(ClientWidget* client) : QAccessibleWidget(client, QAccessible::Chart) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    ClientWidget* client() const { return static_cast<ClientWidget*>(widget()); }
    QAccessible::State state() const override {
        client()->Describe();
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        if (CellsFocused(widget())) s.focused = false;  // its focused cell is, alone
        return s;
    }
    // The description is the tip's text as last set, not as last shown on the widget:
    // the same but for the screen's pace, and so current when read.
    QString text(QAccessible::Text t) const override {
        client()->Describe();
        if (t == QAccessible::Value) return ValueText();
        if (t == QAccessible::Description) return QString::fromUtf8(client()->tip_text);
        return QAccessibleWidget::text(t);
    }
    int childCount() const override {
        client()->Describe();
        return CellsGroup(widget()) ? 1 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        client()->Describe();
        if (QAccessibleInterface* group = CellsGroup(widget())) return index == 0 ? group : nullptr;
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        client()->Describe();
        if (QAccessibleInterface* group = CellsGroup(widget())) return child == group ? 0 : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        client()->Describe();
        if (QAccessibleInterface* group = CellsGroup(widget())) return group->rect().contains(x, y) ? group : nullptr;
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        client()->Describe();
        if (QAccessibleInterface* cell = CellsFocused(widget())) return cell;
        return QAccessibleWidget::focusChild();
    }
    QVariant currentValue() const override {
        client()->Describe();
        LONG value = client()->value;
        return value == TIP_NO_VALUE ? QVariant() : QVariant(int(value));
    }
    void setCurrentValue(const QVariant&) override {}  // shown, not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    // The value in words as read-only text; "" before the first.
    QString ValueText() const {
        client()->Describe();
        LONG value = client()->value;
        return value == TIP_NO_VALUE ? QString() : QStringLiteral("%1 %").arg(value);
    }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return ValueText().mid(start, end - start); }
    int characterCount() const override { return int(ValueText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }
};

// The program for assistive tools: its name and its one-line summary, where the
// toolkit would describe it by its executable's path.
class ProgramAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QApplication::applicationName();
        if (t == QAccessible::Description) return QStringLiteral(VANTRO_SUMMARY);
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* client_accessible(const QString&, QObject* object) {
    if (object && object == qApp) return new ProgramAccessible;
    auto* client = dynamic_cast<ClientWidget*>(object);
    return client ? new ClientAccessible(client) : nullptr;
}

class FrameWidget : public QMainWindow {
public:
    const ACCELTABLE* accels = nullptr;
    HWND client = 0;
    QMenu* context = nullptr;  // the menu bar's commands in one menu, made at its first use

protected:
    // The window manager's close goes through the program's own close handling.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        WinPostMsg(WindowFromWidget(this), WM_CLOSE, MPVOID, MPVOID);
    }
};

MRESULT FrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    WINDOW* w = WindowFromHandle(hwnd);
    auto* frame = w ? static_cast<FrameWidget*>(w->widget) : nullptr;
    switch (msg) {
    case WM_CLOSE:
    case WM_COMMAND:
        if (frame && frame->client) return WindowSend(frame->client, msg, mp1, mp2);
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The typed character for AF_CHAR entries: Shift is in the character itself.
QChar typed_char(const QKeyEvent* key) {
    if (!key->text().isEmpty() && key->text()[0].isPrint()) return key->text()[0];
    int k = key->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return QChar((key->modifiers() & Qt::ShiftModifier) ? k : k - Qt::Key_A + 'a');
    return QChar();
}

int accel_command(const ACCELTABLE* table, const QKeyEvent* key) {
    Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    for (USHORT k = 0; k < table->count; ++k) {
        const ACCEL& a = table->entries[k];
        bool alt = (mods & Qt::AltModifier) != 0, ctrl = (mods & Qt::ControlModifier) != 0;
        if (alt != ((a.fs & AF_ALT) != 0) || ctrl != ((a.fs & AF_CONTROL) != 0)) continue;
        if (a.fs & AF_CHAR) {
            if (typed_char(key) == QChar(a.key)) return a.cmd;
        } else if (a.fs & AF_VIRTUALKEY) {
            bool shift = (mods & Qt::ShiftModifier) != 0;
            if (shift == ((a.fs & AF_SHIFT) != 0) && a.key == VK_F3 && key->key() == Qt::Key_F3) return a.cmd;
        }
    }
    return -1;
}

// Accelerators belong to the frame's window: keys typed into a dialog are its own.
class AccelFilter : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(object);
        auto* frame = widget ? dynamic_cast<FrameWidget*>(widget->window()) : nullptr;
        if (!frame || !frame->accels) return false;
        int cmd = accel_command(frame->accels, static_cast<QKeyEvent*>(event));
        if (cmd < 0) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // keeps the menu bar's mnemonics from taking the key
            return true;
        }
        WinPostMsg(frame->client, WM_COMMAND, MPFROMSHORT(USHORT(cmd)), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return true;
    }
};

// A menu item for Qt: the text before the tab, without the spaces that padded it, is
// its label and its accessible name; the key hint after the tab becomes its shortcut,
// which the menu shows in its own column as the toolkit writes keys elsewhere
// ("Alt+B") and assistive tools read as the key binding. The shortcut acts only inside
// the open menu: the accelerator table answers the keys everywhere else. A hint the
// toolkit cannot read stays in the text as written.
QAction* add_item(QMenu* menu, const char* text) {
    QString s = MnemonicText(text);
    qsizetype tab = s.indexOf(QLatin1Char('\t'));
    if (tab < 0) return menu->addAction(s);
    QKeySequence keys = QKeySequence::fromString(s.mid(tab + 1), QKeySequence::PortableText);
    if (keys.count() != 1 || keys[0].key() == Qt::Key_unknown) return menu->addAction(s);
    QAction* item = menu->addAction(s.left(tab).trimmed());
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WidgetShortcut);
    return item;
}

void build_menu(FrameWidget* frame, const MENUTEMPLATE* menu, HWND client) {
    for (USHORT k = 0; k < menu->count; ++k) {
        const MENUITEM& bar = menu->items[k];
        QMenu* sub = frame->menuBar()->addMenu(MnemonicText(bar.text));
        for (USHORT j = 0; j < bar.count; ++j) {
            USHORT cmd = bar.submenu[j].id;
            QAction* item = add_item(sub, bar.submenu[j].text);
            item->setData(int(cmd));  // found by its id for WinSetMenuItemAttr
            QObject::connect(item, &QAction::triggered, frame,
                             [client, cmd] {
                                 WinPostMsg(client, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, FALSE));
                             });
        }
    }
}

QIcon load_icon(const char* folder) {
    QIcon icon;
    QDirIterator it(QString::fromLatin1(folder), {QStringLiteral("*.png")});
    while (it.hasNext()) icon.addFile(it.next());
    return icon;
}

}  // namespace

BOOL WinRegisterClass(HAB hab, const char* class_name, PFNWP proc, ULONG, USHORT) {
    if (!hab || !class_name || !proc) return FALSE;
    for (CLASS& c : classes) {
        if (c.name && std::strcmp(c.name, class_name) != 0) continue;
        c = CLASS{class_name, proc};
        return TRUE;
    }
    return FALSE;
}

HWND WinCreateStdWindow(HWND, ULONG, ULONG* create_flags, const char* client_class, const char* title, ULONG,
                        HMODULE, USHORT id, HWND* client) {
    *client = 0;
    FailureClear();
    if (PlatformShouldFail(OP_WINCREATESTDWINDOW) || !qApp) return 0;
    const CLASS* cls = nullptr;
    for (const CLASS& c : classes)
        if (c.name && client_class && std::strcmp(c.name, client_class) == 0) cls = &c;
    if (!cls) return 0;
    ULONG fcf = create_flags ? *create_flags : 0;

    auto* frame = new FrameWidget;
    frame->setWindowFlags(FrameFlags(fcf, Qt::Window));
    // An empty title shows the program's name, so the task list and title bar name it.
    QString caption = QString::fromLatin1(title ? title : "");
    frame->setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
    frame->setAttribute(Qt::WA_AlwaysShowToolTips);  // a monitor is read while other windows are active
    frame->setMinimumSize(MIN_FRAME_PX, MIN_FRAME_PX);  // so every size the user makes round-trips

    HWND hwnd = WindowAdd(frame, FrameProc, 0, id);
    QAccessible::installFactory(client_accessible);  // once: a second install is ignored
    auto* area = new ClientWidget(frame);
    frame->setCentralWidget(area);
    area->setFocus();  // the frame's focus widget, given the focus at each activation
    frame->client = WindowAdd(area, cls->proc, hwnd, FID_CLIENT);
    if (!hwnd || !frame->client) {
        WindowRemove(hwnd);
        WindowRemove(frame->client);
        delete frame;
        return 0;
    }

    if (fcf & FCF_MENU)
        if (auto* menu = static_cast<const MENUTEMPLATE*>(ResourceFind(RT_MENU, id)))
            build_menu(frame, menu, frame->client);
    if (fcf & FCF_ACCELTABLE) {
        frame->accels = static_cast<const ACCELTABLE*>(ResourceFind(RT_ACCELTABLE, id));
        static AccelFilter filter;
        qApp->installEventFilter(&filter);
    }
    if (fcf & FCF_ICON)
        if (auto* folder = static_cast<const char*>(ResourceFind(RT_ICON, id))) {
            QIcon icon = load_icon(folder);
            frame->setWindowIcon(icon);
            QApplication::setWindowIcon(icon);
        }
    if ((fcf & FCF_TASKLIST) && !SessionAttach(hwnd)) {
        WindowRemove(frame->client);
        WindowRemove(hwnd);
        delete frame;
        return 0;
    }
    WindowSend(frame->client, WM_CREATE, MPVOID, MPVOID);
    *client = frame->client;
    return hwnd;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs) {
    QWidget* w = WidgetFromHandle(hwnd);
    if (!w) return FALSE;
    QRect screen = PrimaryScreen();
    QRect g = w->geometry();
    if (fs & SWP_SIZE) g.setSize(QSize(cx, cy));
    if (fs & SWP_MOVE) g.moveBottomLeft(ToolkitFromDesktop(POINTL{x, y}, screen));
    else if (fs & SWP_SIZE) g.moveBottomLeft(w->geometry().bottomLeft());  // sizing keeps the lower-left corner
    const bool placed = (fs & (SWP_SIZE | SWP_MOVE)) && w->isWindow();
    const bool framed = w->testAttribute(Qt::WA_Mapped);
    // A stored placement may lie on a screen that is gone, or be too small to map.
    if (fs & (SWP_SIZE | SWP_MOVE)) w->setGeometry(placed ? FrameFitToScreens(w, g) : g);
    if (fs & SWP_MOVE) w->setProperty(ASKED_POSITION, QPoint(x, y));
    if (fs & SWP_MINIMIZE) w->showMinimized();
    else if (fs & SWP_MAXIMIZE) w->showMaximized();
    else if (fs & SWP_SHOW) w->show();
    if (placed && !framed) FrameRefitWhenExposed(w);
    if (fs & SWP_HIDE) w->hide();
    if (fs & SWP_ACTIVATE) {
        w->raise();
        w->activateWindow();
    }
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
    QWidget* w = WidgetFromHandle(hwnd);
    if (!w) return FALSE;
    QRect screen = PrimaryScreen();
    QRect g = w->geometry();
    pswp->fs = USHORT((w->isMinimized() ? SWP_MINIMIZE : 0) | (w->isMaximized() ? SWP_MAXIMIZE : 0));
    pswp->cy = SHORT(g.height());
    pswp->cx = SHORT(g.width());
    const POINTL corner = DesktopFromToolkit(g.bottomLeft(), screen);
    pswp->y = SHORT(corner.y);
    pswp->x = SHORT(corner.x);
    QVariant asked = w->property(ASKED_POSITION);
    if (!positions_reported() && asked.isValid()) {
        pswp->x = SHORT(asked.toPoint().x());
        pswp->y = SHORT(asked.toPoint().y());
    }
    pswp->hwndInsertBehind = 0;
    pswp->hwnd = hwnd;
    return TRUE;
}

BOOL WinFitWindowPos(HWND hwnd, SWP* pswp) {
    QWidget* w = WidgetFromHandle(hwnd);
    if (!w || !pswp) return FALSE;
    const QRect screen = PrimaryScreen();
    QRect g(0, 0, pswp->cx, pswp->cy);
    g.moveBottomLeft(ToolkitFromDesktop(POINTL{pswp->x, pswp->y}, screen));
    if (w->isWindow()) g = FrameFitToScreens(w, g);
    pswp->cy = SHORT(g.height());
    pswp->cx = SHORT(g.width());
    if (positions_reported()) {  // else it stays where it was asked to be, as WinQueryWindowPos tells
        const POINTL corner = DesktopFromToolkit(g.bottomLeft(), screen);
        pswp->y = SHORT(corner.y);
        pswp->x = SHORT(corner.x);
    }
    return TRUE;
}

USHORT WinQueryWindowUShort(HWND hwnd, SHORT index) {
    QWidget* w = WidgetFromHandle(hwnd);
    if (!w || !w->isWindow()) return 0;
    // Qt keeps the normal geometry of a maximised top-level; for any other it is its geometry.
    const QRect g = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
    POINTL corner = DesktopFromToolkit(g.bottomLeft(), PrimaryScreen());
    QVariant asked = w->property(ASKED_POSITION);
    if (!positions_reported() && asked.isValid()) corner = POINTL{asked.toPoint().x(), asked.toPoint().y()};
    switch (index) {
    case QWS_XRESTORE: return USHORT(SHORT(corner.x));
    case QWS_YRESTORE: return USHORT(SHORT(corner.y));
    case QWS_CXRESTORE: return USHORT(SHORT(g.width()));
    case QWS_CYRESTORE: return USHORT(SHORT(g.height()));
    default: return 0;
    }
}

BOOL WinDestroyWindow(HWND hwnd) {
    WINDOW* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    QWidget* widget = w->widget;
    SessionDetach(hwnd);
    WindowRemoveChildren(hwnd);
    WindowRemove(hwnd);
    delete widget;  // its children go with it
    return TRUE;
}

namespace {

void show_tip(QWidget* widget, const char* name, const char* tip, QPoint at) {
    if (widget->accessibleName() != QLatin1String(name)) widget->setAccessibleName(QString::fromLatin1(name));
    QString text = QString::fromUtf8(tip);
    // A tip on screen with this window's text, the pointer still on the window, is this
    // window's: it takes the new text in place. Once the pointer has left, the tip goes.
    bool shown = QToolTip::isVisible() && QToolTip::text() == widget->toolTip() && widget->underMouse();
    widget->setToolTip(text);
    if (shown) QToolTip::showText(at, text, widget, QRect(), widget->toolTipDuration());
}

void copy_text(char* to, std::size_t size, const char* from) {
    std::size_t n = std::min(std::strlen(from), size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

void ClientWidget::ShowTip() { show_tip(this, tip_name, tip_text, tip_at); }

void ClientWidget::TellValue() {
    if (value == told || value == TIP_NO_VALUE) return;
    told = value;
    if (QAccessible::isActive() && !CellsShown(this)) {  // with cells, only the focused one tells its changes
        QAccessibleValueChangeEvent change(this, int(value));
        QAccessible::updateAccessibility(&change);
    }
}

BOOL WinSetWindowToolTip(HWND hwnd, const char* name, const char* tip, LONG value) {
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget || !name || !tip) return FALSE;
    auto* client = dynamic_cast<ClientWidget*>(widget);
    if (!client) {
        show_tip(widget, name, tip, QCursor::pos());
        return TRUE;
    }
    // Kept, then shown at most once a screen refresh: the newest texts win.
    copy_text(client->tip_name, sizeof client->tip_name, name);
    copy_text(client->tip_text, sizeof client->tip_text, tip);
    client->tip_pacer.Request(FramePeriodMs(client));
    client->value = value;  // read at once
    if (value != client->told && value != TIP_NO_VALUE) client->told_pacer.Request(VALUE_TOLD_MSEC);
    return TRUE;
}

BOOL WinInvalidateDescription(HWND hwnd) {
    WINDOW* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    w->undescribed = true;
    // Where nobody may see it, no text is made at a sample: it waits to be asked for.
    auto* client = dynamic_cast<ClientWidget*>(w->widget);
    if (!client || client->TipShown() || QAccessible::isActive()) WindowDescribe(w->widget);
    return TRUE;
}

BOOL WinSetMenuItemAttr(HWND hwnd, USHORT id, USHORT mask, USHORT attr) {
    QWidget* widget = WidgetFromHandle(hwnd);
    auto* frame = widget ? dynamic_cast<FrameWidget*>(widget->window()) : nullptr;
    if (!frame) return FALSE;
    const QList<QAction*> items = frame->menuBar()->findChildren<QAction*>();
    for (QAction* item : items) {
        if (item->menu() || item->data() != QVariant(int(id))) continue;
        if (mask & MIA_CHECKED) {
            // Checkable from the first mark on: a click then toggles the mark at once,
            // and the command's own setting follows when the procedure gets it.
            item->setCheckable(true);
            item->setChecked((attr & MIA_CHECKED) != 0);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WinPopupMenu(HWND hwnd, SHORT x, SHORT y) {
    QWidget* widget = WidgetFromHandle(hwnd);
    auto* frame = widget ? dynamic_cast<FrameWidget*>(widget->window()) : nullptr;
    if (!frame || frame->menuBar()->actions().isEmpty()) return FALSE;
    if (!frame->context) {
        // The same actions: their texts, keys, marks and commands stay one.
        frame->context = new QMenu(frame);
        for (QAction* bar : frame->menuBar()->actions()) {
            if (!bar->menu()) continue;
            if (!frame->context->isEmpty()) frame->context->addSeparator();
            frame->context->addActions(bar->menu()->actions());
        }
    }
    frame->context->popup(widget->mapToGlobal(QPoint(x, widget->height() - 1 - y)));
    return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM, MPARAM) {
    if (msg == WM_CLOSE) WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
    return 0;
}
