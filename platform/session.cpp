// How the desktop ends the program: close signals, a session manager's quit and a frame
// destroyed by another client become WM_CLOSE to the frame; other endings run the exit list.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xproto.h>

#include "failure.h"
#include "handles.h"
#include "injection.h"
#include "queue.h"
#include "session.h"
#include "testing.h"

namespace {

constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SIGNAL_COUNT = int(std::size(CLOSE_SIGNALS));
constexpr int MAX_EXIT_ROUTINES = 4;

PFNEXITLIST exit_routines[MAX_EXIT_ROUTINES];  // under list_lock
std::atomic<int> exit_routine_count;          // also read by the signal handler
std::atomic<int> signals_caught;              // since the frame was attached
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

// The handler writes each signal's number here and the window thread reads it. Made
// once and never closed: a handler on another thread may be writing to it.
int signal_pipe[2] = {-1, -1};

HWND session_frame;   // receives the close requests; 0 = none
int signals_read;     // window thread: signals taken from the pipe since attached
bool handled[SIGNAL_COUNT];
struct sigaction previous_action[SIGNAL_COUNT];

// Async-signal-safe: an atomic, write, and for a second signal with nothing left to
// save, the signal's own ending.
void close_signal(int sig) {
    int saved_errno = errno;
    if (signals_caught.fetch_add(1) > 0 && exit_routine_count.load() == 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);  // taken as soon as the handler returns
    } else {
        unsigned char number = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = write(signal_pipe[1], &number, 1);  // full: requests enough wait
    }
    errno = saved_errno;
}

// Taken to run or change the list: a second thread that finds the display gone waits
// until the first has saved, before the toolkit ends the process under it.
std::recursive_mutex list_lock;
bool running_list;  // under list_lock: a routine that ends the process must not start it again

// The latest routine first. With `keep` they stay registered (a session manager's
// save); otherwise each is dropped once it has run, so the handler knows when
// nothing is left to save.
void run_exit_list(bool keep) {
    std::lock_guard guard(list_lock);
    if (running_list) return;
    running_list = true;
    for (int k = exit_routine_count.load(); k-- > 0;) {
        exit_routines[k]();
        if (!keep) exit_routine_count.store(k);
    }
    running_list = false;
}

// The toolkit says a display connection broke just before it ends the process:
// through exit() for X11 (the list also runs from atexit), through _exit() and on its
// own reading thread for Wayland.
QtMessageHandler previous_message;

void session_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // A toolkit thread that cannot start, or the toolkit's own fatal error: the handler
    // below says so and ends the process, so what the close would save is saved first.
    if (type == QtFatalMsg || (type != QtDebugMsg && type != QtInfoMsg && ToolkitThreadRefused(text)))
        run_exit_list(false);
    previous_message(type, context, text);
    if (type == QtWarningMsg && ToolkitConnectionLost(text)) run_exit_list(false);
}

void exit_list_at_exit() { run_exit_list(false); }

// A second signal while closing: save what the close has not saved yet, then end as
// the signal would have ended the program (status 128 + the signal's number).
[[noreturn]] void end_by_signal(int sig) {
    run_exit_list(false);
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

void read_signals() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = read(signal_pipe[0], numbers, sizeof numbers)) > 0)
        for (ssize_t k = 0; k < n; ++k) {
            if (++signals_read == 1)
                WinPostMsg(session_frame, WM_CLOSE, MPVOID, MPVOID);
            else
                end_by_signal(numbers[k]);
        }
}

class SessionFilter : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;

protected:
    // X: the frame's own window destroyed by another client.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        QWidget* frame = WidgetFromHandle(session_frame);
        if (frame && frame->internalWinId() && destroyed->window == frame->internalWinId())
            WinPostMsg(session_frame, WM_CLOSE, MPVOID, MPVOID);
        return false;
    }
    // A session manager's "die" reaches the application as a quit event.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object != qApp || event->type() != QEvent::Quit || !session_frame) return false;
        WinPostMsg(session_frame, WM_CLOSE, MPVOID, MPVOID);
        return true;
    }
};

QPointer<SessionFilter> filter;  // goes with the application

void install_filter() {
    if (filter || !qApp) return;
    if (!previous_message) previous_message = qInstallMessageHandler(session_message);  // for good
    filter = new SessionFilter(qApp);
    qApp->installNativeEventFilter(filter);
    qApp->installEventFilter(filter);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, filter, [] { run_exit_list(true); });
#if QT_CONFIG(sessionmanager)
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, filter, [](QSessionManager&) { run_exit_list(true); });
#endif
}

// Once; false when it cannot be made, and then no close signal could reach the window.
bool make_signal_pipe() {
    if (signal_pipe[0] >= 0) return true;
    if (PlatformShouldFail(OP_SIGNAL_PIPE)) {
        errno = EMFILE;
        return false;
    }
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, filter);
    QObject::connect(notifier, &QSocketNotifier::activated, filter, [] { read_signals(); });
    return true;
}

}  // namespace

bool SessionAttach(HWND frame) {
    install_filter();
    if (!make_signal_pipe()) {
        FailureSet("cannot make the pipe for the close signals: %s", std::strerror(errno));
        return false;
    }
    unsigned char stale[16];
    while (read(signal_pipe[0], stale, sizeof stale) > 0) {}  // meant for an earlier frame
    session_frame = frame;
    signals_read = 0;
    signals_caught.store(0);
    for (int k = 0; k < SIGNAL_COUNT; ++k) {
        if (handled[k]) continue;
        struct sigaction action {};
        action.sa_handler = close_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int sig : CLOSE_SIGNALS) sigaddset(&action.sa_mask, sig);
        sigaction(CLOSE_SIGNALS[k], nullptr, &previous_action[k]);
        // Ignored when we were started (nohup, a background job): it stays ignored.
        if (previous_action[k].sa_handler == SIG_IGN) continue;
        handled[k] = sigaction(CLOSE_SIGNALS[k], &action, nullptr) == 0;
    }
    return true;
}

void SessionDetach(HWND frame) {
    if (!frame || frame != session_frame) return;
    session_frame = 0;
    for (int k = 0; k < SIGNAL_COUNT; ++k)
        if (handled[k]) {
            sigaction(CLOSE_SIGNALS[k], &previous_action[k], nullptr);
            handled[k] = false;
        }
}

USHORT DosExitList(USHORT fn, PFNEXITLIST routine) {
    if (!routine) return 1;
    std::lock_guard guard(list_lock);
    int count = exit_routine_count.load();
    switch (fn) {
    case EXLST_ADD: {
        static const bool at_exit = std::atexit(exit_list_at_exit) == 0;
        if (!at_exit || count == MAX_EXIT_ROUTINES) return 1;
        exit_routines[count] = routine;
        exit_routine_count.store(count + 1);
        return 0;
    }
    case EXLST_REMOVE:
        for (int k = count; k-- > 0;) {
            if (exit_routines[k] != routine) continue;
            for (int j = k; j + 1 < count; ++j) exit_routines[j] = exit_routines[j + 1];
            exit_routine_count.store(count - 1);
            return 0;
        }
        return 1;
    default:
        return 1;
    }
}
