/*
 * Cuts a NUL-terminated text into items that the caller pulls one by one. StartParse takes or
 * copies the text and sets position to its first byte; GetNext then empties the caller's tag,
 * fills it with new engine strings and moves position past the item. A failed read leaves position
 * at the failing item, so the next call meets it again. Text runs, element names and attributes go
 * through Unescape with the caller's entity table; declarations, DOCTYPEs and CDATA keep their
 * bytes.
 */
#include "flash/script/xml_parser.h"

#include <climits>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"

namespace flash {

// The last written \0 ends the name gt; the literal's own closing NUL is then the zero character
// byte that ends the table. Without that \0 a walk would run past the array.
const char kVYXMLEntities[] = "&amp\0\"quot\0'apos\0<lt\0>gt\0";

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when text starts with prefix, ASCII letters compared without case.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (FoldAscii(*text) != FoldAscii(*prefix)) return false;
    }
    return true;
}

char* SkipWhite(char* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

// The character of the entity named by [name, name + n), compared without case; -1 when absent.
int FindEntity(const char* name, size_t n, const char* entities) {
    if (!entities) return -1;
    for (const char* e = entities; *e;) {
        const char c = *e++;
        const size_t len = std::strlen(e);
        if (len == n) {
            size_t i = 0;
            while (i < n && FoldAscii(e[i]) == FoldAscii(name[i])) ++i;
            // Goes through unsigned char so that a character above 127 cannot turn negative and
            // look like the -1 of a missing name.
            if (i == n) return static_cast<unsigned char>(c);
        }
        e += len + 1;
    }
    return -1;
}

// A new engine string of [from, to), unescaped when asked; null when memory is short.
char* TakeText(const char* from, const char* to, const char* entities, bool unescape) {
    char* s = CreateStr(from, static_cast<long>(to - from));
    if (s && unescape) Unescape(s, entities);
    return s;
}

}  // namespace

// ---- Unescape, entities and white space ----

void Unescape(char* text, const char* entities) {
    if (!text) return;
    // r reads and w writes in one buffer. w cannot overtake r: the shortest reference that gives
    // two bytes, such as &#256;, has six characters.
    char* r = text;
    char* w = text;
    // The next ';' at or after r, found once and reused, so a text of many '&' stays linear.
    char* semi = nullptr;
    bool noMoreSemi = false;
    while (*r) {
        if (*r != '&') {
            *w++ = *r++;
            continue;
        }
        // In "a & b &lt;" the first '&' pairs with the ';' of &lt;, finds no entity named " b &lt"
        // and is copied as text; the second '&' then reuses the same ';' and gives '<'.
        if (!noMoreSemi && (!semi || semi <= r)) {
            semi = std::strchr(r + 1, ';');
            if (!semi) noMoreSemi = true;
        }
        if (noMoreSemi) {
            *w++ = *r++;
            continue;
        }
        const char* name = r + 1;
        const size_t n = static_cast<size_t>(semi - name);
        bool decoded = false;
        // Decimal digits alone are accepted: &#x41; stops at the x, i falls short of n, and the
        // text stays as it is.
        if (n >= 2 && name[0] == '#') {
            long value = 0;
            size_t i = 1;
            while (i < n && name[i] >= '0' && name[i] <= '9') {
                // Growth stops above 65535, so a long row of digits cannot overflow; i still has
                // to reach n.
                if (value <= 65535) value = value * 10 + (name[i] - '0');
                ++i;
            }
            if (i == n) {
                decoded = true;
                if (value > 65535) value = 0xFFFF;
                // Above 255 the value becomes two bytes, high byte first: &#8364; is 0x20AC and
                // gives 0x20, 0xAC.
                if (value > 255) {
                    *w++ = static_cast<char>(value >> 8 & 0xFF);
                    *w++ = static_cast<char>(value & 0xFF);
                } else {
                    *w++ = static_cast<char>(value);
                }
            }
        } else if (n > 0) {
            const int c = FindEntity(name, n, entities);
            if (c >= 0) {
                *w++ = static_cast<char>(c);
                decoded = true;
            }
        }
        if (decoded) {
            r = semi + 1;
        } else {
            *w++ = '&';
            ++r;
        }
    }
    *w = 0;
}

