// The decode-complexity statistics: macroblocks accounted by kind, partitions by shape and
// interpolation class, the cost tables and the decode time; and the statistics our decoder
// gathers from the fixtures, against what ffmpeg reports of each macroblock.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/picture_decode.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/temp_dir.h"

namespace h264 {
namespace {

constexpr uint8_t kP = 0, kB = 1, kI = 2, kSI = 4, kI7 = 7;

// One macroblock record with its own header, prediction info and context descriptors.
struct Mb {
    MacroBlockHeader header{};
    std::unique_ptr<MbPredInfo> pred = std::make_unique<MbPredInfo>();
    MacroBlockContext ctx{};
    // A copy of the partitions, so that Vector can set motion without changing the prediction
    // info.
    BiPartSrcDescriptor parts[16]{};
    MacroBlock mb{};

    // SetPredInfo runs for inter classes only and must come before the copy below, as it fills in
    // the partitions. The context and record point into this object, so it must stay where it was
    // built.
    Mb(uint8_t mbClass, uint8_t type, bool inference = true) {
        *pred = MbPredInfo{};
        header.mbClass = mbClass;
        header.mbTypeInClass = type;
        header.qp = 26;
        if (mbClass >= kMbClassP) {
            EXPECT_EQ(SetPredInfo(inference, 1, &header, pred.get()), 0);
        }
        for (int i = 0; i < 16; ++i)
            parts[i] = pred->interParts.parts[i];
        ctx.parts = parts;
        mb.header = &header;
        mb.predInfo = pred.get();
        mb.ctx = &ctx;
    }
    // Vectors are in quarter samples. Setting predMode overrides the list use that the macroblock
    // type implies, and returning the object allows chained calls.
    Mb& Vector(int part, uint8_t mode, int16_t x0, int16_t y0, int16_t x1 = 0, int16_t y1 = 0) {
        parts[part].predMode = mode;
        parts[part].mvL0[0] = x0;
        parts[part].mvL0[1] = y0;
        parts[part].mvL1[0] = x1;
        parts[part].mvL1[1] = y1;
        return *this;
    }
};

DecodeComplexityInfo Fresh() {
    DecodeComplexityInfo d;
    d.Reset();
    return d;
}

uint32_t Sum(const uint32_t* v, int n) {
    return std::accumulate(v, v + n, 0u);
}

TEST(DecodeComplexityInfo, PictureOfSixteenBySixteenPMacroblocks) {
    // 99 P macroblocks with a whole-sample vector, no residual, 20 bits each; 400 header bits.
    DecodeComplexityInfo d = Fresh();
    Mb m(kMbClassP, 0);
    m.Vector(0, kPredL0, 8, -4);
    for (int i = 0; i < 99; ++i)
        d.AccumulateMbComplexity(&m.mb, 20);
    d.AccumulateHeaderBits(400);
    EXPECT_EQ(d.inter.mbCount, 99u);
    EXPECT_EQ(d.inter.partInterpCount[0][0], 99u);
    EXPECT_EQ(d.inter.coded8x8Hist[0], 99u);
    EXPECT_EQ(d.inter.chromaCbpHist[0], 99u);
    EXPECT_EQ(d.lumaSamples, 99u * 256);
    EXPECT_EQ(d.qpSum, 99u * 26);
    // These are 99 macroblocks at 1825 units each. The 400 header bits add 4000, and (180675 +
    // 4000) x 1.05 / 100 gives 1939 microseconds.
    EXPECT_EQ(d.inter.CalculateComplexity(), 180675u);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kP), 1939u);
    // With one vector value seen, it is both minimum and maximum. Neither bound may start from 0,
    // which would hide 8 as a minimum and -4 as a maximum.
    EXPECT_EQ(d.inter.mvMin.horizontal, 8);
    EXPECT_EQ(d.inter.mvMax.vertical, -4);
}

