// The executable's resources as data: menu, accelerators and icon 200, dialog 201.
#include <iterator>

#include "templates.h"
#include "vantro.h"

namespace {

const MENUITEM options_items[] = {
    {IDM_BACKGROUND, "~Background Color...\tAlt+b", nullptr, 0},
    {IDM_GRAPHCOLOR, "~Graph Color...     \tAlt+g", nullptr, 0},
    {IDM_SMOOTHED, "~Smoothed           \tAlt+s", nullptr, 0},
    {IDM_SLIDING, "S~liding vs. Jump   \tAlt+l", nullptr, 0},
    {IDM_INTERVAL, "~Interval           \tAlt+i", nullptr, 0},
    {IDM_PROCESSORS, "~Processors         \tAlt+p", nullptr, 0},
};

const MENUITEM exit_items[] = {
    {IDM_EXITPROGRAM, "~Exit Program\tF3", nullptr, 0},
    {IDM_RESUME, "~Resume Program", nullptr, 0},
};

const MENUITEM menu_bar[] = {
    {IDM_OPTIONS, "~Options", options_items, std::size(options_items)},
    {IDM_EXITMENU, "~Exit", exit_items, std::size(exit_items)},
};

const MENUTEMPLATE monitor_menu = {menu_bar, std::size(menu_bar)};

// Alt with the letter in either case; F3 alone ends the program, and so does Ctrl+Q,
// the desktop's own key for it, at the table's end.
const ACCEL monitor_accels[] = {
    {AF_CHAR | AF_ALT, 'b', IDM_BACKGROUND},
    {AF_CHAR | AF_ALT, 'g', IDM_GRAPHCOLOR},
    {AF_CHAR | AF_ALT, 's', IDM_SMOOTHED},
    {AF_CHAR | AF_ALT, 'l', IDM_SLIDING},
    {AF_CHAR | AF_ALT, 'i', IDM_INTERVAL},
    {AF_VIRTUALKEY, VK_F3, IDM_EXITPROGRAM},
    {AF_CHAR | AF_ALT, 'B', IDM_BACKGROUND},
    {AF_CHAR | AF_ALT, 'G', IDM_GRAPHCOLOR},
    {AF_CHAR | AF_ALT, 'S', IDM_SMOOTHED},
    {AF_CHAR | AF_ALT, 'L', IDM_SLIDING},
    {AF_CHAR | AF_ALT, 'I', IDM_INTERVAL},
    {AF_CHAR | AF_ALT, 'p', IDM_PROCESSORS},
    {AF_CHAR | AF_ALT, 'P', IDM_PROCESSORS},
    {AF_CHAR | AF_CONTROL, 'q', IDM_EXITPROGRAM},
    {AF_CHAR | AF_CONTROL, 'Q', IDM_EXITPROGRAM},
};

const ACCELTABLE monitor_acceltable = {monitor_accels, std::size(monitor_accels)};

// Dialog units, origin at the parent's bottom-left.
const DLGITEM interval_items[] = {
    {WC_FRAME, IDD_INTERVAL, "VANTRO Configuration", 11, 5, 231, 38,
     WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN, FCF_TITLEBAR},
    {WC_STATIC, -1, "Enter the New Interval value (in msec)", 5, 21, 120, 10,
     WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP, 0},
    {WC_ENTRYFIELD, IDE_INTERVAL, "", 157, 22, 50, 8,
     WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN, 0},
    // Empty until a text is refused; one line high at any font (the fit grows it).
    {WC_STATIC, ID_REFUSAL, "", 5, 14, 145, 7, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP, 0},
    {WC_BUTTON, DID_OK, "Enter", 31, 4, 70, 10,
     WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, 0},
    {WC_BUTTON, DID_CANCEL, "Cancel", 130, 4, 70, 10, WS_VISIBLE | BS_PUSHBUTTON, 0},
};

const DLGTEMPLATE interval_dialog = {interval_items, std::size(interval_items)};

}  // namespace

const RESOURCE resource_table[] = {
    {RT_MENU, ID_MONITOR, &monitor_menu},
    {RT_ACCELTABLE, ID_MONITOR, &monitor_acceltable},
    {RT_ICON, ID_MONITOR, ":/vantro/icons"},  // every PNG size of the picture
    {RT_DIALOG, IDD_INTERVAL, &interval_dialog},
};
const std::size_t resource_count = std::size(resource_table);
