// The picture pipeline's handling of what a sample holds: missing slices concealed from the
// last reference (grey before any), repeated slices refused with the picture still
// completed, errors hidden by usage 1, SP slices concealed, the slice reports, the loop
// choice (the dedicated CAVLC loops and the general loop give the same pictures), the
// low-QP deblocking rule and the parameter-set walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/picture_decode.h"
#include "codecs/h264/decode/slice_job.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/temp_dir.h"

using namespace h264;

namespace {

// The result has one entry per coded picture, in decoding order. The tests use its index to look
// up statuses, and index + 1 as the sample ID.
std::vector<H264Sample> Samples(const std::string& fixture) {
    return SplitAnnexBIntoPictures(
        ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + fixture));
}

// The low five bits of the first byte are the unit type: 1 is a slice of a non-IDR picture, 5 one
// of an IDR picture. Data partitions (2 to 4) do not count as slices here. The unit must not be
// empty.
bool IsSlice(const std::vector<uint8_t>& u) {
    const unsigned t = u[0] & 31u;
    return t == 1 || t == 5;
}

// first_mb_in_slice of a slice unit.
uint32_t FirstMb(const std::vector<uint8_t>& u) {
    // first_mb_in_slice is the first field after the one-byte unit header, so a short copy of the
    // start of the unit is enough to read it.
    std::vector<uint8_t> head(u.begin(), u.begin() + std::min<size_t>(u.size(), 16));
    BitStream bs;
    InitBitStreamDeco(head.data() + 1, static_cast<unsigned>(head.size() - 1), &bs);
    return ReadUE(&bs);
}

// The indices of the slice units of a sample.
std::vector<size_t> SliceIndices(const std::vector<std::vector<uint8_t>>& units) {
    // The indices refer to the list of units as it was passed in. Inserting or erasing a unit
    // shifts those behind it, so the tests read what they need before they edit the list.
    std::vector<size_t> out;
    for (size_t i = 0; i < units.size(); ++i)
        if (IsSlice(units[i])) out.push_back(i);
    return out;
}

// Pictures and statuses are kept apart because they need not correspond: a sample without slices
// gives a status but no picture.
struct Decoded {
    std::vector<DecodedPicture> pictures;  // in decoding order
    std::vector<int> statuses;
    // Returns the first match, or null if no picture has this ID. The pointer refers into this
    // object's own vector and is valid only as long as that is.
    const DecodedPicture* BySample(int32_t id) const {
        for (const DecodedPicture& p : pictures)
            if (p.sampleID == id) return &p;
        return nullptr;
    }
};

Decoded Decode(const std::vector<H264Sample>& samples, H264TestDecoder::Options options = {}) {
    H264TestDecoder d(options);
    d.DecodeAll(samples);
    return {d.pictures(), d.statuses};
}

// Whether macroblocks first .. last (raster) of a W-wide picture of the decoded size equal
// expect (a picture, or null for grey), and the others equal other.
::testing::AssertionResult MacroblocksAre(const DecodedPicture& p, uint32_t first, uint32_t last,
                                          const DecodedPicture* expect, const DecodedPicture& other) {
    // W is the width in macroblocks, so a sample position maps to a raster address by division.
    // With a width of 96, W is 6 and the luma sample (20, 17) lies in macroblock 1 * 6 + 1 = 7.
    const uint32_t w = p.width, h = p.height, W = w / 16;
    for (int plane = 0; plane < 3; ++plane) {
        const uint32_t pw = plane == 0 ? w : w / 2, ph = plane == 0 ? h : h / 2, mbs = plane == 0 ? 16 : 8;
        // The three planes lie one after another without padding. For 96 x 64, luma takes 6144
        // bytes, the first chroma plane starts at 6144 and the second at 6144 + 48 * 32 = 7680.
        const size_t base = plane == 0 ? 0 : plane == 1 ? size_t{w} * h : size_t{w} * h + size_t{pw} * ph;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x) {
                const uint32_t mb = (y / mbs) * W + x / mbs;
                const size_t i = base + size_t{y} * pw + x;
                const bool inside = mb >= first && mb <= last;
                // Grey is 128 in luma and chroma alike. Macroblocks outside the range must match
                // the other picture exactly, so damage that spreads beyond the gap is caught too.
                const uint8_t want = inside ? (expect != nullptr ? expect->yuv[i] : 128) : other.yuv[i];
                if (p.yuv[i] != want)
                    return ::testing::AssertionFailure()
                           << "plane " << plane << " (" << x << ", " << y << ") of macroblock " << mb << ": "
                           << int{p.yuv[i]} << ", want " << int{want};
            }
    }
    return ::testing::AssertionSuccess();
}

