/*
 * Turns a client size and a processor count into cell rectangles, and sample histories into
 * vertices, shades and texts. GridLayout makes the arrangement first; CellRect, CellAt and
 * FocusStep then work from that one GRID_LAYOUT, so drawing, pointing and keys agree as long as
 * they get the same layout. Histories move through HistoryStep, and DrawnSamples picks the window
 * of them that HeatShades turns into bytes. Nothing is kept between calls: results go back by
 * value or into the caller's buffers.
 */
#include "grid.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Samples share their SHORT with the two marker values, so arithmetic on a sample has to pass this
// test first, or a marker would enter it as a percentage.
bool Counted(SHORT sample) { return sample >= 0 && sample <= 100; }

// Pixels of `total` shared by `parts` parts with GRID_GAP between them; may be <= 0.
LONG PartSize(LONG total, LONG parts) { return (total - (parts - 1) * GRID_GAP) / parts; }

}  // namespace

GRID_LAYOUT GridLayout(ULONG count, const RECTL& client) {
    GRID_LAYOUT layout;
    layout.count = count;
    const LONG width = std::max<LONG>(0, client.xRight - client.xLeft);
    const LONG height = std::max<LONG>(0, client.yTop - client.yBottom);
    // The half-height limit is applied last and so wins over the minimum: height 200 gives 40,
    // height 100 gives 30, height 40 gives 20.
    const LONG strip = std::min(std::max(height / 5, MIN_STRIP_HEIGHT), height / 2);
    layout.strip = RECTL{0, 0, width, strip};
    // Without the limit a height of 4 would put the area's bottom at 5, above its top; with it the
    // area is merely empty.
    layout.area = RECTL{0, std::min(height, strip + GRID_GAP), width, height};
    // Columns and rows stay 0 here. CellRect divides by them, so it must not be called for such a
    // layout; CellAt and FocusStep check for it.
    if (count == 0) return layout;
    const LONG area_height = layout.area.yTop - layout.area.yBottom;

    LONG best_score = 0;
    for (LONG columns = 1; columns <= LONG(count); ++columns) {
        LONG rows = LONG((count + ULONG(columns) - 1) / ULONG(columns));
        LONG w = PartSize(width, columns), h = PartSize(area_height, rows);
        // Goes on instead of stopping, because more columns make cells narrower but, with fewer
        // rows, taller: low column counts can fail on height where a later one fits.
        if (w < MIN_CELL_WIDTH || h < MIN_CELL_HEIGHT) continue;
        // The tighter side decides: 60 x 40 scores min(600, 600) and 90 x 40 also scores 600, as
        // the extra width gains nothing. The strict comparison below then keeps the earlier,
        // smaller column count.
        LONG score = std::min(w * 10, h * CELL_ASPECT_TENTHS);
        if (score > best_score) {
            best_score = score;
            layout.columns = columns;
            layout.rows = rows;
        }
    }
    // Columns is still 0 when no count passed the minimum sizes, so it doubles as the sign that a
    // grid was found.
    if (layout.columns > 0) return layout;

    layout.heat_map = true;
    // As many rows a band as the height holds at MIN_HEAT_ROW, the bands then evened out.
    const LONG per_band = std::max<LONG>(1, area_height / MIN_HEAT_ROW);
    // n bands need 8n + 3(n - 1) pixels, hence the one gap added to the width: 30 pixels give 33 /
    // 11 = 3 bands.
    const LONG most_bands = std::max<LONG>(1, (width + GRID_GAP) / (MIN_HEAT_BAND + GRID_GAP));
    layout.columns = std::min(most_bands, std::max<LONG>(1, LONG((count + ULONG(per_band) - 1) / ULONG(per_band))));
    // Recomputed from the final band count: 210 processors at 100 rows a band need 3 bands, which
    // then take 70 rows each. If the width limited the bands, this exceeds the rows that fit at
    // full height.
    layout.rows = LONG((count + ULONG(layout.columns) - 1) / ULONG(layout.columns));
    return layout;
}

