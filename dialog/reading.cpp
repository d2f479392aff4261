#include "reading.h"

#include <cstdint>
#include <cstdio>

#include "settings.h"

namespace {

// The C locale's white space, which is what the conversion skips.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_unit(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

}  // namespace

void IntervalFormat(ULONG interval, char (&szAnswer)[ANSWER_SIZE]) {
    if (interval < MSEC_PER_SEC)
        std::snprintf(szAnswer, ANSWER_SIZE, "%lu", static_cast<unsigned long>(interval));
    else if (interval < MSEC_PER_MIN)
        std::snprintf(szAnswer, ANSWER_SIZE, "%lu sec", static_cast<unsigned long>(interval / MSEC_PER_SEC));
    else
        std::snprintf(szAnswer, ANSWER_SIZE, "%lu min", static_cast<unsigned long>(interval / MSEC_PER_MIN));
}

ULONG NumberRead(const char* text, const char** pztemp, bool* minus) {
    const char* p = text;
    while (is_space(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    *minus = false;
    if (!is_digit(*p)) {
        *pztemp = text;
        return 0;
    }
    std::uint64_t magnitude = 0;  // stops growing once past 32 bits
    for (; is_digit(*p); ++p)
        if (magnitude <= INTERVAL_REFUSED) magnitude = magnitude * 10 + ULONG(*p - '0');
    *pztemp = p;
    *minus = negative;
    if (magnitude > INTERVAL_REFUSED) return INTERVAL_REFUSED;
    ULONG value = ULONG(magnitude);
    return negative ? ULONG(0u - value) : value;
}

ULONG UnitApply(ULONG sValue, const char* pztemp) {
    char first = pztemp[0];
    char second = first ? pztemp[1] : '\0';
    if (is_unit(first, 's') || is_unit(second, 's')) return sValue * MSEC_PER_SEC;
    if (is_unit(first, 'm') || is_unit(second, 'm')) return sValue * MSEC_PER_MIN;
    return sValue;
}

ULONG IntervalRead(const char* szAnswer) {
    const char* pztemp;
    bool minus;
    ULONG sValue = NumberRead(szAnswer, &pztemp, &minus);
    sValue = UnitApply(sValue, pztemp);
    return minus ? INTERVAL_REFUSED : sValue;
}
