// What motion-vector prediction and direct prediction share: reading the neighbouring
// descriptors of a partition (inside the current macroblock by partition order, in the
// neighbour contexts through their layouts), the MBAFF frame/field scaling, and the
// median predictor core.
#pragma once

#include <cstdint>

#include <algorithm>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/inter/mv_prediction.h"

namespace h264::mvp {

// Reference r of a neighbour becomes (r / div) x mul, its vertical component
// (v x div) / mul with truncation toward zero.
struct Scale {
    int div = 1, mul = 1;
};

inline void ApplyScale(BiPartSrcDescriptor* d, Scale s) {
    if (s.div == 1 && s.mul == 1) return;
    if (d->refIdxL0 != kRefIdxNone) {
        d->refIdxL0 = static_cast<uint8_t>(d->refIdxL0 / s.div * s.mul);
        d->mvL0[1] = static_cast<int16_t>(d->mvL0[1] * s.div / s.mul);
    }
    if (d->refIdxL1 != kRefIdxNone) {
        d->refIdxL1 = static_cast<uint8_t>(d->refIdxL1 / s.div * s.mul);
        d->mvL1[1] = static_cast<int16_t>(d->mvL1[1] * s.div / s.mul);
    }
}

// The block index of raster 4x4 position (column, row).
inline unsigned BlockAt(unsigned column, unsigned row) {
    return 8 * (row >> 1) + 4 * (column >> 1) + 2 * (row & 1) + (column & 1);
}
inline unsigned BlockX(unsigned blk) {  // in 4x4 columns
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
inline unsigned BlockY(unsigned blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}

inline const int16_t* MvOf(const BiPartSrcDescriptor& d, int list) {
    return list == 0 ? d.mvL0 : d.mvL1;
}
inline unsigned RefOf(const BiPartSrcDescriptor& d, int list) {
    return list == 0 ? d.refIdxL0 : d.refIdxL1;
}

// Zero vectors, no reference; the layout entry of a layout code (codes beyond the table
// read as 16x16); a macroblock's partition covering block blk.
inline BiPartSrcDescriptor Unavailable() {
    BiPartSrcDescriptor d{};
    d.refIdxL0 = d.refIdxL1 = kRefIdxNone;
    d.layout = kLayout16x16;
    return d;
}

inline const Map4x4ToPartIdx::Entry& MapOf(unsigned layout) {
    if (layout >= static_cast<unsigned>(kLayoutCount) || layout == kLayoutIntra) layout = kLayout16x16;
    return Map4x4ToPartIdx::mapPossibilities[layout];
}

inline const BiPartSrcDescriptor& PartCovering(const BiPartSrcDescriptor* parts, unsigned blk) {
    const unsigned part = MapOf(parts[0].layout).partOfBlock[blk & 15];
    return parts[part < 16 ? part : 0];
}

// kMbaff: the decoder's MBAFF tables and scaling (MBAFF frames only). Without them no
// neighbour is scaled and the left pair is never of the other kind, so the form of the
// other pictures leaves all of that out.
template <bool kMbaff>
class Neighbourhood {
  public:
    // own: the current macroblock's descriptors decoded so far (partition order), with its
    // layout in entry 0.
    Neighbourhood(const MacroBlock* mb, const BiPartSrcDescriptor* own);

    // A, B, C (replaced by D when C is missing) of partition p whose first block is b and
    // whose width is w samples, scaled. available[2] is C's own flag when cTakesD is false,
    // D's when D replaced C.
    void Gather(unsigned p, unsigned b, unsigned w, BiPartSrcDescriptor* n, int* available,
                bool cTakesD) const;

    bool A(unsigned p, unsigned b, BiPartSrcDescriptor* out) const;
    bool B(unsigned p, unsigned b, BiPartSrcDescriptor* out) const;
    bool C(unsigned p, unsigned b, unsigned w, BiPartSrcDescriptor* out) const;
    bool D(unsigned p, unsigned b, BiPartSrcDescriptor* out) const;

  private:
    bool Inside(unsigned p, unsigned blk, BiPartSrcDescriptor* out) const;
    bool From(const MacroBlockContext* ctx, Scale s, unsigned blk, BiPartSrcDescriptor* out) const;
    const uint8_t* Table(int row) const { return kMvNeighbourTables[kMbaff ? table_ : 0][row]; }

    const MacroBlock* mb_;
    const BiPartSrcDescriptor* own_;
    const Map4x4ToPartIdx::Entry* ownMap_;
    int table_ = 0;
    bool curField_ = false;       // a field macroblock of an MBAFF frame
    bool leftOtherKind_ = false;  // MBAFF: the left pair is of the other kind
    Scale sA_, sB_, sC_, sD_, sA2_;
};

template <bool kMbaff>
inline Neighbourhood<kMbaff>::Neighbourhood(const MacroBlock* mb, const BiPartSrcDescriptor* own)
    : mb_(mb), own_(own), ownMap_(&MapOf(own[0].layout)) {
    if constexpr (kMbaff) {
        if (!mb->mbaffFrame) return;
        curField_ = mb->mbFieldState == 2;
        if (mb->ctxA != nullptr) {
            const bool leftField = mb->ctxA->fieldDecoding != 0;
            if (!curField_ && leftField) {
                table_ = (mb->currMbAddr & 1) ? kMvTableFrameBottomFieldLeft : kMvTableFrameTopFieldLeft;
                leftOtherKind_ = true;
            } else if (curField_ && !leftField) {
                table_ = kMvTableFieldFrameLeft;
                leftOtherKind_ = true;
            }
        }
        auto scaleOf = [this](const MacroBlockContext* ctx) {
            Scale s;
            if (ctx == nullptr) return s;
            const bool field = ctx->fieldDecoding != 0;
            if (!curField_ && field) s.div = 2;
            if (curField_ && !field) s.mul = 2;
            return s;
        };
        sA_ = scaleOf(mb->ctxA);
        sB_ = scaleOf(mb->ctxB);
        sC_ = scaleOf(mb->ctxC);
        sD_ = scaleOf(mb->ctxD);
        sA2_ = scaleOf(mb->ctxA2);
    }
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::Inside(unsigned p, unsigned blk, BiPartSrcDescriptor* out) const {
    const unsigned part = ownMap_->partOfBlock[blk & 15];
    if (part >= p || part >= 16) return false;  // not decoded yet
    *out = own_[part];
    return true;
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::From(const MacroBlockContext* ctx, Scale s, unsigned blk,
                                        BiPartSrcDescriptor* out) const {
    if (ctx == nullptr || ctx->parts == nullptr) return false;
    *out = PartCovering(ctx->parts, blk);
    if constexpr (kMbaff) ApplyScale(out, s);
    return true;
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::A(unsigned p, unsigned b, BiPartSrcDescriptor* out) const {
    const uint8_t e = Table(0)[b & 15];
    const unsigned blk = (e >> 3) & 15;
    if (e & 0x80) return Inside(p, blk, out);
    if (kMbaff && curField_ && leftOtherKind_ && b > 7) return From(mb_->ctxA2, sA2_, blk, out);
    return From(mb_->ctxA, sA_, blk, out);
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::B(unsigned p, unsigned b, BiPartSrcDescriptor* out) const {
    const uint8_t e = Table(1)[b & 15];
    const unsigned blk = (e >> 3) & 15;
    if (e & 0x80) return Inside(p, blk, out);
    return From(mb_->ctxB, sB_, blk, out);
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::C(unsigned p, unsigned b, unsigned w, BiPartSrcDescriptor* out) const {
    const unsigned x = BlockX(b) * 4, y = BlockY(b) * 4;
    if (x + w < 16) {
        if (y > 0) return Inside(p, BlockAt((x + w) / 4, (y - 1) / 4), out);
        return From(mb_->ctxB, sB_, BlockAt((x + w) / 4, 3), out);
    }
    if (y > 0) return false;
    return From(mb_->ctxC, sC_, 10, out);
}

template <bool kMbaff>
inline bool Neighbourhood<kMbaff>::D(unsigned p, unsigned b, BiPartSrcDescriptor* out) const {
    const uint8_t e = Table(2)[b & 15];
    const unsigned blk = (e >> 3) & 15;
    if (e & 0x80) return Inside(p, blk, out);
    if (b == 0) return From(mb_->ctxD, sD_, blk, out);
    if (b == 2 || b == 8 || b == 10) {
        if (kMbaff && leftOtherKind_ && (!curField_ || b == 10)) return From(mb_->ctxA2, sA2_, blk, out);
        return From(mb_->ctxA, sA_, blk, out);
    }
    return From(mb_->ctxB, sB_, blk, out);
}

template <bool kMbaff>
inline void Neighbourhood<kMbaff>::Gather(unsigned p, unsigned b, unsigned w, BiPartSrcDescriptor* n,
                                          int* available, bool cTakesD) const {
    available[0] = A(p, b, &n[0]);
    if (!available[0]) n[0] = Unavailable();
    available[1] = B(p, b, &n[1]);
    if (!available[1]) n[1] = Unavailable();
    available[2] = C(p, b, w, &n[2]);
    if (!available[2]) {
        const bool d = D(p, b, &n[2]);
        if (!d) n[2] = Unavailable();
        if (cTakesD) available[2] = d;
    }
}

inline bool PSkipIsZero(const BiPartSrcDescriptor* n, const int* available) {
    if (!available[0] || !available[1]) return true;
    if (n[0].refIdxL0 == 0 && n[0].mvL0[0] == 0 && n[0].mvL0[1] == 0) return true;
    if (n[1].refIdxL0 == 0 && n[1].mvL0[0] == 0 && n[1].mvL0[1] == 0) return true;
    return false;
}

namespace detail {

inline int16_t Median3(int a, int b, int c) {
    return static_cast<int16_t>(a + b + c - std::min({a, b, c}) - std::max({a, b, c}));
}

inline void Copy(const int16_t* from, int16_t* out) {
    out[0] = from[0];
    out[1] = from[1];
}

}  // namespace detail

// The neighbours' reference matches are counted, and the one that matches found, by
// arithmetic rather than a branch for each (they follow the data).
inline void Median(const BiPartSrcDescriptor* n, const int* available, int list, unsigned r, int16_t* out) {
    if (available[0] && !available[1] && !available[2]) {
        detail::Copy(MvOf(n[0], list), out);
        return;
    }
    const unsigned m0 = RefOf(n[0], list) == r, m1 = RefOf(n[1], list) == r, m2 = RefOf(n[2], list) == r;
    if (m0 + m1 + m2 == 1) {
        detail::Copy(MvOf(n[m1 + 2 * m2], list), out);
        return;
    }
    for (int c = 0; c < 2; ++c)
        out[c] = detail::Median3(MvOf(n[0], list)[c], MvOf(n[1], list)[c], MvOf(n[2], list)[c]);
}

inline bool Directional(const BiPartSrcDescriptor* n, uint16_t layout, unsigned p, int list, unsigned r,
                        int16_t* out) {
    int which = -1;
    if (layout == kLayout16x8) which = p == 0 ? 1 : 0;  // B above the top, A beside the bottom
    if (layout == kLayout8x16) which = p == 0 ? 0 : 2;  // A beside the left, C above-right of the right
    if (which < 0 || p > 1 || RefOf(n[which], list) != r) return false;
    detail::Copy(MvOf(n[which], list), out);
    return true;
}

}  // namespace h264::mvp

namespace h264::mvp {

// The canonical index of reference index r of a list (halved in field macroblocks of
// MBAFF frames; 0x20 gives 0).
inline uint8_t CanonicalOf(const MacroBlock* mb, int list, unsigned r, bool fieldMb) {
    if (r == kRefIdxNone) return 0;
    if (fieldMb) r >>= 1;
    if (r > 32) return 0;
    return mb->refToCanonical[list == 0 ? r : 33 + r];
}

// The spatial-direct values of a macroblock: its neighbours as a 16x16 partition, the
// smallest reference index of each list and, computed once for all its direct partitions,
// each list's predictor.
struct SpatialDirect {
    BiPartSrcDescriptor n[3];
    int available[3];
    unsigned refL0 = kRefIdxNone, refL1 = kRefIdxNone;
    bool bothUnavailable = false;
    int16_t pred[2][2] = {};  // the median predictor of each list with its reference index
};
void SpatialDirectRefs(SpatialDirect* s);

// The decoder's direct prediction of partition p (spatial: s holds the macroblock's
// values): reference, canonical indices, mode and vectors into the partition. 0, or -1
// when neither list ends up used.
int DirectPartition(MacroBlock* mb, unsigned p, const SpatialDirect* s);

// DirectPartition's spatial prediction for the macroblocks of frame pictures other than
// MBAFF frames whose co-located picture is a frame: what the direct partitions of a
// macroblock share (the co-located macroblock, the zero test's reference, the mode and
// canonical indices) found once, each partition's co-located block and vectors then.
class FrameSpatialDirect {
  public:
    // False, nothing set, when the macroblock or its co-located picture is not of that kind.
    bool Init(const MacroBlock* mb, const SpatialDirect* s);
    // As DirectPartition: 0, or -1 when neither list ends up used.
    int Partition(MacroBlock* mb, unsigned p) const;

  private:
    const SpatialDirect* s_ = nullptr;
    const BiPartSrcDescriptor* colParts_ = nullptr;  // null: every co-located block intra
    const Map4x4ToPartIdx::Entry* map_ = nullptr;     // the macroblock's layout
    bool inference_ = false;                          // direct_8x8_inference
    bool zeroTest_ = false;  // a short-term list-1 reference and a co-located macroblock
    uint8_t mode_ = 0, canon0_ = 0, canon1_ = 0;
};

}  // namespace h264::mvp
