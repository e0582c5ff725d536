/*
 * Predicts the motion vector of a partition from the descriptors to its left, above and
 * above-right, using the neighbour reading and median core of mv_neighbours.h. The general form
 * runs in two steps: DecodeMvpABC gathers the three neighbours into flat arrays, then
 * DecodeMvPrediction turns them into one vector for each list, and MoVecDecoGetMvp chains the two.
 * The two __cd functions do the second step alone, on descriptors that are already gathered. The
 * fake predictors disguise the macroblock as another shape with reference index 0, run the same
 * two steps, then put most of the disguise back. Partitions must be handled in order, because a
 * later one reads the vectors of earlier ones.
 */
#include "codecs/h264/inter/mv_prediction.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/inter/mv_neighbours.h"

namespace h264 {

namespace {

// Packs a table entry: bit 7 marks a block of the current macroblock, bits 3 to 6 hold its index.
// Own(6) is 0x80 | 0x30 = 0xB0, which the readers undo with (e >> 3) & 15 = 6. Index 15 gives
// 0x78, so an index never reaches the flag bit.
constexpr uint8_t Own(int block) {
    return static_cast<uint8_t>(0x80 | block << 3);
}
// The same packing with bit 7 clear: the block belongs to a neighbouring macroblock, and the
// reader picks which one from the direction and the current block.
constexpr uint8_t Nb(int block) {
    return static_cast<uint8_t>(block << 3);
}

}  // namespace

// ---- Tables ----------------------------------------------------------------------------------

const uint8_t neighbouringLuma4x4_A_Ary[16] = {5, 0, 7, 2, 1, 4, 3, 6, 13, 8, 15, 10, 9, 12, 11, 14};
// Block 0 lies in the top row, so its entry is block 10, the bottom-left block of the macroblock
// above; block 2 lies under block 0 and gets 0.
const uint8_t neighbouringLuma4x4_B_Ary[16] = {10, 11, 0, 1, 14, 15, 4, 5, 2, 3, 8, 9, 6, 7, 12, 13};
const uint8_t neighbouringLuma4x4_D_Ary[16] = {15, 10, 5, 0, 11, 14, 1, 4, 7, 2, 13, 8, 3, 6, 9, 12};
// The IsSelf arrays hold 1 where the block named at the same index of the A, B or D array is in
// the current macroblock, 0 where it is in a neighbour. Together they carry the same data as the
// first set of kMvNeighbourTables, so a change to one must be made in the other.
const uint8_t neighbouringLuma4x4_IsSelf_A_Ary[16] = {0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
const uint8_t neighbouringLuma4x4_IsSelf_B_Ary[16] = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const uint8_t neighbouringLuma4x4_IsSelf_D_Ary[16] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};

// The row for the block above is shared by all four sets, since the kind of the left pair changes
// only the entries that reach into the left pair or its corner.
#define H264_MV_B                                                                                       \
    {                                                                                                   \
        Nb(10), Nb(11), Own(0), Own(1), Nb(14), Nb(15), Own(4), Own(5), Own(2), Own(3), Own(8), Own(9), \
            Own(6), Own(7), Own(12), Own(13)                                                            \
    }

// Indexed by set, then direction (0 left, 1 above, 2 above-left), then current block. With a field
// pair on the left, a top frame macroblock halves its rows: rows 0 to 3 read left rows 0, 0, 1, 1,
// hence blocks 5, 5, 7, 7, and a bottom one reads 13, 13, 15, 15. A field macroblock beside a
// frame pair doubles them: 5, 13, then 5, 13 again, the second two taken from the other macroblock
// of the pair through ctxA2.
const uint8_t kMvNeighbourTables[4][3][16] = {
    // Frame macroblocks (and every macroblock outside MBAFF frames).
    {{Nb(5), Own(0), Nb(7), Own(2), Own(1), Own(4), Own(3), Own(6), Nb(13), Own(8), Nb(15), Own(10), Own(9),
      Own(12), Own(11), Own(14)},
     H264_MV_B,
     {Nb(15), Nb(10), Nb(5), Own(0), Nb(11), Nb(14), Own(1), Own(4), Nb(7), Own(2), Nb(13), Own(8), Own(3),
      Own(6), Own(9), Own(12)}},
    // Top frame macroblock, field pair on the left.
    {{Nb(5), Own(0), Nb(5), Own(2), Own(1), Own(4), Own(3), Own(6), Nb(7), Own(8), Nb(7), Own(10), Own(9),
      Own(12), Own(11), Own(14)},
     H264_MV_B,
     {Nb(15), Nb(10), Nb(5), Own(0), Nb(11), Nb(14), Own(1), Own(4), Nb(5), Own(2), Nb(7), Own(8), Own(3),
      Own(6), Own(9), Own(12)}},
    // Bottom frame macroblock, field pair on the left.
    {{Nb(13), Own(0), Nb(13), Own(2), Own(1), Own(4), Own(3), Own(6), Nb(15), Own(8), Nb(15), Own(10), Own(9),
      Own(12), Own(11), Own(14)},
     H264_MV_B,
     {Nb(7), Nb(10), Nb(13), Own(0), Nb(11), Nb(14), Own(1), Own(4), Nb(13), Own(2), Nb(15), Own(8), Own(3),
      Own(6), Own(9), Own(12)}},
    // Field macroblock, frame pair on the left.
    {{Nb(5), Own(0), Nb(13), Own(2), Own(1), Own(4), Own(3), Own(6), Nb(5), Own(8), Nb(13), Own(10), Own(9),
      Own(12), Own(11), Own(14)},
     H264_MV_B,
     {Nb(15), Nb(10), Nb(7), Own(0), Nb(11), Nb(14), Own(1), Own(4), Nb(15), Own(2), Nb(7), Own(8), Own(3),
      Own(6), Own(9), Own(12)}},
};

#undef H264_MV_B

// ---- Shared pieces ----------------------------------------------------------------------------

// ---- Predictor cores ------------------------------------------------------------------------------

namespace {

// B skip counts as B, so list 1 is predicted for it too; a macroblock without a header counts as
// not B.
bool IsB(const MacroBlock* mb) {
    return mb->header != nullptr &&
           (mb->header->mbClass == kMbClassB || mb->header->mbClass == kMbClassBSkip);
}

}  // namespace

// Median prediction only, without the 16x8 and 8x16 shortcuts. A skipped list, and list 1 outside
// B macroblocks, leaves its part of mvp unwritten.
void DecodeMvPrediction__cd(const MacroBlock* mb, int partIdx, const int* available,
                            const BiPartSrcDescriptor* neighbours, MotionVectors* mvp, bool skipL0,
                            bool skipL1) {
    const BiPartSrcDescriptor& own = mb->predInfo->interParts.parts[partIdx & 15];
    if (!skipL0) mvp::Median(neighbours, available, 0, own.refIdxL0, mvp->l0);
    if (!skipL1 && IsB(mb)) mvp::Median(neighbours, available, 1, own.refIdxL1, mvp->l1);
}

// Tries the 16x8 or 8x16 shortcut first and falls back to the median when the favoured neighbour
// has another reference index. The output holds the list 0 vector in mvp[0..1] and, in B
// macroblocks only, the list 1 vector in mvp[2..3].
void DecodeMvPrediction_8168__cd(const MacroBlock* mb, int partIdx, const int* available,
                                 const BiPartSrcDescriptor* neighbours, short* mvp) {
    const InterMbParts& ip = mb->predInfo->interParts;
    const BiPartSrcDescriptor& own = ip.parts[partIdx & 15];
    const uint16_t layout = ip.parts[0].layout;
    for (int list = 0; list < (IsB(mb) ? 2 : 1); ++list) {
        const unsigned r = mvp::RefOf(own, list);
        int16_t* out = mvp + 2 * list;
        if (!mvp::Directional(neighbours, layout, static_cast<unsigned>(partIdx), list, r, out))
            mvp::Median(neighbours, available, list, r, out);
    }
}

// ---- The general form -----------------------------------------------------------------------------

namespace {

// The current macroblock's descriptors as the general form reads them.
const BiPartSrcDescriptor* OwnParts(const MacroBlock* mb) {
    // The context's descriptors win over those in predInfo when both exist, so code that changes
    // the layout has to change it in both places.
    return mb->ctx != nullptr && mb->ctx->parts != nullptr ? mb->ctx->parts : mb->predInfo->interParts.parts;
}

// Partition p's first block, width and index as the neighbour rules see it (a Direct
// partition stands for the whole macroblock).
void Geometry(const MacroBlock* mb, int partIdx, unsigned* p, unsigned* b, unsigned* w) {
    const BiPartSrcDescriptor* own = OwnParts(mb);
    const unsigned idx = static_cast<unsigned>(partIdx) & 15;
    // With p = 0 no block counts as already decoded, and block 0 with width 16 sends all four
    // lookups to neighbouring macroblocks.
    if (mb->predInfo->interParts.parts[idx].predMode == kPredDirect) {
        *p = 0, *b = 0, *w = 16;
        return;
    }
    // The layout code is valid in entry 0 for the whole macroblock, whichever partition is asked
    // for.
    const Map4x4ToPartIdx::Entry& map = mvp::MapOf(own[0].layout);
    *p = idx;
    *b = map.firstBlockOfPart[idx] < 16 ? map.firstBlockOfPart[idx] : 0;
    *w = map.sizeOfPart[idx] >> 8;
    // The high byte of the size is the width in samples; a zero there is read as full width.
    if (*w == 0) *w = 16;
}

// Inverse of the flattening in DecodeMvpABC. Neighbour i has its references at ref[2i] and ref[2i
// + 1], and its vectors at mv[4i..4i + 3] as list 0 x, y, then list 1 x, y.
void Unpack(const int* available, const int* ref, const short* mv, BiPartSrcDescriptor* n) {
    for (int i = 0; i < 3; ++i) {
        n[i] = mvp::Unavailable();
        n[i].refIdxL0 = static_cast<uint8_t>(ref[2 * i]);
        n[i].refIdxL1 = static_cast<uint8_t>(ref[2 * i + 1]);
        n[i].mvL0[0] = mv[4 * i];
        n[i].mvL0[1] = mv[4 * i + 1];
        n[i].mvL1[0] = mv[4 * i + 2];
        n[i].mvL1[1] = mv[4 * i + 3];
    }
    (void)available;
}

}  // namespace

// Reads one neighbour without any frame/field scaling. The outputs are written in every case: zero
// vectors and kRefIdxNone when the neighbour is unavailable.
void GetMvRefIdxL(int isSelf, int currentBlk, int neighbourBlk, const BiPartSrcDescriptor* selfParts,
                  const BiPartSrcDescriptor* neighbourParts, short* mv, int* ref, int* available) {
    BiPartSrcDescriptor d = mvp::Unavailable();
    int av = 0;
    if (isSelf) {
        if (selfParts != nullptr) {
            const Map4x4ToPartIdx::Entry& map = mvp::MapOf(selfParts[0].layout);
            const unsigned own = map.partOfBlock[currentBlk & 15], other = map.partOfBlock[neighbourBlk & 15];
            // Only an earlier partition has final values. In a 16x8 macroblock block 8 (partition
            // 1) may read block 2 (partition 0), but blocks 0 and 2 share a partition and so give
            // nothing.
            if (other < own) {
                d = selfParts[other];
                av = 1;
            }
        }
    } else if (neighbourParts != nullptr) {
        d = mvp::PartCovering(neighbourParts, static_cast<unsigned>(neighbourBlk));
        av = 1;
    }
    mv[0] = d.mvL0[0], mv[1] = d.mvL0[1], mv[2] = d.mvL1[0], mv[3] = d.mvL1[1];
    ref[0] = d.refIdxL0, ref[1] = d.refIdxL1;
    *available = av;
}

// Fills available[3], ref[6] and mv[12] for DecodeMvPrediction. A null pSkipZero turns the P-skip
// test off.
void DecodeMvpABC(const MacroBlock* mb, int partIdx, int* available, int* ref, short* mv, int* pSkipZero) {
    unsigned p, b, w;
    Geometry(mb, partIdx, &p, &b, &w);
    // The form without MBAFF: the first table set is used and no neighbour is scaled.
    const mvp::Neighbourhood<false> nb(mb, OwnParts(mb));
    BiPartSrcDescriptor n[3];
    available[0] = nb.A(p, b, &n[0]);
    // A failed lookup leaves its output untouched, so the entry must be given defined values here.
    if (!available[0]) n[0] = mvp::Unavailable();
    available[1] = nb.B(p, b, &n[1]);
    if (!available[1]) n[1] = mvp::Unavailable();
    // Set before the skip test, because the early exit below still writes out all three
    // neighbours.
    n[2] = mvp::Unavailable();
    available[2] = 0;
    auto out = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ref[2 * i] = n[i].refIdxL0, ref[2 * i + 1] = n[i].refIdxL1;
            mv[4 * i] = n[i].mvL0[0], mv[4 * i + 1] = n[i].mvL0[1];
            mv[4 * i + 2] = n[i].mvL1[0], mv[4 * i + 3] = n[i].mvL1[1];
        }
    };
    // The zero test needs only the left and above neighbours, so a P-skip macroblock that passes
    // it never looks up the third.
    if (pSkipZero != nullptr && mb->header != nullptr && mb->header->mbClass == kMbClassPSkip &&
        mvp::PSkipIsZero(n, available)) {
        *pSkipZero = 1;
        out(3);
        return;
    }
    if (pSkipZero != nullptr) *pSkipZero = 0;
    // The right half of 8x16 (block 4, width 8) ends at x = 16 in the top row, so it reads block
    // 10 of ctxC. The lower half of 16x8 (block 8, width 16) has nothing decoded to its right, so
    // block 7 of the left macroblock stands in.
    available[2] = nb.C(p, b, w, &n[2]);
    if (!available[2] && !nb.D(p, b, &n[2])) n[2] = mvp::Unavailable();  // C keeps its own flag
    out(3);
}

