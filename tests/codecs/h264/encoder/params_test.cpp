// The encoder's parameter record: defaults, the spatial-quality and constant-quality QPs, the
// rate-controller patches, the chroma offset bands and the usage presets, each preset also
// with the options it must leave alone.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

// Checks how the encoder's parameter record is filled, from plain defaults to complete usage
// presets. Tests build a record with the two helpers here, change the inputs under study, call one
// function and compare the fields it wrote. The record carries the values while a separate flags
// record says which options the caller gave, and the presets consult both. The later preset tests
// rely on results pinned earlier: the QP for quality 767, the chroma bands, the IDR period bands
// and the rate-control patches, so a change to one of those tables usually shows up in several
// tests.
JVTLibCompParams Defaults(int16_t width = 352, int16_t height = 288) {
    JVTLibCompParams p;
    // The 0xA5 fill makes a field that the defaults skip hold a recognisable non-zero value, so a
    // test cannot pass by finding a lucky zero. Fields without a default keep this pattern in the
    // returned record, and a test that depends on one has to set it first.
    std::memset(&p, 0xA5, sizeof p);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a record.
    EXPECT_EQ(JVTLibCompParametersDefault(&p), 0);
    p.width = width;
    p.height = height;
    return p;
}

// All entries zero means that no option was given explicitly, which leaves a preset free to
// choose. Tests then set single entries of given to 1 to protect a field or to select another
// path.
JVTLibCompFlags NoFlags() {
    JVTLibCompFlags f;
    std::memset(&f, 0, sizeof f);
    return f;
}

TEST(H264EncoderParams, DefaultsLeaveUnsetFieldsAndZeroTheLimitArrays) {
    JVTLibCompParams p;
    // Filled here rather than through the helper, since the test compares width and height as the
    // defaults wrote them and the helper assigns both afterwards.
    std::memset(&p, 0xA5, sizeof p);
    ASSERT_EQ(JVTLibCompParametersDefault(&p), 0);
    EXPECT_EQ(p.width, 352);
    EXPECT_EQ(p.height, 288);
    EXPECT_EQ(p.profileRequest, 77);
    EXPECT_EQ(p.profileLevel.levelIdc, 32);
    EXPECT_EQ(p.frameLimit, 2147483647u);
    EXPECT_EQ(p.bitRate, 200000u);
    EXPECT_FLOAT_EQ(p.frameRate, 30.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.pictureQp[k], 26);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(p.dataRateLimitBits[k], 0u);
        EXPECT_EQ(p.dataRateLimitPeriods[k], 0u);
    }
    EXPECT_EQ(p.rdCandidateCount, 23);
    EXPECT_EQ(p.bExcludedPredMode, 255);
    EXPECT_EQ(p.lambdaCap, 65535);
    EXPECT_EQ(p.iFramePeriod, kAutomaticPeriod);
    EXPECT_EQ(p.idrFramePeriod, kAutomaticPeriod);
    // The field is a signed 16-bit value, so 65535 is stored as -1; the cast gives the expected
    // side the same value.
    EXPECT_EQ(p.frameMaskingStrength, static_cast<int16_t>(65535));
    EXPECT_EQ(p.spatialQuality, 767);
    EXPECT_EQ(p.decodeComplexityTarget, 36000u);
    EXPECT_EQ(p.option191, 2);
    EXPECT_EQ(p.option192, 1);
    EXPECT_EQ(p.option193, 8);
    EXPECT_EQ(p.videoFormat, 5u);
    // Without a default: left as they were.
    EXPECT_EQ(p.codedHeight, 0xA5A5);
    // One byte, two bytes and four bytes of the fill pattern are compared around here, so a
    // default added for one of these fields has to be reflected in the test.
    EXPECT_EQ(p.profileLevel.constraintSet3Flag, 0xA5);
    EXPECT_EQ(p.rcGopLength, 0xA5A5A5A5u);

    // A null record is reported with -50 and not dereferenced; the data-rate variant below follows
    // the same rule.
    EXPECT_EQ(JVTLibCompParametersDefault(nullptr), -50);
    JVTLibCompDataRateParams r;
    std::memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(JVTLibCompDataRateParametersDefault(&r), 0);
    EXPECT_EQ(r.frameNumber, 0u);
    EXPECT_FLOAT_EQ(r.frameRate, 30.0f);
    EXPECT_EQ(r.listA.count, 0u);
    EXPECT_EQ(r.listB.count, 0u);
    EXPECT_EQ(r.listC.count, 0u);
    EXPECT_EQ(r.frameBudgetFactor, 0);
    EXPECT_EQ(JVTLibCompDataRateParametersDefault(nullptr), -50);
}

