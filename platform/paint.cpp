// Painting over QPainter: one presentation space, open between WinBeginPaint and
// WinEndPaint inside the client's paint event, in bottom-up pixel coordinates.
// Not honoured: a caller's own HPS, update regions (the whole client is always
// repainted), and the text's advance (GpiCharStringAt leaves the position at its start).
// A text is kept inside the client: drawn smaller, then cut with an ellipsis.
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "handles.h"
#include "pace.h"
#include "paint.h"

// A 32-bit image that a line may be set into pixel by pixel, as the toolkit would set
// it: one device pixel to the pixel, moved only, no clip but a rectangle, an opaque
// colour. So is the screen's backing store; a pixmap or a scaled screen is not.
struct DIRECT_TARGET {
    QRgb* pixels = nullptr;
    qsizetype stride = 0;  // pixels a row
    QRect clip;            // device pixels that may be set
    int dx = 0, dy = 0;    // the client's origin in the image
    QRgb color = 0;
    QImage::Format format = QImage::Format_Invalid;
};

// The pixels the toolkit set for a text once, over one plain colour, to be set again
// where it is drawn so once more (draw_text).
struct KEPT_TEXT {
    QImage pixels;
    QRgb fore = 0, under = 0;
    qreal dx = -1, dy = -1;  // its position's fractions of a pixel
    QImage::Format format = QImage::Format_Invalid;
    bool strays = false;  // its ink strayed out of its box: never kept
};

struct PRESENTATION_SPACE {
    QPainter painter;
    // Whether this paint's device may be set pixel by pixel, and where: found once at
    // WinBeginPaint (nothing here clips, turns or fades the painter after it).
    bool direct = false;
    DIRECT_TARGET target;
    QRgb base = 0, text = 0;  // the palette's colours for CLR_BACKGROUND and CLR_NEUTRAL, this paint's
    int width = 0;        // client width, logical pixels
    int height = 0;       // client height, logical pixels: turns rows from the bottom into Qt's rows
    POINTL current{};     // current position
    LONG color = CLR_NEUTRAL;
    QPainterPath path;    // the fillet's pieces; cleared, not rebuilt, at every curve
    // The last text drawn, as asked for and as shown in `caption_font`, fitted from
    // `fitted_from` into `fitted_room` pixels (TextFit): redone only when one changes.
    QString caption_text;
    QStaticText caption;
    QFont caption_font, fitted_from;
    qreal caption_width = 0, caption_height = 0, caption_ascent = 0;  // pixels
    KEPT_TEXT caption_kept;
    int fitted_room = -1;
    // GpiDrawShades' colour table, redone only when one of its three colours changes.
    QList<QRgb> shade_table;
    QRgb shade_from = 0, shade_to = 0, shade_marked = 0;
    QImage shade_image;  // the last shades in colour, grown to the largest asked for
    // WinDrawText's texts as fitted and laid out, by text, font and room: a label is
    // shaped once, not at every paint. Slot by a hash; a new text takes the slot over.
    struct SHOWN_TEXT {
        QString text;
        QFont from;
        int room = -1;
        QFont fitted;
        QStaticText shown;  // empty: nothing fits
        int length = 0;     // its characters, kept: asking the static text copies them
        qreal width = 0, height = 0;
        KEPT_TEXT kept;
    };
    static constexpr int SHOWN_TEXTS = 1024;  // slots: each cell's number and the 101 values, and room to spare
    SHOWN_TEXT shown_texts[SHOWN_TEXTS];
    unsigned long kept_set = 0;  // texts set from kept pixels
};

