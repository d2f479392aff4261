// Fixtures shared by the suites: a configuration folder for the profile, and a
// frame window with its client as start-up creates them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/types.h>

#include "platform.h"

// The font sizes, points, that the interval dialog and the caption are fitted for.
inline constexpr int FITTED_POINTS[] = {8, 11, 14, 18};

// The first line of a file, without its end; empty when it cannot be read.
inline std::string FileLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Polls `done` every millisecond until it holds; false when `limit` passes first (a
// bound for a loaded machine under the sanitizers, not a figure any test expects).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A name for the running test's own file or folder: `prefix`, the executable's path
// hashed (the plain and the sanitizer builds run at once), the suite and the test.
// Never the pid: a death test's child runs SetUp again and must find the same name.
std::string PerTestName(const std::string& prefix);

// The counting process that `parent` forked: its child named COUNTING_PROCESS_NAME; 0 for none.
pid_t CountingProcessOf(pid_t parent);

// A fresh, empty folder as XDG_CONFIG_HOME for each test, in memory where possible
// (the profile's writes sync to disk), named by PerTestName. Readable by everyone, so
// a child that drops its privileges still reaches the profile.
class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path ProfileFile() const { return dir / "vantro" / "profile.ini"; }

    std::filesystem::path dir;
};

// A frame of start-up's MONITOR_CLASS and MONITOR_FRAME_FLAGS with the suite's client procedure, placed and
// shown at the default placement (100, 100, 220 x 400) before each test.
class FrameWindow : public ::testing::Test {
protected:
    // From the suite's SetUpTestSuite: the connection, the queue and the class.
    static void OpenFrameClass(PFNWP client_proc);
    void SetUp() override;
    void TearDown() override;

    // A new frame and client into `frame` and `client`; false when either is missing.
    bool CreateFrame();

    static HAB hab;
    HWND frame = 0, client = 0;
};
