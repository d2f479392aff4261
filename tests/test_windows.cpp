// The frame and client: menu, accelerators, close, placement and handles.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "handles.h"
#include "pace.h"
#include "queue.h"
#include "platform.h"
#include "vantro.h"

namespace {

std::vector<QMSG> seen;  // what reached the client procedure

// What the procedure tells when asked (WM_DESCRIBE): a tip with its value, and cells.
struct DESCRIPTION {
    const char* tip = nullptr;  // none: nothing is told
    LONG value = TIP_NO_VALUE;
    const ACCESSIBLE_CELL* cells = nullptr;
    ULONG count = 0;
};
DESCRIPTION described;

MRESULT RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) seen.push_back(QMSG{hwnd, msg, mp1, mp2});
    if (msg == WM_DESCRIBE && described.tip) {
        WinSetWindowToolTip(hwnd, "CPU usage", described.tip, described.value);
        WinSetAccessibleCells(hwnd, "Processors", "", described.cells, described.count, 0);
    }
    return 0;
}

class Frame : public FrameWindow {
protected:
    static void SetUpTestSuite() { OpenFrameClass(RecordingProc); }
    void SetUp() override {
        FrameWindow::SetUp();
        seen.clear();
        described = DESCRIPTION{};
    }
    long Asked() const {
        return std::count_if(seen.begin(), seen.end(), [](const QMSG& q) { return q.msg == WM_DESCRIBE; });
    }

    // Dispatches what is queued, as the main loop would.
    void Drain() {
        QApplication::processEvents();
        QMSG q;
        while (QueueTake(&q)) WinDispatchMsg(hab, &q);
    }
    std::vector<USHORT> Commands() const {
        std::vector<USHORT> ids;
        for (const QMSG& q : seen)
            if (q.msg == WM_COMMAND && q.hwnd == client) ids.push_back(SHORT1FROMMP(q.mp1));
        return ids;
    }
    QMainWindow* Main() const { return static_cast<QMainWindow*>(WidgetFromHandle(frame)); }
    // The graph's texts, then a wait past the screen refresh they are shown at.
    bool Tell(const char* tip, LONG value) {
        BOOL done = WinSetWindowToolTip(client, "CPU usage", tip, value);
        QTest::qWait(3 * FramePeriodMs(WidgetFromHandle(client)));
        return done;
    }
};


// The key hint is the item's shortcut, in the menu's own column as the toolkit writes
// keys (the resource says "Alt+b"); the label keeps no padding, and assistive tools
// read it without the mnemonic mark, the padding or the hint.
TEST_F(Frame, MenuShowsEveryItemAndDeliversItsCommand) {
    struct Row {
        const char* text;
        const char* keys;
        const char* name;  // for assistive tools
        USHORT id;
    };
    const Row rows[] = {
        {"&Background Color...", "Alt+B", "Background Color...", IDM_BACKGROUND},
        {"&Graph Color...", "Alt+G", "Graph Color...", IDM_GRAPHCOLOR},
        {"&Smoothed", "Alt+S", "Smoothed", IDM_SMOOTHED},
        {"S&liding vs. Jump", "Alt+L", "Sliding vs. Jump", IDM_SLIDING},
        {"&Interval", "Alt+I", "Interval", IDM_INTERVAL},
        {"&Processors", "Alt+P", "Processors", IDM_PROCESSORS},
        {"&Exit Program", "F3", "Exit Program", IDM_EXITPROGRAM},
        {"&Resume Program", "", "Resume Program", IDM_RESUME},
    };
    QList<QAction*> bar = Main()->menuBar()->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), "&Options");
    EXPECT_EQ(bar[1]->text(), "&Exit");
    QList<QAction*> items = bar[0]->menu()->actions() + bar[1]->menu()->actions();
    ASSERT_EQ(items.size(), 8);
    std::vector<QString> names;
    for (QAction* b : bar) {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(b->menu());
        ASSERT_NE(menu, nullptr);
        for (int k = 0; k < menu->childCount(); ++k) names.push_back(menu->child(k)->text(QAccessible::Name));
    }
    ASSERT_EQ(names.size(), 8u);
    std::vector<USHORT> expected;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(items[k]->text().toStdString(), rows[k].text);
        EXPECT_EQ(items[k]->shortcut().toString(QKeySequence::NativeText).toStdString(), rows[k].keys);
        EXPECT_EQ(names[size_t(k)].toStdString(), rows[k].name);
        items[k]->trigger();
        expected.push_back(rows[k].id);
    }
    Drain();
    EXPECT_EQ(Commands(), expected);
}

