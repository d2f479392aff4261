// The client window procedure: history, vertices, caption, commands and close.
// Linked against a recording platform instead of the real one, so every call the
// procedure makes (and every message it passes on) can be read back in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cells.h"
#include "dialog.h"
#include "globals.h"
#include "watch.h"
#include "graph.h"
#include "settings.h"
#include "vantro.h"
#include "view.h"
#include "window.h"

// ---------------------------------------------------------------- recording platform

INITDATA test_init;
INITDATA& init = test_init;
INITDATA saveinit;
USHORT client_view = VIEW_TOTAL;

namespace {

struct CALL {
    std::string op;
    HWND hwnd = 0;
    USHORT msg = 0;
    MPARAM mp1 = 0, mp2 = 0;
    LONG value = 0;                  // colour, count
    const POINTL* points = nullptr;  // as handed over
    POINTL point{};                  // GpiMove, GpiCharStringAt
    std::string text;
};

std::vector<CALL> calls;
RECTL client_rect{0, 0, 220, 400};
PRESENTATION_SPACE* const FAKE_HPS = reinterpret_cast<PRESENTATION_SPACE*>(&client_rect);
constexpr MRESULT DEFAULT_RESULT = 0x5EED;

CALL& Record(const char* op) {
    calls.push_back(CALL{});
    calls.back().op = op;
    return calls.back();
}

}  // namespace

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* update) {
    Record("WinBeginPaint").hwnd = hwnd;
    *update = RECTL{3, 4, 5, 6};  // a part of the client only
    return FAKE_HPS;
}
BOOL WinEndPaint(HPS) { return Record("WinEndPaint"), TRUE; }
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect) {
    Record("WinQueryWindowRect").hwnd = hwnd;
    *rect = client_rect;
    return TRUE;
}
BOOL WinFillRect(HPS, const RECTL* rect, LONG color) {
    CALL& c = Record("WinFillRect");
    c.value = color;
    c.point = POINTL{rect->xRight, rect->yTop};
    return TRUE;
}
BOOL WinInvalidateRegion(HWND hwnd, HRGN region, BOOL children) {
    CALL& c = Record("WinInvalidateRegion");
    c.hwnd = hwnd;
    c.mp1 = region;
    c.mp2 = MPARAM(children);
    return TRUE;
}
BOOL GpiSetColor(HPS, LONG color) { return Record("GpiSetColor").value = color, TRUE; }
BOOL GpiMove(HPS, const POINTL* point) { return Record("GpiMove").point = *point, TRUE; }
LONG GpiPolyLine(HPS, LONG count, const POINTL* points) {
    CALL& c = Record("GpiPolyLine");
    c.value = count;
    c.points = points;
    c.point = POINTL{INT_MIN, INT_MIN};  // the highest of them, read before the next figure overwrites them
    for (LONG k = 0; k < count; ++k) c.point.y = std::max(c.point.y, points[k].y);
    return 1;
}
LONG GpiPolyFillet(HPS, LONG count, const POINTL* points) {
    CALL& c = Record("GpiPolyFillet");
    c.value = count;
    c.points = points;
    return 1;
}
LONG GpiCharStringAt(HPS, const POINTL* point, LONG count, const char* text) {
    CALL& c = Record("GpiCharStringAt");
    c.point = *point;
    c.value = count;
    c.text = text;
    return 1;
}
BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    CALL& c = Record("WinPostMsg");
    c.hwnd = hwnd, c.msg = msg, c.mp1 = mp1, c.mp2 = mp2;
    return TRUE;
}
MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    CALL& c = Record("WinDefWindowProc");
    c.hwnd = hwnd, c.msg = msg, c.mp1 = mp1, c.mp2 = mp2;
    return DEFAULT_RESULT;
}
BOOL WinSetWindowToolTip(HWND hwnd, const char* name, const char* tip, LONG value) {
    CALL& c = Record("WinSetWindowToolTip");
    c.hwnd = hwnd;
    c.value = value;
    c.text = std::string(name) + "|" + tip;
    return TRUE;
}
// As with a tip on screen or a reader attached: a description out of date is asked
// for at once. Cleared, nobody may see it, and it waits for WM_DESCRIBE.
bool described_at_once = true;
BOOL WinInvalidateDescription(HWND hwnd) {
    Record("WinInvalidateDescription").hwnd = hwnd;
    if (described_at_once) MyWindowProc(hwnd, WM_DESCRIBE, MPVOID, MPVOID);
    return TRUE;
}
BOOL WinSetMenuItemAttr(HWND hwnd, USHORT id, USHORT mask, USHORT attr) {
    CALL& c = Record("WinSetMenuItemAttr");
    c.hwnd = hwnd, c.msg = id, c.mp1 = mask, c.mp2 = attr;
    return TRUE;
}
constexpr LONG TEXT_HEIGHT = 12;  // pixels, of every text in the recording platform
LONG WinDrawText(HPS, LONG count, const char* text, RECTL* rect, LONG fore, LONG, ULONG flags) {
    CALL& c = Record(flags & DT_QUERYEXTENT ? "WinDrawText?" : "WinDrawText");
    c.text = count < 0 ? std::string(text) : std::string(text, std::size_t(count));
    c.point = POINTL{rect->xLeft, rect->yTop};
    c.value = fore;
    c.mp1 = flags;
    if (rect->yTop - rect->yBottom < TEXT_HEIGHT) return 0;
    if (flags & DT_QUERYEXTENT) {
        rect->yBottom = rect->yTop - TEXT_HEIGHT;
        rect->xRight = rect->xLeft + 6 * LONG(c.text.size());
    }
    return LONG(c.text.size());
}
// The cells' labels as drawn: a number drawn with its gap ("3  ") and the value after it
// are one label.
std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    bool open = false;
    for (const CALL& c : calls) {
        if (c.op != "WinDrawText") continue;
        if (open)
            labels.back() += c.text;
        else
            labels.push_back(c.text);
        open = !open && c.text.size() >= 2 && c.text.compare(c.text.size() - 2, 2, "  ") == 0;
    }
    return labels;
}
BOOL WinPopupMenu(HWND hwnd, SHORT x, SHORT y) {
    CALL& c = Record("WinPopupMenu");
    c.hwnd = hwnd, c.point = POINTL{x, y};
    return TRUE;
}
// The cells as last set, for the tests of the per-processor view.
std::vector<ACCESSIBLE_CELL> accessible_cells;
std::string cells_group, cells_summary;
LONG cells_focused = -2;
BOOL WinSetAccessibleCells(HWND hwnd, const char* name, const char* description, const ACCESSIBLE_CELL* cells,
                           ULONG count, LONG focused) {
    CALL& c = Record("WinSetAccessibleCells");
    c.hwnd = hwnd;
    c.value = LONG(count);
    accessible_cells.assign(cells, cells + count);
    cells_group = name;
    cells_summary = description;
    cells_focused = focused;
    return TRUE;
}
BOOL GpiDrawShades(HPS, const RECTL* rect, LONG columns, LONG rows, const BYTE*, LONG, LONG, LONG) {
    CALL& c = Record("GpiDrawShades");
    c.point = POINTL{rect->xRight - rect->xLeft, rect->yTop - rect->yBottom};
    c.value = rows;
    c.mp1 = MPARAM(columns);
    return TRUE;
}
MRESULT EntryProc(HWND, USHORT, MPARAM, MPARAM) { return 0; }
// Messages the fake dialog's loop dispatches to the client while it is "open".
std::vector<QMSG> dispatched_in_dialog;
USHORT WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, USHORT id, void* create_params) {
    CALL& c = Record("WinDlgBox");
    c.hwnd = parent;
    c.mp1 = owner;
    c.msg = id;
    c.value = LONG(module);
    c.text = proc == EntryProc && !create_params ? "EntryProc" : "other";
    std::vector<QMSG> queued;
    queued.swap(dispatched_in_dialog);
    for (const QMSG& q : queued) MyWindowProc(q.hwnd, q.msg, q.mp1, q.mp2);
    return DID_OK;
}

