// The frame and client: menu, accelerators, close, placement and handles.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>

#include <vector>

#include "fixtures.h"
#include "handles.h"
#include "queue.h"
#include "platform.h"
#include "vantro.h"

namespace {

std::vector<QMSG> seen;  // what reached the client procedure

MRESULT RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) seen.push_back(QMSG{hwnd, msg, mp1, mp2});
    return 0;
}

class Frame : public FrameWindow {
protected:
    static void SetUpTestSuite() { OpenFrameClass(RecordingProc); }
    void SetUp() override {
        FrameWindow::SetUp();
        seen.clear();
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
};

TEST_F(Frame, MenuShowsEveryItemAndDeliversItsCommand) {
    struct Row {
        const char* text;
        USHORT id;
    };
    const Row rows[] = {
        // The hints as the toolkit writes key sequences; the resource says "Alt+b".
        {"&Background Color...\tAlt+B", IDM_BACKGROUND}, {"&Graph Color...     \tAlt+G", IDM_GRAPHCOLOR},
        {"&Smoothed           \tAlt+S", IDM_SMOOTHED},   {"S&liding vs. Jump   \tAlt+L", IDM_SLIDING},
        {"&Interval           \tAlt+I", IDM_INTERVAL},   {"&Exit Program\tF3", IDM_EXITPROGRAM},
        {"&Resume Program", IDM_RESUME},
    };
    QList<QAction*> bar = Main()->menuBar()->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), "&Options");
    EXPECT_EQ(bar[1]->text(), "&Exit");
    QList<QAction*> items = bar[0]->menu()->actions() + bar[1]->menu()->actions();
    ASSERT_EQ(items.size(), 7);
    std::vector<USHORT> expected;
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(items[k]->text().toStdString(), rows[k].text);
        items[k]->trigger();
        expected.push_back(rows[k].id);
    }
    Drain();
    EXPECT_EQ(Commands(), expected);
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

TEST_F(Frame, AnEmptyTitleShowsTheProgramsName) {
    EXPECT_EQ(Main()->windowTitle(), "vantro");
    HWND other_client = 0;
    ULONG flags = FCF_TITLEBAR;
    HWND other = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "MonitorWindow", "Load", 0, 0, ID_MONITOR, &other_client);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(WidgetFromHandle(other)->windowTitle(), "Load");
    WinDestroyWindow(other);
}

TEST_F(Frame, ToolTipNameAndValueForThePointerAndAssistiveTools) {
    QWidget* area = WidgetFromHandle(client);
    const char* tip = "CPU 37 %\ntop edge = 100 %\n100 samples \u2248 30 s";
    ASSERT_TRUE(WinSetWindowToolTip(client, "CPU usage", tip, 37));
    EXPECT_EQ(area->toolTip(), QString::fromUtf8(tip));
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->role(), QAccessible::Chart);
    EXPECT_EQ(graph->text(QAccessible::Name), "CPU usage");
    EXPECT_EQ(graph->text(QAccessible::Description), QString::fromUtf8(tip));
    ASSERT_NE(graph->valueInterface(), nullptr);
    EXPECT_EQ(graph->valueInterface()->currentValue().toInt(), 37);
    EXPECT_EQ(graph->valueInterface()->maximumValue().toInt(), 100);

    // Shown, then a new sample: the tip on screen takes the new text where it is.
    area->setAttribute(Qt::WA_UnderMouse);  // the pointer on the graph, as the toolkit marks it
    QPoint at = area->mapToGlobal(QPoint(50, 50));
    QHelpEvent ask(QEvent::ToolTip, QPoint(50, 50), at);
    QApplication::sendEvent(area, &ask);
    ASSERT_TRUE(QToolTip::isVisible());
    ASSERT_EQ(QToolTip::text(), QString::fromUtf8(tip));
    WinSetWindowToolTip(client, "CPU usage", "CPU 5 %", 5);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "CPU 5 %");
    EXPECT_EQ(graph->valueInterface()->currentValue().toInt(), 5);

    // Another window's tip is left alone.
    QToolTip::showText(at, "someone else's", Main()->menuBar());
    WinSetWindowToolTip(client, "CPU usage", "CPU 6 %", 6);
    EXPECT_EQ(QToolTip::text(), "someone else's");
    EXPECT_EQ(area->toolTip(), "CPU 6 %");
    QToolTip::hideText();

    // Once the pointer has left, a new sample keeps no tip up.
    QApplication::sendEvent(area, &ask);
    ASSERT_EQ(QToolTip::text(), "CPU 6 %");
    area->setAttribute(Qt::WA_UnderMouse, false);
    WinSetWindowToolTip(client, "CPU usage", "CPU 7 %", 7);
    EXPECT_NE(QToolTip::text(), "CPU 7 %");
    QToolTip::hideText();

    EXPECT_FALSE(WinSetWindowToolTip(0x7FFF0000, "CPU usage", "x", 1));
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