// The four QP arguments are the results at qualities 1023, 768, 512 and 0, with rounded linear
// interpolation between them. Quality 640 lies halfway between 512 and 768, where 22.5 rounds to
// 23. Input outside the range is clamped: 2000 gives 12 and -5 gives 40.
TEST(H264EncoderParams, SpatialQualityToInitialQp) {
    struct Case {
        int quality, qp;
    } cases[] = {
        {767, 19}, {2000, 12}, {1024, 12}, {1023, 12}, {768, 19}, {512, 26}, {0, 40}, {-5, 40},
        // 769: 12 + (254 x 7 + 128) >> 8 = 12 + 7; 300: 26 + (14 x 212 + 256) >> 9 = 26 + 6.
        {769, 19}, {300, 32}, {640, 23},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JVTLibCompConvertSpatialQualityToPicInitQp(c.quality, 12, 19, 26, 40), c.qp) << c.quality;
}

// The two formulas agree at 768 and at 0 but differ at the top, where single pass reaches QP 7
// instead of 12. For 900 in single pass, 123 steps below 1023 on a slope of 12 per 256 add about
// 5.8 to 7, which rounds to 13.
TEST(H264EncoderParams, ConstantQualityFormulas) {
    struct Case {
        uint16_t quality;
        ConstantQualityFormula formula;
        int qp;
    } cases[] = {
        {1023, ConstantQualityFormula::kBroadcasting, 12}, {768, ConstantQualityFormula::kBroadcasting, 19},
        {512, ConstantQualityFormula::kBroadcasting, 26},  {0, ConstantQualityFormula::kBroadcasting, 40},
        {2000, ConstantQualityFormula::kBroadcasting, 12}, {1023, ConstantQualityFormula::kSinglePass, 7},
        {768, ConstantQualityFormula::kSinglePass, 19},    {900, ConstantQualityFormula::kSinglePass, 13},
        {0, ConstantQualityFormula::kSinglePass, 40},      {5000, ConstantQualityFormula::kSinglePass, 7},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Defaults();
        JVTLibCompFlags f = NoFlags();
        f.given[kFlag110] = 1;
        p.spatialQuality = c.quality;
        // The pass count and the frame limit get values unlike the expected results or defaults,
        // so the checks below show that the passes are forced to 1 and that the rate-control GOP
        // length is taken from the frame limit.
        p.multipassPasses = 5;
        p.frameLimit = 99;
        JVTLibCompSetConstantQuality(&p, &f, c.formula);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(p.pictureQp[k], c.qp) << c.quality;
        EXPECT_EQ(p.bitRate, 0u);
        EXPECT_EQ(p.rateControlMode, 0);
        EXPECT_EQ(p.rcGopLength, 99u);
        EXPECT_EQ(p.multipassPasses, 1);
    }
    // Without "-110" the quality goes back to 767.
    JVTLibCompParams p = Defaults();
    JVTLibCompFlags f = NoFlags();
    // Quality 0 would give QP 40 if it were used, so 19 below proves that the value was replaced
    // before the conversion.
    p.spatialQuality = 0;
    JVTLibCompSetConstantQuality(&p, &f, ConstantQualityFormula::kBroadcasting);
    EXPECT_EQ(p.spatialQuality, 767);
    EXPECT_EQ(p.pictureQp[0], 19);
}

// The rows sit on the edges of the bands. Periods 0 and 1 behave alike, 4 and 5 both give 3, 6 and
// 31 keep the period as GOP length with a budget of 5, and from 32 on, the automatic period
// included, GOP and budget are both 31. The ratio drops from 1.5 to 1.25 between 5 and 6.
TEST(H264EncoderParams, BroadcastingPatchByIdrPeriod) {
    struct Case {
        uint32_t period, budget, gop;
        float ratio;
    } cases[] = {
        {1, 1, 1, 1.5f}, {0, 1, 1, 1.5f}, {2, 2, 2, 1.5f}, {4, 3, 3, 1.5f}, {5, 3, 3, 1.5f},
        {6, 5, 6, 1.25f}, {31, 5, 31, 1.25f}, {32, 31, 31, 1.25f}, {kAutomaticPeriod, 31, 31, 1.25f},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Defaults();
        p.idrFramePeriod = c.period;
        JVTLibCompSetRateControlPatchParamsForBroadcasting(&p);
        EXPECT_EQ(p.intraBudgetFrames, c.budget) << c.period;
        EXPECT_EQ(p.rcGopLength, c.gop) << c.period;
        EXPECT_FLOAT_EQ(p.intraQpRatio, c.ratio) << c.period;
        EXPECT_EQ(p.rcQpLimit, 1u);
    }
}