// Activated, the frame gives the graph the keyboard focus, and assistive tools find it
// focused; the program is named and described as the program, not by its path.
TEST_F(Frame, TheGraphHasTheFocusAndTheProgramItsSummary) {
    QWidget* area = WidgetFromHandle(client);
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    EXPECT_TRUE(area->hasFocus());
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->state().focusable);
    EXPECT_TRUE(graph->state().focused);
    QTest::keyClick(area, Qt::Key_Tab);
    EXPECT_TRUE(area->hasFocus()) << "Tab has nowhere else to go";

    QAccessibleInterface* program = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->role(), QAccessible::Application);
    EXPECT_EQ(program->text(QAccessible::Name), "vantro");
    EXPECT_EQ(program->text(QAccessible::Description), VANTRO_SUMMARY);
}

TEST_F(Frame, AcceleratorsMatchTheTypedCharacterWithAltAndF3Alone) {
    struct Row {
        char key;
        Qt::KeyboardModifiers mods;
        int id;  // -1: no command
    };
    const Row rows[] = {
        {'b', Qt::AltModifier, IDM_BACKGROUND},
        {'B', Qt::AltModifier | Qt::ShiftModifier, IDM_BACKGROUND},
        {'g', Qt::AltModifier, IDM_GRAPHCOLOR},
        {'S', Qt::AltModifier | Qt::ShiftModifier, IDM_SMOOTHED},
        {'l', Qt::AltModifier, IDM_SLIDING},
        {'I', Qt::AltModifier | Qt::ShiftModifier, IDM_INTERVAL},
        {'b', Qt::NoModifier, -1},
        {'b', Qt::AltModifier | Qt::ControlModifier, -1},
        {'x', Qt::AltModifier, -1},
        {'q', Qt::ControlModifier, IDM_EXITPROGRAM},  // the desktop's quit key, as F3
        {'Q', Qt::ControlModifier | Qt::ShiftModifier, IDM_EXITPROGRAM},
        {'q', Qt::NoModifier, -1},
        {'q', Qt::AltModifier, -1},
        {'q', Qt::ControlModifier | Qt::AltModifier, -1},
        {'b', Qt::ControlModifier, -1},
    };
    for (const Row& row : rows) {
        seen.clear();
        QTest::keyClick(WidgetFromHandle(client), row.key, row.mods);
        Drain();
        std::vector<USHORT> expected;
        if (row.id >= 0) expected.push_back(USHORT(row.id));
        EXPECT_EQ(Commands(), expected) << "key " << row.key << " mods " << row.mods.toInt();
    }
    struct FRow {
        Qt::KeyboardModifiers mods;
        bool fires;
    };
    for (FRow f : {FRow{Qt::NoModifier, true}, FRow{Qt::ShiftModifier, false}, FRow{Qt::AltModifier, false}}) {
        seen.clear();
        QTest::keyClick(WidgetFromHandle(client), Qt::Key_F3, f.mods);
        Drain();
        EXPECT_EQ(Commands(), f.fires ? std::vector<USHORT>{IDM_EXITPROGRAM} : std::vector<USHORT>{});
    }
}

// A check mark set through the frame or its client shows on that item alone, and
// assistive tools read it as the item's checked state; an unknown id or window is no item.
TEST_F(Frame, CheckMarksShowOnTheItemAndForAssistiveTools) {
    QList<QAction*> options = Main()->menuBar()->actions()[0]->menu()->actions();
    QAction* smoothed = options[2];
    QAction* sliding = options[3];
    ASSERT_EQ(smoothed->text(), "&Smoothed");
    EXPECT_FALSE(smoothed->isChecked());
    ASSERT_TRUE(WinSetMenuItemAttr(client, IDM_SMOOTHED, MIA_CHECKED, MIA_CHECKED));
    EXPECT_TRUE(smoothed->isChecked());
    EXPECT_FALSE(sliding->isChecked());
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(Main()->menuBar()->actions()[0]->menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->child(2)->state().checkable);
    EXPECT_TRUE(menu->child(2)->state().checked);
    ASSERT_TRUE(WinSetMenuItemAttr(frame, IDM_SLIDING, MIA_CHECKED, MIA_CHECKED));
    ASSERT_TRUE(WinSetMenuItemAttr(frame, IDM_SMOOTHED, MIA_CHECKED, 0));
    EXPECT_FALSE(smoothed->isChecked());
    EXPECT_FALSE(menu->child(2)->state().checked);
    EXPECT_TRUE(sliding->isChecked());
    EXPECT_TRUE(WinSetMenuItemAttr(frame, IDM_SLIDING, 0, 0)) << "an empty mask changes nothing";
    EXPECT_TRUE(sliding->isChecked());
    EXPECT_FALSE(WinSetMenuItemAttr(frame, 9999, MIA_CHECKED, MIA_CHECKED));
    EXPECT_FALSE(WinSetMenuItemAttr(frame, IDM_OPTIONS, MIA_CHECKED, MIA_CHECKED)) << "a submenu is no item";
    EXPECT_FALSE(WinSetMenuItemAttr(0x7FFF0000, IDM_SMOOTHED, MIA_CHECKED, MIA_CHECKED));
}

