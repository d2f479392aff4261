// Connection and message queue: WinInitialize creates the QApplication; the queue is
// a fixed ring of posted messages under a mutex, and a post wakes Qt's event loop.
// Not honoured: WinGetMsg's filter (window and message range), WinInitialize's options;
// there is one queue per process, owned by the thread that created it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QByteArray>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "injection.h"
#include "queue.h"
#include "testing.h"

namespace {

constexpr int DEFAULT_QUEUE_SIZE = 64;  // messages other threads may have waiting
constexpr int MAX_QUEUE_SIZE = 1024;
// Room kept for the window thread's own posts (menu, accelerator, close), so a flood
// of samples from the workers never crowds out what the user asked for.
constexpr int OWN_RESERVE = 16;
// Posted messages a loop takes in a row before the toolkit's events get a turn.
constexpr int POSTED_PER_TURN = 16;

struct QUEUE {
    std::mutex lock;
    QMSG ring[MAX_QUEUE_SIZE + OWN_RESERVE];
    int head = 0;
    int count = 0;
    int capacity = 0;  // 0: no queue; posts fail
    std::thread::id owner;
    QAbstractEventDispatcher* dispatcher = nullptr;  // cleared before the toolkit goes
};

QUEUE queue;
QApplication* app;

constexpr int RING = MAX_QUEUE_SIZE + OWN_RESERVE;

// Command-line arguments have no effect: the toolkit sees only the program's name.
int app_argc = 1;
char app_arg0[] = "vantro";
char* app_argv[] = {app_arg0, nullptr};

QtMessageHandler previous_handler;

// While the toolkit connects, a fatal "no display" ends the program with status 1
// after the toolkit's own one-line warning, instead of a multi-line abort.
void startup_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) _exit(1);
    // The plugin loader repeats the connection's failure in other words.
    if (context.category && std::strcmp(context.category, "qt.qpa.plugin") == 0) return;
    previous_handler(type, context, text);
}

bool display_configured() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

HAB WinInitialize(USHORT) {
    if (PlatformShouldFail(OP_WININITIALIZE) || app || !display_configured()) return 0;
    previous_handler = qInstallMessageHandler(startup_message);
    QApplication::setApplicationName("vantro");
    QApplication::setDesktopFileName("vantro");
    app = new QApplication(app_argc, app_argv);
    qInstallMessageHandler(previous_handler);
    QApplication::setQuitOnLastWindowClosed(false);
    return 1;
}

BOOL WinTerminate(HAB hab) {
    if (!hab || !app) return FALSE;
    {
        std::lock_guard guard(queue.lock);
        queue.capacity = 0;  // the queue goes with the connection
        queue.count = 0;
        queue.dispatcher = nullptr;
    }
    delete app;
    app = nullptr;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, SHORT cmsg) {
    if (PlatformShouldFail(OP_WINCREATEMSGQUEUE) || !hab) return 0;
    std::lock_guard guard(queue.lock);
    if (queue.capacity) return 0;  // one queue, for the window thread
    queue.capacity = cmsg > 0 ? std::min<int>(cmsg, MAX_QUEUE_SIZE) : DEFAULT_QUEUE_SIZE;
    queue.head = queue.count = 0;
    queue.owner = std::this_thread::get_id();
    queue.dispatcher = QAbstractEventDispatcher::instance();
    return 1;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (!hmq) return FALSE;
    std::lock_guard guard(queue.lock);
    queue.capacity = 0;
    queue.count = 0;
    queue.dispatcher = nullptr;
    return TRUE;
}

BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard guard(queue.lock);
    if (!queue.capacity) return FALSE;
    int limit = queue.capacity + (std::this_thread::get_id() == queue.owner ? OWN_RESERVE : 0);
    if (queue.count >= limit) return FALSE;
    queue.ring[(queue.head + queue.count) % RING] = QMSG{hwnd, msg, mp1, mp2};
    ++queue.count;
    if (queue.dispatcher) queue.dispatcher->wakeUp();  // thread-safe; the window thread may be waiting in it
    return TRUE;
}

bool QueueTake(QMSG* pqmsg) {
    std::lock_guard guard(queue.lock);
    if (!queue.count) return false;
    *pqmsg = queue.ring[queue.head];
    queue.head = (queue.head + 1) % RING;
    --queue.count;
    return true;
}

void QueuePutBack(const QMSG* pqmsg) {
    std::lock_guard guard(queue.lock);
    if (!queue.capacity || queue.count == RING) return;
    queue.head = (queue.head + RING - 1) % RING;
    queue.ring[queue.head] = *pqmsg;
    ++queue.count;
}

// Handles toolkit events; waits for one, or for a post, when `wait`. A queue exists
// only while the toolkit does: it needs the connection, and WinTerminate ends it.
static void toolkit_turn(bool wait) {
    auto flags = QEventLoop::AllEvents | (wait ? QEventLoop::WaitForMoreEvents : QEventLoop::ProcessEventsFlags());
    QCoreApplication::processEvents(flags);  // a post wakes it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QueueStep(QMSG* pqmsg) {
    static int taken_in_a_row;  // window thread only
    if (taken_in_a_row < POSTED_PER_TURN && QueueTake(pqmsg)) {
        ++taken_in_a_row;
        return true;
    }
    toolkit_turn(taken_in_a_row < POSTED_PER_TURN);
    taken_in_a_row = 0;
    return false;
}

BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND, USHORT, USHORT) {
    if (!hab) return FALSE;
    while (!QueueStep(pqmsg)) {
        std::lock_guard guard(queue.lock);
        if (!queue.capacity && !queue.count) {
            *pqmsg = QMSG{0, WM_QUIT, 0, 0};
            return FALSE;
        }
    }
    return pqmsg->msg != WM_QUIT;
}
