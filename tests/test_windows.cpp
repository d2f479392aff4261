// The frame and client: menu, accelerators, close, placement and handles.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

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
        {"&Background Color...\tAlt+b", IDM_BACKGROUND}, {"&Graph Color...     \tAlt+g", IDM_GRAPHCOLOR},
        {"&Smoothed           \tAlt+s", IDM_SMOOTHED},   {"S&liding vs. Jump   \tAlt+l", IDM_SLIDING},
        {"&Interval           \tAlt+i", IDM_INTERVAL},   {"&Exit Program\tF3", IDM_EXITPROGRAM},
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

TEST_F(Frame, HandlesAreTheSameForTheSameCreationOrder) {
    HWND first_frame = frame, first_client = client;
    WinDestroyWindow(frame);
    ASSERT_TRUE(CreateFrame());
    EXPECT_EQ(frame, first_frame);
    EXPECT_EQ(client, first_client);
    EXPECT_NE(frame, client);
}

}  // namespace
