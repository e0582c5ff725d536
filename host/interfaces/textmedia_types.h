// The text media format, shared by everything that writes or reads it: the text media handler
// ('mhlr'/'text'), which parses it, and the exporters, transcoders, the MIDI importer and the movie
// controller, which write or read it in their own families.
//
// A text media sample is a signed 16-bit text length, the text, then modifier atoms (32-bit size
// counting the 8-byte header, 32-bit type, payload) in any order. A description of data format
// 'teXt' marks plain samples: the whole sample is text. 3GPP timed text ('tx3g' descriptions) shares
// the sample layout and several atom types, with payloads of its own.
//
// Every field of a sample, a description or an atom is big-endian: the offsets below are read and
// written only through the host's big-endian accessors (host/core/endian.h).
#pragma once

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/wired_actions.h"

// ---- Sample description formats ----
inline constexpr OSType kTextMediaType = FourCC("text");
inline constexpr OSType kTextDescriptionFormat = FourCC("text");
inline constexpr OSType kPlainTextDescriptionFormat = FourCC("teXt");
inline constexpr OSType kTimedTextDescriptionFormat = FourCC("tx3g");

// ---- The text sample description (data format 'text') ----
inline constexpr size_t kTextDescSize = 0;             // 4: 59 + the font name's length
inline constexpr size_t kTextDescFormat = 4;           // 4
inline constexpr size_t kTextDescDataRefIndex = 14;    // 2
inline constexpr size_t kTextDescDisplayFlags = 16;    // 4
inline constexpr size_t kTextDescJustification = 20;   // 4, signed
inline constexpr size_t kTextDescBackground = 24;      // 6: red, green, blue
inline constexpr size_t kTextDescDefaultBox = 30;      // 8: top, left, bottom, right
inline constexpr size_t kTextDescDefaultStyle = 38;    // 20: one style scrap element
inline constexpr size_t kTextDescFontName = 58;        // 1 + n: counted font name
inline constexpr size_t kTextDescFixedSize = 59;       // with an empty font name
inline constexpr size_t kTextDescInstanceSize = 60;    // the cleared description a handler starts with

// Justification.
inline constexpr SInt32 kTextJustLeft = 0;
inline constexpr SInt32 kTextJustCenter = 1;
inline constexpr SInt32 kTextJustRight = -1;
inline constexpr SInt32 kTextJustLeftAlso = -2;

// ---- A style scrap element (20 bytes) and a style scrap (16-bit count, then elements) ----
inline constexpr size_t kScrpSTStart = 0;        // 4, signed: first character
inline constexpr size_t kScrpSTHeight = 4;       // 2: line height
inline constexpr size_t kScrpSTAscent = 6;       // 2
inline constexpr size_t kScrpSTFont = 8;         // 2: font family number
inline constexpr size_t kScrpSTFace = 10;        // 1: face bits; one filler byte follows
inline constexpr size_t kScrpSTSize = 12;        // 2: point size
inline constexpr size_t kScrpSTColor = 14;       // 6: red, green, blue
inline constexpr size_t kScrpSTElementSize = 20;

// ---- The 3GPP timed text description ('tx3g') ----
inline constexpr size_t kTx3gDataRefIndex = 14;     // 2
inline constexpr size_t kTx3gDisplayFlags = 16;     // 4
inline constexpr size_t kTx3gHorizontalJust = 20;   // 1, signed
inline constexpr size_t kTx3gVerticalJust = 21;     // 1, signed: -1 bottom, 0 top, 1 centre
inline constexpr size_t kTx3gBackground = 22;       // 4: red, green, blue, alpha (8-bit each)
inline constexpr size_t kTx3gDefaultBox = 26;       // 8: top, left, bottom, right
inline constexpr size_t kTx3gDefaultStyle = 34;     // 12: a 3GPP style record
inline constexpr size_t kTx3gFixedSize = 46;        // the fields before the font table
inline constexpr size_t kTx3gFontTableSize = 46;    // 4: the font table box's size
inline constexpr size_t kTx3gFontTableType = 50;    // 4: 'ftab'
inline constexpr size_t kTx3gFontTableCount = 54;   // 2
inline constexpr size_t kTx3gFontTableEntries = 56; // per entry: 16-bit ID, 8-bit length, name

