// Frame placement onto the screens: FrameFit is plain arithmetic; the rest reads the
// screens' available areas and the decorations from Qt, and the primary screen's size.
#include "placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int MAX_SCREENS = 16;  // more are left out of the fit

bool contains(const RECTL& area, const RECTL& r) {
    return r.xLeft >= area.xLeft && r.xRight <= area.xRight && r.yBottom >= area.yBottom && r.yTop <= area.yTop;
}

std::int64_t overlap(const RECTL& a, const RECTL& b) {
    const std::int64_t w = std::min(a.xRight, b.xRight) - std::max(a.xLeft, b.xLeft);
    const std::int64_t h = std::min(a.yTop, b.yTop) - std::max(a.yBottom, b.yBottom);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the nearest points of two rectangles, 0 when they touch.
std::int64_t gap_squared(const RECTL& a, const RECTL& b) {
    const std::int64_t dx = std::max({std::int64_t(0), std::int64_t(a.xLeft) - b.xRight, std::int64_t(b.xLeft) - a.xRight});
    const std::int64_t dy = std::max({std::int64_t(0), std::int64_t(a.yBottom) - b.yTop, std::int64_t(b.yBottom) - a.yTop});
    return dx * dx + dy * dy;
}

const RECTL& nearest(const RECTL& r, const RECTL* areas, std::size_t count) {
    const RECTL* best = &areas[0];
    for (std::size_t k = 1; k < count; ++k) {
        const std::int64_t shared = overlap(r, areas[k]), best_shared = overlap(r, *best);
        if (shared > best_shared || (shared == 0 && best_shared == 0 && gap_squared(r, areas[k]) < gap_squared(r, *best)))
            best = &areas[k];
    }
    return *best;
}

RECTL to_desktop(const QRect& r, const QRect& primary) {
    const POINTL corner = DesktopFromToolkit(r.bottomLeft(), primary);
    return RECTL{corner.x, corner.y, corner.x + r.width(), corner.y + r.height()};
}

QRect from_desktop(const RECTL& r, const QRect& primary) {
    QRect g(0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom);
    g.moveBottomLeft(ToolkitFromDesktop(POINTL{r.xLeft, r.yBottom}, primary));
    return g;
}

QRect fit(const QRect& asked, const QMargins& m) {
    RECTL areas[MAX_SCREENS];
    std::size_t count = 0;
    const QRect primary = PrimaryScreen();
    for (QScreen* screen : QGuiApplication::screens())
        if (count < MAX_SCREENS && !screen->availableGeometry().isEmpty())
            areas[count++] = to_desktop(screen->availableGeometry(), primary);
    const FRAME_MARGINS margins{m.left(), m.bottom(), m.right(), m.top()};
    return from_desktop(FrameFit(to_desktop(asked, primary), margins, areas, count), primary);
}

// Deletes itself after the first exposure; as the frame's child it also goes with it.
class RefitOnExpose : public QObject {
public:
    RefitOnExpose(QWidget* frame, QWindow* window) : QObject(frame), frame(frame), window(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window || event->type() != QEvent::Expose || !window->isExposed()) return false;
        window->removeEventFilter(this);
        // Maximised, the window manager has placed it; a geometry set now would undo that.
        const bool placed_by_manager = frame->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        const QRect fitted = fit(frame->geometry(), window->frameMargins());
        if (!placed_by_manager && fitted != frame->geometry()) frame->setGeometry(fitted);
        deleteLater();
        return false;
    }

private:
    QWidget* frame;
    QWindow* window;
};

}  // namespace

QRect PrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// The primary screen's bottom row is desktop row 0.
POINTL DesktopFromToolkit(const QPoint& pixel, const QRect& primary) {
    return POINTL{pixel.x() - primary.x(), primary.bottom() - pixel.y()};
}

QPoint ToolkitFromDesktop(const POINTL& pixel, const QRect& primary) {
    return QPoint(primary.x() + pixel.x, primary.bottom() - pixel.y);
}

RECTL FrameFit(const RECTL& frame, const FRAME_MARGINS& m, const RECTL* areas, std::size_t count) {
    RECTL f = frame;
    f.xRight = std::max(f.xRight, f.xLeft + MIN_FRAME_PX);
    f.yTop = std::max(f.yTop, f.yBottom + MIN_FRAME_PX);
    if (!areas || count == 0) return f;
    RECTL outer{f.xLeft - m.left, f.yBottom - m.bottom, f.xRight + m.right, f.yTop + m.top};
    for (std::size_t k = 0; k < count; ++k)
        if (contains(areas[k], outer)) return f;

    const RECTL& area = nearest(outer, areas, count);
    const LONG least_cx = MIN_FRAME_PX + m.left + m.right, least_cy = MIN_FRAME_PX + m.bottom + m.top;
    outer.xRight = outer.xLeft + std::max(least_cx, std::min(outer.xRight - outer.xLeft, area.xRight - area.xLeft));
    outer.yTop = outer.yBottom + std::max(least_cy, std::min(outer.yTop - outer.yBottom, area.yTop - area.yBottom));
    LONG dx = 0, dy = 0;
    if (outer.xRight > area.xRight) dx = area.xRight - outer.xRight;
    if (outer.xLeft + dx < area.xLeft) dx = area.xLeft - outer.xLeft;
    if (outer.yBottom < area.yBottom) dy = area.yBottom - outer.yBottom;
    if (outer.yTop + dy > area.yTop) dy = area.yTop - outer.yTop;  // the title bar wins
    return RECTL{outer.xLeft + dx + m.left, outer.yBottom + dy + m.bottom, outer.xRight + dx - m.right,
                 outer.yTop + dy - m.top};
}

QRect FrameFitToScreens(const QWidget* frame, const QRect& asked) {
    const QWindow* window = frame->windowHandle();
    const bool framed = window && frame->testAttribute(Qt::WA_Mapped);
    return fit(asked, framed ? window->frameMargins() : QMargins());
}

void FrameRefitWhenExposed(QWidget* frame) {
    QWindow* window = frame->windowHandle();
    if (window && !window->isExposed()) new RefitOnExpose(frame, window);
}

LONG WinQuerySysValue(HWND desktop, LONG index) {
    if (desktop != HWND_DESKTOP || !qApp) return 0;
    const QRect screen = PrimaryScreen();
    if (index == SV_CXSCREEN) return screen.width();
    if (index == SV_CYSCREEN) return screen.height();
    return 0;
}
