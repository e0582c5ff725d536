/*
 * Builds the outline of a wipe at a given progress as a big-endian path block and hands it to the
 * path codec. DrawAWipe turns a random code into a real one; MakeWipePath settles both ends of the
 * progress and passes the rest to a filler chosen by the code's hundreds, which may change the
 * fill type. A path length of 0 means that nothing is drawn. WipePath collects the points and is
 * written whole or not at all. The work buffer a draw takes is prepared by the codec through
 * WipeWorkBufferSetup.
 */
#include "effects/components/smpte/wipes/wipe_generator.h"

#include <algorithm>
#include <cstdlib>

#include "effects/components/smpte/wipes/wipe_path.h"
#include "effects/framework/fixed_math.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/interfaces/pathcodec_glue.h"

// Contour c owns the points from start_[c] up to start_[c + 1], so start_ needs one entry more
// than kVYWipeMaxContours.
void WipePath::Contour() {
    if (contours_ == kVYWipeMaxContours) {
        overflow_ = true;
        return;
    }
    start_[contours_++] = points_;
    start_[contours_] = points_;
}

// A point without an open contour or past the limit is dropped and marks the whole path, so Write
// gives 0 rather than a figure with corners missing.
void WipePath::Add(int64_t x, int64_t y, bool offCurve) {
    if (contours_ == 0 || points_ == kVYWipeMaxPoints) {
        overflow_ = true;
        return;
    }
    x_[points_] = WipeClamp(x);
    y_[points_] = WipeClamp(y);
    off_[points_] = offCurve;
    start_[contours_] = ++points_;
}

// One contour of 4 points takes 4 for the contour count, 4 for its point count, 4 for one flag
// word and 32 for the coordinates: 44 bytes.
size_t WipePath::Bytes() const {
    size_t bytes = 4;
    for (int32_t c = 0; c < contours_; ++c) {
        const size_t n = static_cast<size_t>(start_[c + 1] - start_[c]);
        bytes += 4 + 4 * ((n + 31) / 32) + 8 * n;
    }
    return bytes;
}

size_t WipePath::Write(uint8_t* path, size_t bytes) const {
    const size_t need = Bytes();
    if (overflow_ || contours_ == 0 || path == nullptr || need > bytes) return 0;
    uint8_t* at = path;
    StoreBE32(at, static_cast<uint32_t>(contours_));
    at += 4;
    for (int32_t c = 0; c < contours_; ++c) {
        const int32_t first = start_[c], n = start_[c + 1] - start_[c];
        StoreBE32(at, static_cast<uint32_t>(n));
        at += 4;
        for (int32_t w = 0; w < (n + 31) / 32; ++w) {
            uint32_t bits = 0;
            for (int32_t i = 32 * w; i < n && i < 32 * w + 32; ++i) {
                // Flags run from the top bit down: point 0 is 0x80000000 of the first word, point
                // 33 is 0x40000000 of the second.
                if (off_[first + i]) bits |= 0x80000000u >> (i % 32);
            }
            StoreBE32(at, bits);
            at += 4;
        }
        for (int32_t i = first; i < first + n; ++i) {
            StoreBE32(at, static_cast<uint32_t>(x_[i]));
            StoreBE32(at + 4, static_cast<uint32_t>(y_[i]));
            at += 8;
        }
    }
    return need;
}