namespace {

constexpr HWND CLIENT = 0x10001;
constexpr HWND FRAME = 0x10000;

std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const CALL& c : calls) ops.push_back(c.op);
    return ops;
}

const CALL* Find(const char* op) {
    for (const CALL& c : calls)
        if (c.op == op) return &c;
    return nullptr;
}

// Where the first call of `op` stands among the calls, -1 for none: for the orders
// that matter, leaving the others free.
int IndexOf(const char* op) {
    const CALL* c = Find(op);
    return c ? int(c - calls.data()) : -1;
}

int Count(const char* op) {
    int n = 0;
    for (const CALL& c : calls) n += c.op == op;
    return n;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&init, 0, sizeof init);
        init.background = CLR_WHITE;
        init.line_color = CLR_BLUE;
        init.interval = 300;
        std::memset(graph.useage, 0, sizeof graph.useage);
        graph.maxpoint = HISTORY_FULL;
        std::memset(graph.points, 0, sizeof graph.points);
        client_rect = RECTL{0, 0, 220, 400};
        hwndFrame = FRAME;
        hwndWindow = CLIENT;
        running = 1;
        graph.sampled = false;
        graph.counting_group = CG_UNKNOWN;
        client_view = VIEW_TOTAL;
        cells = CELLS_STATE{};
        accessible_cells.clear();
        cells_focused = -2;
        calls.clear();
        dispatched_in_dialog.clear();
        described_at_once = true;
    }
    static MRESULT Send(USHORT msg, MPARAM mp1 = 0, MPARAM mp2 = 0) { return MyWindowProc(CLIENT, msg, mp1, mp2); }
};

// ---------------------------------------------------------------- history

struct HISTORY {
    SHORT h[HISTORY_SLOTS];
    USHORT newest = HISTORY_FULL;
    HISTORY() { std::memset(h, 0, sizeof h); }
};

TEST(History, FirstSampleJumpsInJumpModeAndSlidesInSlidingMode) {
    struct Row {
        USHORT slide;
        USHORT newest, index;  // maxpoint afterwards, where the sample lands
    } rows[] = {{0, 67, 67}, {1, 100, 100}, {2, 100, 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slide);
        HISTORY s;
        for (int i = 0; i <= 100; ++i) s.h[i] = SHORT(1000 + i);  // tell the entries apart
        HistoryStep(s.h, s.newest, r.slide, 42);
        EXPECT_EQ(s.newest, r.newest);
        EXPECT_EQ(s.h[r.index], 42);
        if (r.slide) {
            for (int i = 0; i < 100; ++i) ASSERT_EQ(s.h[i], 1001 + i) << i;  // oldest out
        } else {
            for (int i = 0; i < 67; ++i) ASSERT_EQ(s.h[i], 1033 + i) << i;  // 33-99 down to 0-66
            for (int i = 0; i <= 67; ++i) ASSERT_NE(s.h[i], 1100) << "the newest before the jump is lost";
        }
    }
}

TEST(History, JumpsFallOnThe1st35th69thSample) {
    HISTORY s;
    std::vector<int> jumps;
    for (int n = 1; n <= 103; ++n) {
        HistoryStep(s.h, s.newest, 0, MPARAM(n));
        ASSERT_EQ(s.h[s.newest], n);
        ASSERT_GE(s.newest, 67);
        ASSERT_LE(s.newest, 100);
        if (s.newest == 67) jumps.push_back(n);
    }
    EXPECT_EQ(jumps, (std::vector<int>{1, 35, 69, 103}));
    // The jump at 103 kept indices 33-99 (samples 67, 69 ... 101) as 0-66; sample 102,
    // at index 100, is gone, as is 68 from the jump at 69.
    EXPECT_EQ(s.h[33], 67);
    EXPECT_EQ(s.h[34], 69);
    EXPECT_EQ(s.h[66], 101);
    for (int i = 0; i <= 67; ++i) {
        ASSERT_NE(s.h[i], 102) << i;
        ASSERT_NE(s.h[i], 68) << i;
    }
}

TEST(History, ModeSwitchesTakeEffectWithTheNextSample) {
    HISTORY s;
    HistoryStep(s.h, s.newest, 0, 1);  // jump: maxpoint 67
    ASSERT_EQ(s.newest, 67);
    // Sliding from below 100: appended until index 100, nothing moves.
    for (int n = 2; n <= 34; ++n) HistoryStep(s.h, s.newest, 1, MPARAM(n));
    EXPECT_EQ(s.newest, 100);
    EXPECT_EQ(s.h[67], 1);
    EXPECT_EQ(s.h[100], 34);
    HistoryStep(s.h, s.newest, 1, 35);  // now it slides
    EXPECT_EQ(s.newest, 100);
    EXPECT_EQ(s.h[66], 1);
    EXPECT_EQ(s.h[100], 35);
    // Back to jump mode with the history full: the next sample jumps.
    HistoryStep(s.h, s.newest, 0, 36);
    EXPECT_EQ(s.newest, 67);
    EXPECT_EQ(s.h[66], 34);
    EXPECT_EQ(s.h[67], 36);
}

TEST(History, KeepsTheLow16BitsOfAnyValue) {
    struct Row {
        MPARAM mp1;
        SHORT stored;
    } rows[] = {{100, 100}, {101, 101}, {0xFFFF, -1}, {0x12345678, 0x5678}, {MPFROM2SHORT(7, 0xFFFF), 7}};
    for (const Row& r : rows) {
        HISTORY s;
        HistoryStep(s.h, s.newest, 1, r.mp1);
        EXPECT_EQ(s.h[100], r.stored) << std::hex << r.mp1;
    }
}

// A sample is stored by the mode in force and the whole client is marked for the next
// paint (a null region), once; nothing is drawn outside WM_PAINT, nothing passed on.
TEST_F(Window, SampleUsesTheStoredModeAndAsksForAWholeRepaint) {
    init.slide = 1;
    EXPECT_EQ(Send(WM_SAMPLE, 77, 0xDEAD), 0u);
    EXPECT_EQ(graph.maxpoint, 100);
    EXPECT_EQ(graph.useage[100], 77);
    ASSERT_EQ(Count("WinInvalidateRegion"), 1);
    const CALL* repaint = Find("WinInvalidateRegion");
    EXPECT_EQ(repaint->hwnd, CLIENT);
    EXPECT_EQ(repaint->mp1, 0u);  // null region: the whole client
    EXPECT_EQ(repaint->mp2, MPARAM(FALSE));
    EXPECT_EQ(Find("WinBeginPaint"), nullptr);
    EXPECT_EQ(Find("WinDefWindowProc"), nullptr);
    init.slide = 0;
    Send(WM_SAMPLE, 5);
    EXPECT_EQ(graph.maxpoint, 67);
}

TEST_F(Window, EachSampleTellsTheNewestValueAndTheSpanInForce) {
    init.slide = 0;
    Send(WM_SAMPLE, 37);  // jumps: stored at 67, not yet drawn
    const CALL* told = Find("WinSetWindowToolTip");
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->hwnd, CLIENT);
    EXPECT_EQ(told->value, 37);
    EXPECT_EQ(told->text, "CPU usage|CPU 37 %\ntop edge = 100 %\n100 samples \u2248 30 s");
    calls.clear();
    Send(WM_SAMPLE, 4);
    EXPECT_EQ(Find("WinSetWindowToolTip")->value, 4);
    // A new interval shows in the span as soon as the dialog has closed.
    init.interval = 120000;
    calls.clear();
    Send(WM_COMMAND, IDM_INTERVAL);
    ASSERT_NE(Find("WinSetWindowToolTip"), nullptr);
    EXPECT_EQ(Find("WinSetWindowToolTip")->text, "CPU usage|CPU 4 %\ntop edge = 100 %\n100 samples \u2248 3.3 h");
}

