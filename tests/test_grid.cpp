// The per-processor view's arithmetic: the layout of the cells or the heat map, where
// a point falls, a cell's vertices and runs, the heat map's shades, the busiest mark
// and the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grid.h"

namespace {

// Each row names the layout expected for a processor count and client size. The loop then checks
// the geometry itself: CellRect and CellAt have to be inverses of each other for every cell with a
// visible area, whichever layout was chosen.
TEST(GridLayout, CellsOrHeatMapByCountAndClient) {
    struct Row {
        ULONG count;
        LONG width, height;
        bool heat_map;
        LONG columns, rows;
    } rows[] = {
        {1, 220, 400, false, 1, 1},
        {2, 220, 400, false, 1, 2},      // tall window: one above the other
        {2, 600, 200, false, 2, 1},      // wide window: side by side
        {4, 400, 400, false, 2, 2},
        {15, 220, 400, false, 3, 5},     // the default window on this machine
        {15, 800, 500, false, 5, 3},     // about the square root, wider than high
        {16, 800, 600, false, 4, 4},
        {64, 1280, 1000, false, 8, 8},
        {64, 220, 400, true, 1, 64},     // too small for 64 graphs: one band of rows
        {256, 220, 400, true, 2, 128},   // 2-pixel rows need two bands
        {256, 1280, 1000, false, 16, 16}, // 77 x 47 graphs still
        {1024, 800, 600, true, 5, 205},
        {1024, 64, 64, true, 6, 171},    // as many bands as fit, thinner rows
        {1024, 1280, 1000, true, 3, 342},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.count) + " in " + std::to_string(r.width) + "x" + std::to_string(r.height));
        // RECTL holds left, bottom, right, top, and y grows upwards, so a client area at the
        // origin has its top edge at the height. The strip therefore sits at y 0 and the cells
        // above it.
        GRID_LAYOUT layout = GridLayout(r.count, RECTL{0, 0, r.width, r.height});
        EXPECT_EQ(layout.heat_map, r.heat_map);
        EXPECT_EQ(layout.columns, r.columns);
        EXPECT_EQ(layout.rows, r.rows);
        // The product may exceed the count, as with 5 x 205 = 1025 places for 1024 processors, but
        // may never fall short of it.
        EXPECT_GE(layout.columns * layout.rows, LONG(r.count)) << "every processor has a place";
        // Every cell lies inside the area, none overlaps the next, and each is found at its centre.
        for (ULONG i = 0; i < r.count; ++i) {
            // The checks in this loop are ASSERTs, so the first bad cell ends the whole test
            // instead of repeating the message up to 1024 times.
            RECTL c = CellRect(layout, i);
            ASSERT_GE(c.xLeft, layout.area.xLeft) << i;
            ASSERT_LE(c.xRight, layout.area.xRight) << i;
            ASSERT_GE(c.yBottom, layout.area.yBottom) << i;
            ASSERT_LE(c.yTop, layout.area.yTop) << i;
            if (!layout.heat_map) {
                ASSERT_GE(c.xRight - c.xLeft, MIN_CELL_WIDTH) << i;
                ASSERT_GE(c.yTop - c.yBottom, MIN_CELL_HEIGHT) << i;
            } else if (r.height >= 400) {
                // The 64 x 64 window is exempt: 171 rows cannot each have a whole pixel there, let
                // alone the minimum height.
                ASSERT_GE(c.yTop - c.yBottom, MIN_HEAT_ROW) << i;
            }
            // Where there are more rows than pixels some cells come out with no height. They have
            // no pixel of their own, so no point can be expected to find them.
            if (c.yTop > c.yBottom && c.xRight > c.xLeft) {
                // The halves round down, which keeps the point inside even a cell one pixel high
                // or wide, because the right and top edges are exclusive.
                ASSERT_EQ(CellAt(layout, POINTL{(c.xLeft + c.xRight) / 2, (c.yBottom + c.yTop) / 2}), LONG(i)) << i;
            }
        }
        EXPECT_EQ(layout.strip.yBottom, 0);
        // In a low window the strip may be smaller than its minimum, but has to reach that minimum
        // or half the window's height, whichever is less.
        EXPECT_GE(layout.strip.yTop, std::min<LONG>(MIN_STRIP_HEIGHT, r.height / 2));
        EXPECT_LT(layout.strip.yTop, layout.area.yBottom) << "a gap between the total and the cells";
    }
}