// Both ends of a range are included, and codes in the gaps, such as 9 to 20, give
// kVYWipeFamilyNone. RandomWipe draws from its own list, so a code added here must be added there
// to be drawn.
int32_t WipeCodeFamily(int32_t code) {
    struct Range {
        int32_t first, last, family;
    };
    static constexpr Range kAccepted[] = {
        {1, 8, kVYWipeFamilyEdge},       {21, 26, kVYWipeFamilyEdge},     {41, 48, kVYWipeFamilyEdge},
        {61, 68, kVYWipeFamilyEdge},     {71, 74, kVYWipeFamilyEdge},     {101, 114, kVYWipeFamilyShape},
        {119, 125, kVYWipeFamilyShape},  {127, 131, kVYWipeFamilyShape},  {201, 207, kVYWipeFamilyClock},
        {211, 214, kVYWipeFamilyClock},  {221, 228, kVYWipeFamilyClock},  {231, 236, kVYWipeFamilyClock},
        {241, 246, kVYWipeFamilyClock},  {251, 254, kVYWipeFamilyClock},  {261, 264, kVYWipeFamilyClock},
        {301, 306, kVYWipeFamilyMatrix}, {310, 317, kVYWipeFamilyMatrix}, {320, 329, kVYWipeFamilyMatrix},
        {340, 345, kVYWipeFamilyMatrix}, {350, 353, kVYWipeFamilyMatrix}, {409, 409, kVYWipeFamilyRandom},
        {501, 504, kVYWipeFamilyRandom},
    };
    for (const Range& r : kAccepted) {
        if (code >= r.first && code <= r.last) return r.family;
    }
    return kVYWipeFamilyNone;
}

namespace {

int32_t Diff(Fixed a, Fixed b) {
    return WipeClamp(static_cast<int64_t>(a) - b);
}

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// Measures line b against line a (a is neither point-like nor the caller's concern here).
int32_t MeasureAgainst(const Fixed a[4], const Fixed b[4], FixedPoint* result) {
    const int32_t dax = Diff(a[2], a[0]), day = Diff(a[3], a[1]);
    const int32_t dbx = Diff(b[2], b[0]), dby = Diff(b[3], b[1]);
    // Dividing by a's longer extent keeps the slope within ±1 and the divisor from being zero,
    // since FixLineIntersect has turned away lines whose two points are equal.
    if (Abs(dax) > Abs(day)) {
        // a as y over x: b's end points carried into a's frame along y.
        const int64_t e0 = b[1] + static_cast<int64_t>(CurveMultiplyDivide(Diff(a[0], b[0]), day, dax));
        const int64_t e1 = b[3] + static_cast<int64_t>(CurveMultiplyDivide(Diff(a[0], b[2]), day, dax));
        // e0 and e1 are b's ends slid along a's direction to x = a[0]. Equal values mean parallel
        // lines: 2 for the same line, 0 for separate ones.
        if (e0 == e1) return e0 == a[1] ? 2 : 0;
        // For a from (0, 0) to (4, 2) and b from (0, 1) to (4, 1): e0 = 1 and e1 = -1, so x = 0 +
        // (-1) × 4 / (-2) = 2, and a gives y = 1 there.
        const int32_t x = WipeClamp(
            b[0] + static_cast<int64_t>(CurveMultiplyDivide(WipeClamp(a[1] - e0), dbx, WipeClamp(e1 - e0))));
        const int32_t y =
            WipeClamp(a[1] + static_cast<int64_t>(CurveMultiplyDivide(Diff(x, a[0]), day, dax)));
        *result = {x, y};
    } else {
        // a as x over y.
        const int64_t e0 = b[0] + static_cast<int64_t>(CurveMultiplyDivide(Diff(a[1], b[1]), dax, day));
        const int64_t e1 = b[2] + static_cast<int64_t>(CurveMultiplyDivide(Diff(a[1], b[3]), dax, day));
        if (e0 == e1) return e0 == a[0] ? 2 : 0;
        const int32_t y = WipeClamp(
            b[1] + static_cast<int64_t>(CurveMultiplyDivide(WipeClamp(a[0] - e0), dby, WipeClamp(e1 - e0))));
        const int32_t x =
            WipeClamp(a[0] + static_cast<int64_t>(CurveMultiplyDivide(Diff(y, a[1]), dax, day)));
        *result = {x, y};
    }
    return 1;
}

}  // namespace