TEST(H264PicturePipeline, AMissingSliceIsCopiedFromTheLastReference) {
    const std::vector<H264Sample> clean = Samples("pipeline/slices8_p_cavlc.264");
    const Decoded base = Decode(clean);
    ASSERT_EQ(base.pictures.size(), clean.size());
    // The second reference picture in decoding order, and the reference before it.
    int prev = -1, target = -1;
    for (size_t i = 0; i < clean.size() && target < 0; ++i) {
        const auto units = SampleUnits(clean[i]);
        const std::vector<size_t> slices = SliceIndices(units);
        // These two bits are nal_ref_idc. Zero marks a picture that no other picture refers to, so
        // it can be neither the concealment source nor the target.
        if ((units[slices[0]][0] & 0x60) == 0) continue;
        if (prev < 0 || i == 0)
            prev = static_cast<int>(i);
        else
            target = static_cast<int>(i);
    }
    ASSERT_GT(target, 0);
    std::vector<H264Sample> damaged = clean;
    auto units = SampleUnits(clean[static_cast<size_t>(target)]);
    const std::vector<size_t> slices = SliceIndices(units);
    // The third slice is removed and the fourth marks where it ended, so at least four are needed.
    ASSERT_GE(slices.size(), 4u);
    // The slices follow each other in raster order, so the missing range ends one macroblock
    // before the next slice starts. Both addresses are read before the erase, which shifts the
    // units.
    const uint32_t first = FirstMb(units[slices[2]]), last = FirstMb(units[slices[3]]) - 1;
    units.erase(units.begin() + static_cast<ptrdiff_t>(slices[2]));
    damaged[static_cast<size_t>(target)] = JoinUnits(units);
    const Decoded got = Decode(damaged);
    EXPECT_EQ(got.statuses[static_cast<size_t>(target)], 0);  // a missing slice is no job failure
    const DecodedPicture* p = got.BySample(target + 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->concealed);
    // Sample IDs start at 1, hence the + 1 on both indices. The gap must hold the samples of the
    // previous reference at the same place, and the rest must be as in the undamaged decode.
    EXPECT_TRUE(MacroblocksAre(*p, first, last, base.BySample(prev + 1), *base.BySample(target + 1)));
}

TEST(H264PicturePipeline, AMissingSliceOfTheFirstPictureIsGrey) {
    std::vector<H264Sample> samples = Samples("pipeline/slices8_cabac.264");
    // Only the first sample is decoded, here and below, so there is no earlier picture to copy
    // from and the fill has to be grey.
    const Decoded base = Decode({samples[0]});
    auto units = SampleUnits(samples[0]);
    const std::vector<size_t> slices = SliceIndices(units);
    const uint32_t first = FirstMb(units[slices[1]]), last = FirstMb(units[slices[2]]) - 1;
    units.erase(units.begin() + static_cast<ptrdiff_t>(slices[1]));
    const Decoded got = Decode({JoinUnits(units)});
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.statuses[0], 0);
    EXPECT_TRUE(MacroblocksAre(got.pictures[0], first, last, nullptr, base.pictures[0]));
}

