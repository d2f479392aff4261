// Start-up's failure paths, each in a child process running the real start-up:
// status 1 before the window exists, status 0 and a saved entry after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include "fixtures.h"
#include "settings.h"
#include "startup.h"
#include "testing.h"

namespace {

class Startup : public ConfigFolder {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ConfigFolder::SetUp();
    }

    bool Stored(INITDATA* out) const {
        std::memset(out, 0, sizeof *out);
        USHORT size = sizeof *out;
        return WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, out, &size) && size == sizeof *out;
    }
};

// The child's last words, which the death test matches.
void ReportThreadCreations() { std::fprintf(stderr, "thread creations: %u\n", PlatformCalls(OP_DOSCREATETHREAD)); }

[[noreturn]] void RunWith(PLATFORM_OP op, unsigned calls) {
    PlatformFail(op, calls);
    PlatformAtExit(ReportThreadCreations);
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

struct WORKER_FAILURE {
    const char* name;
    unsigned failing;       // bit k: the k-th DosCreateThread call fails
    const char* creations;  // what the child reports at its exit
};

void PrintTo(const WORKER_FAILURE& row, std::ostream* out) { *out << row.failing; }

class WorkerFailure : public Startup, public ::testing::WithParamInterface<WORKER_FAILURE> {};

TEST_P(WorkerFailure, QuitsAfterTheWindowAppearedAndSavesAsOnANormalExit) {
    EXPECT_EXIT(RunWith(OP_DOSCREATETHREAD, GetParam().failing), ::testing::ExitedWithCode(0), GetParam().creations);
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_NE(+stored.wp.hwnd, 0u) << "the placement query at exit was saved";
    EXPECT_EQ(+stored.wp.cx, 220);
    EXPECT_EQ(+stored.wp.cy, 400);
    EXPECT_EQ(+stored.interval, 300u);
}

// Start-up creates the counting side, then the sampler, whatever became of the first;
// a running counting side creates one thread per further processor as well.
INSTANTIATE_TEST_SUITE_P(, WorkerFailure,
                         ::testing::Values(WORKER_FAILURE{"CountingSide", 1u, "thread creations: 2\n"},
                                           WORKER_FAILURE{"Sampler", 2u, "thread creations: ([2-9]|[1-9][0-9]+)\n"},
                                           WORKER_FAILURE{"Both", 3u, "thread creations: 2\n"}),
                         [](const ::testing::TestParamInfo<WORKER_FAILURE>& info) { return info.param.name; });

}  // namespace
