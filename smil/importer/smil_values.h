// The readers of the SMIL attribute values the importer registers as plain strings: clock values,
// time events (clock values or element events), clip times with their SMPTE time codes, anchor
// coordinates, screen sizes and composite modes. All are total: a text they cannot read gives 0,
// no event, no clip time or no result, and the attribute then counts as absent.
//
// Numbers are read as the utilities read them (smil/util): an integer is the run of digits at the
// start of its span (no sign), a decimal the run of digits and points. Products are taken in 64 bits
// and float results held to the range of what stores them, so absurd numbers give large values,
// never undefined ones.
#pragma once

#include <cstddef>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/xmlparser_types.h"

namespace smil {

// The importer's records and every value block and string they hold are blocks of the C heap (a
// presentation makes tens of thousands of them): SMILNewBlock gives one cleared, or null without
// memory; SMILDisposeBlock releases one (null is nothing).
void* SMILNewBlock(size_t size);
void SMILDisposeBlock(void* block);
// A zero-terminated copy of the text, or of its first length bytes; null without memory.
char* SMILStrCopy(const char* text);
char* SMILStrNCopy(const char* text, SInt32 length);

inline constexpr UInt32 kSMILEventBegin = 0;
inline constexpr UInt32 kSMILEventEnd = 1;
inline constexpr UInt32 kSMILEventOffset = 2;

struct SMILTimeEvent {
    Boolean isEvent;
    float seconds;       // when not an event
    char* elementID;     // when an event: the referenced element's id (owned: SMILDisposeBlock)
    UInt32 eventKind;    // kSMILEventBegin, kSMILEventEnd or kSMILEventOffset
    float offset;        // seconds after the element's begin, with kSMILEventOffset
};

struct SMILClipTime {
    float value;
    float scale;  // seconds = value / scale
};

// Composite modes, by index.
enum : UInt32 {
    kSMILCompositeCopy = 0,
    kSMILCompositeNone = 1,
    kSMILCompositeDirect = 2,
    kSMILCompositeBlend = 3,
    kSMILCompositeTransparentColor = 4,
    kSMILCompositeAlpha = 5,
    kSMILCompositeStraightAlpha = 6,
    kSMILCompositePremultipliedWhiteAlpha = 7,
    kSMILCompositePremultipliedBlackAlpha = 8,
    kSMILCompositeStraightAlphaBlend = 9,
};

struct SMILCompositeMode {
    UInt32 mode;
    RGBColor* color;   // owned, or none
    char* parameter;   // the first text parameter as written (owned), or none
};

// Seconds of a clock value ("1.5min", "250ms", "5s", "2h", "1:02:03.5"); only the span is read.
float ParseClockValue(const char* text, SInt32 length);
// 1 and the event for "id(X)(begin)", "id(X)(end)" or "id(X)(clock value)"; 0 otherwise.
Boolean ParseElementEvent(const char* text, SMILTimeEvent* event);
// "name=value" with name npt, smpte, smpte-30-drop or smpte-25 (matched over its own length).
Boolean ParseClipTimeValue(const char* text, SInt32 length, SMILClipTime* clipTime);
// A time code in frames; 0 when drop frame is asked at a rate other than 30.
Boolean ParseTimeCode(const char* text, float framesPerSecond, Boolean dropFrame, SMILClipTime* clipTime);
// "left,top,right,bottom", each a number or, when any is, all percentages of the reference.
Boolean ParseCoordinates(const char* text, Rect* rect, const Rect* referenceRect);
// "640X480" (an upper-case X): size[0] the number after it, size[1] the number before it.
Boolean ParseDimensions(const char* text, SInt16 size[2]);
// "id(" ... ")": the id's start (3) and length.
Boolean ParseIDRef(const char* text, SInt32* start, SInt32* length);

// From a parsed element's attribute list (the attribute with that identifier): new blocks, or null
// when the attribute is absent or cannot be read. Dispose with the matching call.
SMILTimeEvent* CopyTimeEventAttribute(const XMLAttributeRecord* attributes, UInt32 number);
void DisposeTimeEvent(SMILTimeEvent* event);
SMILCompositeMode* CopyCompositeModeAttribute(const XMLAttributeRecord* attributes, UInt32 number);
void DisposeCompositeMode(SMILCompositeMode* mode);

}  // namespace smil