// Meets whole lines, not segments, so the point may lie beyond the given ends. result is written
// only when 1 is returned.
int32_t FixLineIntersect(const Fixed a[4], const Fixed b[4], FixedPoint* result) {
    if (a == nullptr || b == nullptr || result == nullptr) return 0;
    // A "line" through one point has no direction: no intersection.
    if ((a[0] == a[2] && a[1] == a[3]) || (b[0] == b[2] && b[1] == b[3])) return 0;
    // The line with the larger of these smaller extents becomes the frame: (0, 0)-(10, 1) measures
    // 1 and (0, 0)-(5, 5) measures 5, so the second is chosen.
    const int64_t ma = std::min(Abs(Diff(a[2], a[0])), Abs(Diff(a[3], a[1])));
    const int64_t mb = std::min(Abs(Diff(b[2], b[0])), Abs(Diff(b[3], b[1])));
    // The steeper-measured line is the one the other is carried into.
    return ma <= mb ? MeasureAgainst(b, a, result) : MeasureAgainst(a, b, result);
}

size_t MakeWipePath(int32_t code, int32_t* fillType, Fixed progress, const Rect* cell, uint8_t* path,
                    size_t pathBytes) {
    if (cell == nullptr || fillType == nullptr) return 0;
    const Fixed l = static_cast<Fixed>(cell->left) * 65536, t = static_cast<Fixed>(cell->top) * 65536;
    const Fixed r = static_cast<Fixed>(cell->right) * 65536, b = static_cast<Fixed>(cell->bottom) * 65536;
    // A progress beyond either end draws as that end.
    const Fixed p = progress < 0 ? 0 : (progress > kFixed1 ? kFixed1 : progress);
    // Nothing is revealed yet, or an open front has nothing left to cross. The one empty contour
    // still takes 8 bytes, so DrawAWipe goes on to the codec, whereas a length of 0 would end the
    // draw.
    if (p == 0 || (p == kFixed1 && *fillType == 1)) {
        WipePath empty;
        empty.Contour();
        return empty.Write(path, pathBytes);
    }
    // The whole cell whatever the code, so a figure need not reach the corners by itself: 102 on a
    // square cell would stop at 0.99 of the size needed.
    if (p == kFixed1) {
        WipePath whole;
        whole.Contour();
        whole.Add(l, t);
        whole.Add(r, t);
        whole.Add(r, b);
        whole.Add(l, b);
        return whole.Write(path, pathBytes);
    }
    // The random codes are resolved by DrawAWipe from its seed; here they draw nothing.
    if (code >= 1 && code <= 99) return FillInEdgeWipe(l, t, r, b, code, fillType, p, path, pathBytes);
    if (code >= 101 && code <= 199) return FillInShapeWipe(l, t, r, b, code, fillType, p, path, pathBytes);
    if (code >= 201 && code <= 299) return FillInClockWipe(l, t, r, b, code, fillType, p, path, pathBytes);
    if (code >= 301 && code <= 399) return FillInMatrixWipe(l, t, r, b, code, fillType, p, path, pathBytes);
    return 0;
}

FixedRect WipeClip(const Rect* cell, const MatrixRecord* matrix, const Rect* bounds) {
    FixedRect clip{static_cast<Fixed>(cell->left) * 65536, static_cast<Fixed>(cell->top) * 65536,
                   static_cast<Fixed>(cell->right) * 65536, static_cast<Fixed>(cell->bottom) * 65536};
    // The scale comes before the bounds, which are not scaled: a cell from 0 to 100 at scale 2
    // within bounds from 50 to 150 gives 50 to 150.
    if (matrix != nullptr) {
        clip.left = FixMul(clip.left, matrix->matrix[0][0]);
        clip.right = FixMul(clip.right, matrix->matrix[0][0]);
        clip.top = FixMul(clip.top, matrix->matrix[1][1]);
        clip.bottom = FixMul(clip.bottom, matrix->matrix[1][1]);
    }
    if (bounds != nullptr) {
        const Fixed bl = static_cast<Fixed>(bounds->left) * 65536,
                    bt = static_cast<Fixed>(bounds->top) * 65536;
        const Fixed br = static_cast<Fixed>(bounds->right) * 65536,
                    bb = static_cast<Fixed>(bounds->bottom) * 65536;
        if (bl > clip.left) clip.left = bl;
        if (bt > clip.top) clip.top = bt;
        if (br < clip.right) clip.right = br;
        if (bb < clip.bottom) clip.bottom = bb;
    }
    return clip;
}

