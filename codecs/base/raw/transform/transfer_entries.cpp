/*
 * Turns pixel maps, offscreen worlds and host matrices into the base pointers, formats and float
 * matrices the engine takes, and fills groups of textured polygons in one scan. The image entries
 * reduce their arguments and end in FEQTransformImage. The polygon entries meet in FillPolygons,
 * which works in a block its caller owns: FEQTransferPolygons allocates one per call, while the
 * polyhedral environment keeps one in a handle. Begin sizes and locks that handle, render uses it
 * through a plain pointer, and end unlocks it, so rendering is refused outside a begin and end
 * pair.
 */
#include "codecs/base/raw/transform/transfer_entries.h"

#include <new>

#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/transform_edges.h"
#include "codecs/base/raw/transform/transform_entry.h"
#include "codecs/base/raw/transform/transform_math.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

// Zero doubles as the answer for a format the engine does not draw. Format 40 is tested first
// because its number is not a depth: it takes one byte, not 40 / 8 = 5.
int32_t FormatBytes(uint32_t format) {
    return format == kFXFormat40                                         ? 1
           : format == 8 || format == 16 || format == 24 || format == 32 ? format / 8
                                                                         : 0;
}

// The engine's format of a pixel map: its pixel format when the engine draws it, else its pixel size.
uint32_t FormatOf(const PixMap* pm) {
    const uint32_t f = pm->pixelFormat;
    // The fallback is not checked here, so callers test FormatBytes on the result again.
    if (FormatBytes(f) != 0) return f;
    return static_cast<uint32_t>(pm->pixelSize);
}

// Where pixel (0, 0) of the pixel map's coordinates would lie.
uint8_t* OriginOf(const PixMap* pm, uint32_t format) {
    // Lets the engine address pixels by map coordinates without knowing the bounds. With top 10,
    // left 20, 400 bytes a row and 4 bytes a pixel, the origin is baseAddr - 4080, and pixel (20,
    // 10) lands on baseAddr again. The result may point outside the buffer and is meant for
    // addressing within the bounds.
    const intptr_t bytes = FormatBytes(format);
    return reinterpret_cast<uint8_t*>(pm->baseAddr) - static_cast<intptr_t>(pm->bounds.top) * pm->rowBytes -
           static_cast<intptr_t>(pm->bounds.left) * bytes;
}

// What one polygon of a multi-polygon fill needs for the duration of the scan. A block of count records
// is followed by the edges of all the polygons, each polygon's after the previous one's, so that the scan
// takes them as one array.
struct PolygonRecord {
    // The polygon's edges point back to this context, so the record must not move before the scan
    // ends.
    FXPolygonContext context;
    // 256 entries of 4 bytes. The context's conversion table may point here, so it has to live as
    // long as the context.
    uint8_t greyTable[1024];
};
// 60 points plus 4 clip vertices: 64 edges for a polygon.
constexpr int32_t kEdgeRoom = FXEdgeCapacity(kFXMaxPolygonPoints);

// Worst-case size, reserved before it is known how many edges survive clipping.
size_t RecordBytes(int32_t count) {
    return static_cast<size_t>(count) * (sizeof(PolygonRecord) + kEdgeRoom * sizeof(FXEdge));
}

