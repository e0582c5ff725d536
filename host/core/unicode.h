// UTF-8 and UTF-16 conversion, strict both ways: text that is not well formed is refused,
// never repaired. Refused in UTF-8: a stray continuation byte, a lead byte with too few
// continuation bytes after it, an overlong form, a surrogate (U+D800-U+DFFF) and anything past
// U+10FFFF; in UTF-16: a high surrogate without a low one after it, a low one alone, and an odd
// number of bytes. On a refusal the call answers false and `out` is left as it was; every caller
// in the host, the bundle and the tool converts through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 bytes as UTF-16 code units.
bool VYUTF8ToUTF16(const char* text, size_t length, std::u16string* out);
inline bool VYUTF8ToUTF16(const std::string& text, std::u16string* out) {
    return VYUTF8ToUTF16(text.data(), text.size(), out);
}

// UTF-16 code units (in the machine's order) as UTF-8.
bool VYUTF16ToUTF8(const char16_t* units, size_t count, std::string* out);
bool VYUTF16ToUTF8(const uint16_t* units, size_t count, std::string* out);
inline bool VYUTF16ToUTF8(const std::u16string& units, std::string* out) {
    return VYUTF16ToUTF8(units.data(), units.size(), out);
}

// UTF-16 stored big-endian (as atoms and tags store it), `size` bytes, as UTF-8.
bool VYUTF16BEToUTF8(const uint8_t* bytes, size_t size, std::string* out);

// The UTF-8 form of one code point into out[0..3]; its length, or 0 for a surrogate or a value
// past U+10FFFF (nothing written).
size_t VYPutUTF8(uint32_t codePoint, char* out);
