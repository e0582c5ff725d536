/*
 * Fills areas bounded by edges into the attached bits, directly or at 2 or 4 times the resolution.
 * Attach sets format and clip, BeginPaint clears the row buckets, AddEdges fills them, and
 * PaintBits activates, sorts and paints the edges row by row. At factor 1 PaintSlab draws at once;
 * otherwise it records spans, and after a pixel row's last sub-row PaintAARuns merges them into
 * averaged pixels. BeginPaint must follow Attach, whose clip decides how many buckets there are.
 * Active edges and span blocks come from pools and go back when the paint ends.
 */
#include "flash/raster/raster.h"

#include <cstring>
#include <new>

#include "flash/bits/bit_buffer.h"
#include "flash/geom/fixed.h"
#include "host/graphics/pixels_state.h"

namespace flash {

namespace {

constexpr uint32_t kActiveEdgeTag = 0x33333333u;
constexpr uint32_t kRunTag = 0x55555555u;
constexpr uint32_t kRampTag = 0xEEEEEEEEu;
constexpr uint32_t kColorMapTag = 0;
// Size of the pixel buffers kept on the stack; longer runs are drawn in pieces of this length.
constexpr int kChunkPixels = 256;
// Bounds the walk along clipColor, so a chain that loops back on itself still ends.
constexpr int kMaxClipChain = 64;
constexpr long kMaxDonePolls = 1000000;

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// The power of two of a factor, for turning sub-pixels into pixels by a shift.
int ShiftOf(int factor) { return factor == 4 ? 2 : factor == 2 ? 1 : 0; }

// Multiplies two 16-bit lanes at once. This holds while a lane stays below 65536; a fully covered
// pixel at factor 4 reaches only 255 * 16 = 4080.
inline RGBI Scale(RGBI c, uint32_t m) { return RGBI{c.blueGreen * m, c.redAlpha * m}; }
inline void Add(RGBI& acc, RGBI c) {
    acc.blueGreen += c.blueGreen;
    acc.redAlpha += c.redAlpha;
}
// The shift pushes low bits of the upper lane into the lower one, and the mask removes them.
inline RGBI ShiftDown(RGBI c, int s) {
    return RGBI{(c.blueGreen >> s) & kVYLaneMask, (c.redAlpha >> s) & kVYLaneMask};
}

// A gradient or bitmap colour recomputes its pixel when the key changes; solid colours hold theirs.
inline const RGBI& ColorAt(RColor* c, int32_t x, int32_t y, bool& recomputed) {
    // Becomes true for a gradient or bitmap even when the cached pixel is used; CalcColor relies
    // on that to set the alpha.
    recomputed = false;
    if (c->colorType != kVYColorSolid) {
        // Row in the upper half, column in the lower: x = 3, y = 2 gives 0x20003. Going back to
        // the same pixel for another sub-row then costs no new calculation.
        const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF));
        if (c->cacheKey != key) {
            CalcPixelProcs[c->colorType & 3](c, x);
            c->cacheKey = key;
        }
        recomputed = true;
    }
    return c->rgb;
}

}  // namespace

// True when every clipper up the chain is visible; the colour's own flag is not tested here. A
// chain of more than 64 links counts as hidden.
bool RColorClipChainVisible(const RColor* c) {
    int steps = 0;
    for (const RColor* k = c->clipColor; k && k != kVYClipChainEnd; k = k->clipColor) {
        if (k->visible == 0 || ++steps > kMaxClipChain) return false;
    }
    return true;
}

bool CRaster::ColorVisible(const RColor* c) const { return RColorVisible(c); }

// Both clips start empty, which keeps AddEdges and PaintBits from touching anything before a
// successful Attach.
CRaster::CRaster() {
    activeEdgeAlloc.Init(sizeof(RActiveEdge), kVYActiveEdgesPerChunk, 1, kActiveEdgeTag);
    runAlloc.Init(kVYSpanBlockBytes, kVYSpanBlocksPerChunk, 1, kRunTag);
    rampAlloc.Init(kVYRampBytes, kVYRampsPerChunk, 1, kRampTag);
    colorMapAlloc.Init(kVYColorMapBytes, kVYColorMapsPerChunk, 0, kColorMapTag);
    RectSetEmpty(&edgeClip);
    RectSetEmpty(&bitClip);
}

// Frees what the raster made itself, including the background fill's colour and edges. Lists
// passed to AddEdges are only linked and stay with their owner.
CRaster::~CRaster() {
    delete[] yIndex;
    delete[] errorBuffer;
    delete fillColor_;
    delete[] fillEdges_;
    activeEdgeAlloc.Destroy();
    runAlloc.Destroy();
    rampAlloc.Destroy();
    colorMapAlloc.Destroy();
}