namespace {

// The default logical colour table, indices -2 ... 15.
constexpr QRgb COLORS[] = {
    qRgb(255, 255, 255),  // CLR_WHITE
    qRgb(0, 0, 0),        // CLR_BLACK
    qRgb(255, 255, 255),  // CLR_BACKGROUND: drawn in the palette's base instead
    qRgb(0, 0, 255),      // CLR_BLUE
    qRgb(255, 0, 0),      // CLR_RED
    qRgb(255, 0, 255),    // CLR_PINK
    qRgb(0, 255, 0),      // CLR_GREEN
    qRgb(0, 255, 255),    // CLR_CYAN
    qRgb(255, 255, 0),    // CLR_YELLOW
    qRgb(0, 0, 0),        // CLR_NEUTRAL: drawn in the palette's text; indices outside the table
    qRgb(128, 128, 128),  // CLR_DARKGRAY
    qRgb(0, 0, 128),      // CLR_DARKBLUE
    qRgb(128, 0, 0),      // CLR_DARKRED
    qRgb(128, 0, 128),    // CLR_DARKPINK
    qRgb(0, 128, 0),      // CLR_DARKGREEN
    qRgb(0, 128, 128),    // CLR_DARKCYAN
    qRgb(128, 64, 0),     // CLR_BROWN
    qRgb(204, 204, 204),  // CLR_PALEGRAY
};
static_assert(std::size(COLORS) == CLR_PALEGRAY - CLR_WHITE + 1);

// Indices outside the table draw in black rather than fault. The background and the
// neutral index are the desktop's colours: its palette's base and text, read at
// every paint so a theme change shows at the next one (light by default, as in the table).
QRgb table_rgb(LONG index) {
    if (index < CLR_WHITE || index > CLR_PALEGRAY) return COLORS[CLR_NEUTRAL - CLR_WHITE];
    return COLORS[index - CLR_WHITE];
}

// The colour of `index` in this paint, with the palette's as read at its start.
QRgb rgb_of(const PRESENTATION_SPACE* ps, LONG index) {
    if (index == CLR_BACKGROUND) return ps->base;
    if (index == CLR_NEUTRAL) return ps->text;
    return table_rgb(index);
}

QColor color_of(const PRESENTATION_SPACE* ps, LONG index) { return QColor::fromRgba(rgb_of(ps, index)); }

PRESENTATION_SPACE& space() {
    static PRESENTATION_SPACE ps;
    return ps;
}

bool drawing(HPS hps) { return hps && hps->painter.isActive(); }

// The centre of the pixel in column x, row y from the bottom: a 1-px pen between
// centres covers whole pixels, at every device pixel ratio.
QPointF centre(const PRESENTATION_SPACE* ps, const POINTL& p) {
    return QPointF(p.x + 0.5, ps->height - p.y - 0.5);
}

QPen pen_of(const PRESENTATION_SPACE* ps, LONG color) {
    QPen pen(color_of(ps, color), 1.0);  // not cosmetic: two device pixels at scale 2
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QFont scaled_font(const QFont& font, qreal factor) {
    QFont scaled = font;
    if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() * factor);
    else
        scaled.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
    return scaled;
}

// Whether the painter's device is an image whose pixels may be set here, and where.
bool find_direct_target(PRESENTATION_SPACE* ps, DIRECT_TARGET* t) {
    QPainter& p = ps->painter;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping() || p.opacity() < 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached())
        return false;
    const QTransform m = p.deviceTransform();
    if (m.type() > QTransform::TxTranslate || m.dx() != std::floor(m.dx()) || m.dy() != std::floor(m.dy())) return false;
    QRect clip = image->rect();
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1) return false;
        clip &= system.boundingRect();
    }
    // Detached: the pixels are this image's own, and writing them shares nothing.
    t->pixels = reinterpret_cast<QRgb*>(const_cast<uchar*>(image->constBits()));
    t->stride = image->bytesPerLine() / 4;
    t->clip = clip;
    t->dx = int(m.dx()), t->dy = int(m.dy());
    t->format = f;
    return true;
}

// This paint's direct target with `color` (which must be opaque) to set.
bool direct_target(PRESENTATION_SPACE* ps, LONG color, DIRECT_TARGET* t) {
    if (!ps->direct) return false;
    *t = ps->target;
    t->color = rgb_of(ps, color);
    return qAlpha(t->color) == 255;
}

int fixed_div(int x, int y) { return std::abs(x) > 0x7fff ? int(qint64(x) * 65536 / y) : x * 65536 / y; }