// Whether a stored sample description's bytes are 3GPP timed text: data format 'tx3g', or 'text' in the
// 3GPP layout (as ffmpeg writes text into .mov files), known by the font table box after the fixed fields.
inline bool VYIsTimedTextDescriptionBytes(const UInt8* d, size_t n) {
    if (!d || n < kTextDescFormat + 4) return false;
    const OSType format = LoadBE32(d + kTextDescFormat);
    if (format == kTimedTextDescriptionFormat) return true;
    if (format != kTextDescriptionFormat || n < kTx3gFontTableEntries) return false;
    const UInt32 box = LoadBE32(d + kTx3gFontTableSize);
    return LoadBE32(d + kTx3gFontTableType) == FourCC("ftab") && box >= kTx3gFontTableEntries - kTx3gFontTableSize &&
           box <= n - kTx3gFontTableSize;
}

// A 3GPP style record (12 bytes): start, end, font ID (16-bit each), face, size, then red, green,
// blue, alpha (8-bit each).
inline constexpr size_t kTx3gStyleStart = 0;
inline constexpr size_t kTx3gStyleEnd = 2;
inline constexpr size_t kTx3gStyleFont = 4;
inline constexpr size_t kTx3gStyleFace = 6;
inline constexpr size_t kTx3gStyleSize = 7;
inline constexpr size_t kTx3gStyleColor = 8;
inline constexpr size_t kTx3gStyleRecordSize = 12;

// ---- Display flags (text descriptions; 3GPP descriptions share the scrolling and karaoke bits) ----
inline constexpr UInt32 kTextDontDisplay = 0x1;
inline constexpr UInt32 kTextDontAutoScale = 0x2;
inline constexpr UInt32 kTextClipToTextBox = 0x4;
inline constexpr UInt32 kTextShrinkTextBoxToFit = 0x10;
inline constexpr UInt32 kTextScrollIn = 0x20;
inline constexpr UInt32 kTextScrollOut = 0x40;
inline constexpr UInt32 kTextHorizScroll = 0x80;
inline constexpr UInt32 kTextReverseScroll = 0x100;
inline constexpr UInt32 kTextContinuousScroll = 0x200;
inline constexpr UInt32 kTextFlowHorizontal = 0x400;
inline constexpr UInt32 kTextContinuousKaraoke = 0x800;
inline constexpr UInt32 kTextDropShadow = 0x1000;
inline constexpr UInt32 kTextAntiAlias = 0x2000;
inline constexpr UInt32 kTextKeyedText = 0x4000;
inline constexpr UInt32 kTextInverseHilite = 0x8000;
inline constexpr UInt32 kTextTextColorHilite = 0x10000;
inline constexpr UInt32 kTextVerticalText = 0x20000;
inline constexpr UInt32 kTextImageNotOpaque = 0x20000000;
inline constexpr UInt32 kTextNoHilite = 0x40000000;
// The bits a 3GPP description keeps when it becomes a text description.
inline constexpr UInt32 kTx3gKeptDisplayFlags = 0x209E0;

// ---- Modifier atoms ----
inline constexpr OSType kTextAtomStyle = FourCC("styl");
inline constexpr OSType kTextAtomFontTable = FourCC("ftab");
inline constexpr OSType kTextAtomHilite = FourCC("hlit");
inline constexpr OSType kTextAtomHiliteColor = FourCC("hclr");
inline constexpr OSType kTextAtomScrollDelay = FourCC("dlay");
inline constexpr OSType kTextAtomDropShadowOffset = FourCC("drpo");
inline constexpr OSType kTextAtomDropShadowTransparency = FourCC("drpt");
inline constexpr OSType kTextAtomTextBox = FourCC("tbox");
inline constexpr OSType kTextAtomKaraoke = FourCC("krok");
inline constexpr OSType kTextAtomWiredText = FourCC("wtxt");
inline constexpr OSType kTextAtomHypertext = FourCC("htxt");
inline constexpr OSType kTextAtomHyperlink = FourCC("href");
inline constexpr OSType kTextAtomEncoding = FourCC("encd");
inline constexpr OSType kTextAtomImage = FourCC("imag");
inline constexpr OSType kTextAtomImageDescription = FourCC("idsc");
inline constexpr OSType kTextAtomImageData = FourCC("idat");
inline constexpr OSType kTextAtomMetrics = FourCC("metr");
inline constexpr OSType kTextAtomLineData = FourCC("Ldat");
inline constexpr OSType kTextAtomCharacterData = FourCC("cdat");
inline constexpr OSType kTextAtomAlternateFonts = FourCC("altf");
inline constexpr OSType kTextAtomEvents = FourCC("evnt");
inline constexpr OSType kTextAtomFrameActions = FourCC("fram");
inline constexpr OSType kTextAtomTextWrap = FourCC("twrp");
inline constexpr OSType kTextAtomBlink = FourCC("blnk");

