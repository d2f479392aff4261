// Connection and message queue: WinInitialize creates the QApplication; the queue is
// a fixed ring of posted messages under a mutex, and a post wakes Qt's event loop.
// Not honoured: WinGetMsg's filter (window and message range), WinInitialize's options;
// there is one queue per process, owned by the thread that created it; on Wayland
// WinTerminate leaves the toolkit to the process's end.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QByteArray>
#include <QEventLoop>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "failure.h"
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
    // Steady clock, ns: until then the window thread wakes by itself (QueueWakeDueBy).
    std::chrono::steady_clock::time_point wake_due{};
};

QUEUE queue;
QApplication* app;

constexpr int RING = MAX_QUEUE_SIZE + OWN_RESERVE;

// What the toolkit sees of the command line: the program's name alone, or what
// WinSetToolkitArguments handed over. QApplication keeps both for its life.
int app_argc = 1;
char app_arg0[] = "vantro";
char* app_arg_default[] = {app_arg0, nullptr};
char** app_argv = app_arg_default;

QtMessageHandler previous_handler;

// A toolkit thread that cannot start leaves the toolkit waiting for it forever (its
// session-bus thread, reached from the menu bar: a blocking call to a thread that never
// ran). Qt says so first, in a warning of this text with the system's reason in brackets.
constexpr char THREAD_REFUSED[] = "QThread::start: Thread creation error";

[[noreturn]] void thread_failed(const QString& text) {
    QString reason = text.mid(qsizetype(sizeof THREAD_REFUSED - 1)).trimmed();
    if (reason.startsWith(QLatin1Char('(')) && reason.endsWith(QLatin1Char(')'))) reason = reason.mid(1, reason.size() - 2);
    std::fprintf(stderr, "vantro: the toolkit cannot start a thread%s%s\n", reason.isEmpty() ? "" : ": ",
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}


// What the toolkit says reaches standard error only where it ends the program, or
// where the user asked for the toolkit's lines (QT_LOGGING_RULES set, as for a bug
// report): its warnings while vantro runs ("This plugin does not support raise()")
// are nothing the user can act on.
bool toolkit_lines_asked() {
    static const bool asked = std::getenv("QT_LOGGING_RULES") != nullptr;
    return asked;
}

// The toolkit's lines while it connects, held back until it is known whether it
// connected (at most a few; more are dropped).
struct TOOLKIT_LINE {
    QtMsgType type;
    QByteArray category;
    QString text;
};
constexpr int MAX_HELD_LINES = 8;
TOOLKIT_LINE held_lines[MAX_HELD_LINES];
int held_count;

bool from_plugin_loader(const TOOLKIT_LINE& line) { return line.category == "qt.qpa.plugin"; }

void print_line(const TOOLKIT_LINE& line) {
    QMessageLogContext context(nullptr, 0, nullptr, line.category.isEmpty() ? nullptr : line.category.constData());
    previous_handler(line.type, context, line.text);
}

QString first_line(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0).trimmed(); }

[[noreturn]] void say_no_display(const QString& cause) {
    std::fprintf(stderr, "vantro: cannot open the display: %s\n", cause.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

// A failure to connect is fatal to the toolkit: instead of its multi-line abort, or
// the silence of some plugins, one line that names the cause, then status 1. That is
// the last thing a platform said, else the plugin loader's first line ("could not find
// the platform plugin"), else the fatal message itself.
[[noreturn]] void connection_failed(const QString& fatal) {
    const TOOLKIT_LINE* cause = nullptr;      // a platform's last line
    const TOOLKIT_LINE* restated = nullptr;   // the plugin loader's first
    for (int k = 0; k < held_count; ++k) {
        if (!from_plugin_loader(held_lines[k]))
            cause = &held_lines[k];
        else if (!restated)
            restated = &held_lines[k];
    }
    if (!cause) cause = restated;
    QString said = cause ? first_line(cause->text) : first_line(fatal);
    say_no_display(said.isEmpty() ? QStringLiteral("the toolkit gave no reason") : said);
}

// Connected, but to no screen (linuxfb without a frame buffer): the first window would
// abort the toolkit. The first thing a platform said is why.
[[noreturn]] void no_screen() {
    for (int k = 0; k < held_count; ++k)
        if (!from_plugin_loader(held_lines[k]) && !first_line(held_lines[k].text).isEmpty())
            say_no_display(first_line(held_lines[k].text));
    say_no_display(QStringLiteral("it has no screen"));
}

void startup_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) connection_failed(text);
    if (type != QtDebugMsg && type != QtInfoMsg && ToolkitThreadRefused(text)) thread_failed(text);
    if (held_count < MAX_HELD_LINES)
        held_lines[held_count++] = TOOLKIT_LINE{type, QByteArray(context.category), text};
}

