// The keys of the attributes a 3GPP timed text sample gives its attributed string, which the subtitle
// renderers and a client's render callback read. Integers are 32-bit numbers; colours are dictionaries
// of the four component keys (0-255 each); boxes are dictionaries of the four box keys.
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"

extern const BKStringRef kVYSubtitleAttributeDisplayTextVerticallyKey;   // true
extern const BKStringRef kVYSubtitleAttributeFillTextRegionKey;          // true
extern const BKStringRef kVYSubtitleAttributeHorizontalJustificationKey; // -1 right, 0 left, 1 centre
extern const BKStringRef kVYSubtitleAttributeVerticalJustificationKey;   // -1 bottom, 0 top, 1 centre
extern const BKStringRef kVYSubtitleAttributeBackgroundColorKey;         // colour
extern const BKStringRef kVYSubtitleAttributeTextBoxKey;                 // box
extern const BKStringRef kVYSubtitleAttributeFontListKey;                // array of font names
extern const BKStringRef kVYSubtitleAttributeFaceStyleBoldKey;           // Boolean
extern const BKStringRef kVYSubtitleAttributeFaceStyleItalicKey;         // Boolean
extern const BKStringRef kVYSubtitleAttributeFaceStyleUnderlineKey;      // Boolean
extern const BKStringRef kVYSubtitleAttributeFontSizeKey;                // integer
extern const BKStringRef kVYSubtitleAttributeTextColorKey;               // colour
extern const BKStringRef kVYSubtitleAttributeTextWrapKey;                // integer
extern const BKStringRef kVYSubtitleAttributeForcedKey;                  // true

extern const BKStringRef kVYSubtitleAttributeColorRedComponentKey;
extern const BKStringRef kVYSubtitleAttributeColorGreenComponentKey;
extern const BKStringRef kVYSubtitleAttributeColorBlueComponentKey;
extern const BKStringRef kVYSubtitleAttributeColorAlphaComponentKey;
extern const BKStringRef kVYSubtitleAttributeBoxTopKey;
extern const BKStringRef kVYSubtitleAttributeBoxLeftKey;
extern const BKStringRef kVYSubtitleAttributeBoxBottomKey;
extern const BKStringRef kVYSubtitleAttributeBoxRightKey;

// A colour (components 0-255) or a box under key in dict; false when memory ran out.
Boolean AddColorToDictionary(BKMutableDictionaryRef dict, BKStringRef key, UInt8 red, UInt8 green, UInt8 blue,
                             UInt8 alpha);
Boolean AddRectToDictionary(BKMutableDictionaryRef dict, BKStringRef key, SInt16 top, SInt16 left, SInt16 bottom,
                            SInt16 right);
// A 32-bit integer under key.
Boolean AddIntegerToDictionary(BKMutableDictionaryRef dict, BKStringRef key, SInt32 value);
