/*
 * Turns single NAL units into stored parameter sets and slice headers, and copies into the slice's
 * macroblock record and prediction info what macroblock decoding reads. A sequence or picture
 * parameter set is parsed into a scratch record first and reaches the store only when the parse
 * succeeded, so an entry is never left half written. A second path repeats the same parses without
 * storing, to tell whether a unit would alter anything that slices still decoding depend on. For
 * each slice, the set-up functions then resolve the scaling lists and weighted-prediction tables
 * from the stored sets and the slice header. The byte-wise comparison of sets ties the storing and
 * the checking path together: both must parse into zeroed records.
 */
#include "codecs/h264/decode/header_wrappers.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/sei.h"
#include "codecs/h264/decode/frame.h"
#include "host/core/status.h"

namespace h264 {

// Tables 7-3 and 7-4 of the standard, in zig-zag order.
const uint8_t Default_4x4_Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t Default_4x4_Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t Default_8x8_Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                       23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                       27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                       31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t Default_8x8_Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                       21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                       24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                       27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Both indices name the same coefficient: k counts in the frame zig-zag, the value in the field
// scan. Coefficient (x 1, y 0) is k = 1 in the zig-zag and position 2 in the field scan, hence
// map[1] = 2. The map is a permutation, so a copy through it writes every one of the 16 positions.
const uint8_t kFieldScanMap4x4[16] = {0, 2, 1, 3, 5, 8, 12, 9, 6, 4, 7, 10, 13, 14, 11, 15};

const uint8_t kFieldScanMap8x8[64] = {0,  3,  1,  2,  4,  8,  15, 14, 7,  5,  6,  9,  16, 21, 22, 30,
                                      29, 23, 20, 13, 10, 11, 17, 24, 28, 31, 37, 38, 52, 45, 39, 36,
                                      32, 25, 18, 12, 19, 26, 33, 40, 44, 46, 53, 58, 51, 47, 41, 34,
                                      27, 35, 42, 48, 54, 59, 60, 55, 49, 43, 50, 56, 61, 62, 57, 63};

// ---- Header wrappers ---------------------------------------------------------------------

int DecodeSliceHeader(uint8_t* data, unsigned size, ParameterSets* ps, SliceHeader* sh, int alphaMode,
                      bool overrideDeblock) {
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    // The parser sees the alpha mode only when it is 1 or 3; every other mode reaches it as 0 with
    // the flag cleared.
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    return PullSliceHeader(&bs, ps, sh, alpha ? alphaMode : 0, nullptr, alpha ? 1 : 0, nullptr,
                           overrideDeblock, nullptr);
}

namespace {

// KeepSet and ParameterUnitChangesNothing compare and copy sets as raw bytes, which is defined
// only for trivially copyable types; a member with a constructor or owned memory would stop the
// build here.
static_assert(std::is_trivially_copyable_v<SeqParamSet> && std::is_trivially_copyable_v<PicParamSet>);

// The entry with the set's id, or null.
template <typename Set>
const Set* EntryOf(const Set* list, int32_t count, const Set& set, int32_t Set::*id) {
    // A linear search, as entries lie in the order their ids first arrived and not by id. Ids stay
    // unique because KeepSet overwrites a match instead of appending.
    for (int i = 0; i < count; ++i)
        if (list[i].*id == set.*id) return &list[i];
    return nullptr;
}

// Keeps a parsed set: over the entry with the same id, else appended while there is room. Sets are
// parsed into zeroed records and copied whole, padding too, so that a set sent again as it was
// compares equal byte for byte and its entry is left unwritten (slices of pictures still decoding
// on frame threads read it).
template <typename Set>
int KeepSet(Set* list, int32_t* count, int capacity, const Set& set, int32_t Set::*id) {
    if (Set* entry = const_cast<Set*>(EntryOf(list, *count, set, id))) {
        // The compare comes before the copy because rewriting even identical bytes would race with
        // a thread reading the entry.
        if (std::memcmp(entry, &set, sizeof set) != 0) std::memcpy(static_cast<void*>(entry), &set, sizeof set);
        return kErrNone;
    }
    // Tested only after the id lookup, so a full store still accepts a new version of a set it
    // already holds; only a new id is refused, with the count unchanged.
    if (*count >= capacity) return kErrParam;
    // memcpy rather than assignment: assignment need not carry the padding bytes over, and the
    // memcmp against a later copy looks at them.
    std::memcpy(static_cast<void*>(&list[(*count)++]), &set, sizeof set);
    return kErrNone;
}

void SetDone(int* doneOut) {
    if (doneOut != nullptr) *doneOut = 1;
}

// An SEI payload number (payloadType, payloadSize): 0xFF bytes counted, then the last one.
bool SeiNumber(const uint8_t* d, unsigned size, unsigned* at, uint64_t* value) {
    *value = 0;
    // Bytes FF FF 05 give 255 + 255 + 5 = 515. The sum is 64 bits wide, so a long run of FF cannot
    // wrap it.
    while (*at < size && d[*at] == 0xFF) {
        *value += 255;
        ++*at;
    }
    // A run of 0xFF that reaches the end has no last byte, so the number is incomplete.
    if (*at >= size) return false;
    *value += d[(*at)++];
    return true;
}

// The first ue(v) of bytes d[0, size): false when it does not fit or is over 32 bits.
bool FirstUe(const uint8_t* d, uint64_t size, uint32_t* value) {
    const uint64_t bits = size * 8;
    // Bits are numbered from the most significant one of the first byte, the order in which the
    // bitstream is read.
    auto bit = [&](uint64_t i) { return (d[i / 8] >> (7 - i % 8)) & 1u; };
    uint64_t zeros = 0;
    while (zeros < bits && bit(zeros) == 0)
        ++zeros;
    // The code takes zeros + 1 + zeros bits, and all must lie in the data. Empty data fails here
    // too, as 1 > 0. With at most 31 zeros, v stays below 2^32.
    if (zeros > 31 || 2 * zeros + 1 > bits) return false;
    uint64_t v = 1;
    // For bits 00101, zeros is 2, v starts as the marker 1 and takes in 0 and 1 to become 5, and
    // the value is 5 - 1 = 4.
    for (uint64_t i = 0; i < zeros; ++i)
        v = (v << 1) | bit(zeros + 1 + i);
    *value = static_cast<uint32_t>(v - 1);
    return true;
}

// Whether the SEI unit's buffering periods (the one message that sets a record slices read: the
// active sequence parameter set) all name the active one; false when the messages do not parse.
bool SeiKeepsActiveSps(const uint8_t* d, unsigned size, const ParameterSets* ps) {
    // Byte 0 is the NAL unit header; the messages start after it.
    unsigned at = 1;
    while (at < size) {
        uint64_t type = 0, payload = 0;
        if (!SeiNumber(d, size, &at, &type) || !SeiNumber(d, size, &at, &payload)) return false;
        // Written as a subtraction because at is never beyond size here, whereas at + payload
        // could exceed the range of at.
        if (payload > size - at) return false;
        if (type == 0) {
            uint32_t id = 0;
            // A buffering period starts with the id of its sequence parameter set. FirstUe is
            // limited to this message's payload, so a truncated message cannot borrow bits from
            // the next. With no active set recorded, any buffering period counts as a change.
            if (!FirstUe(d + at, payload, &id) || ps->activeSpsIdSet != 1 ||
                static_cast<int64_t>(id) != ps->activeSpsId)
                return false;
        }
        at += static_cast<unsigned>(payload);
        // Looked for only at a message boundary; the same byte inside a payload has been skipped
        // already.
        if (at < size && d[at] == 0x80) return true;  // rbsp_trailing_bits
    }
    return true;
}

}  // namespace

int DecodeSeqParamSet(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut) {
    if (data == nullptr || size == 0) {
        SetDone(doneOut);
        return kErrNone;
    }
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    // The store is not handed to this parse, so a failure returns with every entry as it was.
    SeqParamSet scratch{};
    if (const int status = PullParamSetSPS(&bs, &scratch)) {
        SetDone(doneOut);
        return status;
    }
    const int status =
        KeepSet(ps->spsList, &ps->spsCount, kMaxSeqParamSets, scratch, &SeqParamSet::seq_parameter_set_id);
    if (status == kErrNone) SetDone(doneOut);
    return status;
}

int DecodeSeqParamSetExtension(uint8_t* data, unsigned size, ParameterSets* ps) {
    if (data == nullptr || size == 0) return kErrH264Invalid;
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    // No scratch record stands between here: the parser receives the store itself, and each of its
    // failures is reported as the one code.
    return PullParamSetSPSExtension(&bs, ps) == kErrNone ? kErrNone : kErrH264Invalid;
}

int DecodePicParamSet(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut) {
    if (data == nullptr || size == 0) {
        SetDone(doneOut);
        return kErrNone;
    }
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    PicParamSet scratch{};
    // Unlike the sequence set's parse, this one takes the store too: in the standard, the number
    // of 8x8 lists a picture set carries depends on the chroma format of the sequence set it
    // names.
    if (const int status = PullParamSetPPS(&bs, ps, &scratch)) {
        SetDone(doneOut);
        return status;
    }
    const int status =
        KeepSet(ps->ppsList, &ps->ppsCount, kMaxPicParamSets, scratch, &PicParamSet::pic_parameter_set_id);
    if (status == kErrNone) SetDone(doneOut);
    return status;
}

// Mirrors the parses of DecodeSeqParamSet and DecodePicParamSet on a scratch record and then
// compares instead of storing. Every doubtful case answers false, which costs a caller such as
// FrameThreadsDrainBeforeUnits a wait but never lets an entry change under a running picture.
bool ParameterUnitChangesNothing(uint8_t* data, unsigned size, ParameterSets* ps) {
    if (data == nullptr || size == 0) return true;
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    // The low five bits of the header byte are the unit type: 0x67 gives 7, a sequence parameter
    // set.
    const unsigned type = data[0] & 31u;
    if (type == 7) {
        SeqParamSet scratch{};
        if (PullParamSetSPS(&bs, &scratch) != 0) return false;
        const SeqParamSet* entry =
            EntryOf(ps->spsList, ps->spsCount, scratch, &SeqParamSet::seq_parameter_set_id);
        // An id not stored yet counts as a change, since keeping the set would add an entry.
        return entry != nullptr && std::memcmp(entry, &scratch, sizeof scratch) == 0;
    }
    if (type == 8) {
        PicParamSet scratch{};
        if (PullParamSetPPS(&bs, ps, &scratch) != 0) return false;
        const PicParamSet* entry =
            EntryOf(ps->ppsList, ps->ppsCount, scratch, &PicParamSet::pic_parameter_set_id);
        return entry != nullptr && std::memcmp(entry, &scratch, sizeof scratch) == 0;
    }
    if (type == 6) return SeiKeepsActiveSps(data, size, ps);
    return false;
}

int DecodeSEI_NALU(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut) {
    // Set before the parse, so it holds for empty units and failed parses alike.
    SetDone(doneOut);
    if (data == nullptr || size == 0) return kErrNone;
    BitStream bs;
    InitBitStreamDeco(data, size, &bs);
    return Pull_SEI_Messages(&bs, ps);
}

// ---- Per-slice set-up ------------------------------------------------------------------------

void SetMbPredInfo_PerSequence(const SeqParamSet* sps, MbPredInfo* predInfo) {
    predInfo->direct8x8Inference = static_cast<uint8_t>(sps->direct_8x8_inference_flag);
    predInfo->chromaFormatIdc = sps->chroma_format_idc;
}

void SetMbPredInfo_PerSlice(const PicParamSet* pps, const SliceHeader* sh, MbPredInfo* predInfo) {
    // The counts come from the slice header and not from the picture parameter set, because a
    // slice may override the set's defaults.
    predInfo->numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(sh->num_ref_idx_l0_active_minus1);
    predInfo->numRefIdxL1ActiveMinus1 = static_cast<uint8_t>(sh->num_ref_idx_l1_active_minus1);
    predInfo->constrainedIntraPred = static_cast<uint8_t>(pps->constrained_intra_pred_flag);
    predInfo->directSpatial = static_cast<uint8_t>(sh->direct_spatial_mv_pred_flag);
}

namespace {

// List numbers follow the standard: 0 to 2 are intra 4x4 (Y, Cb, Cr), 3 to 5 inter 4x4, 6 intra
// 8x8 and 7 inter 8x8.
const uint8_t* DefaultList(int i) {
    if (i < 3) return Default_4x4_Intra;
    if (i < 6) return Default_4x4_Inter;
    return i == 6 ? Default_8x8_Intra : Default_8x8_Inter;
}

const uint8_t* OwnList(const uint8_t (*lists4x4)[16], const uint8_t (*lists8x8)[64], int i) {
    return i < 6 ? lists4x4[i] : lists8x8[i - 6];
}

}  // namespace

void SetScalingInfo_PerSlice(const SeqParamSet* sps, const PicParamSet* pps, const SliceHeader* sh,
                             MacroBlock* mb) {
    const bool spsFlag = sps->seq_scaling_matrix_present_flag != 0;
    const bool ppsFlag = pps->pic_scaling_matrix_present_flag != 0;
    // An adaptive frame/field picture needs both scans, as each macroblock pair chooses its own.
    // When neither condition holds, the field copies are not written and must not be read.
    const bool fieldCopies = sh->field_pic_flag != 0 || sps->mb_adaptive_frame_field_flag != 0;
    mb->scalingMatrixPresent = spsFlag || ppsFlag ? 1 : 0;
    // The 8x8 transform asks for the tables even when no set sends a matrix; they are then built
    // from the flat lists below.
    mb->scalingTablesNeeded = mb->scalingMatrixPresent || mb->transform8x8Mode ? 1 : 0;
    if (!spsFlag && !ppsFlag) {
        std::memset(mb->scalingLists4x4, 16, sizeof mb->scalingLists4x4);
        std::memset(mb->scalingLists8x8, 16, sizeof mb->scalingLists8x8);
        if (fieldCopies) {
            std::memset(mb->scalingLists4x4Field, 16, sizeof mb->scalingLists4x4Field);
            std::memset(mb->scalingLists8x8Field, 16, sizeof mb->scalingLists8x8Field);
        }
        return;
    }
    // Stays all null without a sequence matrix. The picture pass reads it only when spsFlag is
    // set: with both flags clear the function has already returned, so a clear ppsFlag implies a
    // set spsFlag.
    const uint8_t* seqChoice[8] = {};
    if (spsFlag) {
        for (int i = 0; i < 8; ++i) {
            if (sps->seq_scaling_list_present_flag[i]) {
                seqChoice[i] = sps->UseDefaultScalingMatrixFlag[i]
                                   ? DefaultList(i)
                                   : OwnList(sps->ScalingList4x4, sps->ScalingList8x8, i);
            } else if (i == 0 || i == 3 || i >= 6) {
                seqChoice[i] = DefaultList(i);  // fall-back rule A
            } else {
                // An absent list repeats its predecessor, so the loop must run upwards. If only
                // list 0 is sent, lists 1 and 2 take it, while list 3 starts the inter group again
                // from its default.
                seqChoice[i] = seqChoice[i - 1];
            }
        }
    }
    const uint8_t* choice[8];
    for (int i = 0; i < 8; ++i) {
        if (!ppsFlag) {
            choice[i] = seqChoice[i];
        } else if (pps->pic_scaling_list_present_flag[i]) {
            choice[i] = pps->UseDefaultScalingMatrixFlag[i]
                            ? DefaultList(i)
                            : OwnList(pps->ScalingList4x4, pps->ScalingList8x8, i);
        } else if (i == 0 || i == 3 || i >= 6) {
            choice[i] = spsFlag ? seqChoice[i] : DefaultList(i);  // fall-back rule B, else A
        } else {
            // The predecessor is the picture's own choice, not the sequence's list i: if the
            // picture sends list 3 but not list 4, list 4 takes the picture's list 3 even when the
            // sequence set carries its own list 4.
            choice[i] = choice[i - 1];
        }
    }
    for (int i = 0; i < 6; ++i)
        std::memcpy(mb->scalingLists4x4[i], choice[i], 16);
    for (int i = 0; i < 2; ++i)
        std::memcpy(mb->scalingLists8x8[i], choice[6 + i], 64);
    if (fieldCopies) {
        for (int i = 0; i < 6; ++i) {
            // Built from the frame-order lists just copied, so it has to follow them. The value at
            // k = 1 lands at field position 2.
            for (int k = 0; k < 16; ++k)
                mb->scalingLists4x4Field[i][kFieldScanMap4x4[k]] = mb->scalingLists4x4[i][k];
        }
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < 64; ++k)
                mb->scalingLists8x8Field[i][kFieldScanMap8x8[k]] = mb->scalingLists8x8[i][k];
        }
    }
}

