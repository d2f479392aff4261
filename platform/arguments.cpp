// The command line's part for the toolkit: Qt's own options, named here so that the
// program can pass them on and refuse the rest; QApplication reads and removes them.
#include <cstring>

#include "platform.h"

namespace {

struct TOOLKIT_OPTION {
    const char* name;  // without its leading dash
    bool value;        // takes the next argument as its value
    bool joined;       // also takes "-name=value"
};

// QGuiApplication's and QApplication's options on Linux, and the X11 plugin's (-display,
// -name; -title and -icon are QGuiApplication's X11 spellings of -qwindowtitle and
// -qwindowicon). -geometry is the program's own: it places the frame itself.
constexpr TOOLKIT_OPTION TOOLKIT_OPTIONS[] = {
    {"platform", true, false},   {"platformpluginpath", true, false}, {"platformtheme", true, false},
    {"plugin", true, false},     {"qwindowicon", true, false},        {"qwindowtitle", true, false},
    {"session", true, false},    {"display", true, false},            {"name", true, false},
    {"title", true, false},      {"icon", true, false},               {"style", true, true},
    {"stylesheet", true, true},  {"reverse", false, false},           {"widgetcount", false, false},
    {"qmljsdebugger", false, true},
};

}  // namespace
int WinToolkitOption(int argc, char* const* argv, int k) {
    if (k <= 0 || k >= argc || !argv[k] || argv[k][0] != '-') return 0;
    const char* arg = argv[k] + (argv[k][1] == '-' ? 2 : 1);
    for (const TOOLKIT_OPTION& option : TOOLKIT_OPTIONS) {
        const std::size_t n = std::strlen(option.name);
        if (std::strncmp(arg, option.name, n) != 0) continue;
        if (option.joined && arg[n] == '=') return 1;
        if (arg[n] != '\0') continue;
        if (!option.value) return 1;
        return k + 1 < argc ? 2 : -1;
    }
    return 0;
}