// A right-click on the graph reaches the procedure with the point from the client's
// bottom-left; the context menu it opens holds the menu bar's very items, marks and
// keys included, and a choice there delivers its command as the bar's does.
TEST_F(Frame, AContextMenuHoldsTheMenuBarsItemsAndDeliversTheirCommands) {
    QWidget* area = WidgetFromHandle(client);
    Main()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 40), area->mapToGlobal(QPoint(30, 40)));
    QApplication::sendEvent(area, &click);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, WM_CONTEXTMENU);
    EXPECT_EQ(SHORT1FROMMP(seen[0].mp1), 30);
    EXPECT_EQ(SHORT2FROMMP(seen[0].mp1), area->height() - 1 - 40);
    EXPECT_EQ(SHORT1FROMMP(seen[0].mp2), 0) << "not from the keyboard";

    ASSERT_TRUE(WinSetMenuItemAttr(client, IDM_SMOOTHED, MIA_CHECKED, MIA_CHECKED));
    ASSERT_TRUE(WinPopupMenu(client, 30, 40));
    QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << "no context menu open";
    QList<QAction*> bar = Main()->menuBar()->actions();
    QList<QAction*> expected = bar[0]->menu()->actions() + bar[1]->menu()->actions();
    QList<QAction*> items;
    for (QAction* a : popup->actions())
        if (!a->isSeparator()) items.push_back(a);
    EXPECT_EQ(items, expected) << "the same items, in the bar's order";
    EXPECT_EQ(popup->actions().size(), expected.size() + 1) << "one separator between the two submenus";
    EXPECT_TRUE(items[2]->isChecked());
    const QPoint opened = popup->pos();
    EXPECT_LE(std::abs(opened.x() - area->mapToGlobal(QPoint(30, 0)).x()), 1);
    seen.clear();
    items[1]->trigger();  // Graph Color
    popup->close();
    Drain();
    EXPECT_EQ(Commands(), std::vector<USHORT>{IDM_GRAPHCOLOR});
    EXPECT_FALSE(WinPopupMenu(0x7FFF0000, 0, 0));
    Main()->hide();
}

TEST_F(Frame, WindowManagerCloseReachesTheClientAndLeavesTheWindowUp) {
    Main()->close();
    Drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, client);
    EXPECT_EQ(seen[0].msg, WM_CLOSE);
    EXPECT_TRUE(Main()->isVisible());
}

