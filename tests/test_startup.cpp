// Start-up's failure paths, each in a child process running the real start-up:
// status 1 and the reason in one line, before the window exists and after it (then
// with a saved entry).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "fixtures.h"
#include "settings.h"
#include "startup.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;

char vantro_arg0[] = "vantro";
char* vantro_argv[] = {vantro_arg0, nullptr};

class Startup : public ConfigFolder {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ConfigFolder::SetUp();
        // A counting process of the test's own, not the user's.
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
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
    VantroMain(1, vantro_argv);
}

TEST_F(Startup, NoConnectionOrQueueEndsWithStatusOneAndStoresNothing) {
    EXPECT_EXIT(RunWith(OP_WININITIALIZE, 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(RunWith(OP_WINCREATEMSGQUEUE, 1), ::testing::ExitedWithCode(1), "");
    INITDATA stored;
    EXPECT_FALSE(Stored(&stored));
}

void SetOrUnset(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// One line of the program's own, with the toolkit's words that name the cause.
TEST_F(Startup, NoUsableDisplayEndsWithStatusOneAndTheToolkitsOneLineReason) {
    const char* const no_display = "^vantro: cannot open the display: could not connect to display[^\n]*\n$";
    struct Row {
        const char* display;  // null: unset
        const char* wayland_display;
        const char* qpa_platform;
        const char* stderr_regex;
    } rows[] = {
        {nullptr, nullptr, nullptr, no_display},
        {nullptr, "", nullptr, no_display},
        {nullptr, nullptr, "nosuch", "^vantro: cannot open the display: Could not find the Qt platform plugin \"nosuch\"[^\n]*\n$"},
    };
    // Short: the Wayland client library refuses socket paths above 108 bytes, and says so.
    const fs::path runtime = fs::temp_directory_path() / ("vantro-rt-" + std::to_string(std::hash<std::string>{}(dir)));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("WAYLAND_DISPLAY ") + (row.wayland_display ? "empty" : "unset") +
                     ", QT_QPA_PLATFORM " + (row.qpa_platform ? row.qpa_platform : "unset"));
        EXPECT_EXIT(
            {
                SetOrUnset("DISPLAY", row.display);
                SetOrUnset("WAYLAND_DISPLAY", row.wayland_display);
                SetOrUnset("QT_QPA_PLATFORM", row.qpa_platform);
                ::unsetenv("XDG_SESSION_TYPE");
                ::unsetenv("QT_MESSAGE_PATTERN");
                ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
                VantroMain(1, vantro_argv);
            },
            ::testing::ExitedWithCode(1), row.stderr_regex);
    }
    fs::remove_all(runtime);
}

struct NO_FRAME {
    const char* name;
    PLATFORM_OP op;
    const char* said;
};

void PrintTo(const NO_FRAME& row, std::ostream* out) { *out << row.name; }

class NoFrame : public Startup, public ::testing::WithParamInterface<NO_FRAME> {};

// A frame that no close signal could reach is not made either: a SIGTERM would end it unsaved.
TEST_P(NoFrame, EndsWithStatusOneAndTheReasonAfterTheDefaultsWereStored) {
    EXPECT_EXIT(RunWith(GetParam().op, 1), ::testing::ExitedWithCode(1), GetParam().said);
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_EQ(+stored.interval, 300u);
    EXPECT_EQ(+stored.wp.hwnd, 0u) << "nothing but the defaults is stored";
}

INSTANTIATE_TEST_SUITE_P(
    , NoFrame,
    ::testing::Values(NO_FRAME{"NoWindow", OP_WINCREATESTDWINDOW, "^vantro: cannot create the window\nthread creations: 0\n$"},
                      NO_FRAME{"NoSignalPipe", OP_SIGNAL_PIPE,
                               "^vantro: cannot make the pipe for the close signals: Too many open files\n"
                               "thread creations: 0\n$"}),
    [](const ::testing::TestParamInfo<NO_FRAME>& info) { return info.param.name; });

struct WORKER_FAILURE {
    const char* name;
    unsigned failing;       // bit k: the k-th DosCreateThread call fails
    const char* said;       // what the child says on standard error, to its end
};

void PrintTo(const WORKER_FAILURE& row, std::ostream* out) { *out << row.failing; }

class WorkerFailure : public Startup, public ::testing::WithParamInterface<WORKER_FAILURE> {};

// A failure reported as success would look like a normal exit: status 1 and the line.
TEST_P(WorkerFailure, QuitsAfterTheWindowAppearedSavesAsOnANormalExitAndSaysWhy) {
    EXPECT_EXIT(RunWith(OP_DOSCREATETHREAD, GetParam().failing), ::testing::ExitedWithCode(1), GetParam().said);
    INITDATA stored;
    ASSERT_TRUE(Stored(&stored));
    EXPECT_NE(+stored.wp.hwnd, 0u) << "the placement query at exit was saved";
    EXPECT_EQ(+stored.wp.cx, 220);
    EXPECT_EQ(+stored.wp.cy, 400);
    EXPECT_EQ(+stored.interval, 300u);
}

// Before the toolkit: no window, nothing read or stored, the reason in one line.
TEST_F(Startup, NoCountingProcessEndsBeforeTheWindowWithStatusOneAndTheReason) {
    EXPECT_EXIT(RunWith(OP_DOSSTARTCOUNTING, 1), ::testing::ExitedWithCode(1),
                "^vantro: cannot start the counting process: an injected failure\nthread creations: 0\n$");
    INITDATA stored;
    EXPECT_FALSE(Stored(&stored));
}

// Start-up creates the counting side, then the sampler, whatever became of the first;
// the counting threads are the counting process's, so the window's process makes no more.
// The first failure is the one told.
constexpr char NO_COUNTING_SIDE[] =
    "vantro: cannot create the counting side's thread: Resource temporarily unavailable\nthread creations: 2\n$";
INSTANTIATE_TEST_SUITE_P(, WorkerFailure,
                         ::testing::Values(WORKER_FAILURE{"CountingSide", 1u, NO_COUNTING_SIDE},
                                           WORKER_FAILURE{"Sampler", 2u,
                                                          "vantro: cannot create the sampler's thread: Resource "
                                                          "temporarily unavailable\nthread creations: 2\n$"},
                                           WORKER_FAILURE{"Both", 3u, NO_COUNTING_SIDE}),
                         [](const ::testing::TestParamInfo<WORKER_FAILURE>& info) { return info.param.name; });

}  // namespace
