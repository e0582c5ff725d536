// The rasterizer: turns the edges and fill colours of one redraw into pixels of an offscreen bit
// buffer. It works in sub-pixels (factor 1, 2 or 4 per pixel in both directions); without
// anti-aliasing (factor 1) each crossing paints its span straight away, with it each sub-row
// appends its spans (the colours visible between two crossings) to a flat list, and once per pixel
// row the sub-rows' lists are merged into runs, stretches where no sub-row changes, which are
// resolved into coverage-weighted pixels (only partly covered or transparent pixels read the
// background).
//
// A paint: Attach -> BeginPaint -> AddEdges (any number of times, Flush between where later
// drawing must see earlier results) -> PaintBits. A raster belongs to one thread; rasters on other
// threads share only the constant tables and allocFailed.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/colors.h"
#include "flash/raster/edges.h"
#include "flash/raster/pixels.h"
#include "flash/raster/rgb.h"

namespace flash {

class CBitBuffer;
struct SColorInfo;

constexpr int kVYRunStackDepth = 12;
constexpr int kVYRunSubRows = 4;

// One stretch of a sub-row (anti-aliasing): columns x0 <= x < x1 in sub-pixels, between two
// crossings that may change what shows, with the colours visible over it, top first (the first
// opaque colour ends the stack; past kVYRunStackDepth colours the last slot takes each further one).
struct RSpan {
    int32_t x0, x1;
    uint8_t count;      // colours recorded (0: none visible)
    uint8_t kinds;      // OR of the colorType of every colour written
    uint8_t complex;    // a transparent colour was written
    uint8_t rewritten;  // the last slot was written more than once
    union {
        RColor* one;   // count 1
        RColor** many;  // count above 1: a copy in the span's block
    };
    RColor* const* Stack() const { return count > 1 ? many : &one; }
};

// The spans of a pixel row's sub-rows, one sub-row after another, each ended by a span at
// kVYSpanEnd: spans from the front of a block, the copies of deeper stacks from its back.
struct RSpanBlock {
    RSpanBlock* next;
    RSpan* end;       // the spans written: [First(), end)
    RColor** stacks;  // the stack copies written: [stacks, Limit())
    RSpan* First() { return reinterpret_cast<RSpan*>(this + 1); }
    RColor** Limit();
};
constexpr int kVYSpanBlockBytes = 1008;
constexpr int32_t kVYSpanEnd = INT32_MAX;

// One run of a pixel row (anti-aliasing): columns xmin <= x < xmax in sub-pixels over which no
// sub-row's stack changes, with the stacks of the sub-rows showing a colour there, top first.
struct RRun {
    int32_t xmin, xmax;
    int32_t nStacks;  // sub-rows recorded (0..4)
    uint8_t kinds;    // OR of the recorded colours' colorType (0: all solid)
    uint8_t isPure;   // every recorded sub-row holds the first one's colours
    uint8_t isComplex;  // a transparent colour was recorded
    uint8_t count[kVYRunSubRows];
    RColor* const* stack[kVYRunSubRows];