// ---------------------------------------------------------------- painting

TEST_F(Window, PaintFillsDrawsTheFigureThenTheCaption) {
    init.background = CLR_PALEGRAY;
    init.line_color = CLR_RED;
    graph.maxpoint = 80;
    EXPECT_EQ(Send(WM_PAINT), 0u);
    EXPECT_EQ(Ops(), (std::vector<std::string>{"WinBeginPaint", "WinQueryWindowRect", "WinFillRect", "GpiSetColor",
                                               "GpiMove", "GpiPolyLine", "GpiCharStringAt", "WinEndPaint"}));
    EXPECT_EQ(Find("WinBeginPaint")->hwnd, CLIENT);
    EXPECT_EQ(Find("WinFillRect")->value, CLR_PALEGRAY);
    EXPECT_EQ(Find("WinFillRect")->point.x, 220);  // the whole client, not the update rectangle
    EXPECT_EQ(Find("WinFillRect")->point.y, 400);
    EXPECT_EQ(Find("GpiSetColor")->value, CLR_RED);
    const CALL* line = Find("GpiPolyLine");
    EXPECT_EQ(line->value, 81);  // maxpoint + 1 vertices, the newest included, from points[0] itself
    EXPECT_EQ(line->points, graph.points);
    const CALL* text = Find("GpiCharStringAt");
    EXPECT_EQ(text->point.x, 10);
    EXPECT_EQ(text->point.y, 10);
    EXPECT_EQ(text->text, "Interval : 300 msec");
    EXPECT_EQ(text->value, 19);

    calls.clear();
    init.smoothed = 2;  // any nonzero value smooths
    Send(WM_PAINT);
    ASSERT_EQ(Find("GpiPolyLine"), nullptr);
    ASSERT_NE(Find("GpiPolyFillet"), nullptr);
    EXPECT_EQ(Find("GpiPolyFillet")->value, 81);
    EXPECT_EQ(Find("GpiPolyFillet")->points, graph.points);
}

TEST_F(Window, PaintWithoutAFigureBelowTwoPoints) {
    graph.maxpoint = 0;  // one sample: one vertex, no figure
    Send(WM_PAINT);
    EXPECT_EQ(Find("GpiMove"), nullptr);
    EXPECT_EQ(Find("GpiPolyLine"), nullptr);
    EXPECT_NE(Find("GpiCharStringAt"), nullptr);
    calls.clear();
    graph.maxpoint = 1;
    Send(WM_PAINT);
    ASSERT_NE(Find("GpiPolyLine"), nullptr);
    EXPECT_EQ(Find("GpiPolyLine")->value, 2);
}

// Right after each sample, in either mode, the figure's last vertex is the newest
// sample, the one the tip tells, and every vertex keeps its column: x = i * 2.21 here.
TEST_F(Window, TheFigureEndsOnTheNewestSampleInBothModes) {
    struct Row {
        const char* what;
        USHORT slide;
        int samples;  // sent, the k-th being 10 + k % 80
        LONG count;   // vertices drawn
        int before;   // the sample on the vertex before the last: 0 from the start, else sample k
    } rows[] = {
        {"jump: the first sample jumps to 67", 0, 1, 68, 0},
        {"jump: growing", 0, 20, 87, 19},
        {"jump: full, just before the next jump", 0, 34, 100, 33},
        {"jump: the next jump, sample 34 lost", 0, 35, 68, 33},
        {"sliding: full from the first", 1, 1, 100, 0},
        {"sliding: on", 1, 150, 100, 149},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        init.slide = r.slide;
        int newest = 0;
        for (int k = 1; k <= r.samples; ++k) Send(WM_SAMPLE, MPARAM(newest = 10 + k % 80));
        calls.clear();
        Send(WM_PAINT);
        const CALL* line = Find("GpiPolyLine");
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->value, r.count);
        const POINTL last = line->points[r.count - 1];
        EXPECT_EQ(last.x, (r.count - 1) * 221 / 100) << "the columns stay";
        EXPECT_EQ(last.y, newest * 4000 / 1001) << "at the height of " << newest << " %";
        const int before = r.before ? 10 + r.before % 80 : 0;
        EXPECT_EQ(line->points[r.count - 2].y, before * 4000 / 1001) << "after the one before it";
    }
}

TEST_F(Window, VerticesAfterAPaint) {
    struct Row {
        const char* what;
        LONG width, height;
        int index;
        SHORT sample;
        POINTL expected;
    } rows[] = {
        {"9 x 30: newest half", 9, 30, 99, 50, {9, 14}},
        {"9 x 30: oldest full", 9, 30, 0, 100, {0, 29}},
        {"width 0", 0, 30, 99, 100, {0, 29}},
        {"width 0, middle", 0, 30, 50, 0, {0, 0}},
        {"height 0", 220, 0, 40, 100, {88, 0}},
        {"narrower than 100: one column beyond", 50, 30, 99, 0, {50, 0}},
        {"width 99", 99, 30, 99, 0, {99, 0}},
        {"width 100: inside", 100, 30, 99, 0, {99, 0}},
        {"default client", 220, 400, 99, 100, {218, 399}},
        {"full on the top row at height 1001", 220, 1001, 10, 100, {22, 1000}},
        {"full one below the top from 1002", 220, 1002, 10, 100, {22, 1000}},
        {"zero-extended sample", 9, 10, 1, -1, {0, 6546}},
        {"1 % of 400", 220, 400, 1, 1, {2, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::memset(graph.useage, 0, sizeof graph.useage);
        graph.maxpoint = HISTORY_FULL - 1;  // vertex i shows sample i
        graph.useage[r.index] = r.sample;
        client_rect = RECTL{0, 0, r.width, r.height};
        Send(WM_PAINT);
        EXPECT_EQ(graph.points[r.index].x, r.expected.x);
        EXPECT_EQ(graph.points[r.index].y, r.expected.y);
        const CALL* move = Find("GpiMove");
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->point.x, graph.points[0].x);
        EXPECT_EQ(move->point.y, graph.points[0].y);
        calls.clear();
    }
}

TEST_F(Window, BeforeTheFirstSampleAFlatLineAcrossTheWidth) {
    graph.useage[0] = 100;  // the oldest of the 101 starting zeros lies off the left edge
    Send(WM_PAINT);
    ASSERT_EQ(Find("GpiPolyLine")->value, 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(graph.points[i].y, 0) << i;
    // 220 pixels wide: 2.21 per vertex, rounded down.
    const struct {
        int index;
        LONG x;
    } columns[] = {{0, 0}, {1, 2}, {4, 8}, {5, 11}, {9, 19}, {10, 22}, {45, 99}, {46, 101}, {50, 110}, {99, 218}};
    for (const auto& c : columns) EXPECT_EQ(graph.points[c.index].x, c.x) << c.index;
    for (int i = 1; i < 100; ++i) ASSERT_GT(graph.points[i].x, graph.points[i - 1].x) << "left to right, no two alike: " << i;
    EXPECT_EQ(graph.points[100].x, 0);
    EXPECT_EQ(graph.points[100].y, 0);
}

TEST(Caption, TextByInterval) {
    struct Row {
        ULONG interval;
        const char* text;
    } rows[] = {
        {0, "Interval : 0 msec"},         {300, "Interval : 300 msec"},   {999, "Interval : 999 msec"},
        {1000, "Interval : 1.0 sec"},     {1500, "Interval : 1.5 sec"},   {59999, "Interval : 60.0 sec"},
        {60000, "Interval : 1.0 min"},    {90000, "Interval : 1.5 min"},
        {1250, "Interval : 1.2 sec"},     {1050, "Interval : 1.1 sec"},   {1150, "Interval : 1.1 sec"},
        {4294964999u, "Interval : 71582.7 min"},  // rounds down: the digits printf's "%.1f" writes
        {4294965000u, "Interval : 71582.7 min"},  // would round past the longest interval: cut
        {0xFFFFFFFFu, "Interval : 71582.7 min"},
    };
    for (const Row& r : rows) {
        char text[CAPTION_SIZE];
        std::memset(text, 'x', sizeof text);
        CaptionText(r.interval, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.interval;
    }
}

// Under a locale with a decimal comma (one made for the test where the system has none)
// the caption still writes a point, as the dialog reads and writes it.
TEST(Caption, WritesAPointUnderADecimalCommaLocale) {
    const char* const name = "de_DE.UTF-8";
    std::string folder;
    if (!std::setlocale(LC_NUMERIC, name)) {
        char made[] = "/tmp/vantro-locale-XXXXXX";
        if (!mkdtemp(made)) GTEST_SKIP() << "no folder for a locale";
        folder = made;
        std::string make = "localedef -i de_DE -f UTF-8 " + folder + "/" + name + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make a decimal-comma locale";
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, name)) GTEST_SKIP() << "cannot use the locale made";
    }
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const bool comma = std::string(printed) == "1,5";
    char text[CAPTION_SIZE];
    CaptionText(1500, text, sizeof text);
    std::string at_1500 = text;
    CaptionText(90000, text, sizeof text);
    std::string at_90000 = text;
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!folder.empty() && std::system(("rm -rf " + folder).c_str()) != 0) ADD_FAILURE() << "left " << folder;
    ASSERT_TRUE(comma) << "the locale writes " << printed;
    EXPECT_EQ(at_1500, "Interval : 1.5 sec");
    EXPECT_EQ(at_90000, "Interval : 1.5 min");
}