TEST(GridLayout, PointsInGapsAndTheStripFindNoCell) {
    GRID_LAYOUT layout = GridLayout(4, RECTL{0, 0, 400, 400});
    // Cells run left to right and then downwards, so in this 2 x 2 layout cell 1 is right of cell
    // 0 and cell 2 is below it.
    RECTL first = CellRect(layout, 0), second = CellRect(layout, 1), third = CellRect(layout, 2);
    EXPECT_EQ(second.xLeft - first.xRight, GRID_GAP);
    EXPECT_EQ(first.yBottom - third.yTop, GRID_GAP);
    // xRight is the first column outside the cell, so this point already belongs to the gap.
    EXPECT_EQ(CellAt(layout, POINTL{first.xRight, first.yBottom + 5}), -1) << "the gap between columns";
    EXPECT_EQ(CellAt(layout, POINTL{first.xLeft + 5, first.yBottom - 1}), -1) << "the gap between rows";
    EXPECT_EQ(CellAt(layout, POINTL{5, 5}), -1) << "the total's strip";
    EXPECT_EQ(CellAt(layout, POINTL{first.xRight - 1, first.yTop - 1}), 0) << "the cell's last pixel";
    EXPECT_EQ(CellAt(layout, POINTL{-1, 300}), -1);
    // y = 400 is just past the top of the area, since the top edge is exclusive too.
    EXPECT_EQ(CellAt(layout, POINTL{200, 400}), -1);
    GRID_LAYOUT three = GridLayout(3, RECTL{0, 0, 400, 400});  // 2 x 2 with the last place empty
    // The empty place takes its columns from cell 1 above it and its rows from cell 2 beside it.
    RECTL empty{CellRect(three, 1).xLeft, CellRect(three, 2).yBottom, CellRect(three, 1).xRight, CellRect(three, 2).yTop};
    EXPECT_EQ(CellAt(three, POINTL{(empty.xLeft + empty.xRight) / 2, (empty.yBottom + empty.yTop) / 2}), -1);
    // No processors gives a layout without columns, and CellAt still has to answer -1 for it.
    EXPECT_EQ(GridLayout(0, RECTL{0, 0, 400, 400}).columns, 0);
    EXPECT_EQ(CellAt(GridLayout(0, RECTL{0, 0, 400, 400}), POINTL{200, 200}), -1);
}

TEST(CellVertices, SpanTheCellFromItsBottomToItsTopRow) {
    SHORT history[HISTORY_SLOTS] = {};
    history[0] = 100;
    history[50] = 50;
    history[98] = CELL_NOT_COUNTED;
    history[99] = 100;
    POINTL v[HISTORY_SLOTS] = {};
    // The edges are exclusive, so x runs from 10 to 108 and y from 20 to 120. Sample 50 of 0 to 99
    // lands at 10 + 50 * 98 / 99 = 59, and 50 % at 20 + 50 = 70.
    const RECTL cell{10, 20, 109, 121};  // 99 wide, 101 high
    CellVertices(history, 100, cell, v);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[0].y, 120) << "100 % on the top row";
    EXPECT_EQ(v[1].y, 20) << "0 % on the bottom row";
    EXPECT_EQ(v[50].x, 59);
    EXPECT_EQ(v[50].y, 70);
    EXPECT_EQ(v[98].y, 20) << "not counted: placed low, never drawn";
    EXPECT_EQ(v[99].x, 108) << "the last vertex on the cell's last column";
    EXPECT_EQ(v[99].y, 120);
}

TEST(DrawnSamples, EndOnTheNewestAsTheTotalsGraph) {
    struct Row {
        USHORT newest, first, count;
    } rows[] = {{0, 0, 1}, {67, 0, 68}, {99, 0, 100}, {100, 1, 100}, {500, 1, 100}};
    for (const Row& r : rows) {
        // 77 is none of the expected results, so a call that leaves first unset fails.
        USHORT first = 77;
        EXPECT_EQ(DrawnSamples(r.newest, &first), r.count) << r.newest;
        EXPECT_EQ(first, r.first) << r.newest;
    }
}

