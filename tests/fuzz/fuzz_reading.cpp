// libFuzzer target: the interval reading against a plain reference of its own, in
// exact 128-bit arithmetic on the digit string, on exact-size buffers so any read past
// the end is caught. No accepted text reads as a wrapped value: its milliseconds
// times 10^places equal its digits times the unit's factor.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "reading.h"

namespace {

#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            std::fprintf(stderr, "mismatch: %s (text \"%s\")\n", #cond, text.c_str()); \
            std::abort();                                                    \
        }                                                                    \
    } while (0)

using u128 = unsigned __int128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

// The reading as the manual tells it, built separately: the number's digits as one
// string with the count of those after the point, the unit from the two characters
// after the number as one word, and the exact value in milliseconds as a fraction.
READING reference(const std::string& text) {
    std::size_t p = 0;
    while (p < text.size() && is_space(text[p])) ++p;
    bool minus = p < text.size() && text[p] == '-';
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    std::string digits;
    std::size_t places = 0;
    while (p < text.size() && is_digit(text[p])) digits += text[p++];
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && is_digit(text[p])) {
            digits += text[p++];
            ++places;
        }
    }
    if (digits.empty()) return {INTERVAL_REFUSED, READ_NO_NUMBER};
    if (minus) return {INTERVAL_REFUSED, READ_BELOW_ZERO};

    // A comma right before a digit is a decimal comma; otherwise the rest of the text,
    // without the white space around it, is a unit word or nothing.
    if (p + 1 < text.size() && text[p] == ',' && is_digit(text[p + 1])) return {INTERVAL_REFUSED, READ_COMMA};
    std::size_t first = p, last = text.size();
    while (first < last && is_space(text[first])) ++first;
    while (last > first && is_space(text[last - 1])) --last;
    std::string word = text.substr(first, last - first);
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::uint64_t factor;
    if (word == "" || word == "ms" || word == "msec" || word == "millisecond" || word == "milliseconds")
        factor = 1;
    else if (word == "s" || word == "sec" || word == "second" || word == "seconds")
        factor = 1000;
    else if (word == "m" || word == "min" || word == "minute" || word == "minutes")
        factor = 60000;
    else
        return {INTERVAL_REFUSED, READ_NO_UNIT};

    // Trailing zeros of the fraction and leading zeros change no value.
    while (places > 0 && digits.back() == '0') {
        digits.pop_back();
        --places;
    }
    // value = digits x factor / 10^places milliseconds, whole only when 10^places divides
    // the fraction's digits times the factor. More than 5 places with a last digit other
    // than 0 are never whole (factor <= 60000).
    if (places > 5) return {INTERVAL_REFUSED, READ_FINER};
    std::uint64_t fraction = 0, ten = 1;
    for (std::size_t k = digits.size() - places; k < digits.size(); ++k) {
        fraction = fraction * 10 + std::uint64_t(digits[k] - '0');
        ten *= 10;
    }
    if (fraction * factor % ten) return {INTERVAL_REFUSED, READ_FINER};
    // More than 36 digits, at most 5 of them after the point, are far past the longest
    // interval and beyond 128 bits.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 36) return {INTERVAL_REFUSED, READ_TOO_LONG};
    u128 d = 0;
    for (char c : digits) d = d * 10 + u128(c - '0');
    const u128 msec = d * factor / ten;
    if (msec > INTERVAL_MAX) return {INTERVAL_REFUSED, READ_TOO_LONG};
    return {ULONG(msec), READ_OK};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text as the field delivers it: up to the first NUL, in a buffer of its size.
    std::size_t length = 0;
    while (length < size && data[length]) ++length;
    std::unique_ptr<char[]> exact(new char[length + 1]);  // no spare capacity to hide an over-read
    std::memcpy(exact.get(), data, length);
    exact[length] = '\0';
    const char* buffer = exact.get();
    const std::string text(buffer);

    const READING e = reference(text);
    const READING got = IntervalRead(buffer);
    CHECK(got.why == e.why);
    CHECK(got.msec == e.msec);
    CHECK((got.why == READ_OK) == (got.msec != INTERVAL_REFUSED));
    CHECK(got.why == READ_OK || *RefusalText(got.why));

    // The opening text reads back as the interval in force, which Enter then keeps
    // (one stored past the longest opens as the longest); the caption's value reads back
    // as a value at most half its tenth away, or just below the longest interval where
    // rounding would pass it.
    if (size >= 4) {
        ULONG interval;
        std::memcpy(&interval, data + size - 4, 4);
        char szAnswer[ANSWER_SIZE];
        IntervalFormat(interval, szAnswer);
        const READING back = IntervalRead(szAnswer);
        CHECK(back.why == READ_OK && back.msec == (interval <= INTERVAL_MAX ? interval : INTERVAL_MAX));
        char caption[64];
        CaptionValue(interval, caption, sizeof caption);
        const READING named = IntervalRead(caption);
        const std::int64_t step = interval < 1000 ? 1 : interval < 60000 ? 100 : 6000;  // ms per tenth shown
        const std::int64_t off = std::int64_t(named.msec) - std::int64_t(interval);
        CHECK(named.why == READ_OK);
        CHECK(named.msec % step == 0);
        CHECK(2 * (off < 0 ? -off : off) <= step || (named.msec == INTERVAL_MAX / step * step && -off < step));
    }
    return 0;
}