TEST_F(Frame, PlacementRoundTripsInBottomUpDesktopCoordinates) {
    struct Row {
        SHORT x, y, cx, cy;
    };
    for (Row r : {Row{100, 100, 220, 400}, Row{0, 0, 300, 250}, Row{37, 211, 401, 333}}) {
        WinSetWindowPos(frame, HWND_TOP, r.x, r.y, r.cx, r.cy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        SWP swp{};
        ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
        EXPECT_EQ(+swp.x, r.x);
        EXPECT_EQ(+swp.y, r.y);
        EXPECT_EQ(+swp.cx, r.cx);
        EXPECT_EQ(+swp.cy, r.cy);
        EXPECT_EQ(+swp.fs, 0);
        EXPECT_EQ(+swp.hwnd, frame);
    }
    // Bottom-up: y is the distance of the frame's lower edge from the screen's.
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    WinSetWindowPos(frame, HWND_TOP, 10, 20, 300, 200, SWP_SIZE | SWP_MOVE);
    EXPECT_EQ(Main()->geometry(), QRect(10, screen.height() - 20 - 200, 300, 200));
}

// Maximised, the placement reported is the screen's, and the restore words keep the
// normal one, which comes back when it is restored.
TEST_F(Frame, AMaximisedFrameKeepsItsNormalPlacementInTheRestoreWords) {
    WinSetWindowPos(frame, HWND_TOP, 37, 211, 401, 333, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_MAXIMIZE);
    QApplication::processEvents();
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(+swp.fs, SWP_MAXIMIZE);
    EXPECT_NE(+swp.cx, 401) << "not maximised";
    EXPECT_EQ(SHORT(WinQueryWindowUShort(frame, QWS_XRESTORE)), 37);
    EXPECT_EQ(SHORT(WinQueryWindowUShort(frame, QWS_YRESTORE)), 211);
    EXPECT_EQ(SHORT(WinQueryWindowUShort(frame, QWS_CXRESTORE)), 401);
    EXPECT_EQ(SHORT(WinQueryWindowUShort(frame, QWS_CYRESTORE)), 333);
    Main()->showNormal();
    QApplication::processEvents();
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(+swp.fs, 0);
    EXPECT_EQ(+swp.x, 37);
    EXPECT_EQ(+swp.cx, 401);
    EXPECT_EQ(SHORT(WinQueryWindowUShort(frame, QWS_CXRESTORE)), 401) << "a normal frame's restore words are its placement";
}

TEST_F(Frame, AnEmptyTitleShowsTheProgramsName) {
    EXPECT_EQ(Main()->windowTitle(), "vantro");
    HWND other_client = 0;
    ULONG flags = FCF_TITLEBAR;
    HWND other = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, MONITOR_CLASS, "Load", 0, 0, ID_MONITOR, &other_client);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(WidgetFromHandle(other)->windowTitle(), "Load");
    WinDestroyWindow(other);
}

TEST_F(Frame, ToolTipNameAndValueForThePointerAndAssistiveTools) {
    QWidget* area = WidgetFromHandle(client);
    // No value before one is given, nor after one that says there is none yet.
    for (int k = 0; k < 2; ++k) {
        QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(area);
        ASSERT_NE(graph, nullptr);
        ASSERT_NE(graph->valueInterface(), nullptr) << "the interface stays for readers that keep it";
        EXPECT_FALSE(graph->valueInterface()->currentValue().isValid()) << k;
        EXPECT_EQ(graph->text(QAccessible::Value), "") << k;
        EXPECT_EQ(graph->textInterface()->characterCount(), 0) << k;
        ASSERT_TRUE(Tell("CPU: first sample 3 s after start", TIP_NO_VALUE));
    }
    const char* tip = "CPU 37 %\ntop edge = 100 %\n100 samples \u2248 30 s";
    ASSERT_TRUE(Tell(tip, 37));
    EXPECT_EQ(area->toolTip(), QString::fromUtf8(tip));
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->role(), QAccessible::Chart);
    EXPECT_EQ(graph->text(QAccessible::Name), "CPU usage");
    EXPECT_EQ(graph->text(QAccessible::Description), QString::fromUtf8(tip));
    ASSERT_NE(graph->valueInterface(), nullptr);
    EXPECT_EQ(graph->valueInterface()->currentValue().toInt(), 37);
    EXPECT_EQ(graph->valueInterface()->maximumValue().toInt(), 100);
    // The value in words, as the value's text and as the chart's read-only text.
    EXPECT_EQ(graph->text(QAccessible::Value), "37 %");
    ASSERT_NE(graph->textInterface(), nullptr);
    EXPECT_EQ(graph->textInterface()->text(0, graph->textInterface()->characterCount()), "37 %");
    EXPECT_TRUE(graph->state().readOnly) << "shown, not set";
    graph->valueInterface()->setCurrentValue(80);
    EXPECT_EQ(graph->valueInterface()->currentValue().toInt(), 37) << "nothing sets it";

    // Shown, then a new sample: the tip on screen takes the new text where it is.
    area->setAttribute(Qt::WA_UnderMouse);  // the pointer on the graph, as the toolkit marks it
    QPoint at = area->mapToGlobal(QPoint(50, 50));
    QHelpEvent ask(QEvent::ToolTip, QPoint(50, 50), at);
    QApplication::sendEvent(area, &ask);
    ASSERT_TRUE(QToolTip::isVisible());
    ASSERT_EQ(QToolTip::text(), QString::fromUtf8(tip));
    Tell("CPU 5 %", 5);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "CPU 5 %");
    EXPECT_EQ(graph->valueInterface()->currentValue().toInt(), 5);

    // Another window's tip is left alone.
    QToolTip::showText(at, "someone else's", Main()->menuBar());
    Tell("CPU 6 %", 6);
    EXPECT_EQ(QToolTip::text(), "someone else's");
    EXPECT_EQ(area->toolTip(), "CPU 6 %");
    QToolTip::hideText();

    // Once the pointer has left, a new sample keeps no tip up.
    QApplication::sendEvent(area, &ask);
    ASSERT_EQ(QToolTip::text(), "CPU 6 %");
    area->setAttribute(Qt::WA_UnderMouse, false);
    Tell("CPU 7 %", 7);
    EXPECT_NE(QToolTip::text(), "CPU 7 %");
    QToolTip::hideText();

    EXPECT_FALSE(WinSetWindowToolTip(0x7FFF0000, "CPU usage", "x", 1));
}