TEST(CountedRun, RunsBetweenSamplesNotCounted) {
    constexpr SHORT NC = CELL_NOT_COUNTED;
    const SHORT history[] = {NC, 5, 6, NC, NC, 7, 8, 9, NC, 3};
    std::vector<std::pair<int, int>> runs;
    USHORT first = 0, length;
    // Each search starts just behind the run found before: from 0 finds 1 and 2, from 3 finds 5 to
    // 7, from 8 finds 9, and from 10, the end itself, returns 0 and stops the loop.
    for (USHORT from = 0; (length = CountedRun(history, from, 10, &first)) != 0; from = USHORT(first + length))
        runs.emplace_back(first, length);
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{1, 2}, {5, 3}, {9, 1}}));
    EXPECT_EQ(CountedRun(history, 0, 1, &first), 0) << "nothing counted before the end";
}

TEST(CellsStep, EveryHistoryStepsAsTheTotalAndSlotsBeyondTheSampleAreNotCounted) {
    static SHORT histories[3][HISTORY_SLOTS];
    for (auto& h : histories)
        for (SHORT& s : h) s = CELL_NOT_COUNTED;
    // Two values for three histories leave the last one without a sample. NOT_COUNTED is the
    // sample's marker and has to arrive in the history as CELL_NOT_COUNTED.
    const USHORT percent[2] = {40, NOT_COUNTED};
    for (USHORT slide : {0, 1}) {
        SCOPED_TRACE(slide);
        SHORT total[HISTORY_SLOTS] = {};
        USHORT newest = HISTORY_FULL;
        // CellsStep is given the position from before the step and has to reach the same slot as
        // the total on its own; otherwise the cells and the total would drift apart.
        const USHORT before = newest;
        HistoryStep(total, newest, slide, 77);
        CellsStep(histories, 3, before, slide, percent, 2);
        EXPECT_EQ(histories[0][newest], 40) << "at the total's new maxpoint";
        EXPECT_EQ(histories[1][newest], CELL_NOT_COUNTED);
        EXPECT_EQ(histories[2][newest], CELL_NOT_COUNTED) << "a slot the sample did not hold";
    }
}

TEST(HeatShades, TheDrawnSamplesThenNone) {
    static SHORT histories[2][HISTORY_SLOTS];
    for (int k = 0; k < HISTORY_SLOTS; ++k) {
        // Up to slot 100 the value equals the slot number, so a shade tells which sample it came
        // from.
        histories[0][k] = SHORT(k % 101);
        histories[1][k] = k == 3 ? CELL_NOT_COUNTED : k == 4 ? CELL_NO_SAMPLE : 100;
    }
    BYTE shades[2 * HISTORY_FULL];
    // The fill makes a byte that HeatShades fails to write show up, since 0xAA is no percentage.
    std::memset(shades, 0xAA, sizeof shades);
    HeatShades(histories, 2, 67, shades);
    EXPECT_EQ(shades[0], 0);
    EXPECT_EQ(shades[67], 67) << "up to the newest, as the graph draws it";
    EXPECT_EQ(shades[68], SHADE_NONE);
    EXPECT_EQ(shades[99], SHADE_NONE);
    // Each processor has HISTORY_FULL bytes in a row, so the second one's shades start at that
    // offset.
    EXPECT_EQ(shades[HISTORY_FULL + 2], 100);
    EXPECT_EQ(shades[HISTORY_FULL + 3], SHADE_NOT_COUNTED);
    EXPECT_EQ(shades[HISTORY_FULL + 4], SHADE_NONE) << "before a first sample: nothing, not a mark";
    HeatShades(histories, 2, HISTORY_FULL, shades);
    EXPECT_EQ(shades[0], 1) << "full: the oldest of 101 off the left";
    EXPECT_EQ(shades[99], 100);
    // With the history full, drawing starts at slot 1, so the mark in slot 3 moves from place 3 to
    // place 2.
    EXPECT_EQ(shades[HISTORY_FULL + 2], SHADE_NOT_COUNTED);
}

