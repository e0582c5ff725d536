// Regions: a stored big-endian band form in a handle, decoded into bands for every operation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics_internal.h"
#include "host/memory/memory.h"

namespace vistrel::gfx {
namespace {

// Regions are stored in handles as a big-endian header (total size, top, left, bottom, right)
// followed by bands, or as the header alone when the shape is a rectangle or empty. Operations
// decode the handle into a Region, work on its bands in 32-bit coordinates and encode the result,
// clamped to 16 bits. Bands run top to bottom without overlapping, each holding ascending
// left/right edge pairs, and touching bands with equal spans are merged, so a shape has a single
// form. Operands are fully decoded before a destination is written, so one handle may serve as
// both. Outcomes are reported through SetError.
constexpr Size kHeaderBytes = 12;
// A region whose stored form would pass this is refused rather than built (it would be of no use to draw).
constexpr size_t kMaxStoredBytes = size_t{64} << 20;
// Rows a non-rectilinear transform may scan in all; past this it gives the bounding box.
constexpr double kMaxPolygonRows = double{1 << 22};

// Saturates rather than wraps: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int32_t Clamp16(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Spans of one band combined with those of another.
void CombineSpans(const std::vector<int32_t>& a, const std::vector<int32_t>& b, RegionOp op,
                  std::vector<int32_t>* out) {
    // Both inputs are sorted edge lists, and crossing an edge flips inside to outside or back. For
    // the union of [0,10] and [10,20], both edges at 10 are applied together, the state stays
    // inside, and the result is [0,20].
    out->clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, in = false;
    while (i < a.size() || j < b.size()) {
        int32_t x;
        // On a tie the edge comes from a, but both loops below then consume every edge at that x,
        // so neither operand lags behind.
        if (j >= b.size() || (i < a.size() && a[i] <= b[j])) {
            x = a[i];
        } else {
            x = b[j];
        }
        // Apply every edge at x before deciding, so that touching spans merge.
        while (i < a.size() && a[i] == x) {
            inA = !inA;
            ++i;
        }
        while (j < b.size() && b[j] == x) {
            inB = !inB;
            ++j;
        }
        bool now = false;
        switch (op) {
            case RegionOp::kUnion:
                now = inA || inB;
                break;
            case RegionOp::kSect:
                now = inA && inB;
                break;
            case RegionOp::kDiff:
                now = inA && !inB;
                break;
            case RegionOp::kXor:
                now = inA != inB;
                break;
        }
        if (now != in) {
            if (!now && !out->empty() && out->back() == x) {
                out->pop_back();  // empty span
            } else {
                out->push_back(x);
            }
            in = now;
        }
    }
}

// Bands must arrive in top-to-bottom order, since only the last one is considered for merging.
// Rows 3-4 and 4-5 with equal spans become one band 3-5; with different spans they stay two.
// DecodeRegion refuses regions that break this rule.
void AppendBand(Region* r, int32_t top, int32_t bottom, std::vector<int32_t>&& xs) {
    if (xs.empty() || bottom <= top) return;
    if (!r->bands.empty()) {
        Band& last = r->bands.back();
        if (last.bottom == top && last.xs == xs) {
            last.bottom = bottom;
            return;
        }
    }
    r->bands.push_back(Band{top, bottom, std::move(xs)});
}

// Top and bottom come from the first and last band because bands are sorted. Left and right need a
// pass over every band, as edges are ordered only within a band.
void Bounds(const Region& r, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (r.Empty()) {
        *left = *top = *right = *bottom = 0;
        return;
    }
    *top = r.bands.front().top;
    *bottom = r.bands.back().bottom;
    *left = std::numeric_limits<int32_t>::max();
    *right = std::numeric_limits<int32_t>::min();
    for (const Band& b : r.bands) {
        *left = std::min(*left, b.xs.front());
        *right = std::max(*right, b.xs.back());
    }
}

// One band with one span is enough of a test only because touching equal bands have been merged
// beforehand. An empty region does not count as a rectangle.
bool IsRect(const Region& r) {
    return r.bands.size() == 1 && r.bands[0].xs.size() == 2;
}

// Union of many regions, pairwise so that the work grows as n log n rather than n squared.
Region UnionAll(std::vector<Region> parts) {
    if (parts.empty()) return Region{};
    // Each round halves the list: five parts become three, then two, then one.
    while (parts.size() > 1) {
        std::vector<Region> next;
        next.reserve((parts.size() + 1) / 2);
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            next.push_back(Combine(parts[i], parts[i + 1], RegionOp::kUnion));
        }
        // An odd part out has no partner this round and moves on unchanged.
        if (parts.size() % 2) next.push_back(std::move(parts.back()));
        parts = std::move(next);
    }
    return std::move(parts.front());
}

// The pixels whose centres lie inside a convex quadrilateral (corners in order around it).
Region QuadRegion(const double (&x)[4], const double (&y)[4]) {
    double minY = std::min({y[0], y[1], y[2], y[3]});
    double maxY = std::max({y[0], y[1], y[2], y[3]});
    // Picks the first row whose centre, row + 0.5, is at or below the top edge: a minY of 2.5
    // gives row 2, while 2.6 gives row 3. The end row follows the same rule and is exclusive, so
    // quads that share an edge do not both claim a row.
    int64_t firstRow = static_cast<int64_t>(std::ceil(minY - 0.5));
    int64_t endRow = static_cast<int64_t>(std::ceil(maxY - 0.5));
    // Rows outside the 16-bit range could not be stored, so the scan is limited to it.
    firstRow = std::max<int64_t>(firstRow, std::numeric_limits<int16_t>::min());
    endRow = std::min<int64_t>(endRow, std::numeric_limits<int16_t>::max());
    Region r;
    for (int64_t row = firstRow; row < endRow; ++row) {
        double yc = static_cast<double>(row) + 0.5;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int e = 0; e < 4; ++e) {
            double x0 = x[e], y0 = y[e], x1 = x[(e + 1) % 4], y1 = y[(e + 1) % 4];
            // Comparing both ends with the same strict test counts a corner lying exactly on the
            // centre line consistently for its two edges. It also skips horizontal edges, so the
            // division below never has a zero divisor.
            if ((yc < y0) == (yc < y1)) continue;  // the edge does not cross this row's centre line
            double xc = x0 + (yc - y0) * (x1 - x0) / (y1 - y0);
            lo = std::min(lo, xc);
            hi = std::max(hi, xc);
        }
        // With no crossing, lo is still plus infinity and hi minus infinity, so the row is dropped
        // before either is converted to an integer.
        if (!(lo < hi)) continue;
        // The centre rule again, for columns: lo 1.2 and hi 4.7 give left 1 and right 5, covering
        // columns 1 to 4 with centres 1.5 to 4.5.
        int64_t left = static_cast<int64_t>(std::ceil(lo - 0.5));
        int64_t right = static_cast<int64_t>(std::ceil(hi - 0.5));
        left = Clamp16(left);
        right = Clamp16(right);
        if (left < right) {
            AppendBand(&r, static_cast<int32_t>(row), static_cast<int32_t>(row + 1),
                       {static_cast<int32_t>(left), static_cast<int32_t>(right)});
        }
    }
    return r;
}

}  // namespace