// The 'encd' value of Unicode text.
inline constexpr UInt32 kTextEncodingUnicode = 0x100;

// Wired text: the items of the 'wtxt' container and their actions.
inline constexpr OSType kWiredTextItem = FourCC("htxt");
inline constexpr OSType kWiredTextStart = FourCC("strt");
inline constexpr OSType kWiredTextEnd = FourCC("end ");
// (The wired atom types and action codes: host/interfaces/wired_actions.h.)
inline constexpr UInt32 kWiredActionGoToURL = kActionGoToURL;
inline constexpr UInt32 kWiredActionStatusString = kActionStatusString;

// ---- The 'metr' atom ----
inline constexpr size_t kTextMetricsBackground = 8;   // 6
inline constexpr size_t kTextMetricsFlags = 14;       // 4
inline constexpr size_t kTextMetricsOrientation = 18; // 2: 2 means vertical lines
inline constexpr size_t kTextMetricsLines = 20;       // the 'Ldat' atom
inline constexpr SInt16 kTextMetricsVertical = 2;

// ---- Media property atoms of a text media (children of the root, ID 1) ----
inline constexpr OSType kTextPropertyActionsEnabled = 105;  // 1 byte
inline constexpr OSType kTextPropertyIdleFrequency = 107;   // 4 bytes, ticks
inline constexpr OSType kTextPropertyKeyEntry = FourCC("kedt");   // 1 byte
inline constexpr OSType kTextPropertyFocusFlags = FourCC("kfoc"); // 2 bytes

// The text procedure of TextMediaSetTextProc: called with the sample's text handle, the movie, a
// display flag it may change and the reference constant.
using TextMediaProcPtr = VYStatus (*)(Handle text, void* movie, SInt16* displayFlag, RefConType refcon);

// ---- Text properties (TextMediaGetTextProperty, TextMediaSetTextProperty) ----
// Numbers 0-24; the records below are native in-memory records of the calls.
enum : SInt32 {
    kTextPropertyText = 1,             // get: appended to a handle; set: a handle of that size
    kTextPropertyTextPointer = 2,      // set: a pointer to that many bytes
    kTextPropertyStyle = 3,            // TextMediaStyleProperty
    kTextPropertySelection = 4,        // two UInt32: start, end
    kTextPropertyBackColor = 5,        // three UInt16
    kTextPropertyTextColor = 6,        // three UInt16
    kTextPropertyFace = 7,             // value
    kTextPropertyFont = 8,             // value
    kTextPropertySize = 9,             // value
    kTextPropertyAlignment = 10,       // pointer to SInt16: 0 left, 1 centre, -1 right
    kTextPropertyHilite = 11,          // TextMediaHiliteProperty
    kTextPropertyDropShadow = 12,      // TextMediaDropShadow
    kTextPropertyDisplayFlags = 13,    // value
    kTextPropertyScrollDelay = 14,     // pointer to UInt32
    kTextPropertyRelativeScroll = 15,  // pointer to a Point delta (v, h)
    kTextPropertyLinkFace = 16,        // TextMediaLinkFace
    kTextPropertyLinkColor = 17,       // TextMediaLinkColor
    kTextPropertyKey = 18,             // value: a character
    kTextPropertyMouseDown = 19,       // pointer to a Point
    kTextPropertyTextBox = 20,         // Rect
    kTextPropertyEditState = 21,       // value; get: SInt16
    kTextPropertyTextLength = 22,      // get: UInt32
    kTextPropertyActiveLink = 23,      // get: SInt16
    kTextPropertyActiveLinkText = 24,  // get: appended to a handle
};
struct TextMediaStyleProperty {
    SInt16 font;
    UInt8 face;
    UInt8 reserved;
    SInt16 size;
    UInt16 red, green, blue;
};
struct TextMediaHiliteProperty {
    UInt32 start;
    UInt32 end;
    UInt16 red, green, blue;
};
struct TextMediaDropShadow {
    SInt16 v, h;  // offset
    SInt16 transparency;
};
struct TextMediaLinkFace {
    SInt16 linkIndex;
    UInt32 face;  // the low 16 bits are used
};
struct TextMediaLinkColor {
    SInt16 linkIndex;
    UInt16 red, green, blue;
};