    // The sum over the recorded sub-rows of each sub-row's colour at pixel (x, y).
    void CalcColor(int32_t x, int32_t y, RGBI* out) const;
};

// Sub-pixel coordinates are kept within 16 bits: the clip is cut to this range.
constexpr int32_t kVYEdgeCoordMax = 32767;

// Pools of the raster: items a chunk and tags.
constexpr int kVYActiveEdgesPerChunk = 64;
constexpr int kVYSpanBlocksPerChunk = 4;
constexpr int kVYRampsPerChunk = 16;
constexpr int kVYRampBytes = 257 * 4;
constexpr int kVYColorMapsPerChunk = 8;
constexpr int kVYColorMapBytes = 4 * 256 + 1;

class CRaster {
public:
    int32_t factor = 1;
    int32_t getBackground = 0;
    int32_t smoothBitmaps = 0;
    int32_t ditherMode = 1;
    int32_t solidDither = 1;
    int32_t edgesAdded = 0;
    int32_t layerDepth = 0;
    CBitBuffer* bits = nullptr;
    SColorInfo* colorInfo = nullptr;
    SRECT edgeClip{};
    SRECT bitClip{};
    int32_t patternPhaseX = 0, patternPhaseY = 0;
    RColor* activeColors = nullptr;
    int32_t curX = 0;
    int32_t errorBufferSize = 0;
    uint8_t* errorBuffer = nullptr;
    int32_t errorRowBytes = 0;
    int32_t* errorRow = nullptr;
    int32_t* nextErrorRow = nullptr;
    RActiveEdge* activeEdges = nullptr;
    REdge* waitingEdge = nullptr;  // the first edge the active-edge pool refused (see AddActive)
    int32_t waitingBucket = 0;     // its bucket
    REdge** yIndex = nullptr;
    int32_t yIndexCapacity = 0;
    int32_t rows = 0;
    int32_t y = 0;
    RSpanBlock* spanBlocks = nullptr;  // kept from row to row until the paint ends
    RSpanBlock* spanBlock = nullptr;   // the block being written
    int32_t spanOpen = 0;              // the sub-row is recording (its storage not refused)
    RSpan* subRowSpans[kVYRunSubRows] = {};  // each sub-row's first span (null: skipped)
    RSpanBlock* subRowBlocks[kVYRunSubRows] = {};
    ChunkAllocBase activeEdgeAlloc;
    ChunkAllocBase runAlloc;  // RSpanBlock items
    ChunkAllocBase rampAlloc;
    ChunkAllocBase colorMapAlloc;
    int32_t bottomUp = 0;
    uint8_t* baseAddr = nullptr;
    int32_t rowBytes = 0;
    int32_t pixelFormat = kVYPixelFormat32;
    int32_t height = 0;
    int32_t xOffset = 0;
    uint8_t* rowAddr = nullptr;
    int32_t pixelY = 0;
    DrawRGBSlabProc drawRGBSlab = nullptr;
    DitherRGBSlabProc ditherRGBSlab = nullptr;
    GetBackgroundProc getBackgroundProc = nullptr;

    // Figures of the last paint, for tools and tests (not read by the paint).
    struct Stats {
        int64_t edgesActivated = 0;
        int32_t peakActiveEdges = 0;
        int32_t peakRuns = 0;
        int64_t subRows = 0;
    } stats;

    CRaster();
    ~CRaster();
    CRaster(const CRaster&) = delete;
    CRaster& operator=(const CRaster&) = delete;

    void Attach(CBitBuffer* bits, const SRECT* clip, int factor);
    int BitsValid();
    void BeginPaint();
    void AddEdges(REdge* edges, RColor* colors, RColor* clipper);
    void AddEdges(REdge* edges);
    void PaintBits();
    void Flush();
    void ApplySuperSampleFactor(SRECT* r);
    void ApplySuperSampleFactor(SPOINT* p);
    void RemoveSuperSampleFactor(SRECT* r);
    void RemoveSuperSampleFactor(SPOINT* p);
    void RemoveSuperSampleFactor(const MATRIX* in, MATRIX* out);
    void RemoveSuperSampleFactor(MATRIX* m);
    void FreeEmpties();

    // The steps of the paint loop.
    void AddActive();
    void SortActive();
    void PaintActive();
    void PaintSlab(int32_t x);
    void PaintAARuns();
    void CompositeSlab(int32_t x0, int32_t x1, RColor* const* stack, int n);
    void SetYCoord(int32_t y);

    // Kept without a caller in the engine.
    void UseAlphaChannel();
    void DrawRGBASlab(int32_t x0, int32_t x1, RGBI* pixels);
    void FillBackground(SRGB color);

private:
    void SetPixelRow(int32_t py);
    template <int F>
    void ResolveRow();
    bool NextSpanBlock();
    void BeginSubRow();
    void EndSubRow();
    void FreeSpanBlocks();
    void FinishPartial(RGBI acc, int32_t accX);
    void BlendAndDraw(int32_t x0, int32_t x1, RGBI* pixels);
    bool ColorVisible(const RColor* c) const;
    void EmptyStack();

    // The background colour and edges of FillBackground.
    RColor* fillColor_ = nullptr;
    REdge* fillEdges_ = nullptr;
};

// A colour is visible on the stack when it has no clip colour, or while every colour of its clip
// chain is (the point lies inside every enclosing clip shape); a clip colour never is.
bool RColorClipChainVisible(const RColor* c);
inline bool RColorVisible(const RColor* c) {
    if (c->colorType == kVYColorClip) return false;
    return !c->clipColor || RColorClipChainVisible(c);
}

}  // namespace flash