int DecodeMvPrediction(const MacroBlock* mb, int partIdx, const int* available, const int* ref, short* mv,
                       short* mvp) {
    BiPartSrcDescriptor n[3];
    Unpack(available, ref, mv, n);
    const unsigned idx = static_cast<unsigned>(partIdx) & 15;
    const BiPartSrcDescriptor& own = mb->predInfo->interParts.parts[idx];
    const bool direct = own.predMode == kPredDirect;
    // A direct partition is treated as 16x16, which has no directional shortcut, so it always
    // takes the median.
    const uint16_t layout = direct ? kLayout16x16 : OwnParts(mb)[0].layout;
    for (int list = 0; list < (IsB(mb) ? 2 : 1); ++list) {
        const unsigned r = mvp::RefOf(own, list);
        int16_t* out = mvp + 2 * list;
        if (!mvp::Directional(n, layout, direct ? 0 : idx, list, r, out))
            mvp::Median(n, available, list, r, out);
    }
    return 0;
}

// In the zero case only the list 0 vector is written; that case arises for P skip alone, which has
// no list 1.
int MoVecDecoGetMvp(MacroBlock* mb, int partIdx, PortableSInt16Ptr mvp) {
    int available[3], ref[6], zero = 0;
    short mv[12];
    DecodeMvpABC(mb, partIdx, available, ref, mv, &zero);
    if (zero) {
        mvp[0] = mvp[1] = 0;
        return 0;
    }
    return DecodeMvPrediction(mb, partIdx, available, ref, mv, mvp);
}

