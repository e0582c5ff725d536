// The script engine's XML tokenizer: walks a NUL-terminated text and returns one item at a time
// (an element start or end tag with its attributes, a text run, an XML declaration, a DOCTYPE or
// a CDATA section; comments give nothing). Entities are decoded with a table the caller passes.
// Only each item's syntax is checked, not the nesting of elements. Every string is an engine
// string (flash/core/engine_strings.h).
#pragma once

#include <cstdint>

namespace flash {

// Item types.
inline constexpr int kVYXMLNone = 0;
inline constexpr int kVYXMLElement = 1;
inline constexpr int kVYXMLText = 3;
inline constexpr int kVYXMLDeclaration = 4;
inline constexpr int kVYXMLDoctype = 5;
inline constexpr int kVYXMLCData = 6;

// GetNext's statuses.
inline constexpr int kVYXMLOk = 0;
inline constexpr int kVYXMLEnd = -1;
inline constexpr int kVYXMLCDataUnterminated = -2;
inline constexpr int kVYXMLDeclarationUnterminated = -3;
inline constexpr int kVYXMLDoctypeUnterminated = -4;
inline constexpr int kVYXMLCommentUnterminated = -5;
inline constexpr int kVYXMLMalformedElement = -6;
inline constexpr int kVYXMLOutOfMemory = -7;
inline constexpr int kVYXMLValueUnterminated = -8;

// The engine's entity table: entries of one character byte, the name and a NUL; a NUL character
// byte ends it. amp, quot, apos, lt, gt in that order.
extern const char kVYXMLEntities[];

struct XMLAttr {
    XMLAttr(char* attrName, char* attrValue) : name(attrName), value(attrValue) {}
    ~XMLAttr();
    XMLAttr(const XMLAttr&) = delete;
    XMLAttr& operator=(const XMLAttr&) = delete;

    XMLAttr* next = nullptr;
    char* name;   // owned
    char* value;  // owned
};

struct XMLTag {
    XMLTag() = default;
    ~XMLTag() { Clear(); }
    XMLTag(const XMLTag&) = delete;
    XMLTag& operator=(const XMLTag&) = delete;

    // Frees the text and the attributes; type and empty become 0.
    void Clear();
    // The value of the first attribute whose name matches without case, or null.
    char* GetAttr(const char* attrName) const;
    // That value read as a decimal integer (saturating); 1 on success.
    int GetIntAttr(const char* attrName, int* n) const;
    // Adds at the head of the list, taking both strings; 0 (both freed) when memory is short.
    int AddAttr(char* attrName, char* value);

    char* text = nullptr;  // owned: element name, content, or the whole declaration or DOCTYPE
    int32_t type = kVYXMLNone;
    int32_t empty = 0;     // the element ended with "/>"
    XMLAttr* attributes = nullptr;  // newest first
};

class XMLParser {
public:
    XMLParser() = default;
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Frees the text held before; takes a copy of text (copy 1) or text itself (copy 0, an engine
    // string it then owns and frees). 0 when the copy cannot be made (nothing to parse then).
    int StartParse(char* newText, int copy, int ignoreWhiteSpace);
    // Clears tag and reads the next item into it; a status (kVYXMLOk, kVYXMLEnd, or a failure).
    int GetNext(XMLTag& tag, const char* entities);

    char* text = nullptr;      // owned
    char* position = nullptr;  // next byte
    int32_t ignoreWhite = 0;
};

// Decodes entities in place (the result is never longer).
void Unescape(char* text, const char* entities);
// The entity name for character c, or null.
const char* LookupXMLEntity(char c, const char* entities);
// In place, every run of spaces, tabs, line feeds and carriage returns becomes one space.
void CondenseWhitespace(char* text);

}  // namespace flash
