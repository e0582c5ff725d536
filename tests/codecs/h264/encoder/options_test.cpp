// The encoder's option parser: values of each kind, the stops, the positional forms, the
// scenario blocks and the final checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/encoder/options.h"

namespace h264 {
namespace {

struct Parsed {
    int status;
    JVTLibCompParams p;
    JVTLibCompFlags f;
};

// Options as after the program name, without file names; the picture size as two tokens.
Parsed Parse(std::vector<const char*> tokens, int haveFiles = 0, int skipFirst = 0) {
    Parsed r;
    std::memset(&r.p, 0, sizeof r.p);
    JVTLibCompParametersDefault(&r.p);
    r.status = JVTLibCompParseArgs(0, haveFiles, skipFirst, static_cast<int>(tokens.size()), tokens.data(), &r.p, &r.f);
    return r;
}

TEST(H264EncoderOptions, ValuesOfEachKind) {
    Parsed r = Parse({"352", "288", "-24", "3", "2", "-1", "-21", "25.5", "-131", "70000", "-72", "0.5", "900000",
                      "1", "0", "1", "-09", "word", "-152", "1", "-34", "4", "-38", "-3", "-69", "2", "4", "6", "8"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.p.deblockMode, 3);
    EXPECT_EQ(r.p.deblockAlphaOffset, 2);
    EXPECT_EQ(r.p.deblockBetaOffset, -1);
    EXPECT_FLOAT_EQ(r.p.frameRate, 25.5f);
    EXPECT_FLOAT_EQ(r.p.peakFrameRate, 25.5f);
    EXPECT_EQ(r.p.lambdaCap, 65535);
    EXPECT_DOUBLE_EQ(r.p.bufferDuration, 0.5);
    EXPECT_EQ(r.p.maxBitRate, 900000u);
    EXPECT_EQ(r.p.partialInitialFill, 1u);
    EXPECT_EQ(r.p.keepEndMargin, 0u);
    EXPECT_EQ(r.p.iGroupLimitCheck, 1u);
    EXPECT_STREQ(r.p.multipassExclusive, "word");
    EXPECT_EQ(r.p.transform8x8, 1);
    EXPECT_EQ(r.p.sliceCount, 4u);
    EXPECT_EQ(r.p.lowDelayIntraMode, 0);
    EXPECT_EQ(r.p.cropEnable, 1);
    EXPECT_EQ(r.p.cropBottom, 8);
    for (JVTLibCompFlagIndex i : {kFlag24, kFlag21, kFlag131, kFlag72, kFlag152, kFlag34, kFlag38, kFlag69})
        EXPECT_EQ(r.f.given[i], 1) << int{i};
    EXPECT_EQ(r.f.given[kFlag20], 0);
    EXPECT_EQ(r.f.given[kFlag102Second], 0);

    // Deblocking modes other than 3 take one value.
    Parsed d = Parse({"352", "288", "-24", "2", "-20", "1000"});
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.p.deblockMode, 2);
    EXPECT_EQ(d.p.bitRate, 1000u);
}

TEST(H264EncoderOptions, DataRateLimits) {
    Parsed r = Parse({"352", "288", "-180", "2", "500000", "1000", "900000", "2000"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.p.numDataRateLimits, 2);
    EXPECT_EQ(r.p.dataRateLimitBits[0], 500000u);
    EXPECT_EQ(r.p.dataRateLimitPeriods[0], 1000u);
    EXPECT_EQ(r.p.dataRateLimitBits[1], 900000u);
    EXPECT_EQ(r.p.dataRateLimitPeriods[1], 2000u);

    std::vector<const char*> twelve = {"352", "288", "-180", "12"};
    for (int k = 0; k < 8; ++k) {
        twelve.push_back("1000");
        twelve.push_back("10");
    }
    Parsed t = Parse(twelve);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.p.numDataRateLimits, 8);
    EXPECT_EQ(t.p.dataRateLimitPeriods[7], 10u);
}

TEST(H264EncoderOptions, UsageScenarioLetters) {
    struct Case {
        const char* word;
        uint8_t scenario;
    } cases[] = {{"broadcast", 2}, {"capture", 3}, {"multi", 5}, {"single", 4}, {"t", 1}, {"x", 0}};
    for (const Case& c : cases) {
        Parsed r = Parse({"352", "288", "-101", c.word, "-06", "0"});
        ASSERT_EQ(r.status, 0) << c.word;
        EXPECT_EQ(r.p.usageScenario, c.scenario) << c.word;
    }
    // "b" ran the broadcasting preset: its CIF slices and mark; "x" ran none.
    Parsed b = Parse({"352", "288", "-101", "b"});
    EXPECT_EQ(b.p.presetMark, 1);
    EXPECT_EQ(b.p.sliceCount, 5u);
    Parsed x = Parse({"352", "288", "-101", "x"});
    EXPECT_EQ(x.p.presetMark, 0);
    EXPECT_EQ(x.p.sliceCount, 1u);
    // The conferencing scenario with B pictures is refused.
    EXPECT_EQ(Parse({"352", "288", "-101", "t", "-06", "2"}).status, -50);
}

TEST(H264EncoderOptions, StopsReturnBadArgumentAndKeepWhatWasSet) {
    struct Case {
        std::vector<const char*> tokens;
    } cases[] = {
        {{"352", "288", "-20", "5000", "-00", "-21", "10"}},  // "-00"
        {{"352", "288", "-20", "5000", "-21"}},               // a missing value
        {{"352", "288", "-20", "5000", "-24", "3", "1"}},     // mode 3 without its beta offset
        {{"352", "288", "-20", "5000", "-72", "1", "1", "2", "0", "0"}},  // third "-72" value not 0/1
        {{"352", "288", "-20", "5000", "-190", "2"}},
        {{"352", "288", "-20", "5000", "-180", "2", "1", "1", "1"}},
        {{"352", "288", "-20", "5000", "-33"}},   // method 1 is not available
        {{"-20", "5000"}},                        // no picture size
        {{"352", "288", "-20", "5000", "-110", "600", "-08", "20"}},
        {{"352", "288", "-20", "5000", "-30", "1", "-21", "0"}},  // a controller without a picture rate
        {{"352", "288", "-20", "5000", "-71", "1"}},              // masking without scene detection
        {{"352", "288", "-20", "5000", "-73", "0", "-1"}},
        {{"352", "288", "-20", "5000", "-118", "5"}},  // deeper than 4 hierarchy levels
        {{"352", "288", "-20", "5000", "640"}},         // a second picture size
    };
    for (const Case& c : cases) {
        Parsed r = Parse(c.tokens);
        std::string text;
        for (const char* t : c.tokens) text += std::string(t) + " ";
        EXPECT_EQ(r.status, -50) << text;
        EXPECT_EQ(r.p.bitRate, 5000u) << text;
    }
    // An odd width stops before the QP defaults are filled in.
    Parsed odd = Parse({"351", "288", "-08", "30"});
    EXPECT_EQ(odd.status, -50);
    EXPECT_EQ(odd.p.pictureQp[0], 30);
    EXPECT_EQ(odd.p.pictureQp[1], 26);
    Parsed even = Parse({"352", "288", "-08", "30"});
    EXPECT_EQ(even.status, 0);
    EXPECT_EQ(even.p.pictureQp[1], 30);
    EXPECT_EQ(even.p.pictureQp[3], 30);
}

// Values the stream cannot carry, and options the profile forbids, are refused with the range or
// the requirement named; the values at their ranges' ends are taken.
TEST(H264EncoderOptions, OutOfRangeValuesAreRefusedWithTheirRange) {
    struct Case {
        std::vector<const char*> tokens;
        const char* why;  // empty: taken
    } cases[] = {
        {{"-24", "3", "100", "-100"}, "-24: the alpha offset 100 is out of its range -6 to 6"},
        {{"-24", "3", "6", "-7"}, "-24: the beta offset -7 is out of its range -6 to 6"},
        {{"-24", "3", "-6", "6"}, ""},
        {{"-24", "4"}, "-24: the deblocking mode 4 is out of its range 0 to 3"},
        {{"-69", "-8", "-8", "-8", "-8"}, "-69: the left crop -8 is out of its range 0 to 4096"},
        {{"-69", "1000", "1000", "1000", "1000"},
         "-69: the crop offsets (left + right below 176, top + bottom "
         "below 144 at 352x288) would leave no picture"},
        {{"-69", "100", "75", "0", "143"}, ""},
        {{"-69", "100", "76", "0", "0"}, "would leave no picture"},
        {{"-153", "200"},
         "-153: profile 200 is none of 66 (Baseline), 77 (Main), 88 (Extended) and 100 (High)"},
        {{"-153", "0"}, "-153: profile 0 is none of"},
        {{"-151", "2"}, "-151: monochrome 2 is out of its range 0 to 1"},
        {{"-151", "1", "-153", "66"},
         "-151 1: monochrome coding needs High profile (-153 100), not profile 66"},
        {{"-151", "1", "-153", "77"}, "needs High profile"},
        {{"-93"}, "-93: intra 8x8 alone needs High profile and the 8x8 transform (-153 100 -152 1)"},
        {{"-93", "-153", "100"}, "-93: intra 8x8 alone needs"},
        {{"-93", "-153", "100", "-152", "1"}, ""},
        {{"-30", "300", "-20", "1000"}, "-30: the rate-control mode 300 is out of its range 0 to 255"},
        {{"-20", "5000", "-21"}, "-21 needs 1 value"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> tokens{"352", "288"};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        std::string text;
        for (const char* t : c.tokens)
            text += std::string(t) + " ";
        JVTLibCompParams p;
        std::memset(&p, 0, sizeof p);
        JVTLibCompParametersDefault(&p);
        std::string why = "left over";
        const int status = JVTLibCompParseArgsWithReason(0, 0, 0, static_cast<int>(tokens.size()),
                                                         tokens.data(), &p, nullptr, &why);
        if (*c.why == 0) {
            EXPECT_EQ(status, 0) << text << why;
            EXPECT_EQ(why, "") << text;
        } else {
            EXPECT_EQ(status, -50) << text;
            EXPECT_NE(why.find(c.why), std::string::npos) << text << ": " << why;
        }
    }
    // Monochrome without a profile asks for High; the 8x8 transform and monochrome pictures are
    // cleared by the validation below High (as a profile set after the parse may leave them).
    Parsed m = Parse({"352", "288", "-151", "1"});
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.p.profileRequest, 100);
}

// A rate controller chosen by "-30" alone budgets over a group of pictures as the presets do, not
// over a group of one (which spent the whole budget on each picture as on an intra picture).
TEST(H264EncoderOptions, RateControllerGroupOfPictures) {
    struct Case {
        std::vector<const char*> tokens;
        uint32_t group;
    } cases[] = {
        {{"-30", "32", "-20", "1000000"}, 31},
        {{"-30", "1", "-20", "1000000", "-22", "12"}, 12},
        {{"-30", "1", "-20", "1000000", "-22", "60", "-23", "15"}, 15},
        {{"-30", "32", "-20", "1000000", "-22", "1"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<const char*> tokens{"352", "288"};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        Parsed r = Parse(tokens);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.p.rcGopLength, c.group) << c.tokens[1];
    }
}

TEST(H264EncoderOptions, PositionalFormsOfTheStandaloneFront) {
    // The program name skipped, then input, output, size and the frame limit.
    Parsed r = Parse({"encoder", "in.yuv", "out.264", "176", "144", "30", "-20", "64000"}, 1, 1);
    ASSERT_EQ(r.status, 0);
    EXPECT_STREQ(r.p.inputName, "in.yuv");
    EXPECT_STREQ(r.p.outputName, "out.264");
    EXPECT_EQ(r.p.width, 176);
    EXPECT_EQ(r.p.height, 144);
    EXPECT_EQ(r.p.frameLimit, 30u);
    EXPECT_EQ(r.p.bitRate, 64000u);
    EXPECT_EQ(r.f.given[kFlagFileNames], 1);
    EXPECT_EQ(r.f.given[kFlagPictureSize], 1);
    // Without a frame count the limit is 0.
    Parsed n = Parse({"encoder", "in.yuv", "out.264", "176", "144", "-20", "64000"}, 1, 1);
    ASSERT_EQ(n.status, 0);
    EXPECT_EQ(n.p.frameLimit, 0u);
    // Files expected but a name missing.
    EXPECT_EQ(Parse({"encoder", "in.yuv", "out.264", "176"}, 1, 1).status, -50);
    // Without file names both are null.
    Parsed none = Parse({"176", "144"});
    EXPECT_EQ(none.p.inputName, nullptr);
    EXPECT_EQ(none.p.outputName, nullptr);
    // A null token ends the scan.
    Parsed stop = Parse({"176", "144", nullptr, "-20", "1"});
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(stop.p.bitRate, 200000u);
}

TEST(H264EncoderOptions, FieldCodingPeriods) {
    struct Case {
        const char* period;
        uint32_t coded;
    } cases[] = {{"12", 10}, {"30", 30}, {"1", 1}, {"0", 63}, {"3", 6}, {"8388608", 63}, {"13", 10}};
    for (const Case& c : cases) {
        Parsed r = Parse({"720", "576", "-150", "1", "-22", c.period, "-06", "2"});
        ASSERT_EQ(r.status, 0) << c.period;
        EXPECT_EQ(r.p.idrFramePeriod, c.coded) << c.period;
        EXPECT_EQ(r.p.codedHeight, 288);
        EXPECT_EQ(r.p.numBPictures, 4);
        EXPECT_EQ(r.p.activeRefCount, 4);
        EXPECT_EQ(r.p.iFramePeriod, kAutomaticPeriod);
    }
    EXPECT_EQ(Parse({"720", "578", "-150", "1"}).status, -50);
}

TEST(H264EncoderOptions, FinalSettings) {
    // Hierarchy levels set the B counts.
    Parsed h = Parse({"352", "288", "-118", "4"});
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.p.numBFrames, 7);
    EXPECT_EQ(h.p.numBPictures, 7);
    // Look-ahead and history from seconds.
    Parsed l = Parse({"352", "288", "-21", "25", "-88", "1.5", "-77", "2", "-06", "3"});
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.p.lookAheadFrames, 37);
    EXPECT_EQ(l.p.historyFrames, 47);
    // Direct 8x8 inference from the sub-8x8 restrictions, and B 8x8 back on.
    Parsed d = Parse({"352", "288", "-67", "-56"});  // block E turns B 8x8 off
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.p.direct8x8Inference, 1);
    EXPECT_EQ(d.p.b8x8Enable, 1);
    Parsed t = Parse({"352", "288", "-44", "0", "-56"});
    EXPECT_EQ(t.p.direct8x8Inference, 0);
    // B pictures off for two pictures and for an I period of 1.
    EXPECT_EQ(Parse({"352", "288", "-70", "2"}).p.numBFrames, 0);
    EXPECT_EQ(Parse({"352", "288", "-23", "1"}).p.numBFrames, 0);
    EXPECT_EQ(Parse({"352", "288", "-70", "3"}).p.numBFrames, 1);
    // The single-pass controller turns on scene detection with a look-ahead.
    Parsed s = Parse({"352", "288", "-30", "2", "-72", "1", "0", "0", "0", "0"});
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.p.motionSceneDetection, 1);
    EXPECT_EQ(s.p.lookAheadFrames, 1);
    EXPECT_EQ(s.p.lastPassIntraToInter, 1);
    // Version 2 with a buffer checks its pictures against it too, unless told not to (-138 0);
    // without a buffer there is nothing to check.
    const struct {
        std::vector<const char*> tokens;
        uint8_t check;
    } buffered[] = {
        {{"-30", "32", "-20", "1000000", "-72", "0.5", "1000000", "0", "0", "0"}, 1},
        {{"-101", "s", "-20", "1000000", "-72", "0.5", "1000000", "0", "0", "0"}, 1},
        {{"-30", "32", "-20", "1000000", "-72", "0.5", "1000000", "0", "0", "0", "-138", "0"}, 0},
        {{"-30", "32", "-20", "1000000"}, 0},
    };
    for (const auto& c : buffered) {
        std::vector<const char*> tokens{"352", "288"};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        const Parsed r = Parse(tokens);
        ASSERT_EQ(r.status, 0) << c.tokens.size();
        EXPECT_EQ(r.p.lastPassIntraToInter, c.check) << c.tokens.size();
    }
}