// ---- The encoder's reference-index-0 predictors ---------------------------------------------------------

namespace {

// Makes the macroblock look like a P (or, in B macroblocks, a bi-predictive B) macroblock of
// one shape with reference index 0, computes the predictors of its first `count` partitions
// and restores the class, type, partition count and layouts. The reference indices stay 0;
// for 8x8 the first sub-macroblock's mode and count keep their new values.
void FakePredictors(MacroBlock* mb, int shape, int count, int16_t* out0, int16_t* out1) {
    static constexpr uint16_t kLayouts[4] = {kLayout16x16, kLayout16x8, kLayout8x16, 0x000};
    static constexpr uint8_t kPTypes[4] = {0, 1, 2, 3};
    static constexpr uint8_t kBTypes[4] = {3, 20, 21, 22};
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    // Must be read before the class is overwritten; it then decides the class, the modes and the
    // list 1 reference.
    const bool b = IsB(mb);
    const uint8_t savedClass = h->mbClass, savedType = h->mbTypeInClass;
    const uint8_t savedCount = pi->interParts.numParts;
    BiPartSrcDescriptor* ctxParts = mb->ctx != nullptr ? mb->ctx->parts : nullptr;
    const uint16_t savedLayout = pi->interParts.parts[0].layout;
    // Both layouts are saved before either is changed, so the restore is right even if the two
    // pointers name the same array.
    const uint16_t savedCtxLayout = ctxParts != nullptr ? ctxParts[0].layout : 0;
    h->mbClass = b ? kMbClassB : kMbClassP;
    h->mbTypeInClass = b ? kBTypes[shape] : kPTypes[shape];
    if (shape == 3) {
        h->subPredMode[0] = b ? 3 : 0;
        h->numSubParts[0] = 1;
    }
    const int parts = shape == 0 ? 1 : (shape == 3 ? 4 : 2);
    pi->interParts.numParts = static_cast<uint8_t>(parts);
    pi->interParts.parts[0].layout = kLayouts[shape];
    // DecodeMvpABC takes the layout from the context when there is one, so the disguise has to be
    // there as well.
    if (ctxParts != nullptr) ctxParts[0].layout = kLayouts[shape];
    const uint8_t mode = b ? kPredBi : kPredL0;
    for (int i = 0; i < count; ++i) {
        BiPartSrcDescriptor& d = pi->interParts.parts[i];
        d.refIdxL0 = 0;
        d.refIdxL1 = b ? 0 : kRefIdxNone;
        // Also replaces a direct mode, which would make Geometry treat the partition as the whole
        // macroblock.
        d.predMode = mode;
    }
    int16_t* outs[2] = {out0, out1};
    for (int i = 0; i < count; ++i) {
        // Zeroed because DecodeMvPrediction writes no list 1 vector for P; all four values are
        // copied, so each output buffer needs room for four.
        int16_t mvp[4] = {0, 0, 0, 0};
        int available[3], ref[6];
        short mv[12];
        DecodeMvpABC(mb, i, available, ref, mv, nullptr);
        DecodeMvPrediction(mb, i, available, ref, mv, mvp);
        std::memcpy(outs[i], mvp, sizeof mvp);
        // The second partition uses the first as a neighbour: in 8x16, block 4 has block 1 on its
        // left. The first predictor is therefore recorded as that partition's vector before the
        // next round; after the last partition no one here would read it.
        if (i + 1 < count) {
            const MotionVectors m{{mvp[0], mvp[1]}, {mvp[2], mvp[3]}};
            MbCtxMvRefIdxLEUnitUpdate(mb, &m, mode, 0, b ? 0 : kRefIdxNone, static_cast<unsigned>(i));
        }
    }
    h->mbClass = savedClass;
    h->mbTypeInClass = savedType;
    pi->interParts.numParts = savedCount;
    pi->interParts.parts[0].layout = savedLayout;
    if (ctxParts != nullptr) ctxParts[0].layout = savedCtxLayout;
}

}  // namespace

// One partition means outs[1] is never touched, so the null second output is fine.
int MoVecDecoGetFake16x16MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr mvp) {
    FakePredictors(mb, 0, 1, mvp, nullptr);
    return 0;
}

// The bottom predictor depends on the top one, which is taken as the top partition's actual
// vector.
int MoVecDecoGetFake16x8MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr top, PortableSInt16Ptr bottom) {
    FakePredictors(mb, 1, 2, top, bottom);
    return 0;
}

int MoVecDecoGetFake8x16MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr left, PortableSInt16Ptr right) {
    FakePredictors(mb, 2, 2, left, right);
    return 0;
}

// Shape 3 sets up four partitions but only the first is predicted, since the others would need its
// real vector.
int MoVecDecoGetFake8x8Pt0MvpRefIdx0(MacroBlock* mb, PortableSInt16Ptr mvp) {
    FakePredictors(mb, 3, 1, mvp, nullptr);
    return 0;
}

}  // namespace h264