// A 1-px segment with square caps between the centres of device pixels (x1, y1) and
// (x2, y2), top-down, set pixel for pixel as the toolkit's aliased thin line sets it:
// one pixel a step along the longer axis, the other coordinate in 16.16 fixed point
// from 26.6 ends. A segment of no length sets its own pixel. `Clipped`: each pixel is
// checked against the clip; else the segment must lie inside it.
template <bool Clipped>
void set_segment_pixels(const DIRECT_TARGET& t, int x1, int y1, int x2, int y2) {
    const int left = t.clip.left(), right = t.clip.right(), top = t.clip.top(), bottom = t.clip.bottom();
    const auto set = [&](int x, int y) {
        if (!Clipped || (x >= left && x <= right && y >= top && y <= bottom)) t.pixels[qsizetype(y) * t.stride + x] = t.color;
    };
    if (x1 == x2 && y1 == y2) {
        set(x1, y1);
        return;
    }
    x1 = 64 * x1 + 32, y1 = 64 * y1 + 32, x2 = 64 * x2 + 32, y2 = 64 * y2 + 32;
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        const int inc = fixed_div(x2 - x1, y2 - y1);
        int x = x1 * 1024 - (inc >> 1);
        y1 -= 32, y2 += 32;  // the caps, half a pixel each
        int y = (y1 + 32) >> 6;
        const int end = (y2 + 32) >> 6;
        x += ((y * 64 + (inc > 0 ? 32 : 0) - y1) * inc) >> 6;
        for (; y < end; ++y, x += inc) set(x >> 16, y);
    } else {
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        const int inc = fixed_div(y2 - y1, x2 - x1);
        int y = y1 * 1024 - (inc >> 1);
        x1 -= 32, x2 += 32;
        int x = (x1 + 32) >> 6;
        const int end = (x2 + 32) >> 6;
        y += ((x * 64 + (inc > 0 ? 32 : 0) - x1) * inc) >> 6;
        for (; x < end; ++x, y += inc) set(x, y >> 16);
    }
}

// Most segments lie well inside the clip, a pixel to spare round their ends' box: set
// without a check at every pixel.
void set_segment(const DIRECT_TARGET& t, int x1, int y1, int x2, int y2) {
    const QRect ends = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))).adjusted(-1, -1, 1, 1);
    if (t.clip.contains(ends))
        set_segment_pixels<false>(t, x1, y1, x2, y2);
    else
        set_segment_pixels<true>(t, x1, y1, x2, y2);
}

// Pixels of the client's rectangle `area` (top-down) that the clip allows, set to the colour.
void fill_direct(const DIRECT_TARGET& t, const QRect& area) {
    const QRect r = area.translated(t.dx, t.dy) & t.clip;
    for (int y = r.top(); y <= r.bottom(); ++y) std::fill_n(t.pixels + qsizetype(y) * t.stride + r.left(), r.width(), t.color);
}

bool same_text(const QString& shown, const char* text, LONG count) {
    if (shown.size() != count) return false;
    for (LONG k = 0; k < count; ++k)
        if (shown[k] != QLatin1Char(text[k])) return false;
    return true;
}

}  // namespace

QString TextFit(const QString& text, const QFont& font, int room, QFont* fitted) {
    *fitted = font;
    qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (width <= room) return text;
    qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    qreal least = std::min(1.0, MIN_TEXT_POINTS / points);
    qreal factor = std::max(least, room / width);
    // Advances do not scale exactly with the size (hinting): a few steps down.
    for (int step = 0; step < 8; ++step) {
        *fitted = scaled_font(font, factor);
        width = QFontMetricsF(*fitted).horizontalAdvance(text);
        if (width <= room || factor <= least) break;
        factor = std::max(least, factor * std::min(0.98, room / width));
    }
    if (width <= room) return text;
    return QFontMetricsF(*fitted).elidedText(text, Qt::ElideRight, std::max(0, room));
}

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* update) {
    PRESENTATION_SPACE& ps = space();
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget) return nullptr;
    if (ps.painter.isActive()) ps.painter.end();
    ps.width = widget->width();
    ps.height = widget->height();
    ps.current = POINTL{0, 0};
    ps.color = CLR_NEUTRAL;
    // Qt lets a widget be painted only from its paint event; elsewhere the space draws nothing.
    if (widget->testAttribute(Qt::WA_WState_InPaintEvent)) ps.painter.begin(widget);
    const QPalette palette = QGuiApplication::palette();
    ps.base = palette.color(QPalette::Base).rgba();
    ps.text = palette.color(QPalette::Text).rgba();
    ps.direct = ps.painter.isActive() && find_direct_target(&ps, &ps.target);
    if (update) *update = RECTL{0, 0, widget->width(), widget->height()};
    return &ps;
}

