// Rasterizer edges: y-monotone quadratic segments in raster sub-pixels, each with one or two fill
// colours and a fill rule, sorted into row buckets, set up as active edges when their row comes,
// kept in x order and stepped row by row (lines by a constant slope, curves by forward
// differences), and applied at each crossing by their fill rule to the raster's colour stack.
#pragma once

#include <cstdint>

namespace flash {

class CRaster;
struct RColor;
struct RActiveEdge;

struct REdgePoint {
    int16_t x;
    int16_t y;
};

// Built by the edge builders from a pool of theirs. Invariants: anchor1.y < anchor2.y; the
// control's y between them; both colours set for the edge rule.
struct REdge {
    REdge* next;       // the builder's list
    REdge* nextInRow;  // the raster's row bucket
    RColor* color1;    // left fill for the edge rule, the only fill for the others
    RColor* color2;    // right fill (edge rule)
    REdgePoint anchor1;
    REdgePoint control;
    REdgePoint anchor2;
    uint8_t isLine;
    uint8_t fillRule;  // kVYFillEdgeRule, kVYFillEvenOdd, kVYFillWinding
    int8_t dir;        // +1 downward as built, -1 reversed
    uint16_t order;
};

constexpr uint8_t kVYFillEdgeRule = 0;
constexpr uint8_t kVYFillEvenOdd = 1;
constexpr uint8_t kVYFillWinding = 2;

using EdgeRuleProc = void (*)(CRaster* raster, RActiveEdge* edge);
using EdgeStepProc = void (*)(RActiveEdge* edge, int32_t y);

// An edge crossing the rows being painted. Set-up and stepping are 64-bit fixed point: a 16-bit
// line's slope (dx << 16) / dy and a flat curve's 8.24 differences pass 32 bits (a curve 1,600
// units wide and 8 high already does); wherever the 32-bit values do not overflow these are the
// same numbers.
struct RActiveEdge {
    RActiveEdge* next;
    RActiveEdge* prev;
    int32_t x;     // x in the current row, rounded to a whole sub-pixel
    int32_t ymax;  // anchor2.y: active for rows anchor1.y <= y < ymax
    int64_t d1x;   // lines: slope dx/dy in 16.16; curves: first difference of x, 8.24
    int64_t d1y;   // curves: first difference of y, 8.24
    int64_t d2x, d2y;
    int64_t xFixed;  // exact x, 16.16
    int64_t yFixed;  // curves: exact y, 16.16
    int32_t stepsLeft;
    RColor* color1;
    RColor* color2;
    int32_t dir;  // +1 or -1 (any other value of the edge's counts by its sign, 0 as +1)
    EdgeRuleProc ruleProc;
    EdgeStepProc stepProc;

    void SetUp(const REdge* e, int32_t y, int interpolate);
};

void StepLine(RActiveEdge* a, int32_t y);
void StepCurve(RActiveEdge* a, int32_t y);
void StepCurveInterpolate(RActiveEdge* a, int32_t y);

void DoEdgeEdgeRule(CRaster* r, RActiveEdge* a);
void DoEdgeEvenOddRule(CRaster* r, RActiveEdge* a);
void DoEdgeWindingRule(CRaster* r, RActiveEdge* a);
extern const EdgeRuleProc edgeProcTable[3];

}  // namespace flash