TEST(BusiestCell, MarkedOnlyWhenOneStandsOut) {
    constexpr SHORT NC = CELL_NOT_COUNTED;
    struct Row {
        // At least two counted values that differ are needed for a mark. A lead of one is enough,
        // as 31 against 30, while a single counted processor has nothing to stand out from.
        std::vector<SHORT> newest;
        LONG busiest;
    } rows[] = {
        {{12, 100, 12, 12}, 1},
        {{100, 12, 100}, 0},  // the lowest id of the highest
        {{5, 5, 5}, -1},      // all alike: nothing stands out
        {{70}, -1},           // one processor alone
        {{NC, 30, NC}, -1},
        {{NC, 30, 31}, 2},
        {{}, -1},
    };
    for (const Row& r : rows) EXPECT_EQ(BusiestCell(r.newest.data(), ULONG(r.newest.size())), r.busiest) << r.busiest;
}

TEST(FocusStep, ArrowsHomeAndEndWithinTheCells) {
    GRID_LAYOUT grid = GridLayout(10, RECTL{0, 0, 400, 400});  // 3 columns: 0 1 2 / 3 4 5 / 6 7 8 / 9
    // The targets in the table depend on this shape: with 3 columns, up and down move by 3, so
    // down from 8 would be 11, past the last cell 9, and the focus stays.
    ASSERT_FALSE(grid.heat_map);
    ASSERT_EQ(grid.columns, 3);
    GRID_LAYOUT heat = GridLayout(256, RECTL{0, 0, 220, 400});  // 2 bands of 128, down each band
    ASSERT_TRUE(heat.heat_map);
    // In the heat map, left and right move by a whole band of 128: 5 goes to 133 and back, while
    // 200 would reach 328 and stays put.
    ASSERT_EQ(heat.rows, 128);
    struct Row {
        const GRID_LAYOUT* layout;
        LONG from;
        USHORT vk;
        // -1 means the key does not move the focus, as for VK_ESC. A start beyond the cells counts
        // as cell 0, so 99 with VK_RIGHT gives 1.
        LONG to;
    } rows[] = {
        {&grid, 4, VK_LEFT, 3},   {&grid, 4, VK_RIGHT, 5}, {&grid, 4, VK_UP, 1},   {&grid, 4, VK_DOWN, 7},
        {&grid, 0, VK_LEFT, 0},   {&grid, 0, VK_UP, 0},    {&grid, 9, VK_RIGHT, 9}, {&grid, 8, VK_DOWN, 8},
        {&grid, 7, VK_HOME, 0},   {&grid, 2, VK_END, 9},   {&grid, 4, VK_ESC, -1},  {&grid, 99, VK_RIGHT, 1},
        {&heat, 5, VK_DOWN, 6},   {&heat, 5, VK_UP, 4},    {&heat, 5, VK_RIGHT, 133}, {&heat, 133, VK_LEFT, 5},
        {&heat, 200, VK_RIGHT, 200}, {&heat, 0, VK_END, 255},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FocusStep(*r.layout, r.from, r.vk), r.to) << r.from << " key " << r.vk << (r.layout == &heat ? " heat" : "");
    EXPECT_EQ(FocusStep(GridLayout(0, RECTL{0, 0, 400, 400}), 0, VK_HOME), -1) << "no cells, nothing to move";
}

