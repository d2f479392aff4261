// The desktop's ways to end the program: close signals, a session manager's quit and
// save, and the exit list when the process ends some other way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "platform.h"
#include "queue.h"

namespace {

namespace fs = std::filesystem;

MRESULT ClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// The exit routine of these tests: one line per run, in a file the parent reads.
std::string runs_file;
void CountRun() { std::ofstream(runs_file, std::ios::app) << "ran\n"; }
int Runs() {
    std::ifstream in(runs_file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

class Session : public FrameWindow {
protected:
    static void SetUpTestSuite() { OpenFrameClass(ClientProc); }
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The same name in the death test's child, which runs SetUp again.
        runs_file = (fs::temp_directory_path() / PerTestName("vantro-session")).string();
        fs::remove(runs_file);
        FrameWindow::SetUp();
    }
    void TearDown() override {
        FrameWindow::TearDown();
        fs::remove(runs_file);
    }
    // The closes that reach the frame in a few turns of the toolkit.
    int ClosesPosted() {
        int closes = 0;
        for (int turn = 0; turn < 5; ++turn) {
            QApplication::processEvents();
            QMSG q;
            while (QueueTake(&q)) closes += q.msg == WM_CLOSE && q.hwnd == frame;
        }
        return closes;
    }
};

class CloseSignal : public Session, public ::testing::WithParamInterface<int> {};

TEST_P(CloseSignal, PostsOneCloseToTheFrameAndEndsNothing) {
    std::raise(GetParam());
    EXPECT_EQ(ClosesPosted(), 1);
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, CloseSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(Session, ASignalIgnoredAtStartStaysIgnored) {
    WinDestroyWindow(frame);
    std::signal(SIGINT, SIG_IGN);
    ASSERT_TRUE(CreateFrame());
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    std::raise(SIGINT);
    EXPECT_EQ(ClosesPosted(), 0);
    std::signal(SIGINT, SIG_DFL);
}

TEST_F(Session, AfterTheFrameIsGoneSignalsHaveTheirOwnMeaningAgain) {
    WinDestroyWindow(frame);
    frame = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
}

// A second signal before the close has ended the program: the exit list runs once,
// then the signal's own ending; with nothing left to save, at once in the handler.
TEST_F(Session, ASecondSignalSavesWhatIsUnsavedThenEndsAsTheSignal) {
    EXPECT_EXIT(
        {
            DosExitList(EXLST_ADD, CountRun);
            std::raise(SIGTERM);
            std::raise(SIGHUP);
            ClosesPosted();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
    EXPECT_EQ(Runs(), 1);

    fs::remove(runs_file);
    EXPECT_EXIT(
        {
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(Runs(), 0);
}

// The toolkit's exit on a lost display goes through exit(): the list runs once, and
// the status stays the toolkit's. A routine removed before does not run.
TEST_F(Session, TheExitListRunsOnceWhenTheProcessExitsAndNotOnceRemoved) {
    struct Row {
        bool removed;
        int runs;
    } rows[] = {{false, 1}, {true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.removed ? "removed" : "listed");
        fs::remove(runs_file);
        EXPECT_EXIT(
            {
                DosExitList(EXLST_ADD, CountRun);
                if (row.removed) DosExitList(EXLST_REMOVE, CountRun);
                std::exit(1);
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(Runs(), row.runs);
    }
}

// The toolkit's fatal error, where it would abort: the list runs, then one line and status 1.
TEST_F(Session, AFatalErrorOfTheToolkitSavesThenEndsWithItsLine) {
    EXPECT_EXIT(
        {
            DosExitList(EXLST_ADD, CountRun);
            qFatal("Cannot create window: %s", "no screens available");
        },
        ::testing::ExitedWithCode(1), "^vantro: the toolkit failed: Cannot create window: no screens available\n$");
    EXPECT_EQ(Runs(), 1);
}

// A session manager's "save yourself" runs the list and keeps it; its "die" arrives
// as a quit event and closes as the window manager's close would.
TEST_F(Session, ASessionManagersSaveRunsTheListAndItsQuitCloses) {
    ASSERT_EQ(DosExitList(EXLST_ADD, CountRun), 0);
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_EQ(DosExitList(EXLST_REMOVE, CountRun), 0) << "still listed";
    EXPECT_EQ(Runs(), 2);

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(ClosesPosted(), 1);
}

}  // namespace
