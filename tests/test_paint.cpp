// Painting on the offscreen platform: the presentation space's primitives pixel by
// pixel, then the client's whole paint through the real window procedure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStaticText>
#include <QTest>
#include <QWidget>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "graph.h"
#include "handles.h"
#include "pace.h"
#include "paint.h"
#include "platform.h"
#include "settings.h"
#include "vantro.h"
#include "window.h"

namespace {

// A client whose paint event reaches its procedure, as the frame's client does.
class Target : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        WindowSend(WindowFromWidget(this), WM_PAINT, MPVOID, MPVOID);
    }
};

std::function<void(HPS)> drawing;  // what DrawProc paints

MRESULT DrawProc(HWND hwnd, USHORT msg, MPARAM, MPARAM) {
    if (msg != WM_PAINT) return 0;
    RECTL rect;
    HPS hps = WinBeginPaint(hwnd, nullptr, &rect);
    drawing(hps);
    WinEndPaint(hps);
    return 0;
}

// Reads pixels in the platform's terms: column x, row y from the bottom, device pixels.
struct PICTURE {
    QImage image;
    QRgb At(int x, int y) const { return image.pixel(x, image.height() - 1 - y); }
    // Pixels nearer to `ink` than to `background`: at least half covered.
    int Covered(QRgb ink, QRgb background) const {
        auto distance = [](QRgb a, QRgb b) {
            int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), u = qBlue(a) - qBlue(b);
            return r * r + g * g + u * u;
        };
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += distance(image.pixel(x, y), ink) < distance(image.pixel(x, y), background);
        return n;
    }
    int Count(QRgb c) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == c;
        return n;
    }
    // Bounding box of the pixels other than `background` from row `from` up; in the
    // QRect, top() is the lowest row and bottom() the highest.
    QRect Ink(QRgb background, int from = 0) const {
        int l = INT_MAX, b = INT_MAX, r = -1, t = -1;
        for (int y = from; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(x, y) != background) l = std::min(l, x), b = std::min(b, y), r = std::max(r, x), t = std::max(t, y);
        return QRect(QPoint(l, b), QPoint(r, t));
    }
};

const QRgb WHITE = qRgb(255, 255, 255);
const QRgb BLUE = qRgb(0, 0, 255);
const QRgb RED = qRgb(255, 0, 0);
const QRgb BLACK = qRgb(0, 0, 0);
const QRgb YELLOW = qRgb(255, 255, 0);

class Paint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qApp) WinInitialize(0);
    }
    void SetUp() override { ASSERT_NE(qApp, nullptr); }
    void TearDown() override {
        if (hwnd) WindowRemove(hwnd);
    }
    void Make(int width, int height, PFNWP proc) {
        target.resize(width, height);
        hwnd = WindowAdd(&target, proc, 0, 0);
        ASSERT_NE(hwnd, 0u);
    }
    PICTURE Draw(std::function<void(HPS)> what) {
        drawing = std::move(what);
        return Grab();
    }
    // Red text at (10, 10) on a white 200 x 40 client.
    PICTURE DrawCaption(const char* text) {
        Make(200, 40, DrawProc);
        return Draw([text](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, 200, 40});
            GpiSetColor(hps, CLR_RED);
            const POINTL at{10, 10};
            GpiCharStringAt(hps, &at, LONG(std::strlen(text)), text);
        });
    }
    PICTURE Grab() { return PICTURE{target.grab().toImage().convertToFormat(QImage::Format_RGB32)}; }
    // The client of `size` pixels square rendered into a plain image of `image` pixels at
    // `at`, where the platform sets pixels itself; and the toolkit's own picture of it:
    // the client white, clipped to it, with what `paint` draws.
    std::pair<QImage, QImage> SetAndToolkit(QPoint at, int size, int image, const std::function<void(QPainter&)>& paint) {
        QImage set(image, image, QImage::Format_RGB32);
        set.fill(YELLOW);
        target.render(&set, at, QRegion(), QWidget::RenderFlags());
        QImage toolkit(image, image, QImage::Format_RGB32);
        toolkit.fill(YELLOW);
        const QRect client(at, QSize(size, size));
        QPainter p(&toolkit);
        p.fillRect(client, WHITE);
        p.setClipRect(client);
        paint(p);
        return {set, toolkit};
    }
    static void Fill(HPS hps, LONG color, RECTL r) { WinFillRect(hps, &r, color); }
    static void Line(HPS hps, POINTL from, std::initializer_list<POINTL> to) {
        GpiMove(hps, &from);
        GpiPolyLine(hps, LONG(to.size()), to.begin());
    }

    Target target;
    HWND hwnd = 0;
};

// ---------------------------------------------------------------- primitives

TEST_F(Paint, FillCoversTheHalfOpenRectangleFromTheBottom) {
    Make(20, 10, DrawProc);
    PICTURE p = Draw([](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 20, 10});
        Fill(hps, CLR_RED, {2, 3, 5, 7});
    });
    ASSERT_EQ(p.image.size(), QSize(20, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
            ASSERT_EQ(p.At(x, y), inside ? RED : WHITE) << x << "," << y;
        }
}