TEST(CellTexts, LabelNameAndValue) {
    char text[64];
    CellLabel(3, 37, text, sizeof text);
    EXPECT_STREQ(text, "3  37 %");
    CellLabel(1023, CELL_NOT_COUNTED, text, sizeof text);
    EXPECT_STREQ(text, "1023  off");
    CellName(0, text, sizeof text);
    EXPECT_STREQ(text, "Processor 0");
    CellValueText(100, text, sizeof text);
    EXPECT_STREQ(text, "100 %");
    CellValueText(CELL_NOT_COUNTED, text, sizeof text);
    EXPECT_STREQ(text, "not counted");
    CellValueText(CELL_NO_SAMPLE, text, sizeof text);
    EXPECT_STREQ(text, "no sample yet");
    // Without a sample the label is the number alone, with no trailing spaces, which keeps it
    // distinct from "off".
    CellLabel(5, CELL_NO_SAMPLE, text, sizeof text);
    EXPECT_STREQ(text, "5");
    CellLabel(0, 100, text, sizeof text);
    EXPECT_STREQ(text, "0  100 %");
    CellLabel(4294967295u, 0, text, sizeof text);
    EXPECT_STREQ(text, "4294967295  0 %");
    // A size of 5 leaves four characters and the terminator, so "12  37 %" loses everything from
    // the value on.
    CellLabel(12, 37, text, 5);
    EXPECT_STREQ(text, "12  ") << "cut to its room";
    char tip[TIP_SIZE];
    // The third argument is the sampling interval in milliseconds: 100 samples of 1500 ms are 150
    // s, shown as 2.5 min, and of 300 ms are 30 s.
    CellTipText(11, 97, 1500, tip, sizeof tip);
    EXPECT_STREQ(tip, "Processor 11: 97 %\ntop edge = 100 %\n100 samples \u2248 2.5 min");
    CellTipText(2, CELL_NOT_COUNTED, 300, tip, sizeof tip);
    EXPECT_STREQ(tip, "Processor 2: not counted\ntop edge = 100 %\n100 samples \u2248 30 s");
}

TEST(GroupSummary, ByTable) {
    constexpr SHORT NC = CELL_NOT_COUNTED;
    std::vector<SHORT> one_pegged(15, 3);
    one_pegged[2] = 100;
    one_pegged[11] = 100;
    std::vector<SHORT> seven_busy(15, 0);
    // The even ids 0 to 12 get 96, 97, 98, 96, 97, 98, 96. Ids 4 and 10 lead with 98, 2 comes
    // before 8 at 97, and the four left over are only counted.
    for (int i = 0; i < 7; ++i) seven_busy[size_t(i) * 2] = SHORT(96 + (i % 3));
    struct Row {
        const char* what;
        std::vector<SHORT> newest;
        // An empty total means no sample has arrived, and the text then says just that, even
        // though the cells are marked not counted. A total of 0 is a real value and is printed.
        std::optional<SHORT> total;
        const char* text;
    } rows[] = {
        {"two pegged", one_pegged, 14, "15 processors; busiest: 2 at 100 %, 11 at 100 %; others under 5 %; total 14 %"},
        {"by value, then id, three named", seven_busy, 45,
         "15 processors; busiest: 4 at 98 %, 10 at 98 %, 2 at 97 % and 4 more; others under 5 %; total 45 %"},
        {"all alike", std::vector<SHORT>(4, 0), 0, "4 processors; all at 0 %; total 0 %"},
        {"all within the spread", {3, 0, 5, 1}, 2, "4 processors; all at 0-5 %; total 2 %"},
        {"others' bound above their highest", {60, 12, 15, 100}, 47,
         "4 processors; busiest: 3 at 100 %; others under 65 %; total 47 %"},
        {"not counted ones named by number only", {NC, 50, NC, 10}, 30,
         "4 processors; busiest: 1 at 50 %; others under 15 %; 2 not counted; total 30 %"},
        {"none counted", {NC, NC}, 0, "2 processors; 2 not counted; total 0 %"},
        {"a slot without a sample yet is not called not counted", {CELL_NO_SAMPLE, 10}, 10,
         "2 processors; all at 10 %; total 10 %"},
        {"one processor", {42}, 42, "1 processor; all at 42 %; total 42 %"},
        {"before the first sample", {NC, NC, NC}, std::nullopt, "3 processors; no sample yet"},
    };
    for (const Row& r : rows) {
        char text[256];
        // The bound for the others is the next multiple of five strictly above their highest: 3
        // gives 5, 10 gives 15 and 60 gives 65, so "under" holds even when the highest is itself a
        // multiple of five.
        GroupSummaryText(r.newest.data(), ULONG(r.newest.size()), r.total, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.what;
    }
    char small[20];
    GroupSummaryText(one_pegged.data(), 15, 14, small, sizeof small);
    // The full text is far longer than the buffer, so exactly 19 characters and the terminator
    // have to fill it.
    EXPECT_EQ(std::strlen(small), sizeof small - 1) << "cut short, still terminated";
}

}  // namespace
