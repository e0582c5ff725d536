// The frame rate as the dialog and its menu write and read it: decimal digits, a separator and at
// most three fraction digits, rounded to the nearest thousandth.
#include "export/utils/frame_rate_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

std::string ExportFrameRateText(Fixed rate) {
    const bool negative = rate < 0;
    // Negating as unsigned gives the right magnitude even for the lowest Fixed, which has no
    // positive counterpart.
    const uint32_t v = negative ? 0u - static_cast<uint32_t>(rate) : static_cast<uint32_t>(rate);
    uint32_t whole = v >> 16;
    // 100 x the remainder plus 3277 (0.05 in 16.16) is 100 x (fraction + 0.0005).
    uint32_t thousandths = (100 * (v & 0xFFFF) + 3277) * 10 / 65536;
    // Rounding can reach a full 1000: a remainder of 65535 gives (6553500 + 3277) * 10 / 65536 =
    // 1000, which has to carry into the whole part.
    if (thousandths >= 1000) {
        thousandths -= 1000;
        ++whole;
    }
    char buffer[24];
    int n = whole ? std::snprintf(buffer, sizeof buffer, "%s%u.%03u", negative ? "-" : "", whole, thousandths)
                  : std::snprintf(buffer, sizeof buffer, "%s.%03u", negative ? "-" : "", thousandths);
    // The point stops this loop, so zeros of the whole part survive: 30.000 shrinks to "30." here
    // and to 30 below.
    while (n > 0 && buffer[n - 1] == '0')
        --n;
    if (n > 0 && buffer[n - 1] == '.') --n;
    // A zero rate was written without a whole part, so nothing or a lone minus is left of it.
    if (n <= 0 || (n == 1 && buffer[0] == '-')) return "0";
    std::string text(buffer, static_cast<size_t>(n));
    return text;
}

bool ExportFrameRateFromText(const std::string& text, Fixed* rate) {
    size_t i = 0;
    bool negative = false;
    auto startsNumber = [](char c) { return c == '.' || c == ',' || (c >= '1' && c <= '9'); };
    // Skips signs, leading zeros and blanks; a text of nothing else, even an empty one, is the
    // valid rate 0. On a false answer *rate is left as it was.
    if (text.empty() || !startsNumber(text[0])) {
        for (; i < text.size() && !startsNumber(text[i]); ++i) {
            const char c = text[i];
            if (c == '-')
                negative = true;
            else if (c != '+' && c != '0' && c != ' ')
                return false;
        }
        if (i == text.size()) {
            *rate = 0;
            return true;
        }
    }
    uint64_t digits = 0;
    int fractionDigits = 0;
    bool separator = false, saturated = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' || c == ',') {
            if (separator) return false;
            separator = true;
        } else if (c >= '0' && c <= '9') {
            if (digits > (uint64_t{1} << 40)) {
                saturated = true;  // far above any rate; the digits that follow do not matter
                continue;
            }
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            if (separator) ++fractionDigits;
        } else {
            return false;
        }
    }
    uint64_t scale = 1;
    for (int k = 0; k < fractionDigits; ++k)
        scale *= 10;
    // Truncates: 29.97 arrives as digits 2997 and scale 100, giving 196411392 / 100 = 1964113,
    // which ExportFrameRateText still writes as 29.97.
    uint64_t value = saturated ? UINT64_MAX : (digits << 16) / scale;
    // Rates from 32768 up are held at the largest Fixed, so the negation below cannot overflow.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    *rate = negative ? -static_cast<Fixed>(value) : static_cast<Fixed>(value);
    return true;
}
