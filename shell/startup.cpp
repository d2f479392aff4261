#include "startup.h"

#include <cstdlib>

#include "counting.h"
#include "globals.h"
#include "measure.h"
#include "platform.h"
#include "settings.h"
#include "vantro.h"
#include "window.h"

namespace {
alignas(64) BYTE stack1[THREAD_STACK_BYTES];  // the counting side
alignas(64) BYTE stack2[THREAD_STACK_BYTES];  // the sampler
HAB hAB;

// The frame's placement into the record, then the record to the profile when it
// changed. Run at the end of the loop, and by the platform's exit list when the
// program ends another way: the placement then is the one last seen, asked of no
// display.
void SaveAtExit() {
    WinQueryWindowPos(hwndFrame, &init.wp);
    SaveSettings(hAB);
}
}  // namespace

void VantroMain() {
    // Before the toolkit or any thread exists: it forks the counting process.
    StartCountingProcess();
    hAB = WinInitialize(0);
    if (!hAB) std::exit(1);
    HMQ hMsgQ = WinCreateMsgQueue(hAB, 0);
    if (!hMsgQ) std::exit(1);

    WinRegisterClass(hAB, "MonitorWindow", MyWindowProc, CS_SIZEREDRAW, 0);

    USHORT i;
    LoadSettings(hAB, i);

    ULONG ctldata = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                    FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
    static_assert(FCF_TITLEBAR + FCF_SYSMENU + FCF_MENU + FCF_SIZEBORDER + FCF_MINBUTTON + FCF_MAXBUTTON +
                      FCF_TASKLIST + FCF_ICON + FCF_ACCELTABLE == 0xC83F);
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &ctldata, "MonitorWindow", "", 0, 0, ID_MONITOR,
                                   &hwndWindow);
    if (!hwndFrame || !hwndWindow) std::exit(1);

    WinSetWindowPos(hwndFrame, HWND_TOP, init.wp.x, init.wp.y, init.wp.cx, init.wp.cy,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    DosExitList(EXLST_ADD, SaveAtExit);  // from here on, every ending saves

    // The counting side first, so the first sample covers counts made since it began.
    TID IdleTID, MonitorTID;
    if (DosCreateThread(IdleLoopThread, &IdleTID, stack1, sizeof stack1))
        WinPostMsg(hwndWindow, WM_QUIT, MPVOID, MPVOID);
    if (DosCreateThread(MonitorLoopThread, &MonitorTID, stack2, sizeof stack2))
        WinPostMsg(hwndWindow, WM_QUIT, MPVOID, MPVOID);

    QMSG qMsg;
    while (WinGetMsg(hAB, &qMsg, 0, 0, 0)) WinDispatchMsg(hAB, &qMsg);

    SaveAtExit();
    DosExitList(EXLST_REMOVE, SaveAtExit);  // after: a signal meanwhile must not end it unsaved
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hMsgQ);
    WinTerminate(hAB);
    DosExit(EXIT_PROCESS, 0);  // ends the workers wherever they are; they are not joined
}