TEST(Tip, NewestSampleAndSpanOfAHundredSamples) {
    struct Row {
        SHORT sample;
        ULONG interval;  // ms
        const char* span;
    } rows[] = {
        {0, 0, "0 ms"},          {100, 1, "100 ms"},     {37, 9, "900 ms"},
        {37, 10, "1 s"},         {37, 15, "1.5 s"},      {37, 99, "9.9 s"},
        {37, 100, "10 s"},       {37, 300, "30 s"},      {37, 594, "59 s"},
        {37, 595, "1 min"},      {37, 1000, "1.7 min"},  {37, 5000, "8.3 min"},
        {37, 6000, "10 min"},    {37, 35400, "59 min"},  {37, 35700, "1 h"},
        {37, 120000, "3.3 h"},   {37, 3600000, "100 h"}, {37, 0xFFFFFFFFu, "119305 h"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.interval);
        char text[TIP_SIZE];
        std::memset(text, 'x', sizeof text);
        TipText(r.sample, r.interval, text, sizeof text);
        EXPECT_EQ(std::string(text), "CPU " + std::to_string(r.sample) + " %\ntop edge = 100 %\n100 samples \u2248 " +
                                         r.span);
    }
    char text[TIP_SIZE];
    TipText(-1, 0xFFFFFFFFu, text, sizeof text);  // read as the painter reads it: 65535
    EXPECT_EQ(std::string(text), "CPU 65535 %\ntop edge = 100 %\n100 samples \u2248 119305 h");
}

// The processors counted, named when they are not all of the machine's.
TEST(Tip, ProcessorsCountedWhenFewerThanTheMachines) {
    struct Row {
        std::vector<int> on;  // processor ids probed
        unsigned online;      // the machine's
        const char* text;
    } rows[] = {
        {{0, 1, 2, 3}, 4, ""},
        {{}, 4, ""},
        {{0, 1, 2, 3}, 16, "counting processors 0-3 of 16"},
        {{2}, 4, "counting processors 2 of 4"},
        {{0, 2, 3, 5, 6, 7}, 8, "counting processors 0, 2-3, 5-7 of 8"},
        {{1, 3}, 2, ""},  // as many as the machine has online, whichever ids
    };
    for (const Row& r : rows) {
        bool on[16] = {};
        for (int id : r.on) on[id] = true;
        char text[96];
        std::memset(text, 'x', sizeof text);
        ProcessorSetText(on, 16, r.online, text, sizeof text);
        EXPECT_EQ(std::string(text), r.text);
    }
    // Scattered ids on a large machine: cut short, never past the buffer.
    static bool every_other[1024];
    for (int id = 0; id < 1024; id += 2) every_other[id] = true;
    char text[96];
    ProcessorSetText(every_other, 1024, 1024, text, sizeof text);
    std::string got = text;
    EXPECT_LT(got.size(), sizeof text);
    EXPECT_EQ(got.rfind("counting processors 0, 2, 4", 0), 0u) << got;
    EXPECT_NE(got.find(", ... of 1024"), std::string::npos) << got;
}

// A place, a stall or a processor set the tip can name and the man page leaves
// unexplained is a line the user cannot look up: each stands there in bold (*...*).
TEST(Tip, EveryLineAboutTheCountingIsExplainedInTheManPage) {
    std::ifstream file(VANTRO_MAN_SOURCE);
    ASSERT_TRUE(file) << VANTRO_MAN_SOURCE;
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> lines = {STALLED_TEXT, THROTTLED_TEXT};
    for (USHORT group = CG_UNKNOWN + 1; group < CG_COUNT; ++group) lines.push_back(CountingText(group));
    bool on[16] = {true, true, true, true};
    char processors[64];
    ProcessorSetText(on, 16, 16, processors, sizeof processors);
    lines.push_back(processors);
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_NE(page.find("*" + line + "*"), std::string::npos) << "the man page leaves out: " << line;
    }
}

// ---------------------------------------------------------------- commands and close

TEST_F(Window, BackgroundCyclesFromWhiteThroughTheTableBackToZero) {
    std::vector<LONG> seen;
    for (int k = 0; k < 19; ++k) {
        Send(WM_COMMAND, IDM_BACKGROUND);
        seen.push_back(init.background);
    }
    std::vector<LONG> expected{-1};
    for (LONG c = 0; c <= 15; ++c) expected.push_back(c);
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(seen, expected);
}