TEST_F(Paint, ColourIndicesReadLikeTheirNames) {
    Make(4, 4, DrawProc);
    auto colour = [&](LONG index) {
        return Draw([index](HPS hps) {
                   Fill(hps, CLR_RED, {0, 0, 4, 4});  // anything the fill must cover
                   Fill(hps, index, {0, 0, 4, 4});
               })
            .At(1, 1);
    };
    EXPECT_EQ(colour(CLR_WHITE), WHITE);
    EXPECT_EQ(colour(CLR_BACKGROUND), WHITE);
    EXPECT_EQ(colour(CLR_BLACK), BLACK);
    EXPECT_EQ(colour(CLR_NEUTRAL), BLACK);
    EXPECT_EQ(colour(CLR_BLUE), BLUE);
    EXPECT_EQ(colour(CLR_GREEN), qRgb(0, 255, 0));
    EXPECT_EQ(colour(CLR_YELLOW), YELLOW);
    QRgb pale = colour(CLR_PALEGRAY), dark = colour(CLR_DARKGRAY);
    EXPECT_TRUE(qRed(pale) == qGreen(pale) && qGreen(pale) == qBlue(pale) && qRed(pale) > qRed(dark) &&
                qRed(pale) < 255);
    std::set<QRgb> named;
    for (LONG k = CLR_BLUE; k <= CLR_PALEGRAY; ++k)
        if (k != CLR_NEUTRAL) named.insert(colour(k));
    EXPECT_EQ(named.size(), 14u);  // one colour per index, none white or black
    EXPECT_EQ(named.count(WHITE) + named.count(BLACK), 0u);
    for (LONG outside : {16L, 99L, -3L, long(INT_MAX), long(INT_MIN)}) EXPECT_EQ(colour(LONG(outside)), BLACK) << outside;
}

TEST_F(Paint, BackgroundAndNeutralFollowTheDesktopsPalette) {
    Make(4, 4, DrawProc);
    auto colour = [&](LONG index) {
        return Draw([index](HPS hps) { Fill(hps, index, {0, 0, 4, 4}); }).At(1, 1);
    };
    std::vector<QRgb> light;
    for (LONG k = CLR_WHITE; k <= CLR_PALEGRAY; ++k) light.push_back(colour(k));
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(0x20, 0x21, 0x22));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE1, 0xE2));
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(dark);
    for (LONG k = CLR_WHITE; k <= CLR_PALEGRAY; ++k) {
        QRgb expected = k == CLR_BACKGROUND ? qRgb(0x20, 0x21, 0x22)
                        : k == CLR_NEUTRAL  ? qRgb(0xE0, 0xE1, 0xE2)
                                            : light[size_t(k - CLR_WHITE)];  // fixed
        EXPECT_EQ(colour(k), expected) << k;
    }
    EXPECT_EQ(colour(16), BLACK) << "outside the table: still black";
    QApplication::setPalette(before);
    EXPECT_EQ(colour(CLR_BACKGROUND), WHITE);
}

TEST_F(Paint, PolyLineIsCrispOnePixelThroughEveryVertex) {
    Make(30, 20, DrawProc);
    PICTURE p = Draw([](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 30, 20});
        GpiSetColor(hps, CLR_BLUE);
        Line(hps, {2, 3}, {{12, 3}, {12, 15}, {20, 7}});  // across, up, down at 45 degrees
    });
    for (int x = 2; x <= 12; ++x) EXPECT_EQ(p.At(x, 3), BLUE) << x;
    for (int y = 3; y <= 15; ++y) EXPECT_EQ(p.At(12, y), BLUE) << y;
    for (int k = 0; k <= 8; ++k) EXPECT_EQ(p.At(12 + k, 15 - k), BLUE) << k;
    // 11 + 12 + 8 pixels, nothing blended: one pixel wide, not anti-aliased.
    EXPECT_EQ(p.Count(BLUE), 31);
    EXPECT_EQ(p.Count(WHITE), 30 * 20 - 31);
}

// Into an image (as into the screen's backing store) a line is set pixel by pixel by
// the platform, yet has exactly the toolkit's own 1-px line's pixels: from a centre to
// every pixel of the client (every slope and length, both ways), and with the client
// moved in the image, its ends outside it and the pixels beyond its edges untouched. A
// segment of no length is its own pixel (the toolkit would set the one below right).
TEST_F(Paint, LinesIntoAnImageHaveTheToolkitsOwnPixels) {
    constexpr int SIZE = 24, IMAGE = 48;
    Make(SIZE, SIZE, DrawProc);
    struct Row {
        QPoint at;  // the client's top-left corner in the image
        POINTL from, to;
    };
    std::vector<Row> rows;
    for (int x = 0; x < SIZE; ++x)
        for (int y = 0; y < SIZE; ++y) rows.push_back({{0, 0}, {11, 12}, {x, y}});
    rows.push_back({{12, 12}, {-6, 3}, {30, 20}});
    rows.push_back({{5, 17}, {23, -5}, {2, 40}});
    rows.push_back({{20, 3}, {-15, 0}, {21, 23}});
    QPen pen(QColor(BLUE), 1.0);
    pen.setCapStyle(Qt::SquareCap);
    for (const Row& row : rows) {
        drawing = [&row](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, SIZE, SIZE});
            GpiSetColor(hps, CLR_BLUE);
            Line(hps, row.from, {row.to});
        };
        const auto [set, toolkit] = SetAndToolkit(row.at, SIZE, IMAGE, [&](QPainter& p) {
            const auto centre = [&row](POINTL v) { return QPointF(row.at.x() + v.x + 0.5, row.at.y() + SIZE - 1 - v.y + 0.5); };
            if (row.from.x == row.to.x && row.from.y == row.to.y) {
                p.fillRect(QRectF(centre(row.from) - QPointF(0.5, 0.5), QSizeF(1, 1)), BLUE);
            } else {
                p.setPen(pen);
                p.drawLine(QLineF(centre(row.from), centre(row.to)));
            }
        });
        ASSERT_EQ(set, toolkit) << "from (" << row.from.x << ", " << row.from.y << ") to (" << row.to.x << ", "
                                << row.to.y << "), the client at (" << row.at.x() << ", " << row.at.y() << ")";
    }
}

