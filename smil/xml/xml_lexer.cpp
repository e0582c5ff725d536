// The lexical pieces both parses share: scanning, tag ends, entity references, whitespace, typing
// attribute values, and the lines of failures and of stored items.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/util/smil_utils.h"
#include "smil/xml/xml_parser_routines.h"

using namespace smil;

// Scans null-terminated text by byte position and converts what the scan finds. The finders move
// the caller's position only on success, so after a failure it still marks where the search began,
// which the event parse turns into a line number. Entity conversion fills a scratch buffer that
// its caller can reuse, so a result lasts only until the next conversion into it. Source positions
// become lines in two ways: by a scan from the start, or by a binary search in a table built
// beforehand.
VYStatus SkipToTag(const char* text, size_t* pos) {
    return FindChar(text, pos, '<');
}

VYStatus FindChar(const char* text, size_t* pos, char c) {
    const char* p = std::strchr(text + *pos, c);
    if (!p) return kXMLErrEndOfText;
    *pos = static_cast<size_t>(p - text);
    return kErrNone;
}

// The span stops at the terminator as well as at a character of the set, so landing on the
// terminator means none was found. A character of the set already at the position is a match and
// leaves it where it is.
VYStatus FindOneOf(const char* text, size_t* pos, const char* set) {
    const size_t n = *pos + std::strcspn(text + *pos, set);
    if (!text[n]) return kXMLErrEndOfText;
    *pos = n;
    return kErrNone;
}

VYStatus FindNotOneOf(const char* text, size_t* pos, const char* set) {
    const size_t n = *pos + std::strspn(text + *pos, set);
    if (!text[n]) return kXMLErrEndOfText;
    *pos = n;
    return kErrNone;
}

// By the first character and then the rest, so that the scan reads only up to the match (a search
// that measures the whole remaining text first makes a parse quadratic in the text's length).
VYStatus FindString(const char* text, size_t* pos, const char* s) {
    // The string sought must have at least one character, since its first is matched apart and the
    // rest is measured from the second.
    const size_t rest = std::strlen(s + 1);
    for (const char* p = text + *pos; (p = std::strchr(p, s[0])) != nullptr; ++p) {
        if (std::strncmp(p + 1, s + 1, rest) == 0) {
            *pos = static_cast<size_t>(p - text);
            return kErrNone;
        }
    }
    return kXMLErrEndOfText;
}

// The opening characters choose the closing mark, and the search starts at *pos, not at tagStart.
// For `<a b="1">` at 0 the ">" is at 8, so the result is 9, one past it. A plain tag ends at its
// first ">", even one between quotes. In "<!-->" the closing mark overlaps the opening one, so
// callers must allow for an empty or negative span between them.
VYStatus FindTagEnd(const char* text, size_t tagStart, size_t* pos) {
    const char* t = text + tagStart;
    const char* end = ">";
    if (std::strncmp(t, "<![CDATA[", 9) == 0) end = "]]>";
    else if (std::strncmp(t, "<!--", 4) == 0) end = "-->";
    else if (std::strncmp(t, "<?", 2) == 0) end = "?>";
    size_t p = *pos;
    if (VYStatus err = FindString(text, &p, end)) return err;
    *pos = p + std::strlen(end);
    return kErrNone;
}

// ---- Entity references ----

XMLScratch::~XMLScratch() {
    std::free(bytes);
}

// Growth at least doubles the block: a first request for 10 bytes gives 64, and a later one for 65
// gives 128. When realloc fails the old block and capacity stand, so the destructor still frees
// the right pointer.
bool XMLScratch::Reserve(size_t n) {
    if (n <= capacity) return true;
    const size_t grown = std::max({n, capacity * 2, size_t{64}});
    char* p = static_cast<char*>(std::realloc(bytes, grown));
    if (!p) return false;
    bytes = p;
    capacity = grown;
    return true;
}

namespace {

struct Entity {
    const char* name;  // after the "&", with its semicolon
    size_t length;
    char character;
};
// With the semicolon part of each name, "quot;" cannot match the start of "quote;", and a name
// lacking its semicolon is left as text. Matching is case-sensitive.
constexpr Entity kEntities[] = {
    {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"apos;", 5, '\''}, {"quot;", 5, '"'}, {"quote;", 6, '"'}, {"amp;", 4, '&'},
};

}  // namespace