TEST(H264EncoderParams, DefaultSinglePassPatch) {
    struct Case {
        uint32_t idr, i, gop, budget;
    } cases[] = {
        {1, 50, 1, 1}, {50, 1, 1, 1}, {kAutomaticPeriod, 10, 31, 30}, {60, 12, 12, 30}, {12, 60, 12, 30}, {12, 12, 12, 30},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Defaults();
        p.idrFramePeriod = c.idr;
        p.iFramePeriod = c.i;
        // Starts away from 1.5 to show that the patch overwrites the ratio whatever the caller
        // had.
        p.intraQpRatio = 3.0f;
        JVTLibCompSetRateControlPatchParamsForDefaultSinglePass(&p);
        EXPECT_EQ(p.rcGopLength, c.gop) << c.idr << " " << c.i;
        EXPECT_EQ(p.intraBudgetFrames, c.budget) << c.idr << " " << c.i;
        EXPECT_FLOAT_EQ(p.intraQpRatio, 1.5f);
    }
}

// The upper edge of each band is inclusive: 100000 still gives -8 and 100001 gives -5. A rate of 0
// and a rate above 6000000 write nothing, so the starting offset of 7, which no band produces,
// remains.
TEST(H264EncoderParams, ChromaOffsetByRateBand) {
    struct Case {
        uint32_t rate;
        int16_t offset;
    } cases[] = {{0, 7}, {1, -8}, {100000, -8}, {100001, -5}, {1500000, -5}, {1500001, -3}, {6000000, -3}, {6000001, 7}};
    for (const Case& c : cases) {
        JVTLibCompParams p = Defaults();
        JVTLibCompFlags f = NoFlags();
        p.bitRate = c.rate;
        p.chromaQpIndexOffset = 7;
        JVTLibCompSetChromaQpIndexOffset(&p, &f);
        EXPECT_EQ(p.chromaQpIndexOffset, c.offset) << c.rate;
        f.given[kFlag63] = 1;
        // Set again because the first call may have replaced it; without this the second check
        // would compare the band's offset.
        p.chromaQpIndexOffset = 7;
        JVTLibCompSetChromaQpIndexOffset(&p, &f);
        EXPECT_EQ(p.chromaQpIndexOffset, 7) << "an explicit offset stays";
    }
}

// The argument is a pixel count and the band edges are inclusive. 101376 is 352 x 288 and 921600
// is 1280 x 720, the sizes from which the preset tests below get 150 and 90.
TEST(H264EncoderParams, AutomaticIdrPeriodBands) {
    EXPECT_EQ(JVTLibCompAutomaticIdrPeriod(101376), 150u);
    EXPECT_EQ(JVTLibCompAutomaticIdrPeriod(101377), 120u);
    EXPECT_EQ(JVTLibCompAutomaticIdrPeriod(460800), 120u);
    EXPECT_EQ(JVTLibCompAutomaticIdrPeriod(921600), 90u);
    EXPECT_EQ(JVTLibCompAutomaticIdrPeriod(921601), 60u);
}