TEST(H264EncoderOptions, ScenarioBlocks) {
    // Block A for "-139" on 1920 x 1080: High profile, rate 6 Mbit/s, the single-pass scenario
    // and block G through its mark.
    Parsed a = Parse({"1920", "1080", "-139"});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.p.bitRate, 6000000u);
    EXPECT_EQ(a.p.maxBitRate, 12000000u);
    EXPECT_DOUBLE_EQ(a.p.bufferDuration, 0.1);
    EXPECT_EQ(a.p.rateControlMode, 32);
    EXPECT_EQ(a.p.profileRequest, 100);
    EXPECT_EQ(a.p.transform8x8, 1);
    EXPECT_EQ(a.p.usageScenario, 4);
    EXPECT_EQ(a.p.maxVerticalMv, 511u);
    EXPECT_EQ(a.p.motionSearchMethod, 4);  // block G above 135168 pixels
    EXPECT_EQ(a.p.sliceCount, 8u);
    EXPECT_EQ(a.p.deblockQpThreshold, 20);
    EXPECT_EQ(a.f.given[kFlag101], 1);
    EXPECT_EQ(a.f.given[kFlag74], 1);
    // "-142" on 352 x 288: Baseline, the multipass scenario.
    Parsed a2 = Parse({"352", "288", "-142"});
    ASSERT_EQ(a2.status, 0);
    EXPECT_EQ(a2.p.profileRequest, 66);
    EXPECT_EQ(a2.p.usageScenario, 5);
    EXPECT_EQ(a2.p.bitRate, 500000u);
    EXPECT_EQ(a2.p.rateControlMode, 2);
    EXPECT_EQ(a2.p.maxVerticalMv, 255u);
    // Block E keeps an explicit slice count.
    Parsed e = Parse({"352", "288", "-67", "-34", "6"});
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(e.p.sliceCount, 6u);
    EXPECT_EQ(e.p.unevenSlices, 0u);
    EXPECT_EQ(e.p.rdCandidateCount, 5);
    // Block F's deblocking.
    Parsed f = Parse({"352", "288", "-68"});
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.p.deblockMode, 3);
    EXPECT_EQ(f.p.deblockBetaOffset, 6);
    EXPECT_EQ(f.p.bitRate, 800000u);
    // Block B with its extras on 320 x 240 sets the Baseline request and the area's rates.
    Parsed b = Parse({"320", "240", "-129"});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.p.profileRequest, 66);
    EXPECT_EQ(b.p.maxBitRate, 768000u);
    EXPECT_EQ(b.p.bitRate, 700000u);
    EXPECT_EQ(b.p.usageScenario, 6);
    EXPECT_EQ(b.p.rateControlMode, 32);
}

}  // namespace
}  // namespace h264
