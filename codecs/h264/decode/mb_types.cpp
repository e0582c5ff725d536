/*
 * Turns an H.264 macroblock class and type into the partition count, prediction modes and layout
 * code kept in MbPredInfo. The constant tables are indexed by the type within a class;
 * SetMbPredInfo reads them for whole macroblocks, and SetSubMbPredInfo then replaces the quadrants
 * of an 8x8-split macroblock with their sub-partitions. Skipped and direct macroblocks bypass the
 * tables through SetPSkip and SetDirect16x16B_MbParts, which write fixed records. SetPredInfo
 * chains these steps from a header, storing direct8x8Inference first because the direct set-up
 * reads it back. A call that returns -1 may leave its outputs partly written.
 */
#include "codecs/h264/decode/mb_types.h"

#include <cstring>

namespace h264 {

namespace {

// Packs a size into one comparable value: WH(16, 8) is 16 << 8 | 8 = 0x1008, distinct from WH(8,
// 16) = 0x0810.
constexpr uint16_t WH(int w, int h) {
    return static_cast<uint16_t>(w << 8 | h);
}
constexpr uint16_t k16x16 = WH(16, 16), k16x8 = WH(16, 8), k8x16 = WH(8, 16), k8x8 = WH(8, 8),
                   k4x4 = WH(4, 4);
constexpr uint8_t L0 = kPredL0, L1 = kPredL1, Bi = kPredBi, Dir = kPredDirect;

}  // namespace

const uint8_t num_mb_pred_part_in_P_MB[5] = {1, 2, 2, 4, 4};
// Types 3 and 4 hold 0 because their quadrants take their modes from the sub-macroblock types. In
// the second table type 0 holds 0 too, as 16x16 has no second partition.
const uint8_t mb_part_pred_mode0_in_P_MB[5] = {L0, L0, L0, 0, 0};
const uint8_t mb_part_pred_mode1_in_P_MB[5] = {0, L0, L0, 0, 0};
const uint16_t mb_part_WidthHeight_in_P_MB[5] = {k16x16, k16x8, k8x16, k8x8, k8x8};

// Types 4 to 21 alternate 16x8 (even) and 8x16 (odd), and each such pair shares its two modes:
// types 12 and 13 are both L0 then Bi. These four tables share one index, so an entry moved in one
// must move in all.
const uint8_t num_mb_pred_part_in_B_MB[23] = {16, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                              2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 4};
const uint8_t mb_part_pred_mode0_in_B_MB[23] = {Dir, L0, L1, Bi, L0, L0, L1, L1, L0, L0, L1, L1,
                                                L0,  L0, L1, L1, Bi, Bi, Bi, Bi, Bi, Bi, 0};
const uint8_t mb_part_pred_mode1_in_B_MB[23] = {Dir, 0,  0,  0,  L0, L0, L1, L1, L1, L1, L0, L0,
                                                Bi,  Bi, Bi, Bi, L0, L0, L1, L1, Bi, Bi, 0};
const uint16_t mb_part_WidthHeight_in_B_MB[23] = {k4x4,  k16x16, k16x16, k16x16, k16x8, k8x16, k16x8, k8x16,
                                                  k16x8, k8x16,  k16x8,  k8x16,  k16x8, k8x16, k16x8, k8x16,
                                                  k16x8, k8x16,  k16x8,  k8x16,  k16x8, k8x16, k8x8};

const uint8_t mb_shape_in_P_MB[5] = {0, 1, 2, 3, 3};
const uint8_t mb_shape_in_B_MB_Normal[23] = {6, 0, 0, 0, 1, 2, 1, 2, 1, 2, 1, 2,
                                             1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3};
// Differs from the Normal table in entry 0 alone: with 8x8 inference a direct macroblock counts as
// 8x8 quadrants (3) instead of 4x4 blocks (6).
const uint8_t mb_shape_in_B_MB_Dir8x8Infer[23] = {3, 0, 0, 0, 1, 2, 1, 2, 1, 2, 1, 2,
                                                  1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3};

const uint8_t num_sub_mb_pred_part_in_P_MB[4] = {1, 2, 2, 4};
const uint8_t sub_mb_part_width_in_P_MB[4] = {8, 8, 4, 4};
const uint8_t sub_mb_part_height_in_P_MB[4] = {8, 4, 8, 4};
const uint8_t sub_mb_pred_mode_in_P_MB[4] = {L0, L0, L0, L0};
const uint8_t num_sub_mb_pred_part_in_B_MB_Normal[13] = {4, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4};
const uint8_t sub_mb_part_width_in_B_MB_Normal[13] = {4, 8, 8, 8, 8, 4, 8, 4, 8, 4, 4, 4, 4};
const uint8_t sub_mb_part_height_in_B_MB_Normal[13] = {4, 8, 8, 8, 4, 8, 4, 8, 4, 8, 4, 4, 4};
// The three Dir8x8Infer tables differ from the Normal ones in type 0 alone: a direct
// sub-macroblock is one 8x8 partition instead of four 4x4 ones.
const uint8_t num_sub_mb_pred_part_in_B_MB_Dir8x8Infer[13] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4};
const uint8_t sub_mb_part_width_in_B_MB_Dir8x8Infer[13] = {8, 8, 8, 8, 8, 4, 8, 4, 8, 4, 4, 4, 4};
const uint8_t sub_mb_part_height_in_B_MB_Dir8x8Infer[13] = {8, 8, 8, 8, 4, 8, 4, 8, 4, 8, 4, 4, 4};
const uint8_t sub_mb_pred_mode_in_B_MB[13] = {Dir, L0, L1, Bi, L0, L0, L1, L1, Bi, Bi, L0, L1, Bi};