// Orientation matters as well as area: 176 x 144 and 144 x 176 have the same 25344 pixels but take
// 1 and 4 slices, and 320 x 240 differs from 240 x 320 in the same way. The two largest rows, 640
// x 480 and its portrait form, expect identical settings.
TEST(H264EncoderParams, TolvixBySize) {
    struct Case {
        int16_t width, height;
        uint32_t slices, bitRate;
        uint8_t refresh, candidates, motion, p16x16, pNoSub, intra16;
        uint32_t searchRange;
    } cases[] = {
        {352, 288, 5, 800000, 3, 1, 5, 1, 0, 0, 16},  // exactly 101376 pixels
        {176, 144, 1, 800000, 1, 4, 0, 0, 0, 0, 16},  // 25344
        {64, 64, 1, 800000, 0, 2, 0, 0, 0, 0, 48},    // 4096
        {320, 240, 5, 800000, 3, 2, 5, 0, 1, 0, 16},  // 76800: the remaining rule
        {640, 480, 8, 1500000, 2, 1, 5, 1, 0, 1, 16}, // landscape above CIF
        {144, 176, 4, 800000, 2, 2, 0, 0, 0, 0, 16},  // portrait, narrow
        {240, 320, 8, 800000, 2, 2, 5, 0, 1, 0, 16},  // portrait 160..319
        {480, 640, 8, 1500000, 2, 1, 5, 1, 0, 1, 16}, // portrait from 320
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Defaults(c.width, c.height);
        JVTLibCompFlags f = NoFlags();
        JVTLibCompSetParametersForTolvix(&p, &f);
        const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(p.sliceCount, c.slices) << at;
        EXPECT_EQ(p.bitRate, c.bitRate) << at;
        EXPECT_EQ(p.intraRefreshMode, c.refresh) << at;
        EXPECT_EQ(p.rdCandidateCount, c.candidates) << at;
        EXPECT_EQ(p.motionSearchMethod, c.motion) << at;
        EXPECT_EQ(p.p16x16Only, c.p16x16) << at;
        EXPECT_EQ(p.pNoSub8x8, c.pNoSub) << at;
        EXPECT_EQ(p.intra16x16Only, c.intra16) << at;
        EXPECT_EQ(p.precompSearchRange, c.searchRange) << at;
        EXPECT_EQ(p.numBFrames, 0) << at;
        EXPECT_EQ(p.rateControlMode, 1) << at;
        EXPECT_EQ(p.pictureQp[0], 19) << at;
        EXPECT_EQ(p.frameBudgetFactor, 2u) << at;
        // Both preset rates, 800000 and 1500000, fall in the band from 100001 to 1500000, so one
        // offset serves all rows.
        EXPECT_EQ(p.chromaQpIndexOffset, -5) << at;
    }
}

TEST(H264EncoderParams, PresetsNeverOverrideGivenOptions) {
    JVTLibCompParams p = Defaults(352, 288);
    JVTLibCompFlags f = NoFlags();
    for (JVTLibCompFlagIndex i : {kFlag20, kFlag34, kFlag40, kFlag60, kFlag26, kFlag57, kFlag15, kFlag06, kFlag30,
                                  kFlag63, kFlag103})
        f.given[i] = 1;
    // The values differ from what the preset picks at this size, for example 2 slices against 5
    // and a rate of 123456 against 800000, so an ignored flag makes a check fail.
    p.bitRate = 123456;
    p.sliceCount = 2;
    p.intraRefreshMode = 0;
    p.rdCandidateCount = 9;
    p.meWindowParam = 7;
    p.p16x16Only = 0;
    p.motionSearchMethod = 3;
    p.numBFrames = 2;
    p.rateControlMode = 2;
    // The rate above would select -5, so 4 survives only because its flag is set.
    p.chromaQpIndexOffset = 4;
    p.frameBudgetFactor = 0;
    JVTLibCompSetParametersForTolvix(&p, &f);
    EXPECT_EQ(p.bitRate, 123456u);
    EXPECT_EQ(p.sliceCount, 2u);
    EXPECT_EQ(p.intraRefreshMode, 0);
    EXPECT_EQ(p.rdCandidateCount, 9);
    EXPECT_EQ(p.meWindowParam, 7u);
    EXPECT_EQ(p.p16x16Only, 0);
    EXPECT_EQ(p.motionSearchMethod, 3);
    EXPECT_EQ(p.numBFrames, 2);
    EXPECT_EQ(p.rateControlMode, 2);
    EXPECT_EQ(p.chromaQpIndexOffset, 4);
    EXPECT_EQ(p.frameBudgetFactor, 0u);

    // The broadcasting preset keeps an explicit initial QP and IDR period.
    JVTLibCompParams b = Defaults(720, 576);
    JVTLibCompFlags bf = NoFlags();
    bf.given[kFlag08] = bf.given[kFlag22] = 1;
    b.pictureQp[0] = 30;
    b.idrFramePeriod = 25;
    JVTLibCompSetParametersForBroadcasting(&b, &bf);
    EXPECT_EQ(b.idrFramePeriod, 25u);
    // No rate was asked for: constant quality at 767, except the initial QP given.
    EXPECT_EQ(b.bitRate, 0u);
    EXPECT_EQ(b.pictureQp[0], 30);
    // Just entry 0 is protected by the given QP; this entry moves from the default 26 to the 19 of
    // quality 767.
    EXPECT_EQ(b.pictureQp[1], 19);
}