BOOL WinEndPaint(HPS hps) {
    if (!hps) return FALSE;
    if (hps->painter.isActive()) hps->painter.end();
    hps->direct = false;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect) {
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget || !rect) return FALSE;
    *rect = RECTL{0, 0, widget->width(), widget->height()};
    return TRUE;
}

BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color) {
    if (!drawing(hps) || !rect) return FALSE;
    // [xLeft, xRight) x [yBottom, yTop), rows from the bottom.
    QRect area(rect->xLeft, hps->height - rect->yTop, rect->xRight - rect->xLeft, rect->yTop - rect->yBottom);
    // A frame's side or a corner's block is set here, the same pixels: the toolkit's
    // fill costs more in its set-up than in its pixels there. A larger area is the
    // toolkit's, which fills it faster.
    constexpr int DIRECT_FILL_MAX = 4096;  // pixels
    DIRECT_TARGET direct;
    if (area.width() > 0 && area.height() > 0 && area.width() * area.height() <= DIRECT_FILL_MAX &&
        direct_target(hps, color, &direct)) {
        fill_direct(direct, area);
        return TRUE;
    }
    hps->painter.fillRect(area, color_of(hps, color));
    return TRUE;
}

BOOL WinInvalidateRegion(HWND hwnd, HRGN, BOOL) {
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget) return FALSE;
    // WM_PAINT follows from the toolkit's paint event, at most once a screen refresh: a
    // sample every millisecond repaints about sixty times a second, each paint showing
    // the newest state. The first change after a pause is painted at once.
    // The last widget's pacer kept at hand, not searched for among its children at every sample.
    static QPointer<PACER> last;
    PACER* pacer = last && last->parent() == widget ? last.data() : nullptr;
    if (!pacer) pacer = widget->findChild<PACER*>(QStringLiteral("vantro-repaint"), Qt::FindDirectChildrenOnly);
    if (!pacer) {
        // Painted here and now rather than posted for the toolkit's next turn: a posted
        // repaint is a turn of the loop, and a wake-up, of its own at every sample.
        pacer = new PACER([widget] { widget->repaint(); }, widget, PACER::POSTS_WAIT);
        pacer->setObjectName(QStringLiteral("vantro-repaint"));
    }
    last = pacer;
    pacer->Request(FramePeriodMs(widget));
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG color) {
    if (!hps) return FALSE;
    hps->color = color;
    return TRUE;
}

BOOL GpiMove(HPS hps, const POINTL* point) {
    if (!hps || !point) return FALSE;
    hps->current = *point;
    return TRUE;
}

LONG GpiPolyLine(HPS hps, LONG count, const POINTL* points) {
    if (!hps || !points || count <= 0) return 0;
    DIRECT_TARGET direct;
    if (drawing(hps) && direct_target(hps, hps->color, &direct)) {
        // Set here: the toolkit's line costs about ten times as much a segment.
        const auto device = [&](const POINTL& p) { return QPoint(p.x + direct.dx, hps->height - 1 - p.y + direct.dy); };
        QPoint from = device(hps->current);
        for (LONG k = 0; k < count; ++k) {
            const QPoint to = device(points[k]);
            set_segment(direct, from.x(), from.y(), to.x(), to.y());
            from = to;
        }
    } else if (drawing(hps)) {
        QPainter& p = hps->painter;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(pen_of(hps, hps->color));
        // Separate segments, each with its square caps, so every vertex is drawn: a
        // polyline's thin-line rule leaves out the pixel at a sharp peak. In pieces
        // through a fixed buffer, no allocation.
        constexpr int PIECE = 128;
        QLineF piece[PIECE];
        QPointF from = centre(hps, hps->current);
        int n = 0;
        for (LONG k = 0; k < count; ++k) {
            QPointF to = centre(hps, points[k]);
            piece[n++] = QLineF(from, to);
            from = to;
            if (n == PIECE || k == count - 1) {
                p.drawLines(piece, n);
                n = 0;
            }
        }
    }
    hps->current = points[count - 1];
    return 1;
}