// An inverted or zero-width rectangle yields the empty region, never a band with no area.
Region RectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Region r;
    if (left < right && top < bottom) r.bands.push_back(Band{top, bottom, {left, right}});
    return r;
}

// Cuts the plane into horizontal strips at every band edge and combines the two span lists strip
// by strip. Bands 0-10 and 5-15 give strips 0-5, 5-10 and 10-15; if both have the same spans,
// AppendBand joins their union back into 0-15.
Region Combine(const Region& a, const Region& b, RegionOp op) {
    Region out;
    // Every band edge of either operand starts a new interval in which both are constant.
    std::vector<int32_t> ys;
    ys.reserve(2 * (a.bands.size() + b.bands.size()));
    for (const Band& band : a.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const Band& band : b.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // A named const vector lets the conditionals below bind references to existing lists instead
    // of copying spans.
    static const std::vector<int32_t> kNone;
    size_t ia = 0, ib = 0;
    std::vector<int32_t> xs;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        int32_t y0 = ys[k], y1 = ys[k + 1];
        // Strips ascend, so the band indexes only move forward. Bottoms are exclusive: a band
        // ending at y0 is already finished.
        while (ia < a.bands.size() && a.bands[ia].bottom <= y0)
            ++ia;
        while (ib < b.bands.size() && b.bands[ib].bottom <= y0)
            ++ib;
        // A current band whose top is still beyond y0 means this operand has a gap here and
        // contributes no spans.
        const std::vector<int32_t>& sa =
            (ia < a.bands.size() && a.bands[ia].top <= y0) ? a.bands[ia].xs : kNone;
        const std::vector<int32_t>& sb =
            (ib < b.bands.size() && b.bands[ib].top <= y0) ? b.bands[ib].xs : kNone;
        CombineSpans(sa, sb, op, &xs);
        // AppendBand takes over the vector it is given, so it gets a copy and xs stays usable as
        // scratch space.
        AppendBand(&out, y0, y1, std::vector<int32_t>(xs));
    }
    return out;
}

