// Fitting a dialog's controls to the font in use: plain arithmetic on rectangles in
// Qt's top-down pixels; the dialog hands it the template's places and the size hints.
#include "layout.h"

#include <QRect>
#include <QSize>

#include <algorithm>

QSize DialogFit(QRect* rects, const QSize* hints, int count, QSize frame) {
    count = std::clamp(count, 0, MAX_DIALOG_ITEMS);
    QRect placed[MAX_DIALOG_ITEMS];  // as the template puts them
    std::copy(rects, rects + count, placed);
    int order[MAX_DIALOG_ITEMS];
    // One pass along an axis: controls in order of their near edge; each moves by the
    // most that a control before it (pushes(j, k)) moved its far edge, and controls
    // that start on the same line in the template move together, staying aligned.
    auto pass = [&](auto near, auto far, auto pushes, auto place) {
        for (int k = 0; k < count; ++k) order[k] = k;
        std::stable_sort(order, order + count, [&](int a, int b) { return near(placed[a]) < near(placed[b]); });
        for (int first = 0, last; first < count; first = last) {
            int shift = 0;
            for (last = first; last < count && near(placed[order[last]]) == near(placed[order[first]]); ++last)
                for (int m = 0; m < first; ++m)
                    if (pushes(order[m], order[last])) shift = std::max(shift, far(rects[order[m]]) - far(placed[order[m]]));
            for (int n = first; n < last; ++n) place(order[n], shift);
        }
    };
    // Across: widths, pushed by those left of a control in its rows.
    pass([](const QRect& r) { return r.left(); }, [](const QRect& r) { return r.right(); },
         [&](int j, int k) {
             return placed[j].right() < placed[k].left() && placed[j].top() <= placed[k].bottom() &&
                    placed[k].top() <= placed[j].bottom();
         },
         [&](int k, int shift) {
             rects[k].moveLeft(placed[k].left() + shift);
             rects[k].setWidth(std::max(placed[k].width(), hints[k].width()));
         });
    // Down: heights, pushed by those above a control in its columns as now placed.
    pass([](const QRect& r) { return r.top(); }, [](const QRect& r) { return r.bottom(); },
         [&](int j, int k) {
             return placed[j].bottom() < placed[k].top() && rects[j].left() <= rects[k].right() &&
                    rects[k].left() <= rects[j].right();
         },
         [&](int k, int shift) {
             rects[k].moveTop(placed[k].top() + shift);
             rects[k].setHeight(std::max(placed[k].height(), hints[k].height()));
         });
    QSize size = frame;
    for (int k = 0; k < count; ++k) {  // each control's far edge moved by this much
        size.setWidth(std::max(size.width(), frame.width() + rects[k].right() - placed[k].right()));
        size.setHeight(std::max(size.height(), frame.height() + rects[k].bottom() - placed[k].bottom()));
    }
    return size;
}
