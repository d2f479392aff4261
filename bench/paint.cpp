// One whole paint of the client through the real window procedure into an offscreen
// image: 220 x 400 (the default window) and 3840 x 2160, straight and smoothed, for a
// quiet and a wildly swinging history; then the per-processor view (BM_PaintCells)
// of 15, 64 and 256 processors at 220 x 400 and 800 x 600, in cells or as a heat map.
//   paint [benchmark options]
//   paint --store-interval MS [VIEW]   stores the interval (and the view: 1 for the
//                               processors') in the profile and exits (used by
//                               bench/paint.sh before it starts the real program)
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "graph.h"
#include "handles.h"
#include "cells.h"
#include "settings.h"
#include "view.h"
#include "window.h"

namespace {

class Client : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { WindowSend(WindowFromWidget(this), WM_PAINT, MPVOID, MPVOID); }
};

// The history painted: 0 = a mostly idle processor (3-12 %, a burst to 60-99 % every
// 17th sample), 1 = the worst case, every sample anywhere in 0-100 %, so that nearly
// every segment is a steep run of a third of the height on average.
void FillHistory(int kind) {
    unsigned seed = 12345;
    for (int i = 0; i <= 100; ++i) {
        seed = seed * 1103515245u + 12345u;
        unsigned r = seed >> 16;
        graph.useage[i] = SHORT(kind ? r % 101 : i % 17 == 16 ? 60 + r % 40 : 3 + r % 10);
    }
    graph.maxpoint = HISTORY_FULL;
}

void BM_Paint(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    init.background = CLR_WHITE;
    init.line_color = CLR_BLUE;
    init.smoothed = USHORT(state.range(2));
    init.interval = 300;
    FillHistory(int(state.range(3)));
    Client client;
    client.resize(width, height);
    HWND hwnd = WindowAdd(&client, MyWindowProc, 0, 0);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        client.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());  // the paint event only
        benchmark::DoNotOptimize(image.constBits());
    }
    WindowRemove(hwnd);
}

// For comparison: a bare QPainter filling the image and drawing the same vertices as
// one polyline, no caption.
void BM_BareQt(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    FillHistory(int(state.range(2)));
    RECTL rect{0, 0, width, height};
    GraphVertices(graph.useage, graph.maxpoint, rect, graph.points);
    QPointF line[GRAPH_VERTICES];
    for (int i = 0; i < GRAPH_VERTICES; ++i) line[i] = QPointF(graph.points[i].x + 0.5, height - graph.points[i].y - 0.5);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        p.setPen(QPen(Qt::blue, 1.0));
        p.drawPolyline(line, GRAPH_VERTICES);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void Sizes(benchmark::internal::Benchmark* b, bool smoothing) {
    for (int history : {0, 1})
        for (auto [w, h] : {std::pair{220, 400}, std::pair{3840, 2160}})
            for (int smoothed : {0, 1}) {
                if (smoothing)
                    b->Args({w, h, smoothed, history});
                else if (!smoothed)
                    b->Args({w, h, history});
            }
}

BENCHMARK(BM_Paint)
    ->ArgNames({"w", "h", "smoothed", "worst"})
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQt)
    ->ArgNames({"w", "h", "worst"})
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); })
    ->Unit(benchmark::kMicrosecond);

// The per-processor view: `count` processors with the quiet or the worst history each.
void BM_PaintCells(benchmark::State& state) {
    const int width = int(state.range(1)), height = int(state.range(2));
    const ULONG count = ULONG(state.range(0));
    init.background = CLR_WHITE;
    init.line_color = CLR_BLUE;
    init.smoothed = 0;
    init.interval = 300;
    client_view = VIEW_PROCESSORS;
    for (ULONG k = 0; k < count; ++k) {
        FillHistory(int(state.range(3)) || k % 3 == 0);
        std::memcpy(cells.useage[k], graph.useage, sizeof graph.useage);
    }
    cells.slot_count = count;
    Client client;
    client.resize(width, height);
    HWND hwnd = WindowAdd(&client, MyWindowProc, 0, 0);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        client.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["heat_map"] = cells.layout.heat_map;
    WindowRemove(hwnd);
    client_view = VIEW_TOTAL;
}

BENCHMARK(BM_PaintCells)
    ->ArgNames({"processors", "w", "h", "worst"})
    ->Args({15, 220, 400, 0})
    ->Args({15, 220, 400, 1})
    ->Args({15, 800, 600, 1})
    ->Args({64, 220, 400, 1})
    ->Args({64, 800, 600, 1})
    ->Args({256, 220, 400, 1})
    ->Args({256, 800, 600, 1})
    ->Unit(benchmark::kMicrosecond);

int StoreInterval(const char* ms, const char* view) {
    HAB hab = WinInitialize(0);
    if (!hab) return 1;
    USHORT size;
    LoadSettings(hab, size);  // the stored entry, or the defaults stored now
    init.interval = ULONG(std::strtoul(ms, nullptr, 10));
    if (view) client_view = USHORT(std::strtoul(view, nullptr, 10));
    SaveSettings(hab);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--store-interval") == 0)
        return StoreInterval(argv[2], argc == 4 ? argv[3] : nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!WinInitialize(0)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
