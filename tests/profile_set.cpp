// Stores a settings entry for the end-to-end scripts: the entry as stored (the defaults
// when there is none) with the fields named on the command line changed, for example
// "profile_set x=5000 cy=-5"; "size=N" stores only the entry's first N bytes; "view=N"
// stores the view's own entry as well (view.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings.h"
#include "view.h"

int main(int argc, char** argv) {
    USHORT i;
    LoadSettings(0, i);
    long size = sizeof(INITDATA);
    long view = -1;
    for (int k = 1; k < argc; ++k) {
        const char* eq = std::strchr(argv[k], '=');
        if (!eq) return 2;
        const std::string_view name(argv[k], eq - argv[k]);
        const long value = std::strtol(eq + 1, nullptr, 10);
        if (name == "size") size = value < 0 ? 0 : value > long(sizeof(INITDATA)) ? long(sizeof(INITDATA)) : value;
        else if (name == "background") init.background = LONG(value);
        else if (name == "line_color") init.line_color = LONG(value);
        else if (name == "x") init.wp.x = SHORT(value);
        else if (name == "y") init.wp.y = SHORT(value);
        else if (name == "cx") init.wp.cx = SHORT(value);
        else if (name == "cy") init.wp.cy = SHORT(value);
        else if (name == "interval") init.interval = ULONG(value);
        else if (name == "smoothed") init.smoothed = USHORT(value);
        else if (name == "slide") init.slide = USHORT(value);
        else if (name == "view") view = value;
        else {
            std::fprintf(stderr, "profile_set: no field %s\n", argv[k]);
            return 2;
        }
    }
    const BYTE view_entry[2] = {BYTE(view & 0xFF), BYTE((view >> 8) & 0xFF)};
    if (view >= 0 && !WinWriteProfileData(0, PROFILE_APP, PROFILE_VIEW_KEY, view_entry, sizeof view_entry)) return 1;
    return WinWriteProfileData(0, PROFILE_APP, PROFILE_KEY, &init, USHORT(size)) ? 0 : 1;
}