// Accepts only the form EncodeRegion writes. Use the contents of out only when this returns true,
// as a failure partway can leave some bands in it.
bool DecodeRegion(RgnHandle rgn, Region* out) {
    out->bands.clear();
    if (rgn == nullptr || !IsValidHandle(rgn) || *rgn == nullptr) return false;
    Size have = GetHandleSize(rgn);
    if (have < kHeaderBytes) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*rgn);
    uint32_t size = LoadBE32(p);
    // The stored size may be less than the handle's size, in which case the surplus is ignored; it
    // may not exceed it, because it sets the limit for all reads below.
    if (size < kHeaderBytes || size > static_cast<uint64_t>(have)) return false;
    // Going through int16_t restores the sign: stored 0xFFFF reads as -1, not 65535.
    int32_t top = static_cast<int16_t>(LoadBE16(p + 4));
    int32_t left = static_cast<int16_t>(LoadBE16(p + 6));
    int32_t bottom = static_cast<int16_t>(LoadBE16(p + 8));
    int32_t right = static_cast<int16_t>(LoadBE16(p + 10));
    // A header alone is a rectangle, or the empty region when its bounds enclose nothing.
    if (size == kHeaderBytes) {
        if (left < right && top < bottom) out->bands.push_back(Band{top, bottom, {left, right}});
        return true;
    }
    const uint8_t* pos = p + kHeaderBytes;
    const uint8_t* end = p + size;
    int32_t lastBottom = std::numeric_limits<int32_t>::min();
    while (pos < end) {
        // A band starts with six bytes: top, bottom and span count. Four bytes per span follow.
        if (end - pos < 6) return false;
        int32_t bt = static_cast<int16_t>(LoadBE16(pos));
        int32_t bb = static_cast<int16_t>(LoadBE16(pos + 2));
        uint32_t count = LoadBE16(pos + 4);
        pos += 6;
        // A top equal to the previous bottom is allowed, since touching bands may differ in their
        // spans. A band without spans is refused because gaps are simply not stored.
        if (bt >= bb || bt < lastBottom || count == 0) return false;
        // Checked before reserving or reading, so a count larger than the remaining bytes can hold
        // is refused first.
        if (count > static_cast<size_t>(end - pos) / 4) return false;
        Band band{bt, bb, {}};
        band.xs.reserve(2 * count);
        int32_t lastX = std::numeric_limits<int32_t>::min();
        for (uint32_t i = 0; i < count; ++i, pos += 4) {
            int32_t l = static_cast<int16_t>(LoadBE16(pos));
            int32_t r = static_cast<int16_t>(LoadBE16(pos + 2));
            // Equality with lastX is refused too: spans 0-5 and 5-9 should have been stored as
            // 0-9.
            if (l >= r || l <= lastX) return false;
            band.xs.push_back(l);
            band.xs.push_back(r);
            lastX = r;
        }
        if (!out->bands.empty() && out->bands.back().bottom == bt && out->bands.back().xs == band.xs)
            return false;
        lastBottom = bb;
        out->bands.push_back(std::move(band));
    }
    // The header must agree with the bounds of the bands, and a lone rectangle must use the short
    // form. EqualRgn and IsRect depend on this single representation.
    int32_t l, t, r, b;
    Bounds(*out, &l, &t, &r, &b);
    if (out->Empty() || IsRect(*out) || l != left || t != top || r != right || b != bottom) {
        out->bands.clear();
        return false;  // not the canonical form: some writer other than this one made it
    }
    return true;
}

