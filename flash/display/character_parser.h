// Character edges: the shape reader turned into the builder of a character's rasterizer lists. It
// reads shape, morph and glyph records through the shape reader, adds the fills' edges through the
// edge adder and the lines' through a stroker on the same list, and follows the records' style
// changes (fill rule, colours, line widths). The builders of shapes, morph shapes and static text
// are installed in the display list's builder table; the edit text's drawing uses the glyph
// builder and the stroker directly.
//
// Bounds: every read stops at the character's tag end (the shape reader's rule). A morph whose end
// records lie beyond it builds nothing; a glyph index at or beyond the font's glyph count, or an
// offset-table entry or a glyph beyond the font's data, draws nothing; glyph or advance bit counts
// above 32 or glyph entries running past the text's data end the text.
#pragma once

#include <cstdint>

#include "flash/raster/stroker.h"
#include "flash/swf/shape_parser.h"

namespace flash {

class DisplayList;
struct SCharacter;

// Shapes reaching beyond this (device units) are built with the edge adder's clip flag.
constexpr int32_t kVYBigCoordinate = 32000;

class SCharacterParser : public SShapeParser {
public:
    // A reader over [start, end) of data under m, its edges from the display list's edge pool onto
    // *edges and its colours from its colour pool onto *colors (set up on the raster, and cached,
    // only when the raster has bits). A clip layer's fills become one clip colour and its lines none.
    SCharacterParser(DisplayList* display, ScriptPlayer* player, unsigned char* data, long start, long end,
                     const MATRIX* m, REdge** edges, RColor** colors, int clipLayer);

    // Shape or glyph records to edges; withStyles 0: the style tables were set by the caller and
    // the data begins with the fill and line bit counts. bounds (device units) may be null.
    void BuildEdges(int withStyles, const SRECT* bounds);
    // Morph records at `ratio`; the reader stands at the morph body (the end records' offset).
    void BuildMorphEdges(const SRECT* bounds);

    DisplayList* display;
    int32_t useWinding = 0;  // glyphs: one-sided edges fill by the winding rule
    int32_t clipLayer = 0;
    RColor* clipColor = nullptr;  // a clip layer's one colour, made at the first style table

private:
    void Setup(SStroker* stroker, const SRECT* bounds);
    // A clip layer: every fill slot the clip colour, every line slot none; 0 when no clip colour
    // could be made.
    int ClipStyles();
    void FillChange(int morph);
    REdge** edgeList_;
};

// The colour of a clip layer: from the display list's colour pool, set up on its raster, pushed on
// *list, transparent, order 0, cached when the raster has bits; null when the pool is exhausted.
RColor* CreateClipColor(DisplayList* display, RColor** list);

// The outline of glyph `index` of a font character (DefineFont or DefineFont2) under m, filled
// with color by the winding rule, on *edges; 0 when the glyph is not there (no such index, or its
// offset outside the font's data), else 1.
int BuildGlyphEdges(DisplayList* display, SCharacter* font, int32_t index, const MATRIX* m, RColor* color,
                    REdge** edges, const SRECT* bounds);
// The glyphs a font character holds (DefineFont: its first offset over 2, within its data).
int32_t FontGlyphCount(const SCharacter* font);

// The rectangle's outline: corners 0, 3, 2, 1 of r under m joined in turn; with a stroker one stroke
// of width 1 (its minimum) in color, else straight winding edges on *list (see AddRectEdge).
void AddRect(const SRECT* r, const MATRIX* m, RColor* color, DisplayList* display, REdge** list, SStroker* stroker);
// One side: to the stroker, or one straight edge from the display list's edge pool (nothing for a
// horizontal side), not through the edge adder.
void AddRectEdge(const SPOINT* a, const SPOINT* b, RColor* color, DisplayList* display, REdge** list,
                 SStroker* stroker);

// Installs the builders of shapes, morph shapes and static text in the builder table.
void InstallCharacterBuilders();

}  // namespace flash