TEST_F(Window, CommandsByTable) {
    struct STATE {
        LONG background, line_color;
        USHORT smoothed, slide;
        bool operator==(const STATE&) const = default;
    };
    struct Row {
        const char* what;
        MPARAM mp1;
        STATE before, after;
    } rows[] = {
        {"background steps", IDM_BACKGROUND, {-2, 1, 0, 0}, {-1, 1, 0, 0}},
        {"background 15 wraps to 0", IDM_BACKGROUND, {15, 1, 0, 0}, {0, 1, 0, 0}},
        {"stored 99 steps to 0", IDM_BACKGROUND, {99, 1, 0, 0}, {0, 1, 0, 0}},
        {"below -2 climbs", IDM_BACKGROUND, {-7, 1, 0, 0}, {-6, 1, 0, 0}},
        {"largest to most negative", IDM_BACKGROUND, {INT32_MAX, 1, 0, 0}, {INT32_MIN, 1, 0, 0}},
        {"most negative climbs", IDM_BACKGROUND, {INT32_MIN, 1, 0, 0}, {INT32_MIN + 1, 1, 0, 0}},
        {"high half ignored", MPFROM2SHORT(IDM_BACKGROUND, 0xFFFF), {3, 1, 0, 0}, {4, 1, 0, 0}},
        {"graph colour steps", IDM_GRAPHCOLOR, {-2, 1, 0, 0}, {-2, 2, 0, 0}},
        {"graph colour 15 wraps", IDM_GRAPHCOLOR, {-2, 15, 0, 0}, {-2, 0, 0, 0}},
        {"graph colour largest", IDM_GRAPHCOLOR, {-2, INT32_MAX, 0, 0}, {-2, INT32_MIN, 0, 0}},
        {"smoothing on", IDM_SMOOTHED, {-2, 1, 0, 0}, {-2, 1, 1, 0}},
        {"smoothing off", IDM_SMOOTHED, {-2, 1, 1, 0}, {-2, 1, 0, 0}},
        {"stored smoothed 2 off", IDM_SMOOTHED, {-2, 1, 2, 0}, {-2, 1, 0, 0}},
        {"sliding on", IDM_SLIDING, {-2, 1, 0, 0}, {-2, 1, 0, 1}},
        {"stored slide 2 off", IDM_SLIDING, {-2, 1, 0, 2}, {-2, 1, 0, 0}},
        {"resume changes nothing", IDM_RESUME, {5, 6, 1, 1}, {5, 6, 1, 1}},
        {"options submenu id", IDM_OPTIONS, {5, 6, 1, 1}, {5, 6, 1, 1}},
        {"unknown id", 9999, {5, 6, 1, 1}, {5, 6, 1, 1}},
        {"id 0", 0, {5, 6, 1, 1}, {5, 6, 1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        init.background = r.before.background;
        init.line_color = r.before.line_color;
        init.smoothed = r.before.smoothed;
        init.slide = r.before.slide;
        INITDATA copy = init;
        calls.clear();
        Send(WM_COMMAND, r.mp1);
        EXPECT_TRUE((STATE{init.background, init.line_color, init.smoothed, init.slide} == r.after));
        EXPECT_EQ(ULONG{init.interval}, ULONG{copy.interval});  // by value: the fields are packed
        EXPECT_EQ(std::memcmp(&init.wp, &copy.wp, sizeof copy.wp), 0);
        // A display setting repaints the whole client at once, before it is passed on;
        // anything else asks for nothing.
        const bool display = SHORT1FROMMP(r.mp1) >= IDM_BACKGROUND && SHORT1FROMMP(r.mp1) <= IDM_PROCESSORS;
        ASSERT_EQ(Count("WinInvalidateRegion"), display ? 1 : 0);
        if (display) {
            EXPECT_EQ(Find("WinInvalidateRegion")->hwnd, CLIENT);
            EXPECT_EQ(Find("WinInvalidateRegion")->mp1, 0u);
            EXPECT_LT(IndexOf("WinInvalidateRegion"), IndexOf("WinDefWindowProc"));
        } else {
            EXPECT_EQ(Ops(), std::vector<std::string>{"WinDefWindowProc"});
        }
    }
}

// The two toggles' check marks: the stored state from the start (any nonzero value
// on), and the new state after each toggle; the colours mark nothing.
TEST_F(Window, CheckMarksShowTheTogglesFromTheStartAndAfterEachToggle) {
    auto marks = [] {
        std::vector<std::pair<USHORT, bool>> m;
        for (const CALL& c : calls)
            if (c.op == "WinSetMenuItemAttr") {
                EXPECT_EQ(c.hwnd, CLIENT);
                EXPECT_EQ(c.mp1, MPARAM(MIA_CHECKED));
                m.emplace_back(c.msg, c.mp2 == MIA_CHECKED);
            }
        return m;
    };
    using MARKS = std::vector<std::pair<USHORT, bool>>;
    init.smoothed = 2;
    init.slide = 0;
    Send(WM_CREATE);
    EXPECT_EQ(marks(), (MARKS{{IDM_SMOOTHED, true}, {IDM_SLIDING, false}, {IDM_PROCESSORS, false}}));
    struct Row {
        USHORT command;
        bool smoothed, slide;  // marks afterwards
    } rows[] = {{IDM_SMOOTHED, false, false}, {IDM_SLIDING, false, true}, {IDM_SMOOTHED, true, true},
                {IDM_SLIDING, true, false}};
    for (const Row& r : rows) {
        calls.clear();
        Send(WM_COMMAND, r.command);
        EXPECT_EQ(marks(), (MARKS{{IDM_SMOOTHED, r.smoothed}, {IDM_SLIDING, r.slide}})) << r.command;
        EXPECT_LT(IndexOf("WinSetMenuItemAttr"), IndexOf("WinDefWindowProc"));
    }
    for (USHORT other : {IDM_BACKGROUND, IDM_GRAPHCOLOR, IDM_RESUME}) {
        calls.clear();
        Send(WM_COMMAND, other);
        EXPECT_TRUE(marks().empty()) << other;
    }
}

// Alt+P turns the client into one graph per processor and back: the mark follows,
// the whole client is repainted at once, and the paint then draws cells.
TEST_F(Window, ProcessorsSwitchesTheViewWithItsCheckMark) {
    for (USHORT expected : {VIEW_PROCESSORS, VIEW_TOTAL, VIEW_PROCESSORS}) {
        calls.clear();
        EXPECT_EQ(Send(WM_COMMAND, IDM_PROCESSORS), DEFAULT_RESULT);
        EXPECT_EQ(client_view, expected);
        const CALL* mark = Find("WinSetMenuItemAttr");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->msg, IDM_PROCESSORS);
        EXPECT_EQ(mark->mp2, expected == VIEW_PROCESSORS ? MPARAM(MIA_CHECKED) : 0u);
        EXPECT_EQ(Count("WinInvalidateRegion"), 1);
    }
    client_view = VIEW_PROCESSORS;
    calls.clear();
    Send(WM_CREATE);
    bool marked = false;
    for (const CALL& c : calls) marked |= c.op == "WinSetMenuItemAttr" && c.msg == IDM_PROCESSORS && c.mp2 == MIA_CHECKED;
    EXPECT_TRUE(marked) << "a stored view is marked from the start";
}

// Each sample brings every processor's value from the same pass: the cells step with
// the total, a processor not counted is stored as such, and a slot once seen keeps its
// cell when a later sample holds fewer.
TEST_F(Window, EachSampleStepsEveryProcessorWithTheTotal) {
    const USHORT first[3] = {10, NOT_COUNTED, 90};
    ProcessorSamplesWrite(7, first, 3);
    Send(WM_SAMPLE, 33, 7);
    ASSERT_EQ(graph.maxpoint, 67);
    EXPECT_EQ(cells.slot_count, 3u);
    EXPECT_EQ(cells.useage[0][67], 10);
    EXPECT_EQ(cells.useage[1][67], CELL_NOT_COUNTED);
    EXPECT_EQ(cells.useage[2][67], 90);
    EXPECT_EQ(cells.useage[0][66], CELL_NO_SAMPLE) << "nothing made up before the first sample";
    const USHORT second[2] = {20, 30};
    ProcessorSamplesWrite(8, second, 2);
    Send(WM_SAMPLE, 25, 8);
    ASSERT_EQ(graph.maxpoint, 68);
    EXPECT_EQ(cells.slot_count, 3u);
    EXPECT_EQ(cells.useage[0][68], 20);
    EXPECT_EQ(cells.useage[1][68], 30) << "counted again";
    EXPECT_EQ(cells.useage[2][68], CELL_NOT_COUNTED) << "gone from the sample";
    EXPECT_EQ(cells.useage[0][67], 10);
}

// At 1 ms the samples of a whole frame wait in the queue for the paced repaint: each
// still brings its own processors' values when the window takes it that far behind.
TEST_F(Window, ASampleTakenAFrameLateStillBringsItsOwnProcessors) {
    constexpr ULONG BEHIND = 42;  // samples in a frame at 1 ms and 24 Hz, the slowest screen
    static_assert(BEHIND <= PROCESSOR_SAMPLES_KEPT);
    for (ULONG k = 0; k < BEHIND; ++k) {
        const USHORT sample[2] = {USHORT(k), USHORT(100 - k)};
        ProcessorSamplesWrite(1000 + k, sample, 2);
    }
    for (ULONG k = 0; k < BEHIND; ++k) {
        Send(WM_SAMPLE, 50, 1000 + k);
        ASSERT_EQ(cells.useage[0][graph.maxpoint], SHORT(k)) << "sample " << k;
        ASSERT_EQ(cells.useage[1][graph.maxpoint], SHORT(100 - k)) << "sample " << k;
    }
}

// A cell's label has a row of its own above the graph: a line at 100 % is drawn just
// below the label's text, not through it. A cell too low for both keeps its graph
// to the top and goes without the label.
TEST_F(Window, ACellsLabelKeepsClearOfItsLine) {
    client_view = VIEW_PROCESSORS;
    const USHORT sample[1] = {100};
    ProcessorSamplesWrite(0, sample, 1);
    Send(WM_SAMPLE, 100, 0);
    Send(WM_SAMPLE, 100, 0);
    struct Row {
        LONG height;  // of the client, 220 wide
        bool labelled;
    };
    for (const Row row : {Row{400, true}, Row{120, true}, Row{60, false}}) {
        SCOPED_TRACE(row.height);
        client_rect = RECTL{0, 0, 220, row.height};
        calls.clear();
        Send(WM_PAINT);
        const RECTL cell = CellRect(cells.layout, 0);
        ASSERT_FALSE(cells.layout.heat_map);
        const CALL* label = Find("WinDrawText");
        const CALL* line = Find("GpiPolyLine");  // the cell's, drawn before the total's
        ASSERT_NE(line, nullptr);
        const LONG inside_top = cell.yTop - 2;
        if (row.labelled) {
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(Labels(), std::vector<std::string>{"0  100 %"});
            EXPECT_LT(line->point.y, inside_top - TEXT_HEIGHT) << "the 100 % line below the label's text";
            EXPECT_GE(line->point.y, inside_top - TEXT_HEIGHT - 3) << "and just below it";
        } else {
            EXPECT_EQ(label, nullptr);
            EXPECT_EQ(line->point.y, inside_top - 1) << "the graph up to the cell's top";
        }
    }
    client_rect = RECTL{0, 0, 220, 400};
    client_view = VIEW_TOTAL;
}

// The processors' view paints the background, a frame per cell, each counted run as
// its own line, a cross and no line for a processor not counted, the labels, and the
// total's strip with the caption.
TEST_F(Window, ProcessorsViewPaintsCellsThenTheTotal) {
    client_view = VIEW_PROCESSORS;
    const USHORT sample[3] = {50, NOT_COUNTED, 100};
    ProcessorSamplesWrite(0, sample, 3);
    init.slide = 1;
    Send(WM_SAMPLE, 50, 0);
    Send(WM_SAMPLE, 50, 0);  // both drawn, ending on the newest
    calls.clear();
    Send(WM_PAINT);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"0  50 %", "1  off", "2  100 %"}));
    // Lines: the cross, 2; a run of two samples in each counted cell, 1 each; the
    // total's run, 1. Fills: the background; 4 sides a frame, one per cell, a second for
    // the busiest (processor 2) and one for the focus (on the first); the busiest's corner.
    EXPECT_EQ(Count("GpiPolyLine"), 2 + 2 + 1);
    EXPECT_EQ(Count("WinFillRect"), 1 + 4 * (3 + 1 + 1) + 1);
    EXPECT_EQ(Ops().front(), "WinBeginPaint");
    EXPECT_EQ(Find("WinFillRect")->value, init.background);
    EXPECT_EQ(calls[calls.size() - 2].op, "GpiCharStringAt");
    EXPECT_EQ(calls[calls.size() - 2].text, "Interval : 300 msec");
    EXPECT_EQ(Ops().back(), "WinEndPaint");
    client_view = VIEW_TOTAL;
    calls.clear();
    Send(WM_PAINT);
    EXPECT_EQ(Find("WinDrawText"), nullptr) << "the total view draws no cells";
}