// The fillet of the polygon (current, p0 ... p[n-1]): quadratic pieces that run from
// midpoint to midpoint of the inner edges, each with the shared vertex as control,
// starting on the current position and ending on the last point.
LONG GpiPolyFillet(HPS hps, LONG count, const POINTL* points) {
    if (!hps || !points || count <= 0) return 0;
    if (drawing(hps)) {
        QPainterPath& path = hps->path;
        path.clear();
        path.moveTo(centre(hps, hps->current));
        if (count == 1) {
            path.lineTo(centre(hps, points[0]));
        } else {
            for (LONG k = 0; k + 1 < count - 1; ++k) {
                QPointF control = centre(hps, points[k]);
                path.quadTo(control, (control + centre(hps, points[k + 1])) / 2);
            }
            path.quadTo(centre(hps, points[count - 2]), centre(hps, points[count - 1]));
        }
        QPainter& p = hps->painter;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.strokePath(path, pen_of(hps, hps->color));
    }
    hps->current = points[count - 1];
    return 1;
}

namespace {

std::size_t text_slot(const char* text, LONG count, int room) {
    std::size_t h = std::size_t(room) * 0x9E3779B97F4A7C15u;
    for (LONG k = 0; k < count; ++k) h = (h ^ std::uint8_t(text[k])) * 0x100000001B3u;
    return h % PRESENTATION_SPACE::SHOWN_TEXTS;
}

// `text` fitted into `room` pixels in `font` and laid out, from the cache when it was
// shown so before.
PRESENTATION_SPACE::SHOWN_TEXT& shown_text(PRESENTATION_SPACE* ps, const char* text, LONG count, int room,
                                                 const QFont& font) {
    PRESENTATION_SPACE::SHOWN_TEXT& t = ps->shown_texts[text_slot(text, count, room)];
    if (t.room == room && same_text(t.text, text, count) && t.from == font) return t;
    t.text = QString::fromLatin1(text, count);
    t.kept = KEPT_TEXT();
    t.from = font;
    t.room = room;
    const QString fitted = TextFit(t.text, font, room, &t.fitted);
    t.shown.setTextFormat(Qt::PlainText);
    t.shown.setText(fitted);
    t.length = int(fitted.size());
    // Laid out here for the painter as it is, so that drawing it lays it out no more.
    t.shown.prepare(ps->painter.deviceTransform(), t.fitted);
    const QFontMetricsF metrics(t.fitted);
    t.width = metrics.horizontalAdvance(fitted);  // with its spaces at the end, unlike the layout's
    t.height = metrics.height();
    return t;
}

}  // namespace

namespace {

// Whether every pixel of `box` (device pixels, inside the clip) is `color`.
bool plain(const DIRECT_TARGET& d, const QRect& box, QRgb color) {
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const QRgb* row = d.pixels + qsizetype(y) * d.stride;
        for (int x = box.left(); x <= box.right(); ++x)
            if (row[x] != color) return false;
    }
    return true;
}

// The device pixels that a text at (x, top), client pixels, covers: the whole pixels
// of its advance and its line's height.
QRect text_box(const DIRECT_TARGET& d, qreal x, qreal top, qreal width, qreal height) {
    return QRect(QPoint(int(std::floor(x)) + d.dx, int(std::floor(top)) + d.dy),
                 QPoint(int(std::ceil(x + width)) - 1 + d.dx, int(std::ceil(top + height)) - 1 + d.dy));
}

void copy_pixels(const DIRECT_TARGET& d, const QRect& from, QImage* to) {
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to->scanLine(y), d.pixels + qsizetype(from.top() + y) * d.stride + from.left(), std::size_t(from.width()) * 4);
}

// A text at (x, top) in `box` set from the pixels kept when the toolkit drew it so over
// the same plain colour: the same pixels, without the toolkit's text machinery. False
// where it was not kept so, or the colour under it is not one plain colour.
bool set_kept_text(const DIRECT_TARGET& d, const KEPT_TEXT& kept, const QRect& box, qreal x, qreal top) {
    if (kept.pixels.isNull() || kept.fore != d.color || kept.format != d.format || x - std::floor(x) != kept.dx ||
        top - std::floor(top) != kept.dy || box.size() != kept.pixels.size() || !d.clip.contains(box) ||
        !plain(d, box, kept.under))
        return false;
    for (int y = 0; y < box.height(); ++y)
        std::memcpy(d.pixels + qsizetype(box.top() + y) * d.stride + box.left(), kept.pixels.constScanLine(y),
                    std::size_t(box.width()) * 4);
    return true;
}