void CRaster::Attach(CBitBuffer* b, const SRECT* clip, int f) {
    // An f of 0 keeps the present factor; a value other than 0, 2 or 4 means 1.
    if (f != 0) factor = f == 2 || f == 4 ? f : 1;
    SRECT full;
    RectSetEmpty(&full);
    if (b && b->pixelFormat >= 0 && b->pixelFormat < kVYPixelFormatCount) {
        bits = b;
        colorInfo = b->colorInfo;
        bottomUp = b->bottomUp;
        height = b->height;
        baseAddr = b->bits;
        rowBytes = b->rowBytes;
        xOffset = b->xOffset;
        pixelFormat = b->pixelFormat;
        ditherRGBSlab = DitherRGBSlabProcs[ditherMode >= 0 && ditherMode < 3 ? ditherMode : 0];
        drawRGBSlab = DrawRGBSlabProcs[pixelFormat];
        getBackgroundProc = GetBackgroundProcs[pixelFormat];
        if (b->width > 0 && b->height > 0) full = SRECT{0, b->width, 0, b->height};
    } else {
        bits = nullptr;
        colorInfo = nullptr;
        baseAddr = nullptr;
    }
    if (clip) RectIntersect(&full, clip, &bitClip);
    else bitClip = full;
    // Edges hold 16-bit sub-pixels: the clip ends where they do (bits wider than 8,191 pixels at
    // factor 4 draw their first 8,191 columns).
    const int32_t limit = kVYEdgeCoordMax / factor;
    if (!RectIsEmpty(&bitClip)) {
        if (bitClip.xmin < 0) bitClip.xmin = 0;
        if (bitClip.ymin < 0) bitClip.ymin = 0;
        if (bitClip.xmax > limit) bitClip.xmax = limit;
        if (bitClip.ymax > limit) bitClip.ymax = limit;
        // Cutting can turn the rectangle inside out, for example when it starts to the right of
        // the limit, so such a result is made properly empty.
        if (bitClip.xmin >= bitClip.xmax || bitClip.ymin >= bitClip.ymax) RectSetEmpty(&bitClip);
    }
    if (RectIsEmpty(&bitClip)) {
        RectSetEmpty(&edgeClip);
        rows = 0;
        return;
    }
    edgeClip = SRECT{bitClip.xmin * factor, bitClip.xmax * factor, bitClip.ymin * factor, bitClip.ymax * factor};
    // One bucket more than there are sub-rows: AddEdges accepts an edge that starts exactly at
    // ymax, and its bucket is rows - 1. PaintBits stops before that row.
    const int64_t n = int64_t{edgeClip.ymax} - edgeClip.ymin + 1;
    rows = n < 0 ? 0 : static_cast<int32_t>(n);
}

int CRaster::BitsValid() { return bits && bits->BitsValid() ? 1 : 0; }

// Each link is read before it is cleared. Clearing visible as well matters because clip chains
// test that flag.
void CRaster::EmptyStack() {
    for (RColor* c = activeColors; c;) {
        RColor* next = c->nextActive;
        c->visible = 0;
        c->nextActive = nullptr;
        c = next;
    }
    activeColors = nullptr;
}

void CRaster::BeginPaint() {
    // The index only grows. If the allocation fails the capacity drops to 0 and the pointer is
    // null, so AddEdges and PaintBits do nothing for this paint.
    if (rows > yIndexCapacity) {
        delete[] yIndex;
        yIndex = new (std::nothrow) REdge*[static_cast<size_t>(rows)];
        yIndexCapacity = yIndex ? rows : 0;
        if (!yIndex) allocFailed.store(1, std::memory_order_relaxed);
    }
    // The old heads point at edges of the last paint, which may no longer exist.
    if (yIndex && rows > 0) std::memset(yIndex, 0, sizeof(REdge*) * static_cast<size_t>(rows));
    layerDepth = 0;
    for (RActiveEdge* a = activeEdges; a;) {
        RActiveEdge* next = a->next;
        activeEdgeAlloc.Free(a);
        a = next;
    }
    activeEdges = nullptr;
    waitingEdge = nullptr;
    EmptyStack();
    edgesAdded = 0;
}

void CRaster::AddEdges(REdge* edges) {
    // Set before the clip tests, so Flush still paints and restarts when the edges given all lie
    // outside.
    if (edges) edgesAdded = 1;
    if (!yIndex || rows == 0 || rows > yIndexCapacity || RectIsEmpty(&edgeClip)) return;
    for (REdge* e = edges; e; e = e->next) {
        // anchor1 is taken as the upper end. An edge that ends at the clip's top covers no row in
        // it and is left out.
        if (e->anchor1.y <= edgeClip.ymax && e->anchor2.y > edgeClip.ymin) {
            int32_t bucket = e->anchor1.y - edgeClip.ymin;
            // An edge that starts above the clip waits in the first bucket; AddActive then sets it
            // up at the row being painted, not at its own start.
            if (bucket < 0) bucket = 0;
            if (bucket >= rows) continue;
            e->nextInRow = yIndex[bucket];
            yIndex[bucket] = e;
        }
    }
}

void CRaster::AddEdges(REdge* edges, RColor* colors, RColor* clipper) {
    AddEdges(edges);
    for (RColor* c = colors; c; c = c->next) {
        c->clipColor = clipper;
        // The low 16 bits stay the colour's own and the high ones take the layer. In the third
        // list after BeginPaint, layerDepth is 0x20000 and a colour of order 5 becomes 0x20005.
        c->order = (c->order & 0xFFFF) | static_cast<uint32_t>(layerDepth);
        if (!c->raster) c->raster = this;
        if (!c->cacheValid) c->BuildCache();
    }
    layerDepth = static_cast<int32_t>(static_cast<uint32_t>(layerDepth) + 0x10000u);
}