TEST(DecodeComplexityInfo, IntraPictureOfDcMacroblocks) {
    // Intra_16x16 DC (mb_type 3, 7, ...: (t - 1) mod 4 = 2) without residual or bits.
    DecodeComplexityInfo d = Fresh();
    Mb m(kMbClassI, 3);
    for (int i = 0; i < 100; ++i)
        d.AccumulateMbComplexity(&m.mb, 0);
    EXPECT_EQ(d.intra.intra16x16ModeHist[2], 100u);
    // A unit is a hundredth of a microsecond, so 100 macroblocks at 1818 units come to 1818
    // microseconds.
    EXPECT_EQ(d.intra.CalculateComplexity(kI), 181800u);  // 18.18 us each
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kI), 1818u);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kI7), 1818u);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kSI), 1818u);
    // Outside I pictures the same macroblocks cost 1830 and 5 % more.
    EXPECT_EQ(d.intra.CalculateComplexity(kP), 183000u);
    // 1830 x 1.05 = 1921.5, but the factor is 1.05 x 2^23 truncated: just below the half.
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kP), 1921u);
}

TEST(DecodeComplexityInfo, IntraBitsAndHeaderBitsOfIPictures) {
    DecodeComplexityInfo d = Fresh();
    d.AccumulateIntraBits(1000);
    d.AccumulateHeaderBits(100);
    // 1000 x 7.3f = 7300.0002 -> 7300; and 100 header bits at 7.3: 730 units.
    EXPECT_EQ(d.intra.CalculateComplexity(kI), 7300u);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kI), 80u);  // 8030 / 100 = 80.3
    EXPECT_EQ(d.intra.CalculateComplexity(kP), 9000u);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kB), 105u);  // (9000 + 1000) x 1.05 / 100
    d.Reset();
    d.AccumulateHeaderBits(5);
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kI), 0u);  // 0.365 us
    d.AccumulateHeaderBits(2);                             // 0.511 us rounds up
    EXPECT_EQ(d.CalculateFrameDecodeTimeInUsec(kI), 1u);
}

TEST(DecodeComplexityInfo, ResidualHistogramsAndWhatCosts) {
    struct Case {
        uint8_t mbClass, type, luma, chroma;
        uint32_t hist8x8, histChroma;  // the index counted; 9 none
        bool codedLuma, codedChroma;
    };
    // The luma index is the number of set bits among the low four: 5 gives 2, 7 gives 3, and 0x18
    // gives 1 because bit 4 is ignored. A chroma value of 3 is coded yet falls in no bin. Skipped
    // macroblocks count as uncoded whatever their header says.
    const std::vector<Case> cases = {
        {kMbClassI, 1, 0, 0, 0, 0, false, false},     {kMbClassI, 0, 15, 2, 4, 2, true, true},
        {kMbClassP, 0, 5, 1, 2, 1, true, true},       {kMbClassP, 0, 0x18, 0, 1, 0, true, false},
        {kMbClassB, 1, 7, 3, 3, 9, true, true},       {kMbClassPSkip, 0, 15, 2, 0, 0, false, false},
        {kMbClassBSkip, 0, 15, 2, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.mbClass} << "/" << int{c.type} << " cbp " << int{c.luma} << ","
                                        << int{c.chroma});
        DecodeComplexityInfo d = Fresh();
        Mb m(c.mbClass, c.type);
        m.header.lumaCoded = c.luma;
        m.header.chromaCoded = c.chroma;
        d.AccumulateMbComplexity(&m.mb, 7);
        const bool inter = c.mbClass > kMbClassSI;
        const auto& hist8x8 = inter ? d.inter.coded8x8Hist : d.intra.coded8x8Hist;
        const auto& histChroma = inter ? d.inter.chromaCbpHist : d.intra.chromaCbpHist;
        EXPECT_EQ(Sum(hist8x8, 5), 1u);
        EXPECT_EQ(hist8x8[c.hist8x8], 1u);
        EXPECT_EQ(Sum(histChroma, 3), c.histChroma == 9 ? 0u : 1u);
        if (c.histChroma != 9) {
            EXPECT_EQ(histChroma[c.histChroma], 1u);
        }
        EXPECT_EQ(inter ? d.inter.codedLumaMbs : d.intra.codedLumaMbs, c.codedLuma ? 1u : 0u);
        EXPECT_EQ(inter ? d.inter.codedChromaMbs : d.intra.codedChromaMbs, c.codedChroma ? 1u : 0u);
        EXPECT_EQ(inter ? d.inter.bits : d.intra.bits, 7u);
        EXPECT_EQ(inter ? d.intra.bits : d.inter.bits, 0u);
        EXPECT_EQ(d.inter.mbCount, inter ? 1u : 0u);
    }
    // Coded blocks by count: one coded 8x8 block of an inter macroblock costs 700 units, of
    // chroma DC only 200, of chroma AC 350.
    DecodeComplexityInfo d = Fresh();
    // The counts are set by hand so that the bins are priced alone, without bits or partitions.
    // The 9 uncoded macroblocks in bin 0 cost nothing.
    d.inter.coded8x8Hist[0] = 9;
    d.inter.coded8x8Hist[1] = 1;
    d.inter.coded8x8Hist[4] = 2;
    d.inter.chromaCbpHist[0] = 9;
    d.inter.chromaCbpHist[1] = 1;
    d.inter.chromaCbpHist[2] = 1;
    // Bins 1 and 4 hold 1 + 2 = 3 macroblocks at 700 each, so the price does not grow with the
    // number of coded blocks in a macroblock.
    EXPECT_EQ(d.inter.CalculateComplexity(), 3u * 700 + 200 + 350);
    d.intra.coded8x8Hist[2] = 1;
    d.intra.chromaCbpHist[1] = 1;
    d.intra.intra4x4ClassHist[2] = 50;  // no cost
    EXPECT_EQ(d.intra.CalculateComplexity(kI), 523u + 50);
    EXPECT_EQ(d.intra.CalculateComplexity(kP), 500u + 200);
}