// Keeping what the toolkit draws for a text: its box and a ring around it as they were
// before, so that a text whose ink strays out of its box is never kept.
struct TEXT_KEEPING {
    static constexpr int RING = 2;  // pixels
    QRect box, around;
    QImage before;
};

bool keeping_starts(const DIRECT_TARGET& d, const QRect& box, TEXT_KEEPING* k) {
    k->box = box;
    k->around = box.adjusted(-TEXT_KEEPING::RING, -TEXT_KEEPING::RING, TEXT_KEEPING::RING, TEXT_KEEPING::RING);
    if (box.isEmpty() || !d.clip.contains(k->around)) return false;
    const QRgb under = d.pixels[qsizetype(box.top()) * d.stride + box.left()];
    if (!plain(d, box, under)) return false;
    k->before = QImage(k->around.size(), QImage::Format_ARGB32);
    copy_pixels(d, k->around, &k->before);
    return true;
}

void keeping_ends(const DIRECT_TARGET& d, qreal x, qreal top, const TEXT_KEEPING& k, KEPT_TEXT* kept) {
    for (int y = 0; y < k.around.height(); ++y) {
        const QRgb* now = d.pixels + qsizetype(k.around.top() + y) * d.stride + k.around.left();
        const auto* was = reinterpret_cast<const QRgb*>(k.before.constScanLine(y));
        for (int x = 0; x < k.around.width(); ++x)
            if (!k.box.contains(k.around.left() + x, k.around.top() + y) && now[x] != was[x]) {
                kept->strays = true;
                return;
            }
    }
    kept->pixels = QImage(k.box.size(), QImage::Format_ARGB32);
    copy_pixels(d, k.box, &kept->pixels);
    kept->fore = d.color;
    kept->under = reinterpret_cast<const QRgb*>(k.before.constScanLine(TEXT_KEEPING::RING))[TEXT_KEEPING::RING];
    kept->dx = x - std::floor(x);
    kept->dy = top - std::floor(top);
    kept->format = d.format;
}

// `shown`, laid out in `font` and `width` x `height`, at (x, top), client pixels, in
// `fore`: set from its kept pixels where they serve, else drawn by the toolkit, and kept
// where it can be. The toolkit's text costs several times as much, most of it in its
// set-up for each text.
void draw_text(PRESENTATION_SPACE* ps, LONG fore, KEPT_TEXT* kept, qreal x, qreal top, qreal width, qreal height,
               const QStaticText& shown, const QFont& font) {
    DIRECT_TARGET direct;
    const bool settable = direct_target(ps, fore, &direct);
    const QRect box = settable ? text_box(direct, x, top, width, height) : QRect();
    if (settable && set_kept_text(direct, *kept, box, x, top)) {
        ++ps->kept_set;
        return;
    }
    TEXT_KEEPING keeping;
    const bool keep = settable && !kept->strays && keeping_starts(direct, box, &keeping);
    QPainter& p = ps->painter;
    const QFont before = p.font();
    const bool smaller = font != before;
    if (smaller) p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(color_of(ps, fore));
    p.drawStaticText(QPointF(x, top), shown);
    if (smaller) p.setFont(before);
    if (keep) keeping_ends(direct, x, top, keeping, kept);
}

}  // namespace

LONG GpiCharStringAt(HPS hps, const POINTL* point, LONG count, const char* text) {
    if (!hps || !point || !text || count < 0) return 0;
    if (drawing(hps)) {
        QPainter& p = hps->painter;
        // The room right of the start, less a margin as wide as the one on its left.
        int room = hps->width - 2 * point->x;
        bool new_text = !same_text(hps->caption_text, text, count);
        if (new_text) hps->caption_text = QString::fromLatin1(text, count);
        // The caption rarely changes: its fit, layout and size are kept and redone only then.
        if (new_text || room != hps->fitted_room || p.font() != hps->fitted_from) {
            hps->fitted_from = p.font();
            hps->fitted_room = room;
            const QString shown = TextFit(hps->caption_text, hps->fitted_from, room, &hps->caption_font);
            hps->caption.setText(shown);
            const QFontMetricsF metrics(hps->caption_font);
            hps->caption_width = metrics.horizontalAdvance(shown);
            hps->caption_height = metrics.height();
            hps->caption_ascent = metrics.ascent();
            hps->caption_kept = KEPT_TEXT();
        }
        // Baseline on the boundary below row y: the glyphs sit on row y and above.
        const qreal top = hps->height - point->y - hps->caption_ascent;
        draw_text(hps, hps->color, &hps->caption_kept, point->x, top, hps->caption_width, hps->caption_height,
                  hps->caption, hps->caption_font);
    }
    hps->current = POINTL{point->x, point->y};  // advance left to the toolkit
    return 1;
}