void CRaster::SetPixelRow(int32_t py) {
    pixelY = py;
    // Bottom-up bits keep the picture's first row last: with a height of 100, row 0 is at index
    // 99.
    rowAddr = baseAddr + static_cast<ptrdiff_t>(rowBytes) * (bottomUp ? height - py - 1 : py);
    if (errorBuffer) {
        // What was gathered for the next row becomes the current row's error, and the other buffer
        // is zeroed to gather anew.
        int32_t* t = errorRow;
        errorRow = nextErrorRow;
        nextErrorRow = t;
        std::memset(nextErrorRow, 0, static_cast<size_t>(errorRowBytes));
    }
}

void CRaster::SetYCoord(int32_t row) {
    y = row;
    SetPixelRow(factor > 1 ? row >> ShiftOf(factor) : row);
}

// The edges of the row's bucket made active, in x order. When the pool refuses one, it and every
// edge after it (the rest of its bucket, the buckets of the rows after) wait: each later sub-row
// tries them again first, from the edge refused, setting them up at its own row; an edge that ended
// while it waited is passed over. Until none waits, the sub-rows paint nothing (an edge missing
// would leave its pair open and fill to the row's end).
void CRaster::AddActive() {
    const int32_t bucket = y - edgeClip.ymin;
    if (!yIndex || bucket < 0 || bucket >= rows || bucket >= yIndexCapacity) return;
    int32_t b = bucket;
    REdge* e = yIndex[bucket];
    // Resumes at the refused edge in its older bucket; the loop then works forward to the current
    // row's bucket, so no waiting edge is lost.
    if (waitingEdge) {
        b = waitingBucket;
        e = waitingEdge;
        waitingEdge = nullptr;
    }
    RActiveEdge* last = nullptr;
    for (;;) {
        for (; e; e = e->nextInRow) {
            // Applies to older buckets only: such an edge may have ended while it waited.
            if (b < bucket && e->anchor2.y <= y) continue;
            auto* a = static_cast<RActiveEdge*>(activeEdgeAlloc.Alloc());
            if (!a) {
                waitingBucket = b;
                waitingEdge = e;
                return;
            }
            a->SetUp(e, y, factor == 1);
            stats.edgesActivated += 1;
            // The search starts at the edge inserted last and walks right or left from there,
            // which is short when a bucket's edges lie close together.
            RActiveEdge* start = last ? last : activeEdges;
            if (!start) {
                a->next = a->prev = nullptr;
                activeEdges = a;
            } else if (start->x <= a->x) {
                RActiveEdge* p = start;
                while (p->next && p->next->x < a->x) p = p->next;
                a->prev = p;
                a->next = p->next;
                if (p->next) p->next->prev = a;
                p->next = a;
            } else {
                RActiveEdge* p = start;
                while (p->prev && p->prev->x > a->x) p = p->prev;
                a->next = p;
                a->prev = p->prev;
                if (p->prev) p->prev->next = a;
                else activeEdges = a;
                p->prev = a;
            }
            last = a;
        }
        if (++b > bucket) break;
        e = yIndex[b];
    }
}

void CRaster::SortActive() {
    // A stable sort by x (the order repeated neighbour swaps reach), in one insertion pass.
    if (!activeEdges) return;
    RActiveEdge* sorted = activeEdges;
    RActiveEdge* a = sorted->next;
    sorted->next = nullptr;
    RActiveEdge* tail = sorted;
    while (a) {
        RActiveEdge* next = a->next;
        // An edge with the same x goes behind the tail, which keeps equal edges in order. If no
        // edges have crossed since the last row, each one takes this branch and the pass is
        // linear.
        if (a->x >= tail->x) {
            a->prev = tail;
            a->next = nullptr;
            tail->next = a;
            tail = a;
        } else {
            // The strict comparison stops behind equal edges: with 3, 5, 5 sorted, a 4 passes both
            // fives and lands after the 3.
            RActiveEdge* p = tail;
            while (p->prev && p->prev->x > a->x) p = p->prev;
            a->next = p;
            a->prev = p->prev;
            if (p->prev) p->prev->next = a;
            else sorted = a;
            p->prev = a;
        }
        a = next;
    }
    activeEdges = sorted;
}

// The end of the block's memory. Spans grow upwards from First() and copied colour stacks grow
// downwards from here.
RColor** RSpanBlock::Limit() { return reinterpret_cast<RColor**>(reinterpret_cast<uint8_t*>(this) + kVYSpanBlockBytes); }

namespace {

// A span a sub-row ends with, and what a skipped sub-row reads.
const RSpan kEndSpan{kVYSpanEnd, kVYSpanEnd, 0, 0, 0, 0, {nullptr}};

void ResetBlock(RSpanBlock* b) {
    b->end = b->First();
    b->stacks = b->Limit();
}

// The gap between the two growing ends, in bytes; a span or stack fits only while the gap holds
// it.
inline size_t Room(const RSpanBlock* b) {
    return static_cast<size_t>(reinterpret_cast<const uint8_t*>(b->stacks) - reinterpret_cast<const uint8_t*>(b->end));
}

}  // namespace