TEST(DecodeComplexityInfo, IntraPredictionHistograms) {
    DecodeComplexityInfo d = Fresh();
    Mb nxn(kMbClassI, 0);
    // Modes 0..8 once each, 9 and 15 not counted, and 0x22 (the not-intra mark: mode 2).
    const uint8_t modes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 0x22, 0x10, 0x11, 0x15, 0x18};
    std::copy(modes, modes + 16, nxn.ctx.intraPredModes);
    d.AccumulateMbComplexity(&nxn.mb, 0);
    // The low four bits select the class, so 0x10 counts as mode 0 and 0x18 as mode 8. Modes above
    // 8 are dropped, which leaves 4 + 4 + 6 = 14 of the 16.
    EXPECT_EQ(d.intra.intra4x4ClassHist[0], 4u);  // 0, 1, 0x10, 0x11
    EXPECT_EQ(d.intra.intra4x4ClassHist[1], 4u);  // 2, 3, 4, 0x22
    EXPECT_EQ(d.intra.intra4x4ClassHist[2], 6u);  // 5-8, 0x15, 0x18
    EXPECT_EQ(Sum(d.intra.intra16x16ModeHist, 4), 0u);
    struct Case {
        uint8_t mbClass, type;
        int mode;
    };
    // The mode is (type - 1) mod 4, so 6 gives 1 and 12 gives 3. Type 25, I_PCM, lands in 0 by the
    // same sum, and the SI macroblock counts there too.
    for (const Case c : {Case{kMbClassI, 1, 0}, Case{kMbClassI, 6, 1}, Case{kMbClassI, 12, 3},
                         Case{kMbClassI, 24, 3}, Case{kMbClassI, 25, 0}, Case{kMbClassSI, 0, 0}}) {
        DecodeComplexityInfo e = Fresh();
        Mb m(c.mbClass, c.type);
        e.accumulateComplexityForIntraMB(&m.mb);
        EXPECT_EQ(e.intra.intra16x16ModeHist[c.mode], 1u) << int{c.type};
        EXPECT_EQ(Sum(e.intra.intra16x16ModeHist, 4), 1u);
        EXPECT_EQ(Sum(e.intra.intra4x4ClassHist, 3), 0u);
        EXPECT_EQ(e.lumaSamples, 0u);  // only the histograms
    }
}

