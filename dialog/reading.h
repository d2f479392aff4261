// The interval as the dialog's field shows it and reads it back: plain functions of
// their inputs, with the 32-bit rules of the original conversion on a 64-bit host.
#pragma once

#include "platform.h"

inline constexpr int ANSWER_SIZE = 30;             // szAnswer: 29 characters and the terminator
inline constexpr ULONG INTERVAL_REFUSED = 0xFFFFFFFF;  // all bits set: the dialog stays open

// "%lu" below 1000 ms, "%lu sec" below 60000 ms, "%lu min" from there, truncating.
void IntervalFormat(ULONG interval, char (&szAnswer)[ANSWER_SIZE]);

// The leading decimal number, as a 32-bit strtoul(text, pztemp, 10) reads it: white
// space, one sign directly before the digits, the digits. *pztemp is the first
// character after the digits, or `text` itself when there is no digit (value 0).
// Above 2^32 - 1 the value is 2^32 - 1 with or without a sign; otherwise a minus
// negates modulo 2^32. *minus tells whether the digits carried a minus sign.
ULONG NumberRead(const char* text, const char** pztemp, bool* minus);

// "s" or "S" at pztemp or right after it: seconds; else "m" or "M" there: minutes.
// The character after pztemp is looked at only when pztemp is not the end. One
// 32-bit multiplication, keeping the low 32 bits.
ULONG UnitApply(ULONG sValue, const char* pztemp);

// The whole reading of the typed text: milliseconds, or INTERVAL_REFUSED when the
// result has all bits set or the number carries a minus sign (no interval is below
// zero, and its 32-bit reading of about 49.7 days is not what anyone typed).
ULONG IntervalRead(const char* szAnswer);
