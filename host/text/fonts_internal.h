// Shared by the host's text code (ports, text-editing records, layouts): faces resolved for a size
// and style, shaping with HarfBuzz, glyph images rendered with FreeType under the registry's lock,
// and byte text turned into UTF-16.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/text/fonts.h"

namespace vistrel::text {

// A family, size and face byte resolved against the registry.
struct ResolvedFont {
    GYFontID id = 0;     // the face drawn
    int32_t size = 12;   // pixels per em (points at 72 dpi)
    bool synthBold = false;
    bool synthItalic = false;
    bool underline = false;
    int32_t extraAdvance = 0;  // 1/64 pixel added to every glyph's advance (condense, extend, bold)
};
// An unknown family takes the application font's faces, a size of 0 or less the default size. False
// only when no face at all is registered.
bool ResolveFont(FontFamilyID family, StyleField face, int32_t size, ResolvedFont* out);
// As ResolveFont from a face ID (its family's other faces are not consulted).
bool ResolveFace(GYFontID id, StyleField face, int32_t size, ResolvedFont* out);

struct ShapedGlyph {
    uint32_t glyph;
    uint32_t cluster;  // the UTF-16 unit the glyph starts at
    int32_t x;         // the pen position of the glyph's origin, 1/64 pixel, from the run's start
    int32_t dx, dy;    // HarfBuzz's offsets, 1/64 pixel (dy up)
    int32_t advance;   // including the font's extra advance
};
// Shapes text (left to right, scripts and direction guessed from it) and returns the run's advance
// in 1/64 pixel. glyphs may be null when only the advance is wanted.
int32_t Shape(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<ShapedGlyph>* glyphs);
// As Shape, top to bottom (HarfBuzz's vertical direction): x is the pen's distance down the column,
// dx and dy the glyph's offsets from the pen (dy up), advance the vertical advance (down).
int32_t ShapeVertical(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<ShapedGlyph>* glyphs);
// Whether the face maps the code point to a glyph of its own.
bool FaceHasCharacter(GYFontID id, uint32_t codepoint);
// The advance of every UTF-16 unit (a glyph's advance goes to the unit its cluster starts at), in
// 1/64 pixel; the sum is Shape's advance.
void UnitAdvances(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<int32_t>* advances);

// Line metrics in whole pixels at the font's size: ascent and descent rounded up, leading rounded.
struct LineMetrics {
    int32_t ascent, descent, leading, widMax;
};
LineMetrics MetricsOf(const ResolvedFont& font);
// The underline's offset below the baseline and its thickness, whole pixels (at least 1).
void UnderlineOf(const ResolvedFont& font, int32_t* offset, int32_t* thickness);

// A glyph's coverage: 8 bits a pixel, rows of width bytes; left and top place it against the
// glyph's origin (top: rows above the baseline).
struct GlyphImage {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
};
// Rendered once per face, size, style and glyph and kept while the cache has room. Never null (an
// empty image for a glyph that cannot be rendered).
std::shared_ptr<const GlyphImage> RenderGlyph(const ResolvedFont& font, uint32_t glyph);
// What the registry's caches hold and their bounds: glyph images (their coverage and each entry's
// own cost, least recently used dropped first) and HarfBuzz fonts (one per face and size).
struct FontCacheUsage {
    size_t glyphImages, glyphBytes, glyphByteLimit;
    size_t shapingFonts, shapingFontLimit;
};
FontCacheUsage CacheUsage();
// Whether text of that size is drawn with grey coverage (the anti-aliasing setting).
bool AntiAliasAt(int32_t size);

// Byte text in a script's encoding, as UTF-16 with the byte offset where each unit's character
// starts (starts[i] for unit i, starts[length] the byte length). Every encoding here maps a character
// to one unit; a malformed character becomes '?'.
struct DecodedText {
    std::vector<uint16_t> units;
    std::vector<int32_t> starts;
};
void DecodeBytes(const void* text, int32_t length, SInt16 script, DecodedText* out);

// Where lines of text start when it is wrapped to width (1/64 pixel), as host/text/text_edit.h
// describes: the first is 0; the text's end is not listed. advances are UnitAdvances'.
std::vector<int32_t> BreakLines(const uint16_t* units, size_t length, const std::vector<int32_t>& advances,
                                int64_t width);
// The advance of [from, to) less its trailing white space (spaces, tabs, line ends).
int64_t VisibleWidth(const uint16_t* units, const std::vector<int64_t>& prefix, size_t from, size_t to);

// Floor division by 64, for 1/64 pixel positions.
inline int32_t FloorDiv64(int64_t v) {
    return static_cast<int32_t>(v >= 0 ? v / 64 : -((-v + 63) / 64));
}
// Where a line starts within its width, in whole pixels, for a justification (host/text/port_text.h):
// half (centred) or all (right) of the room the line leaves (1/64 pixel), rounded; 0 for left. The
// default justification follows the system's direction.
int32_t LineOffset(int64_t room, SInt16 just);

}  // namespace vistrel::text