void DrawAWipe(uint32_t* seed, ComponentInstance pathCodec, Ptr workBuffer, int32_t code, int32_t fillType,
               Fixed penWidth, uint32_t pixelValue, uint8_t antiAlias, Fixed progress, const Rect* cell,
               uint8_t oddRowsOnly, uint8_t evenRowsOnly, uint8_t* baseAddress, const Rect* bounds,
               const MatrixRecord* matrix, int32_t rowBytes, int32_t pixelSize, int32_t antiAliasFormat,
               const ColorTable* colorTable, const uint8_t* inverseColorTable, uint8_t* pathBuffer,
               size_t pathBufferBytes) {
    if (cell == nullptr) return;
    // Both ends draw alike for every code, so the seed moves only between them. RandomWipe
    // advances it at each call; a caller that wants one wipe kept from frame to frame must pass
    // the same seed value each time.
    if (progress > 0 && progress < kFixed1 && (code == 409 || (code >= 501 && code <= 504))) {
        if (seed == nullptr) return;
        code = RandomWipe(seed, code == 409 ? 0 : code);
    }
    int32_t fill = fillType;
    const size_t bytes = MakeWipePath(code, &fill, progress, cell, pathBuffer, pathBufferBytes);
    if (bytes == 0) return;
    const FixedRect clip = WipeClip(cell, matrix, bounds);
    // The record only points to clip and pathBuffer, so both must last until CurveDrawPath
    // returns.
    PathDrawRecord record{};
    record.workBuffer = reinterpret_cast<uint8_t*>(workBuffer);
    record.path = pathBuffer;
    record.fillType = fill;
    record.matrix = matrix;
    record.clip = &clip;
    record.oddRowsOnly = oddRowsOnly;
    record.evenRowsOnly = evenRowsOnly;
    record.color = pixelValue;
    record.antiAlias = antiAlias & 1;
    record.transfer = nullptr;
    record.gradientType = 0;
    record.gradientStops = nullptr;
    record.angleOrRadius = 0;
    record.centerX = 0;
    record.centerY = 0;
    record.penWidth = penWidth;
    record.miterLimit = kFixed1;
    record.joinKind = 0;
    record.capKind = 0;
    record.baseAddress = baseAddress;
    record.bounds = bounds;
    record.rowBytes = rowBytes;
    record.pixelSize = pixelSize;
    record.antiAliasFormat = antiAliasFormat;
    record.inverseColorTable = inverseColorTable;
    record.colorTable = colorTable;
    record.pathBytes = bytes;
    record.gradientStopBytes = 0;
    CurveDrawPath(pathCodec, &record);
}

VYStatus WipeWorkBufferSetup(ComponentInstance pathCodec, Ptr* workBuffer, size_t points, int32_t fillType) {
    if (workBuffer == nullptr || points == 0 || points > (size_t{1} << 24)) return kErrParam;
    // A path of one contour of that many points: the codec sizes the buffer from it. The codec gives a
    // path of 80 points or fewer twice the edges a point of a longer one, so a buffer for fewer than 160
    // points would not draw the shortest paths.
    points = std::max<size_t>(points, 160);
    // 160 points take 8 + 20 + 1280 = 1308 bytes. NewPtrClear leaves the flags and coordinates
    // zero, so only the two counts are stored.
    const size_t bytes = 8 + 4 * ((points + 31) / 32) + 8 * points;
    Ptr block = NewPtrClear(static_cast<Size>(bytes));
    if (block == nullptr) return kErrMemFull;
    auto* at = reinterpret_cast<uint8_t*>(block);
    StoreBE32(at, 1);
    StoreBE32(at + 4, static_cast<uint32_t>(points));
    const VYStatus err = CurveDrawPathSetup(pathCodec, workBuffer, block, fillType);
    // The block is needed only for the sizing and is released on failure too.
    DisposePtr(block);
    return err;
}
