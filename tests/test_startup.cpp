// Start-up's failure paths, each in a child process running the real start-up:
// status 1 before the window exists, status 0 and a saved entry after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
        // Named without the pid: the death test's child runs SetUp too and must find
        // the same folder. The executable's path keeps the builds apart.
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        dir = fs::temp_directory_path() / ("vantro-startup-" + std::to_string(std::hash<std::string>{}(exe)) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // A counting process of the test's own, not the user's.
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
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

// Which DosCreateThread calls fail: the counting side, the sampler, both.
class WorkerFailure : public Startup, public ::testing::WithParamInterface<unsigned> {};

TEST_P(WorkerFailure, QuitsAfterTheWindowAppearedAndSavesAsOnANormalExit) {
    EXPECT_EXIT(RunWith(OP_DOSCREATETHREAD, GetParam()), ::testing::ExitedWithCode(0), "");
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_NE(+stored.wp.hwnd, 0u) << "the placement query at exit was saved";
    EXPECT_EQ(+stored.wp.cx, 220);
    EXPECT_EQ(+stored.interval, 300u);
}

TEST_F(Startup, NoCountingProcessQuitsAfterTheWindowAppearedAndSaves) {
    EXPECT_EXIT(RunWith(OP_DOSSTARTCOUNTING, 1), ::testing::ExitedWithCode(0), "");
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_NE(+stored.wp.hwnd, 0u) << "the placement query at exit was saved";
}

INSTANTIATE_TEST_SUITE_P(CountingSideSamplerBoth, WorkerFailure, ::testing::Values(1u, 2u, 3u));

}  // namespace
