// The XML parser's instance record, its registration tables, and the routines of its selectors
// and of its two parses (xml_parser.cpp holds the selector table).
//
// The text a parse works on is the zero-terminated buffer that XMLParse_DataRef read (every scan
// stops at the first zero byte). Both parses keep their open elements on a stack on the heap, so
// the depth of a document is bounded by its length, not by the thread's stack.
#pragma once

#include <cstddef>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/xmlparser_types.h"
#include "host/movies/movies.h"

// Registration entries: arrays of these, each ended by an entry whose identifier is 0
// (smil/util AddToArray). An entry's namespace is the namespace table's index + 1 (0 for none):
// the table moves as it grows, so no entry points into it.
struct XMLNameSpaceEntry {
    UInt32 identifier;
    char* url;
    char* prefix;  // null until a document declares the namespace; ends with ":"
};

struct XMLAttributeEntry {
    UInt32 identifier;
    char* name;
    SInt32 nameSpace;
    UInt32 valueKinds;
    void* kindInfo;  // the caller's, not owned: the packed enumeration list
};

struct XMLElementEntry {
    UInt32 identifier;
    UInt32 flags;
    SInt32 nameSpace;
    char* name;
    XMLAttributeEntry* attributes;
    SInt32 attributeCount;
};

struct XMLParseGlobals {
    ComponentInstance self;
    SInt32 errorLine;
    unsigned char errorText[256];  // length byte and characters
    XMLElementEntry* elements;
    SInt32 elementCount;
    XMLNameSpaceEntry* nameSpaces;
    SInt32 nameSpaceCount;
    UInt32 offset;
    UInt32 limit;
    StartDocumentHandler startDocument;
    EndDocumentHandler endDocument;
    StartElementHandler startElement;
    EndElementHandler endElement;
    CharDataHandler charData;
    PreprocessInstructionHandler preprocessInstruction;
    CDataHandler cdata;
    CommentHandler comment;
    void* refCon;
    UInt32 textEncoding;
    Handle lineTable;  // during a parse with kXMLParseFlagSourcePositions only
    Boolean allowPersistentCaching;
    VYSecurityPolicy securityPolicy;
};

inline constexpr UInt32 kXMLParserVersion = 0x00010013;
inline constexpr UInt32 kXMLTextEncodingUTF8 = 0x08000100;

