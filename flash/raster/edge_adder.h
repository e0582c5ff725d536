// The edge adder: turns the curves of shapes, glyphs and strokes (in raster sub-pixels) into
// rasterizer edges: oriented downward, split until y-monotone and at most 256 units high, kept
// within the edges' 16-bit coordinates, and pushed on a list with their colours and fill rule.
//
// The adder holds the pool its edges come from (the display list and the shape reader pass their
// edge pool).
#pragma once

#include <cstdint>

#include "flash/geom/curve.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/edges.h"

namespace flash {

struct RColor;

constexpr int kVYAdderMaxDepth = 16;
constexpr int32_t kVYAdderMaxHeight = 256;

struct REdgeAdder {
    ChunkAllocBase* edgeAlloc = nullptr;  // REdge items
    int clip = 0;  // curves far outside the 16-bit range are clipped or replaced (always for curves past it)
    RColor* color1 = nullptr;
    RColor* color2 = nullptr;
    int fillRule = kVYFillEvenOdd;
    int order = 0;
    REdge** edges = nullptr;  // the list new edges are pushed on
    int depth = 0;

    // Figures for tools and tests: edges made, and curves or pieces dropped for an exhausted pool.
    int32_t edgesMade = 0;
    int32_t dropped = 0;

    void AddCurve(const CURVE* c);

private:
    // The common case of AddCurve without copies or splits: false (nothing done) when c needs the
    // general path.
    bool AddSimple(const CURVE* c);
    // A new edge from a y-monotone curve (a above b) of 16-bit points, pushed on the list; false
    // (dropped counted) when the pool has none.
    bool Push(int32_t ax, int32_t ay, int32_t cx, int32_t cy, int32_t bx, int32_t by, bool isLine, int dir);
};

// All three x become x; anchor 1's y at least -32000, anchor 2's at most 32000; the control at
// their middle (rounded toward zero); a line.
void MakeVertLine(CURVE* c, int32_t x);

}  // namespace flash
