#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "globals.h"
#include "measure.h"
#include "options.h"
#include "platform.h"
#include "settings.h"
#include "vantro.h"
#include "window.h"

namespace {
alignas(64) BYTE stack1[THREAD_STACK_BYTES];  // the counting side
alignas(64) BYTE stack2[THREAD_STACK_BYTES];  // the sampler
HAB hAB;

// Statuses beside 0: a failure, said on standard error; a command line not taken.
constexpr USHORT STATUS_FAILED = 1;
constexpr USHORT STATUS_USAGE = 2;

// Files the program may have open: it runs on about 14 (the display, the toolkit's
// wake-up pipes, the counters, the close signals' pipe) and opens plugins, fonts, the
// accessibility bus, the dialog and the profile's save on top. Short of them it would
// fail wherever it ran out: a trap in the toolkit, a close signal unheard, a lost save.
constexpr USHORT FILE_HANDLES = 64;

// -geometry's placement for this run; the stored one stays unless the frame left it.
bool geometry_given;
SWP asked;
bool save_failed;

// One line on standard error, as every failure that ends vantro says why.
void Say(const char* what) { std::fprintf(stderr, "vantro: %s\n", what); }

[[noreturn]] void FailBeforeWindow(const char* what) {
    Say(what);
    DosExit(EXIT_PROCESS, STATUS_FAILED);
}

// A worker that could not be created; the first one is told at the end.
char start_failure[256];

void WorkerNotCreated(const char* which, USHORT error) {
    if (!start_failure[0])
        std::snprintf(start_failure, sizeof start_failure, "cannot create the %s thread: %s", which, std::strerror(error));
    WinPostMsg(hwndWindow, WM_QUIT, MPVOID, MPVOID);
}

bool SamePlace(const SWP& a, const SWP& b) { return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy; }

// As asked, or as fitted onto the screens (+0+0 leaves the title bar off, 10x10 is
// below the least size): either way where the program put it, not the user.
bool WhereGeometryPutIt(const SWP& now) {
    if (SamePlace(now, asked)) return true;
    SWP fitted = asked;
    return WinFitWindowPos(hwndFrame, &fitted) && SamePlace(now, fitted);
}

// The frame's placement into the record, then the record to the profile when it
// changed. Run at the end of the loop, and by the platform's exit list when the
// program ends another way: the placement then is the one last seen, asked of no
// display.
void SaveAtExit() {
    WinQueryWindowPos(hwndFrame, &init.wp);
    // Maximised or minimised, the placement kept is the one it restores to, not the
    // screen's or the icon's; of the states only the maximised one is kept, for the next
    // start to restore, so that minimising is no change to store.
    if (init.wp.fs & (SWP_MAXIMIZE | SWP_MINIMIZE)) {
        init.wp.x = SHORT(WinQueryWindowUShort(hwndFrame, QWS_XRESTORE));
        init.wp.y = SHORT(WinQueryWindowUShort(hwndFrame, QWS_YRESTORE));
        init.wp.cx = SHORT(WinQueryWindowUShort(hwndFrame, QWS_CXRESTORE));
        init.wp.cy = SHORT(WinQueryWindowUShort(hwndFrame, QWS_CYRESTORE));
    }
    init.wp.fs &= SWP_MAXIMIZE;
    // Where -geometry put it, unmoved: this run's placement, not one to keep.
    if (geometry_given && WhereGeometryPutIt(init.wp)) {
        init.wp.x = saveinit.wp.x;
        init.wp.y = saveinit.wp.y;
        init.wp.cx = saveinit.wp.cx;
        init.wp.cy = saveinit.wp.cy;
        if (!(init.wp.fs & SWP_MAXIMIZE)) init.wp.fs = saveinit.wp.fs;  // opened normal for this run alone
    }
    if (!SaveSettings(hAB)) {
        Say(DosQueryFailureText());
        save_failed = true;
    }
}

// --help, --version and a command line not taken end here, before anything starts.
void AnswerCommandLine(const OPTIONS& options) {
    switch (options.action) {
    case OA_RUN:
        return;
    case OA_HELP:
        std::fputs(HelpText(), stdout);
        break;
    case OA_VERSION:
        std::printf("vantro %s\n", VANTRO_VERSION);
        break;
    case OA_WRONG:
        std::fprintf(stderr, "vantro: %s. Try 'vantro --help'.\n", options.wrong);
        DosExit(EXIT_PROCESS, STATUS_USAGE);
    }
    if (std::fflush(stdout) != 0) {  // `vantro --help >/dev/full`
        std::fprintf(stderr, "vantro: standard output: %s\n", std::strerror(errno));
        DosExit(EXIT_PROCESS, STATUS_FAILED);
    }
    DosExit(EXIT_PROCESS, 0);
}
}  // namespace