// Out of date, the description is asked for (WM_DESCRIBE) once, and only where it may be
// seen: as a reader reads the chart or a cell, just before the tip shows (which shows
// the text given then), and at once while the tip is on screen.
TEST_F(Frame, TheDescriptionIsAskedForWhereItMayBeSeen) {
    ASSERT_FALSE(QAccessible::isActive()) << "with a reader attached it is asked for at once";
    QWidget* area = WidgetFromHandle(client);
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(chart, nullptr);
    described = DESCRIPTION{"CPU 12 %", 12};
    ASSERT_TRUE(WinInvalidateDescription(client));
    EXPECT_EQ(Asked(), 0);
    EXPECT_EQ(chart->text(QAccessible::Description), "CPU 12 %");
    EXPECT_EQ(chart->valueInterface()->currentValue().toInt(), 12);
    EXPECT_EQ(Asked(), 1) << "once until it is out of date again";
    described = DESCRIPTION{"CPU 13 %", 13};
    WinInvalidateDescription(client);
    EXPECT_EQ(chart->valueInterface()->currentValue().toInt(), 13);
    EXPECT_EQ(chart->text(QAccessible::Value), "13 %");

    // A cell read, through a group found before.
    const ACCESSIBLE_CELL before[1] = {{{0, 200, 50, 250}, 40, "Processor 0", "40 %"}};
    const ACCESSIBLE_CELL after[1] = {{{0, 200, 50, 250}, 55, "Processor 0", "55 %"}};
    described = DESCRIPTION{"CPU 14 %", 14, before, 1};
    WinInvalidateDescription(client);
    ASSERT_EQ(chart->childCount(), 1);
    QAccessibleInterface* cell = chart->child(0)->child(0);
    ASSERT_NE(cell, nullptr);
    described.cells = after;
    WinInvalidateDescription(client);
    EXPECT_EQ(cell->valueInterface()->currentValue().toInt(), 55);
    EXPECT_EQ(cell->text(QAccessible::Value), "55 %");

    // The tip: asked for before it shows, shown with that text at once.
    QTest::qWait(3 * FramePeriodMs(area));  // the window's own events first, which would take a tip down
    WinSetWindowToolTip(client, "CPU usage", "CPU 14 %", 14);  // shown on the widget now, so the next within a frame waits
    seen.clear();
    described = DESCRIPTION{"CPU 15 %", 15};
    WinInvalidateDescription(client);
    area->setAttribute(Qt::WA_UnderMouse);
    QHelpEvent ask(QEvent::ToolTip, QPoint(50, 50), area->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(area, &ask);
    EXPECT_EQ(Asked(), 1);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "CPU 15 %");
    // On screen: asked for at once, and the tip takes the text.
    described = DESCRIPTION{"CPU 16 %", 16};
    WinInvalidateDescription(client);
    EXPECT_EQ(Asked(), 2);
    QTest::qWait(3 * FramePeriodMs(area));
    EXPECT_EQ(QToolTip::text(), "CPU 16 %");
    QToolTip::hideText();
    area->setAttribute(Qt::WA_UnderMouse, false);
    ASSERT_TRUE(WinSetAccessibleCells(client, "", "", nullptr, 0, -1));
    EXPECT_FALSE(WinInvalidateDescription(0x7FFF0000));
}