TEST(DecodeComplexityInfo, PartitionsByShapeAndInterpolationClass) {
    // The bi-predicted 16x8 partition of (1,0) and (2,2): classes 1 and 3 in row 1.
    {
        DecodeComplexityInfo d = Fresh();
        Mb m(kMbClassB, 12);  // B_Bi_Bi_16x8
        // The second partition uses list 1 alone. Its list 0 vector of (0,0) must not be read, or
        // the horizontal minimum would be 0 instead of 1.
        m.Vector(0, kPredBi, 1, 0, 2, 2).Vector(1, kPredL1, 0, 0, 4, 5);
        d.AccumulateMbComplexity(&m.mb, 0);
        // The class follows from the quarter-sample fraction: (4,5) leaves (0,1), fractional in
        // one direction just as (1,0) is. A vector fractional in both directions falls in class 3
        // if it is (2,2) and in class 2 if it is (1,1), as used below.
        EXPECT_EQ(d.inter.partInterpCount[1][1], 2u);  // (1,0) and (4,5)
        EXPECT_EQ(d.inter.partInterpCount[1][3], 1u);
        EXPECT_EQ(Sum(&d.inter.partInterpCount[0][0], 16), 3u);
        EXPECT_EQ(d.inter.mvMin.horizontal, 1);
        EXPECT_EQ(d.inter.mvMax.vertical, 5);
    }
    struct Case {
        uint8_t mbClass, type;
        bool inference;
        int row;  // -1 nothing counted, 4 the P_Skip counts
        uint32_t vectors;
    };
    // Rows are 0 for 16x16, 1 for 16x8, 2 for 8x16 and 3 for 8x8. Direct and skipped B macroblocks
    // count as four 8x8 partitions with 8x8 inference; without it they split finer and are left
    // out.
    const std::vector<Case> cases = {
        {kMbClassP, 0, true, 0, 1},      {kMbClassP, 1, true, 1, 2},     {kMbClassP, 2, true, 2, 2},
        {kMbClassB, 4, true, 1, 2},      {kMbClassB, 5, true, 2, 2},     {kMbClassB, 21, true, 2, 2},
        {kMbClassB, 1, true, 0, 1},      {kMbClassPSkip, 0, true, 4, 1}, {kMbClassBSkip, 0, true, 3, 4},
        {kMbClassB, 0, true, 3, 4},      {kMbClassB, 0, false, -1, 0},  {kMbClassBSkip, 0, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.mbClass} << "/" << int{c.type} << " inference " << c.inference);
        DecodeComplexityInfo d = Fresh();
        Mb m(c.mbClass, c.type, c.inference);
        // Every partition gets one list 0 vector of class 2, even for bi-predicted types, so the
        // vectors counted equal the partitions. All 16 are set because the number in use depends
        // on the type and the inference flag.
        for (int p = 0; p < 16; ++p)
            m.Vector(p, kPredL0, 1, 1);
        d.AccumulateMbComplexity(&m.mb, 3);
        const uint32_t* row = c.row == 4 ? d.inter.pskipInterpCount : c.row >= 0 ? d.inter.partInterpCount[c.row] : nullptr;
        EXPECT_EQ(Sum(&d.inter.partInterpCount[0][0], 16) + Sum(d.inter.pskipInterpCount, 4), c.vectors);
        if (row) {
            EXPECT_EQ(row[2], c.vectors);
        }
        // Whatever is counted of the partitions, the macroblock itself always is.
        EXPECT_EQ(d.inter.mbCount, 1u);
        EXPECT_EQ(d.inter.bits, 3u);
        EXPECT_EQ(d.lumaSamples, 256u);
    }
    // P_8x8 with a sub-8x8 partition: more than four partitions, none counted.
    {
        DecodeComplexityInfo d = Fresh();
        Mb m(kMbClassP, 3);
        m.header.subMbType[0] = 1;  // 8x4
        // The constructor derived the partitions before subMbType was set, so they must be derived
        // again: 2 + 1 + 1 + 1 = 5.
        ASSERT_EQ(SetPredInfo(1, 1, &m.header, m.pred.get()), 0);
        EXPECT_EQ(m.pred->interParts.numParts, 5);
        EXPECT_EQ(AnalyzeInterParts(&m.mb, d.inter.partInterpCount, d.inter.pskipInterpCount,
                                    &d.inter.largeVerticalMvArea, &d.inter.mvMin, &d.inter.mvMax),
                  nullptr);
        // The partitions are left out, but the macroblock and its residual bin are still counted.
        d.AccumulateMbComplexity(&m.mb, 0);
        EXPECT_EQ(Sum(&d.inter.partInterpCount[0][0], 16), 0u);
        EXPECT_EQ(d.inter.mbCount, 1u);
        EXPECT_EQ(d.inter.coded8x8Hist[0], 1u);
    }
}