// The keyboard in the per-processor view: arrows move the focus (told to assistive
// tools, drawn at once), Enter shows the focused processor alone across the grid's
// place, Escape the grid again; other keys, and every key in the total view, are left
// to the toolkit. The pointer over a cell gets that processor's tip, elsewhere the
// total's; the group's description sums up the state.
TEST_F(Window, ProcessorsViewKeysPointerAndAssistiveCells) {
    auto key = [](USHORT vk) { return Send(WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, vk)); };
    EXPECT_EQ(key(VK_RIGHT), DEFAULT_RESULT) << "the total view leaves keys alone";
    client_view = VIEW_PROCESSORS;
    client_rect = RECTL{0, 0, 400, 400};
    const USHORT sample[4] = {5, 100, NOT_COUNTED, 3};
    ProcessorSamplesWrite(3, sample, 4);
    calls.clear();
    Send(WM_SAMPLE, 27, 3);
    ASSERT_EQ(accessible_cells.size(), 4u);
    EXPECT_EQ(cells_group, "Processors");
    EXPECT_EQ(cells_summary, "4 processors; busiest: 1 at 100 %; others under 10 %; 1 not counted; total 27 %");
    EXPECT_STREQ(accessible_cells[1].name, "Processor 1");
    EXPECT_EQ(accessible_cells[1].value, 100);
    EXPECT_STREQ(accessible_cells[2].text, "not counted");
    EXPECT_EQ(accessible_cells[2].value, TIP_NO_VALUE) << "not counted is no value, never 0";
    EXPECT_EQ(cells_focused, 0);

    calls.clear();
    EXPECT_EQ(key(VK_RIGHT), MRESULT(TRUE));
    EXPECT_EQ(cells_focused, 1);
    EXPECT_EQ(Count("WinInvalidateRegion"), 1);
    EXPECT_EQ(key(VK_END), MRESULT(TRUE));
    EXPECT_EQ(cells_focused, 3);
    EXPECT_EQ(key(VK_UP), MRESULT(TRUE));
    EXPECT_EQ(cells_focused, 1);
    EXPECT_EQ(Send(WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT('x', 0)), MRESULT(FALSE)) << "a letter is not the view's";
    EXPECT_EQ(key(VK_ESC), MRESULT(FALSE)) << "Escape outside the processor alone";

    EXPECT_EQ(key(VK_NEWLINE), MRESULT(TRUE));
    ASSERT_EQ(accessible_cells.size(), 1u) << "alone: one cell";
    EXPECT_STREQ(accessible_cells[0].name, "Processor 1");
    calls.clear();
    Send(WM_PAINT);
    EXPECT_EQ(Labels(), std::vector<std::string>{"1  100 %"});
    EXPECT_EQ(key(VK_LEFT), MRESULT(FALSE)) << "no focus to move while one is alone";
    EXPECT_EQ(key(VK_ESC), MRESULT(TRUE));
    EXPECT_EQ(accessible_cells.size(), 4u);
    EXPECT_EQ(cells_focused, 1) << "back where it was";

    // The pointer: over cell 3, then over the total's strip.
    calls.clear();
    Send(WM_PAINT);  // lays the cells out
    RECTL cell = accessible_cells[3].rect;
    calls.clear();
    Send(WM_MOUSEMOVE, MPFROM2SHORT(USHORT(cell.xLeft + 2), USHORT(cell.yBottom + 2)));
    ASSERT_NE(Find("WinSetWindowToolTip"), nullptr);
    EXPECT_EQ(Find("WinSetWindowToolTip")->text.rfind("CPU usage|Processor 3: 3 %\ntop edge", 0), 0u)
        << Find("WinSetWindowToolTip")->text;
    calls.clear();
    Send(WM_MOUSEMOVE, MPFROM2SHORT(USHORT(cell.xLeft + 3), USHORT(cell.yBottom + 2)));
    EXPECT_EQ(Find("WinSetWindowToolTip"), nullptr) << "the same cell: nothing new to tell";
    Send(WM_MOUSEMOVE, MPFROM2SHORT(5, 5));
    ASSERT_NE(Find("WinSetWindowToolTip"), nullptr);
    EXPECT_EQ(Find("WinSetWindowToolTip")->text.rfind("CPU usage|CPU 27 %", 0), 0u) << Find("WinSetWindowToolTip")->text;

    // Back to the total: the cells are withdrawn once.
    calls.clear();
    Send(WM_COMMAND, IDM_PROCESSORS);
    EXPECT_EQ(Count("WinSetAccessibleCells"), 1);
    EXPECT_TRUE(accessible_cells.empty());
    calls.clear();
    Send(WM_SAMPLE, 27, 3);
    EXPECT_EQ(Count("WinSetAccessibleCells"), 0);
}

