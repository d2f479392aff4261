#include "reading.h"

#include <cstdio>

#include "settings.h"

namespace {

// The C locale's white space, which is what the reading skips.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_unit(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000};
static_assert(sizeof POWERS_OF_TEN / sizeof POWERS_OF_TEN[0] == FRACTION_PLACES + 1);

constexpr ULONG MSEC_PER_TENTH_MIN = MSEC_PER_MIN / 10;
static_assert(INTERVAL_MAX == 4294967294u, "the too-long line names it");

}  // namespace

void IntervalFormat(ULONG interval, char (&szAnswer)[ANSWER_SIZE]) {
    const auto n = [](ULONG v) { return static_cast<unsigned long>(v); };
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

ULONG UnitFactor(const char* pztemp) {
    char first = pztemp[0];
    char second = first ? pztemp[1] : '\0';
    if (is_unit(first, 's') || is_unit(second, 's')) return MSEC_PER_SEC;
    if (is_unit(first, 'm') || is_unit(second, 'm')) return MSEC_PER_MIN;
    return 1;
}

READING IntervalRead(const char* szAnswer) {
    DECIMAL number;
    const char* pztemp = NumberRead(szAnswer, &number);
    if (pztemp == szAnswer) return {INTERVAL_REFUSED, READ_NO_NUMBER};
    if (number.minus) return {INTERVAL_REFUSED, READ_BELOW_ZERO};
    const ULONG factor = UnitFactor(pztemp);
    // "2h", "3e2", "1,5 s": a letter or mark right after a plain number is no unit of ours.
    if (factor == 1 && *pztemp && !is_space(*pztemp)) return {INTERVAL_REFUSED, READ_NO_UNIT};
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
    case READ_NO_UNIT:
        return "Unknown unit: use s or min";
    case READ_FINER:
        return "Finer than 1 msec";
    case READ_TOO_LONG:
        return "Longer than 4294967294 msec";
    default:
        return "";
    }
}
