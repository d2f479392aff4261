// The command line by table: what each argument list asks for, what is left for the
// toolkit, and where a -geometry puts the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options.h"

namespace {

// Which fields count depends on action: an OA_WRONG row compares only the message, an OA_RUN row
// only kept and geometry, and a help or version row nothing beyond the action.
struct ReadRow {
    std::vector<const char*> args;  // after the program's name
    OPTIONS_ACTION action;
    const char* wrong;              // OA_WRONG: the text, else ""
    std::vector<const char*> kept;  // what the toolkit gets after the program's name
    bool geometry;
};

// Arguments are judged from left to right and the first decisive one wins: --version before --help
// gives OA_VERSION, while --bogus before --help gives OA_WRONG.
const ReadRow read_rows[] = {
    {{}, OA_RUN, "", {}, false},
    {{"--help"}, OA_HELP, "", {}, false},
    {{"-h"}, OA_HELP, "", {}, false},
    {{"--version"}, OA_VERSION, "", {}, false},
    {{"--version", "--help"}, OA_VERSION, "", {}, false},
    {{"--bogus", "--help"}, OA_WRONG, "unknown option '--bogus'", {}, false},
    {{"-help"}, OA_WRONG, "unknown option '-help'", {}, false},
    {{"foo"}, OA_WRONG, "unexpected argument 'foo'", {}, false},
    {{"-"}, OA_WRONG, "unexpected argument '-'", {}, false},
    {{"--", "-style"}, OA_WRONG, "unexpected argument '-style'", {}, false},
    {{"-display", ":1", "-style=Fusion", "--platform", "xcb", "-reverse"}, OA_RUN, "",
     {"-display", ":1", "-style=Fusion", "--platform", "xcb", "-reverse"}, false},
    {{"-name", "n", "-title", "t"}, OA_RUN, "", {"-name", "n", "-title", "t"}, false},
    {{"-display"}, OA_WRONG, "option '-display' needs a value", {}, false},
    {{"-displayx", ":1"}, OA_WRONG, "unknown option '-displayx'", {}, false},
    {{"-style", "Fusion", "-geometry", "300x200+1+2", "-platform", "xcb"}, OA_RUN, "",
     {"-style", "Fusion", "-platform", "xcb"}, true},
    {{"--geometry=300x200"}, OA_RUN, "", {}, true},
    {{"-geometry"}, OA_WRONG, "option '-geometry' needs a value", {}, false},
    {{"-geometry", "300"}, OA_WRONG, "invalid geometry '300': give WIDTHxHEIGHT, +X+Y or both, in pixels", {}, false},
};

TEST(ReadOptions, ByTable) {
    for (const ReadRow& row : read_rows) {
        std::string line;
        for (const char* a : row.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> storage{"vantro"};
        for (const char* a : row.args) storage.emplace_back(a);
        // Pointers are taken only once storage is complete. Adding a string later could move the
        // others and leave argv dangling.
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        // The closing null is not counted, so "-display :1" alone would make four entries and an
        // argc of 3.
        int argc = int(argv.size()) - 1;
        OPTIONS options;
        ReadOptions(&argc, argv.data(), &options);
        EXPECT_EQ(options.action, row.action);
        if (row.action == OA_WRONG) {
            EXPECT_STREQ(options.wrong, row.wrong);
            // After a refusal the state of argc and argv is left unchecked.
            continue;
        }
        if (row.action != OA_RUN) continue;
        EXPECT_EQ(options.geometry_given, row.geometry);
        // A -geometry and its value must be taken out: the row with -style, -geometry and
        // -platform goes in with argc 7 and comes back with 5. A mismatch ends the whole test
        // here, before the loop below could index past the list.
        ASSERT_EQ(argc, int(row.kept.size()) + 1);
        EXPECT_STREQ(argv[0], "vantro");
        for (std::size_t k = 0; k < row.kept.size(); ++k) EXPECT_STREQ(argv[k + 1], row.kept[k]) << k;
        // The null has to move down with the shortened list, since argv[argc] is where a reader of
        // argv expects its end.
        EXPECT_EQ(argv[argc], nullptr);
    }
}

struct GeometryRow {
    const char* text;
    bool valid;
    // Offsets are held without their sign, which goes into from_right and from_bottom; that keeps
    // -0, flush with the far edge, distinct from +0.
    GEOMETRY parsed;  // when valid
};

// A size runs from 1 to 32767, so 32767x1 passes while 0x200 and 32768x200 fail. Offsets come as a
// pair or not at all, and nothing may follow them.
const GeometryRow geometry_rows[] = {
    {"300x200+40+60", true, {true, 300, 200, true, 40, 60, false, false}},
    {"=300X200-0-5", true, {true, 300, 200, true, 0, 5, true, true}},
    {"300x200", true, {true, 300, 200, false, 0, 0, false, false}},
    {"+10-20", true, {false, 0, 0, true, 10, 20, false, true}},
    {"32767x1", true, {true, 32767, 1, false, 0, 0, false, false}},
    {"", false, {}},
    {"=", false, {}},
    {"300", false, {}},
    {"300x", false, {}},
    {"x200", false, {}},
    {"0x200", false, {}},
    {"32768x200", false, {}},
    {"300x200+10", false, {}},
    {"300x200+10+", false, {}},
    {"300x200+10+20+30", false, {}},
    {"300x200 +10+20", false, {}},
    {"+99999+0", false, {}},
};

TEST(ParseGeometry, ByTable) {
    for (const GeometryRow& row : geometry_rows) {
        SCOPED_TRACE(row.text);
        GEOMETRY g;
        ASSERT_EQ(ParseGeometry(row.text, &g), row.valid);
        if (!row.valid) continue;
        EXPECT_EQ(g.sized, row.parsed.sized);
        EXPECT_EQ(g.placed, row.parsed.placed);
        // Numbers of a part that was not given are not compared, so a parser may leave them as
        // they are.
        if (g.sized) {
            EXPECT_EQ(g.cx, row.parsed.cx);
            EXPECT_EQ(g.cy, row.parsed.cy);
        }
        if (g.placed) {
            EXPECT_EQ(g.x, row.parsed.x);
            EXPECT_EQ(g.y, row.parsed.y);
            EXPECT_EQ(g.from_right, row.parsed.from_right);
            EXPECT_EQ(g.from_bottom, row.parsed.from_bottom);
        }
    }
}

// On a 1280 x 1024 screen, from a stored 220 x 400 frame with its lower-left corner at
// (100, 100); desktop coordinates from the bottom-left.
TEST(GeometryPlacement, ByTable) {
    // Expected x and y are the frame's lower-left corner. A + offset in y counts from the top, so
    // +60 with height 200 gives 1024 - 60 - 200 = 764. With a size alone the stored top edge, 500,
    // is kept and y becomes 300. In the last row x would be 1280 - 32767 - 32767 = -64254, hence
    // the cut to -32768.
    struct Row {
        const char* geometry;
        SHORT x, y, cx, cy;
    } rows[] = {
        {"300x200+40+60", 40, 1024 - 60 - 200, 300, 200},
        {"300x200-40-60", 1280 - 40 - 300, 60, 300, 200},
        {"300x200+0-0", 0, 0, 300, 200},
        {"300x200", 100, 100 + 400 - 200, 300, 200},  // the top-left corner stays
        {"+333+211", 333, 1024 - 211 - 400, 220, 400},
        {"32767x32767-32767-32767", -32768, 32767, 32767, 32767},  // cut to a SHORT
    };
    SWP stored{};
    stored.x = 100;
    stored.y = 100;
    stored.cx = 220;
    stored.cy = 400;
    // An arbitrary mark, to show that fields other than position and size come through from
    // stored.
    stored.hwnd = 7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.geometry);
        GEOMETRY g;
        ASSERT_TRUE(ParseGeometry(row.geometry, &g));
        SWP place = GeometryPlacement(g, stored, 1280, 1024);
        // The unary plus hands the macro a promoted copy instead of a reference to the field
        // itself.
        EXPECT_EQ(+place.x, row.x);
        EXPECT_EQ(+place.y, row.y);
        EXPECT_EQ(+place.cx, row.cx);
        EXPECT_EQ(+place.cy, row.cy);
        EXPECT_EQ(+place.hwnd, 7u) << "the rest is kept";
    }
}

// Only these fragments are pinned, so the wording around them can change freely. EXPECT rather
// than ASSERT lets one run report every missing fragment.
TEST(HelpText, NamesTheOptionsTheFilesAndTheManPage) {
    const std::string help = HelpText();
    for (const char* part : {"Usage: vantro", "--help", "--version", "-geometry", "-display", "-platform", "-style",
                             "profile.ini", "XDG_RUNTIME_DIR", "man vantro"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
