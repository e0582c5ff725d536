// The shape reader: the fill and line style tables of shapes, morph shapes and glyphs, turned
// straight into fill colours (RColor), and the shape records (style changes, moves, straight and
// curved edges) turned into device-space curves through the shape's matrix. It is the reading half
// of edge building: the edge builders feed its curves to the edge adder and the stroker.
//
// Bounds: the reader stops at the end it is given (the defining tag's end as the dictionary
// records it): past it every byte and bit reads 0, so a record list without its end record ends
// there. A fill or line index beyond its table counts as 0 (none); a gradient ramp of more than 8
// entries keeps the first 8 and reads past the rest; a style count larger than the bytes left
// could hold is cut to what they can.
#pragma once

#include <cstdint>

#include "flash/geom/curve.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/colors.h"
#include "flash/raster/edge_adder.h"
#include "flash/swf/sparser.h"

namespace flash {

class CRaster;
class ScriptPlayer;

// A line style: its colour and its width in device units.
struct SLineSlot {
    RColor* color;
    int32_t width;
};

// The end of a reader set up without one.
constexpr long kVYShapeOpenEnd = 0x20000000;

// What GetEdge returns for the end record; other style changes return their five flags.
constexpr int kVYShapeEndRecord = 0x80;
enum : int {
    kVYShapeMoveTo = 0x01,
    kVYShapeFill0 = 0x02,
    kVYShapeFill1 = 0x04,
    kVYShapeLine = 0x08,
    kVYShapeNewStyles = 0x10,
};

class SShapeParser : public SParser, public REdgeAdder {
public:
    // Reads from offset start of data up to end. Colours come from colorPool (the display list's
    // colour pool; null: a pool of the parser's own, for a parser whose colours stay on its own
    // list and go with it).
    SShapeParser(ScriptPlayer* player, unsigned char* data, long start, MATRIX* matrix, long end = kVYShapeOpenEnd,
                 ChunkAllocBase* colorPool = nullptr);
    ~SShapeParser();
    SShapeParser(const SShapeParser&) = delete;
    SShapeParser& operator=(const SShapeParser&) = delete;

    // The style tables, then (GetStyles) the fill and line index widths: 1, or 0 when memory ran out
    // (the colours made so far stay on their list).
    int GetStyles();
    int GetMorphStyles();
    // One record: 0 for an edge (written to out), kVYShapeEndRecord at the end record, else the
    // style-change flags.
    int GetEdge(CURVE* out);
    // Prepares a colour's cache for drawing (only with a raster).
    void SetupColor(RColor* color);

    ScriptPlayer* player;
    RColor* ownColors = nullptr;
    RColor** colorList;  // where new colours go; &ownColors until a caller redirects it
    MATRIX matrix;
    ColorTransform colorTransform;
    int32_t ratio = 0;
    CRaster* raster = nullptr;
    int32_t colorOrderBase = 0;
    int32_t lineCount = 0;
    int32_t fillCount = 0;
    RColor** fillTable;
    SLineSlot* lineTable;
    RColor* fillTableStore[256];
    SLineSlot lineTableStore[256];
    int32_t fillBits = 0;
    int32_t lineBits = 0;
    int32_t hasAlpha = 0;
    int32_t lineIndex = 0;
    int32_t fill0Index = 0;
    int32_t fill1Index = 0;
    SPOINT position{0, 0};  // the current point in shape units (hides the reader's SParser::position)
    SPOINT devicePosition{0, 0};
    ChunkAllocBase* colorAlloc;
    int32_t bitmapFills = 0;  // bitmap fills set up (their pixels may be purged and decoded again)

private:
    // A style count (255: a 16-bit count follows), cut to what the bytes left can hold at
    // minBytes a style.
    int32_t GetCount(int minBytes);
    // The slots for count styles: the inline store or a new table; 0 when memory ran out.
    int SetFillTable(int32_t count);
    int SetLineTable(int32_t count);
    // A new colour on the list, set up; null when the pool is exhausted.
    RColor* NewColor(uint32_t order);
    void SetSolid(RColor* color, SRGB c);
    void SetBitmap(RColor* color, int type, uint16_t id, const MATRIX& m);
    // The ramp's transparency and the colour transform over it.
    void FinishGradient(RColor* color);

    ChunkAllocBase ownPool_;
};

}  // namespace flash
