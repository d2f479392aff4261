#include "reading.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace {

// The C locale's white space, which is what the reading skips.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000};
static_assert(sizeof POWERS_OF_TEN / sizeof POWERS_OF_TEN[0] == FRACTION_PLACES + 1);

constexpr ULONG MSEC_PER_TENTH_MIN = MSEC_PER_MIN / 10;
static_assert(INTERVAL_MAX == 4294967294u, "the too-long line names it");
static_assert(ANSWER_SIZE == 30, "the cut line names 29 characters");

}  // namespace

void IntervalFormat(ULONG interval, char (&szAnswer)[ANSWER_SIZE]) {
    const auto n = [](ULONG v) { return static_cast<unsigned long>(v); };
    if (interval > INTERVAL_MAX) interval = INTERVAL_MAX;
    if (interval < MSEC_PER_SEC) {
        std::snprintf(szAnswer, ANSWER_SIZE, "%lu", n(interval));
    } else if (interval >= MSEC_PER_MIN && interval % MSEC_PER_TENTH_MIN == 0) {
        ULONG tenths = interval % MSEC_PER_MIN / MSEC_PER_TENTH_MIN;
        if (tenths)
            std::snprintf(szAnswer, ANSWER_SIZE, "%lu.%lu min", n(interval / MSEC_PER_MIN), n(tenths));
        else
            std::snprintf(szAnswer, ANSWER_SIZE, "%lu min", n(interval / MSEC_PER_MIN));
    } else {
        ULONG msec = interval % MSEC_PER_SEC;
        int places = 3;  // of the milliseconds, trailing zeros dropped
        for (; places > 0 && msec % 10 == 0; --places) msec /= 10;
        if (places)
            std::snprintf(szAnswer, ANSWER_SIZE, "%lu.%0*lu sec", n(interval / MSEC_PER_SEC), places, n(msec));
        else
            std::snprintf(szAnswer, ANSWER_SIZE, "%lu sec", n(interval / MSEC_PER_SEC));
    }
}

void CaptionValue(ULONG interval, char* text, std::size_t size) {
    if (size == 0) return;
    if (interval < MSEC_PER_SEC) {
        std::snprintf(text, size, "%lu msec", static_cast<unsigned long>(interval));
        return;
    }
    const bool seconds = interval < MSEC_PER_MIN;
    const ULONG unit = seconds ? MSEC_PER_SEC : MSEC_PER_MIN;
    // to_chars, unlike printf, writes a point under every locale; the digits are the same.
    char number[32];
    const auto done = std::to_chars(number, number + sizeof number - 1, double(interval) / unit,
                                    std::chars_format::fixed, 1);
    *done.ptr = '\0';
    const char* point = std::strchr(number, '.');
    const std::uint64_t tenths = std::strtoull(number, nullptr, 10) * 10 + ULONG(point[1] - '0');
    if (tenths * (unit / 10) > INTERVAL_MAX) {
        const ULONG cut = INTERVAL_MAX / (unit / 10);
        std::snprintf(number, sizeof number, "%lu.%lu", static_cast<unsigned long>(cut / 10),
                      static_cast<unsigned long>(cut % 10));
    }
    std::snprintf(text, size, "%s %s", number, seconds ? "sec" : "min");
}

const char* NumberRead(const char* text, DECIMAL* number) {
    *number = DECIMAL{};
    const char* p = text;
    while (is_space(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const bool digit_first = is_digit(*p) || (*p == '.' && is_digit(p[1]));
    if (!digit_first) return text;
    for (; is_digit(*p); ++p)
        if (number->whole <= INTERVAL_REFUSED) number->whole = number->whole * 10 + ULONG(*p - '0');
    if (*p == '.') {
        const char* first = ++p;
        const char* last = p;  // just past the last digit other than 0
        for (; is_digit(*p); ++p)
            if (*p != '0') last = p + 1;
        const std::ptrdiff_t places = last - first;
        if (places > FRACTION_PLACES) {
            number->places = FRACTION_PLACES + 1;
        } else {
            number->places = USHORT(places);
            for (const char* d = first; d < last; ++d) number->fraction = number->fraction * 10 + ULONG(*d - '0');
        }
    }
    number->minus = negative;
    return p;
}

bool UnitRead(const char* pztemp, ULONG* factor) {
    struct UNIT_WORD {
        const char* word;  // lower case
        ULONG factor;
    };
    static constexpr UNIT_WORD words[] = {
        {"ms", 1}, {"msec", 1}, {"millisecond", 1}, {"milliseconds", 1},
        {"s", MSEC_PER_SEC}, {"sec", MSEC_PER_SEC}, {"second", MSEC_PER_SEC}, {"seconds", MSEC_PER_SEC},
        {"m", MSEC_PER_MIN}, {"min", MSEC_PER_MIN}, {"minute", MSEC_PER_MIN}, {"minutes", MSEC_PER_MIN},
    };
    const char* p = pztemp;
    while (is_space(*p)) ++p;
    const char* word = p;
    while (is_letter(*p)) ++p;
    const std::size_t length = std::size_t(p - word);
    while (is_space(*p)) ++p;
    if (*p) return false;
    *factor = 1;
    if (length == 0) return true;
    for (const UNIT_WORD& w : words) {
        if (std::strlen(w.word) != length) continue;
        std::size_t k = 0;
        while (k < length && lower(word[k]) == w.word[k]) ++k;
        if (k == length) {
            *factor = w.factor;
            return true;
        }
    }
    return false;
}

READING IntervalRead(const char* szAnswer) {
    DECIMAL number;
    const char* pztemp = NumberRead(szAnswer, &number);
    if (pztemp == szAnswer) return {INTERVAL_REFUSED, READ_NO_NUMBER};
    if (number.minus) return {INTERVAL_REFUSED, READ_BELOW_ZERO};
    // "1,5 s": the caption and the field write a point under every locale, and a comma
    // read as one would make "1,500 s" one and a half seconds.
    if (*pztemp == ',' && is_digit(pztemp[1])) return {INTERVAL_REFUSED, READ_COMMA};
    ULONG factor;
    // "2h", "2 h", "3e2", "5 xs": anything but a unit word after the number.
    if (!UnitRead(pztemp, &factor)) return {INTERVAL_REFUSED, READ_NO_UNIT};
    if (number.places > FRACTION_PLACES) return {INTERVAL_REFUSED, READ_FINER};
    const std::uint64_t scaled = std::uint64_t(number.fraction) * factor;  // below 60000 x 10^5
    const std::uint64_t unit = POWERS_OF_TEN[number.places];
    if (scaled % unit) return {INTERVAL_REFUSED, READ_FINER};
    // At most (2^32) x 60000 + 60000: well inside 64 bits, so nothing wraps.
    const std::uint64_t msec = number.whole * factor + scaled / unit;
    if (msec > INTERVAL_MAX) return {INTERVAL_REFUSED, READ_TOO_LONG};
    return {ULONG(msec), READ_OK};
}

const char* RefusalText(REFUSAL why) {
    switch (why) {
    case READ_NO_NUMBER:
        return "Not a number";
    case READ_BELOW_ZERO:
        return "Below zero";
    case READ_COMMA:
        return "Write a decimal point: 1.5";
    case READ_NO_UNIT:
        return "Unknown unit: use ms, s or min";
    case READ_FINER:
        return "Finer than 1 msec";
    case READ_TOO_LONG:
        return "Longer than 4294967294 msec";
    case READ_CUT:
        return "More than 29 characters";
    default:
        return "";
    }
}