// The pace itself: requests every 2 ms act at once after a pause, then at most once a
// period, and always once after the last request, which finds the newest state.
TEST(Pacer, ActsAtOnceThenAtMostOnceAPeriodAndAfterTheLastRequest) {
    if (!qApp) WinInitialize(0);
    for (int period : {17, 250}) {
        SCOPED_TRACE(period);
        int state = 0, acts = 0, seen = -1;
        PACER pacer([&] { ++acts, seen = state; });
        state = 1;
        pacer.Request(period);
        EXPECT_EQ(acts, 1) << "the first request acts at once";
        QElapsedTimer clock;
        clock.start();
        for (state = 2; state <= 300; ++state) {
            pacer.Request(period);
            QTest::qWait(2);
        }
        --state;
        const qint64 elapsed = clock.elapsed();
        QTest::qWait(2 * period);
        EXPECT_GE(acts, 2);
        EXPECT_LE(acts, elapsed / period + 2) << acts << " in " << elapsed << " ms";
        EXPECT_EQ(seen, state) << "the last act found the newest state";
        EXPECT_FALSE(pacer.Pending());
    }
}

// While a paced action is due, a worker's posts do not wake the loop: they are taken,
// in order, on the wake-up the action brings. With none due, or once the queue is half
// full, a post wakes the loop at once.
TEST(Pacer, WorkersPostsRideTheWakeUpOfAnActionDue) {
    if (!qApp) WinInitialize(0);
    WinCreateMsgQueue(1, 0);  // or the fixtures' queue, made on this thread too
    QMSG q;
    while (QueueTake(&q)) {}
    constexpr int PERIOD = 300;  // ms: far longer than a wake-up, even on a loaded machine
    struct Row {
        const char* what;
        bool due;
        int posts;
        bool woken;  // the first message out before the action
    };
    const Row rows[] = {
        {"nothing due", false, 3, true},
        {"an action due", true, 3, false},
        {"the queue half full", true, 40, true},  // of the 64 that the default queue holds
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int acts = 0;
        PACER pacer([&] { ++acts; }, nullptr, PACER::POSTS_WAIT);
        if (row.due) {
            pacer.Request(PERIOD);  // acts at once
            pacer.Request(PERIOD);  // then is due a period later
        }
        QTimer guard;  // so that a post lost without a wake-up ends the wait anyway
        guard.start(3 * PERIOD);
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the loop is waiting by then
            for (int k = 0; k < row.posts; ++k) EXPECT_TRUE(WinPostMsg(0x1234, WM_USER, MPARAM(k), MPVOID));
        });
        ASSERT_TRUE(WinGetMsg(1, &q, 0, 0, 0));
        const int acts_then = acts;
        const qint64 waited = clock.elapsed();
        worker.join();
        EXPECT_EQ(q.mp1, MPARAM(0));
        for (int k = 1; k < row.posts; ++k) {
            ASSERT_TRUE(QueueTake(&q));
            EXPECT_EQ(q.mp1, MPARAM(k)) << "in order";
        }
        EXPECT_FALSE(QueueTake(&q));
        if (row.woken) {
            EXPECT_EQ(acts_then, row.due ? 1 : 0) << "taken " << waited << " ms after the start, before the action";
            EXPECT_LT(waited, 2 * PERIOD);
        } else {
            EXPECT_EQ(acts_then, 2) << "taken " << waited << " ms after the start, on the action's wake-up";
        }
    }
}

// A value every 2 ms on the graph: read at once as the newest, its texts shown at
// the screen's pace, the last one always (the changes told ride a 250 ms pace,
// heard over AT-SPI in the end-to-end test).
TEST_F(Frame, ValuesReadAtOnceAndTheLastTextShown) {
    QWidget* area = WidgetFromHandle(client);
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(graph, nullptr);
    for (int k = 1; k <= 100; ++k) {
        const std::string tip = "CPU " + std::to_string(k) + " %";
        WinSetWindowToolTip(client, "CPU usage", tip.c_str(), k);
        ASSERT_EQ(graph->valueInterface()->currentValue().toInt(), k) << "read at once";
        QTest::qWait(2);
    }
    QTest::qWait(3 * FramePeriodMs(area));
    EXPECT_EQ(area->toolTip().toStdString(), "CPU 100 %") << "the last text shown";
}

