// Frames kept on a screen: the fit by table, then the real frame on offscreen screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fixtures.h"
#include "handles.h"
#include "placement.h"
#include "platform.h"
#include "vantro.h"

namespace {

// Checks that a frame, decorations included, ends up whole on one screen and no smaller than the
// least size. The arithmetic is tested first on its own, by handing FrameFit rectangles and
// comparing the answers as text. Real frames are then opened on two simulated Qt screens, and
// their geometry is read back through Qt and through WinQueryWindowPos. The fixture's suite set-up
// brings the platform up once, and its tests share that state. Placements count y upward from the
// bottom edge, whereas Qt's geometry counts it downward.
std::string Show(const RECTL& r) {
    return std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + " " + std::to_string(r.xRight - r.xLeft) +
           "x" + std::to_string(r.yTop - r.yBottom);
}

// Turns a lower-left corner and a size into edges, with no check on the size. A size of -5
// therefore gives a right edge left of the left one, which is what the "size -5" rows need.
RECTL Placement(LONG x, LONG y, LONG cx, LONG cy) { return RECTL{x, y, x + cx, y + cy}; }

// Openbox's default theme: a 1 px border, a 20 px title bar and a 5 px bottom handle.
constexpr FRAME_MARGINS OPENBOX{1, 5, 1, 20};

// The expected values place the undecorated rectangle and leave room around it for the margins. On
// 640x480 the largest size is 640 - 1 - 1 = 638 by 480 - 5 - 20 = 455, at 1,5. A height of 400 can
// start no higher than 480 - 20 - 400 = 60, so a y of 100 comes down to 60, and a width of 220 no
// further right than 640 - 1 - 220 = 419.
TEST(FrameFit, KeepsTheDecoratedFrameOnTheNearestScreenTheLeastDistance) {
    const RECTL small[] = {{0, 0, 640, 480}};
    const RECTL large[] = {{0, 0, 1280, 1024}};
    // Both bottom edges are at 0 here, so the second screen covers y 0 to 480. The offscreen
    // screens further down share their top edges instead.
    const RECTL docked[] = {{0, 0, 1280, 1024}, {1280, 0, 1920, 480}};  // a laptop's panel to the right
    struct Row {
        const char* what;
        const RECTL* areas;
        std::size_t count;
        RECTL asked, expected;
    };
    // When a frame straddles two screens, the one holding more of it wins. Asked for at x 1200, it
    // spans 1199 to 1421 with its borders: 81 px on the first screen and 141 on the second, so it
    // moves right to 1281. At x 1100 the split is 181 to 41, so it moves left to 1280 - 1 - 220 =
    // 1059. With no areas there is nothing to move it onto, and only the width of 0 is raised to
    // 64.
    const Row rows[] = {
        {"640x480: default, title bar above the top", small, 1, Placement(100, 100, 220, 400), Placement(100, 60, 220, 400)},
        {"640x480: off to the right", small, 1, Placement(5000, 100, 220, 400), Placement(419, 60, 220, 400)},
        {"640x480: above the top", small, 1, Placement(100, 2000, 220, 400), Placement(100, 60, 220, 400)},
        {"640x480: below and left", small, 1, Placement(-900, -900, 220, 400), Placement(1, 5, 220, 400)},
        {"640x480: larger than the screen", small, 1, Placement(0, 0, 32767, 32767), Placement(1, 5, 638, 455)},
        {"640x480: size 0", small, 1, Placement(100, 100, 0, 0), Placement(100, 100, 64, 64)},
        {"640x480: size -5", small, 1, Placement(100, 100, -5, -5), Placement(100, 100, 64, 64)},
        {"640x480: filling it exactly", small, 1, Placement(1, 5, 638, 455), Placement(1, 5, 638, 455)},
        {"640x480: inside", small, 1, Placement(37, 50, 300, 250), Placement(37, 50, 300, 250)},
        {"1280x1024: default", large, 1, Placement(100, 100, 220, 400), Placement(100, 100, 220, 400)},
        {"1280x1024: off to the right", large, 1, Placement(5000, 100, 220, 400), Placement(1059, 100, 220, 400)},
        {"1280x1024: above the top", large, 1, Placement(100, 2000, 220, 400), Placement(100, 604, 220, 400)},
        {"1280x1024: larger than the screen", large, 1, Placement(0, 0, 32767, 32767), Placement(1, 5, 1278, 999)},
        {"1280x1024: size 0", large, 1, Placement(100, 100, 0, 0), Placement(100, 100, 64, 64)},
        {"1280x1024: size -5", large, 1, Placement(100, 100, -5, -5), Placement(100, 100, 64, 64)},
        {"1280x1024: one pixel of border off the left", large, 1, Placement(0, 100, 220, 400), Placement(1, 100, 220, 400)},
        {"docked: inside the second screen", docked, 2, Placement(1500, 50, 220, 400), Placement(1500, 50, 220, 400)},
        {"docked: below the second screen, nearer it", docked, 2, Placement(1500, -600, 220, 400), Placement(1500, 5, 220, 400)},
        {"docked: across both, more on the second", docked, 2, Placement(1200, 50, 220, 400), Placement(1281, 50, 220, 400)},
        {"docked: across both, more on the first", docked, 2, Placement(1100, 50, 220, 400), Placement(1059, 50, 220, 400)},
        {"docked: on the gone second screen's place", large, 1, Placement(1500, 50, 220, 400), Placement(1059, 50, 220, 400)},
        {"no screens known: only the size", nullptr, 0, Placement(5000, 100, 0, 400), Placement(5000, 100, 64, 400)},
    };
    for (const Row& row : rows) {
        const RECTL got = FrameFit(row.asked, OPENBOX, row.areas, row.count);
        // Comparing text makes a failure print both rectangles as position and size.
        EXPECT_EQ(Show(got), Show(row.expected)) << row.what;
    }
}

TEST(FrameFit, AScreenSmallerThanTheLeastFrameKeepsTheTitleBarOnIt) {
    const RECTL tiny[] = {{0, 0, 50, 50}};
    const RECTL got = FrameFit(Placement(10, 10, 220, 400), OPENBOX, tiny, 1);
    // The least size wins over the screen's height: y is 50 - 20 - 64 = -34, so the bottom hangs
    // off while the title bar ends exactly at the top edge.
    EXPECT_EQ(Show(got), Show(Placement(1, 50 - 20 - 64, 64, 64)));
}

// Two offscreen screens: 1280 x 1024, and to its right a 640 x 480 one whose top edges
// line up. Every row opens a fresh frame as start-up does, hidden until placed.
class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes running side by side from sharing a
        // file.
        config = std::string("/tmp/vantro-screens-") + std::to_string(::getpid()) + ".json";
        if (FILE* f = std::fopen(config.c_str(), "w")) {
            std::fputs(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1280, "height": 1024},
                                       {"name": "small", "x": 1280, "y": 0, "width": 640, "height": 480}]})",
                       f);
            std::fclose(f);
        }
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        // Qt picks its platform when the application object is constructed, so the file and the
        // variable must be in place before this call.
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, MONITOR_CLASS, WinDefWindowProc, CS_SIZEREDRAW, 0);
    }
    static void TearDownTestSuite() { std::remove(config.c_str()); }
    void SetUp() override {
        ASSERT_NE(hab, 0u);
        // Checked before each test, since with a different set of screens the expected placements
        // would mean nothing.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform ignored " << config;
    }

    // Opens a frame at the placement, as start-up does, and waits until it is exposed.
    static HWND Open(SHORT x, SHORT y, SHORT cx, SHORT cy) {
        // The flags are passed by address, so the constant needs a local copy.
        ULONG flags = MONITOR_FRAME_FLAGS;
        HWND client = 0;
        const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, MONITOR_CLASS, "", 0, 0, ID_MONITOR, &client);
        WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
        // The wait is bounded at 100 rounds, so a frame that never gets exposed cannot hang the
        // run. The show above has to come first, because windowHandle() is null until the widget
        // has a native window.
        for (int k = 0; k < 100 && !WidgetFromHandle(frame)->windowHandle()->isExposed(); ++k)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
        return frame;
    }
    // Empty when the decorated frame lies on one screen and is at least the least size.
    static std::string Misplaced(HWND frame) {
        // width() and height() leave the decorations out while frameGeometry() includes them, so
        // the size is judged without the frame and the position with it.
        const QWidget* w = WidgetFromHandle(frame);
        const QRect outer = w->frameGeometry();
        std::string why;
        if (w->width() < MIN_FRAME_PX || w->height() < MIN_FRAME_PX) why += "smaller than the least frame; ";
        bool on_screen = false;
        // One screen must contain the whole frame; lying across two does not count.
        for (const QScreen* s : QGuiApplication::screens()) on_screen |= s->availableGeometry().contains(outer);
        if (!on_screen) why += "not on a screen; ";
        if (!why.empty())
            why += "frame at " + std::to_string(outer.x()) + "," + std::to_string(outer.y()) + " " +
                   std::to_string(outer.width()) + "x" + std::to_string(outer.height());
        return why;
    }

    static HAB hab;
    static std::string config;
};
HAB Screens::hab;
std::string Screens::config;