// Sets the error itself on failure and leaves reporting success to the caller. The size limits are
// checked before the handle is resized, so an oversized result leaves the old region in place.
bool EncodeRegion(const Region& in, RgnHandle rgn) {
    // Clamping can close up bands or spans; recombining restores the canonical form.
    const Region* r = &in;
    Region clamped;
    bool outside = false;
    // Edges ascend, so the first and last of each band show whether any lies out of range.
    for (const Band& b : in.bands) {
        if (b.top != Clamp16(b.top) || b.bottom != Clamp16(b.bottom) ||
            b.xs.front() != Clamp16(b.xs.front()) || b.xs.back() != Clamp16(b.xs.back())) {
            outside = true;
            break;
        }
    }
    if (outside) {
        for (const Band& b : in.bands) {
            Band c{Clamp16(b.top), Clamp16(b.bottom), {}};
            for (int32_t x : b.xs)
                c.xs.push_back(Clamp16(x));
            clamped.bands.push_back(std::move(c));
        }
        // A band 40000-50000 clamps to 32767-32767, and the union with nothing drops it. Spans
        // squeezed to zero width vanish the same way, and bands that have become equal are merged.
        clamped = Combine(clamped, Region{}, RegionOp::kUnion);
        r = &clamped;
    }
    size_t size = kHeaderBytes;
    if (!r->Empty() && !IsRect(*r)) {
        for (const Band& b : r->bands) {
            // The span count is stored in 16 bits.
            if (b.xs.size() / 2 > 0xFFFF) {
                SetError(kErrRegionOverflow);
                return false;
            }
            // Six bytes per band plus two per edge: two bands of one span each take 12 + 10 + 10 =
            // 32 bytes.
            size += 6 + 2 * b.xs.size();
            if (size > kMaxStoredBytes) {
                SetError(kErrRegionOverflow);
                return false;
            }
        }
    }
    SetHandleSize(rgn, static_cast<Size>(size));
    if (MemError() != kErrNone) {
        SetError(kErrMemFull);
        return false;
    }
    // Take the pointer only after resizing, since that can move the block.
    uint8_t* p = reinterpret_cast<uint8_t*>(*rgn);
    int32_t l, t, rt, b;
    Bounds(*r, &l, &t, &rt, &b);
    StoreBE32(p, static_cast<uint32_t>(size));
    StoreBE16(p + 4, static_cast<uint16_t>(t));
    StoreBE16(p + 6, static_cast<uint16_t>(l));
    StoreBE16(p + 8, static_cast<uint16_t>(b));
    StoreBE16(p + 10, static_cast<uint16_t>(rt));
    if (size == kHeaderBytes) return true;
    uint8_t* pos = p + kHeaderBytes;
    for (const Band& band : r->bands) {
        StoreBE16(pos, static_cast<uint16_t>(band.top));
        StoreBE16(pos + 2, static_cast<uint16_t>(band.bottom));
        StoreBE16(pos + 4, static_cast<uint16_t>(band.xs.size() / 2));
        pos += 6;
        for (int32_t x : band.xs) {
            StoreBE16(pos, static_cast<uint16_t>(x));
            pos += 2;
        }
    }
    return true;
}

}  // namespace vistrel::gfx

using namespace vistrel::gfx;