// Small rectangles are set into an image by the platform, with exactly the toolkit's
// fill's pixels: inside the client, over each of its edges, one pixel thin, with the
// client moved in the image, and none for a rectangle of no or negative size.
TEST_F(Paint, SmallFillsIntoAnImageHaveTheToolkitsOwnPixels) {
    constexpr int SIZE = 24, IMAGE = 48;
    Make(SIZE, SIZE, DrawProc);
    struct Row {
        QPoint at;  // the client's top-left corner in the image
        RECTL rect;
    } rows[] = {
        {{0, 0}, {3, 4, 9, 12}},     {{0, 0}, {0, 0, 1, SIZE}},   {{0, 0}, {0, SIZE - 1, SIZE, SIZE}},
        {{12, 12}, {-5, 2, 4, 6}},   {{12, 12}, {20, 20, 30, 40}}, {{5, 17}, {-3, -3, 30, 2}},
        {{20, 3}, {8, 8, 8, 20}},    {{20, 3}, {10, 10, 4, 4}},    {{7, 7}, {2, 2, 66, 66}},
    };
    for (const Row& row : rows) {
        drawing = [&row](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, SIZE, SIZE});
            EXPECT_TRUE(WinFillRect(hps, &row.rect, CLR_BLUE));
        };
        const auto [set, toolkit] = SetAndToolkit(row.at, SIZE, IMAGE, [&](QPainter& p) {
            const RECTL& r = row.rect;
            p.fillRect(QRect(row.at.x() + r.xLeft, row.at.y() + SIZE - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom), BLUE);
        });
        ASSERT_EQ(set, toolkit) << "(" << row.rect.xLeft << ", " << row.rect.yBottom << ", " << row.rect.xRight << ", "
                                << row.rect.yTop << "), the client at (" << row.at.x() << ", " << row.at.y() << ")";
    }
}

TEST_F(Paint, EachFigureStartsWhereTheLastEnded) {
    Make(20, 10, DrawProc);
    PICTURE p = Draw([](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 20, 10});
        GpiSetColor(hps, CLR_RED);
        Line(hps, {1, 1}, {{5, 1}});
        const POINTL next{5, 6};
        GpiPolyLine(hps, 1, &next);  // from (5, 1)
        const POINTL curve[] = {{15, 6}};
        GpiPolyFillet(hps, 1, curve);  // from (5, 6)
    });
    for (int y = 1; y <= 6; ++y) EXPECT_EQ(p.At(5, y), RED) << y;
    EXPECT_NE(p.At(10, 6), WHITE);
}

TEST_F(Paint, FilletIsSmoothAndEndsOnItsFirstAndLastPoint) {
    Make(40, 30, DrawProc);
    const POINTL start{2, 2};
    const POINTL zigzag[] = {{12, 26}, {22, 2}, {32, 26}, {38, 2}};
    auto figure = [&](bool smooth) {
        return Draw([&, smooth](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, 40, 30});
            GpiSetColor(hps, CLR_BLUE);
            GpiMove(hps, &start);
            smooth ? GpiPolyFillet(hps, 4, zigzag) : GpiPolyLine(hps, 4, zigzag);
        });
    };
    PICTURE straight = figure(false), smooth = figure(true);
    for (const POINTL& v : zigzag) EXPECT_EQ(straight.At(v.x, v.y), BLUE);
    // Through the midpoints of the inner edges, cutting the corners between them.
    for (QPoint mid : {QPoint(17, 14), QPoint(27, 14)}) EXPECT_NE(smooth.At(mid.x(), mid.y()), WHITE);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(smooth.At(zigzag[k].x, zigzag[k].y), WHITE) << k;
    EXPECT_NE(smooth.At(2, 2), WHITE);
    EXPECT_NE(smooth.At(38, 2), WHITE);
    int blended = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) blended += smooth.At(x, y) != WHITE && smooth.At(x, y) != BLUE;
    EXPECT_GT(blended, 10);  // anti-aliased
}

TEST_F(Paint, FilletOfThreePointsIsOneParabola) {
    Make(40, 30, DrawProc);
    const POINTL start{2, 2};
    const POINTL v[] = {{20, 26}, {38, 2}};
    PICTURE p = Draw([&](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 40, 30});
        GpiMove(hps, &start);
        GpiPolyFillet(hps, 2, v);
    });
    EXPECT_NEAR(p.Ink(WHITE).bottom(), 14, 1);  // its top: halfway between the base and the corner
    EXPECT_NE(p.At(20, 14), WHITE);
}

TEST_F(Paint, TextSitsOnItsBaselineInTheDefaultFont) {
    const char* text = "Interval : 300 msec";  // no descenders
    PICTURE p = DrawCaption(text);
    QRect ink = p.Ink(WHITE);
    QFontMetricsF metrics(QApplication::font());
    EXPECT_EQ(ink.top(), 10);  // QRect's top is the lowest row here
    EXPECT_NEAR(ink.bottom() - ink.top() + 1, metrics.capHeight(), 2.0);
    EXPECT_NEAR(ink.left(), 10, 2);
    EXPECT_NEAR(ink.width(), metrics.horizontalAdvance(QString::fromLatin1(text)), 3.0);
    EXPECT_GT(p.Covered(RED, WHITE), 30);  // in the current colour
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(qGreen(p.At(x, y)), qBlue(p.At(x, y))) << "not a blend of red and white at " << x << "," << y;
    // A count shorter than the text draws only its first characters.
    PICTURE part = Draw([&](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 200, 40});
        const POINTL at{10, 10};
        GpiCharStringAt(hps, &at, 8, text);
    });
    EXPECT_NEAR(part.Ink(WHITE).width(), metrics.horizontalAdvance("Interval"), 3.0);
}