// The next block of the row (kept from an earlier row, or a new one from the pool), made current;
// false when the pool refuses one.
bool CRaster::NextSpanBlock() {
    // Blocks stay linked from row to row, so a row needing no more of them than an earlier one
    // allocates nothing. A null spanBlock means start at the first.
    RSpanBlock* next = spanBlock ? spanBlock->next : spanBlocks;
    if (!next) {
        next = static_cast<RSpanBlock*>(runAlloc.Alloc());
        if (!next) return false;
        next->next = nullptr;
        if (spanBlock) spanBlock->next = next;
        else spanBlocks = next;
    }
    ResetBlock(next);
    spanBlock = next;
    return true;
}

// A sub-row starts recording after the last one's end span, in a block with room for its own end
// span at least (kept so while it records); when no block can be had it is skipped.
void CRaster::BeginSubRow() {
    // The sub-row within its pixel row: y = 13 at factor 4 gives 1. The clip's top is a multiple
    // of the factor, so a paint starts at 0.
    const int k = y & (factor - 1);
    if (k == 0) spanBlock = nullptr;  // the row's blocks are written again from the first
    if (waitingEdge || ((!spanBlock || Room(spanBlock) < sizeof(RSpan)) && !NextSpanBlock())) {
        spanOpen = 0;
        subRowSpans[k] = nullptr;
        subRowBlocks[k] = nullptr;
        return;
    }
    spanOpen = 1;
    // The block is noted beside the span because later spans of the same sub-row may be in the
    // blocks after it.
    subRowSpans[k] = spanBlock->end;
    subRowBlocks[k] = spanBlock;
}

void CRaster::EndSubRow() {
    // A sub-row that was skipped, or already ended for lack of room, gets no second end span. For
    // an open one the space has been kept free.
    if (!spanOpen) return;
    *spanBlock->end++ = kEndSpan;
    spanOpen = 0;
}

void CRaster::FreeSpanBlocks() {
    for (RSpanBlock* b = spanBlocks; b;) {
        RSpanBlock* next = b->next;
        runAlloc.Free(b);
        b = next;
    }
    spanBlocks = spanBlock = nullptr;
    spanOpen = 0;
    // These point into the blocks just freed, so they are cleared with them.
    for (int k = 0; k < kVYRunSubRows; ++k) {
        subRowSpans[k] = nullptr;
        subRowBlocks[k] = nullptr;
    }
}

void CRaster::PaintActive() {
    if (factor == 1) SetPixelRow(y);
    else BeginSubRow();
    // Colours left on by the previous row must not leak into this one; each row starts outside
    // every shape, at the clip's left side.
    EmptyStack();
    curX = edgeClip.xmin;
    int32_t active = 0;
    for (RActiveEdge* a = activeEdges; a;) {
        // Read first, because the edge may be freed below.
        RActiveEdge* next = a->next;
        a->ruleProc(this, a);
        // ymax is exclusive: an edge with ymax 10 is used last in row 9 and leaves the list there.
        if (y + 1 >= a->ymax) {
            if (a->prev) a->prev->next = a->next;
            else activeEdges = a->next;
            if (a->next) a->next->prev = a->prev;
            activeEdgeAlloc.Free(a);
        } else {
            // Moves the edge to its place in the next row before SortActive compares positions
            // there.
            a->stepProc(a, y + 1);
        }
        ++active;
        a = next;
    }
    if (factor > 1) EndSubRow();
    if (active > stats.peakActiveEdges) stats.peakActiveEdges = active;
    stats.subRows += 1;
}

// Paints from curX to x with the colours active up to now, so it has to run before the stack
// changes at x.
void CRaster::PaintSlab(int32_t x) {
    const int32_t x0 = curX;
    // Moves on even when nothing is drawn, so the next slab does not cover this stretch again.
    curX = x;
    if (!activeColors) return;
    if (factor == 1) {
        if (waitingEdge) return;  // an edge of the row is missing
        int32_t a = x0 < bitClip.xmin ? bitClip.xmin : x0;
        int32_t b = x > bitClip.xmax ? bitClip.xmax : x;
        if (a >= b) return;
        // Filled from the top colour down to the first opaque one. Past 255 colours the last slot
        // is rewritten, so the lowest one reached is kept as the bottom.
        RColor* list[255];
        int n = 0;
        for (RColor* c = activeColors; c; c = c->nextActive) {
            if (!ColorVisible(c)) continue;
            list[n < 255 ? n : 254] = c;
            if (n < 255) ++n;
            if (!c->transparent) break;
        }
        if (n == 0) return;
        // An opaque top colour hides everything below it, so neither background nor compositing is
        // needed.
        if (!list[0]->transparent) list[0]->drawSlabProc(list[0], a, b);
        else CompositeSlab(a, b, list, n);
        return;
    }
    if (!spanOpen) return;
    const int32_t a = x0 > edgeClip.xmin ? x0 : edgeClip.xmin;
    const int32_t b = x < edgeClip.xmax ? x : edgeClip.xmax;
    // A span with a == b is still recorded; it adds a boundary in ResolveRow but no colour.
    if (a > b || b <= edgeClip.xmin || a >= edgeClip.xmax) return;
    // The visible stack as a run records it: the colours top first, the first opaque one ends it,
    // the last slot rewritten by any past the depth.
    RColor* stack[kVYRunStackDepth];
    // j is the number of colours kept and writes the number seen; they differ when the stack is
    // deeper than a run can hold.
    int j = 0, writes = 0;
    uint8_t kinds = 0, complex = 0;
    for (RColor* c = activeColors; c; c = c->nextActive) {
        if (!ColorVisible(c)) continue;
        stack[j < kVYRunStackDepth ? j : kVYRunStackDepth - 1] = c;
        ++writes;
        kinds |= c->colorType;
        if (j < kVYRunStackDepth) ++j;
        if (!c->transparent) break;
        complex = 1;
    }
    // Room for this span, its stack copy and the sub-row's end span.
    const size_t need = 2 * sizeof(RSpan) + (j > 1 ? static_cast<size_t>(j) * sizeof(RColor*) : 0);
    // When the pool refuses, the current block stays current and still holds the space reserved
    // for the end span that EndSubRow writes.
    if (Room(spanBlock) < need && !NextSpanBlock()) {
        EndSubRow();  // the rest of the sub-row is dropped
        return;
    }
    RSpan* span = spanBlock->end++;
    span->x0 = a;
    span->x1 = b;
    span->count = static_cast<uint8_t>(j);
    span->kinds = kinds;
    span->complex = complex;
    // The copy is no longer the whole stack, so ResolveRow must not take it as equal to another
    // one.
    span->rewritten = writes > kVYRunStackDepth;
    if (j > 1) {
        spanBlock->stacks -= j;
        std::memcpy(spanBlock->stacks, stack, static_cast<size_t>(j) * sizeof(RColor*));
        span->many = spanBlock->stacks;
    } else {
        // With only hidden colours the count is 0 and the pointer null: the span marks a stretch
        // without colour.
        span->one = j ? stack[0] : nullptr;
    }
}

