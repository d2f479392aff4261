// The settings record: its stored byte layout, the defaults, and when it is written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "settings.h"
#include "view.h"

namespace {

namespace fs = std::filesystem;

// A fresh profile folder per test, and a zeroed record as at program start.
class Settings : public ConfigFolder {
protected:
    void SetUp() override {
        ConfigFolder::SetUp();
        std::memset(&init, 0, sizeof init);
        std::memset(&saveinit, 0, sizeof saveinit);
    }
    bool Stored(INITDATA* out, USHORT* size) const {
        std::memset(out, 0, sizeof *out);
        *size = sizeof *out;
        return WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, out, size);
    }
    void Store(const void* bytes, USHORT size) { ASSERT_TRUE(WinWriteProfileData(0, PROFILE_APP, PROFILE_KEY, bytes, size)); }
};

// Every field changed to a value whose bytes all differ, saved, and the entry read back
// as raw bytes: each field's little-endian bytes at its own offset.
TEST_F(Settings, RecordIsStoredLittleEndianAtItsOffsets) {
    USHORT i = 0;
    LoadSettings(0, i);  // the defaults stored and taken as the snapshot
    init.background = -2;
    init.line_color = 0x01020304;
    init.smoothed = 0x0506;
    init.wp = SWP{0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x11121314, 0x15161718};
    init.slide = 0x191A;
    IntervalStore(0x1B1C1D1E);
    ASSERT_TRUE(SaveSettings(0));
    const std::vector<unsigned char> expected = {
        0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B, 0x0E,
        0x0D, 0x10, 0x0F, 0x14, 0x13, 0x12, 0x11, 0x18, 0x17, 0x16, 0x15, 0x1A, 0x19, 0x1E, 0x1D, 0x1C, 0x1B};
    unsigned char entry[64] = {};  // room for a longer entry, which would show in the size
    USHORT size = sizeof entry;
    ASSERT_TRUE(WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, entry, &size));
    EXPECT_EQ(std::vector<unsigned char>(entry, entry + size), expected);
    EXPECT_EQ(IntervalLoad(), 0x1B1C1D1Eu);
}

TEST_F(Settings, FirstStartStoresTheDefaultsAndSnapshotsThem) {
    USHORT i = 0;
    LoadSettings(0, i);
    EXPECT_EQ(+init.background, CLR_WHITE);
    EXPECT_EQ(+init.line_color, CLR_BLUE);
    EXPECT_EQ(+init.smoothed, 0);
    EXPECT_EQ(+init.slide, 0);
    EXPECT_EQ(+init.interval, 300u);
    EXPECT_EQ(+init.wp.x, 100);
    EXPECT_EQ(+init.wp.y, 100);
    EXPECT_EQ(+init.wp.cx, 220);
    EXPECT_EQ(+init.wp.cy, 400);
    EXPECT_EQ(std::memcmp(&init, &saveinit, sizeof init), 0);
    INITDATA stored;
    USHORT size;
    ASSERT_TRUE(Stored(&stored, &size));
    EXPECT_EQ(size, 34);
    EXPECT_EQ(std::memcmp(&stored, &init, sizeof init), 0);
}

TEST_F(Settings, SaveWritesOnlyWhenAByteChanged) {
    INITDATA entry{};
    entry.background = 7;
    entry.interval = 0;  // loaded as stored, unchecked
    entry.line_color = 99;
    Store(&entry, sizeof entry);
    USHORT i = 0;
    LoadSettings(0, i);
    EXPECT_EQ(+init.background, 7);
    EXPECT_EQ(+init.line_color, 99);

    fs::remove(ProfileFile());
    SaveSettings(0);
    EXPECT_FALSE(fs::exists(ProfileFile())) << "an unchanged record is not written";

    init.wp.hwnd = 0x10000;  // even a handle alone counts
    SaveSettings(0);
    INITDATA stored;
    USHORT size;
    ASSERT_TRUE(Stored(&stored, &size));
    EXPECT_EQ(+stored.wp.hwnd, 0x10000u);
}

// Two instances loaded the same entry; the other one has since stored its own changes.
// This one's save keeps those, and its own fields win where both changed the same one.
TEST_F(Settings, SaveWritesOnlyTheChangedFieldsOverWhatAnotherInstanceStored) {
    USHORT i = 0;
    LoadSettings(0, i);
    INITDATA other = init;
    other.line_color = CLR_RED;  // Alt+g there
    other.wp.x = 500;            // and its window moved
    other.interval = 2000;
    Store(&other, sizeof other);

    init.background = CLR_BLACK;  // Alt+b here
    init.interval = 1000;
    SaveSettings(0);
    INITDATA stored;
    USHORT size;
    ASSERT_TRUE(Stored(&stored, &size));
    EXPECT_EQ(+stored.background, CLR_BLACK);
    EXPECT_EQ(+stored.line_color, CLR_RED);
    EXPECT_EQ(+stored.wp.x, 500);
    EXPECT_EQ(+stored.interval, 1000u);
    INITDATA expected = other;
    expected.background = CLR_BLACK;
    expected.interval = 1000;
    EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0) << "a field nobody here changed was written";

    // Unmoved here, its flags and handle differing from the stored ones: the other's move stays.
    init = saveinit;
    init.wp.fs = SWP_MAXIMIZE;
    init.wp.hwnd = 0x10001;
    init.wp.cx = 333;  // resized here
    SaveSettings(0);
    ASSERT_TRUE(Stored(&stored, &size));
    EXPECT_EQ(+stored.wp.fs, SWP_MAXIMIZE);
    EXPECT_EQ(+stored.wp.hwnd, 0x10001u);
    EXPECT_EQ(+stored.wp.cx, 333);
    EXPECT_EQ(+stored.wp.x, 500) << "the other instance's move was overwritten";
    EXPECT_EQ(+stored.wp.y, saveinit.wp.y);
    EXPECT_EQ(+stored.wp.cy, saveinit.wp.cy);
    EXPECT_EQ(+stored.line_color, CLR_RED);
}