TEST_F(Paint, RectangleInvalidationAndUnknownHandles) {
    Make(33, 44, DrawProc);
    RECTL r{};
    ASSERT_TRUE(WinQueryWindowRect(hwnd, &r));
    EXPECT_EQ(r.xLeft, 0);
    EXPECT_EQ(r.yBottom, 0);
    EXPECT_EQ(r.xRight, 33);
    EXPECT_EQ(r.yTop, 44);
    drawing = [](HPS) {};
    target.show();
    QApplication::processEvents();
    int before = target.paints;
    ASSERT_TRUE(WinInvalidateRegion(hwnd, 0, FALSE));
    for (int k = 0; k < 50 && target.paints == before; ++k) QApplication::processEvents();
    EXPECT_GT(target.paints, before);
    target.hide();

    const HWND unknown = 0x7FFF0000;
    EXPECT_FALSE(WinQueryWindowRect(unknown, &r));
    EXPECT_FALSE(WinInvalidateRegion(unknown, 0, FALSE));
    EXPECT_EQ(WinBeginPaint(unknown, nullptr, &r), nullptr);
    const POINTL pt{1, 1};
    EXPECT_FALSE(WinFillRect(nullptr, &r, CLR_RED));
    EXPECT_FALSE(GpiSetColor(nullptr, CLR_RED));
    EXPECT_FALSE(GpiMove(nullptr, &pt));
    EXPECT_EQ(GpiPolyLine(nullptr, 1, &pt), 0);
    EXPECT_EQ(GpiPolyFillet(nullptr, 1, &pt), 0);
    EXPECT_EQ(GpiCharStringAt(nullptr, &pt, 1, "x"), 0);
    EXPECT_FALSE(WinEndPaint(nullptr));
}

// Too long for its room: smaller down to the least size, never larger than its font,
// then cut with an ellipsis; every result fits its room.
// A block of shades stretched over its rectangle, row 0 at the top: 0 the first colour,
// 100 the second, 50 halfway, the marked byte its own colour, the clear byte leaving
// what was painted there.
TEST_F(Paint, ShadesStretchOverTheirRectangleRowZeroAtTheTop) {
    Make(40, 20, DrawProc);
    const BYTE shades[2 * 4] = {0, 50, 100, SHADE_MARKED,  // top row
                                100, 100, SHADE_CLEAR, 0};
    PICTURE p = Draw([&shades](HPS hps) {
        Fill(hps, CLR_YELLOW, {0, 0, 40, 20});
        const RECTL block{0, 4, 40, 20};  // 10 x 8 pixels a shade
        EXPECT_TRUE(GpiDrawShades(hps, &block, 4, 2, shades, CLR_WHITE, CLR_BLUE, CLR_RED));
    });
    EXPECT_EQ(p.At(5, 15), WHITE);
    EXPECT_EQ(p.At(15, 15), qRgb(128, 128, 255)) << "halfway";
    EXPECT_EQ(p.At(25, 15), BLUE);
    EXPECT_EQ(p.At(35, 15), RED) << "marked";
    EXPECT_EQ(p.At(5, 5), BLUE) << "the second row below the first";
    EXPECT_EQ(p.At(25, 5), YELLOW) << "clear: the painting underneath stays";
    EXPECT_EQ(p.At(35, 5), WHITE);
    EXPECT_EQ(p.At(5, 2), YELLOW) << "nothing outside the rectangle";
    EXPECT_EQ(p.At(15, 12), qRgb(128, 128, 255)) << "the top row's 8 pixels";
    EXPECT_EQ(p.At(15, 11), BLUE);
}

// Text in a rectangle: placed by its flags, drawn smaller to fit the width, and not at
// all where even the smallest size is taller than the rectangle.
TEST_F(Paint, TextInARectangleFitsItOrIsNotDrawn) {
    Make(200, 60, DrawProc);
    LONG drawn[3] = {};
    PICTURE p = Draw([&drawn](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 200, 60});
        RECTL left{0, 30, 200, 60}, narrow{0, 0, 30, 30}, low{100, 0, 200, 3};
        drawn[0] = WinDrawText(hps, -1, "12  37 %", &left, CLR_RED, CLR_WHITE, DT_LEFT | DT_TOP);
        drawn[1] = WinDrawText(hps, -1, "a text far too long for thirty pixels", &narrow, CLR_BLUE, CLR_WHITE, DT_LEFT | DT_BOTTOM);
        drawn[2] = WinDrawText(hps, 3, "abcdef", &low, CLR_RED, CLR_WHITE, DT_LEFT);
    });
    EXPECT_EQ(drawn[0], 8);
    QRect red = p.Ink(WHITE, 30);
    EXPECT_LE(red.left(), 2) << "left";
    EXPECT_GE(red.bottom(), 50) << "at the top";
    EXPECT_GT(drawn[1], 0);
    EXPECT_LT(drawn[1], 37) << "cut";
    int blue_right = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            if (p.At(x, y) != WHITE) blue_right = std::max(blue_right, x);
    EXPECT_GE(blue_right, 10) << "drawn";
    EXPECT_LE(blue_right, 29) << "inside its 30 pixels";
    EXPECT_EQ(drawn[2], 0) << "3 pixels high: not drawn";
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 3; ++y) ASSERT_EQ(p.At(x, y), WHITE) << x << "," << y;
}