LONG WinDrawText(HPS hps, LONG count, const char* text, RECTL* rect, LONG fore, LONG back, ULONG flags) {
    if (!drawing(hps) || !text || !rect) return 0;
    if (count < 0) count = LONG(std::strlen(text));
    QPainter& p = hps->painter;
    const QRect area(rect->xLeft, hps->height - rect->yTop, rect->xRight - rect->xLeft, rect->yTop - rect->yBottom);
    if (area.width() <= 0 || area.height() <= 0) return 0;
    const bool query = flags & DT_QUERYEXTENT;
    if ((flags & DT_ERASERECT) && !query) WinFillRect(hps, rect, back);
    PRESENTATION_SPACE::SHOWN_TEXT& t = shown_text(hps, text, count, area.width(), p.font());
    if (t.height > area.height() || t.length == 0) return 0;
    const qreal x = (flags & DT_RIGHT)    ? area.right() + 1 - t.width
                    : (flags & DT_CENTER) ? area.left() + (area.width() - t.width) / 2
                                          : area.left();
    const qreal top = (flags & DT_BOTTOM)    ? area.bottom() + 1 - t.height
                      : (flags & DT_VCENTER) ? area.top() + (area.height() - t.height) / 2
                                             : area.top();
    if (query) {
        *rect = RECTL{LONG(std::floor(x)), LONG(hps->height - std::ceil(top + t.height)), LONG(std::ceil(x + t.width)),
                      LONG(hps->height - std::floor(top))};
        return LONG(t.length);
    }
    draw_text(hps, fore, &t.kept, x, top, t.width, t.height, t.shown, t.fitted);
    return LONG(t.length);
}

unsigned long TextsSetFromKept() { return space().kept_set; }

BOOL GpiDrawShades(HPS hps, const RECTL* rect, LONG columns, LONG rows, const BYTE* shades, LONG from, LONG to,
                   LONG marked) {
    if (!drawing(hps) || !rect || !shades || columns <= 0 || rows <= 0) return FALSE;
    const QRgb a = color_of(hps, from).rgb(), b = color_of(hps, to).rgb(), m = color_of(hps, marked).rgb();
    if (hps->shade_table.size() != 256 || a != hps->shade_from || b != hps->shade_to || m != hps->shade_marked) {
        hps->shade_table.resize(256);
        for (int k = 0; k < 256; ++k) {
            const int t = std::min(k, 100);
            auto mix = [t](int x, int y) { return (x * (100 - t) + y * t + 50) / 100; };
            hps->shade_table[k] = qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
        }
        hps->shade_table[SHADE_MARKED] = m;
        hps->shade_table[SHADE_CLEAR] = qRgba(0, 0, 0, 0);
        hps->shade_from = a, hps->shade_to = b, hps->shade_marked = m;
    }
    // The shades looked up here into an image kept for the next paint: an indexed image
    // would be converted by the toolkit in pieces on its thread pool, waking its threads
    // at every paint. Stretched without smoothing, so each sample stays a block of its shade.
    QImage& image = hps->shade_image;
    if (image.width() < columns || image.height() < rows)
        image = QImage(std::max(int(columns), image.width()), std::max(int(rows), image.height()), QImage::Format_ARGB32_Premultiplied);
    const QRgb* table = hps->shade_table.constData();
    for (LONG y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        const BYTE* from = shades + y * columns;
        for (LONG x = 0; x < columns; ++x) line[x] = table[from[x]];
    }
    const QRect area(rect->xLeft, hps->height - rect->yTop, rect->xRight - rect->xLeft, rect->yTop - rect->yBottom);
    hps->painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    hps->painter.drawImage(area, image, QRect(0, 0, int(columns), int(rows)));
    return TRUE;
}
