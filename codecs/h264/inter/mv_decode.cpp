// Decoding the motion of an inter macroblock: reference-index inference, the predictor of
// every partition (single, two-partition and split shapes, direct partitions), the vectors
// (difference + predictor), canonical indices, the merging of direct macroblocks that move
// as one, and the copy into the context's descriptors.
#include <algorithm>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/mv_neighbours.h"
#include "codecs/h264/inter/mv_prediction.h"

namespace h264 {

namespace {

// True just for a field macroblock inside an MBAFF frame. In a field picture the result is false
// even though its macroblocks are field coded, so the callers' special cases for doubled reference
// lists do not apply there.
bool IsFieldMb(const MacroBlock* mb) {
    return mb->mbaffFrame && !mb->fieldPicFlag && mb->mbFieldState == 2;
}

// Reference indices the syntax leaves out. kAll: every partition (the decoder; a list a
// partition does not use is cleared afterwards), else only the partitions using the list.
template <bool kAll>
void InferReferenceIndices(MacroBlock* mb) {
    const MacroBlockHeader* h = mb->header;
    const MbPredInfo* pi = mb->predInfo;
    InterMbParts& ip = mb->predInfo->interParts;
    const unsigned n = std::min<unsigned>(ip.numParts, 16);
    const bool field = IsFieldMb(mb);
    // With kAll false, a partition still marked kPredDirect matches neither list, so its indices
    // stay as they were.
    auto uses = [](const BiPartSrcDescriptor& d, int list) {
        if (kAll) return true;
        return list == 0 ? (d.predMode == kPredL0 || d.predMode == kPredBi)
                         : (d.predMode == kPredL1 || d.predMode == kPredBi);
    };
    if (h->mbClass == kMbClassP || h->mbClass == kMbClassPSkip) {
        const bool ref0 = h->mbClass == kMbClassP && h->mbTypeInClass == 4;  // P_8x8ref0
        // A field macroblock of an MBAFF frame addresses each reference frame as two fields. With
        // numRefIdxL0ActiveMinus1 == 0 it can still choose between indices 0 and 1, so the parsed
        // index must be kept.
        if ((pi->numRefIdxL0ActiveMinus1 == 0 && !field) || ref0 || h->mbClass == kMbClassPSkip)
            for (unsigned p = 0; p < n; ++p)
                if (uses(ip.parts[p], 0) || h->mbClass == kMbClassPSkip) ip.parts[p].refIdxL0 = 0;
    } else if ((h->mbClass == kMbClassB || h->mbClass == kMbClassBSkip) && !field) {
        for (unsigned p = 0; p < n; ++p) {
            // The lists are tested separately: with one active reference in list 1 and three in
            // list 0, refIdxL1 is inferred as 0 while refIdxL0 keeps its parsed value.
            if (pi->numRefIdxL1ActiveMinus1 == 0 && uses(ip.parts[p], 1)) ip.parts[p].refIdxL1 = 0;
            if (pi->numRefIdxL0ActiveMinus1 == 0 && uses(ip.parts[p], 0)) ip.parts[p].refIdxL0 = 0;
        }
    }
}

// Vector = difference + predictor; canonical indices; the list a mode does not use cleared.
// field: the macroblock is a field macroblock of an MBAFF frame.
inline void Finish(const MacroBlock* mb, BiPartSrcDescriptor* d, const MotionVectors& pred, bool direct,
                   bool field) {
    // On entry a non-direct partition holds its parsed difference in mvL0 and mvL1, and the sum
    // replaces it: difference 5 with predictor -12 leaves -7. Running this twice on one descriptor
    // would add the predictor twice. A direct partition already holds its derived vectors.
    if (!direct) {
        d->mvL0[0] = static_cast<int16_t>(d->mvL0[0] + pred.l0[0]);
        d->mvL0[1] = static_cast<int16_t>(d->mvL0[1] + pred.l0[1]);
        d->mvL1[0] = static_cast<int16_t>(d->mvL1[0] + pred.l1[0]);
        d->mvL1[1] = static_cast<int16_t>(d->mvL1[1] + pred.l1[1]);
    }
    // Inference for all partitions may have put index 0 into the unused list, and the sums above
    // ran on both lists. Both are reset here so that neighbours and comparisons do not see motion
    // that does not exist.
    if (d->predMode == kPredL0) {
        d->refIdxL1 = kRefIdxNone;
        d->mvL1[0] = d->mvL1[1] = 0;
    } else if (d->predMode == kPredL1) {
        d->refIdxL0 = kRefIdxNone;
        d->mvL0[0] = d->mvL0[1] = 0;
    }
    // Taken after the reset above, so that an unused list gets its canonical index from
    // kRefIdxNone and not from a leftover index.
    d->canonL0 = mvp::CanonicalOf(mb, 0, d->refIdxL0, field);
    d->canonL1 = mvp::CanonicalOf(mb, 1, d->refIdxL1, field);
}

bool SameMotion(const BiPartSrcDescriptor& a, const BiPartSrcDescriptor& b, int list) {
    if (list == 0) return a.refIdxL0 == b.refIdxL0 && a.mvL0[0] == b.mvL0[0] && a.mvL0[1] == b.mvL0[1];
    return a.refIdxL1 == b.refIdxL1 && a.mvL1[0] == b.mvL1[0] && a.mvL1[1] == b.mvL1[1];
}

// Compares every later partition with partition 0, in the lists that mode uses. Only the first
// partition's mode is given; the modes of the others are not compared. Any numParts other than 16
// is treated as 4, so parts must hold at least four descriptors.
bool CanCoalesce(unsigned numParts, unsigned mode, const BiPartSrcDescriptor* parts) {
    const unsigned count = numParts == 16 ? 16 : 4;
    const bool test0 = mode == kPredL0 || mode == kPredBi, test1 = mode == kPredL1 || mode == kPredBi;
    bool same0 = true, same1 = true;
    for (unsigned p = 1; p < count; ++p) {
        if (test0 && !SameMotion(parts[p], parts[0], 0)) same0 = false;
        if (test1 && !SameMotion(parts[p], parts[0], 1)) same1 = false;
    }
    return same0 && same1;
}

// Copies at least one descriptor, even for a partition count of 0, and at most 16. After a merge
// to one partition only parts[0] is copied, so readers of the context must go by the partition
// count.
void CopyToContext(MacroBlock* mb) {
    if (mb->ctx == nullptr || mb->ctx->parts == nullptr) return;
    const InterMbParts& ip = mb->predInfo->interParts;
    const unsigned n = std::max<unsigned>(1, std::min<unsigned>(ip.numParts, 16));
    if (mb->ctx->parts == ip.parts) return;
    // One descriptor (most macroblocks) copied inline, more without assuming the two apart.
    if (n == 1)
        mb->ctx->parts[0] = ip.parts[0];
    else
        std::memmove(mb->ctx->parts, ip.parts, n * sizeof(BiPartSrcDescriptor));
}

// The median predictors of partition `own` (list 1 in B macroblocks only).
inline void MedianPredictors(const MacroBlock* mb, const BiPartSrcDescriptor& own,
                             const BiPartSrcDescriptor* n, const int* available, MotionVectors* pred) {
    mvp::Median(n, available, 0, own.refIdxL0, pred->l0);
    const uint8_t c = mb->header->mbClass;
    // In P macroblocks pred->l1 is not written, so the caller has to pass pred zeroed.
    if (c == kMbClassB || c == kMbClassBSkip) mvp::Median(n, available, 1, own.refIdxL1, pred->l1);
}

void PartitionGeometry(const InterMbParts& ip, unsigned p, unsigned* b, unsigned* w) {
    // The layout of the whole macroblock is read from parts[0], whichever partition p is asked
    // for.
    const Map4x4ToPartIdx::Entry& map = mvp::MapOf(ip.parts[0].layout);
    *b = map.firstBlockOfPart[p] < 16 ? map.firstBlockOfPart[p] : 0;
    *w = map.sizeOfPart[p] >> 8;
    // The width is the high byte of sizeOfPart: 0x0800 gives 8. A zero there is taken as the full
    // macroblock width.
    if (*w == 0) *w = 16;
}

// Turns parsed differences into final vectors in place, one partition after another. The order
// matters: a later partition may have an earlier one of the same macroblock as its neighbour and
// needs its finished vector. A failure returns before the context copy, with the partitions before
// the failing one already changed.
template <bool kMbaff>
int DecodeDecoderFormOf(MacroBlock* mb, bool allowDirect) {
    MbPredInfo* pi = mb->predInfo;
    InterMbParts& ip = pi->interParts;
    const unsigned n = std::min<unsigned>(ip.numParts, 16);
    if (n == 0) return 0;
    InferReferenceIndices<true>(mb);
    const bool field = IsFieldMb(mb);
    BiPartSrcDescriptor* parts = ip.parts;
    const mvp::Neighbourhood<kMbaff> nb(mb, parts);
    const MacroBlockHeader* h = mb->header;
    BiPartSrcDescriptor nbr[3];
    int available[3];
    // A single direct partition is left to the last branch, which handles direct and median
    // partitions mixed in any order.
    if (n == 1 && parts[0].predMode != kPredDirect) {
        MotionVectors pred{};
        nb.Gather(0, 0, 16, nbr, available, true);
        // When the test holds, pred stays zero and the parsed difference alone becomes the vector.
        if (h->mbClass == kMbClassPSkip && mvp::PSkipIsZero(nbr, available)) {
            // zero predictor
        } else {
            MedianPredictors(mb, parts[0], nbr, available, &pred);
        }
        Finish(mb, &parts[0], pred, false, field);
    } else if (n == 2) {
        for (unsigned p = 0; p < 2; ++p) {
            unsigned b, w;
            PartitionGeometry(ip, p, &b, &w);
            nb.Gather(p, b, w, nbr, available, true);
            int16_t mvp[4] = {0, 0, 0, 0};
            // Two-partition shapes have their own predictor, which depends on the partition
            // number. It fills mvp as list 0 x, y, then list 1 x, y.
            DecodeMvPrediction_8168__cd(mb, static_cast<int>(p), available, nbr, mvp);
            const MotionVectors pred{{mvp[0], mvp[1]}, {mvp[2], mvp[3]}};
            Finish(mb, &parts[p], pred, false, field);
        }
    } else {
        mvp::SpatialDirect spatial;
        mvp::FrameSpatialDirect frameSpatial;
        bool haveSpatial = false, frameForm = false;
        for (unsigned p = 0; p < n; ++p) {
            if (parts[p].predMode == kPredDirect) {
                if (!allowDirect) return -1;
                // Spatial direct takes its references from the neighbours of the whole 16-wide
                // macroblock, so they are derived at the first direct partition and shared by the
                // rest. Those neighbours lie outside the macroblock, so partitions finished
                // earlier do not alter them.
                if (pi->directSpatial && !haveSpatial) {
                    nb.Gather(0, 0, 16, spatial.n, spatial.available, true);
                    mvp::SpatialDirectRefs(&spatial);
                    haveSpatial = true;
                    frameForm = frameSpatial.Init(mb, &spatial);
                }
                // The frame form is used only if Init accepted the macroblock. Otherwise the
                // general derivation runs, where a null spatial argument stands for temporal
                // direct.
                const int r = frameForm ? frameSpatial.Partition(mb, p)
                                        : mvp::DirectPartition(mb, p, pi->directSpatial ? &spatial : nullptr);
                if (r != 0) return -1;
                Finish(mb, &parts[p], MotionVectors{}, true, field);
                continue;
            }
            unsigned b, w;
            PartitionGeometry(ip, p, &b, &w);
            nb.Gather(p, b, w, nbr, available, true);
            MotionVectors pred{};
            MedianPredictors(mb, parts[p], nbr, available, &pred);
            Finish(mb, &parts[p], pred, false, field);
        }
        // B_Skip and B_Direct_16x16 whose partitions move alike reach motion compensation
        // as one 16x16 partition.
        const bool directMb =
            h->mbClass == kMbClassBSkip || (h->mbClass == kMbClassB && h->mbTypeInClass == 0);
        // Must precede CopyToContext, so that the context receives the merged partition. The
        // layout changes together with the count, because PartitionGeometry and other readers look
        // up the shape through parts[0].layout.
        if (directMb && (n == 4 || n == 16) && CanCoalesce(n, parts[0].predMode, parts)) {
            ip.numParts = 1;
            parts[0].layout = kLayout16x16;
        }
    }
    CopyToContext(mb);
    return 0;
}

// mbaffRules: the MBAFF neighbour tables and scaling, in MBAFF frames.
int DecodeDecoderForm(MacroBlock* mb, bool mbaffRules, bool allowDirect) {
    if (mbaffRules && mb->mbaffFrame) return DecodeDecoderFormOf<true>(mb, allowDirect);
    return DecodeDecoderFormOf<false>(mb, allowDirect);
}

}  // namespace

int DecodeMotionVectorDecoderOnly(MacroBlock* mb) {
    if (mb == nullptr || mb->predInfo == nullptr || mb->header == nullptr) return -1;
    return DecodeDecoderForm(mb, true, true);
}

// For P macroblocks only: other classes are refused with -1, as is any direct partition. The
// non-MBAFF neighbour form is used whatever mb->mbaffFrame says.
int DecodeMotionVectorDecoderOnly_Frame_PredSlice(MacroBlock* mb) {
    if (mb == nullptr || mb->predInfo == nullptr || mb->header == nullptr) return -1;
    if (mb->header->mbClass != kMbClassP && mb->header->mbClass != kMbClassPSkip) return -1;
    return DecodeDecoderForm(mb, false, false);
}

// Prepares a macroblock without computing vectors: layout, inferred indices and the co-located
// motion. Unlike the decoder-only entries, missing input returns 0.
int DecodeMotionVector_SetOnly(MacroBlock* mb) {
    if (mb == nullptr || mb->predInfo == nullptr || mb->header == nullptr) return 0;
    InterMbParts& ip = mb->predInfo->interParts;
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr) mb->ctx->parts[0].layout = ip.parts[0].layout;
    InferReferenceIndices<false>(mb);
    CachedMvpInfo cache{};
    SetPossibleDirectModeCacheData(mb, &cache);
    // Cleared first, so that a pointer from an earlier macroblock does not survive when the checks
    // below fail.
    mb->colocatedParts = nullptr;
    const Frame* l1 = mb->refPicList1 != nullptr ? mb->refPicList1[0] : nullptr;
    if (l1 != nullptr && l1->motionVectorCache.mbParts != nullptr &&
        mb->currMbAddr < l1->motionVectorCache.numMbs) {
        // The list 1 picture may still be decoding on another thread, so its motion row is awaited
        // before the entry is read. Address 250 at a width of 120 waits for row 2; max keeps a
        // zero width from dividing.
        FrameAwaitMotionRow(l1, mb->currMbAddr / std::max(l1->motionVectorCache.widthInMbs, 1u));
        mb->colocatedParts = l1->motionVectorCache.mbParts[mb->currMbAddr];
    }
    return 0;
}

