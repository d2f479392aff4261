// Keeping a frame where the user can see and grab it: the arithmetic is a plain
// function of rectangles; the toolkit side hands it the screens and decorations.
#pragma once

#include <cstddef>

#include "platform.h"

class QPoint;
class QRect;
class QWidget;

// The least frame width and height, pixels: below it a window is not a window one
// can find and grab (a size of 0 or less never maps at all). 64 px leaves the menu
// bar's first title, a strip of graph and an edge to resize by.
inline constexpr LONG MIN_FRAME_PX = 64;

// The window manager's decorations around the frame, pixels on each side.
struct FRAME_MARGINS {
    LONG left, bottom, right, top;  // top: the title bar
};

// Desktop coordinates throughout. `frame` is the frame without decorations as it is
// asked for; `areas` are the screens' available areas. A size below MIN_FRAME_PX is
// raised (the lower-left corner stays). A frame whose decorated rectangle lies within
// some area is returned as it is; else it is shrunk to fit the nearest area (the most
// overlap, or the least gap) and moved onto it the least distance, the title bar kept
// on it before the bottom edge. With no areas known only the size is raised.
RECTL FrameFit(const RECTL& frame, const FRAME_MARGINS& margins, const RECTL* areas, std::size_t count);

// The primary screen's geometry in the toolkit's coordinates, where desktop
// coordinates have their origin (its bottom-left corner); empty without a screen.
QRect PrimaryScreen();

// Desktop coordinates count from the primary screen's bottom-left pixel, y upwards;
// the toolkit's from the virtual desktop's top-left, y downwards. One pixel each way;
// `primary` is PrimaryScreen().
POINTL DesktopFromToolkit(const QPoint& pixel, const QRect& primary);
QPoint ToolkitFromDesktop(const POINTL& pixel, const QRect& primary);

// The toolkit geometry to give the top-level `frame` for the asked geometry `asked`
// (toolkit coordinates, without decorations), fitted to the screens of the moment.
// The decorations are the window manager's once it has framed the window, else none.
QRect FrameFitToScreens(const QWidget* frame, const QRect& asked);
// Fits the frame again when it is first exposed, by then with the decorations the
// window manager gave it (on X11 they are not known before the window is mapped).
void FrameRefitWhenExposed(QWidget* frame);