// Makes a single pass that copies runs up to each "&" and then replaces the reference there.
// Output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". After an error the buffer
// holds a partial result.
VYStatus ConvertEntityReferenceInto(UInt32 textEncoding, const char* text, size_t length, XMLScratch* out) {
    out->size = 0;
    // The converted text is never longer than the original but for numeric references, each
    // at most four UTF-8 bytes for the three or more characters it replaces.
    if (!out->Reserve(length + 1)) return kErrMemFull;
    size_t i = 0;
    while (i < length) {
        const void* amp = std::memchr(text + i, '&', length - i);
        const size_t run = amp ? static_cast<size_t>(static_cast<const char*>(amp) - (text + i)) : length - i;
        std::memcpy(out->bytes + out->size, text + i, run);
        out->size += run;
        i += run;
        if (i >= length) break;
        // At an "&".
        const size_t rest = length - i - 1;
        const char* after = text + i + 1;
        bool replaced = false;
        for (const Entity& e : kEntities) {
            if (e.length <= rest && std::memcmp(after, e.name, e.length) == 0) {
                out->bytes[out->size++] = e.character;
                // Steps over the "&" and the name: in "a&lt;b" i goes from 1 to 5, at the "b".
                i += 1 + e.length;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (rest >= 1 && after[0] == '#') {
            // The ";" is looked for within the text's span only.
            const void* semi = std::memchr(after, ';', rest);
            if (semi) {
                // end counts the characters between the "&" and the ";". For "&#x41;" it is 4, the
                // digits start at 2, "41" is read in base 16 as 65, and i advances by 6.
                const size_t end = static_cast<size_t>(static_cast<const char*>(semi) - after);
                const bool hex = end >= 2 && (after[1] == 'x' || after[1] == 'X');
                const size_t digits = hex ? 2 : 1;
                const UInt32 value = end > digits
                                         ? ParseInteger(after + digits, static_cast<SInt32>(end - digits), hex ? 16 : 10)
                                         : 0;
                if (textEncoding == kXMLTextEncodingUTF8) {
                    UInt8 bytes[4];
                    BKIndex count = 0;
                    // A reference to no character (past U+10FFFF, a surrogate) is malformed text.
                    if (VYConvertCharacterToBytes(value, kBKStringEncodingUTF8, bytes, 4, &count) != kErrNone)
                        return kXMLErrMalformed;
                    std::memcpy(out->bytes + out->size, bytes, static_cast<size_t>(count));
                    out->size += static_cast<size_t>(count);
                    i += 1 + end + 1;
                    continue;
                }
                // In other encodings a reference becomes one byte, so a value above 255 falls
                // through and stays in the text as written.
                if (value <= 255) {
                    out->bytes[out->size++] = static_cast<char>(value);
                    i += 1 + end + 1;
                    continue;
                }
            }
        }
        // An "&" that starts no convertible reference is kept as an ordinary character, and the
        // scan resumes right after it.
        out->bytes[out->size++] = '&';
        ++i;
    }
    // The terminator is not counted in size; the extra byte reserved at the start leaves room for
    // it.
    out->bytes[out->size] = 0;
    return kErrNone;
}

const char* EntityReferenceFailure(VYStatus err) {
    return err == kErrMemFull ? "Out of memory" : "Character reference to no Unicode character";
}

// The destination is resized only after the conversion has succeeded, and it receives the bytes
// without a terminator. A length of 0 is accepted and empties it.
VYStatus ConvertEntityReference(UInt32 textEncoding, const char* text, SInt32 length, Handle destination) {
    if (!text || !destination || length < 0) return kErrParam;
    XMLScratch scratch;
    if (VYStatus err = ConvertEntityReferenceInto(textEncoding, text, static_cast<size_t>(length), &scratch))
        return err;
    if (VYStatus err = VYSetHandleSize(destination, static_cast<Size>(scratch.size))) return err;
    if (scratch.size) std::memcpy(*destination, scratch.bytes, scratch.size);
    return kErrNone;
}

// ---- Whitespace ----

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Works in place, which is possible because the output never overtakes the reading position. Inner
// runs become one space, while a leading or trailing run goes unless it is exactly one space: "\n
// a  b " becomes "a b ".
void CollapseWhitespace(char* text) {
    char* out = text;
    const char* p = text;
    bool first = true;
    while (*p) {
        if (!IsSpace(*p)) {
            *out++ = *p++;
            first = false;
            continue;
        }
        const char* run = p;
        while (IsSpace(*p)) ++p;
        const bool single = p - run == 1 && *run == ' ';
        if (first || !*p) {
            if (single) *out++ = ' ';  // a leading or trailing run of exactly one space stays
        } else {
            *out++ = ' ';
        }
        first = false;
    }
    *out = 0;
}

// ---- Typing values ----

Boolean IsInteger(const char* text, SInt32 length) {
    // Digits only, so a sign fails. A null character within the length ends the check early.
    if (length <= 0 || !text[0]) return false;
    for (SInt32 i = 0; i < length && text[i]; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

Boolean IsPercent(const char* text, SInt32 length) {
    if (length < 2 || static_cast<SInt32>(std::strlen(text)) < length || text[length - 1] != '%') return false;
    for (SInt32 i = 0; i < length - 1; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Kinds are tried from the lowest bit up and the first that fits wins, so their bit order is their
// priority. If none fits, the attribute is left untouched.
void ParseAttributeValue(XMLAttributeRecord* attribute, const char* valueText, SInt32 length, UInt32 valueKinds,
                         const void* kindInfo) {
    static const char* const kBooleans[] = {"false", "true", nullptr};
    static const char* const kOnOff[] = {"off", "on", nullptr};
    char stack[64];
    char* lower = length < static_cast<SInt32>(sizeof stack) ? stack : MallocStrNCopy(valueText, length);
    if (!lower) return;  // no memory: the value stays a string
    if (lower == stack) {
        std::memcpy(stack, valueText, static_cast<size_t>(length));
        stack[length] = 0;
    }
    LowerNCase(lower, length);
    const auto* info = static_cast<const char*>(kindInfo);
    for (UInt32 kind = 1; kind <= kXMLAttributeValueKindCaseSensEnum; kind <<= 1) {
        if (!(valueKinds & kind)) continue;
        // Serves as both match flag and value: 0 or more means a match, so "false" at index 0
        // still counts.
        SInt32 index = -1;
        switch (kind) {
        case kXMLAttributeValueKindInteger:
            if (IsInteger(lower, length)) {
                attribute->value.number = static_cast<SInt32>(ParseInteger(lower, length, 10));
                index = 0;
            }
            break;
        case kXMLAttributeValueKindPercent:
            if (IsPercent(lower, length)) {
                attribute->value.percent = static_cast<SInt32>(ParseInteger(lower, length - 1, 10));
                index = 0;
            }
            break;
        case kXMLAttributeValueKindBoolean:
            if ((index = FindUnterminatedStringInArray(lower, length, kBooleans)) >= 0)
                attribute->value.boolean = static_cast<Boolean>(index);
            break;
        case kXMLAttributeValueKindOnOff:
            if ((index = FindUnterminatedStringInArray(lower, length, kOnOff)) >= 0)
                attribute->value.onOff = static_cast<Boolean>(index);
            break;
        case kXMLAttributeValueKindColor: {
            RGBColor c{};
            if (ParseColorStr(lower, &c)) {
                attribute->value.color = c;
                index = 0;
            }
            break;
        }
        case kXMLAttributeValueKindEnum:
            if (info && (index = FindUnterminatedStringInPackedStringArray(lower, length, info)) >= 0)
                attribute->value.enumType = static_cast<UInt32>(index);
            break;
        case kXMLAttributeValueKindCaseSensEnum:
            // Compares the original text, not the lowercased copy, to keep case significant.
            if (info && (index = FindUnterminatedStringInPackedStringArray(valueText, length, info)) >= 0)
                attribute->value.enumType = static_cast<UInt32>(index);
            break;
        default:
            break;
        }
        if (index >= 0) {
            attribute->valueKind = kind;
            break;
        }
    }
    if (lower != stack) DisposePtr(lower);
}

// ---- Lines ----

SInt32 ConvertPositionToLine(const char* text, size_t position) {
    const char breakChar = std::strchr(text, '\r') ? '\r' : '\n';
    SInt32 line = 1;
    for (const char* p = text; (p = std::strchr(p, breakChar)) != nullptr; ++p, ++line)
        if (static_cast<size_t>(p - text) >= position) return line;
    return 0;
}

// The table holds its entry count, then -1, each break's position and the text's length. "ab\ncd"
// gives 3, -1, 2, 5. The caller owns the handle, which is stored only on success.
VYStatus BuildSourceLineTable(const char* text, Handle* table) {
    const size_t length = std::strlen(text);
    SInt32 breaks = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n') ++breaks;
    Handle h = NewHandle(static_cast<Size>((static_cast<size_t>(breaks) + 3) * sizeof(SInt32)));
    if (!h) return MemErrorOr(kErrMemFull);
    auto* e = reinterpret_cast<SInt32*>(*h);
    e[0] = breaks + 2;
    e[1] = -1;
    SInt32 n = 2;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n') e[n++] = static_cast<SInt32>(i);
    e[n] = static_cast<SInt32>(length);
    *table = h;
    return kErrNone;
}

void LookupLineTable(Handle table, size_t position, UInt16* line, UInt16* column) {
    *line = *column = 0;
    if (!table) return;
    const auto* e = reinterpret_cast<const SInt32*>(*table);
    const SInt32 count = e[0];
    const SInt32* entries = e + 1;
    const auto pos = static_cast<SInt64>(position);
    // The entry k with entries[k] < pos <= entries[k + 1].
    SInt32 lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const SInt32 mid = lo + (hi - lo) / 2;
        if (entries[mid] < pos) lo = mid;
        else hi = mid;
    }
    *line = static_cast<UInt16>(lo + 1);
    *column = static_cast<UInt16>(pos - entries[lo]);
}

// Stores a length byte followed by at most 255 characters with no terminator; longer messages are
// cut, and null clears the message.
void SetErrorString(XMLParseGlobals* g, const char* text) {
    if (!text) {
        g->errorText[0] = 0;
        return;
    }
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    g->errorText[0] = static_cast<unsigned char>(n);
    std::memcpy(g->errorText + 1, text, n);
}
