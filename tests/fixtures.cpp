#include "fixtures.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "vantro.h"

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string PerTestName(const std::string& prefix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string name = prefix + "-" + std::to_string(std::hash<std::string>{}(exe)) + "-" + test->test_suite_name() +
                       "-" + test->name();
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised tests are named "Suite/Test/0"
    return name;
}

void ConfigFolder::SetUp() {
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = base / PerTestName("vantro");
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

void ConfigFolder::TearDown() {
    // A test may have taken the owner's rights away from a folder inside.
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
        if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir, ignored);
}

HAB FrameWindow::hab;

void FrameWindow::OpenFrameClass(PFNWP client_proc) {
    if (!hab) {  // the first suite connects; the toolkit connects once per program
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
    }
    WinRegisterClass(hab, MONITOR_CLASS, client_proc, CS_SIZEREDRAW, 0);
}

bool FrameWindow::CreateFrame() {
    ULONG flags = MONITOR_FRAME_FLAGS;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, MONITOR_CLASS, "", 0, 0, ID_MONITOR, &client);
    return frame && client;
}

void FrameWindow::SetUp() {
    ASSERT_NE(hab, 0u);
    ASSERT_TRUE(CreateFrame());
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 220, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
}

void FrameWindow::TearDown() { WinDestroyWindow(frame); }

pid_t CountingProcessOf(pid_t parent) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;)
            if (FileLine("/proc/" + std::to_string(child) + "/comm") == COUNTING_PROCESS_NAME) return child;
    }
    return 0;
}