namespace {

// Decodes an operand, reporting a damaged one.
bool Load(RgnHandle rgn, Region* r) {
    if (DecodeRegion(rgn, r)) return true;
    SetError(rgn == nullptr ? kErrParam : kErrRegionOverflow);
    return false;
}

// EncodeRegion has already set the error when it fails, so only success is reported here.
void Store(const Region& r, RgnHandle dst) {
    if (dst == nullptr) {
        SetError(kErrParam);
        return;
    }
    if (EncodeRegion(r, dst)) SetError(kErrNone);
}

// If either operand fails to decode, dst is left untouched.
void Binary(RgnHandle a, RgnHandle b, RgnHandle dst, RegionOp op) {
    Region ra, rb;
    if (!Load(a, &ra) || !Load(b, &rb)) return;
    Store(Combine(ra, rb, op), dst);
}

}  // namespace

RgnHandle NewRgn() {
    // Cleared memory already gives zero bounds, so writing the size is enough to make a valid
    // empty region.
    RgnHandle h = NewHandleClear(kHeaderBytes);
    if (h == nullptr) {
        SetError(kErrMemFull);
        return nullptr;
    }
    StoreBE32(reinterpret_cast<uint8_t*>(*h), static_cast<uint32_t>(kHeaderBytes));
    SetError(kErrNone);
    return h;
}

void DisposeRgn(RgnHandle rgn) {
    DisposeHandle(rgn);
    SetError(kErrNone);
}

// Decodes instead of copying bytes, so a damaged source is refused before dst changes.
void CopyRgn(RgnHandle src, RgnHandle dst) {
    Region r;
    if (!Load(src, &r)) return;
    Store(r, dst);
}

// Does not decode the old contents, so it can also reset a region that no longer decodes.
void SetEmptyRgn(RgnHandle rgn) {
    Store(Region{}, rgn);
}

void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Store(RectRegion(left, top, right, bottom), rgn);
}

void RectRgn(RgnHandle rgn, const Rect* r) {
    if (r == nullptr) {
        SetError(kErrParam);
        return;
    }
    SetRectRgn(rgn, r->left, r->top, r->right, r->bottom);
}

// Returns its verdict without going through SetError, and gives kErrRegionOverflow for a null
// handle as well.
VYStatus VYCheckRgn(RgnHandle rgn) {
    Region r;
    return DecodeRegion(rgn, &r) ? kErrNone : kErrRegionOverflow;
}

// A region that cannot be decoded counts as empty, with the error left set to tell the two cases
// apart.
Boolean EmptyRgn(RgnHandle rgn) {
    Region r;
    if (!Load(rgn, &r)) return true;
    SetError(kErrNone);
    return r.Empty();
}

// Comparing band by band is sufficient because equal shapes have identical bands.
Boolean EqualRgn(RgnHandle a, RgnHandle b) {
    Region ra, rb;
    if (!Load(a, &ra) || !Load(b, &rb)) return false;
    SetError(kErrNone);
    if (ra.bands.size() != rb.bands.size()) return false;
    for (size_t i = 0; i < ra.bands.size(); ++i) {
        if (ra.bands[i].top != rb.bands[i].top || ra.bands[i].bottom != rb.bands[i].bottom ||
            ra.bands[i].xs != rb.bands[i].xs) {
            return false;
        }
    }
    return true;
}

Boolean IsRegionRectangular(RgnHandle rgn) {
    Region r;
    if (!Load(rgn, &r)) return false;
    SetError(kErrNone);
    return IsRect(r);
}

Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
    if (bounds == nullptr) {
        SetError(kErrParam);
        return bounds;
    }
    *bounds = Rect{0, 0, 0, 0};
    // The bounds are zeroed before loading, so a failed load hands back an empty rectangle.
    Region r;
    if (!Load(rgn, &r)) return bounds;
    int32_t l, t, rt, b;
    Bounds(r, &l, &t, &rt, &b);
    *bounds = Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                   static_cast<int16_t>(rt)};
    SetError(kErrNone);
    return bounds;
}