RECTL CellRect(const GRID_LAYOUT& layout, ULONG index) {
    const LONG width = layout.area.xRight - layout.area.xLeft;
    const LONG height = layout.area.yTop - layout.area.yBottom;
    // The grid fills along its rows, the heat map down its bands: index 7 is column 3, row 1 in a
    // grid of 4 columns, but band 1, row 2 with 5 rows a band. CellAt's index formula and
    // FocusStep's steps must stay the inverse of this.
    const LONG column = layout.heat_map ? LONG(index) / layout.rows : LONG(index) % layout.columns;
    const LONG row = layout.heat_map ? LONG(index) % layout.rows : LONG(index) / layout.columns;
    const LONG w = PartSize(width, layout.columns);
    const LONG left = layout.area.xLeft + column * (w + GRID_GAP);
    if (layout.heat_map) {  // rows share the height exactly, no gaps: some a pixel taller
        // A row's bottom is computed as the next row's top, so neighbours meet without a gap or
        // overlap: 3 rows in 200 pixels end at 66, 133 and 200 from the top. With more rows than
        // pixels some rows come out with no height.
        const LONG top = layout.area.yTop - LONG(std::int64_t(row) * height / layout.rows);
        const LONG bottom = layout.area.yTop - LONG(std::int64_t(row + 1) * height / layout.rows);
        return RECTL{left, bottom, left + w, top};
    }
    const LONG h = PartSize(height, layout.rows);
    // y grows upwards, so row 0 hangs from the area's top, and pixels left over by the division
    // stay empty at the bottom.
    const LONG top = layout.area.yTop - row * (h + GRID_GAP);
    return RECTL{left, top - h, left + w, top};
}

LONG CellAt(const GRID_LAYOUT& layout, POINTL point) {
    if (layout.count == 0 || layout.columns == 0 || layout.rows == 0) return -1;
    const LONG w = PartSize(layout.area.xRight - layout.area.xLeft, layout.columns);
    if (point.x < layout.area.xLeft || point.y < layout.area.yBottom || point.y >= layout.area.yTop || w <= 0)
        return -1;
    // The quotient counts the gap to the right as part of its column; the test against the cell's
    // rectangle below is what turns a point in the gap away.
    const LONG column = (point.x - layout.area.xLeft) / (w + GRID_GAP);
    if (column >= layout.columns) return -1;
    // Candidates from the arithmetic, then the exact test against the cell itself.
    // Rows thinner than a pixel share it: the candidates span as many rows as a pixel holds.
    LONG row, reach = 1;
    // A cell excludes its top edge, so the highest pixel row is yTop - 1 and gets distance 0.
    const LONG from_top = layout.area.yTop - 1 - point.y;
    const LONG height = std::max<LONG>(1, layout.area.yTop - layout.area.yBottom);
    if (layout.heat_map) {
        row = LONG(std::int64_t(from_top) * layout.rows / height);
        // With 300 rows in 100 pixels, distance 10 gives row 30, yet only row 32 has a height
        // there; the reach of 4 lets the loop find it.
        reach = layout.rows / height + 1;
    } else {
        row = from_top / (PartSize(height, layout.rows) + GRID_GAP);
    }
    for (LONG r = std::max<LONG>(0, row - reach); r <= row + reach && r < layout.rows; ++r) {
        LONG index = layout.heat_map ? column * layout.rows + r : r * layout.columns + column;
        // The last row or band may be only partly filled, so a position inside the layout can
        // still have no processor.
        if (index < 0 || ULONG(index) >= layout.count) continue;
        RECTL cell = CellRect(layout, ULONG(index));
        if (point.x >= cell.xLeft && point.x < cell.xRight && point.y >= cell.yBottom && point.y < cell.yTop)
            return index;
    }
    return -1;
}

void CellVertices(const SHORT* history, USHORT count, const RECTL& cell, POINTL* vertices) {
    const LONG w = std::max<LONG>(1, cell.xRight - cell.xLeft);
    const LONG h = std::max<LONG>(1, cell.yTop - cell.yBottom);
    for (USHORT i = 0; i < count && i < GRAPH_VERTICES; ++i) {
        LONG sample = Counted(history[i]) ? history[i] : 0;
        // Both scales use size - 1 so that the ends fall inside the cell: 40 pixels wide, vertex
        // 99 lies at offset 39; 24 high, 50 % lies at 50 * 23 / 100 = 11.
        vertices[i].x = cell.xLeft + LONG(i) * (w - 1) / (GRAPH_VERTICES - 1);
        vertices[i].y = cell.yBottom + sample * (h - 1) / 100;
    }
}

