// The window thread's queue: order, bounds, the room kept for the user's commands,
// and the end of the loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "queue.h"
#include "platform.h"

namespace {

constexpr HWND ANY = 0x1234;

class Queue : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hab = WinInitialize(0); }
    void SetUp() override {
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
    }
    void TearDown() override { WinDestroyMsgQueue(hmq); }
    static HAB hab;
    HMQ hmq = 0;
};
HAB Queue::hab;

TEST_F(Queue, KeepsEachSendersOrderAcrossThreads) {
    constexpr int SENDERS = 4, EACH = 15;  // 60 fit the default size
    std::vector<std::thread> senders;
    for (int s = 0; s < SENDERS; ++s)
        senders.emplace_back([s] {
            for (int k = 0; k < EACH; ++k) ASSERT_TRUE(WinPostMsg(ANY, WM_USER, MPFROMSHORT(USHORT(s)), k));
        });
    int next[SENDERS] = {};
    QMSG q;
    for (int n = 0; n < SENDERS * EACH; ++n) {
        ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));  // waits for the senders
        int s = SHORT1FROMMP(q.mp1);
        EXPECT_EQ(q.hwnd, ANY);
        EXPECT_EQ(q.mp2, MPARAM(next[s]++));
    }
    for (auto& t : senders) t.join();
}

// The real program pushes a sample through every interval, so within minutes far more
// messages have passed than the ring holds: each must still come out in order.
TEST_F(Queue, KeepsTheOrderOverManyTurnsOfTheRing) {
    constexpr MPARAM PUT_BACK = 0xBACC;
    struct Row {
        const char* what;
        SHORT size;
        int through;      // messages posted and taken, the queue kept at its size
        bool put_back;    // one put back first, while the ring's head is at its start
    } rows[] = {
        {"size 2", 2, 5000, false},
        {"size 64", 64, 5000, false},
        {"a message put back at the ring's start comes out first", 64, 5000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WinDestroyMsgQueue(hmq);
        hmq = WinCreateMsgQueue(hab, row.size);  // a fresh ring: its head at the start
        ASSERT_NE(hmq, 0u);
        QMSG q;
        if (row.put_back) {
            q = QMSG{ANY, WM_USER, 0, PUT_BACK};
            QueuePutBack(&q);
        }
        int posted = 0;
        while (posted < row.size) ASSERT_TRUE(WinPostMsg(ANY, WM_USER, 0, MPARAM(posted++)));
        if (row.put_back) {
            ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
            EXPECT_EQ(q.mp2, PUT_BACK);
        }
        for (int taken = 0; taken < row.through; ++taken) {
            ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
            ASSERT_EQ(q.mp2, MPARAM(taken));
            if (posted < row.through) {
                ASSERT_TRUE(WinPostMsg(ANY, WM_USER, 0, MPARAM(posted++)));
            }
        }
    }
}

TEST_F(Queue, RefusesForeignPostsWhenFullButKeepsRoomForTheWindowThread) {
    int accepted = 0;
    std::thread flood([&] {
        while (WinPostMsg(ANY, WM_USER, 0, 0)) ++accepted;
    });
    flood.join();
    EXPECT_EQ(accepted, 64);  // the default size
    EXPECT_TRUE(WinPostMsg(ANY, WM_COMMAND, MPFROMSHORT(261), 0)) << "a user's command is not lost";
    QMSG q;
    for (int k = 0; k < 64; ++k) ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, WM_COMMAND);
}

TEST_F(Queue, QuitEndsTheLoopAndASecondQuitWaitsItsTurn) {
    std::thread([] {
        WinPostMsg(ANY, WM_USER, 0, 0);
        WinPostMsg(ANY, WM_QUIT, 0, 0);
        WinPostMsg(ANY, WM_QUIT, 0, 0);
    }).join();
    QMSG q;
    int dispatched = 0;
    while (WinGetMsg(hab, &q, 0, 0, 0)) ++dispatched;
    EXPECT_EQ(dispatched, 1);
    EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));  // the second WM_QUIT
}

TEST_F(Queue, AQueueThatNeverEmptiesStillLetsTheToolkitsEventsThrough) {
    std::thread([] {
        for (int k = 0; k < 60; ++k) WinPostMsg(ANY, WM_USER, 0, k);
    }).join();
    bool handled = false;  // stands for a paint or a key press
    QMetaObject::invokeMethod(qApp, [&] { handled = true; }, Qt::QueuedConnection);
    QMSG q;
    int taken = 0;
    while (!handled && taken < 60) {
        ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
        ++taken;
    }
    EXPECT_TRUE(handled);
    EXPECT_LE(taken, 17) << "the toolkit waited for " << taken << " posted messages";  // its turn comes inside the 17th call
    while (taken < 60 && WinGetMsg(hab, &q, 0, 0, 0)) ++taken;
}

TEST_F(Queue, PostsFailOnceTheQueueIsGone) {
    WinDestroyMsgQueue(hmq);
    EXPECT_FALSE(WinPostMsg(ANY, WM_USER, 0, 0));
    hmq = WinCreateMsgQueue(hab, 2);
    ASSERT_NE(hmq, 0u);
    std::thread([] {
        EXPECT_TRUE(WinPostMsg(ANY, WM_USER, 0, 0));
        EXPECT_TRUE(WinPostMsg(ANY, WM_USER, 0, 0));
        EXPECT_FALSE(WinPostMsg(ANY, WM_USER, 0, 0)) << "a size of 2 holds two";
    }).join();
}

// The display's socket closed by a server that died: writing to it fails with EPIPE,
// and the toolkit's broken-connection path runs, instead of SIGPIPE ending the process.
TEST_F(Queue, AWriteToABrokenConnectionFailsInsteadOfEndingTheProcess) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(ends[1]);
    const char byte = 0;
    EXPECT_EQ(write(ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[0]);
}

}  // namespace