const uint8_t topLeftRowOfBlk4x4[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};
const uint8_t topLeftColumnOfBlk4x4[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
// The mapping is its own inverse, so it also turns a block index into a raster position: raster 3
// (row 0, column 12) is block 5, and entry 5 is 3.
const uint8_t yxRasterToBlk4x4IdxTable[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

namespace {

// Step 3 of SetMbPredInfo: the modes of partitions 0 and 1. -1 for a bad class or type.
int SetPartitionModes(int mbClass, int mbTypeInClass, unsigned char transformSize8x8,
                      InterMbParts::mvd_l01_and_stuff_type* parts) {
    switch (mbClass) {
        case kMbClassI: {
            if (mbTypeInClass < 0 || mbTypeInClass > 25) return -1;
            uint8_t mode = kPredIntra16x16;
            // Type 0 is the intra type whose block size is not in the type itself, so the
            // transform flag decides between 4x4 and 8x8. Types 1 to 25 keep the 16x16 mode.
            if (mbTypeInClass == 0) {
                mode = transformSize8x8 == 0   ? kPredIntra4x4
                       : transformSize8x8 == 1 ? kPredIntra8x8
                                               : kPredIntra16x16;
            }
            parts[0].predMode = parts[1].predMode = mode;
            return 0;
        }
        case kMbClassSI:
            if (mbTypeInClass != 0) return -1;
            parts[0].predMode = parts[1].predMode = kPredIntra16x16;
            return 0;
        case kMbClassP:
        case kMbClassPSkip:
            // P_Skip shares the P tables but has the single type 0, whose entry gives list 0 for
            // partition 0.
            if (mbTypeInClass < 0 || mbTypeInClass > 4 || (mbClass == kMbClassPSkip && mbTypeInClass != 0))
                return -1;
            parts[0].predMode = mb_part_pred_mode0_in_P_MB[mbTypeInClass];
            parts[1].predMode = mb_part_pred_mode1_in_P_MB[mbTypeInClass];
            // The 8x8 types clear four modes, so parts must have room for at least four entries.
            if (mbTypeInClass >= 3) parts[2].predMode = parts[3].predMode = 0;
            return 0;
        case kMbClassB:
            if (mbTypeInClass < 0 || mbTypeInClass > 22) return -1;
            parts[0].predMode = mb_part_pred_mode0_in_B_MB[mbTypeInClass];
            parts[1].predMode = mb_part_pred_mode1_in_B_MB[mbTypeInClass];
            return 0;
        default:
            return -1;
    }
}

// Writes the fixed P_Skip form: one 16x16 list 0 partition with a zero vector and reference 0. The
// list 1 vector keeps its old content; refIdxL1 and predMode mark that list as not used.
void SetPSkip(MacroBlockHeader* header, MbPredInfo* predInfo) {
    header->mbClass = kMbClassPSkip;
    header->mbTypeInClass = 0;
    InterMbParts& ip = predInfo->interParts;
    ip.numParts = 1;
    BiPartSrcDescriptor& e = ip.parts[0];
    e.mvL0[0] = e.mvL0[1] = 0;
    e.refIdxL0 = 0;
    e.refIdxL1 = kRefIdxNone;
    e.layout = kLayout16x16;
    e.predMode = kPredL0;
    predInfo->predSummary = kPredL0;
}

// The header and partition part shared by every skipped-macroblock form.
int SetSkipped(int sliceType, MacroBlockHeader* header, MbPredInfo* predInfo) {
    switch (sliceType) {
        // Slice types 5 to 9 repeat 0 to 4, hence the pairs: 1 and 6 are B slices, 0 and 5 P, 3
        // and 8 SP.
        case 1:
        case 6:
            header->mbClass = kMbClassBSkip;
            header->mbTypeInClass = 0;
            return SetDirect16x16B_MbParts(predInfo);
        case 0:
        case 5:
        case 3:
        case 8:
            SetPSkip(header, predInfo);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

int SetMbPredInfo(int mbClass, int mbTypeInClass, unsigned char transformSize8x8, MbPredInfo* predInfo,
                  unsigned char) {
    InterMbParts& ip = predInfo->interParts;
    // P types 0-2 and B types 1-21, one or two partitions (most inter macroblocks), set up
    // straight from the type tables as the general path below does.
    const unsigned type = static_cast<unsigned>(mbTypeInClass);
    // A negative type became a large unsigned value, so this one comparison also rejects it.
    const bool p = mbClass == kMbClassP && type <= 2;
    // For type 0 the unsigned subtraction wraps to the maximum and the test fails, which leaves
    // exactly types 1 to 21. B type 0 (direct) and type 22 (8x8) need the handling further down.
    if (p || (mbClass == kMbClassB && type - 1 <= 20)) {
        const uint8_t mode0 = p ? mb_part_pred_mode0_in_P_MB[type] : mb_part_pred_mode0_in_B_MB[type];
        const uint16_t wh = p ? mb_part_WidthHeight_in_P_MB[type] : mb_part_WidthHeight_in_B_MB[type];
        ip.numParts = wh == k16x16 ? 1 : 2;
        ip.parts[0].predMode = mode0;
        ip.parts[1].predMode = p ? mb_part_pred_mode1_in_P_MB[type] : mb_part_pred_mode1_in_B_MB[type];
        ip.parts[0].layout = wh == k16x16 ? kLayout16x16 : wh == k16x8 ? kLayout16x8 : kLayout8x16;
        // The summary is the mode of the first partition, even when the second one differs: B type
        // 8 (L0 then L1) gives L0.
        predInfo->predSummary = mode0;
        return 0;
    }
    // Needs predInfo->direct8x8Inference to be set already, since it decides between four and
    // sixteen partitions.
    if (mbClass == kMbClassB && mbTypeInClass == 0) return SetDirect16x16B_MbParts(predInfo);
    // Stays 0 for the intra classes, which have no inter partitions; SetPredInfo relies on a count
    // of 4 meaning an 8x8 split.
    int numParts = 0;
    switch (mbClass) {
        case kMbClassI:
            if (mbTypeInClass < 0 || mbTypeInClass > 25) return -1;
            break;
        case kMbClassSI:
            if (mbTypeInClass != 0) return -1;
            break;
        case kMbClassP:
            if (mbTypeInClass < 0 || mbTypeInClass > 4) return -1;
            numParts = num_mb_pred_part_in_P_MB[mbTypeInClass];
            break;
        case kMbClassB:
            if (mbTypeInClass < 0 || mbTypeInClass > 22) return -1;
            numParts = num_mb_pred_part_in_B_MB[mbTypeInClass];
            break;
        case kMbClassPSkip:
            numParts = 1;
            break;
        case kMbClassBSkip:
            numParts = 16;
            break;
        default:
            break;
    }
    ip.numParts = static_cast<uint8_t>(numParts);
    // B_Skip has no entry in the mode tables. Its prediction info comes from
    // SetDirect16x16B_MbParts, which callers must use instead.
    if (mbClass == kMbClassBSkip) return -1;
    if (mbClass > kMbClassBSkip) return -1;
    if (SetPartitionModes(mbClass, mbTypeInClass, transformSize8x8, ip.parts) != 0) return -1;
    predInfo->predSummary = ip.parts[0].predMode;
    if (mbClass == kMbClassI || mbClass == kMbClassSI) return 0;
    // Among P and B types a count of 4 or more here means an 8x8 split (P 3 and 4, B 22), as
    // direct returned earlier. Their modes differ by quadrant, so the summary is 0 and
    // SetSubMbPredInfo supplies modes and layout.
    if (numParts >= 4 || (mbClass != kMbClassP && mbClass != kMbClassB)) {
        predInfo->predSummary = 0;
        ip.parts[0].predMode = 0;
        return 0;
    }
    const uint16_t wh = mbClass == kMbClassP ? mb_part_WidthHeight_in_P_MB[mbTypeInClass]
                                             : mb_part_WidthHeight_in_B_MB[mbTypeInClass];
    if (wh == k16x16) {
        ip.parts[0].layout = kLayout16x16;
    } else if (wh == k16x8 || wh == k8x16) {
        if (numParts != 2) return -1;
        ip.parts[0].layout = wh == k16x8 ? kLayout16x8 : kLayout8x16;
    } else {
        return -1;
    }
    return 0;
}

// Fills quadrants first to last and appends their partitions after those of the earlier quadrants.
// The work can be split over several calls, provided numSubParts already holds the counts below
// first.
int SetSubMbPredInfo(int direct8x8Inference, int mbClass, int const* subMbType, int* subPredMode,
                     int* numSubParts, InterMbParts* parts, int first, int last) {
    // first == last + 1 is accepted as an empty range: no quadrant is written and numParts becomes
    // the sum of the earlier counts.
    if (first < 0 || last > 3 || first > last + 1) return -1;
    int counter = 0;
    // Finds the first free partition: with counts 1 and 4 for quadrants 0 and 1, a call starting
    // at quadrant 2 writes from entry 5.
    for (int i = 0; i < first; ++i)
        counter += numSubParts[i];
    for (int i = first; i <= last; ++i) {
        // The low byte alone is used, so -1 reads as 255 and fails the range checks below.
        const unsigned t = static_cast<unsigned>(subMbType[i]) & 0xFF;
        unsigned mode, count, width, height;
        if (mbClass == kMbClassP) {
            if (t > 3) return -1;
            mode = sub_mb_pred_mode_in_P_MB[t];
            count = num_sub_mb_pred_part_in_P_MB[t];
            width = sub_mb_part_width_in_P_MB[t];
            height = sub_mb_part_height_in_P_MB[t];
        } else {
            if (t > 12) return -1;
            mode = sub_mb_pred_mode_in_B_MB[t];
            // Inference matters for direct sub-macroblocks alone; the coded types keep their own
            // split.
            if (direct8x8Inference && mode == kPredDirect) {
                count = num_sub_mb_pred_part_in_B_MB_Dir8x8Infer[t];
                width = sub_mb_part_width_in_B_MB_Dir8x8Infer[t];
                height = sub_mb_part_height_in_B_MB_Dir8x8Infer[t];
            } else {
                count = num_sub_mb_pred_part_in_B_MB_Normal[t];
                width = sub_mb_part_width_in_B_MB_Normal[t];
                height = sub_mb_part_height_in_B_MB_Normal[t];
            }
        }
        subPredMode[i] = static_cast<int>(mode);
        numSubParts[i] = static_cast<int>(count);
        // A macroblock holds at most sixteen 4x4 partitions. The check comes before the writes so
        // that the loop below stays within entries 0 to 15, whatever counts the caller passed for
        // earlier quadrants.
        if (count > 4 || counter < 0 || counter + static_cast<int>(count) > 16) return -1;
        // Two-bit shape code: bit 0 is set for width 4 and bit 1 for height 4, so 8x8 is 0, 4x8 is
        // 1, 8x4 is 2 and 4x4 is 3. This numbering is not that of the mb_shape tables.
        unsigned code;
        if (width == 8 && height == 8) {
            if (count != 1) return -1;
            code = 0;
        } else if (width == 4 && height == 4) {
            if (count != 4) return -1;
            code = 3;
        } else if (width == 8 && height == 4) {
            if (count != 2) return -1;
            code = 2;
        } else {
            if (count != 2) return -1;
            code = 1;
        }
        // An OR can only set bits, so the quadrant's mask is applied first. Quadrant i owns the
        // two bits at 2 * i: an 8x4 split in quadrant 2 adds 2 << 4 = 0x20.
        uint16_t layout = parts->parts[0].layout & Map4x4ToPartIdx::quadrantMasks[i];
        layout = static_cast<uint16_t>(layout | (code << (2 * i)));
        for (unsigned s = 0; s < count; ++s) {
            BiPartSrcDescriptor& e = parts->parts[counter + static_cast<int>(s)];
            e.predMode = static_cast<uint8_t>(mode);
            // Reached for direct with 8x8 inference; direct split into 4x4 blocks keeps the
            // vectors it had. Reference indices are left alone in both cases.
            if (code == 0 && mode == kPredDirect) {
                e.mvL0[0] = e.mvL0[1] = e.mvL1[0] = e.mvL1[1] = 0;
            }
        }
        // The layout of the whole macroblock lives in entry 0, whichever entries this quadrant
        // filled, and the next pass reads it back from there.
        parts->parts[0].layout = layout;
        counter += static_cast<int>(count);
    }
    if (counter > 16) return -1;
    // Counts the partitions up to quadrant last, so the total is complete once a call has reached
    // quadrant 3.
    parts->numParts = static_cast<uint8_t>(counter);
    return 0;
}

// Marks the partitions as direct with no references and zero vectors. direct8x8Inference must be
// set beforehand; a misaligned record is refused before anything is written.
int SetDirect16x16B_MbParts(MbPredInfo* predInfo) {
    if ((reinterpret_cast<uintptr_t>(predInfo) & 15) != 0) return -1;
    InterMbParts& ip = predInfo->interParts;
    const int count = predInfo->direct8x8Inference ? 4 : 16;
    constexpr BiPartSrcDescriptor kDirect = {{0, 0}, {0, 0}, kRefIdxNone, kRefIdxNone, 0,
                                             0,      0,      0,           kPredDirect};
    for (int i = 0; i < count; ++i)
        ip.parts[i] = kDirect;
    // Must follow the loop, which overwrites the whole of entry 0. The value is four two-bit shape
    // codes: 0x00 is 8x8 in each quadrant, 0xFF is code 3 (4x4) in each.
    ip.parts[0].layout = predInfo->direct8x8Inference ? 0x00 : 0xFF;
    ip.numParts = static_cast<uint8_t>(count);
    predInfo->predSummary = kPredDirect;
    return 0;
}

int SetPredInfo(int direct8x8Inference, int chromaFormatIdc, MacroBlockHeader* header, MbPredInfo* predInfo) {
    // Stored before any set-up call, because SetDirect16x16B_MbParts takes the flag from the
    // record and not as a parameter.
    predInfo->direct8x8Inference = static_cast<uint8_t>(direct8x8Inference);
    predInfo->chromaFormatIdc = static_cast<uint8_t>(chromaFormatIdc);
    const int mbClass = header->mbClass, type = header->mbTypeInClass;
    if (mbClass == kMbClassBSkip) return type == 0 ? SetDirect16x16B_MbParts(predInfo) : -1;
    if (mbClass == kMbClassPSkip) {
        if (type != 0) return -1;
        SetPSkip(header, predInfo);
        return 0;
    }
    const int status = SetMbPredInfo(mbClass, type, header->transformSize8x8, predInfo, 0);
    // B_Direct_16x16 has four (or sixteen) direct partitions but no sub-macroblock types:
    // whatever the header's subMbType holds must not turn them into coded partitions.
    if (mbClass == kMbClassB && type == 0) return status;
    if (mbClass == kMbClassP || mbClass == kMbClassB) {
        // SetMbPredInfo and SetSubMbPredInfo leave the reference indices alone, so they start from
        // 0 here. Direct macroblocks returned above and keep kRefIdxNone.
        for (auto& e : predInfo->interParts.parts)
            e.refIdxL0 = e.refIdxL1 = 0;
    }
    const bool iNxN = mbClass == kMbClassI && type == 0;
    // A count of 4 marks an 8x8 split. The header's subMbType is the input, while its subPredMode
    // and numSubParts are filled in; numParts then grows to between 4 and 16.
    if (!iNxN && predInfo->predSummary != kPredIntra16x16 && predInfo->interParts.numParts == 4) {
        return SetSubMbPredInfo(direct8x8Inference, mbClass, header->subMbType, header->subPredMode,
                                header->numSubParts, &predInfo->interParts, 0, 3);
    }
    return status;
}

// Needs header, predInfo and ctx to be set. On a failing status it returns before the CABAC record
// or transform flag is touched.
int DecodeSkippedMacroBlockLayer(MacroBlock* mb) {
    MacroBlockHeader* header = mb->header;
    MbPredInfo* predInfo = mb->predInfo;
    if (const int status = SetSkipped(mb->sliceType, header, predInfo)) return status;
    const InterMbParts& ip = predInfo->interParts;
    CABACSEInfo& cabac = mb->ctx->cabac;
    // The count is copied for CAVLC streams too; the remaining CABAC fields matter to CABAC
    // streams alone.
    cabac.numParts = ip.numParts;
    if (mb->isCabac) {
        // The class is what later macroblocks read of a skipped one: a skipped neighbour
        // gives its ref_idx and mvd contexts nothing whatever its vectors and references
        // (the readers test the class first), so those are not written here.
        cabac.skipFlag = 1;
        cabac.mbClass = header->mbClass;
        cabac.mbTypeInClass = header->mbTypeInClass;
        cabac.transformSize8x8 = 0;
    }
    header->transformSize8x8 = 0;
    predInfo->predSummary = ip.parts[0].predMode;
    return 0;
}

int DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(MacroBlockHeader* header, MbPredInfo* predInfo) {
    SetPSkip(header, predInfo);
    header->transformSize8x8 = 0;
    return 0;
}

// Like the P form, for callers that know the slice kind and need no CABAC record.
// predInfo->direct8x8Inference must already be right for the slice, since it sets the partition
// count.
int DecodeSkippedMacroBlockLayer_Frame_CAVLC_BipredSlice(MacroBlockHeader* header, MbPredInfo* predInfo,
                                                         unsigned char) {
    header->mbClass = kMbClassBSkip;
    header->mbTypeInClass = 0;
    header->transformSize8x8 = 0;
    return SetDirect16x16B_MbParts(predInfo);
}

// Writes modes alone: count, layout and summary stay as they were. For P types 3 and 4 four
// entries of parts are written.
int Set_mb_part_pred_mode(unsigned char mbClass, unsigned char mbTypeInClass, unsigned char transformSize8x8,
                          InterMbParts::mvd_l01_and_stuff_type* parts) {
    if (parts == nullptr || mbClass == kMbClassBSkip) return -1;
    return SetPartitionModes(mbClass, mbTypeInClass, transformSize8x8, parts);
}

// Puts a macroblock record into a neutral state. header and predInfo end up null, so they must be
// assigned before a call such as DecodeSkippedMacroBlockLayer; ctx is not touched.
void MacroBlockInitPerGroupEncoderOnly(Frame*, unsigned picWidthInMbs, MacroBlock* mb) {
    mb->picWidthInMbs = picWidthInMbs;
    mb->loopFilter = nullptr;
    mb->colocatedFrameInfo = nullptr;
    mb->currFrame = nullptr;
    mb->refLists = nullptr;
    mb->refPicList1 = nullptr;
    mb->numRefL0 = mb->numRefL1 = 0;
    mb->sliceType = mb->fieldPicFlag = mb->bottomFieldFlag = 0;
    mb->mbFieldState = mb->inferredFieldState = 0;
    mb->header = nullptr;
    mb->predInfo = nullptr;
    mb->transform8x8Mode = mb->mbaffFrame = mb->colocatedStructure = 0;
    mb->isCabac = mb->keepCabacInfo = 0;
    mb->currPoc = 0;
    mb->encoderBestCost = 9999999;
    mb->scalingTablesNeeded = mb->scalingMatrixPresent = 0;
    // 16 is the entry of H.264's flat scaling lists, which leave the quantiser scale unweighted.
    // memset works by bytes, so this relies on one-byte entries and on the members being arrays,
    // not pointers.
    std::memset(mb->scalingLists4x4, 16, sizeof mb->scalingLists4x4);
    std::memset(mb->scalingLists8x8, 16, sizeof mb->scalingLists8x8);
}

}  // namespace h264