TEST_F(Screens, EveryStoredPlacementOpensOnAScreenAndOneInsideExactly) {
    struct Row {
        const char* what;
        SHORT x, y, cx, cy;
        bool unchanged;
    };
    // The small screen's top lines up with the large one's at y 1024, so it covers y 544 to 1024.
    // A frame at y 600 reaches 1000, or 1020 with a 20 px title bar, and fits; at y 100 it is
    // below that screen and must move. 32767 is the largest value a SHORT holds.
    const Row rows[] = {
        {"default", 100, 100, 220, 400, true},
        {"off to the right", 5000, 100, 220, 400, false},
        {"above the top", 100, 2000, 220, 400, false},
        {"larger than the screens", 0, 0, 32767, 32767, false},
        {"size 0", 100, 100, 0, 0, false},
        {"size -5", 100, 100, -5, -5, false},
        {"inside the large screen", 37, 211, 401, 333, true},
        {"inside the small screen", 1500, 600, 220, 400, true},
        {"below the small screen", 1500, 100, 220, 400, false},
        {"lower-left corner, its border off the screen", 0, 0, 220, 400, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const HWND frame = Open(row.x, row.y, row.cx, row.cy);
        EXPECT_EQ(Misplaced(frame), "");
        SWP swp{};
        ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
        // The fit asked for afterwards gives the placement the frame got, so a fitted
        // placement is told from one the user made.
        SWP fitted{};
        // Starts from the placement asked for, not the one obtained, so that the fit is worked out
        // afresh.
        fitted.x = row.x, fitted.y = row.y, fitted.cx = row.cx, fitted.cy = row.cy;
        ASSERT_TRUE(WinFitWindowPos(frame, &fitted));
        EXPECT_EQ(+fitted.x, +swp.x);
        EXPECT_EQ(+fitted.y, +swp.y);
        EXPECT_EQ(+fitted.cx, +swp.cx);
        EXPECT_EQ(+fitted.cy, +swp.cy);
        // Rows that had to be moved or resized are held only to the two checks above; these must
        // also keep exactly what was asked.
        if (row.unchanged) {
            EXPECT_EQ(+swp.x, row.x);
            EXPECT_EQ(+swp.y, row.y);
            EXPECT_EQ(+swp.cx, row.cx);
            EXPECT_EQ(+swp.cy, row.cy);
        }
        WinDestroyWindow(frame);
    }
}

// Once framed, the decorations are known at once; the user's later moves are theirs.
TEST_F(Screens, AShownFrameMovedOffTheScreensComesBack) {
    const HWND frame = Open(100, 100, 220, 400);
    WinSetWindowPos(frame, HWND_TOP, 3000, -3000, 220, 400, SWP_SIZE | SWP_MOVE);
    EXPECT_EQ(Misplaced(frame), "");
    // Only the size is asked for this time, and 10 by 10 is under the least size, so the check
    // passes only if the frame was made larger than asked.
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 10, 10, SWP_SIZE);
    EXPECT_EQ(Misplaced(frame), "");
    WinDestroyWindow(frame);
}

}  // namespace
