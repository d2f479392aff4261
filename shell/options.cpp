#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr LONG MAX_PIXELS = 32767;  // a SHORT, as the placement stores it

// Digits at *p, at most MAX_PIXELS; advances past them.
bool ReadNumber(const char** p, LONG* value) {
    if (**p < '0' || **p > '9') return false;
    LONG n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p) {
        n = n * 10 + (**p - '0');
        if (n > MAX_PIXELS) return false;
    }
    *value = n;
    return true;
}

// A sign, then digits: '+' counts from the left or top edge, '-' from the right or bottom.
bool ReadOffset(const char** p, LONG* value, bool* from_far_edge) {
    if (**p != '+' && **p != '-') return false;
    *from_far_edge = **p == '-';
    ++*p;
    return ReadNumber(p, value);
}

SHORT clamp_short(LONG v) { return SHORT(std::clamp<LONG>(v, -MAX_PIXELS - 1, MAX_PIXELS)); }

// "-name" or "--name", alone or as "-name=value"; *value: what follows '=', else null.
bool IsOption(const char* arg, const char* name, const char** value) {
    if (arg[0] != '-') return false;
    const char* rest = arg + (arg[1] == '-' ? 2 : 1);
    const std::size_t n = std::strlen(name);
    if (std::strncmp(rest, name, n) != 0) return false;
    if (rest[n] == '\0') return *value = nullptr, true;
    if (rest[n] == '=') return *value = rest + n + 1, true;
    return false;
}

void Refuse(OPTIONS* options, const char* format, const char* arg) {
    options->action = OA_WRONG;
    std::snprintf(options->wrong, sizeof options->wrong, format, arg);
}

constexpr char HELP[] =
    "Usage: vantro [OPTION]...\n"
    "Show how busy the processors are, as a line graph that keeps moving in a small window.\n"
    "\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "  -geometry WxH+X+Y    open the window W x H pixels large, X pixels from the\n"
    "                       screen's left edge and Y from its top edge (-X, -Y: from\n"
    "                       the right and bottom edges), for this run only; either\n"
    "                       half may be left out\n"
    "\n"
    "The toolkit's own options are passed on to it (see the Qt documentation), among them:\n"
    "  -display DISPLAY     the X display to open the window on\n"
    "  -platform NAME       the display platform: xcb, wayland, offscreen...\n"
    "  -style NAME          the widget style, such as Fusion\n"
    "  -name NAME           the X resource name of the window\n"
    "  -title TITLE         the title of the window\n"
    "and -platformtheme, -platformpluginpath, -plugin, -stylesheet, -reverse, -session,\n"
    "-icon, -qwindowtitle and -qwindowicon.\n"
    "\n"
    "Files:\n"
    "  ${XDG_CONFIG_HOME:-~/.config}/vantro/profile.ini     the settings\n"
    "  ${XDG_RUNTIME_DIR}/vantro/                           the shared counters\n"
    "  /tmp/vantro-UID-XXXXXX/                              without XDG_RUNTIME_DIR;\n"
    "      its name kept in ${XDG_CONFIG_HOME:-~/.config}/vantro/runtime.HOST\n"
    "\n"
    "Exit status: 0 when it ended normally, 1 when it failed (standard error says why),\n"
    "2 for a command line it does not take.\n"
    "\n"
    "The keys, the menu and how it measures: man vantro\n";

}  // namespace

bool ParseGeometry(const char* text, GEOMETRY* g) {
    if (!text) return false;
    *g = GEOMETRY{};
    const char* p = text;
    if (*p == '=') ++p;
    if (*p >= '0' && *p <= '9') {
        if (!ReadNumber(&p, &g->cx) || (*p != 'x' && *p != 'X')) return false;
        ++p;
        if (!ReadNumber(&p, &g->cy) || g->cx == 0 || g->cy == 0) return false;
        g->sized = true;
    }
    if (*p == '+' || *p == '-') {
        if (!ReadOffset(&p, &g->x, &g->from_right) || !ReadOffset(&p, &g->y, &g->from_bottom)) return false;
        g->placed = true;
    }
    return *p == '\0' && (g->sized || g->placed);
}

SWP GeometryPlacement(const GEOMETRY& g, const SWP& stored, LONG cx_screen, LONG cy_screen) {
    SWP place = stored;
    const LONG cx = g.sized ? g.cx : stored.cx, cy = g.sized ? g.cy : stored.cy;
    LONG x = stored.x, y = LONG(stored.y) + stored.cy - cy;  // the top-left corner stays
    if (g.placed) {
        x = g.from_right ? cx_screen - g.x - cx : g.x;
        y = g.from_bottom ? g.y : cy_screen - g.y - cy;
    }
    place.cx = clamp_short(cx);
    place.cy = clamp_short(cy);
    place.x = clamp_short(x);
    place.y = clamp_short(y);
    return place;
}

void ReadOptions(int* argc, char** argv, OPTIONS* options) {
    *options = OPTIONS{};
    options->action = OA_RUN;
    int kept = 1;  // argv[0], the program's name
    bool operands = false;  // after "--"
    for (int k = 1; k < *argc && options->action == OA_RUN; ++k) {
        const char* arg = argv[k];
        const char* value = nullptr;
        if (operands || arg[0] != '-' || arg[1] == '\0') {
            Refuse(options, "unexpected argument '%s'", arg);
        } else if (std::strcmp(arg, "--") == 0) {
            operands = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->action = OA_HELP;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->action = OA_VERSION;
        } else if (IsOption(arg, "geometry", &value) || IsOption(arg, "qwindowgeometry", &value)) {
            if (!value && k + 1 < *argc) value = argv[++k];
            if (!value)
                Refuse(options, "option '%s' needs a value", arg);
            else if (!ParseGeometry(value, &options->geometry))
                Refuse(options, "invalid geometry '%s': give WIDTHxHEIGHT, +X+Y or both, in pixels", value);
            else
                options->geometry_given = true;
        } else if (int n = WinToolkitOption(*argc, argv, k); n > 0) {
            for (int j = 0; j < n; ++j) argv[kept++] = argv[k + j];
            k += n - 1;
        } else {
            Refuse(options, n < 0 ? "option '%s' needs a value" : "unknown option '%s'", arg);
        }
    }
    argv[kept] = nullptr;  // argv[argc] is null too, so there is room
    *argc = kept;
}

const char* HelpText() { return HELP; }