// Gives the sum over the run's sub-rows, not the average; the caller shifts it down. Four sub-rows
// of red 200 give 800, and 800 >> 2 is 200 again.
void RRun::CalcColor(int32_t x, int32_t y, RGBI* out) const {
    if (isPure && !isComplex && kinds == 0 && nStacks > 0) {
        *out = Scale(stack[0][0]->rgb, static_cast<uint32_t>(nStacks));  // one solid colour
        return;
    }
    RGBI sum{0, 0};
    // Equal stacks are worked out once here and multiplied at the end.
    const int n = isPure ? (nStacks > 0 ? 1 : 0) : nStacks;
    for (int k = 0; k < n; ++k) {
        RGBI v;
        bool recomputed;
        if (!isComplex) {
            v = ColorAt(stack[k][0], x, y, recomputed);
            // A run that is not complex shows one opaque colour per sub-row, so a computed pixel's
            // alpha is set to exactly 255 for the sum to reach full coverage.
            if (recomputed) v.redAlpha = (v.redAlpha & 0xFFFF0000u) | 255;
        } else {
            const int top = count[k] - 1;
            // Starts from the lowest colour, which is last in the stack, and lays the higher ones
            // over it in turn.
            v = ColorAt(stack[k][top], x, y, recomputed);
            for (int i = top - 1; i >= 0; --i) v = CompositeOver(v, ColorAt(stack[k][i], x, y, recomputed));
        }
        Add(sum, v);
    }
    if (isPure && nStacks > 1) sum = Scale(sum, static_cast<uint32_t>(nStacks));
    *out = sum;
}

// Replaces the pixels in px with the blended result. The run must not exceed kChunkPixels, the
// size of the background buffer.
void CRaster::BlendAndDraw(int32_t x0, int32_t x1, RGBI* px) {
    RGBI bg[kChunkPixels];
    getBackgroundProc(this, x0, x1, bg);
    for (int32_t i = 0, n = x1 - x0; i < n; ++i) px[i] = CompositeOver(bg[i], px[i]);
    drawRGBSlab(this, x0, x1, px);
}

void CRaster::FinishPartial(RGBI acc, int32_t accX) {
    // -32000 marks that no pixel has been gathered yet. An alpha sum of 0 would change nothing.
    if (accX == -32000 || (acc.redAlpha & 0xFFFF) == 0) return;
    // A pixel has factor x factor samples, hence twice the shift: at factor 4 full cover is 4080
    // >> 4 = 255, and half cover 2040 >> 4 = 127.
    RGBI v = ShiftDown(acc, 2 * ShiftOf(factor));
    if ((v.redAlpha & 0xFFFF) == 255) drawRGBSlab(this, accX, accX + 1, &v);
    else BlendAndDraw(accX, accX + 1, &v);
}

namespace {

// A sub-row's place in its spans while a pixel row is merged.
struct SpanCursor {
    const RSpan* p;
    const RSpan* end;  // of p's block
    const RSpanBlock* block;
    const RSpan* Next() {
        // A sub-row may run over several blocks. The walk stops by itself, because its last span
        // ends at kVYSpanEnd, beyond any x the merge looks for.
        if (++p == end) {
            block = block->next;
            p = const_cast<RSpanBlock*>(block)->First();
            end = block->end;
        }
        return p;
    }
};

}  // namespace

void CRaster::PaintAARuns() {
    SetPixelRow(y >> ShiftOf(factor));
    if (factor == 4) ResolveRow<4>();
    else ResolveRow<2>();
    for (int k = 0; k < kVYRunSubRows; ++k) {
        subRowSpans[k] = nullptr;
        subRowBlocks[k] = nullptr;
    }
}