Boolean PtInRgn(Point pt, RgnHandle rgn) {
    Region r;
    if (!Load(rgn, &r)) return false;
    SetError(kErrNone);
    for (const Band& b : r.bands) {
        // Right and bottom edges are exclusive: in a region 0,0 to 10,10 the point 9,9 is inside
        // and h = 10 is not.
        if (pt.v < b.top || pt.v >= b.bottom) continue;
        for (size_t i = 0; i < b.xs.size(); i += 2) {
            if (pt.h >= b.xs[i] && pt.h < b.xs[i + 1]) return true;
        }
        // Bands do not overlap, so no later band can contain this row.
        return false;
    }
    return false;
}

Boolean RectInRgn(const Rect* rect, RgnHandle rgn) {
    Region r;
    if (rect == nullptr || !Load(rgn, &r)) return false;
    SetError(kErrNone);
    // Tests the actual shape, not its bounds: a rectangle lying wholly in a hole or notch gives
    // false.
    return !Combine(r, RectRegion(rect->left, rect->top, rect->right, rect->bottom), RegionOp::kSect).Empty();
}

void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
    Region r;
    if (!Load(rgn, &r)) return;
    // The sums are made in 32 bits and cannot wrap. A region spanning 0-10 moved by 32760 is cut
    // to 32760-32767 when stored.
    for (Band& b : r.bands) {
        b.top += dv;
        b.bottom += dv;
        for (int32_t& x : b.xs)
            x += dh;
    }
    Store(r, rgn);  // saturates at the 16-bit range
}

void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    Binary(a, b, dst, RegionOp::kSect);
}
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    Binary(a, b, dst, RegionOp::kUnion);
}
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    Binary(a, b, dst, RegionOp::kDiff);
}
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    Binary(a, b, dst, RegionOp::kXor);
}

VYStatus TransformRgn(const MatrixRecord* matrix, RgnHandle rgn) {
    Region r;
    if (matrix == nullptr) {
        SetError(kErrParam);
        return kErrParam;
    }
    if (!Load(rgn, &r)) return PWError();
    const auto& m = matrix->matrix;
    // The third column is fixed point with 30 fraction bits, so 1 << 30 is one; the other columns
    // have 16 fraction bits.
    bool perspective = m[0][2] != 0 || m[1][2] != 0 || m[2][2] != (1 << 30);
    // Pure scaling, or a quarter turn that swaps the axes, keeps rectangles rectangular, so each
    // span can go through TransformRect.
    bool axisAligned = !perspective && ((m[0][1] == 0 && m[1][0] == 0) || (m[0][0] == 0 && m[1][1] == 0));
    std::vector<Region> parts;
    if (axisAligned) {
        for (const Band& b : r.bands) {
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                Rect rc{static_cast<int16_t>(b.top), static_cast<int16_t>(b.xs[i]),
                        static_cast<int16_t>(b.bottom), static_cast<int16_t>(b.xs[i + 1])};
                TransformRect(matrix, &rc, nullptr);
                parts.push_back(RectRegion(rc.left, rc.top, rc.right, rc.bottom));
            }
        }
    } else {
        const double kF = 65536.0, kW = 1073741824.0;
        bool behind = false;
        auto map = [&](double x, double y, double* ox, double* oy) {
            double w = x * m[0][2] / kW + y * m[1][2] / kW + m[2][2] / kW;
            // Written as a negation so that a NaN also counts as behind, as does a w at or near
            // zero, which would make the division blow up.
            if (!(w > 1e-9)) behind = true;
            *ox = (x * m[0][0] / kF + y * m[1][0] / kF + m[2][0] / kF) / w;
            *oy = (x * m[0][1] / kF + y * m[1][1] / kF + m[2][1] / kF) / w;
        };
        double rows = 0;
        for (const Band& b : r.bands) {
            for (size_t i = 0; i < b.xs.size() && !behind; i += 2) {
                double x[4], y[4];
                // The corners go around the rectangle in order, because QuadRegion takes
                // consecutive corners as edges.
                map(b.xs[i], b.top, &x[0], &y[0]);
                map(b.xs[i + 1], b.top, &x[1], &y[1]);
                map(b.xs[i + 1], b.bottom, &x[2], &y[2]);
                map(b.xs[i], b.bottom, &x[3], &y[3]);
                // The total runs over all spans, so many small quads can exhaust the row limit as
                // well as one tall one.
                rows += std::max({y[0], y[1], y[2], y[3]}) - std::min({y[0], y[1], y[2], y[3]});
                if (rows > kMaxPolygonRows) behind = true;  // too costly to scan: take the bounds too
                if (!behind) parts.push_back(QuadRegion(x, y));
            }
        }
        if (behind) {
            // No finite quadrilateral, or too many rows: fall back on the bounds of the transformed corners.
            int32_t l, t, rt, bt;
            Bounds(r, &l, &t, &rt, &bt);
            Rect rc{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(bt),
                    static_cast<int16_t>(rt)};
            TransformRect(matrix, &rc, nullptr);
            parts.clear();
            parts.push_back(RectRegion(rc.left, rc.top, rc.right, rc.bottom));
        }
    }
    // Transformed pieces can overlap or touch, and the union merges them. An empty region has no
    // pieces and stays empty.
    Store(UnionAll(std::move(parts)), rgn);
    return PWError();
}

