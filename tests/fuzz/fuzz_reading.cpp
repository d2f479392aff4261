// libFuzzer target: the interval reading against a plain reference built on the C
// library's own strtoul, on exact-size buffers so any read past the end is caught.
#include <cerrno>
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

struct EXPECTED {
    ULONG number;      // after the conversion
    std::size_t end;   // where it stopped
    bool minus;        // a minus sign directly before the digits
    ULONG with_unit;   // after the unit
    ULONG interval;    // what the dialog stores, or INTERVAL_REFUSED
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The C library's strtoul has the same white space, sign and end position; only the
// width differs. Below 2^32 its 64-bit result keeps the right low 32 bits; above, the
// 32-bit reading is all ones, which the digit string itself tells.
EXPECTED reference(const std::string& text) {
    char* stop = nullptr;
    errno = 0;
    unsigned long wide = std::strtoul(text.c_str(), &stop, 10);
    EXPECTED e{};
    e.end = std::size_t(stop - text.c_str());
    std::size_t first = e.end;
    while (first > 0 && is_digit(text[first - 1])) --first;
    std::string digits = text.substr(first, e.end - first);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    bool beyond = digits.size() > 10 || (digits.size() == 10 && digits > "4294967295");
    e.number = beyond ? 0xFFFFFFFFu : ULONG(wide & 0xFFFFFFFFu);
    e.minus = e.end > 0 && first > 0 && text[first - 1] == '-';

    std::string unit = text.substr(e.end, 2);
    std::uint64_t product = e.number;
    if (unit.find_first_of("sS") != std::string::npos)
        product *= 1000;
    else if (unit.find_first_of("mM") != std::string::npos)
        product *= 60000;
    e.with_unit = ULONG(product & 0xFFFFFFFFu);
    e.interval = (e.with_unit == 0xFFFFFFFFu || e.minus) ? INTERVAL_REFUSED : e.with_unit;
    return e;
}

ULONG rounded_down(ULONG interval) {
    if (interval < 1000) return interval;
    if (interval < 60000) return interval / 1000 * 1000;
    return interval / 60000 * 60000;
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

    EXPECTED e = reference(text);
    const char* pztemp = nullptr;
    bool minus = false;
    ULONG number = NumberRead(buffer, &pztemp, &minus);
    CHECK(number == e.number);
    CHECK(std::size_t(pztemp - buffer) == e.end);
    CHECK(minus == e.minus);
    CHECK(UnitApply(number, pztemp) == e.with_unit);
    CHECK(IntervalRead(buffer) == e.interval);

    // The opening text read back gives the interval rounded down to its unit.
    if (size >= 4) {
        ULONG interval;
        std::memcpy(&interval, data + size - 4, 4);
        char szAnswer[ANSWER_SIZE];
        IntervalFormat(interval, szAnswer);
        CHECK(IntervalRead(szAnswer) == rounded_down(interval));
    }
    return 0;
}
