/*
 * Collects text in one heap buffer that grows on demand and is handed over at the end as an engine
 * string. Strings, integers and URL-encoded text all go through AppendBytes, while AppendChar
 * writes its byte itself; both get their room from Grow. length leaves out the terminator and
 * capacity counts it, so length stays below capacity once a buffer exists.
 */
#include "flash/core/url_builder.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "flash/core/engine_strings.h"

namespace flash {

namespace {
constexpr size_t kGrowStep = 256;
}

URLBuilder::~URLBuilder() {
    FreeStr(buffer);
}

// The buffer doubles (at least by 256 bytes), so text of n bytes costs O(n) copying.
bool URLBuilder::Grow(size_t needed) {
    if (needed <= static_cast<size_t>(capacity)) return true;
    // length and capacity are ints, so a larger buffer could not be described.
    if (needed > static_cast<size_t>(INT_MAX)) return false;
    size_t next = static_cast<size_t>(capacity) * 2;
    // From empty the first size is 256, then 512, then 1024; a first request for 1000 bytes gets
    // exactly 1000.
    if (next < static_cast<size_t>(capacity) + kGrowStep) next = static_cast<size_t>(capacity) + kGrowStep;
    if (next < needed) next = needed;
    if (next > static_cast<size_t>(INT_MAX)) next = static_cast<size_t>(INT_MAX);
    char* fresh = NewStr(next);
    // The old buffer is released only after the new one exists, so a failure here leaves the text
    // as it was.
    if (!fresh) return false;
    if (buffer) std::memcpy(fresh, buffer, static_cast<size_t>(length) + 1);
    else fresh[0] = '\0';
    FreeStr(buffer);
    buffer = fresh;
    capacity = static_cast<int>(next);
    return true;
}

void URLBuilder::AppendBytes(const char* s, size_t n) {
    while (n > 0) {
        if (Grow(static_cast<size_t>(length) + n + 1)) {
            std::memcpy(buffer + length, s, n);
            length += static_cast<int>(n);
            buffer[length] = '\0';
            return;
        }
        // No room for all of it: what fits goes in, the next byte is dropped, the rest tried again.
        const size_t room = capacity > 0 ? static_cast<size_t>(capacity - 1 - length) : 0;
        const size_t take = room < n ? room : n;
        if (take > 0) {
            std::memcpy(buffer + length, s, take);
            length += static_cast<int>(take);
            buffer[length] = '\0';
        }
        s += take;
        n -= take;
        if (n > 0) {
            ++s;
            --n;
        }
    }
}

void URLBuilder::AppendChar(char c) {
    if (length + 1 < capacity || Grow(static_cast<size_t>(length) + 2)) {
        buffer[length++] = c;
        buffer[length] = '\0';
    }
}

void URLBuilder::AppendString(const char* s) {
    if (s) AppendBytes(s, std::strlen(s));
}

void URLBuilder::AppendInt(int value, int radix) {
    if (radix < 2 || radix > 36) return;
    // The longest result is 33 characters: 32 binary digits and a sign.
    char digits[40];
    int n = 0;
    // Negated as unsigned, since negating the most negative int would overflow; it yields
    // 2147483648.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t d = magnitude % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[40];
    // The digits were made lowest first, with the sign last: -255 in radix 16 is stored as "ff-"
    // and turned into "-ff".
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    AppendBytes(text, static_cast<size_t>(n));
}

void URLBuilder::EncodeString(const char* s, bool spaceAsPlus) {
    if (!s) return;
    // Encoded a block at a time through a small buffer: three bytes at most for each source byte.
    char out[768];
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        size_t n = 0;
        // Stops while a whole three-byte escape still fits, so no escape is cut between blocks.
        while (*p && n + 3 <= sizeof out) {
            const unsigned char c = *p++;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                out[n++] = static_cast<char>(c);
            } else if (c == ' ' && spaceAsPlus) {
                out[n++] = '+';
            } else {
                out[n++] = '%';
                out[n++] = HexChar(c >> 4);
                out[n++] = HexChar(c);
            }
        }
        AppendBytes(out, n);
    }
}

char* URLBuilder::TakeText() {
    char* text = buffer ? buffer : CreateStr("");
    // The caller now owns the buffer; clearing the pointer keeps the destructor from freeing it
    // too.
    buffer = nullptr;
    length = 0;
    capacity = 0;
    return text;
}

char HexChar(int v) {
    return "0123456789ABCDEF"[v & 15];
}

int ParseHexChar(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace flash