// DT_QUERYEXTENT draws nothing and tells where the text would go: drawn after, its
// ink lies inside that rectangle, which fits it to within a few pixels.
TEST_F(Paint, TextExtentIsWhereItsInkGoes) {
    Make(200, 60, DrawProc);
    RECTL extent{10, 5, 190, 55};
    LONG queried = 0;
    PICTURE none = Draw([&](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 200, 60});
        queried = WinDrawText(hps, -1, "12  37 %", &extent, CLR_RED, CLR_WHITE, DT_LEFT | DT_TOP | DT_QUERYEXTENT);
    });
    EXPECT_EQ(queried, 8);
    EXPECT_EQ(none.Count(WHITE), 200 * 60) << "nothing drawn";
    EXPECT_EQ(extent.xLeft, 10);
    EXPECT_EQ(extent.yTop, 55);
    PICTURE p = Draw([](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 200, 60});
        RECTL room{10, 5, 190, 55};
        WinDrawText(hps, -1, "12  37 %", &room, CLR_RED, CLR_WHITE, DT_LEFT | DT_TOP);
    });
    const QRect ink = p.Ink(WHITE);  // top() is its lowest row
    EXPECT_GE(ink.left(), extent.xLeft);
    EXPECT_LT(ink.right(), extent.xRight);
    EXPECT_GE(ink.top(), extent.yBottom);
    EXPECT_LT(ink.bottom(), extent.yTop);
    EXPECT_LE(extent.xRight - 1 - ink.right(), 3);
    EXPECT_LE(ink.top() - extent.yBottom, 6) << "the descent's room below the digits";
}

// A text is laid out once and kept, yet each draw shows the text, font and room asked
// for now, placed by its own width: after another text, a larger font or a narrower
// room, the same text looks as it did, and they look otherwise.
TEST_F(Paint, TextsKeptFromEarlierPaintsShowWhatIsAskedNow) {
    Make(120, 40, DrawProc);
    const QFont before = target.font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.5);
    struct Row {
        const char* text;
        LONG right;  // of the room, which the text ends at
        bool large;
    };
    const Row rows[] = {{"12  37 %", 110, false}, {"12  38 %", 110, false}, {"12  37 %", 110, false},
                        {"12  37 %", 110, true},  {"12  37 %", 30, false},  {"12  37 %", 110, false}};
    std::vector<PICTURE> shown;
    for (const Row& row : rows) {
        target.setFont(row.large ? larger : before);
        shown.push_back(Draw([&row](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, 120, 40});
            RECTL room{0, 0, row.right, 40};
            WinDrawText(hps, -1, row.text, &room, CLR_RED, CLR_WHITE, DT_RIGHT | DT_TOP);
        }));
        const QRect ink = shown.back().Ink(WHITE);
        EXPECT_GE(ink.right(), row.right - 4) << row.text << (row.large ? ", larger" : "") << " in " << row.right;
        EXPECT_LT(ink.right(), row.right) << row.text << (row.large ? ", larger" : "") << " in " << row.right;
    }
    target.setFont(before);
    const int width = shown[0].Ink(WHITE).width();
    EXPECT_NE(shown[1].image, shown[0].image) << "another text";
    EXPECT_EQ(shown[2].image, shown[0].image) << "the same again";
    EXPECT_GT(shown[3].Ink(WHITE).width(), width) << "a larger font";
    EXPECT_LT(shown[4].Ink(WHITE).width(), width) << "a narrower room";
    EXPECT_EQ(shown[5].image, shown[0].image) << "the first again";
}

// A text drawn again over the same plain colour is set from the pixels the toolkit drew
// for it before: exactly the toolkit's pixels, placed left, right or centred, in a font
// made smaller to fit, over another colour, with the client moved in the image. Over a
// line, or another colour than it was kept over, the toolkit draws it again.
TEST_F(Paint, TextsSetAgainHaveTheToolkitsOwnPixels) {
    constexpr int W = 90, H = 40, IMAGE = 128;
    Make(W, H, DrawProc);
    struct Row {
        QPoint at;  // the client's top-left corner in the image
        const char* text;
        RECTL room;
        ULONG flags;
        LONG fore, under;
        bool crossed;  // a line through the text
        bool kept;     // set from kept pixels the second time
    } rows[] = {
        {{0, 0}, "12  ", {3, 0, 80, 36}, DT_LEFT | DT_TOP, CLR_RED, CLR_WHITE, false, true},
        {{7, 21}, "37 %", {3, 0, 80, 36}, DT_RIGHT | DT_TOP, CLR_BLUE, CLR_WHITE, false, true},
        {{30, 5}, "100 %", {10, 5, 71, 30}, DT_CENTER | DT_VCENTER, CLR_BLACK, CLR_YELLOW, false, true},
        {{3, 50}, "14  100 %", {3, 5, 30, 36}, DT_LEFT | DT_BOTTOM, CLR_RED, CLR_WHITE, false, true},
        {{7, 21}, "37 %", {3, 0, 80, 36}, DT_RIGHT | DT_TOP, CLR_BLUE, CLR_WHITE, true, false},
        {{0, 0}, "12  ", {3, 0, 80, 36}, DT_LEFT | DT_TOP, CLR_RED, CLR_YELLOW, false, true},
    };
    const auto rgb = [](LONG c) { return c == CLR_RED ? RED : c == CLR_BLUE ? BLUE : c == CLR_YELLOW ? YELLOW : c == CLR_WHITE ? WHITE : BLACK; };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << '"' << row.text << "\" at (" << row.at.x() << ", " << row.at.y() << ")"
                                        << (row.crossed ? ", crossed" : "") << (row.under == CLR_YELLOW ? ", on yellow" : ""));
        const QRect room(row.room.xLeft, H - row.room.yTop, row.room.xRight - row.room.xLeft, row.room.yTop - row.room.yBottom);
        drawing = [&row](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, W, H});
            Fill(hps, row.under, row.room);
            GpiSetColor(hps, CLR_BLACK);
            if (row.crossed) Line(hps, {0, 30}, {{W - 1, 28}});
            RECTL r = row.room;
            EXPECT_GT(WinDrawText(hps, -1, row.text, &r, row.fore, row.under, row.flags), 0);
        };
        QImage toolkit(IMAGE, IMAGE, QImage::Format_RGB32);
        toolkit.fill(YELLOW);
        {
            QPainter p(&toolkit);
            p.translate(row.at);
            p.setClipRect(QRect(0, 0, W, H));
            p.fillRect(QRect(0, 0, W, H), WHITE);
            p.fillRect(room, rgb(row.under));
            if (row.crossed) {
                QPen pen(QColor(BLACK), 1.0);
                pen.setCapStyle(Qt::SquareCap);
                p.setPen(pen);
                p.drawLine(QLineF(0.5, H - 30 - 0.5, W - 0.5, H - 28 - 0.5));
            }
            QFont fitted;
            const QString shown = TextFit(QString::fromLatin1(row.text), target.font(), room.width(), &fitted);
            const QFontMetricsF metrics(fitted);
            const qreal w = metrics.horizontalAdvance(shown), h = metrics.height();
            const qreal x = (row.flags & DT_RIGHT) ? room.right() + 1 - w : (row.flags & DT_CENTER) ? room.left() + (room.width() - w) / 2 : room.left();
            const qreal y = (row.flags & DT_BOTTOM) ? room.bottom() + 1 - h : (row.flags & DT_VCENTER) ? room.top() + (room.height() - h) / 2 : room.top();
            QStaticText text(shown);
            text.setTextFormat(Qt::PlainText);
            p.setFont(fitted);
            p.setPen(QColor(rgb(row.fore)));
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.drawStaticText(QPointF(x, y), text);
        }
        for (int paint = 0; paint < 2; ++paint) {
            const unsigned long kept = TextsSetFromKept();
            QImage set(IMAGE, IMAGE, QImage::Format_RGB32);
            set.fill(YELLOW);
            target.render(&set, row.at, QRegion(), QWidget::RenderFlags());
            ASSERT_EQ(set, toolkit) << "paint " << paint;
            if (paint == 1) {
                EXPECT_EQ(TextsSetFromKept() - kept, row.kept ? 1u : 0u);
            }
        }
    }
}