TEST_F(Settings, AnEntryOfAnyOtherSizeCountsAsMissingAndTheNextSaveIsWhole) {
    // The front of a record unlike the defaults: background 3, line 3, smoothed, and on.
    unsigned char entry[35];
    std::memset(entry, 3, sizeof entry);
    for (USHORT size : {0, 10, 33, 35}) {
        SCOPED_TRACE(size);
        std::memset(&init, 0, sizeof init);
        Store(entry, size);
        USHORT i = 0;
        LoadSettings(0, i);
        EXPECT_EQ(+init.background, CLR_WHITE) << "never the line's colour from a short entry";
        EXPECT_EQ(+init.line_color, CLR_BLUE);
        EXPECT_EQ(+init.smoothed, 0);
        EXPECT_EQ(+init.slide, 0);
        EXPECT_EQ(+init.interval, 300u);
        EXPECT_EQ(+init.wp.cx, 220);
        EXPECT_EQ(std::memcmp(&init, &saveinit, sizeof init), 0);
        INITDATA stored;
        USHORT stored_size;
        ASSERT_TRUE(Stored(&stored, &stored_size));
        EXPECT_EQ(stored_size, 34) << "the defaults are stored whole at once";
        EXPECT_EQ(std::memcmp(&stored, &init, sizeof init), 0);

        init.wp = SWP{0, 300, 250, 40, 50, 0, 0x10001};  // the placement at exit
        SaveSettings(0);
        ASSERT_TRUE(Stored(&stored, &stored_size));
        EXPECT_EQ(stored_size, 34);
        EXPECT_EQ(std::memcmp(&stored, &init, sizeof init), 0) << "the defaults and the placement in force";
    }
    const INITDATA whole = [] {
        INITDATA r{};
        r.background = 5;
        r.line_color = 5;  // the same colour is the user's to choose
        r.interval = 0;
        return r;
    }();
    Store(&whole, sizeof whole);
    USHORT i = 0;
    LoadSettings(0, i);
    EXPECT_EQ(i, 34);
    EXPECT_EQ(std::memcmp(&init, &whole, sizeof init), 0) << "a full entry is used as stored";
}

TEST_F(Settings, UnreadableProfileGivesTheDefaults) {
    const struct Row {
        const char* what;
        void (*make)(const fs::path& file);
    } rows[] = {
        {"garbage bytes",
         [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string("\x01\xff[[[garbage\0\x7f", 15); }},
        {"a directory where the file belongs", [](const fs::path& file) { fs::create_directories(file); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::memset(&init, 0, sizeof init);
        fs::remove_all(dir / "vantro");
        fs::create_directories(dir / "vantro");
        row.make(ProfileFile());
        USHORT i = 0;
        LoadSettings(0, i);
        EXPECT_EQ(+init.interval, 300u);
        EXPECT_EQ(+init.background, CLR_WHITE);
    }
}

}  // namespace

namespace {

// The view's own entry beside the record: exactly 2 bytes holding 1 open the
// processors' view; missing, short, long or another value mean the total. It is
// written only when the view changed, and the 34-byte record stays as it was.
TEST_F(Settings, TheViewHasAnEntryOfItsOwnAndAnythingButOneMeansTheTotal) {
    struct Row {
        const char* what;
        std::vector<BYTE> entry;  // empty: none stored
        USHORT view;
    } rows[] = {
        {"missing", {}, VIEW_TOTAL},
        {"processors", {1, 0}, VIEW_PROCESSORS},
        {"total", {0, 0}, VIEW_TOTAL},
        {"short", {1}, VIEW_TOTAL},
        {"long", {1, 0, 0}, VIEW_TOTAL},
        {"another value", {2, 0}, VIEW_TOTAL},
        {"high byte set", {1, 1}, VIEW_TOTAL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(ProfileFile());
        if (!r.entry.empty()) {
            ASSERT_TRUE(WinWriteProfileData(0, PROFILE_APP, PROFILE_VIEW_KEY, r.entry.data(), USHORT(r.entry.size())));
        }
        USHORT i = 0;
        client_view = 7;
        LoadSettings(0, i);
        EXPECT_EQ(client_view, r.view);
    }
    USHORT i = 0;
    LoadSettings(0, i);  // the last row: a bad entry, read as the total
    BYTE stored[4];
    USHORT size = sizeof stored;
    ASSERT_TRUE(SaveSettings(0));
    ASSERT_TRUE(WinQueryProfileData(0, PROFILE_APP, PROFILE_VIEW_KEY, stored, &size));
    EXPECT_EQ(size, 2) << "an unchanged view leaves even a bad entry alone";
    client_view = VIEW_PROCESSORS;
    ASSERT_TRUE(SaveSettings(0));
    size = sizeof stored;
    ASSERT_TRUE(WinQueryProfileData(0, PROFILE_APP, PROFILE_VIEW_KEY, stored, &size));
    EXPECT_EQ(std::vector<BYTE>(stored, stored + size), (std::vector<BYTE>{1, 0}));
    INITDATA record;
    ASSERT_TRUE(Stored(&record, &size));
    EXPECT_EQ(size, 34);
    EXPECT_EQ(std::memcmp(&record, &init, sizeof record), 0);
}

}  // namespace