// Sets up every polygon in the block and scans their edges together.
VYStatus FillPolygons(int32_t count, const FEQPolygon* polygons, PixMap* dst, const Rect& dstRect,
                   uint32_t opWord, void* block) {
    const uint32_t dstFormat = FormatOf(dst);
    if (FormatBytes(dstFormat) == 0 || dst->baseAddr == nullptr) return kErrParam;
    uint8_t* dstBase = OriginOf(dst, dstFormat);
    auto* records = static_cast<PolygonRecord*>(block);
    // The offset uses this call's count, not the room in the block: a smaller count moves the
    // edges down and they still fit.
    auto* edges = reinterpret_cast<FXEdge*>(records + count);
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const FEQPolygon& g = polygons[i];
        // An error on a later polygon leaves the destination untouched, because the scan starts
        // after the whole set has been prepared.
        if (g.src == nullptr || g.src->baseAddr == nullptr) return kErrParam;
        const uint32_t srcFormat = FormatOf(g.src);
        if (FormatBytes(srcFormat) == 0) return kErrParam;
        const FXPolygonSource source{OriginOf(g.src, srcFormat),
                                     g.src->rowBytes,
                                     g.srcRect,
                                     srcFormat,
                                     g.convTable,
                                     g.points != nullptr ? g.pointCount : 4,
                                     g.points};
        // The block may still hold an earlier frame's records, so the record is initialised afresh
        // before setup fills it.
        PolygonRecord* r = new (&records[i]) PolygonRecord{};
        int32_t n = 0;
        const VYStatus err = FXSetUpPolygon(source, dstBase, dst->rowBytes, dstRect, dstFormat, dst->pmTable,
                                         opWord, g.matrix, &r->context, edges + total, &n, r->greyTable);
        if (err != kErrNone) return err;
        // FXSetUpPolygon reports 0 edges for a polygon that is clipped away. total then stays put
        // and the next polygon reuses the same room, which keeps the edge array free of gaps.
        if (n >= 2) total += n;
    }
    if (total == 0) return kErrCodecNothingToDraw;
    // A null trapezoid procedure selects the line-by-line fill.
    FXScanMultiPolygon(total, edges,
                       (opWord & kFXOpWordLineByLine) ? nullptr : FXTrapezoid_LightningProjective);
    return kErrNone;
}

}  // namespace

VYStatus FEQTransferImagePM(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                         uint32_t opWord, const float matrix[9], const PixMap* mask, const uint8_t* convTable,
                         uint8_t* scratch) {
    // Checked before OriginOf does arithmetic on the base addresses; null rectangles are left to
    // FEQTransformImage to refuse.
    if (src == nullptr || dst == nullptr || src->baseAddr == nullptr || dst->baseAddr == nullptr)
        return kErrParam;
    const uint32_t sf = FormatOf(src), df = FormatOf(dst);
    if (FormatBytes(sf) == 0 || FormatBytes(df) == 0) return kErrParam;
    return FEQTransformImage(OriginOf(src, sf), src->rowBytes, srcRect, sf, OriginOf(dst, df), dst->rowBytes,
                             dstRect, df, dst->pmTable, opWord, matrix, mask, convTable, scratch);
}

VYStatus FEQTransferImageAlpha(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                            uint32_t opWord, const float matrix[9], const PixMap* mask,
                            const uint8_t* convTable, uint8_t* scratch) {
    return FEQTransferImagePM(src, srcRect, dst, dstRect, opWord, matrix, mask, convTable, scratch);
}

VYStatus FEQTransferImageGW(GWorldPtr src, GWorldPtr dst, uint32_t opWord, const float matrix[9]) {
    if (src == nullptr || dst == nullptr) return kErrParam;
    PixMapHandle sp = GetGWorldPixMap(src), dp = GetGWorldPixMap(dst);
    if (sp == nullptr || dp == nullptr || *sp == nullptr || *dp == nullptr) return kErrParam;
    // The port rectangles serve as the source and clip rectangles, while the origins still come
    // from the pixel maps' bounds.
    const Rect srcRect = src->portRect, dstRect = dst->portRect;
    const uint32_t sf = FormatOf(*sp), df = FormatOf(*dp);
    if (FormatBytes(sf) == 0 || FormatBytes(df) == 0) return kErrParam;
    return FEQTransformImage(OriginOf(*sp, sf), (*sp)->rowBytes, &srcRect, sf, OriginOf(*dp, df),
                             (*dp)->rowBytes, &dstRect, df, nullptr, opWord, matrix, nullptr, nullptr,
                             nullptr);
}

