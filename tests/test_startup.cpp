// Start-up's failure paths, each in a child process running the real start-up:
// status 1 before the window exists, status 0 and a saved entry after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "settings.h"
#include "startup.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        dir = fs::temp_directory_path() / ("vantro-startup-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    bool Stored(INITDATA* out) const {
        std::memset(out, 0, sizeof *out);
        USHORT size = sizeof *out;
        return WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, out, &size) && size == sizeof *out;
    }

    fs::path dir;
};

[[noreturn]] void RunWith(PLATFORM_OP op, unsigned calls) {
    PlatformFail(op, calls);
    VantroMain();
}

TEST_F(Startup, NoConnectionOrQueueEndsWithStatusOneAndStoresNothing) {
    EXPECT_EXIT(RunWith(OP_WININITIALIZE, 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(RunWith(OP_WINCREATEMSGQUEUE, 1), ::testing::ExitedWithCode(1), "");
    INITDATA stored;
    EXPECT_FALSE(Stored(&stored));
}

TEST_F(Startup, NoDisplayEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            ::unsetenv("QT_QPA_PLATFORM");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            VantroMain();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(Startup, NoFrameEndsWithStatusOneAfterTheDefaultsWereStored) {
    EXPECT_EXIT(RunWith(OP_WINCREATESTDWINDOW, 1), ::testing::ExitedWithCode(1), "");
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_EQ(+stored.interval, 300u);
    EXPECT_EQ(+stored.wp.hwnd, 0u) << "nothing but the defaults is stored";
}

TEST_F(Startup, AWorkerThatCannotBeCreatedQuitsAndSavesAsOnANormalExit) {
    struct Row {
        unsigned calls;  // which DosCreateThread calls fail
        const char* what;
    };
    for (Row row : {Row{1, "the counting side"}, Row{2, "the sampler"}, Row{3, "both"}}) {
        fs::remove_all(dir / "vantro");
        EXPECT_EXIT(RunWith(OP_DOSCREATETHREAD, row.calls), ::testing::ExitedWithCode(0), "") << row.what;
        INITDATA stored;
        ASSERT_TRUE(Stored(&stored)) << row.what;
        EXPECT_NE(+stored.wp.hwnd, 0u) << row.what << ": the placement query at exit was saved";
        EXPECT_EQ(+stored.wp.cx, 220) << row.what;
        EXPECT_EQ(+stored.interval, 300u) << row.what;
    }
}

}  // namespace