// Once connected, for good: the session's handler, installed over it with the frame,
// runs the exit list before it hands such a warning on. A lost connection's warning is
// the one line that says why the program ends; the rest is dropped unless asked for.
QtMessageHandler toolkit_handler;

// The toolkit's fatal error once connected: its line instead of an abort, and status 1.
[[noreturn]] void toolkit_failed(const QString& text) {
    std::fprintf(stderr, "vantro: the toolkit failed: %s\n", first_line(text).toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

void toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && ToolkitThreadRefused(text)) thread_failed(text);
    if (type == QtFatalMsg) toolkit_failed(text);
    if (toolkit_lines_asked() || type == QtCriticalMsg) {
        toolkit_handler(type, context, text);
    } else if (type == QtWarningMsg && ToolkitConnectionLost(text)) {
        std::fprintf(stderr, "vantro: %s\n", first_line(text).toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

}  // namespace

bool ToolkitThreadRefused(const QString& text) { return text.startsWith(QLatin1String(THREAD_REFUSED)); }

bool ToolkitConnectionLost(const QString& text) {
    return text.startsWith(QLatin1String("The X11 connection broke")) ||
           text.startsWith(QLatin1String("The Wayland connection"));
}

void WinSetToolkitArguments(int argc, char** argv) {
    if (app || argc < 1 || !argv) return;
    app_argc = argc;
    app_argv = argv;
}

HAB WinInitialize(USHORT) {
    FailureClear();
    if (PlatformShouldFail(OP_WININITIALIZE)) {
        FailureSet("cannot open the display: an injected failure");
        return 0;
    }
    if (app) {
        FailureSet("cannot open the display: the toolkit is connected already");
        return 0;
    }
    held_count = 0;
    // A display server that dies while a request is being written: the write must fail,
    // so that the toolkit reports the broken connection and the exit list saves, rather
    // than SIGPIPE ending the process with the user's change unsaved (status 141).
    std::signal(SIGPIPE, SIG_IGN);
    previous_handler = qInstallMessageHandler(startup_message);
    QApplication::setApplicationName("vantro");
    QApplication::setDesktopFileName("vantro");
    app = new QApplication(app_argc, app_argv);
    if (!QGuiApplication::primaryScreen()) no_screen();
    qInstallMessageHandler(previous_handler);
    if (!toolkit_handler) toolkit_handler = qInstallMessageHandler(toolkit_message);
    if (toolkit_lines_asked())
        for (int k = 0; k < held_count; ++k) print_line(held_lines[k]);  // connected: its warnings as they were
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
    // On Wayland the toolkit's teardown can wait forever for its own reading thread
    // (seen with Qt 6.4: the window gone, the process left hanging after F3). The
    // process ends at DosExit straight after, and the connection goes with it.
    if (QApplication::platformName() != QLatin1String("wayland")) delete app;
    app = nullptr;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, SHORT cmsg) {
    if (PlatformShouldFail(OP_WINCREATEMSGQUEUE) || !hab) return 0;
    std::lock_guard guard(queue.lock);
    if (queue.capacity) return 0;  // one queue, for the window thread
    queue.capacity = cmsg > 0 ? std::min<int>(cmsg, MAX_QUEUE_SIZE) : DEFAULT_QUEUE_SIZE;
    queue.head = queue.count = 0;
    queue.wake_due = {};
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
    // A worker's post rides the window thread's own wake-up when one is due (a paced
    // repaint within the frame), unless the queue is half full: at 1 ms a frame's
    // samples cost one wake-up of the window thread, not seventeen.
    const bool rides = std::this_thread::get_id() != queue.owner && queue.count <= queue.capacity / 2 &&
                       std::chrono::steady_clock::now() < queue.wake_due;
    if (queue.dispatcher && !rides) queue.dispatcher->wakeUp();  // thread-safe; the window thread may be waiting in it
    return TRUE;
}

void QueueWakeDueBy(std::chrono::steady_clock::time_point due) {
    std::lock_guard guard(queue.lock);
    queue.wake_due = due;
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