void VantroMain(int argc, char** argv) {
    OPTIONS options;
    ReadOptions(&argc, argv, &options);
    AnswerCommandLine(options);
    WinSetToolkitArguments(argc, argv);

    if (DosSetMaxFH(FILE_HANDLES)) FailBeforeWindow(DosQueryFailureText());
    // Before the toolkit or any thread exists: it forks the counting process.
    if (!StartCountingProcess()) FailBeforeWindow(CountingFailureText());
    hAB = WinInitialize(0);
    if (!hAB) FailBeforeWindow(DosQueryFailureText());
    HMQ hMsgQ = WinCreateMsgQueue(hAB, 0);
    if (!hMsgQ) FailBeforeWindow("cannot create the message queue");

    WinRegisterClass(hAB, MONITOR_CLASS, MyWindowProc, CS_SIZEREDRAW, 0);

    USHORT i;
    if (!LoadSettings(hAB, i)) FailBeforeWindow(DosQueryFailureText());

    ULONG ctldata = MONITOR_FRAME_FLAGS;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &ctldata, MONITOR_CLASS, "", 0, 0, ID_MONITOR,
                                   &hwndWindow);
    if (!hwndFrame || !hwndWindow) {
        const char* why = DosQueryFailureText();
        FailBeforeWindow(why[0] ? why : "cannot create the window");
    }

    geometry_given = options.geometry_given;
    asked = geometry_given ? GeometryPlacement(options.geometry, init.wp, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                                               WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN))
                           : init.wp;
    // Closed maximised, it opens so again, its normal placement the stored one; -geometry
    // asks for a size and place, so not then.
    const USHORT state = geometry_given ? 0 : init.wp.fs & SWP_MAXIMIZE;
    WinSetWindowPos(hwndFrame, HWND_TOP, asked.x, asked.y, asked.cx, asked.cy,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | state);
    DosExitList(EXLST_ADD, SaveAtExit);  // from here on, every ending saves

    // The counting side first, so the first sample covers counts made since it began.
    TID IdleTID, MonitorTID;
    if (USHORT error = DosCreateThread(IdleLoopThread, &IdleTID, stack1, sizeof stack1))
        WorkerNotCreated("counting side's", error);
    if (USHORT error = DosCreateThread(MonitorLoopThread, &MonitorTID, stack2, sizeof stack2))
        WorkerNotCreated("sampler's", error);

    QMSG qMsg;
    while (WinGetMsg(hAB, &qMsg, 0, 0, 0)) WinDispatchMsg(hAB, &qMsg);

    // What closed the program, before what the close itself may meet.
    USHORT status = 0;
    if (const char* why = start_failure[0] ? start_failure : CountingFailureText()) {
        Say(why);
        status = STATUS_FAILED;
    }
    SaveAtExit();
    DosExitList(EXLST_REMOVE, SaveAtExit);  // after: a signal meanwhile must not end it unsaved
    if (save_failed) status = STATUS_FAILED;
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hMsgQ);
    WinTerminate(hAB);
    DosExit(EXIT_PROCESS, status);  // ends the workers wherever they are; they are not joined
}
