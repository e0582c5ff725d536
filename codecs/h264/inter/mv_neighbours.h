// What motion-vector prediction and direct prediction share: reading the neighbouring
// descriptors of a partition (inside the current macroblock by partition order, in the
// neighbour contexts through their layouts), the MBAFF frame/field scaling, and the
// median predictor core.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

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

// Zero vectors, no reference.
BiPartSrcDescriptor Unavailable();

// The layout entry of a layout code (codes beyond the table read as 16x16).
const Map4x4ToPartIdx::Entry& MapOf(unsigned layout);
// The descriptor of a macroblock's partition covering block blk, from its descriptors.
const BiPartSrcDescriptor& PartCovering(const BiPartSrcDescriptor* parts, unsigned blk);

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

class Neighbourhood {
  public:
    // own: the current macroblock's descriptors decoded so far (partition order), with its
    // layout in entry 0. mbaffRules: the decoder's MBAFF tables and scaling (in MBAFF
    // frames only).
    Neighbourhood(const MacroBlock* mb, const BiPartSrcDescriptor* own, bool mbaffRules);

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

    const MacroBlock* mb_;
    const BiPartSrcDescriptor* own_;
    const Map4x4ToPartIdx::Entry* ownMap_;
    int table_ = 0;
    bool curField_ = false;       // a field macroblock of an MBAFF frame
    bool leftOtherKind_ = false;  // MBAFF: the left pair is of the other kind
    Scale sA_, sB_, sC_, sD_, sA2_;
};

// The P_Skip zero test on A and B.
bool PSkipIsZero(const BiPartSrcDescriptor* n, const int* available);

// The median predictor of one list (0 or 1) for reference index r, with the A-only rule.
void Median(const BiPartSrcDescriptor* n, const int* available, int list, unsigned r, int16_t* out);
// The directional rules of 16x8 and 8x16 partitions; false when none applies.
bool Directional(const BiPartSrcDescriptor* n, uint16_t layout, unsigned p, int list, unsigned r,
                 int16_t* out);

inline const int16_t* MvOf(const BiPartSrcDescriptor& d, int list) {
    return list == 0 ? d.mvL0 : d.mvL1;
}
inline unsigned RefOf(const BiPartSrcDescriptor& d, int list) {
    return list == 0 ? d.refIdxL0 : d.refIdxL1;
}

}  // namespace h264::mvp

namespace h264::mvp {

// The canonical index of reference index r of a list (halved in field macroblocks of
// MBAFF frames; 0x20 gives 0).
uint8_t CanonicalOf(const MacroBlock* mb, int list, unsigned r, bool fieldMb);

// The spatial-direct values of a macroblock: its neighbours as a 16x16 partition and the
// smallest reference index of each list.
struct SpatialDirect {
    BiPartSrcDescriptor n[3];
    int available[3];
    unsigned refL0 = kRefIdxNone, refL1 = kRefIdxNone;
    bool bothUnavailable = false;
};
void SpatialDirectRefs(SpatialDirect* s);

// The decoder's direct prediction of partition p (spatial: s holds the macroblock's
// values): reference, canonical indices, mode and vectors into the partition. 0, or -1
// when neither list ends up used.
int DirectPartition(MacroBlock* mb, unsigned p, const SpatialDirect* s);

}  // namespace h264::mvp