// Runs between consecutive span ends of all F sub-rows, left to right; each takes the stack of
// every sub-row whose span over it shows a colour, in sub-row order, and is resolved: partly
// covered pixels summed until the next one, whole pixels drawn as a slab (straight from the colour
// when every sub-row shows the same stack).
template <int F>
void CRaster::ResolveRow() {
    constexpr int s = F == 4 ? 2 : 1;
    constexpr int32_t mask = F - 1;
    const int32_t py = pixelY;
    SpanCursor cursor[F];
    for (int k = 0; k < F; ++k) {
        RSpan* first = subRowSpans[k];
        RSpanBlock* block = subRowBlocks[k];
        if (!first) {
            // A skipped sub-row reads one end span that is never passed, so it adds no coverage;
            // the null block is therefore not followed.
            cursor[k] = SpanCursor{&kEndSpan, nullptr, nullptr};
            continue;
        }
        if (first == block->end) {  // the sub-row began at its block's end, its spans in the next
            block = block->next;
            first = block->First();
        }
        cursor[k] = SpanCursor{first, block->end, block};
    }
    RGBI acc{0, 0};
    int32_t accX = -32000;
    int32_t count = 0;
    // Only one pixel is gathered at a time. Runs come left to right, so the first part for another
    // pixel means the earlier one is complete and can be drawn.
    auto addPartial = [&](int32_t c, RGBI v) {
        if (c != accX) {
            FinishPartial(acc, accX);
            acc = RGBI{0, 0};
            accX = c;
        }
        Add(acc, v);
    };
    RGBI buffer[kChunkPixels];
    RRun run;
    RRun* r = &run;
    // The classification of the run being resolved, kept out of `run` (which only CalcColor reads).
    int n = 0;
    uint8_t kinds = 0, isPure = 1, isComplex = 0;
    RColor* solid[F];  // the top colours of a run of solids
    // The run's colour at a pixel; solid stacks of one colour each are summed here.
    auto calc = [&](int32_t px, RGBI* v) {
        // Solid opaque colours need no per-pixel work, so they are summed here without filling in
        // the run.
        if (kinds == 0 && !isComplex) {
            if (isPure) {
                *v = Scale(solid[0]->rgb, static_cast<uint32_t>(n));
            } else {
                RGBI sum = solid[0]->rgb;
                for (int k = 1; k < n; ++k) Add(sum, solid[k]->rgb);
                *v = sum;
            }
        } else {
            r->nStacks = n;
            r->kinds = kinds;
            r->isPure = isPure;
            r->isComplex = isComplex;
            r->CalcColor(px, py, v);
        }
    };
    int32_t x = edgeClip.xmin;
    for (;;) {
        int32_t next = kVYSpanEnd;
        n = 0;
        kinds = 0;
        isPure = 1;
        isComplex = 0;
        int count0 = 0;
        // Finds the stretch from x over which no sub-row changes. Spans 0..10 and 4..12 give the
        // runs 0..4, 4..10 and 10..12.
        for (int k = 0; k < F; ++k) {
            const RSpan* sp = cursor[k].p;
            while (sp->x1 <= x) sp = cursor[k].Next();
            const int32_t sx0 = sp->x0, sx1 = sp->x1;
            if (sx0 > x) {
                // This sub-row has a gap at x, so it only limits how far the run may reach.
                if (sx0 < next) next = sx0;
                continue;
            }
            if (sx1 < next) next = sx1;
            const int cnt = sp->count;
            if (cnt == 0) continue;
            RColor* const* st = sp->Stack();
            if (n == 0) {
                count0 = cnt;
            } else if (isPure) {
                // Compared with the first sub-row that shows a colour; one difference in depth or
                // in any colour ends the shortcut for the whole run.
                if (sp->rewritten || cnt != count0) {
                    isPure = 0;
                } else if (st[0] != solid[0]) {
                    isPure = 0;
                } else {
                    for (int i = 1; i < cnt; ++i) {
                        if (st[i] != r->stack[0][i]) {
                            isPure = 0;
                            break;
                        }
                    }
                }
            }
            r->stack[n] = st;
            r->count[n] = static_cast<uint8_t>(cnt);
            solid[n] = st[0];
            kinds |= sp->kinds;
            isComplex |= sp->complex;
            ++n;
        }
        if (next == kVYSpanEnd) break;
        ++count;
        if (n > 0) {
            // Splits the run at pixel borders. At factor 4, a run from 6 to 21 gives pixel 1 two
            // columns, pixels 2 to 4 whole, and pixel 5 one column.
            int32_t c0 = x >> s;
            const int32_t f0 = x & mask, c1 = next >> s, f1 = next & mask;
            RGBI v;
            if (c0 == c1) {
                calc(c0, &v);
                // calc sums the sub-rows; the width in sub-pixels is the other half of the
                // coverage.
                addPartial(c0, Scale(v, static_cast<uint32_t>(f1 - f0)));
            } else {
                if (f0 != 0) {
                    calc(c0, &v);
                    addPartial(c0, Scale(v, static_cast<uint32_t>(F - f0)));
                    ++c0;
                }
                if (c0 < c1) {
                    // All sub-rows agree, so averaging would return the same colour, and the slab
                    // is drawn at full resolution speed.
                    if (isPure && n == F) {
                        if (!isComplex) solid[0]->drawSlabProc(solid[0], c0, c1);
                        else CompositeSlab(c0, c1, r->stack[0], count0);
                    } else {
                        // Opaque colours in every sub-row add up to full alpha, so the background
                        // need not be read.
                        const bool direct = n == F && !isComplex;
                        // Solid colours are the same along the run, so one result serves every
                        // pixel; others are worked out per pixel.
                        if (kinds == 0) calc(c0, &v);
                        for (int32_t a = c0; a < c1; a += kChunkPixels) {
                            const int32_t b = c1 - a > kChunkPixels ? a + kChunkPixels : c1;
                            for (int32_t px = a; px < b; ++px) {
                                if (kinds != 0) calc(px, &v);
                                // Shifted once, not twice as in FinishPartial: whole pixels were
                                // summed over sub-rows but not over columns. Two sub-rows of four
                                // give alpha 510 >> 2 = 127.
                                buffer[px - a] = ShiftDown(v, s);
                            }
                            if (direct) drawRGBSlab(this, a, b, buffer);
                            else BlendAndDraw(a, b, buffer);
                        }
                    }
                }
                if (f1 != 0) {
                    calc(c1, &v);
                    addPartial(c1, Scale(v, static_cast<uint32_t>(f1)));
                }
            }
        }
        x = next;
    }
    // The last gathered pixel has no successor to push it out.
    FinishPartial(acc, accX);
    if (count > stats.peakRuns) stats.peakRuns = count;
}

