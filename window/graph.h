// The client's own data and arithmetic: the sample history, the graph's vertices and
// the caption text. Plain functions of their inputs; the window procedure calls them.
#pragma once

#include <cstddef>
#include <optional>

#include "platform.h"

inline constexpr USHORT HISTORY_FULL = 100;  // index of the newest sample once the graph is full
inline constexpr int HISTORY_SLOTS = 103;    // 0-100 used, the last two never
inline constexpr int GRAPH_VERTICES = 100;   // vertices recomputed at every paint
inline constexpr std::size_t CAPTION_SIZE = 80;
inline constexpr std::size_t TIP_SIZE = 256;  // bytes; the longest tip takes 76 with its end, 38 more with the counting line,
                                              // 33 with the stall line (50 with the throttled one) and up to
                                              // 80 with the processors'
static_assert(TIP_SIZE <= TIP_TEXT_MAX + 1, "the platform keeps the whole tip");

// The client's state, window thread only: the history it draws and what it says.
struct GRAPH_STATE {
    SHORT useage[HISTORY_SLOTS];  // samples, percent; 101 zeros at start
    // Index of the newest sample and the number of vertices drawn; stays in 67 ... 100.
    USHORT maxpoint = HISTORY_FULL;
    // Vertices in client pixels from the bottom-left; 0-99 set at every paint.
    POINTL points[HISTORY_SLOTS];
    POINTL ptl;                         // caption position
    char string[CAPTION_SIZE];          // caption text
    char tip[TIP_SIZE];                 // tooltip text, UTF-8
    USHORT counting_group = CG_UNKNOWN; // COUNTING_GROUP from WM_COUNTING
    USHORT counting_held = 0;           // from WM_STALLED: HELD_STALLED, HELD_THROTTLED or 0
    bool sampled = false;               // a sample has arrived: the tip has a reading to tell
};
extern GRAPH_STATE graph;

// Makes room for one sample (slide by one, or drop the oldest third and the newest
// when `slide` is 0 and the history is full), then stores its low 16 bits at `maxpoint`.
void HistoryStep(SHORT* history, USHORT& newest, USHORT slide, MPARAM sample);

// Vertices 0-99 scaled to `rect` (whole client, origin 0): x = i * (width + 1) / 100,
// y = sample * height * 10 / 1001, so 100 % lies on the top row for heights up to 1001.
// The figure ends on the newest sample, at index `newest`: vertex i shows the sample
// at first + i, where first is 0 while the history holds at most 100 samples and
// newest - 99 once it holds 101. Returns the vertices of the figure: newest + 1, at
// most 100.
USHORT GraphVertices(const SHORT* history, USHORT newest, const RECTL& rect, POINTL* vertices);

// "Interval : 300 msec", "Interval : 1.5 sec", "Interval : 1.0 min"; interval in ms. The
// value after the colon reads back in the dialog as the value it names.
void CaptionText(ULONG interval, char* text, std::size_t size);

// The tooltip: "CPU 37 %\ntop edge = 100 %\n100 samples ≈ 30 s", UTF-8. `sample` is the
// newest, read as the painter reads it (zero-extended); none before the first, when
// the first line says when it comes: "CPU: first sample 3 s after start". The span is
// 100 samples of `interval` ms, rounded to two figures in ms, s, min or h.
void TipText(std::optional<SHORT> sample, ULONG interval, char* text, std::size_t size);

// The tip's last line once the counting has begun: where the counting competes for
// the processors, a COUNTING_GROUP; empty while it is unknown. The man page explains
// each case under the same words.
const char* CountingText(USHORT group);

// The tip's line for a counting that stands still: the graph then gets no new sample.
inline constexpr const char STALLED_TEXT[] = "counting stalled: no new samples";
// The same for periods dropped because the counting's cpu quota held its probes.
inline constexpr const char THROTTLED_TEXT[] = "counting throttled by a cpu quota: no new samples";

// "counting processors 0-3, 8 of 16": the processors probed (on[i] for id i, i < n),
// named when they are fewer than the `online` processors of the machine; "" otherwise.
void ProcessorSetText(const bool* on, unsigned n, unsigned online, char* text, std::size_t size);

// One step through the colour indices: +1 with 32-bit wrap-around, above 15 back to 0.
LONG ColorStep(LONG color);
