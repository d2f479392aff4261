// The interval dialog's procedure: shows the interval in force and stores the one typed.
#include "dialog.h"

#include "reading.h"
#include "settings.h"
#include "vantro.h"

namespace {

// "Enter": a refused text leaves the dialog open as typed, with nothing changed but
// the line under the field, which says why.
MRESULT EnterCommand(HWND dialog) {
    char szAnswer[ANSWER_SIZE];
    const HWND field = WinWindowFromID(dialog, IDE_INTERVAL);
    // A longer text would be read cut short, as another value: "1.0000...0 min" as 1.
    READING sValue{INTERVAL_REFUSED, READ_CUT};
    if (WinQueryWindowTextLength(field) < ANSWER_SIZE) {
        WinQueryWindowText(field, ANSWER_SIZE, szAnswer);
        sValue = IntervalRead(szAnswer);
    }
    if (sValue.why != READ_OK) {
        WinSetDlgItemText(dialog, ID_REFUSAL, RefusalText(sValue.why));
        return 0;
    }
    IntervalStore(sValue.msec);  // cuts the sampler's wait short: it applies at once
    WinDismissDlg(dialog, TRUE);
    return 0;
}

}  // namespace

MRESULT EntryProc(HWND dialog, USHORT msg, MPARAM mp1, MPARAM mp2) {
    char szAnswer[ANSWER_SIZE];
    switch (msg) {
    case WM_INITDLG:
        IntervalFormat(init.interval, szAnswer);
        WinSetDlgItemText(dialog, IDE_INTERVAL, szAnswer);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            return EnterCommand(dialog);
        case DID_CANCEL:
            WinDismissDlg(dialog, TRUE);
            return 0;
        default:
            return 0;  // not the default procedure's: it would dismiss the dialog
        }
    default:
        return WinDefDlgProc(dialog, msg, mp1, mp2);
    }
}