// The caption likewise: set again from kept pixels over the plain colour it was kept
// over, drawn by the toolkit again where a line crosses it, the toolkit's pixels each time.
TEST_F(Paint, CaptionSetAgainHasTheToolkitsOwnPixels) {
    constexpr int W = 160, H = 40, IMAGE = 192;
    const char* text = "Interval : 300 msec";
    Make(W, H, DrawProc);
    for (bool crossed : {false, true}) {
        SCOPED_TRACE(crossed ? "crossed" : "plain");
        drawing = [crossed, text](HPS hps) {
            Fill(hps, CLR_WHITE, {0, 0, W, H});
            GpiSetColor(hps, CLR_BLUE);
            if (crossed) Line(hps, {0, 14}, {{W - 1, 12}});
            const POINTL at{10, 10};
            GpiCharStringAt(hps, &at, LONG(std::strlen(text)), text);
        };
        const QPoint at(9, 17);
        QImage toolkit(IMAGE, IMAGE, QImage::Format_RGB32);
        toolkit.fill(YELLOW);
        {
            QPainter p(&toolkit);
            p.translate(at);
            p.setClipRect(QRect(0, 0, W, H));
            p.fillRect(QRect(0, 0, W, H), WHITE);
            QPen pen(QColor(BLUE), 1.0);
            pen.setCapStyle(Qt::SquareCap);
            p.setPen(pen);
            if (crossed) p.drawLine(QLineF(0.5, H - 14 - 0.5, W - 0.5, H - 12 - 0.5));
            QFont fitted;
            QStaticText shown(TextFit(QString::fromLatin1(text), target.font(), W - 20, &fitted));
            shown.setTextFormat(Qt::PlainText);
            p.setFont(fitted);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.drawStaticText(QPointF(10, H - 10 - QFontMetricsF(fitted).ascent()), shown);
        }
        for (int paint = 0; paint < 2; ++paint) {
            const unsigned long kept = TextsSetFromKept();
            QImage set(IMAGE, IMAGE, QImage::Format_RGB32);
            set.fill(YELLOW);
            target.render(&set, at, QRegion(), QWidget::RenderFlags());
            ASSERT_EQ(set, toolkit) << "paint " << paint;
            if (paint == 1) {
                EXPECT_EQ(TextsSetFromKept() - kept, crossed ? 0u : 1u);
            }
        }
    }
}

TEST_F(Paint, TextTooLongForItsRoomIsDrawnSmallerThenCut) {
    const QString text = "Interval : 71582.8 min";
    const QChar ellipsis(0x2026);
    struct Row {
        double points;
        int room;       // pixels
        double fitted;  // points; 0: smaller than the font, above the least
        bool whole;
    } rows[] = {
        {10, 1000, 10, true},                         // fits as it is
        {18, 150, 0, true},                           // smaller, whole
        {18, 40, MIN_TEXT_POINTS, false},             // cut at the least size
        {5, 40, 5, false},                            // below the least already: cut, not enlarged
        {18, 0, MIN_TEXT_POINTS, false},              // no room at all
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.points << " pt into " << r.room << " px");
        QFont font = QApplication::font();
        font.setPointSizeF(r.points);
        QFont fitted;
        QString shown = TextFit(text, font, r.room, &fitted);
        if (r.fitted > 0) {
            EXPECT_DOUBLE_EQ(fitted.pointSizeF(), r.fitted);
        } else {
            EXPECT_LT(fitted.pointSizeF(), r.points);
            EXPECT_GT(fitted.pointSizeF(), MIN_TEXT_POINTS);
        }
        EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(shown), r.room);
        if (r.whole) {
            EXPECT_EQ(shown, text);
        } else {
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(ellipsis)) << shown.toStdString();
        }
    }
    // A font sized in pixels is made smaller in pixels.
    QFont pixels = QApplication::font();
    pixels.setPixelSize(30);
    QFont fitted;
    EXPECT_EQ(TextFit(text, pixels, 150, &fitted), text);
    EXPECT_LT(fitted.pixelSize(), 30);
    EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(text), 150);
}

