/*
 * Converts text between UTF-8 and UTF-16 by decoding to single code points and writing each in the
 * other form. The UTF-16 entry points differ just in how they fetch a unit; they share one
 * template loop, which encodes through VYPutUTF8. Each conversion builds a local string and moves
 * it into the caller's as its last step, so a refusal part way leaves the output untouched.
 */
#include "host/core/unicode.h"

namespace {

bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The UTF-16 units unit(0) .. unit(count - 1) as UTF-8; the one loop every form of input shares.
template <typename Unit>
bool UTF16ToUTF8(size_t count, Unit unit, std::string* out) {
    std::string s;
    // A floor, not a cap: a unit gives at least one byte but may give three, and the string then
    // grows.
    s.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = unit(i);
        if (IsHighSurrogate(cp)) {
            // The bound is tested first, so a high surrogate in the last place does not read past
            // the input.
            if (i + 1 >= count || !IsLowSurrogate(unit(i + 1))) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (IsLowSurrogate(cp)) {
            return false;
        }
        char buf[4];
        // The length is not 0 here: lone surrogates were refused above, and a pair reaches at most
        // 0x10FFFF.
        s.append(buf, VYPutUTF8(cp, buf));
    }
    *out = std::move(s);
    return true;
}

}  // namespace

size_t VYPutUTF8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Tested before the longer forms write anything; the values already answered lie below the
    // surrogates.
    if (IsHighSurrogate(cp) || IsLowSurrogate(cp) || cp > 0x10FFFF) return 0;
    if (cp < 0x10000) {
        // U+20AC takes this branch and becomes E2 82 AC.
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool VYUTF8ToUTF16(const char* text, size_t n, std::u16string* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    std::u16string s;
    s.reserve(n);
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        uint32_t cp;
        size_t extra;
        if (b < 0x80) {
            s.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            extra = 3;
        } else {
            return false;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
        }
        // Written as a subtraction so that it can't overflow; i < n keeps it from wrapping.
        if (extra > n - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t c = p[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Catches what the lead byte alone can't show: E0 80 80 decodes to 0, and F4 90 80 80 to
        // 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            s.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    *out = std::move(s);
    return true;
}

bool VYUTF16ToUTF8(const char16_t* units, size_t count, std::string* out) {
    return UTF16ToUTF8(
        count, [units](size_t i) { return uint32_t{units[i]}; }, out);
}

bool VYUTF16ToUTF8(const uint16_t* units, size_t count, std::string* out) {
    return UTF16ToUTF8(
        count, [units](size_t i) { return uint32_t{units[i]}; }, out);
}

bool VYUTF16BEToUTF8(const uint8_t* bytes, size_t size, std::string* out) {
    if (size % 2) return false;
    return UTF16ToUTF8(
        size / 2, [bytes](size_t i) { return uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]; }, out);
}
