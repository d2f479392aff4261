// Inside the platform: how a text is kept inside the client, for the painter and the
// tests.
#pragma once

class QFont;
class QString;

// The smallest size a text is drawn in to fit its room, points; below it, it is cut.
inline constexpr double MIN_TEXT_POINTS = 6.0;

// `text` as drawn in `room` pixels: in `font` when it fits; else in the largest smaller
// size that fits, down to MIN_TEXT_POINTS; else at that size, cut with an ellipsis.
// *fitted: the font to draw it in. Returns the text to draw.
QString TextFit(const QString& text, const QFont& font, int room, QFont* fitted);

// Texts set from the pixels kept from the toolkit's drawing of them, since the start;
// for the tests.
unsigned long TextsSetFromKept();