// ---------------------------------------------------------------- the client's paint

class Client : public Paint {
protected:
    void SetUp() override {
        Paint::SetUp();
        std::memset(&init, 0, sizeof init);
        init.background = CLR_YELLOW;
        init.line_color = CLR_BLUE;
        init.interval = 300;
        std::memset(graph.useage, 0, sizeof graph.useage);
        graph.maxpoint = HISTORY_FULL - 1;  // the figure is useage[0 ... 99], vertex i sample i
        Make(220, 400, MyWindowProc);
    }
};

// Vertex i of the 220 x 400 client lies at x = i * 2.21, rounded down: 50 at 110, 80 at 176.
TEST_F(Client, FullOnTheTopRowEmptyOnTheBottomOverTheBackground) {
    for (int i = 40; i <= 60; ++i) graph.useage[i] = 100;
    PICTURE p = Grab();
    EXPECT_EQ(p.At(110, 399), BLUE);
    EXPECT_EQ(p.At(110, 398), YELLOW);
    EXPECT_EQ(p.At(176, 0), BLUE);
    EXPECT_EQ(p.At(176, 1), YELLOW);
    for (QPoint c : {QPoint(0, 399), QPoint(219, 399), QPoint(219, 200), QPoint(110, 200), QPoint(5, 300)})
        EXPECT_EQ(p.At(c.x(), c.y()), YELLOW) << c.x() << "," << c.y();
    EXPECT_EQ(p.Count(YELLOW) + p.Count(BLUE) > 220 * 400 * 9 / 10, true);
}

TEST_F(Client, CaptionInTheGraphColourNearTenTen) {
    init.line_color = CLR_RED;
    PICTURE p = Grab();
    QRect ink = p.Ink(YELLOW, 1);  // the figure lies on row 0, the caption above it
    EXPECT_EQ(ink.top(), 10);
    EXPECT_NEAR(ink.left(), 10, 2);
    EXPECT_LT(ink.bottom(), 40);
    EXPECT_GT(p.Covered(RED, YELLOW), 220 + 30);  // the line across the bottom and the glyphs
}

TEST_F(Client, SmoothedDiffersButKeepsTheFirstAndLastVertex) {
    for (int i = 0; i <= 100; ++i) graph.useage[i] = SHORT(i % 10 < 5 ? 90 : 10);
    graph.useage[0] = 50;
    PICTURE straight = Grab();
    init.smoothed = 1;
    PICTURE smooth = Grab();
    EXPECT_NE(straight.image, smooth.image);
    const QPoint first(0, 199), last(218, 39);  // 50 % and 10 % of 400 rows, at vertices 0 and 99
    EXPECT_EQ(straight.At(first.x(), first.y()), BLUE);
    EXPECT_EQ(straight.At(last.x(), last.y()), BLUE);
    EXPECT_NE(smooth.At(first.x(), first.y()), YELLOW);
    EXPECT_NE(smooth.At(last.x(), last.y()), YELLOW);
}

// The figure ends on the newest sample: just after a jump at vertex 67, and with the
// history full (sliding, or just before a jump) at vertex 99, the oldest sample gone.
TEST_F(Client, TheNewestSampleIsDrawnAtOnce) {
    graph.maxpoint = 67;     // just after a jump
    graph.useage[67] = 100;  // climbs from vertex 66 at (145, 0) to the top row at x 148
    PICTURE p = Grab();
    EXPECT_EQ(p.At(148, 399), BLUE) << "the figure ends on the newest sample";
    EXPECT_EQ(p.At(145, 0), BLUE);
    EXPECT_TRUE(p.Ink(YELLOW, 50).adjusted(0, 0, 0, 0).right() <= 148) << "nothing right of it";

    std::memset(graph.useage, 0, sizeof graph.useage);
    graph.maxpoint = HISTORY_FULL;
    graph.useage[0] = 100;    // the oldest of 101: off the left edge
    graph.useage[100] = 100;  // the newest, at vertex 99 (218)
    p = Grab();
    EXPECT_EQ(p.At(218, 399), BLUE);
    EXPECT_EQ(p.At(0, 0), BLUE);
    EXPECT_EQ(p.At(0, 399), YELLOW) << "the oldest is not drawn";
}

// A sample every millisecond: every one enters the history in order, as without any
// pacing, while the client repaints at most once a screen refresh, the last paint
// showing the newest sample.
TEST_F(Client, SamplesEveryMillisecondRepaintAtTheScreensPaceAndLoseNone) {
    target.show();
    QApplication::processEvents();
    const int period = FramePeriodMs(&target);
    ASSERT_GE(period, 4);
    for (USHORT slide : {USHORT(0), USHORT(1)}) {
        SCOPED_TRACE(slide);
        init.slide = slide;
        SHORT expected[HISTORY_SLOTS];
        std::memcpy(expected, graph.useage, sizeof expected);
        USHORT newest = graph.maxpoint;
        constexpr int SAMPLES = 400;
        for (int k = 1; k <= SAMPLES; ++k) HistoryStep(expected, newest, slide, MPARAM(k % 101));
        QTest::qWait(2 * period);  // past any paint still due
        const int before = target.paints;
        QElapsedTimer clock;
        clock.start();
        for (int k = 1; k <= SAMPLES; ++k) {
            WindowSend(hwnd, WM_SAMPLE, MPARAM(k % 101), MPVOID);
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const qint64 elapsed = clock.elapsed();
        QTest::qWait(3 * period);  // the last change's paint
        const int paints = target.paints - before;
        EXPECT_EQ(std::memcmp(graph.useage, expected, sizeof expected), 0) << "a sample lost or out of order";
        EXPECT_EQ(graph.maxpoint, newest);
        EXPECT_GE(paints, 2);
        EXPECT_LE(paints, elapsed / period + 3) << SAMPLES << " samples in " << elapsed << " ms, a frame " << period
                                                << " ms";
        const int last = newest < 100 ? newest : 99;  // the newest sample's vertex
        EXPECT_EQ(graph.points[last].y, (SAMPLES % 101) * 4000 / 1001) << "the last paint shows the newest";
    }
    target.hide();
}

TEST_F(Client, PaintOutsideAPaintEventDrawsNothing) {
    graph.useage[3] = 100;
    PICTURE before = Grab();
    EXPECT_EQ(WindowSend(hwnd, WM_PAINT, 0, 0), 0u);  // not from the toolkit: no painter
    EXPECT_EQ(graph.points[3].y, 399);
    EXPECT_EQ(Grab().image, before.image);
}

// At every size the dialog is fitted for, in the default client: each caption whole,
// inside a right margin as wide as the left one, in the font's own size where it fits.
class CaptionFont : public Client, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        before = QApplication::font();
        QFont font = before;
        font.setPointSize(GetParam());
        QApplication::setFont(font);
        Client::SetUp();
        target.setFont(font);  // as a client made under that font has it; no loop runs here to pass it on
    }
    void TearDown() override {
        Client::TearDown();
        QApplication::setFont(before);
        target.setFont(before);
    }
    QFont before;
};