USHORT DrawnSamples(USHORT newest, USHORT* first) {
    if (newest > HISTORY_FULL) newest = HISTORY_FULL;
    // At newest 67 there are 68 samples from index 0; at newest 100 the count stops at 100 and the
    // first index becomes 1.
    const USHORT count = newest < GRAPH_VERTICES ? USHORT(newest + 1) : USHORT(GRAPH_VERTICES);
    *first = USHORT(newest + 1 - count);
    return count;
}

USHORT CountedRun(const SHORT* history, USHORT from, USHORT end, USHORT* first) {
    while (from < end && !Counted(history[from])) ++from;
    USHORT last = from;
    while (last < end && Counted(history[last])) ++last;
    *first = from;
    // To walk a history, the caller goes on from *first plus this length. For 5, 7, not counted, 9
    // the runs are (0, length 2) and then (3, length 1).
    return USHORT(last - from);
}

void CellsStep(SHORT (*histories)[HISTORY_SLOTS], ULONG slots, USHORT newest, USHORT slide, const USHORT* percent,
               ULONG n) {
    for (ULONG i = 0; i < slots; ++i) {
        // HistoryStep moves the index it is given, so each slot needs its own copy; a shared one
        // would make the second slot step from an already advanced position.
        USHORT maxpoint = newest;
        HistoryStep(histories[i], maxpoint, slide, MPFROMSHORT(i < n ? percent[i] : NOT_COUNTED));
    }
}

void HeatShades(const SHORT (*histories)[HISTORY_SLOTS], ULONG n, USHORT newest, BYTE* shades) {
    USHORT first = 0;
    const USHORT count = DrawnSamples(newest, &first);
    for (ULONG i = 0; i < n; ++i)
        for (USHORT k = 0; k < HISTORY_FULL; ++k) {
            // May read beyond the newest sample, but first + k is at most 100, inside the
            // history's slots, and the k >= count test keeps such leftovers out of the shades.
            SHORT sample = histories[i][first + k];
            shades[i * HISTORY_FULL + k] = k >= count || sample == CELL_NO_SAMPLE ? SHADE_NONE
                                           : Counted(sample)                    ? BYTE(sample)
                                                                                : SHADE_NOT_COUNTED;
        }
}

LONG BusiestCell(const SHORT* newest, ULONG n) {
    LONG busiest = -1, counted = 0;
    SHORT low = 101;
    for (ULONG i = 0; i < n; ++i) {
        if (!Counted(newest[i])) continue;
        ++counted;
        low = std::min(low, newest[i]);
        // Strictly greater, so the lowest id keeps a tie: 3, 40, 40 marks slot 1.
        if (busiest < 0 || newest[i] > newest[busiest]) busiest = LONG(i);
    }
    // The count is tested first, which also keeps an index of -1 from being used when nothing was
    // counted.
    return counted >= 2 && newest[busiest] > low ? busiest : -1;
}

void CellLabel(ULONG index, SHORT newest, char* text, std::size_t size) {
    // Made for every cell at every paint: put together here, not by a formatted print
    // that costs more than the rest of the label's making.
    if (size == 0) return;
    // The append below checks no bounds, so this must hold the longest label: at most 20 digits of
    // index, 2 spaces, 3 digits and " %", 27 characters. Lengthen it along with any longer text.
    char label[48];
    char* end = std::to_chars(label, label + sizeof label, index).ptr;
    const auto append = [&end](const char* part) {
        while (*part) *end++ = *part++;
    };
    if (Counted(newest)) {
        append("  ");
        end = std::to_chars(end, label + sizeof label, int(newest)).ptr;
        append(" %");
    } else if (newest != CELL_NO_SAMPLE) {
        append("  off");
    }
    const std::size_t length = std::min(std::size_t(end - label), size - 1);
    std::memcpy(text, label, length);
    text[length] = 0;
}

void CellName(ULONG index, char* text, std::size_t size) {
    std::snprintf(text, size, "Processor %lu", static_cast<unsigned long>(index));
}

void CellValueText(SHORT newest, char* text, std::size_t size) {
    if (Counted(newest))
        std::snprintf(text, size, "%d %%", int(newest));
    else
        std::snprintf(text, size, "%s", newest == CELL_NO_SAMPLE ? "no sample yet" : "not counted");
}