TEST(DecodeComplexityInfo, FarVerticalVectorsCountTheirArea) {
    struct Case {
        int16_t vertical;
        bool counted;
    };
    // The cases fit a limit of 28 whole samples after rounding down: -111 / 4 = -27.75 becomes -28
    // and counts, while 111 / 4 = 27.75 becomes 27 and does not. Hence the two signs differ.
    for (const Case c : {Case{-112, true}, Case{-111, true}, Case{-108, false}, Case{108, false},
                         Case{111, false}, Case{112, true}}) {
        DecodeComplexityInfo d = Fresh();
        Mb m(kMbClassP, 2);  // 8x16: 128 samples a partition
        m.Vector(0, kPredL0, 0, c.vertical).Vector(1, kPredL0, 0, 0);
        d.accumulateComplexityForInterMB(&m.mb);
        EXPECT_EQ(d.inter.largeVerticalMvArea, c.counted ? 128u : 0u) << c.vertical;
        EXPECT_EQ(d.inter.mbCount, 1u);
    }
    // Both vectors of a bi partition are tested: a 16x16 partition counts twice.
    DecodeComplexityInfo d = Fresh();
    Mb m(kMbClassB, 3);
    m.Vector(0, kPredBi, 0, 200, 0, -200);
    d.accumulateComplexityForInterMB(&m.mb);
    EXPECT_EQ(d.inter.largeVerticalMvArea, 512u);
}

TEST(DecodeComplexityInfo, TheModeDecisionPenaltyIsNone) {
    DecodeComplexityInfo d = Fresh();
    Mb m(kMbClassP, 0);
    EXPECT_EQ(d.CalculateMbComplexity(&m.mb), 0u);
}

// ---- Our decoder's statistics of the fixtures, against ffmpeg's macroblock report ----------

struct ReportedPicture {
    char type = '?';
    std::vector<std::string> mbs;  // "QQtp": QP, prediction char, partition char
};

// `ffmpeg -debug mb_type+qp` of each picture in display order (make_fixtures.sh).
std::vector<ReportedPicture> ReadMbTypes(const std::string& name) {
    std::ifstream in(VISTREL_TEST_DATA "/codecs/h264/" + name + ".mbtypes.txt");
    std::vector<ReportedPicture> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("picture ", 0) == 0) {
            out.emplace_back();
            out.back().type = line[8];
            continue;
        }
        // Anything before the first picture line is skipped, since no record exists yet to take
        // it.
        if (out.empty()) continue;
        // Cells are five columns wide with four in use. The bound accepts a last cell of three
        // characters, where a blank partition character is absent at the line end, and the padding
        // restores it so that index 3 can be read.
        for (size_t i = 0; i + 3 < line.size() + 1; i += 5) {
            std::string cell = line.substr(i, 5);
            while (cell.size() < 4) cell += ' ';
            if (cell[0] != ' ') out.back().mbs.push_back(cell);
        }
    }
    return out;
}

struct Expected {
    uint32_t mbs = 0, intra = 0, i16x16 = 0, intraNxN = 0, pskip = 0, qpSum = 0;
    uint32_t row0 = 0, row1 = 0, row2 = 0;  // vectors; rows 1 and 2 in P pictures only
};

// Macroblocks that match none of the tests below, such as direct ones, add only to the total and
// the QP sum.
Expected Expect(const ReportedPicture& p) {
    Expected e;
    for (const std::string& c : p.mbs) {
        ++e.mbs;
        e.qpSum += static_cast<uint32_t>(std::stoi(c.substr(0, 2)));
        const char pred = c[2], part = c[3];
        if (pred == 'i' || pred == 'I' || pred == 'P') {
            ++e.intra;
            e.i16x16 += pred != 'i';
            e.intraNxN += pred == 'i';
            continue;
        }
        if (pred == 'S') ++e.pskip;
        // X means both lists, so one 16x16 partition adds two vectors.
        const uint32_t lists = pred == 'X' ? 2 : 1;
        if ((pred == '>' || pred == '<' || pred == 'X') && part == ' ') e.row0 += lists;
        if (pred == '>' && part == '-') e.row1 += 2;
        if (pred == '>' && part == '|') e.row2 += 2;
    }
    return e;
}