TEST_P(CaptionFont, EveryCaptionFitsTheDefaultClient) {
    init.line_color = CLR_RED;
    for (ULONG interval : {300u, 59999u, 0xFFFFFFFFu}) {
        char text[CAPTION_SIZE];
        CaptionText(interval, text, sizeof text);
        SCOPED_TRACE(text);
        init.interval = interval;
        PICTURE p = Grab();
        QRect ink = p.Ink(YELLOW, 1);  // the flat figure lies on row 0
        EXPECT_NEAR(ink.left(), 10, 2);
        EXPECT_LE(ink.right(), 220 - 10) << "cut at the right edge";
        QFont fitted;
        QString shown = TextFit(QString::fromLatin1(text), QApplication::font(), 200, &fitted);
        EXPECT_EQ(shown.toStdString(), text) << "whole";
        EXPECT_LE(fitted.pointSizeF(), GetParam());
        qreal advance = QFontMetricsF(fitted).horizontalAdvance(shown);
        EXPECT_NEAR(ink.width(), advance, 4.0) << "drawn as fitted";
        if (QFontMetricsF(QApplication::font()).horizontalAdvance(shown) <= 200) {
            EXPECT_EQ(fitted, QApplication::font()) << "fits as it is";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Points, CaptionFont, ::testing::ValuesIn(FITTED_POINTS));

// A client narrower than the caption at the least size: cut, inside the client.
TEST_F(Client, CaptionInANarrowClientIsCutInside) {
    init.line_color = CLR_RED;
    init.interval = 0xFFFFFFFFu;
    target.resize(60, 100);
    PICTURE p = Grab();
    QRect ink = p.Ink(YELLOW, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.right(), 60 - 10);
}

// ---------------------------------------------------------------- scale 2

// Run with QT_SCALE_FACTOR=2, as CTest does: one logical pixel is two device pixels.
// Run without it, the cases are skipped rather than failed.
class Scale2 : public Paint {
protected:
    void SetUp() override {
        const char* factor = std::getenv("QT_SCALE_FACTOR");
        if (!factor || std::strcmp(factor, "2") != 0) GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
        Paint::SetUp();
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    }
};

TEST_F(Scale2, StraightSegmentsAreTwoDevicePixelsWideAndCrisp) {
    Make(40, 20, DrawProc);
    PICTURE p = Draw([](HPS hps) {
        Fill(hps, CLR_WHITE, {0, 0, 40, 20});
        GpiSetColor(hps, CLR_BLUE);
        Line(hps, {5, 5}, {{30, 5}, {30, 15}});
    });
    ASSERT_EQ(p.image.size(), QSize(80, 40));
    for (int x = 10; x <= 61; ++x) {  // logical row 5 is device rows 10 and 11
        EXPECT_EQ(p.At(x, 9), WHITE) << x;
        EXPECT_EQ(p.At(x, 10), BLUE) << x;
        EXPECT_EQ(p.At(x, 11), BLUE) << x;
        if (x < 60) {
            EXPECT_EQ(p.At(x, 12), WHITE) << x;
        }
    }
    for (int y = 10; y <= 31; ++y) {  // logical column 30 is device columns 60 and 61
        if (y >= 12) {
            EXPECT_EQ(p.At(59, y), WHITE) << y;
        }
        EXPECT_EQ(p.At(60, y), BLUE) << y;
        EXPECT_EQ(p.At(61, y), BLUE) << y;
        EXPECT_EQ(p.At(62, y), WHITE) << y;
    }
    EXPECT_EQ(p.Count(BLUE) + p.Count(WHITE), 80 * 40);  // nothing blended
    EXPECT_EQ(p.Count(BLUE), 2 * 52 + 2 * 20);
}

TEST_F(Scale2, CaptionIsRenderedAtTheDoubledSize) {
    const char* text = "Interval : 300 msec";
    PICTURE p = DrawCaption(text);
    QRect ink = p.Ink(WHITE);
    QFontMetricsF metrics(QApplication::font());  // logical pixels
    EXPECT_NEAR(ink.top(), 20, 1);  // round glyphs overshoot the baseline by a device pixel
    EXPECT_NEAR(ink.bottom() - ink.top() + 1, 2 * metrics.capHeight(), 3.0);
    EXPECT_NEAR(ink.width(), 2 * metrics.horizontalAdvance(QString::fromLatin1(text)), 5.0);
    EXPECT_GT(p.Covered(RED, WHITE), 4 * 30);
}

}  // namespace
