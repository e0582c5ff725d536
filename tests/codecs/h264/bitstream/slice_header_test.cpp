// Slice headers from hand-made NAL units over hand-made parameter sets: the auxiliary
// (alpha) remapping, MBAFF addresses, default weights, reordering and marking limits, the
// deblocking override, the final checks, and the values refused because they would later
// index fixed arrays.
#include "codecs/h264/bitstream/slice_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/core/status.h"
#include "tests/support/h264_stream.h"

namespace {

using namespace h264;

// The store sits on the heap, so references from sps() and pps() stay valid when a Sets is
// returned or moved. Both accessors reach entry 0 only.
struct Sets {
    std::unique_ptr<ParameterSets> ps;
    SeqParamSet& sps() { return ps->spsList[0]; }
    PicParamSet& pps() { return ps->ppsList[0]; }
};

// Set 0 of each: 11 x 9 macroblocks, 4-bit frame_num, 6-bit pic_order_cnt_lsb, CAVLC,
// three list-0 references, pic_init_qp 23, deblocking control present.
Sets NewSets() {
    Sets s{std::make_unique<ParameterSets>()};
    // Zeroing makes every field not assigned below 0, both set ids included, so picture set 0
    // refers to sequence set 0. BuildSlice depends on it: frame_num takes 0 + 4 bits, and optional
    // syntax that the builder does not write has to stay switched off in the sets.
    std::memset(s.ps.get(), 0, sizeof *s.ps);
    SeqParamSet& sps = s.sps();
    sps.profile_idc = 100;
    sps.chroma_format_idc = 1;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.num_ref_frames = 4;
    // (10 + 1) x (8 + 1) gives 99 macroblocks, because a map unit is one macroblock row while
    // frame_mbs_only_flag is 1. The first_mb_in_slice cases with 99 and 100 are measured against
    // this product, so another size here moves them too.
    sps.pic_width_in_mbs_minus1 = 10;
    sps.pic_height_in_map_units_minus1 = 8;
    sps.frame_mbs_only_flag = 1;
    PicParamSet& pps = s.pps();
    // Applies to P slices that do not override the count. A weight table for such a slice has to
    // code three entries.
    pps.num_ref_idx_l0_active_minus1 = 2;
    // The base QP is 26 - 3 = 23, and the QP limit cases derive from it: a delta of 28 gives 51
    // and a delta of -23 gives 0, both accepted, while one step further either way is refused.
    pps.pic_init_qp_minus26 = -3;
    pps.deblocking_filter_control_present_flag = 1;
    // One set of each kind counts as stored, so the cases about missing sets use ids from 1 up.
    s.ps->spsCount = 1;
    s.ps->ppsCount = 1;
    return s;
}

using Command = std::pair<uint32_t, uint32_t>;  // reordering_of_pic_nums_idc and its value

// The defaults describe a non-IDR reference P slice that starts at macroblock 0 and uses picture
// set 0. BuildSlice checks no ranges, so a case can code an illegal value simply by assigning it.
struct SliceSpec {
    uint32_t refIdc = 2, type = 1, forbidden = 0;
    uint32_t firstMb = 0, sliceType = 0, ppsId = 0;
    uint32_t fieldPic = 0, bottom = 0;
    bool override = false;
    // Both are counts minus one, so 31 asks for 32 references. They reach the bits only with
    // override set, and refIdx1 only in a B slice.
    uint32_t refIdx0 = 0, refIdx1 = 0;
    // A list has to carry its own closing command 3, since the builder adds none. The value paired
    // with that 3 is not written.
    std::vector<Command> reorder[2];  // written with the flag set when not empty
    // Called whenever it is set, whatever weighted_pred_flag says. The test has to set that flag
    // as well and code one entry for each active reference, or the parser reads the later fields
    // from the wrong bits.
    std::function<void(RbspBuilder&)> weights;
    // Written even when adaptive is false, so the two are set together. The list has to end with
    // operation 0 itself.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> mmco;  // operation and its values
    bool adaptive = false;
    uint32_t cabacInitIdc = 0;
    int32_t qpDelta = 2;
    uint32_t deblock = 0;
    int32_t alpha = -1, beta = 1;
};

// Codes the header fields in stream order, taking each condition from the same sets the parser
// will use; a set changed between building and parsing would put the two out of step. idrFieldsAs5
// writes idr_pic_id and the IDR form of the marking for a unit whose type is not 5, which an
// auxiliary slice needs when it is to be parsed as IDR.
std::vector<uint8_t> BuildSlice(const SliceSpec& s, const SeqParamSet& sps, const PicParamSet& pps,
                                bool idrFieldsAs5 = false) {
    RbspBuilder b;
    b.U(s.forbidden, 1).U(s.refIdc, 2).U(s.type, 5);
    b.UE(s.firstMb).UE(s.sliceType).UE(s.ppsId).U(3, sps.log2_max_frame_num_minus4 + 4);
    if (!sps.frame_mbs_only_flag) {
        b.U(s.fieldPic, 1);
        if (s.fieldPic) b.U(s.bottom, 1);
    }
    const bool idr = s.type == 5 || idrFieldsAs5;
    if (idr) b.UE(7);  // idr_pic_id
    b.U(9, static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
    // Slice types 5 to 9 repeat the meanings of 0 to 4, so 6 is built as a B slice and 9 as SI.
    // The illegal 10 gets the layout of a P slice.
    const uint32_t kind = s.sliceType % 5;
    if (kind == 1) b.U(1, 1);
    if (kind == 0 || kind == 1 || kind == 3) {
        b.U(s.override, 1);
        if (s.override) {
            b.UE(s.refIdx0);
            if (kind == 1) b.UE(s.refIdx1);
        }
    }
    if (kind != 2 && kind != 4) {
        for (int list = 0; list < (kind == 1 ? 2 : 1); ++list) {
            b.U(!s.reorder[list].empty(), 1);
            for (const Command& c : s.reorder[list]) {
                b.UE(c.first);
                // Command 3 ends the list and has no value in the stream.
                if (c.first != 3) b.UE(c.second);
            }
        }
    }
    if (s.weights) s.weights(b);
    // A non-reference unit has no marking at all. An IDR one has two plain flags, and the rest
    // have the adaptive flag followed by the operations.
    if (s.refIdc != 0) {
        if (idr) {
            b.U(0, 1).U(1, 1);
        } else {
            b.U(s.adaptive, 1);
            for (const auto& [op, values] : s.mmco) {
                b.UE(op);
                for (uint32_t v : values)
                    b.UE(v);
            }
        }
    }
    // Only CABAC slices that use inter prediction code this index, so the cabac_init_idc cases
    // have to turn on entropy_coding_mode_flag in the set first.
    if (pps.entropy_coding_mode_flag && kind != 2 && kind != 4) b.UE(s.cabacInitIdc);
    b.SE(s.qpDelta);
    if (pps.deblocking_filter_control_present_flag) {
        b.UE(s.deblock);
        // With a value of 1 the filter is off and the stream holds no offsets.
        if (s.deblock != 1) b.SE(s.alpha).SE(s.beta);
    }
    // The pattern 101 marks where the header stops. A parser that reads one bit too many or too
    // few finds another value there.
    b.U(0x5, 3);  // slice data follows
    return b.bytes();
}

// sh starts zeroed in Parse, so a field that the parser does not write reads as 0 in the checks.
struct Parsed {
    int status;
    SliceHeader sh;
    uint64_t end;  // the reader's position afterwards
};

// The bytes come by value, which gives each call its own buffer that lasts as long as the reader.
// The store is changed by a successful parse, which records the active sequence set in it. The
// defaults turn off alpha decoding and the deblocking override.
Parsed Parse(std::vector<uint8_t> bytes, ParameterSets* ps, int alphaMode = 0, unsigned* isAux = nullptr,
             unsigned keepAux = 0, unsigned* primaryIsIdr = nullptr, bool overrideDeblocking = false) {
    Parsed p{};
    BitStream bs;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
    p.status =
        PullSliceHeader(&bs, ps, &p.sh, alphaMode, isAux, keepAux, primaryIsIdr, overrideDeblocking, nullptr);
    p.end = BitStreamPosition(&bs);
    return p;
}

TEST(H264SliceHeader, LeavesTheReaderOnTheSliceData) {
    Sets s = NewSets();
    SliceSpec spec;
    const std::vector<uint8_t> bytes = BuildSlice(spec, s.sps(), s.pps());
    const Parsed p = Parse(bytes, s.ps.get());
    ASSERT_EQ(p.status, kErrNone);
    // 3 and 9 are the constants that BuildSlice codes for every slice.
    EXPECT_EQ(p.sh.frame_num, 3u);
    EXPECT_EQ(p.sh.pic_order_cnt_lsb, 9u);
    EXPECT_EQ(p.sh.num_ref_idx_l0_active_minus1, 2u);  // copied from the picture parameter set
    EXPECT_EQ(p.sh.slice_qp_delta, 2);
    EXPECT_EQ(p.sh.slice_alpha_c0_offset_div2, -1);
    EXPECT_EQ(p.sh.slice_beta_offset_div2, 1);
    EXPECT_EQ(p.sh.spsNumRefFrames, 4);
    EXPECT_EQ(p.sh.weightedPredInUse, 0);
    // The three bits after the header are the slice data's.
    BitStream bs;
    std::vector<uint8_t> copy = bytes;
    InitBitStreamDeco(copy.data(), static_cast<unsigned>(copy.size()), &bs);
    // The position counts from the first bit of the unit, header byte included. This slice takes 8
    // bits of unit header and 28 of slice header, so the data starts at bit 36.
    AdvanceBits(&bs, static_cast<unsigned>(p.end));
    EXPECT_EQ(ReadBits(&bs, 3), 5u);
    EXPECT_EQ(s.ps->activeSpsId, 0);
    EXPECT_EQ(s.ps->activeSpsIdSet, 1);
}

TEST(H264SliceHeader, AuxiliarySlicesDecodeAsTheirPrimary) {
    Sets s = NewSets();
    SliceSpec primary;
    primary.type = 5;
    SliceSpec aux;
    aux.type = 19;
    aux.sliceType = 0;  // a P slice, remapped to I
    // Mode 3 takes the type from the primary slice's IDR flag, giving 5 or 1, while mode 1 gives 5
    // whatever that flag holds. Both turn the slice type into 7. With keep set, or in mode 0, the
    // unit stays type 19 with its own slice type.
    const struct {
        const char* what;
        int mode;
        unsigned keep;
        unsigned primaryIdr;
        bool readsIdrId;  // how the auxiliary slice is built
        uint32_t type, sliceType;
        unsigned isAux;
    } kCases[] = {
        {"mode 3 after an IDR primary", 3, 0, 1, true, 5, 7, 1},
        {"mode 3 after a non-IDR primary", 3, 0, 0, false, 1, 7, 1},
        {"mode 1: always IDR", 1, 0, 0, true, 5, 7, 1},
        {"kept as type 19", 3, 1, 1, false, 19, 0, 0},
        {"no alpha decoding", 0, 0, 1, false, 19, 0, 0},
    };
    for (const auto& c : kCases) {
        SliceSpec a = aux;
        if (c.sliceType == 7) a.sliceType = 0;
        const std::vector<uint8_t> bytes = BuildSlice(a, s.sps(), s.pps(), c.readsIdrId);
        // 7 is neither of the two values the parser reports, so a flag left untouched would fail
        // the check. In mode 0 the flag is not checked.
        unsigned isAux = 7, primaryIdr = c.primaryIdr;
        const Parsed p = Parse(bytes, s.ps.get(), c.mode, &isAux, c.keep, &primaryIdr);
        ASSERT_EQ(p.status, kErrNone) << c.what;
        EXPECT_EQ(p.sh.nal_unit_type, c.type) << c.what;
        EXPECT_EQ(p.sh.slice_type, c.sliceType) << c.what;
        // The 7 is the id BuildSlice codes with the IDR fields; otherwise the zeroed header shows
        // through.
        EXPECT_EQ(p.sh.idr_pic_id, c.readsIdrId ? 7u : 0u) << c.what;
        if (c.mode != 0) {
            EXPECT_EQ(isAux, c.isAux) << c.what;
        }
    }
    // A primary slice tells the auxiliary ones of its kind.
    unsigned isAux = 7, primaryIdr = 9;
    Parsed p = Parse(BuildSlice(primary, s.sps(), s.pps()), s.ps.get(), 3, &isAux, 0, &primaryIdr);
    ASSERT_EQ(p.status, kErrNone);
    EXPECT_EQ(primaryIdr, 1u);
    EXPECT_EQ(isAux, 0u);
    p = Parse(BuildSlice(SliceSpec{}, s.sps(), s.pps()), s.ps.get(), 3, &isAux, 0, &primaryIdr);
    EXPECT_EQ(primaryIdr, 0u);
}

TEST(H264SliceHeader, FirstMacroblockAddressOfMbaffFrames) {
    Sets s = NewSets();
    s.sps().frame_mbs_only_flag = 0;
    s.sps().mb_adaptive_frame_field_flag = 1;
    // With frame_mbs_only_flag 0 a map unit spans two macroblock rows, so 4 + 1 units make 10
    // rows: 110 macroblocks in a frame and 55 in a field.
    s.sps().pic_height_in_map_units_minus1 = 4;
    SliceSpec frame;
    frame.firstMb = 10;
    Parsed p = Parse(BuildSlice(frame, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(p.status, kErrNone);
    // In an MBAFF frame first_mb_in_slice counts macroblock pairs, so 10 becomes address 20. A
    // field picture has no pairs and keeps 10, as checked below.
    EXPECT_EQ(p.sh.firstMbAddr, 20u);
    SliceSpec field = frame;
    field.fieldPic = 1;
    field.bottom = 1;
    p = Parse(BuildSlice(field, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(p.status, kErrNone);
    EXPECT_EQ(p.sh.firstMbAddr, 10u);
    EXPECT_EQ(p.sh.bottom_field_flag, 1u);
}

TEST(H264SliceHeader, WeightsNotCodedHoldTheDefaults) {
    Sets s = NewSets();
    s.pps().weighted_pred_flag = 1;
    SliceSpec spec;
    spec.override = true;
    // Two references in place of the set's three, to match the two entries the table codes.
    spec.refIdx0 = 1;
    spec.weights = [](RbspBuilder& b) {
        b.UE(5).UE(3);            // denominators
        b.U(0, 1).U(0, 1);        // reference 0: no luma, no chroma weights
        b.U(1, 1).SE(40).SE(-7);  // reference 1: luma
        b.U(1, 1).SE(9).SE(1).SE(10).SE(-2);
    };
    const Parsed p = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(p.status, kErrNone);
    const SliceHeader& sh = p.sh;
    EXPECT_EQ(sh.weightedPredInUse, 1);
    // An uncoded weight is 1 shifted left by its denominator: 1 << 5 = 32 for luma and 1 << 3 = 8
    // for chroma, with offset 0. The indexes are list, reference and component, where 0 is luma
    // and 1 and 2 are the chroma planes.
    EXPECT_EQ(sh.weights[0][0][0], 32);
    EXPECT_EQ(sh.offsets[0][0][0], 0);
    EXPECT_EQ(sh.weights[0][0][1], 8);
    EXPECT_EQ(sh.weights[0][0][2], 8);
    EXPECT_EQ(sh.offsets[0][0][2], 0);
    EXPECT_EQ(sh.weights[0][1][0], 40);
    EXPECT_EQ(sh.offsets[0][1][0], -7);
    EXPECT_EQ(sh.weights[0][1][1], 9);
    EXPECT_EQ(sh.offsets[0][1][1], 1);
    EXPECT_EQ(sh.weights[0][1][2], 10);
    EXPECT_EQ(sh.offsets[0][1][2], -2);

    // A monochrome picture codes neither chroma weights nor their denominator.
    s.sps().chroma_format_idc = 0;
    // One denominator and a single flag per reference. The default weight becomes 1 << 2 = 4.
    spec.weights = [](RbspBuilder& b) {
        b.UE(2);
        b.U(0, 1);
        b.U(1, 1).SE(3).SE(4);
    };
    const Parsed mono = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(mono.status, kErrNone);
    EXPECT_EQ(mono.sh.weights[0][0][0], 4);
    EXPECT_EQ(mono.sh.weights[0][1][0], 3);
    EXPECT_EQ(mono.sh.offsets[0][1][0], 4);
    // Had the parser looked for chroma fields, it would have taken bits of the marking and QP
    // fields for them.
    EXPECT_EQ(mono.sh.slice_qp_delta, 2);  // the fields after the table are in place
    EXPECT_EQ(mono.sh.slice_beta_offset_div2, 1);
}

TEST(H264SliceHeader, ReorderingAndMarkingLimits) {
    Sets s = NewSets();
    // Each list holds its commands plus the closing 3, which does not count towards the limit. The
    // limit is the number of active references, so refIdx0 = 3 allows four commands and refuses
    // the fifth.
    const std::vector<Command> four = {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {3, 0}};
    const std::vector<Command> five = {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {1, 5}, {3, 0}};
    using Ops = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
    // Operation 3 takes two values and operation 5 takes none; the others here take one. The
    // closing 0 is a ninth entry that does not count towards the limit of eight.
    const Ops eight = {{1, {3}}, {2, {4}}, {3, {5, 6}}, {4, {2}}, {6, {1}},
                       {1, {7}}, {5, {}},  {2, {9}},    {0, {}}};
    Ops nine = eight;
    nine.insert(nine.begin(), {1, {0}});
    const struct {
        const char* what;
        std::function<void(SliceSpec&)> change;
        int status;
    } kCases[] = {
        {"four commands with four references",
         [&](SliceSpec& s) { s.override = true, s.refIdx0 = 3, s.reorder[0] = four; }, kErrNone},
        {"five commands with four references",
         [&](SliceSpec& s) { s.override = true, s.refIdx0 = 3, s.reorder[0] = five; }, kErrH264Invalid},
        {"a command above 3",
         [](SliceSpec& s) {
             s.reorder[0] = {{4, 0}, {3, 0}};
         },
         kErrH264Invalid},
        {"list 1 of a B slice",
         [&](SliceSpec& s) {
             // refIdx1 = 0 leaves one reference in list 1, so its single command is already at
             // that list's own limit. List 0 codes only a cleared flag.
             s.sliceType = 1, s.override = true, s.refIdx0 = 3, s.refIdx1 = 0,
             s.reorder[1] = {{0, 1}, {3, 0}};
         },
         kErrNone},
        {"eight marking operations and the end", [&](SliceSpec& s) { s.adaptive = true, s.mmco = eight; },
         kErrNone},
        {"nine marking operations", [&](SliceSpec& s) { s.adaptive = true, s.mmco = nine; },
         kErrCodecBadData},
        {"a marking operation above 6",
         [](SliceSpec& s) {
             s.adaptive = true, s.mmco = {{7, {}}, {0, {}}};
         },
         kErrCodecBadData},
    };
    // The cases change the slice alone, so they can share one store.
    for (const auto& c : kCases) {
        SliceSpec spec;
        c.change(spec);
        const Parsed p = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
        EXPECT_EQ(p.status, c.status) << c.what;
    }

    SliceSpec spec;
    spec.override = true;
    spec.refIdx0 = 3;
    spec.reorder[0] = four;
    spec.adaptive = true;
    spec.mmco = eight;
    const Parsed p = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(p.status, kErrNone);
    const SliceHeader& sh = p.sh;
    EXPECT_EQ(sh.ref_pic_list_reordering_flag_l0, 1u);
    // Four commands and the stored end take five entries, one more than the active references.
    const uint32_t idc[5] = {0, 1, 2, 0, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sh.reordering_of_pic_nums_idc[0][i], idc[i]) << i;  // the end is stored too
    // Each value is stored at the index of its command, in the array that fits the command: 0 and
    // 1 give picture number differences, 2 gives a long-term number.
    EXPECT_EQ(sh.abs_diff_pic_num_minus1[0][1], 2u);
    EXPECT_EQ(sh.long_term_pic_num[0][2], 3u);
    EXPECT_EQ(sh.abs_diff_pic_num_minus1[0][3], 4u);
    // Eight operations leave no entry for an end marker, so code that walks this array has to stop
    // after eight as well as at a 0.
    const uint32_t ops[8] = {1, 2, 3, 4, 6, 1, 5, 2};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sh.memory_management_control_operation[i], ops[i]) << i;  // no terminating 0 stored
    EXPECT_EQ(sh.difference_of_pic_nums_minus1[0], 3u);
    EXPECT_EQ(sh.mmco_long_term_pic_num[1], 4u);
    // Operation 3 sits at index 2 and fills both arrays there, the difference with 5 and the frame
    // index with 6.
    EXPECT_EQ(sh.difference_of_pic_nums_minus1[2], 5u);
    EXPECT_EQ(sh.long_term_frame_idx[2], 6u);
    EXPECT_EQ(sh.max_long_term_frame_idx_plus1[3], 2u);
    EXPECT_EQ(sh.long_term_frame_idx[4], 1u);
    EXPECT_EQ(sh.mmco_long_term_pic_num[7], 9u);

    // Fewer than eight: the entry after the last holds 0.
    spec.mmco = {{1, {3}}, {0, {}}};
    const Parsed few = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
    ASSERT_EQ(few.status, kErrNone);
    EXPECT_EQ(few.sh.memory_management_control_operation[0], 1u);
    EXPECT_EQ(few.sh.memory_management_control_operation[1], 0u);
}

TEST(H264SliceHeader, DeblockingOverride) {
    Sets s = NewSets();
    // With the override on, a slice that disables the filter is accepted and its value becomes 0.
    // Slices that code 0 or 2 are refused.
    const struct {
        uint32_t idc;
        int status;
    } kCases[] = {{1, kErrNone}, {0, kErrCodecBadData}, {2, kErrCodecBadData}};
    for (const auto& c : kCases) {
        SliceSpec spec;
        spec.deblock = c.idc;
        const Parsed p = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get(), 0, nullptr, 0, nullptr, true);
        EXPECT_EQ(p.status, c.status) << c.idc;
        if (c.status == kErrNone) {
            EXPECT_EQ(p.sh.disable_deblocking_filter_idc, 0u);
        }
    }
}

TEST(H264SliceHeader, RefusedHeaders) {
    const struct {
        const char* what;
        // The change gets the sets as well, because some limits apply only when a picture set flag
        // is on. The largest negative delta, INT32_MIN + 1, is coded as 4294967294, which still
        // fits in 32 bits; adding the set's -3 to it would leave the range of a 32-bit int.
        std::function<void(SliceSpec&, Sets&)> change;
        int status;
    } kCases[] = {
        {"first_mb_in_slice at the picture's size", [](SliceSpec& s, Sets&) { s.firstMb = 99; }, kErrNone},
        {"first_mb_in_slice past it", [](SliceSpec& s, Sets&) { s.firstMb = 100; }, kErrCodecBadData},
        {"forbidden_zero_bit", [](SliceSpec& s, Sets&) { s.forbidden = 1; }, kErrCodecBadData},
        {"a data partition", [](SliceSpec& s, Sets&) { s.type = 2; }, kErrCodecBadData},
        {"slice_type 10", [](SliceSpec& s, Sets&) { s.sliceType = 10; }, kErrCodecBadData},
        {"a picture parameter set not stored", [](SliceSpec& s, Sets&) { s.ppsId = 1; }, kErrCodecBadData},
        {"its sequence parameter set not stored",
         [](SliceSpec&, Sets& t) { t.pps().seq_parameter_set_id = 3; }, kErrCodecBadData},
        {"an SP slice", [](SliceSpec& s, Sets&) { s.sliceType = 3; }, kErrFeatureUnsupported},
        {"an SI slice", [](SliceSpec& s, Sets&) { s.sliceType = 9; }, kErrFeatureUnsupported},
        {"32 active references", [](SliceSpec& s, Sets&) { s.override = true, s.refIdx0 = 31; }, kErrNone},
        {"33 active references", [](SliceSpec& s, Sets&) { s.override = true, s.refIdx0 = 32; },
         kErrCodecBadData},
        {"33 in list 1", [](SliceSpec& s, Sets&) { s.sliceType = 6, s.override = true, s.refIdx1 = 32; },
         kErrCodecBadData},
        {"cabac_init_idc 2",
         [](SliceSpec& s, Sets& t) { t.pps().entropy_coding_mode_flag = 1, s.cabacInitIdc = 2; }, kErrNone},
        {"cabac_init_idc 3",
         [](SliceSpec& s, Sets& t) { t.pps().entropy_coding_mode_flag = 1, s.cabacInitIdc = 3; },
         kErrCodecBadData},
        {"disable_deblocking_filter_idc 2", [](SliceSpec& s, Sets&) { s.deblock = 2; }, kErrNone},
        {"disable_deblocking_filter_idc 3", [](SliceSpec& s, Sets&) { s.deblock = 3; }, kErrCodecBadData},
        {"slice QP 51", [](SliceSpec& s, Sets&) { s.qpDelta = 28; }, kErrNone},
        {"slice QP 52", [](SliceSpec& s, Sets&) { s.qpDelta = 29; }, kErrCodecBadData},
        {"slice QP 0", [](SliceSpec& s, Sets&) { s.qpDelta = -23; }, kErrNone},
        {"slice QP -1", [](SliceSpec& s, Sets&) { s.qpDelta = -24; }, kErrCodecBadData},
        {"a QP delta that would overflow", [](SliceSpec& s, Sets&) { s.qpDelta = INT32_MIN + 1; },
         kErrCodecBadData},
        {"a luma weight denominator of 7",
         [](SliceSpec& s, Sets& t) {
             t.pps().weighted_pred_flag = 1;
             s.weights = [](RbspBuilder& b) {
                 // Denominators 7 and 0, then two cleared flags for each of the set's three
                 // references, since this slice does not override the count.
                 b.UE(7).UE(0);
                 for (int r = 0; r < 3; ++r)
                     b.U(0, 1).U(0, 1);
             };
         },
         kErrNone},
        {"a luma weight denominator of 8",
         [](SliceSpec& s, Sets& t) {
             t.pps().weighted_pred_flag = 1;
             s.weights = [](RbspBuilder& b) { b.UE(8).UE(0); };
         },
         kErrCodecBadData},
        {"a chroma weight denominator of 40",
         [](SliceSpec& s, Sets& t) {
             t.pps().weighted_pred_flag = 1;
             // A default weight of 1 << 40 is beyond a 32-bit int.
             s.weights = [](RbspBuilder& b) { b.UE(0).UE(40); };
         },
         kErrCodecBadData},
    };
    for (const auto& c : kCases) {
        // Fresh sets for each case keep a changed flag out of the next one. The change runs before
        // BuildSlice, so the bits and the parser follow the same sets.
        Sets s = NewSets();
        SliceSpec spec;
        c.change(spec, s);
        const Parsed p = Parse(BuildSlice(spec, s.sps(), s.pps()), s.ps.get());
        EXPECT_EQ(p.status, c.status) << c.what;
    }
}

TEST(H264SliceHeader, EveryTruncationFailsCleanly) {
    Sets s = NewSets();
    s.pps().weighted_pred_flag = 1;
    // Turns on the override, reordering, weights and marking together, so that the cuts fall
    // inside each of these parts.
    SliceSpec spec;
    spec.override = true;
    spec.refIdx0 = 0;
    spec.reorder[0] = {{0, 1}, {3, 0}};
    spec.weights = [](RbspBuilder& b) { b.UE(1).UE(1).U(1, 1).SE(2).SE(3).U(1, 1).SE(1).SE(1).SE(1).SE(1); };
    spec.adaptive = true;
    spec.mmco = {{3, {1, 2}}, {0, {}}};
    std::vector<uint8_t> whole = BuildSlice(spec, s.sps(), s.pps());
    // Works only while the header fills whole bytes. It takes 88 bits here, or 11 bytes, and the
    // three data bits sit alone in the twelfth. A change to the fields above that alters the
    // length would make this drop header bits and fail the assertion below.
    whole.pop_back();  // no slice data: the header ends in the last byte
    ASSERT_EQ(Parse(whole, s.ps.get()).status, kErrNone);
    // Lengths 1 to 10 each lose at least the final eight header bits; the empty buffer is not
    // tried.
    for (size_t n = 1; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_NE(Parse(cut, s.ps.get()).status, kErrNone) << n << " of " << whole.size();
    }
}

TEST(H264SliceHeader, SanityCheckOnItsOwn) {
    Sets s = NewSets();
    // A zeroed header names picture set 0, which is stored, and macroblock 0, so it passes. The
    // check is called without a bit reader and applies the same limits as a full parse.
    SliceHeader sh{};
    EXPECT_EQ(SliceHeaderSanityCheck(s.ps.get(), &sh), kErrNone);
    sh.first_mb_in_slice = 99;
    EXPECT_EQ(SliceHeaderSanityCheck(s.ps.get(), &sh), kErrNone);
    sh.first_mb_in_slice = 100;
    EXPECT_EQ(SliceHeaderSanityCheck(s.ps.get(), &sh), kErrCodecBadData);
    // Back to a valid address, so that the unknown picture set id is the only reason left to
    // refuse.
    sh.first_mb_in_slice = 0;
    sh.pic_parameter_set_id = 4;
    EXPECT_EQ(SliceHeaderSanityCheck(s.ps.get(), &sh), kErrCodecBadData);
}

}  // namespace