TEST(H264PicturePipeline, ARepeatedSliceFailsThePictureAndLaterPicturesStillComeOut) {
    const std::vector<H264Sample> clean = Samples("pipeline/slices8_cavlc.264");
    const Decoded base = Decode(clean);
    std::vector<H264Sample> damaged = clean;
    auto units = SampleUnits(clean[1]);
    const std::vector<size_t> slices = SliceIndices(units);
    // The copy goes right in front of the original, so the same macroblocks are coded twice in a
    // row with identical data.
    units.insert(units.begin() + static_cast<ptrdiff_t>(slices[3]), units[slices[3]]);
    damaged[1] = JoinUnits(units);
    const Decoded got = Decode(damaged);
    EXPECT_EQ(got.statuses[1], kErrH264Invalid);
    ASSERT_EQ(got.pictures.size(), base.pictures.size());
    // Only the damaged sample reports an error. Its samples still match because both copies of the
    // slice hold the same data, and later pictures that predict from it therefore match as well.
    for (size_t i = 0; i < base.pictures.size(); ++i) {
        EXPECT_EQ(got.statuses[i], i == 1 ? kErrH264Invalid : 0) << i;
        EXPECT_EQ(got.pictures[i].yuv, base.pictures[i].yuv) << "picture " << i;
    }
}

TEST(H264PicturePipeline, ManyOverlappingSlicesAreRefusedWithinBounds) {
    const std::vector<H264Sample> clean = Samples("intra/slices_cavlc.264");
    auto units = SampleUnits(clean[0]);
    const size_t slice = SliceIndices(units)[0];
    // As many copies of the first slice as the sample's table holds (400 units), and one
    // unit more than it holds.
    std::vector<std::vector<uint8_t>> many(units.begin(), units.begin() + static_cast<ptrdiff_t>(slice));
    while (many.size() < kNALUTableCapacity)
        many.push_back(units[slice]);
    H264TestDecoder d;
    ASSERT_EQ(d.Open(clean[0]), 0);
    EXPECT_EQ(d.Push(JoinUnits(many), 1), kErrH264Invalid);
    // This sample still fits the table, so it gives a picture in spite of its error. The sample
    // with one unit more adds none, which is why the count is 2, not 3, after the final good
    // sample.
    EXPECT_EQ(d.pictures().size(), 1u);  // completed all the same
    many.push_back(units[slice]);
    EXPECT_EQ(d.Push(JoinUnits(many), 2), kErrH264Invalid);
    EXPECT_EQ(d.Push(clean[1], 3), 0);  // the decoder goes on
    EXPECT_EQ(d.pictures().size(), 2u);
}

// slice_type of a slice unit rewritten (the bits after it copied).
std::vector<uint8_t> WithSliceType(const std::vector<uint8_t>& unit, uint32_t type) {
    // The new type may take a different number of bits than the old one, so everything behind it
    // shifts. The unit is therefore taken apart into single bits and packed again.
    std::vector<uint8_t> rbsp(unit);
    BitStream bs;
    InitBitStreamDeco(rbsp.data() + 1, static_cast<unsigned>(rbsp.size() - 1), &bs);
    std::vector<int> bits;
    // Writes an Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has bits. For
    // v = 8 that is 9 = 1001 with three zeros in front, 0001001.
    auto ue = [&](uint32_t v) {
        const uint32_t x = v + 1;
        const int n = 32 - __builtin_clz(x);
        for (int i = 1; i < n; ++i)
            bits.push_back(0);
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((x >> i) & 1);
    };
    ue(ReadUE(&bs));  // first_mb_in_slice
    // The old slice_type is read only to step over it; the position taken below must lie right
    // behind it.
    ReadUE(&bs);
    ue(type);
    // The position counts from the byte after the unit header, as the reader was started there.
    // This is why the copy loop indexes the bytes with 1 + b / 8.
    const uint64_t from = BitStreamPosition(&bs);
    for (uint64_t b = from; b < uint64_t{rbsp.size() - 1} * 8; ++b)
        bits.push_back((rbsp[1 + b / 8] >> (7 - b % 8)) & 1);
    // The header byte is kept, so the unit type and nal_ref_idc stay as they were.
    std::vector<uint8_t> out{unit[0]};
    // Bits are packed from the top of each byte down. If the total is no multiple of eight, the
    // last byte is filled up with zeros.
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = static_cast<uint8_t>(byte << 1 | (i + k < bits.size() ? bits[i + k] : 0));
        out.push_back(byte);
    }
    return out;
}