// With nobody to see them (no tip on screen, no reader), no texts are made: each change
// only marks them out of date, and WM_DESCRIBE then tells them as they are by then,
// the tip once, the pointed cell's rather than the total's.
TEST_F(Window, TextsAreMadeOnlyWhenAskedFor) {
    const std::vector<std::string> texts{"WinSetWindowToolTip", "WinSetAccessibleCells"};
    auto made = [&] {
        int n = 0;
        for (const std::string& op : texts) n += Count(op.c_str());
        return n;
    };
    const USHORT first[2] = {5, 100}, second[2] = {70, 8};
    ProcessorSamplesWrite(0, first, 2);
    described_at_once = false;
    Send(WM_CREATE);
    Send(WM_SAMPLE, 37);
    Send(WM_COUNTING, CG_ROOT);
    EXPECT_EQ(made(), 0);
    calls.clear();
    Send(WM_DESCRIBE);
    ASSERT_EQ(Ops(), std::vector<std::string>{"WinSetWindowToolTip"}) << "the total view has no cells";
    EXPECT_EQ(calls[0].text, "CPU usage|CPU 37 %\ntop edge = 100 %\n100 samples \u2248 30 s\ncounting: idle priority, root group");
    EXPECT_EQ(calls[0].value, 37);

    calls.clear();
    client_rect = RECTL{0, 0, 400, 400};
    Send(WM_SAMPLE, 50, 0);
    Send(WM_COMMAND, IDM_PROCESSORS);
    Send(WM_PAINT);  // lays the cells out
    Send(WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_RIGHT));
    const RECTL cell = CellRect(cells.layout, 1);
    Send(WM_MOUSEMOVE, MPFROM2SHORT(USHORT(cell.xLeft + 2), USHORT(cell.yBottom + 2)));
    ProcessorSamplesWrite(1, second, 2);
    Send(WM_SAMPLE, 45, 1);
    EXPECT_EQ(made(), 0);
    calls.clear();
    Send(WM_DESCRIBE);
    ASSERT_EQ(Count("WinSetWindowToolTip"), 1);
    EXPECT_EQ(Find("WinSetWindowToolTip")->text.rfind("CPU usage|Processor 1: 8 %\ntop edge", 0), 0u)
        << Find("WinSetWindowToolTip")->text;
    EXPECT_EQ(Find("WinSetWindowToolTip")->value, 45) << "the value stays the total's";
    ASSERT_EQ(accessible_cells.size(), 2u);
    EXPECT_EQ(accessible_cells[0].value, 70);
    EXPECT_EQ(accessible_cells[1].value, 8);
    EXPECT_STREQ(accessible_cells[1].text, "8 %");
    EXPECT_EQ(cells_focused, 1);
    EXPECT_NE(cells_summary.find("total 45 %"), std::string::npos) << cells_summary;
}

// Too many processors for graphs in the default client: a heat map, one block of shades
// per band, and no labels.
TEST_F(Window, ManyProcessorsPaintAsAHeatMap) {
    client_view = VIEW_PROCESSORS;
    static USHORT sample[256];
    for (int i = 0; i < 256; ++i) sample[i] = USHORT(i % 101);
    ProcessorSamplesWrite(4, sample, 256);
    Send(WM_SAMPLE, 50, 4);
    calls.clear();
    Send(WM_PAINT);
    EXPECT_EQ(Count("GpiDrawShades"), 2);
    EXPECT_EQ(Find("GpiDrawShades")->value, 128) << "processors' rows in the first band";
    EXPECT_EQ(Find("GpiDrawShades")->mp1, MPARAM(HISTORY_FULL)) << "a column per sample";
    EXPECT_EQ(Find("WinDrawText"), nullptr);
}

TEST_F(Window, EveryCommandReachesTheDefaultProcedure) {
    for (int id : {IDM_BACKGROUND, IDM_GRAPHCOLOR, IDM_SMOOTHED, IDM_SLIDING, IDM_EXITPROGRAM, IDM_RESUME,
                   IDM_INTERVAL, 0, 0xFFFF}) {
        SCOPED_TRACE(id);
        calls.clear();
        MPARAM mp1 = MPFROM2SHORT(USHORT(id), 0x0102), mp2 = 0x03040506;
        EXPECT_EQ(Send(WM_COMMAND, mp1, mp2), DEFAULT_RESULT);
        ASSERT_FALSE(calls.empty());
        const CALL& last = calls.back();
        EXPECT_EQ(last.op, "WinDefWindowProc");
        EXPECT_EQ(last.hwnd, CLIENT);
        EXPECT_EQ(last.msg, WM_COMMAND);
        EXPECT_EQ(last.mp1, mp1);
        EXPECT_EQ(last.mp2, mp2);
    }
}

// A right-click (or the menu key) opens the frame's commands where it happened; the
// message is the procedure's own, not passed on.
TEST_F(Window, AContextMenuRequestOpensTheCommandsThere) {
    EXPECT_EQ(Send(WM_CONTEXTMENU, MPFROM2SHORT(30, 250), MPFROMSHORT(0)), 0u);
    ASSERT_EQ(Ops(), std::vector<std::string>{"WinPopupMenu"});
    EXPECT_EQ(calls[0].hwnd, CLIENT);
    EXPECT_EQ(calls[0].point.x, 30);
    EXPECT_EQ(calls[0].point.y, 250);
    EXPECT_EQ(init.background, CLR_WHITE) << "nothing changes until a command is chosen";
}

TEST_F(Window, ExitPostsACloseToTheClient) {
    Send(WM_COMMAND, IDM_EXITPROGRAM);
    ASSERT_EQ(Ops(), (std::vector<std::string>{"WinPostMsg", "WinDefWindowProc"}));
    EXPECT_EQ(calls[0].hwnd, CLIENT);
    EXPECT_EQ(calls[0].msg, WM_CLOSE);
    EXPECT_EQ(running.load(), 1);  // only when the close arrives
}

// One dialog, from template 201 and owned by the frame; the whole client repainted
// once it has closed, so the caption shows the interval it left.
TEST_F(Window, IntervalOpensTheDialogThenRepaints) {
    Send(WM_COMMAND, IDM_INTERVAL);
    ASSERT_EQ(Count("WinDlgBox"), 1);
    const CALL& box = *Find("WinDlgBox");
    EXPECT_EQ(box.hwnd, HWND_DESKTOP);
    EXPECT_EQ(box.mp1, FRAME);  // owned by the frame
    EXPECT_EQ(box.text, "EntryProc");
    EXPECT_EQ(box.value, 0);
    EXPECT_EQ(box.msg, IDD_INTERVAL);
    const CALL* repaint = Find("WinInvalidateRegion");
    ASSERT_NE(repaint, nullptr) << "no repaint after the dialog";
    EXPECT_GT(IndexOf("WinInvalidateRegion"), IndexOf("WinDlgBox")) << "repainted before the dialog closed";
    EXPECT_EQ(repaint->hwnd, CLIENT);
    EXPECT_EQ(repaint->mp1, 0u);
}

// Two Alt+i queued before the first dialog showed: the second arrives inside the
// dialog's loop and opens nothing; once the dialog is gone, Alt+i opens one again.
TEST_F(Window, IntervalWhileTheDialogIsOpenOpensNoSecond) {
    dispatched_in_dialog = {QMSG{CLIENT, WM_COMMAND, IDM_INTERVAL, 0}};
    Send(WM_COMMAND, IDM_INTERVAL);
    EXPECT_EQ(Count("WinDlgBox"), 1);
    // The inner command only reaches the default procedure, as the outer one does.
    EXPECT_EQ(Count("WinDefWindowProc"), 2);
    EXPECT_EQ(Find("WinDefWindowProc")->msg, WM_COMMAND);
    calls.clear();
    Send(WM_COMMAND, IDM_INTERVAL);
    EXPECT_EQ(Count("WinDlgBox"), 1);
}

