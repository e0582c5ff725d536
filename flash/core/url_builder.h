// The growing text the engine builds URLs, query strings, paths, number texts and HTML in.
#pragma once

#include <cstddef>

namespace flash {

class URLBuilder {
public:
    URLBuilder() = default;
    ~URLBuilder();
    URLBuilder(const URLBuilder&) = delete;
    URLBuilder& operator=(const URLBuilder&) = delete;

    void AppendChar(char c);
    void AppendString(const char* s);
    // The bytes s[0..n).
    void AppendBytes(const char* s, size_t n);
    // value in radix 2 to 36 (nothing for another radix): "0" for 0, '-' and the magnitude for a
    // negative value (the most negative one included), lower-case letters above 9.
    void AppendInt(int value, int radix);
    // s URL-encoded: ASCII letters and digits as they are, a blank as '+' when spaceAsPlus is
    // set, every other byte as '%' and two upper-case hexadecimal digits.
    void EncodeString(const char* s, bool spaceAsPlus);

    // The text so far ("" before anything was appended); valid until the next append.
    const char* Text() const { return buffer ? buffer : ""; }
    // Hands the text over as an engine string (released with FreeStr) and empties the builder;
    // null when there is no text and the empty string cannot be made.
    char* TakeText();

    // Every append keeps a NUL after the text. A byte that does not fit when the buffer cannot
    // grow is dropped and the text kept.
    char* buffer = nullptr;
    int length = 0;
    int capacity = 0;

private:
    bool Grow(size_t needed);  // room for `needed` bytes, terminator included
};

// The upper-case hexadecimal digit of the low 4 bits of v.
char HexChar(int v);
// The value of a hexadecimal digit (either case), else -1.
int ParseHexChar(char c);

}  // namespace flash