TEST(H264PicturePipeline, FailingSlicesAreConcealedAndUsageOneHidesTheError) {
    const std::vector<H264Sample> clean = Samples("pipeline/slices8_p_cavlc.264");
    struct Case {
        const char* name;
        int usage;
        bool sp;  // the slice made an SP slice, else its data corrupted
    };
    for (const Case c : {Case{"corrupted", 0, false}, Case{"corrupted, usage 1", 1, false},
                         Case{"SP", 0, true}, Case{"SP, usage 1", 1, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<H264Sample> damaged = clean;
        auto units = SampleUnits(clean[1]);
        const size_t s = SliceIndices(units)[4];
        if (c.sp) {
            units[s] = WithSliceType(units[s], 8);
        } else {
            // The first four bytes stay intact, so the start of the slice header can still be
            // read. Each byte that is touched really changes: x * 7 + 0x5B differs from x by 6x +
            // 91, which is odd and so never 0 modulo 256. For example, 0x10 becomes 0xCB.
            for (size_t i = 4; i < units[s].size(); i += 3)
                units[s][i] = static_cast<uint8_t>(units[s][i] * 7 + 0x5B);
        }
        damaged[1] = JoinUnits(units);
        H264TestDecoder::Options options;
        options.usage = c.usage;
        const Decoded got = Decode(damaged, options);
        ASSERT_EQ(got.pictures.size(), clean.size());
        // Usage 1 changes only the status that is returned. The picture is flagged as concealed
        // either way.
        if (c.usage == 1)
            EXPECT_EQ(got.statuses[1], 0);
        else
            EXPECT_NE(got.statuses[1], 0);
        EXPECT_TRUE(got.pictures[1].concealed);
        for (size_t i = 2; i < got.statuses.size(); ++i)
            EXPECT_EQ(got.statuses[i], 0) << i;
    }
}

TEST(H264PicturePipeline, RefreshedAndSkippedSlicesAreReported) {
    H264TestDecoder::Options options;
    options.options = kOptionReportRefreshedSlices | kOptionReportSkippedSlices;
    H264TestDecoder d(options);
    const std::vector<H264Sample> samples = Samples("pipeline/slices8_cavlc.264");
    ASSERT_EQ(d.Open(samples[0]), 0);
    ASSERT_EQ(d.Push(samples[0], 1), 0);
    std::vector<uint16_t> firsts;
    // The expected list is read from the bitstream itself: the start address of each slice, in the
    // order of the units.
    for (const auto& u : SampleUnits(samples[0]))
        if (IsSlice(u)) firsts.push_back(static_cast<uint16_t>(FirstMb(u)));
    ASSERT_EQ(InstanceDeco__Get_nRefreshedSlices(d.instance()), firsts.size());
    EXPECT_EQ(std::vector<uint16_t>(InstanceDeco__Get_firstMbInRefreshedSlices(d.instance()),
                                    InstanceDeco__Get_firstMbInRefreshedSlices(d.instance()) + firsts.size()),
              firsts);
    EXPECT_EQ(InstanceDeco__Get_nSkippedSlices(d.instance()), 0u);

    // A still picture: its P pictures are skipped macroblocks only.
    H264TestDecoder s(options);
    const std::vector<H264Sample> still = Samples("pipeline/static_cavlc.264");
    ASSERT_EQ(s.Open(still[0]), 0);
    ASSERT_EQ(s.Push(still[0], 1), 0);
    EXPECT_EQ(InstanceDeco__Get_nRefreshedSlices(s.instance()), 1u);
    ASSERT_EQ(s.Push(still[1], 2), 0);  // a few coded macroblocks
    // The report covers the last picture only. After this third push the slice counts as skipped
    // and the refreshed count is back to 0, although the first picture had one.
    ASSERT_EQ(s.Push(still[2], 3), 0);
    EXPECT_EQ(InstanceDeco__Get_nRefreshedSlices(s.instance()), 0u);
    ASSERT_EQ(InstanceDeco__Get_nSkippedSlices(s.instance()), 1u);
    EXPECT_EQ(InstanceDeco__Get_firstMbInSkippedSlices(s.instance())[0], 0u);
}

TEST(H264PicturePipeline, DedicatedAndGeneralLoopsGiveTheSamePictures) {
    for (const char* fixture : {"pipeline/slices8_p_cavlc.264", "pipeline/static_cavlc.264",
                                "intra/i4x4_cavlc.264", "inter/b_temporal_cavlc.264"}) {
        SCOPED_TRACE(fixture);
        const std::vector<H264Sample> samples = Samples(fixture);
        const Decoded dedicated = Decode(samples);
        // The switch is a global that other tests share. It is reset right after decoding and
        // before any assertion, as a failing ASSERT returns from the test at once.
        gAlwaysGeneralSliceLoop = true;
        const Decoded general = Decode(samples);
        gAlwaysGeneralSliceLoop = false;
        ASSERT_EQ(dedicated.pictures.size(), samples.size());
        ASSERT_EQ(general.pictures.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(dedicated.pictures[i].yuv, general.pictures[i].yuv) << "picture " << i;
    }
}

TEST(H264PicturePipeline, LoopChoiceFollowsTheSliceAndItsSets) {
    SliceHeader sh{};
    SeqParamSet sps{};
    PicParamSet pps{};
    struct Case {
        uint32_t field, type, l0, l1, cabac, mbaff;
        SliceLoopKind want;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, SliceLoopKind::kField},       {0, 0, 0, 0, 1, 0, SliceLoopKind::kGeneral},
        {0, 1, 0, 0, 0, 0, SliceLoopKind::kCavlcBipred}, {0, 1, 1, 0, 0, 0, SliceLoopKind::kGeneral},
        {0, 0, 0, 1, 0, 0, SliceLoopKind::kGeneral},     {0, 5, 0, 0, 0, 0, SliceLoopKind::kCavlcPred},
        {0, 7, 0, 0, 0, 0, SliceLoopKind::kCavlcIntra},  {0, 2, 0, 0, 0, 1, SliceLoopKind::kGeneral},
    };
    // The three structures are reused from case to case, so all six fields have to be set each
    // time.
    for (const Case& c : cases) {
        sh.field_pic_flag = c.field;
        sh.slice_type = c.type;
        sh.num_ref_idx_l0_active_minus1 = c.l0;
        sh.num_ref_idx_l1_active_minus1 = c.l1;
        pps.entropy_coding_mode_flag = c.cabac;
        sps.mb_adaptive_frame_field_flag = c.mbaff;
        EXPECT_EQ(ChooseSliceLoop(&sh, &sps, &pps), c.want) << c.type;
    }
}

TEST(H264PicturePipeline, LowQpRuleOfNonReferenceSlices) {
    // 99 coded macroblocks of QP 20 after the seed.
    struct Case {
        uint32_t threshold, nalRefIdc, macroblocks, filterControl;
        uint8_t want;
    };
    // The averages fit a seed that counts as one macroblock of QP threshold - 1. For threshold 20
    // that is (19 + 99 * 20) / 100 = 19, which is below 20, so the control becomes 1 and
    // deblocking is off. For threshold 19 it is 1998 / 100 = 19, not below 19, so the control
    // stays 0.
    const Case cases[] = {
        {19, 0, 99, 0, 0}, {20, 0, 99, 0, 1}, {21, 0, 99, 0, 1},  // averages 19, 19 and 20
        {0, 0, 99, 0, 0},                                         // the rule off
        {40, 2, 99, 0, 0},                                        // a reference slice
        {5, 0, 0, 0, 1},                                          // skipped macroblocks only
        {1, 0, 0, 0, 1},   {25, 0, 99, 2, 1},
    };
    for (const Case& c : cases) {
        LoopFilterSliceParams r{};
        r.filterControl = static_cast<uint8_t>(c.filterControl);
        SeedSliceRecord(&r, c.threshold);
        // Stands in for the slice loop, which adds each coded macroblock to the count and its QP
        // to the sum. With zero rounds only the seed is left, as in a slice of skipped
        // macroblocks.
        for (uint32_t i = 0; i < c.macroblocks; ++i) {
            ++r.mbCount;
            r.qpSum += 20;
        }
        ApplyLowQpDeblockingRule(&r, c.threshold, c.nalRefIdc);
        EXPECT_EQ(r.filterControl, c.want) << "threshold " << c.threshold << ", " << c.macroblocks;
    }
}

TEST(H264PicturePipeline, TheWalkKeepsOnlyTheSlicesToDecode) {
    const std::vector<H264Sample> samples = Samples("pipeline/slices8_cavlc.264");
    // The table works on a writable buffer and its unit pointers lead into it, so the copy must
    // stay alive and keep its size until the table is disposed of.
    std::vector<uint8_t> bytes = samples[0];
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    CompressedData t;
    CompressedDataNew(&t);
    ASSERT_EQ(CompressedDataResize(&t, kNALUTableCapacity), 0);
    t.data = bytes.data();
    t.dataSize = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(PositionRBSPsFromNALUs(&t, 1), 0);
    // The walk shortens the table in place, so the full count and the sum over the PPS bytes have
    // to be taken before it runs.
    const int32_t all = t.nalCount;
    uint32_t ppsSum = 0;
    for (int32_t i = 0; i < t.nalCount; ++i)
        if ((t.nalPointers[i][0] & 31) == 8)
            for (uint32_t k = 0; k < t.nalSizes[i]; ++k)
                ppsSum += t.nalPointers[i][k];
    // With -1 on entry, the walk drops all units that are not slices to decode and sets the field
    // to 0.
    t.walkForm = -1;
    EXPECT_EQ(DehackCompressedDataAndParamSets(&t, ps.get(), 0, 0), 0);
    EXPECT_EQ(t.walkForm, 0);
    EXPECT_EQ(t.nalCount, 8);
    EXPECT_LT(t.nalCount, all);
    EXPECT_EQ(static_cast<uint32_t>(t.checkWord), ppsSum);
    for (int32_t i = 0; i < t.nalCount; ++i)
        EXPECT_EQ(t.nalPointers[i][0] & 31, 5);
    // The parameter sets are gone from the table but have been parsed into ps, where the slices
    // find them.
    EXPECT_EQ(ps->spsCount, 1);
    EXPECT_EQ(ps->ppsCount, 1);
    CompressedDataDispose(&t);

    // Parameter sets only: nothing to decode.
    H264TestDecoder d;
    ASSERT_EQ(d.Open(samples[0]), 0);
    std::vector<std::vector<uint8_t>> sets;
    for (const auto& u : SampleUnits(samples[0]))
        if (!IsSlice(u)) sets.push_back(u);
    EXPECT_EQ(d.Push(JoinUnits(sets), 1), 0);
    EXPECT_TRUE(d.pictures().empty());
    // A PPS of bytes 68 CE 38 80 adds 0x1EE to the check word.
    std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    // 0x68 + 0xCE + 0x38 + 0x80 = 104 + 206 + 56 + 128 = 494 = 0x1EE. The unit header counts in
    // the sum, the start code does not.
    CompressedData u;
    CompressedDataNew(&u);
    ASSERT_EQ(CompressedDataResize(&u, 4), 0);
    u.data = pps.data();
    u.dataSize = static_cast<int32_t>(pps.size());
    ASSERT_EQ(PositionRBSPsFromNALUs(&u, 1), 0);
    u.walkForm = -1;
    DehackCompressedDataAndParamSets(&u, ps.get(), 0, 0);
    EXPECT_EQ(u.checkWord, 0x1EE);
    EXPECT_EQ(u.nalCount, 0);
    CompressedDataDispose(&u);
}

}  // namespace

namespace {

TEST(H264PicturePipeline, AJobWithoutAFreeWorkspaceFailsAndThePictureIsConcealed) {
    const std::vector<H264Sample> samples = Samples("pipeline/slices8_cavlc.264");
    H264TestDecoder d;
    ASSERT_EQ(d.Open(samples[0]), 0);
    // Setting the claim word by hand makes the jobs fail although the bitstream is intact, so the
    // error can only come from the missing workspace.
    d.instance()->picture->workspaceInUse[0] = 1;  // as if another job held it
    EXPECT_EQ(d.Push(samples[0], 1), kErrH264Invalid);
    ASSERT_EQ(d.pictures().size(), 1u);
    EXPECT_TRUE(d.pictures()[0].concealed);
    // No job owns this claim, so nothing else would release it. Once it is cleared, the same
    // sample decodes without an error.
    d.instance()->picture->workspaceInUse[0] = 0;
    EXPECT_EQ(d.Push(samples[0], 2), 0);
    EXPECT_EQ(d.Push(samples[1], 3), 0);
    EXPECT_EQ(d.pictures().size(), 3u);
}

TEST(H264PicturePipeline, ComplexityStatisticsCountEveryPicture) {
    const std::vector<H264Sample> samples = Samples("pipeline/slices8_cabac.264");
    H264TestDecoder d;
    ASSERT_EQ(d.Open(samples[0]), 0);
    // The fields belong to the picture-level decoder that Open sets up, so they can be set only
    // after Open and must be set before the first push.
    d.instance()->picture->measureComplexity = 25;
    d.instance()->picture->dpbModel.Init();
    // The frame counter is not tied to one decoder, so earlier tests in the same process may have
    // raised it. Only the difference is compared, whereas dpbModel has just been initialised and
    // is checked by its absolute count.
    const uint32_t before = DecodeStatisticsFrameCount();
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(d.Push(samples[i], static_cast<int32_t>(i + 1)), 0);
    EXPECT_EQ(DecodeStatisticsFrameCount() - before, samples.size());
    EXPECT_EQ(d.instance()->picture->dpbModel.framesAdded, samples.size());
    EXPECT_GT(d.instance()->picture->complexity.headerBits, 0u);
    EXPECT_GT(d.instance()->picture->complexity.lumaSamples, 0u);
}

}  // namespace

namespace {

TEST(H264SliceJob, CanonicalIndicesOfTheReferenceLists) {
    auto f1 = std::make_unique<Frame>(), f2 = std::make_unique<Frame>(), outside = std::make_unique<Frame>();
    Frame* frames[2] = {f1.get(), f2.get()};
    FreeFrameList pool{};
    // The pool only borrows this local array, so it must not be disposed of. A frame's canonical
    // index is its place in the pool plus one: F1 is 1 and F2 is 2, while 0 stands for no frame
    // and 255 for a frame the pool does not hold.
    pool.frames = frames;
    pool.frameCount = 2;
    BufMgtRefLists lists{};
    MacroBlock mb{};
    mb.refLists = &lists;
    // List 0 = [F2, F1, F2, none, a frame outside the pool], list 1 = [F1].
    lists.refPicList0[0] = f2.get();
    lists.refPicList0[1] = f1.get();
    lists.refPicList0[2] = f2.get();
    lists.refPicList0[3] = nullptr;
    lists.refPicList0[4] = outside.get();
    lists.refPicList1[0] = f1.get();
    mb.numRefL0 = 5;
    mb.numRefL1 = 1;
    // The fill pattern shows which entries the call writes and which it leaves alone.
    std::memset(mb.refToCanonical, 0x77, sizeof mb.refToCanonical);
    BuildRefToCanonicalMap(&mb, &pool);
    EXPECT_EQ(std::vector<int>(mb.refToCanonical, mb.refToCanonical + 5),
              (std::vector<int>{2, 1, 2, 0, 255}));
    EXPECT_EQ(mb.refToCanonical[5], 0x77);  // past the list: left as it was
    // List 0 takes entries 0 to 31 and list 1 entries 33 to 64. Each is followed by one entry for
    // no reference, 32 and 65, which is always 0.
    EXPECT_EQ(mb.refToCanonical[32], 0);
    EXPECT_EQ(mb.refToCanonical[33], 1);
    EXPECT_EQ(mb.refToCanonical[65], 0);
    // F2 stands at indices 0 and 2 of the list, and the lower one wins in the reverse map. The
    // empty entry at index 3 is what canonical index 0 leads back to.
    EXPECT_EQ(mb.canonicalToRefL0[2], 0);
    EXPECT_EQ(mb.canonicalToRefL0[1], 1);
    EXPECT_EQ(mb.canonicalToRefL0[0], 3);
    EXPECT_EQ(mb.canonicalToRefL0[3], kRefIdxNone);
    EXPECT_EQ(mb.canonicalFrames[0], nullptr);
    EXPECT_EQ(mb.canonicalFrames[1], f1.get());
    EXPECT_EQ(mb.canonicalFrames[2], f2.get());
    EXPECT_EQ(mb.canonicalFrames[3], nullptr);
    // Unlike the plain reverse map, the frame form gives no index for the missing reference.
    EXPECT_EQ(mb.canonicalToRefL0Frame[0], kRefIdxNone);
    EXPECT_EQ(mb.canonicalToRefL0Frame[2], 0);

    // Partners: in a frame picture, a reference's partner maps to the reference's index.
    f1->partner = f2.get();
    BuildRefToCanonicalMap(&mb, &pool);
    EXPECT_EQ(mb.canonicalToRefL0Frame[2], 1);  // F2 is F1's partner, F1 at index 1
    EXPECT_EQ(mb.canonicalToRefL0Field[2], 0);
    // A current field whose co-located picture is a frame: references of the other
    // parity take their partner's index.
    mb.fieldPicFlag = 1;
    mb.colocatedStructure = 1;
    mb.bottomFieldFlag = 0;
    // The current picture is a top field, so parity 1 makes F1 a reference of the opposite parity.
    // It takes the index of its partner F2, and both entries become equal.
    f1->pixels.parity = 1;
    BuildRefToCanonicalMap(&mb, &pool);
    EXPECT_EQ(mb.canonicalToRefL0[1], mb.canonicalToRefL0[2]);
}

TEST(H264PicturePipeline, CharacterisationOfAFieldPairAndOfAFrame) {
    const std::vector<H264Sample> fields = Samples("pipeline/paff.264");
    // Two samples of one field each are joined into a single sample, so that the walk meets both
    // fields of a frame in one table.
    H264Sample pair = fields[0];
    pair.insert(pair.end(), fields[1].begin(), fields[1].end());
    struct Case {
        const H264Sample* sample;
        int32_t fieldPicture;
        bool secondField;
    };
    const std::vector<H264Sample> frames = Samples("pipeline/slices8_cabac.264");
    for (const Case c : {Case{&pair, 1, true}, Case{&frames[0], 0, false}}) {
        std::vector<uint8_t> bytes = *c.sample;
        auto ps = std::make_unique<ParameterSets>();
        std::memset(ps.get(), 0, sizeof *ps);
        CompressedData t;
        CompressedDataNew(&t);
        ASSERT_EQ(CompressedDataResize(&t, kNALUTableCapacity), 0);
        t.data = bytes.data();
        t.dataSize = static_cast<int32_t>(bytes.size());
        ASSERT_EQ(PositionRBSPsFromNALUs(&t, 1), 0);
        const int32_t all = t.nalCount;
        // Finds the first slice unit of the sample. Each field has a single slice here, so the
        // first field ends with that unit and its unit count is this index + 1.
        int32_t lastFirstField = -1;
        for (int32_t i = 0, slices = 0; i < all; ++i)
            if ((t.nalPointers[i][0] & 31) == 5 || (t.nalPointers[i][0] & 31) == 1)
                if (slices++ == 0) lastFirstField = i;
        // Entering with 0 instead of -1 makes the walk characterise the sample: it goes over all
        // units and, for a frame, leaves the table whole.
        t.walkForm = 0;
        EXPECT_EQ(DehackCompressedDataAndParamSets(&t, ps.get(), 0, 0), 0);
        EXPECT_EQ(t.characterisedCount, all);
        EXPECT_EQ(t.fieldPicture, c.fieldPicture);
        EXPECT_EQ(t.checkWord, -1);  // CAVLC fields; eight slices of a frame
        if (c.secondField) {
            EXPECT_EQ(t.firstFieldNalCount, lastFirstField + 1);
            // For a field pair the table is cut after the first field, although all units were
            // characterised.
            EXPECT_EQ(t.nalCount, lastFirstField + 1);
        } else {
            EXPECT_EQ(t.firstFieldNalCount, -1);
            EXPECT_EQ(t.nalCount, all);
            EXPECT_EQ(t.isReference, 1);
            EXPECT_EQ(t.sliceType % 5, 2);
        }
        CompressedDataDispose(&t);
    }
}

}  // namespace
