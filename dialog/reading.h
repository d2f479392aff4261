// The interval as the dialog's field shows it and reads it back: plain functions of
// their inputs. What is read is the interval typed, exactly, or refused with a reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

inline constexpr int ANSWER_SIZE = 30;                 // szAnswer: 29 characters and the terminator
inline constexpr ULONG INTERVAL_MAX = 0xFFFFFFFE;      // the longest interval, ms (49.7 days)
inline constexpr ULONG INTERVAL_REFUSED = 0xFFFFFFFF;  // all bits set: no interval
inline constexpr USHORT FRACTION_PLACES = 5;           // the finest fraction that is whole ms: 0.00001 min

// Why a text is no interval, in the order the reading tells them.
enum REFUSAL : USHORT {
    READ_OK = 0,
    READ_NO_NUMBER,   // no digit where the number belongs
    READ_BELOW_ZERO,  // a minus sign right before the number
    READ_COMMA,       // a decimal comma: the point is the one decimal mark read
    READ_NO_UNIT,     // after the number, more than one of the unit words and white space
    READ_FINER,       // not a whole number of milliseconds
    READ_TOO_LONG,    // past INTERVAL_MAX
    READ_CUT,         // more than ANSWER_SIZE - 1 characters: the field's text is not read
};

struct READING {
    ULONG msec;     // the interval; INTERVAL_REFUSED unless `why` is READ_OK
    REFUSAL why;
};

// The leading number as typed: digits, or digits with one decimal point.
struct DECIMAL {
    std::uint64_t whole;  // before the point; stops growing past 2^32 - 1 (too long in any unit)
    ULONG fraction;       // after it, trailing zeros dropped; 0 when `places` > FRACTION_PLACES
    USHORT places;        // digits of `fraction`; FRACTION_PLACES + 1 stands for any more
    bool minus;           // a minus sign right before the number
};

// The interval in force as text that reads back as the same interval: below 1000 ms
// plain milliseconds; whole tenths of a minute from 60000 ms in minutes ("1.5 min");
// else seconds to the millisecond ("1.5 sec", "61 sec", "4294967.294 sec"). An
// interval past INTERVAL_MAX (stored by hand) opens as INTERVAL_MAX, the nearest one
// that Enter keeps.
void IntervalFormat(ULONG interval, char (&szAnswer)[ANSWER_SIZE]);

// The caption's value: "300 msec" below 1000 ms, "1.5 sec" below 60000, else "1.5 min",
// to one decimal rounded as printf's "%.1f" rounds, with a point whatever the locale so
// that the field reads it back. Near the longest interval, where that rounding would
// name a value past it, the tenth is cut instead ("71582.7 min").
void CaptionValue(ULONG interval, char* text, std::size_t size);

// Reads white space (the C locale's), one optional sign right before the number, then
// digits with at most one '.' among or after them, at least one digit in all. Returns
// the first character after the number, or `text` itself when there is no digit.
const char* NumberRead(const char* text, DECIMAL* number);

// The unit after the number, from pztemp to the end: white space, then at most one
// word, in either case: "ms", "msec", "millisecond(s)"; "s", "sec", "second(s)";
// "m", "min", "minute(s)"; then white space. *factor: milliseconds per unit (1 without
// a word). False when anything else follows the number.
bool UnitRead(const char* pztemp, ULONG* factor);

// The whole reading of the typed text: the number times its unit's factor, exactly.
READING IntervalRead(const char* szAnswer);

// The dialog's line under the field for a refusal; "" for READ_OK.
const char* RefusalText(REFUSAL why);