TEST_F(Window, EveryCloseStopsTheWorkersAndPostsAQuit) {
    for (int k = 0; k < 2; ++k) {  // a second close posts a second WM_QUIT
        SCOPED_TRACE(k);
        calls.clear();
        EXPECT_EQ(Send(WM_CLOSE), 0u);
        EXPECT_EQ(running.load(), 0);
        ASSERT_EQ(Ops(), std::vector<std::string>{"WinPostMsg"});  // not passed on
        EXPECT_EQ(calls[0].hwnd, CLIENT);
        EXPECT_EQ(calls[0].msg, WM_QUIT);
    }
}

// What a message that changes the tip leaves: the description out of date, then, asked for, the tip.
const std::vector<std::string> TOLD{"WinInvalidateDescription", "WinSetWindowToolTip"};

// A stalled counting, or one its cpu quota holds, says so in the tip, below the newest
// sample, each with its own line and only that, until samples come again.
TEST_F(Window, AHeldCountingIsNamedInTheTipUntilSamplesComeAgain) {
    const std::pair<USHORT, const char*> reasons[] = {{HELD_STALLED, STALLED_TEXT}, {HELD_THROTTLED, THROTTLED_TEXT}};
    for (const auto& [why, line] : reasons) {
        SCOPED_TRACE(line);
        Send(WM_SAMPLE, 37);
        const USHORT newest = graph.maxpoint;
        calls.clear();
        EXPECT_EQ(Send(WM_STALLED, why), 0u);
        ASSERT_EQ(Ops(), TOLD);
        EXPECT_NE(calls[1].text.find(std::string("CPU 37 %\n") + "top edge"), std::string::npos) << calls[1].text;
        EXPECT_NE(calls[1].text.find(line), std::string::npos) << calls[1].text;
        for (const auto& [other, other_line] : reasons)
            if (other != why) {
                EXPECT_EQ(calls[1].text.find(other_line), std::string::npos) << calls[1].text;
            }
        EXPECT_EQ(graph.maxpoint, newest) << "no sample made up";
        calls.clear();
        Send(WM_STALLED, 0);
        ASSERT_EQ(Ops(), TOLD);
        EXPECT_EQ(calls[1].text.find(line), std::string::npos) << calls[1].text;
    }
}

// Each case's own text, a bare one for a value from no known case; nothing else moves.
// The tip's last line names the case found, each its own, and stays for later samples;
// no line while it is unknown. The tip is also the graph's accessible description.
TEST_F(Window, TheCountingGroupBecomesTheTipsLastLine) {
    auto last_line = [](const std::string& text) { return text.substr(text.rfind('\n') + 1); };
    std::vector<std::string> lines;
    for (USHORT group : {USHORT(CG_AUTOGROUP), USHORT(CG_ROOT), USHORT(CG_CGROUP), USHORT(CG_REFUSED),
                         USHORT(CG_NOT_MOVED)}) {
        calls.clear();
        EXPECT_EQ(Send(WM_COUNTING, MPFROM2SHORT(group, 7), 22), 0u);
        ASSERT_EQ(Ops(), TOLD);
        EXPECT_EQ(calls[1].hwnd, CLIENT);
        EXPECT_EQ(calls[1].text.rfind("CPU usage|CPU: first sample 3 s after start\n", 0), 0u) << calls[1].text;
        lines.push_back(last_line(calls[1].text));
        EXPECT_EQ(lines.back().rfind("counting: ", 0), 0u) << calls[1].text;
        for (std::size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_NE(lines[k], lines.back());
    }
    calls.clear();
    Send(WM_SAMPLE, 37);
    ASSERT_EQ(calls.back().op, "WinSetWindowToolTip");
    EXPECT_EQ(last_line(calls.back().text), lines.back()) << "a sample keeps the line";
    for (USHORT group : {USHORT(CG_UNKNOWN), USHORT(999)}) {
        calls.clear();
        Send(WM_COUNTING, group);
        ASSERT_EQ(Ops(), TOLD);
        EXPECT_EQ(calls[1].text.find("counting"), std::string::npos) << calls[1].text;
    }
}

// Until the first sample the tip says when it comes and the value is none, whatever
// else is told meanwhile; from the first sample on, the reading, a 0 % one included.
TEST_F(Window, BeforeTheFirstSampleNoReading) {
    const std::string waiting = "CPU: first sample 3 s after start";
    struct STEP {
        USHORT msg;
        MPARAM mp1;
    };
    struct Row {
        const char* what;
        std::vector<STEP> steps;
        ULONG interval;  // ms, in force for the last step
        std::string tip;
        LONG value;
    } rows[] = {
        {"created", {{WM_CREATE, 0}}, 300, waiting + "\ntop edge = 100 %\n100 samples \u2248 30 s", TIP_NO_VALUE},
        {"counting begun",
         {{WM_CREATE, 0}, {WM_COUNTING, CG_AUTOGROUP}},
         300,
         waiting + "\ntop edge = 100 %\n100 samples \u2248 30 s\ncounting: own session, lowest weight",
         TIP_NO_VALUE},
        {"new interval", {{WM_COMMAND, IDM_INTERVAL}}, 1500, waiting + "\ntop edge = 100 %\n100 samples \u2248 2.5 min",
         TIP_NO_VALUE},
        {"the longest tip, whole",
         {{WM_COUNTING, CG_REFUSED}, {WM_STALLED, HELD_THROTTLED}},
         0xFFFFFFFFu,
         waiting + "\ntop edge = 100 %\n100 samples \u2248 119305 h\n" + THROTTLED_TEXT +
             "\ncounting: own session, weight refused",
         TIP_NO_VALUE},
        {"first sample 0 %", {{WM_CREATE, 0}, {WM_SAMPLE, 0}}, 300,
         "CPU 0 %\ntop edge = 100 %\n100 samples \u2248 30 s", 0},
        {"a reading stays", {{WM_SAMPLE, 37}, {WM_COUNTING, CG_ROOT}}, 300,
         "CPU 37 %\ntop edge = 100 %\n100 samples \u2248 30 s\ncounting: idle priority, root group", 37},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        graph.sampled = false;
        graph.counting_group = CG_UNKNOWN;
        graph.counting_held = 0;
        init.slide = 0;
        graph.maxpoint = HISTORY_FULL;
        init.interval = r.interval;
        calls.clear();
        for (const STEP& step : r.steps) EXPECT_EQ(Send(step.msg, step.mp1), step.msg == WM_COMMAND ? DEFAULT_RESULT : 0u);
        const CALL* told = nullptr;
        for (const CALL& c : calls)
            if (c.op == "WinSetWindowToolTip") told = &c;
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->hwnd, CLIENT);
        EXPECT_EQ(told->text, "CPU usage|" + r.tip);
        EXPECT_EQ(told->value, r.value);
    }
}

TEST_F(Window, OtherMessagesGoToTheDefaultProcedure) {
    for (USHORT msg : {WM_QUIT, WM_INITDLG, USHORT(WM_USER), USHORT(WM_USER + 4), USHORT(0), USHORT(WM_CREATE + 1),
                       USHORT(WM_CONTEXTMENU + 1)}) {
        calls.clear();
        EXPECT_EQ(Send(msg, 11, 22), DEFAULT_RESULT);
        ASSERT_EQ(Ops(), std::vector<std::string>{"WinDefWindowProc"});
        EXPECT_EQ(calls[0].msg, msg);
        EXPECT_EQ(calls[0].mp1, 11u);
        EXPECT_EQ(calls[0].mp2, 22u);
    }
    EXPECT_EQ(running.load(), 1);
    EXPECT_EQ(graph.maxpoint, 100);
}

}  // namespace