VYStatus FEXTransformImage(const PixMap* src, const Rect* srcRect, PixMap* dst, const Rect* dstRect,
                        const MatrixRecord* matrix, uint32_t opWord, const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch) {
    if (matrix == nullptr) return kErrParam;
    float m[9];
    // Column 2 is divided by 2^30 and the others by 2^16, so 0x40000000 and 0x00010000 both become
    // 1.0 in their own columns.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 3 + c] = static_cast<float>(matrix->matrix[r][c] / (c == 2 ? 1073741824.0 : 65536.0));
    // Pixel centres lie half a pixel inside pixel edges: into edge coordinates, through the matrix, and
    // back.
    const float toEdges[9] = {1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1};
    const float toCentres[9] = {1, 0, 0, 0, 1, 0, -0.5f, -0.5f, 1};
    float t[9], engine[9];
    // Points are row vectors, so the leftmost factor acts first. For a scale by 2, centre 0 goes
    // to edge position 0.5, then 1.0, then back to 0.5; without the shifts it would stay at 0.
    SLinearTransform(toEdges, m, t, 3, 3, 3);
    SLinearTransform(t, toCentres, engine, 3, 3, 3);
    return FEQTransferImagePM(src, srcRect, dst, dstRect, opWord, engine, mask, convTable, scratch);
}

VYStatus FEQTransferPolygons(int32_t count, const FEQPolygon* polygons, PixMap* dst, const Rect* dstRect,
                          uint32_t opWord) {
    if (count <= 0 || polygons == nullptr || dst == nullptr || dstRect == nullptr) return kErrParam;
    // Bounds the block size before it is computed.
    if (count > kFEQMaxPolygons) return kErrMemFull;
    Ptr block = NewPtr(static_cast<Size>(RecordBytes(count)));
    if (block == nullptr) return kErrMemFull;
    const VYStatus err = FillPolygons(count, polygons, dst, *dstRect, opWord, block);
    // Reached on success and failure alike, since FillPolygons does not free the block.
    DisposePtr(block);
    return err;
}

VYStatus FEQSetupPolyhedralEnvironment(FEQPolyhedralEnvironment** env, PixMap* dst, const Rect* dstRect,
                                    uint32_t opWord) {
    if (env == nullptr) return kErrParam;
    *env = nullptr;
    if (dst == nullptr || dstRect == nullptr) return kErrParam;
    // Starts empty; the first frame that has faces grows it.
    Handle block = NewHandle(0);
    if (block == nullptr) return kErrMemFull;
    // dst is kept as a pointer and must outlive the environment, whereas the rectangle is copied.
    // The -1 marks that no frame is open.
    auto* e = new (std::nothrow) FEQPolyhedralEnvironment{dst, *dstRect, opWord, block, -1};
    if (e == nullptr) {
        DisposeHandle(block);
        return kErrMemFull;
    }
    *env = e;
    return kErrNone;
}

VYStatus FEQBeginFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env, int32_t faceCount) {
    // A faceCount of 0 or more means a frame is already open, so a second begin without an end is
    // refused.
    if (env == nullptr || faceCount < 0 || env->faceCount >= 0) return kErrParam;
    if (faceCount > kFEQMaxPolygons) return kErrMemFull;
    const Size wanted = static_cast<Size>(RecordBytes(faceCount));
    // The block grows but is not shrunk, so a frame with fewer faces reuses the larger one. A
    // failed resize returns with faceCount still -1, so no frame is open and no end is due.
    if (GetHandleSize(env->block) < wanted) {
        const VYStatus err = VYSetHandleSize(env->block, wanted);
        if (err != kErrNone) return err;
    }
    // Locked after the resize, because growing a handle may move its block and rendering holds raw
    // pointers into it.
    HLock(env->block);
    env->faceCount = faceCount;
    return kErrNone;
}

VYStatus FEQRenderFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env, int32_t count,
                                          const FEQPolygon* faces) {
    // May be called several times in a frame; each call rebuilds the records from the start of the
    // block.
    if (env == nullptr || env->faceCount < 0 || count < 0 || count > env->faceCount) return kErrParam;
    if (count == 0) return kErrCodecNothingToDraw;
    if (faces == nullptr) return kErrParam;
    return FillPolygons(count, faces, env->dst, env->dstRect, env->opWord, *env->block);
}

VYStatus FEQEndFramePolyhedralEnvironment(FEQPolyhedralEnvironment* env) {
    if (env == nullptr || env->faceCount < 0) return kErrParam;
    HUnlock(env->block);
    // Closes the frame, so that begin is accepted again and render is refused.
    env->faceCount = -1;
    return kErrNone;
}

void FEQTearDownPolyhedralEnvironment(FEQPolyhedralEnvironment* env) {
    if (env == nullptr) return;
    DisposeHandle(env->block);
    delete env;
}

}  // namespace raw