// Composites a stack, given top first, over whole pixels. How the buffer starts depends on the
// bottom colour, and next tells where the upward pass begins.
void CRaster::CompositeSlab(int32_t x0, int32_t x1, RColor* const* stack, int n) {
    if (n <= 0) return;
    RColor* bottom = stack[n - 1];
    RGBI buffer[kChunkPixels];
    for (int32_t a = x0; a < x1; a += kChunkPixels) {
        const int32_t b = x1 - a > kChunkPixels ? a + kChunkPixels : x1;
        const size_t len = static_cast<size_t>(b - a);
        int next;  // the lowest colour still to composite
        if (bottom->transparent) {
            getBackgroundProc(this, a, b, buffer);
            // The background lies beneath the bottom colour, so that colour is still to be
            // composited.
            next = n - 1;
        } else if (bottom->pattern) {
            std::memset(buffer, 0, len * sizeof(RGBI));
            bottom->compositeSlabProc(bottom, a, b, buffer);
            ApplyRGBPattern(bottom->pattern, pixelY, a, b, buffer);
            // The bottom colour is already in the buffer with its pattern applied, so the pass
            // starts one above it.
            next = n - 2;
        } else if (bottom->colorType != kVYColorSolid) {
            std::memset(buffer, 0, len * sizeof(RGBI));
            next = n - 1;
        } else {
            RGBI r = bottom->rgb;
            next = n - 2;
            // Solid colours directly above a solid bottom are folded into one colour first,
            // instead of being blended again for each pixel.
            while (next >= 0 && stack[next]->colorType == kVYColorSolid && stack[next]->pattern == 0) {
                r = CompositeOver(r, stack[next]->rgb);
                --next;
            }
            for (size_t i = 0; i < len; ++i) buffer[i] = r;
        }
        for (int i = next; i >= 0; --i) {
            if (stack[i]->compositeSlabProc) stack[i]->compositeSlabProc(stack[i], a, b, buffer);
        }
        drawRGBSlab(this, a, b, buffer);
    }
}

void CRaster::PaintBits() {
    if (bits && bits->gworld) {
        // Waits for pending work on the pixels to finish before they are read or written. The
        // bound lets the paint go on if that is never reported.
        for (long i = 0; i < kMaxDonePolls && !PWDone(bits->gworld); ++i) {
        }
    }
    // Replaces the reader Attach chose: while getBackground is 0, shapes are blended over white
    // without reading the bits.
    getBackgroundProc = getBackground ? GetBackgroundProcs[pixelFormat] : GetBackgroundWhite;
    if (baseAddr && drawRGBSlab && yIndex && rows > 0 && rows <= yIndexCapacity && !RectIsEmpty(&edgeClip)) {
        // The order is fixed: new edges come in first, the sort then repairs crossings, and
        // painting needs the list in x order.
        for (y = edgeClip.ymin; y < edgeClip.ymax; ++y) {
            AddActive();
            SortActive();
            PaintActive();
            // After the pixel row's last sub-row, which at factor 4 is when y & 3 is 3, all its
            // spans are recorded and can be merged.
            if (factor > 1 && (y & (factor - 1)) == factor - 1) PaintAARuns();
        }
    }
    for (RActiveEdge* a = activeEdges; a;) {
        RActiveEdge* next = a->next;
        activeEdgeAlloc.Free(a);
        a = next;
    }
    activeEdges = nullptr;
    // Points into the caller's edge list, which need not outlive this paint.
    waitingEdge = nullptr;
    FreeSpanBlocks();
    EmptyStack();
    delete[] errorBuffer;
    errorBuffer = nullptr;
    errorRow = nextErrorRow = nullptr;
    errorBufferSize = 0;
}