TEST(H264EncoderParams, BroadcastingRateCasesAndSizes) {
    // "-20" with a rate: controller 1, fixed periods, the patch on the automatic period.
    JVTLibCompParams p = Defaults(1280, 720);
    JVTLibCompFlags f = NoFlags();
    f.given[kFlag20] = 1;
    p.bitRate = 3000000;
    JVTLibCompSetParametersForBroadcasting(&p, &f);
    EXPECT_EQ(p.rateControlMode, 1);
    EXPECT_EQ(p.fixedPeriods, 1);
    EXPECT_EQ(p.idrFramePeriod, 90u);
    EXPECT_EQ(p.rcGopLength, 31u);  // the patch above 31
    EXPECT_EQ(p.intraBudgetFrames, 31u);
    EXPECT_EQ(p.sliceCount, 9u);
    EXPECT_EQ(p.b8x8Enable, 0);
    // 3000000 lies in the chroma band from 1500001 to 6000000.
    EXPECT_EQ(p.chromaQpIndexOffset, -3);

    // "-30" alone: the preset's own rate counts as asked for, with the caller's controller.
    JVTLibCompParams q = Defaults(176, 144);
    JVTLibCompFlags g = NoFlags();
    g.given[kFlag30] = 1;
    q.rateControlMode = 0;
    // The constant-quality fallback would overwrite this entry with 19, so finding 33 afterwards
    // shows that it did not run.
    q.pictureQp[1] = 33;
    JVTLibCompSetParametersForBroadcasting(&q, &g);
    EXPECT_EQ(q.bitRate, 800000u);
    EXPECT_EQ(q.rateControlMode, 0);
    EXPECT_EQ(q.fixedPeriods, 1);
    EXPECT_EQ(q.pictureQp[1], 33);
    EXPECT_EQ(q.sliceCount, 1u);
    EXPECT_EQ(q.rdCandidateCount, 5);
    EXPECT_EQ(q.bNoSub8x8, 1);
}

TEST(H264EncoderParams, CaptureSinglePassAndMultiPass) {
    JVTLibCompParams c = Defaults(1920, 1080);
    JVTLibCompFlags f = NoFlags();
    // Neither this nor the refresh mode is flagged as given, so the preset is free to reset both
    // to 0.
    c.rateControlMode = 1;
    c.intraRefreshMode = 2;
    JVTLibCompSetParametersForCapture(&c, &f);
    EXPECT_EQ(c.rateControlMode, 0);
    EXPECT_EQ(c.intraRefreshMode, 0);
    // 1920 x 1080 is 2073600 pixels, above the 921600 edge, hence the shortest automatic period.
    EXPECT_EQ(c.idrFramePeriod, 60u);
    EXPECT_EQ(c.bitRate, 0u);
    EXPECT_EQ(c.pictureQp[2], 19);

    JVTLibCompParams s = Defaults(352, 288);
    int seconds = 0;
    f.given[kFlag20] = 1;
    s.bitRate = 500000;
    JVTLibCompSetParametersForSinglePass(&s, &f, &seconds);
    EXPECT_EQ(seconds, 6);
    EXPECT_EQ(s.lookAheadFrames, 6);
    EXPECT_FLOAT_EQ(s.idrFramePeriodSeconds, 2.0f);
    EXPECT_EQ(s.rateControlMode, 1);
    EXPECT_EQ(s.adaptiveRateControl, 1u);
    EXPECT_EQ(s.rqRegression, 0u);
    EXPECT_EQ(s.limitQpJumps, 1u);
    EXPECT_EQ(s.idrFramePeriod, 150u);
    // The patch test gets 31 from an automatic IDR period, so 150 here means the preset resolves
    // the period for the picture size before it applies the patch. Swapping those steps would
    // change the GOP length.
    EXPECT_EQ(s.rcGopLength, 150u);  // the patch: the IDR period
    EXPECT_EQ(s.intraBudgetFrames, 30u);
    EXPECT_EQ(s.statistics, 0);

    JVTLibCompParams m = Defaults(352, 288);
    JVTLibCompFlags none = NoFlags();
    // Reset so that the 6 expected below must come from the multi-pass call and not from the
    // single-pass one.
    seconds = 0;
    m.frameLimit = 300;
    JVTLibCompSetParametersForMultiPass(&m, &none, &seconds);
    EXPECT_EQ(m.multipassPasses, 1);  // 10, then the constant-quality fallback's single pass
    EXPECT_EQ(m.frameMaskingStrength, 800);
    EXPECT_EQ(m.sceneCutIdrInsertion, 1);
    EXPECT_EQ(m.bitRate, 0u);
    EXPECT_EQ(m.pictureQp[0], 19);
    // With no rate asked for, the fallback takes the GOP length from the frame limit of 300, as in
    // the constant-quality test.
    EXPECT_EQ(m.rcGopLength, 300u);
    EXPECT_EQ(seconds, 6);
}

}  // namespace
}  // namespace h264