// Unlike the decoder-only path, the sums go to a local mv and on to MbCtxMvRefIdxLEUnitUpdate,
// while the descriptor keeps its parsed difference.
int DecodeMotionVector(MacroBlock* mb) {
    if (mb == nullptr || mb->predInfo == nullptr || mb->header == nullptr) return 0;
    InterMbParts& ip = mb->predInfo->interParts;
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr) mb->ctx->parts[0].layout = ip.parts[0].layout;
    InferReferenceIndices<false>(mb);
    CachedMvpInfo cache{};
    SetPossibleDirectModeCacheData(mb, &cache);
    const unsigned n = std::min<unsigned>(ip.numParts, 16);
    for (unsigned p = 0; p < n; ++p) {
        BiPartSrcDescriptor& d = ip.parts[p];
        MotionVectors mv{};
        if (d.predMode == kPredDirect) {
            // The derivation writes the partition's vectors and mode into the prediction
            // info; the parsed direct partition is put back, so that the macroblock may be
            // decoded again (the encoder does so as it picks vectors) and the writer still
            // sees a direct partition.
            const BiPartSrcDescriptor parsed = d;
            short v[4];
            const int status = MoVecDecoGetMvpForDirectMode(mb, static_cast<int>(p), &cache, v);
            // These are read before d is restored, since the restore overwrites them. The restore
            // in turn comes before the status check, so a failed derivation also leaves the parsed
            // partition in place.
            const uint8_t derivedMode = d.predMode, derivedRef0 = d.refIdxL0, derivedRef1 = d.refIdxL1;
            d = parsed;
            if (status != 0) return status;
            mv = MotionVectors{{v[0], v[1]}, {v[2], v[3]}};
            MbCtxMvRefIdxLEUnitUpdate(mb, &mv, derivedMode, derivedRef0, derivedRef1, p);
            continue;
        }
        int available[3], ref[6], zero = 0;
        short nbr[12];
        int16_t pred[4] = {0, 0, 0, 0};
        DecodeMvpABC(mb, static_cast<int>(p), available, ref, nbr, &zero);
        // When zero is set the prediction is skipped and pred keeps its zeros, so the vector
        // equals the difference.
        if (!zero) DecodeMvPrediction(mb, static_cast<int>(p), available, ref, nbr, pred);
        mv.l0[0] = static_cast<int16_t>(d.mvL0[0] + pred[0]);
        mv.l0[1] = static_cast<int16_t>(d.mvL0[1] + pred[1]);
        mv.l1[0] = static_cast<int16_t>(d.mvL1[0] + pred[2]);
        mv.l1[1] = static_cast<int16_t>(d.mvL1[1] + pred[3]);
        MbCtxMvRefIdxLEUnitUpdate(mb, &mv, d.predMode, d.refIdxL0, d.refIdxL1, p);
    }
    return 0;
}

// Null arguments give 0, meaning no merge. The mode is read through modeOfFirst and not from
// parts[0].
int S_CanCoalesce__cd(unsigned numParts, const unsigned char* modeOfFirst,
                      const InterMbParts::mvd_l01_and_stuff_type* parts) {
    if (modeOfFirst == nullptr || parts == nullptr) return 0;
    return CanCoalesce(numParts, *modeOfFirst, parts) ? 1 : 0;
}

}  // namespace h264