namespace {

// Slice types 5 to 9 repeat 0 to 4 and add that all slices of the picture share the type, so B is
// 1 or 6.
bool IsBSlice(uint32_t sliceType) {
    return sliceType == 1 || sliceType == 6;
}
bool IsPSlice(uint32_t sliceType) {
    return sliceType == 0 || sliceType == 5;
}

// Takes v in 64 bits so that a difference of two 32-bit order counts is clamped before it could
// overflow.
int32_t Clip3(int32_t lo, int32_t hi, int64_t v) {
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// List 0 is reached through refLists, list 1 through its own pointer in the macroblock record. A
// missing list or an index past the table gives null, which the implicit weights answer with equal
// halves.
const Frame* ListFrame(const MacroBlock* mb, int list, unsigned index) {
    if (list == 0)
        return mb->refLists != nullptr && index < BufMgtRefLists::kEntries ? mb->refLists->refPicList0[index]
                                                                           : nullptr;
    return mb->refPicList1 != nullptr && index < BufMgtRefLists::kEntries ? mb->refPicList1[index] : nullptr;
}

}  // namespace

void SetWPPredInfo_PerSlice(const PicParamSet* pps, const SliceHeader* sh, MacroBlock* mb) {
    MbPredInfo* pi = mb->predInfo;
    const bool b = IsBSlice(sh->slice_type);
    if (pps->weighted_bipred_idc == 2 && b) {
        // Implicit weights always sum to 64, that is twice 32, so the denominators are fixed and
        // the header's are ignored.
        pi->lumaLog2WeightDenom = pi->chromaLog2WeightDenom = 5;
        pi->lumaDefaultWeight = pi->chromaDefaultWeight = 32;
    } else {
        pi->lumaLog2WeightDenom = sh->luma_log2_weight_denom;
        pi->chromaLog2WeightDenom = sh->chroma_log2_weight_denom;
        // The default weight stands for a factor of one and the half step for rounding: a
        // denominator of 5 gives 32 and 16. With 0 there is no shift to round, and the test avoids
        // shifting by -1.
        pi->lumaDefaultWeight = 1u << sh->luma_log2_weight_denom;
        pi->chromaDefaultWeight = 1u << sh->chroma_log2_weight_denom;
        pi->lumaHalfStep = sh->luma_log2_weight_denom ? 1u << (sh->luma_log2_weight_denom - 1) : 0;
        pi->chromaHalfStep = sh->chroma_log2_weight_denom ? 1u << (sh->chroma_log2_weight_denom - 1) : 0;
    }
    // Each flag is forced to 0 for slice types it does not govern, so the tables are filled only
    // for slices that use them.
    pi->weightedPredFlag = IsPSlice(sh->slice_type) ? pps->weighted_pred_flag : 0;
    pi->weightedBipredIdc = b ? pps->weighted_bipred_idc : 0;
    if (pi->weightedPredFlag != 0 || pi->weightedBipredIdc != 0) fill_wp_params(pps, sh, mb);
}

void fill_wp_params(const PicParamSet* pps, const SliceHeader* sh, MacroBlock* mb) {
    MbPredInfo* pi = mb->predInfo;
    // The header parser bounds the counts at 32 entries; the tables hold no more.
    const unsigned l0max = sh->num_ref_idx_l0_active_minus1 > 31 ? 31 : sh->num_ref_idx_l0_active_minus1;
    const unsigned l1max = sh->num_ref_idx_l1_active_minus1 > 31 ? 31 : sh->num_ref_idx_l1_active_minus1;
    // One loop serves both lists, so it runs to the longer one and also copies entries past the
    // shorter list's count.
    const unsigned m = l0max > l1max ? l0max : l1max;
    const bool b = IsBSlice(sh->slice_type);
    const bool implicit = b && pps->weighted_bipred_idc == 2;
    for (unsigned i = 0; i <= m; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (!implicit) {
                pi->weightL0[i][c] = sh->weights[0][i][c];
                pi->weightL1[i][c] = sh->weights[1][i][c];
                pi->offsetL0[i][c] = sh->offsets[0][i][c];
                pi->offsetL1[i][c] = sh->offsets[1][i][c];
            } else {
                // Implicit mode has no offsets, and it leaves the single-list weights unwritten:
                // in that mode the standard predicts from one list without weighting.
                pi->offsetL0[i][c] = pi->offsetL1[i][c] = 0;
            }
        }
    }
    if (!b) return;
    for (unsigned i0 = 0; i0 <= l0max; ++i0) {
        for (unsigned i1 = 0; i1 <= l1max; ++i1) {
            int32_t w0, w1;
            if (pps->weighted_bipred_idc == 1) {
                for (int c = 0; c < 3; ++c) {
                    // Explicit weights do not depend on the pairing: each pair just combines the
                    // weight of its list 0 entry with that of its list 1 entry.
                    pi->biWeight0[i0][i1][c] = sh->weights[0][i0][c];
                    pi->biWeight1[i0][i1][c] = sh->weights[1][i1][c];
                }
                continue;
            }
            const Frame* f0 = ListFrame(mb, 0, i0);
            const Frame* f1 = ListFrame(mb, 1, i1);
            // Equal halves remain when a reference is missing or long-term, when both have the
            // same order count (td would divide by zero), or when the scaled weight is out of
            // range.
            w0 = w1 = 32;
            if (f0 != nullptr && f1 != nullptr && !f0->longTermFlag && !f1->longTermFlag) {
                const int32_t tb = Clip3(-128, 127, static_cast<int64_t>(mb->currPoc) - f0->PicOrderCnt);
                const int32_t td = Clip3(-128, 127, static_cast<int64_t>(f1->PicOrderCnt) - f0->PicOrderCnt);
                if (td != 0) {
                    // With order counts 0 and 8 and the current picture at 2, tb = 2, td = 8, tx =
                    // 16388 / 8 = 2048, scale = 4128 >> 6 = 64 and s1 = 16. The weights become 48
                    // and 16, favouring the nearer reference.
                    const int32_t tx = (16384 + (td / 2 < 0 ? -(td / 2) : td / 2)) / td;
                    const int32_t scale = Clip3(-1024, 1023, (static_cast<int64_t>(tb) * tx + 32) >> 6);
                    const int32_t s1 = scale >> 2;
                    // Keeps both weights within -64 to 128. A picture at 20 with the same
                    // references gives scale 640 and s1 = 160, so it falls back to 32 and 32.
                    if (s1 >= -64 && s1 <= 128) {
                        w1 = s1;
                        w0 = 64 - s1;
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                pi->biWeight0[i0][i1][c] = w0;
                pi->biWeight1[i0][i1][c] = w1;
            }
        }
    }
}

}  // namespace h264
