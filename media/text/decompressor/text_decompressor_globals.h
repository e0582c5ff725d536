// The text decompressor's instance record and routines (media/text/decompressor/text_decompressor.h
// says what the component does). Fields are in the component's documented order; the arrays are
// native vectors, the boxes and matrices native copies of the frame's big-endian fields.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/text/glyphery.h"

// A 16.16 value from a wider sum, saturated: a frame's boxes may be as large as 16.16 goes.
inline Fixed SaturateFixed(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One highlight record as it arrived ('hlit', native copy of the 20-byte stored record).
struct TextHighlight {
    UInt32 start;  // first code unit
    UInt32 end;    // code unit after the range
    UInt32 kind;   // kTextHighlight...
    UInt16 alpha, red, green, blue;
};

// A run list: one style per run of lengths[i] code units.
struct TextRunList {
    std::vector<UInt32> lengths;
    std::vector<GYUStyle> styles;
    std::vector<uint8_t> ownColour;  // override runs: 1 where a highlight gave the run its own colour
    size_t Count() const { return lengths.size(); }
};

struct TextGlypheryGlobals {
    ComponentInstance self = nullptr;
    CGrafPtr port = nullptr;                // destination port of the last draw
    FixedRect textBox{};                    // 'tovr': cleared, filled, bordered and composited
    FixedRect transformedTextBox{};         // valid only during a draw or hit test
    FixedRect drawBox{};                    // 'todr' (or the text box): lines wrap to it
    FixedRect transformedDrawBox{};         // valid only during a draw or hit test
    Handle text = nullptr;                  // 'totd', UTF-16 code units
    std::vector<uint8_t> styleStream;       // the flattened style runs (big-endian)
    MatrixRecord matrix{};                  // decompression matrix of the last call
    RGBColor firstRunColour{};              // the offscreen's fore colour while drawing
    std::array<RGBColor, 4> borderColours{};  // top, left, right, bottom
    UInt16 backgroundAlpha = 0;             // non-zero: the text box is filled, opaque
    RGBColor backgroundColour{};            // also the layout's un-highlight colour
    std::array<UInt16, 4> shadowColour{};   // alpha, red, green, blue
    std::array<Pattern, 4> borderPatterns{};
    UInt32 systemVersion = 0;               // Gestalt 'sysv', read in Open
    SInt16 verticalMode = 0;                // 0 horizontal, 1 columns right to left, else left to right
    SInt16 horizontalAlignment = 0;         // 2 centred, 3 end, else start
    SInt16 verticalAlignment = 0;           // 2 centred, 3 bottom, else top
    SInt16 borderSides = 0;                 // bit 0 top, 1 left, 2 right, 3 bottom
    std::array<SInt16, 4> borderKinds{};    // a side is drawn only above 1
    std::array<Fixed, 4> borderThicknesses{};
    Fract flushFactor = 0;                  // 0 start, 0.5 centred, 1 end
    Fract justificationFactor = 0;          // 0 or 1 (full justification)
    MatrixRecord shadowMatrix{};            // 2x2: the shadow's font matrix; translation: its offset
    SInt32 transferMode = 0;                // low 16 bits used
    RgnHandle maskRegion = nullptr;         // the destination mask of the last draw (the caller's; may be null)
    std::vector<TextHighlight> highlights;  // from 'hlit'
    std::vector<UInt32> sourceSeeds;        // 'todr', 'hlit', 'tsbc', 'tsbo', 'tsdc', 'tsdm', 'tsfc' (empty: none yet)
    UInt32 textLength = 0;                  // code units laid out (the sum of the run lengths)
    std::vector<UInt32> lineEnds;           // one past each line's last code unit
    std::vector<std::array<Fixed, 2>> lineMetrics;  // ascent, descent per line
    TextRunList baseRuns;
    TextRunList overrideRuns;               // text-colour overrides of the highlights (empty: none)
    bool hasOverrides = false;
    std::vector<GYUStyle> shadowStyles;     // one per base run with a drop shadow
    GYUTextLayout layout = nullptr;
    Handle supportedPixelTypes = nullptr;   // k32ARGBPixelFormat, 0

    size_t LineCount() const { return lineEnds.size(); }
    UInt32 LineStart(size_t i) const { return i == 0 ? 0 : lineEnds[i - 1]; }
};

// --- Frame (text_decompressor_frame.cpp) ----------------------------------------------------------
VYStatus TextGlypheryOpen(TextGlypheryGlobals* g, ComponentInstance self);
VYStatus TextGlypheryClose(TextGlypheryGlobals* g, ComponentInstance self);
VYStatus TextGlypheryVersion(TextGlypheryGlobals* g);
VYStatus TextGlypheryGetCodecInfo(TextGlypheryGlobals* g, CodecInfo* info);
VYStatus TextGlypheryPreDecompress(TextGlypheryGlobals* g, CodecDecompressParams* p);
VYStatus TextGlypheryBandDecompress(TextGlypheryGlobals* g, CodecDecompressParams* p);
// Frees everything a layout build made (the styles must be disposed beforehand: DisposeTextStyles).
void clearBuffers(TextGlypheryGlobals* g);
void DisposeTextStyles(TextGlypheryGlobals* g);
// Lays the frame out (the rebuild of BandDecompress): data is the frame's flat atom list.
VYStatus TextGlypheryBuildLayout(TextGlypheryGlobals* g, const uint8_t* data, Size size);

// --- Drawing (text_decompressor_draw.cpp) ---------------------------------------------------------
void PreDraw(TextGlypheryGlobals* g);
void PostDraw(TextGlypheryGlobals* g);
VYStatus DrawNormal(TextGlypheryGlobals* g);
VYStatus SetStyleRunMatrix(const GYUStyle* styles, size_t count, const MatrixRecord& matrix);
// Total height H (whole pixels) and the line offset off(L) (16.16); off of a line past the last
// repeats the last line's metrics.
int32_t TextTotalHeight(const TextGlypheryGlobals* g);
Fixed TextTotalHeight16(const TextGlypheryGlobals* g);
Fixed TextLineOffset(const TextGlypheryGlobals* g, size_t line);
void getDrawingOrigin(const TextGlypheryGlobals* g, const FixedRect& box, SInt16 line, Fixed* x, Fixed* y);
VYStatus localSetHighlightColor(TextGlypheryGlobals* g, const RGBColor& colour);
// The integer rectangle of a segment's glyph bounds drawn at (x, y).
VYStatus TextSegmentRect(const TextGlypheryGlobals* g, Fixed x, Fixed y, UInt32 start, UInt32 length, Rect* r);
// Sets the layout's run styles from a run list.
VYStatus SetLayoutRuns(TextGlypheryGlobals* g, const TextRunList& runs);
VYStatus SetLayoutRuns(TextGlypheryGlobals* g, const std::vector<UInt32>& lengths, const std::vector<GYUStyle>& styles);

// --- Hit testing and sources (text_decompressor_hittest.cpp) --------------------------------------
VYStatus TextGlypheryHitTestDataWithFlags(TextGlypheryGlobals* g, ImageDescriptionHandle desc, void* data,
                                          Size dataSize, Point where, int32_t* hit, int32_t flags);
VYStatus TextGlypherySourceChanged(TextGlypheryGlobals* g, uint32_t majorSeed, uint32_t minorSeed,
                                   CDSequenceDataSourcePtr sources, int32_t* flagsOut);
VYStatus overrideStyle(TextGlypheryGlobals* g, UInt32 start, UInt32 end, GYUAttributeTag tag, ByteCount size,
                       const void* value);
Fixed GetTotalWidth(const TextGlypheryGlobals* g);
