// Records, flags and codes of the XML parser calls (type 'pars', xmlparser_glue.h).
//
// The document a parse hands back is our own record, native: links are pointers into the one
// storage block the document owns, every item of that block starts aligned for its fields, and
// lists end with a 32-bit zero (an attribute list: an identifier of 0; a content list: a kind of 0).
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

// What the parser answers besides the host's own codes; its callers (the SMIL importer among them)
// tell a document cut short from a file that is missing by these.
inline constexpr VYStatus kXMLErrEndOfText = -43;     // the text ends before an expected construct
inline constexpr VYStatus kXMLErrMalformed = kErrXMLMalformed;  // a malformed construct
inline constexpr VYStatus kXMLErrNotRegistered = -1;  // a registration names an unknown element or attribute
inline constexpr VYStatus kXMLErrEncodingRefused = -8738;

inline constexpr OSType kXMLParseComponentType = FourCC("pars");
inline constexpr OSType kXMLParserComponentSubType = FourCC("xml ");

// The identifier of an element or attribute whose name is not registered (its name is then given).
inline constexpr UInt32 kXMLUnrecognizedElementID = 0xFFFFFFFF;
inline constexpr UInt32 kXMLUnrecognizedAttributeID = 0xFFFFFFFF;

// Element flags (registration).
inline constexpr UInt32 kXMLElementAlwaysSelfContained = 1;  // its start tag ends it, even without "/>"
inline constexpr UInt32 kXMLElementPreserveWhitespace = 2;

// Parse flags.
inline constexpr UInt32 kXMLParseFlagLowerCaseNames = 1;     // names lower-cased before they are matched
inline constexpr UInt32 kXMLParseFlagAllowUnquotedValues = 2;
inline constexpr UInt32 kXMLParseFlagEventParseOnly = 4;     // no document is built
inline constexpr UInt32 kXMLParseFlagPreserveWhitespace = 8;
inline constexpr UInt32 kXMLParseFlagSourcePositions = 16;   // each stored item preceded by its position

// Value kinds of an attribute (a set at registration; one of them in a parsed attribute).
inline constexpr UInt32 kXMLAttributeValueKindCharString = 0;
inline constexpr UInt32 kXMLAttributeValueKindInteger = 1;
inline constexpr UInt32 kXMLAttributeValueKindPercent = 2;
inline constexpr UInt32 kXMLAttributeValueKindBoolean = 4;
inline constexpr UInt32 kXMLAttributeValueKindOnOff = 8;
inline constexpr UInt32 kXMLAttributeValueKindColor = 16;
inline constexpr UInt32 kXMLAttributeValueKindEnum = 32;
inline constexpr UInt32 kXMLAttributeValueKindCaseSensEnum = 64;

// Content kinds.
inline constexpr UInt32 kXMLContentTypeElement = 1;
inline constexpr UInt32 kXMLContentTypeCharData = 2;

// The marker word at the start of a storage block whose items carry source positions.
inline constexpr UInt32 kXMLSourcePositionsMarker = 0x00FF00FF;

struct XMLAttributeRecord;
struct XMLContentRecord;

// The value of a parsed attribute, by its kind.
union XMLAttributeValue {
    SInt32 number;      // integer
    SInt32 percent;     // percent: the number before the "%"
    Boolean boolean;    // boolean: false 0, true 1
    Boolean onOff;      // on/off: off 0, on 1
    RGBColor color;     // colour
    UInt32 enumType;    // enumeration: index into the kind information
};

struct XMLElementRecord {
    UInt32 identifier;                 // registered; kXMLUnrecognizedElementID; 0 for no element
    const char* name;                  // as read, only for an unregistered element
    XMLAttributeRecord* attributes;    // null for none
    XMLContentRecord* contents;        // null for none
};

struct XMLAttributeRecord {
    UInt32 identifier;                 // registered, or kXMLUnrecognizedAttributeID; 0 ends a list
    const char* name;                  // as read, only for an unregistered attribute
    UInt32 valueKind;                  // the one kind the value was converted to; 0 for a string
    XMLAttributeValue value;
    const char* valueStr;              // the value after entity conversion, always present
};

struct XMLContentRecord {
    UInt32 kind;                       // kXMLContentTypeElement or kXMLContentTypeCharData; 0 ends a list
    union {
        XMLElementRecord element;
        const char* charData;
    } actualContent;
};

struct XMLDocRecord {
    Handle xmlDataStorage;             // every name, list and text of the document, locked
    XMLElementRecord rootElement;
};
using XMLDoc = XMLDocRecord*;

// With kXMLParseFlagSourcePositions, the four bytes before every stored item.
struct XMLSourcePosition {
    UInt16 line;    // first line 1
    UInt16 column;  // first character of a line 1
};

// Event parse handlers: 0 goes on, any other status stops the parse and becomes its result.
// An attribute list is (name, value) pointer pairs ended by a null name.
using StartDocumentHandler = VYStatus (*)(void* refCon);
using EndDocumentHandler = VYStatus (*)(void* refCon);
using StartElementHandler = VYStatus (*)(const char* name, const char** atts, void* refCon);
using EndElementHandler = VYStatus (*)(const char* name, void* refCon);
using CharDataHandler = VYStatus (*)(const char* charData, void* refCon);
using PreprocessInstructionHandler = VYStatus (*)(const char* name, const char** atts, void* refCon);
using CommentHandler = VYStatus (*)(const char* comment, void* refCon);
using CDataHandler = VYStatus (*)(const char* cdata, void* refCon);

struct FSSpec;  // host/files/file_manager.h