const char* LookupXMLEntity(char c, const char* entities) {
    if (!entities || c == 0) return nullptr;
    for (const char* e = entities; *e;) {
        const char ch = *e++;
        if (ch == c) return e;
        e += std::strlen(e) + 1;
    }
    return nullptr;
}

void CondenseWhitespace(char* text) {
    if (!text) return;
    char* w = text;
    for (char* r = text; *r;) {
        if (IsWhite(*r)) {
            while (IsWhite(*r)) ++r;
            *w++ = ' ';
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

// ---- Tags and attributes ----

XMLAttr::~XMLAttr() {
    FreeStr(name);
    FreeStr(value);
}

void XMLTag::Clear() {
    FreeStr(text);
    text = nullptr;
    while (attributes) {
        XMLAttr* next = attributes->next;
        delete attributes;
        attributes = next;
    }
    type = kVYXMLNone;
    empty = 0;
}

// The newest attribute comes first, so with x="1" x="2" the result is "2". The string still
// belongs to the tag and goes with its next Clear.
char* XMLTag::GetAttr(const char* attrName) const {
    if (!attrName) return nullptr;
    const size_t n = std::strlen(attrName);
    for (const XMLAttr* a = attributes; a; a = a->next) {
        if (std::strlen(a->name) != n) continue;
        size_t i = 0;
        while (i < n && FoldAscii(a->name[i]) == FoldAscii(attrName[i])) ++i;
        if (i == n) return a->value;
    }
    return nullptr;
}

// Reads an optional sign, then digits up to the first other character, so "12px" gives 12. Without
// the attribute or a digit it returns 0 and leaves *n alone.
int XMLTag::GetIntAttr(const char* attrName, int* n) const {
    const char* v = GetAttr(attrName);
    if (!v) return 0;
    bool negative = false;
    if (*v == '-' || *v == '+') negative = *v++ == '-';
    if (*v < '0' || *v > '9') return 0;
    long long value = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        // value stops growing once it exceeds 2147483648, well inside long long. The limit is
        // INT_MAX + 1 so that "-2147483648" is read exactly.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*v - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *n = static_cast<int>(value);
    return 1;
}

int XMLTag::AddAttr(char* attrName, char* value) {
    XMLAttr* a = EngineNew<XMLAttr>(attrName, value);
    if (!a) {
        FreeStr(attrName);
        FreeStr(value);
        return 0;
    }
    a->next = attributes;
    attributes = a;
    return 1;
}

// ---- The parser ----

XMLParser::~XMLParser() { FreeStr(text); }

// The text held before is freed first, so newText must not point into it. A null newText succeeds
// and leaves GetNext to report kVYXMLEnd.
int XMLParser::StartParse(char* newText, int copy, int ignoreWhiteSpace) {
    FreeStr(text);
    text = nullptr;
    position = nullptr;
    ignoreWhite = ignoreWhiteSpace;
    if (!newText) return 1;
    if (copy) {
        text = CreateStr(newText);
        if (!text) return 0;
    } else {
        text = newText;
    }
    position = text;
    return 1;
}

int XMLParser::GetNext(XMLTag& tag, const char* entities) {
    tag.Clear();
    for (;;) {
        if (!position || !*position) return kVYXMLEnd;
        if (ignoreWhite) {
            char* p = SkipWhite(position);
            // White space is dropped just before a tag or the end: "\n <b>" loses it, while "  hi"
            // comes back whole.
            if (*p == '<' || *p == 0) position = p;
        }
        char* const start = position;
        if (*start != '<') {
            char* p = start;
            while (*p && *p != '<') ++p;
            tag.text = TakeText(start, p, entities, true);
            if (!tag.text) return kVYXMLOutOfMemory;
            tag.type = kVYXMLText;
            position = p;
            return kVYXMLOk;
        }
        // This and the prefixes below must be tested before the element code, which would take
        // "?xml" or "!--" as a name.
        if (StartsWithNoCase(start, "<?xml")) {
            char* end = std::strstr(start + 5, "?>");
            if (!end) return kVYXMLDeclarationUnterminated;
            tag.text = TakeText(start, end + 2, entities, false);
            if (!tag.text) return kVYXMLOutOfMemory;
            tag.type = kVYXMLDeclaration;
            position = end + 2;
            return kVYXMLOk;
        }
        if (StartsWithNoCase(start, "<!DOCTYPE")) {
            char* p = start + 9;
            // Counts open angle brackets, so inner declarations do not end the DOCTYPE: <!DOCTYPE
            // a [<!ELEMENT b ANY>]> goes 1, 2, 1, 0.
            int depth = 1;
            for (; *p; ++p) {
                if (*p == '<') {
                    ++depth;
                } else if (*p == '>' && --depth == 0) {
                    break;
                }
            }
            if (!*p) return kVYXMLDoctypeUnterminated;
            tag.text = TakeText(start, p + 1, entities, false);
            if (!tag.text) return kVYXMLOutOfMemory;
            tag.type = kVYXMLDoctype;
            position = p + 1;
            return kVYXMLOk;
        }
        if (StartsWithNoCase(start, "<![CDATA[")) {
            char* end = std::strstr(start + 9, "]]>");
            if (!end) return kVYXMLCDataUnterminated;
            tag.text = TakeText(start + 9, end, entities, false);
            if (!tag.text) return kVYXMLOutOfMemory;
            tag.type = kVYXMLCData;
            position = end + 3;
            return kVYXMLOk;
        }
        if (StartsWithNoCase(start, "<!--")) {
            // The search starts behind the opening, so the dashes of "<!-->" do not close it as
            // well.
            char* end = std::strstr(start + 4, "-->");
            if (!end) return kVYXMLCommentUnterminated;
            position = end + 3;
            continue;
        }
        break;
    }

    // An element: its name, then its attributes.
    char* const start = position;
    // In </b> the slash is not followed by '>', so it joins the name: an end tag is an element
    // named "/b". In <br/> the slash ends the name.
    char* p = start + 1;
    while (*p && !IsWhite(*p) && *p != '>' && !(*p == '/' && p[1] == '>')) ++p;
    if (!*p || p == start + 1) return kVYXMLMalformedElement;
    tag.text = TakeText(start + 1, p, entities, true);
    if (!tag.text) return kVYXMLOutOfMemory;
    tag.type = kVYXMLElement;
    for (;;) {
        p = SkipWhite(p);
        if (!*p) return kVYXMLMalformedElement;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/' && p[1] == '>') {
            tag.empty = 1;
            p += 2;
            break;
        }
        char* nameStart = p;
        while (*p && !IsWhite(*p) && *p != '=' && *p != '>') ++p;
        if (!*p || p == nameStart) return kVYXMLMalformedElement;
        char* nameEnd = p;
        p = SkipWhite(p);
        if (*p != '=') return kVYXMLMalformedElement;
        p = SkipWhite(p + 1);
        const char quote = *p;
        if (quote != '"' && quote != '\'') return kVYXMLMalformedElement;
        char* valueStart = ++p;
        for (; *p != quote; ++p) {
            // A '>' may stand in a value. The test for 0 also keeps the scan for the quote inside
            // the text.
            if (*p == '<') return kVYXMLMalformedElement;
            if (*p == 0 || *p == '\n' || *p == '\r') return kVYXMLValueUnterminated;
        }
        char* name = TakeText(nameStart, nameEnd, entities, true);
        char* value = name ? TakeText(valueStart, p, entities, true) : nullptr;
        // value is null when either string failed, so one test covers both.
        if (!value) {
            FreeStr(name);
            return kVYXMLOutOfMemory;
        }
        // AddAttr takes both strings even when it fails, so they must not be freed here.
        if (!tag.AddAttr(name, value)) return kVYXMLOutOfMemory;
        ++p;
    }
    position = p;
    return kVYXMLOk;
}

}  // namespace flash