// Pixels with a nonzero raw value are inside, which is why only indexed surfaces are accepted.
VYStatus BitMapToRegion(RgnHandle rgn, PixMapHandle bits) {
    Surface s;
    if (!MakeSurface(bits, &s)) return PWError();
    if (!s.Indexed()) {
        SetError(kErrColorDepth);
        return kErrColorDepth;
    }
    Region out;
    std::vector<int32_t> xs;
    for (int32_t v = s.bounds.top; v < s.bounds.bottom; ++v) {
        xs.clear();
        bool in = false;
        for (int32_t h = s.bounds.left; h < s.bounds.right; ++h) {
            bool set = s.ReadRaw(h, v) != 0;
            // An edge is recorded at each change: a row 0 1 1 0 1 starting at h = 0 gives 1, 3, 4,
            // then 5 from the closing step.
            if (set != in) {
                xs.push_back(h);
                in = set;
            }
        }
        // Closes a run that reaches the right border, keeping the edges in pairs.
        if (in) xs.push_back(s.bounds.right);
        // Blank rows add nothing, and successive identical rows extend a single band.
        AppendBand(&out, v, v + 1, std::vector<int32_t>(xs));
    }
    Store(out, rgn);
    return PWError();
}

// Writes one bit per pixel, leftmost in the high bit, with the frame's top-left at the first bit.
// A width of 9 needs at least 2 bytes per row, and bits must hold rowBytes times the frame height.
VYStatus VYRegionToBitMap(RgnHandle rgn, const Rect* frame, uint8_t* bits, int32_t rowBytes) {
    if (bits == nullptr || frame == nullptr || frame->right <= frame->left || frame->bottom <= frame->top ||
        rowBytes < (frame->right - frame->left + 7) / 8) {
        SetError(kErrParam);
        return kErrParam;
    }
    Region r;
    if (!Load(rgn, &r)) return PWError();
    const int32_t left = frame->left, top = frame->top, right = frame->right, bottom = frame->bottom;
    // Clearing comes after the load, so a bad region leaves the buffer as it was. Padding bytes
    // are cleared too.
    std::memset(bits, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(bottom - top));
    for (const Band& b : r.bands) {
        // Bands outside the frame give from >= to and draw nothing; spans are clipped likewise.
        const int32_t from = std::max(b.top, top), to = std::min(b.bottom, bottom);
        for (int32_t v = from; v < to; ++v) {
            uint8_t* row = bits + static_cast<size_t>(v - top) * static_cast<size_t>(rowBytes);
            for (size_t i = 0; i + 1 < b.xs.size(); i += 2) {
                const int32_t l = std::max(b.xs[i], left), rt = std::min(b.xs[i + 1], right);
                // A pixel 10 columns from the left lands in byte 1 with mask 0x80 >> 2 = 0x20.
                for (int32_t h = l; h < rt; ++h)
                    row[(h - left) >> 3] |= static_cast<uint8_t>(0x80u >> ((h - left) & 7));
            }
        }
    }
    SetError(kErrNone);
    return kErrNone;
}
