// Inside the platform: a dialog's controls fitted to the font in use, as a plain
// function of rectangles; the dialog hands it the template's places and size hints.
#pragma once

class QRect;
class QSize;

inline constexpr int MAX_DIALOG_ITEMS = 16;  // controls in one dialog

// No text may be cut at any font, so each control grows to at least its size hint.
// One that grows pushes those to its right that share its rows, then those below that
// share its columns, by as much as its far edge moved, and controls that start on one
// line move together: order, gaps, alignment and relative placement stay the
// template's, and the dialog grows to keep its margins. `rects` (at most
// MAX_DIALOG_ITEMS) are in Qt's top-down pixels inside a dialog of `frame`, replaced
// by the fitted ones; returns the dialog's new size.
QSize DialogFit(QRect* rects, const QSize* hints, int count, QSize frame);