void GroupSummaryText(const SHORT* newest, ULONG n, std::optional<SHORT> total, char* text, std::size_t size) {
    if (size == 0) return;
    int used = std::snprintf(text, size, "%lu processor%s", static_cast<unsigned long>(n), n == 1 ? "" : "s");
    // Appends while there is room; a cut text stays terminated.
    auto add = [&](const char* format, auto... values) {
        // snprintf returns the length it wanted, so after a cut `used` is at or past `size`;
        // stopping here keeps the subtraction below from wrapping round.
        if (used < 0 || std::size_t(used) >= size) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        used += std::snprintf(text + used, size - std::size_t(used), format, values...);
#pragma GCC diagnostic pop
    };
    if (!total) {
        add("; no sample yet");
        return;
    }
    SHORT high = -1, low = 101;
    ULONG counted = 0, not_counted = 0;
    for (ULONG i = 0; i < n; ++i) {
        // A slot still at CELL_NO_SAMPLE enters neither count and so shows up only in the number
        // of processors.
        not_counted += newest[i] == CELL_NOT_COUNTED;
        if (Counted(newest[i])) {
            ++counted;
            high = std::max(high, newest[i]);
            low = std::min(low, newest[i]);
        }
    }
    if (counted > 0 && high - low <= BUSIEST_SPREAD) {
        if (high == low) add("; all at %d %%", int(high));
        else add("; all at %d-%d %%", int(low), int(high));
    } else if (counted > 0) {
        // The busiest by value, then id, without sorting: each pass takes the next below
        // the one before it.
        add("; busiest: ");
        SHORT at = 101;
        // `at` and `after` remember the last one named, which gives an order by falling value,
        // then rising id. For 40, 98, 100, 98 the passes find ids 2, 1 and 3, then 40, which is
        // below 95 and ends the loop with "others under 45 %".
        ULONG after = 0;  // at `at`, the ids from here on are still to name
        int named = 0, more = 0;
        SHORT others_high = -1;
        while (true) {
            LONG next = -1;
            for (ULONG i = 0; i < n; ++i) {
                if (!Counted(newest[i])) continue;
                bool pending = newest[i] < at || (newest[i] == at && i >= after);
                if (pending && (next < 0 || newest[i] > newest[next])) next = LONG(i);
            }
            if (next < 0) break;
            if (newest[next] < high - BUSIEST_SPREAD) {
                others_high = newest[next];
                break;
            }
            if (named < BUSIEST_NAMED) add("%s%ld at %d %%", named ? ", " : "", long(next), int(newest[next]));
            else ++more;
            ++named;
            at = newest[next];
            after = ULONG(next) + 1;
        }
        if (more) add(" and %d more", more);
        if (others_high >= 0) add("; others under %d %%", std::min(100, (others_high / 5 + 1) * 5));
    }
    if (not_counted) add("; %lu not counted", static_cast<unsigned long>(not_counted));
    add("; total %d %%", int(USHORT(*total)));
}

LONG FocusStep(const GRID_LAYOUT& layout, LONG focus, USHORT vk) {
    const LONG count = LONG(layout.count);
    if (count == 0) return -1;
    // A focus left outside the cells, say after their number shrank, is taken as cell 0 before the
    // key is applied, so Right then leads to 1 if there is one.
    if (focus < 0 || focus >= count) focus = 0;
    const LONG row_step = layout.heat_map ? 1 : layout.columns;  // Up and Down
    const LONG side_step = layout.heat_map ? layout.rows : 1;   // Left and Right
    LONG next;
    switch (vk) {
    case VK_LEFT: next = focus - side_step; break;
    case VK_RIGHT: next = focus + side_step; break;
    case VK_UP: next = focus - row_step; break;
    case VK_DOWN: next = focus + row_step; break;
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    default: return -1;
    }
    // Only the index range is checked: in a grid of 10 cells and 4 columns, Right from 3 goes on
    // to 4 in the next row, while Down from 7 would be 11 and stays.
    return next >= 0 && next < count ? next : focus;
}

void CellTipText(ULONG index, SHORT newest, ULONG interval, char* text, std::size_t size) {
    char total[TIP_SIZE], value[24];
    // The sample 0 is a filler: its line is dropped by starting at the first line break, which is
    // kept as the separator after this cell's own line.
    TipText(SHORT(0), interval, total, sizeof total);
    const char* rest = std::strchr(total, '\n');
    CellValueText(newest, value, sizeof value);
    std::snprintf(text, size, "Processor %lu: %s%s", static_cast<unsigned long>(index), value, rest ? rest : "");
}
