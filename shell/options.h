// The command line, read before anything is forked or connected: vantro's own options,
// and the toolkit's, which pass on to it. Plain functions of their inputs.
#pragma once

#include "platform.h"

// X11's geometry, [=][WIDTHxHEIGHT][{+-}XOFF{+-}YOFF]: the window's size without the
// window manager's frame, pixels, and its distance from the screen's left or right
// (XOFF with '+' or '-') and top or bottom edge (YOFF), pixels.
struct GEOMETRY {
    bool sized;        // WIDTHxHEIGHT given, each 1 to 32767
    LONG cx, cy;
    bool placed;       // both offsets given, each at most 32767 away
    LONG x, y;
    bool from_right;   // XOFF had '-': from the right edge to the window's right edge
    bool from_bottom;  // YOFF had '-': from the bottom edge to the window's bottom edge
};
// False when `text` is not such a geometry or gives neither a size nor a place.
bool ParseGeometry(const char* text, GEOMETRY* geometry);

// Where `geometry` puts the frame on a primary screen of cx_screen x cy_screen pixels,
// in desktop coordinates (from the screen's bottom-left corner, y upwards), starting
// from `stored`: a size alone keeps the stored top-left corner, a place alone the stored
// size; the other fields are kept. Coordinates beyond a SHORT are cut to it.
SWP GeometryPlacement(const GEOMETRY& geometry, const SWP& stored, LONG cx_screen, LONG cy_screen);

enum OPTIONS_ACTION {
    OA_RUN,      // open the window
    OA_HELP,     // -h, --help: the usage on standard output, status 0
    OA_VERSION,  // --version: "vantro VERSION", status 0
    OA_WRONG,    // the line in `wrong`, then the hint to ask for help, status 2
};

struct OPTIONS {
    OPTIONS_ACTION action;
    bool geometry_given;  // -geometry: the frame's placement for this run
    GEOMETRY geometry;
    char wrong[512];      // OA_WRONG: what is wrong, without the program's name
};

// Reads argv[1..argc-1] in order; the first of help, version or a wrong argument
// decides. Leaves in argv, from argv[0] on, only the program's name and the toolkit's
// options, in their order, and their count in *argc, for WinSetToolkitArguments.
void ReadOptions(int* argc, char** argv, OPTIONS* options);

// The usage that --help prints.
const char* HelpText();