void CheckFixture(const std::string& name, bool checkNxN) {
    SCOPED_TRACE(name);
    const std::vector<H264Sample> samples =
        SplitAnnexBIntoPictures(ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + name + ".264"));
    const std::vector<ReportedPicture> reported = ReadMbTypes(name);
    // Pictures are paired by position, so both lists must be equally long.
    ASSERT_EQ(samples.size(), reported.size());
    H264TestDecoder d;
    ASSERT_EQ(d.Open(samples[0]), 0);
    PictureLevelDeco* picture = d.instance()->picture;
    // Both steps come after Open, which provides the instance, and before the first picture is
    // pushed, so that the statistics and the frame count cover every sample.
    picture->measureComplexity = 25;
    picture->dpbModel.Init();
    std::vector<DecodeComplexityInfo> stats;
    std::vector<uint8_t> types;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(d.Push(samples[i], static_cast<int32_t>(i + 1)), 0);
        // The decoder keeps one record that holds the latest picture, so it is copied after each
        // push.
        stats.push_back(picture->complexity);
    }
    // Decode order to display order.
    std::vector<size_t> order(samples.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const auto& pics = d.pictures();
    ASSERT_EQ(pics.size(), samples.size());
    // The report is in display order but the statistics are in decode order. Picture order counts
    // restart at each IDR picture, so the IDR period is compared first. After the sort, order[k]
    // is the decode index of the picture shown k-th.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pics[a].idrPeriod != pics[b].idrPeriod ? pics[a].idrPeriod < pics[b].idrPeriod
                                                      : pics[a].poc < pics[b].poc;
    });
    uint32_t interPictures = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "display " << k << " " << reported[k].type);
        const DecodeComplexityInfo& s = stats[order[k]];
        const Expected e = Expect(reported[k]);
        EXPECT_EQ(s.lumaSamples, 256 * e.mbs);
        EXPECT_EQ(s.qpSum, e.qpSum);
        EXPECT_EQ(s.inter.mbCount, e.mbs - e.intra);
        EXPECT_EQ(Sum(s.intra.intra16x16ModeHist, 4), e.i16x16);
        if (checkNxN) {
            EXPECT_EQ(Sum(s.intra.intra4x4ClassHist, 3), 16 * e.intraNxN);
        }
        // Each macroblock takes one bin of the residual histogram, bin 0 if nothing is coded, so
        // the sums equal the macroblock counts.
        EXPECT_EQ(Sum(s.intra.coded8x8Hist, 5), e.intra);
        EXPECT_EQ(Sum(s.inter.coded8x8Hist, 5), e.mbs - e.intra);
        // P_Skip has a table of its own, so these macroblocks do not appear in row 0.
        EXPECT_EQ(Sum(s.inter.pskipInterpCount, 4), reported[k].type == 'P' ? e.pskip : 0u);
        EXPECT_EQ(Sum(s.inter.partInterpCount[0], 4), e.row0);
        if (reported[k].type == 'P') {
            EXPECT_EQ(Sum(s.inter.partInterpCount[1], 4), e.row1);
            EXPECT_EQ(Sum(s.inter.partInterpCount[2], 4), e.row2);
        }
        EXPECT_GT(s.headerBits, 0u);
        interPictures += reported[k].type != 'I';
        const uint8_t type = reported[k].type == 'I' ? kI : reported[k].type == 'B' ? kB : kP;
        EXPECT_GT(s.CalculateFrameDecodeTimeInUsec(type), 0u);
    }
    EXPECT_GT(interPictures, 0u);
    EXPECT_EQ(picture->dpbModel.framesAdded, samples.size());
}

TEST(DecodeComplexityInfo, OurDecoderCountsTheFixturesMacroblocksAsFfmpegReportsThem) {
    CheckFixture("baseline_cavlc", true);
    CheckFixture("partitions_cavlc", true);
    CheckFixture("main_cabac_b", true);
}

}  // namespace
}  // namespace h264