// ---- Selector routines (xml_registration.cpp, xml_read.cpp) ----
VYStatus XMLParse_Open(XMLParseGlobals* g, ComponentInstance self);
VYStatus XMLParse_Close(XMLParseGlobals* g, ComponentInstance self);
VYStatus XMLParse_Version(XMLParseGlobals* g);
VYStatus XMLParse_GetComponentPropertyInfo(XMLParseGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags);
VYStatus XMLParse_GetComponentProperty(XMLParseGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed);
VYStatus XMLParse_SetComponentProperty(XMLParseGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus XMLParse_DataRef(XMLParseGlobals* g, Handle dataRef, OSType dataRefType, UInt32 parseFlags,
                          XMLDoc* document);
VYStatus XMLParse_File(XMLParseGlobals* g, const FSSpec* fileSpec, UInt32 parseFlags, XMLDoc* document);
VYStatus XMLParse_DisposeXMLDoc(XMLParseGlobals* g, XMLDoc document);
VYStatus XMLParse_GetDetailedParseError(XMLParseGlobals* g, SInt32* errorLine, StringPtr errDesc);
VYStatus XMLParse_AddElement(XMLParseGlobals* g, char* elementName, UInt32 nameSpaceID, UInt32* elementID,
                             SInt32 elementFlags);
VYStatus XMLParse_AddAttribute(XMLParseGlobals* g, UInt32 elementID, UInt32 nameSpaceID, char* attributeName,
                               UInt32* attributeID);
VYStatus XMLParse_AddMultipleAttributes(XMLParseGlobals* g, UInt32 elementID, UInt32* nameSpaceIDs,
                                        char* attributeNames, UInt32* attributeIDs);
VYStatus XMLParse_AddAttributeAndValue(XMLParseGlobals* g, UInt32 elementID, UInt32 nameSpaceID,
                                       char* attributeName, UInt32* attributeID, UInt32 attributeValueKind,
                                       void* attributeValueKindInfo);
VYStatus XMLParse_AddMultipleAttributesAndValues(XMLParseGlobals* g, UInt32 elementID, UInt32* nameSpaceIDs,
                                                 char* attributeNames, UInt32* attributeIDs,
                                                 UInt32* attributeValueKinds, void** attributeValueKindInfos);
VYStatus XMLParse_AddAttributeValueKind(XMLParseGlobals* g, UInt32 elementID, UInt32 attributeID,
                                        UInt32 attributeValueKind, void* attributeValueKindInfo);
VYStatus XMLParse_AddNameSpace(XMLParseGlobals* g, char* nameSpaceURL, UInt32* nameSpaceID);
VYStatus XMLParse_SetOffsetAndLimit(XMLParseGlobals* g, UInt32 offset, UInt32 limit);
VYStatus XMLParse_SetEventParseRefCon(XMLParseGlobals* g, void* refCon);
VYStatus XMLParse_SetStartDocumentHandler(XMLParseGlobals* g, StartDocumentHandler handler);
VYStatus XMLParse_SetEndDocumentHandler(XMLParseGlobals* g, EndDocumentHandler handler);
VYStatus XMLParse_SetStartElementHandler(XMLParseGlobals* g, StartElementHandler handler);
VYStatus XMLParse_SetEndElementHandler(XMLParseGlobals* g, EndElementHandler handler);
VYStatus XMLParse_SetCharDataHandler(XMLParseGlobals* g, CharDataHandler handler);
VYStatus XMLParse_SetPreprocessInstructionHandler(XMLParseGlobals* g, PreprocessInstructionHandler handler);
VYStatus XMLParse_SetCommentHandler(XMLParseGlobals* g, CommentHandler handler);
VYStatus XMLParse_SetCDataHandler(XMLParseGlobals* g, CDataHandler handler);

// Renames every registered attribute of the namespace to its prefix followed by its name.
VYStatus RecalculateAttributesInNameSpace(XMLParseGlobals* g, SInt32 nameSpaceIndex);

// ---- The parses (xml_document.cpp, xml_events.cpp) ----
VYStatus ParseBuffer(XMLParseGlobals* g, char* text, UInt32 parseFlags, XMLDocRecord* document);
VYStatus ParseBufferEventParse(XMLParseGlobals* g, char* text, UInt32 parseFlags);

// ---- Lexical pieces shared by both parses (xml_lexer.cpp) ----
inline constexpr char kXMLElementNameEnd[] = "\t\n\r />";
inline constexpr char kXMLAttributeNameEnd[] = "\t\n\r =";
inline constexpr char kXMLNameSpaceURLEnd[] = "\t\n\r =\"";
inline constexpr char kXMLWhitespace[] = "\t\n\r ";

// Each moves *pos (from where it is) and answers 0, or kXMLErrEndOfText when the text ends first.
VYStatus SkipToTag(const char* text, size_t* pos);
VYStatus FindChar(const char* text, size_t* pos, char c);
VYStatus FindOneOf(const char* text, size_t* pos, const char* set);
VYStatus FindNotOneOf(const char* text, size_t* pos, const char* set);
VYStatus FindString(const char* text, size_t* pos, const char* s);
// Moves *pos past the end of the construct starting at tagStart (a CDATA section, a comment, another
// declaration, a processing instruction or a tag); kXMLErrEndOfText when the text ends first.
VYStatus FindTagEnd(const char* text, size_t tagStart, size_t* pos);
// Copies the text into the handle with the predefined and numeric references replaced; the
// handle's size becomes the converted length.
VYStatus ConvertEntityReference(UInt32 textEncoding, const char* text, SInt32 length, Handle destination);
// The same into a growable block that keeps its capacity from call to call (the parses' scratch).
struct XMLScratch {
    char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ~XMLScratch();
    bool Reserve(size_t n);
};
VYStatus ConvertEntityReferenceInto(UInt32 textEncoding, const char* text, size_t length, XMLScratch* out);
// The parse error's words for a status of ConvertEntityReferenceInto: out of memory, or a character
// reference (kXMLErrMalformed) that names no Unicode character.
const char* EntityReferenceFailure(VYStatus err);
// Normalises the whitespace of the zero-terminated text in place.
void CollapseWhitespace(char* text);
// Types the value text by the registered kinds (tried in the order 1, 2, 4, ... 64).
void ParseAttributeValue(XMLAttributeRecord* attribute, const char* valueText, SInt32 length, UInt32 valueKinds,
                         const void* kindInfo);
Boolean IsInteger(const char* text, SInt32 length);
Boolean IsPercent(const char* text, SInt32 length);
// The line of a failure at the position, as the parses report it.
SInt32 ConvertPositionToLine(const char* text, size_t position);
VYStatus BuildSourceLineTable(const char* text, Handle* table);
void LookupLineTable(Handle table, size_t position, UInt16* line, UInt16* column);
void SetErrorString(XMLParseGlobals* g, const char* text);