// Keys and the pointer reach the client as WM_CHAR and WM_MOUSEMOVE: arrows, Home,
// End, Enter and Escape as virtual keys, positions from the bottom-left; a key the
// procedure does not use goes on to the toolkit.
TEST_F(Frame, KeysAndThePointerReachTheClient) {
    QWidget* area = WidgetFromHandle(client);
    struct Row {
        Qt::Key key;
        USHORT vk;
    } rows[] = {{Qt::Key_Left, VK_LEFT},   {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Up, VK_UP},
                {Qt::Key_Down, VK_DOWN},   {Qt::Key_Home, VK_HOME},   {Qt::Key_End, VK_END},
                {Qt::Key_Return, VK_NEWLINE}, {Qt::Key_Enter, VK_ENTER}, {Qt::Key_Escape, VK_ESC}};
    for (const Row& r : rows) {
        seen.clear();
        QTest::keyClick(area, r.key);
        ASSERT_EQ(seen.size(), 1u) << r.key;
        EXPECT_EQ(seen[0].msg, WM_CHAR);
        EXPECT_TRUE(SHORT1FROMMP(seen[0].mp1) & KC_VIRTUALKEY) << r.key;
        EXPECT_EQ(SHORT2FROMMP(seen[0].mp2), r.vk) << r.key;
    }
    seen.clear();
    QTest::keyClick(area, Qt::Key_X);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP(seen[0].mp1), KC_CHAR);
    EXPECT_EQ(SHORT1FROMMP(seen[0].mp2), USHORT('x'));

    seen.clear();
    QTest::mouseMove(area, QPoint(10, area->height() - 1 - 20));
    QApplication::processEvents();
    bool moved = false;
    for (const QMSG& q : seen)
        moved |= q.msg == WM_MOUSEMOVE && SHORT1FROMMP(q.mp1) == 10 && SHORT2FROMMP(q.mp1) == 20;
    EXPECT_TRUE(moved) << "client pixels from the bottom-left";
}

// Shown as cells, the client stays the chart of the total and holds their group for
// assistive tools: named and described as set, with no value, each cell named, placed
// and valued, the focused one focused (and not the chart); with no cells the chart
// holds nothing again.
TEST_F(Frame, CellsAreChartsInsideAGroupForAssistiveTools) {
    QWidget* area = WidgetFromHandle(client);
    WinSetWindowToolTip(client, "CPU usage", "CPU 9 %", 9);
    ACCESSIBLE_CELL cells[3] = {{{0, 200, 50, 250}, 40, "Processor 0", "40 %"},
                                {{60, 200, 110, 250}, 100, "Processor 1", "100 %"},
                                {{120, 200, 170, 250}, TIP_NO_VALUE, "Processor 2", "not counted"}};
    ASSERT_TRUE(WinSetAccessibleCells(client, "Processors", "3 processors; busiest: 1 at 100 %", cells, 3, 1));
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), "CPU usage");
    EXPECT_EQ(chart->valueInterface()->currentValue().toInt(), 9) << "the total, drawn along the bottom";
    ASSERT_EQ(chart->childCount(), 1);
    QAccessibleInterface* group = chart->child(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Processors");
    EXPECT_EQ(group->text(QAccessible::Description), "3 processors; busiest: 1 at 100 %");
    EXPECT_EQ(group->valueInterface(), nullptr) << "the group has no value, not 0";
    EXPECT_EQ(group->parent(), chart);
    EXPECT_EQ(chart->indexOfChild(group), 0);
    ASSERT_EQ(group->childCount(), 3);
    QAccessibleInterface* busy = group->child(1);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->role(), QAccessible::Chart);
    EXPECT_EQ(busy->text(QAccessible::Name), "Processor 1");
    EXPECT_EQ(busy->text(QAccessible::Value), "100 %");
    EXPECT_EQ(busy->valueInterface()->currentValue().toInt(), 100);
    EXPECT_EQ(busy->parent(), group);
    EXPECT_EQ(group->indexOfChild(busy), 1);
    EXPECT_TRUE(busy->state().focused);
    EXPECT_FALSE(chart->state().focused) << "one object focused: the cell";
    EXPECT_EQ(chart->focusChild(), busy);
    EXPECT_EQ(group->child(2)->valueInterface(), nullptr) << "not counted: no value at all, which readers take for 0";
    EXPECT_EQ(group->child(2)->text(QAccessible::Description), "not counted");
    const QPoint top_left = area->mapToGlobal(QPoint(60, area->height() - 250));
    EXPECT_EQ(busy->rect(), QRect(top_left, QSize(50, 50)));
    EXPECT_EQ(group->rect(), QRect(area->mapToGlobal(QPoint(0, area->height() - 250)), QSize(170, 50)));
    EXPECT_EQ(chart->childAt(top_left.x() + 5, top_left.y() + 5), group);
    EXPECT_EQ(group->childAt(top_left.x() + 5, top_left.y() + 5), busy);
    EXPECT_EQ(group->child(3), nullptr);

    ASSERT_TRUE(WinSetAccessibleCells(client, "", "", nullptr, 0, -1));
    EXPECT_EQ(chart->childCount(), 0);
    EXPECT_FALSE(group->isValid());
    EXPECT_TRUE(chart->state().focused);
    EXPECT_EQ(chart->valueInterface()->currentValue().toInt(), 9);
    EXPECT_FALSE(WinSetAccessibleCells(0x7FFF0000, "Processors", "", cells, 3, 0));
}