// Paints what has been added so far and starts a new paint on the same bits. Does nothing when no
// edges came in since BeginPaint.
void CRaster::Flush() {
    if (!edgesAdded) return;
    PaintBits();
    BeginPaint();
    // The bits now hold the earlier layers, so later ones must blend over them and not over white.
    getBackground = 1;
}

void CRaster::ApplySuperSampleFactor(SRECT* r) {
    if (RectIsEmpty(r)) return;
    r->xmin = Sat(int64_t{r->xmin} * factor);
    r->xmax = Sat(int64_t{r->xmax} * factor);
    r->ymin = Sat(int64_t{r->ymin} * factor);
    r->ymax = Sat(int64_t{r->ymax} * factor);
    // A real rectangle whose scaled xmin lands on the empty mark is moved by one, or it would read
    // as empty.
    if (r->xmin == kVYRectEmpty) r->xmin = INT32_MIN + 1;
}

void CRaster::ApplySuperSampleFactor(SPOINT* p) {
    p->x = Sat(int64_t{p->x} * factor);
    p->y = Sat(int64_t{p->y} * factor);
}

void CRaster::RemoveSuperSampleFactor(SRECT* r) {
    if (RectIsEmpty(r)) return;
    r->xmin /= factor;
    r->xmax /= factor;
    r->ymin /= factor;
    r->ymax /= factor;
}

void CRaster::RemoveSuperSampleFactor(SPOINT* p) {
    p->x /= factor;
    p->y /= factor;
}

void CRaster::RemoveSuperSampleFactor(const MATRIX* in, MATRIX* out) {
    if (factor == 1) {
        *out = *in;
        return;
    }
    MATRIX scale;
    // The inverse of the factor in 16.16: at factor 4 this is 0x4000, a quarter.
    MatrixScale(0x10000 / factor, 0x10000 / factor, &scale);
    MatrixConcat(in, &scale, out);
}

void CRaster::RemoveSuperSampleFactor(MATRIX* m) {
    if (factor != 1) RemoveSuperSampleFactor(m, m);
}

void CRaster::FreeEmpties() {
    activeEdgeAlloc.FreeEmpties();
    runAlloc.FreeEmpties();
    rampAlloc.FreeEmpties();
}

void CRaster::UseAlphaChannel() {
    // Only the plain 32-bit format has a variant with alpha. Attach sets the format anew, so this
    // has to be called again after it.
    if (pixelFormat != kVYPixelFormat32) return;
    pixelFormat = kVYPixelFormat32A;
    drawRGBSlab = DrawRGBSlabProcs[pixelFormat];
    getBackgroundProc = GetBackgroundProcs[pixelFormat];
}

void CRaster::DrawRGBASlab(int32_t x0, int32_t x1, RGBI* pixels) {
    // Cut into pieces because BlendAndDraw holds only kChunkPixels of background. The caller's
    // pixels are overwritten with the blended ones.
    for (int32_t a = x0; a < x1; a += kChunkPixels) {
        const int32_t b = x1 - a > kChunkPixels ? a + kChunkPixels : x1;
        BlendAndDraw(a, b, pixels + (a - x0));
    }
}

// Fills the clip as an ordinary shape, a left and a right edge with one colour between them. Both
// objects belong to the raster, since the buckets link to them until the paint is done.
void CRaster::FillBackground(SRGB color) {
    if (RectIsEmpty(&edgeClip)) return;
    if (!fillColor_) fillColor_ = new (std::nothrow) RColor();
    if (!fillEdges_) fillEdges_ = new (std::nothrow) REdge[2]();
    if (!fillColor_ || !fillEdges_) {
        allocFailed.store(1, std::memory_order_relaxed);
        return;
    }
    fillColor_->SetUp(this);
    SetSolidColor(fillColor_, color);
    fillColor_->order = 0;
    fillColor_->BuildCache();
    const int32_t xs[2] = {edgeClip.xmin, edgeClip.xmax};
    for (int k = 0; k < 2; ++k) {
        REdge& e = fillEdges_[k];
        e.next = k == 0 ? &fillEdges_[1] : nullptr;
        e.color1 = fillColor_;
        e.color2 = nullptr;
        // The casts to 16 bits keep the values because Attach limits the clip to kVYEdgeCoordMax.
        e.anchor1 = REdgePoint{static_cast<int16_t>(xs[k]), static_cast<int16_t>(edgeClip.ymin)};
        e.anchor2 = REdgePoint{static_cast<int16_t>(xs[k]), static_cast<int16_t>(edgeClip.ymax)};
        e.control = REdgePoint{static_cast<int16_t>(xs[k]),
                               static_cast<int16_t>((edgeClip.ymin + edgeClip.ymax) / 2)};
        e.isLine = 1;
        e.fillRule = kVYFillEvenOdd;
        e.dir = 1;
        e.order = 0;
    }
    AddEdges(fillEdges_, fillColor_, nullptr);
    // With an opaque white fill, blending over white gives the right colours without reading the
    // bits; any other colour needs the real background.
    getBackground = color.all == 0xFFFFFFFFu ? 0 : 1;
}

}  // namespace flash