// A cell is one object to readers per name and value or none, as they keep the
// interfaces they found on an object: shown alone it is the same object; a processor
// that is not counted is another one, unavailable and with no value interface (readers
// would take an absent value for 0); back online, the first one again; and the group
// shown again is the same group. (The focus events readers follow are heard over
// AT-SPI in the end-to-end test; offscreen no reader listens.)
TEST_F(Frame, ACellIsOneObjectPerNameAndValueOrNone) {
    QWidget* area = WidgetFromHandle(client);
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    ACCESSIBLE_CELL grid[3] = {{{0, 200, 50, 250}, 40, "Processor 0", "40 %"},
                               {{60, 200, 110, 250}, 100, "Processor 1", "100 %"},
                               {{120, 200, 170, 250}, 20, "Processor 2", "20 %"}};
    auto set = [&](const ACCESSIBLE_CELL* cells, ULONG count, LONG focused) {
        return WinSetAccessibleCells(client, "Processors", "3 processors", cells, count, focused);
    };
    ASSERT_TRUE(set(grid, 3, 1));
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(area);
    QAccessibleInterface* group = chart->child(0);
    ASSERT_NE(group, nullptr);
    QAccessibleInterface* first[3] = {group->child(0), group->child(1), group->child(2)};
    EXPECT_TRUE(first[1]->state().focused);

    ASSERT_TRUE(set(&grid[1], 1, 0));  // Enter: processor 1 alone
    EXPECT_EQ(group->child(0), first[1]) << "the same object, alone";
    EXPECT_TRUE(first[1]->state().focused);
    EXPECT_FALSE(first[0]->isValid()) << "not shown";
    ASSERT_TRUE(set(grid, 3, 1));  // Escape
    for (int k = 0; k < 3; ++k) EXPECT_EQ(group->child(k), first[k]) << k;

    ACCESSIBLE_CELL off[3] = {grid[0], grid[1], {{120, 200, 170, 250}, TIP_NO_VALUE, "Processor 2", "not counted"}};
    ASSERT_TRUE(set(off, 3, 2));
    QAccessibleInterface* offline = group->child(2);
    ASSERT_NE(offline, nullptr);
    EXPECT_NE(offline, first[2]) << "another object";
    EXPECT_EQ(offline->valueInterface(), nullptr);
    EXPECT_EQ(offline->text(QAccessible::Name), "Processor 2");
    EXPECT_EQ(offline->text(QAccessible::Description), "not counted");
    EXPECT_TRUE(offline->state().disabled);
    EXPECT_TRUE(offline->state().focused);
    EXPECT_FALSE(first[2]->isValid());
    EXPECT_EQ(group->indexOfChild(offline), 2);

    grid[2].value = 55;  // online again
    ASSERT_TRUE(set(grid, 3, 2));
    EXPECT_EQ(group->child(2), first[2]) << "the object with a value again";
    ASSERT_NE(first[2]->valueInterface(), nullptr);
    EXPECT_EQ(first[2]->valueInterface()->currentValue().toInt(), 55);
    EXPECT_FALSE(first[2]->state().disabled);
    EXPECT_FALSE(offline->isValid());
    ASSERT_TRUE(set(off, 3, 2));
    EXPECT_EQ(group->child(2), offline) << "and the one without, offline again";

    ASSERT_TRUE(WinSetAccessibleCells(client, "", "", nullptr, 0, -1));
    ASSERT_TRUE(set(grid, 3, 1));
    EXPECT_EQ(chart->child(0), group) << "the group, shown again, is the same object";
    EXPECT_EQ(group->child(1), first[1]);
}

TEST_F(Frame, HandlesAreTheSameForTheSameCreationOrder) {
    HWND first_frame = frame, first_client = client;
    WinDestroyWindow(frame);
    ASSERT_TRUE(CreateFrame());
    EXPECT_EQ(frame, first_frame);
    EXPECT_EQ(client, first_client);
    EXPECT_NE(frame, client);
}

}  // namespace
