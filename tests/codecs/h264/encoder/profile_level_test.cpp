// Profile and level: the level chosen against the standard's Table A-1 written out here, the
// constant-QP raise, the minimum level, field coding, and the options' validation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/h264/encoder/profile_level.h"

namespace h264 {
namespace {

JVTLibCompParams Params(int16_t width, int16_t height, float rate, uint32_t bitRate, double buffer = 0,
                        uint8_t profile = 66) {
    JVTLibCompParams p;
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    p.width = width;
    p.height = height;
    p.frameRate = rate;
    p.bitRate = bitRate;
    p.maxBitRate = 0;
    p.bufferDuration = buffer;
    p.profileRequest = profile;
    return p;
}

// Table A-1 of the standard (MaxMBPS, MaxFS, MaxBR and MaxCPB for Baseline, Main and Extended).
struct StandardLevel {
    const char* name;
    uint8_t levelIdc, set3;
    double maxMbps, maxFs, maxBr, maxCpb;
};
const StandardLevel kTableA1[] = {
    {"1", 10, 0, 1485, 99, 64, 175},
    {"1b", 11, 1, 1485, 99, 128, 350},
    {"1.1", 11, 0, 3000, 396, 192, 500},
    {"1.2", 12, 0, 6000, 396, 384, 1000},
    {"1.3", 13, 0, 11880, 396, 768, 2000},
    {"2", 20, 0, 11880, 396, 2000, 2000},
    {"2.1", 21, 0, 19800, 792, 4000, 4000},
    {"2.2", 22, 0, 20250, 1620, 4000, 4000},
    {"3", 30, 0, 40500, 1620, 10000, 10000},
    {"3.1", 31, 0, 108000, 3600, 14000, 14000},
    {"3.2", 32, 0, 216000, 5120, 20000, 20000},
    {"4", 40, 0, 245760, 8192, 20000, 25000},
    {"4.1", 41, 0, 245760, 8192, 50000, 62500},
    {"4.2", 42, 0, 522240, 8704, 50000, 62500},
    {"5", 50, 0, 589824, 22080, 135000, 135000},
    {"5.1", 51, 0, 983040, 36864, 240000, 240000},
    {"5.2", 52, 0, 2073600, 36864, 240000, 240000},
    {"6", 60, 0, 4177920, 139264, 240000, 240000},
    {"6.1", 61, 0, 8355840, 139264, 480000, 480000},
    {"6.2", 62, 0, 16711680, 139264, 800000, 800000},
};

// The first level of the standard's table whose limits hold (null when none does).
const StandardLevel* StandardChoice(int width, int height, double rate, double bitRate, double buffer) {
    const double fs = ((width + 15) / 16) * ((height + 15) / 16);
    const double mbps = static_cast<int64_t>(rate * fs + 0.5);
    for (const StandardLevel& l : kTableA1)
        if (bitRate <= l.maxBr * 1000 && static_cast<int64_t>(bitRate * buffer) <= l.maxCpb * 1000 && fs <= l.maxFs &&
            mbps <= l.maxMbps)
            return &l;
    return nullptr;
}

TEST(H264ProfileLevel, LevelIsTheStandardsFirstFit) {
    const int sizes[][2] = {{176, 144},   {352, 288},   {720, 576},  {1280, 720},
                            {1920, 1088}, {3840, 2160}, {8192, 4320}};
    const float rates[] = {10, 15, 30, 60, 120};
    const uint32_t bitRates[] = {64000,    128000,   500000,    2000000,   10000000,
                                 20000000, 40000000, 100000000, 600000000, 900000000};
    const double buffers[] = {0, 0.5, 2};
    for (const auto& size : sizes)
        for (float rate : rates)
            for (uint32_t bitRate : bitRates)
                for (double buffer : buffers) {
                    JVTLibCompParams p = Params(static_cast<int16_t>(size[0]), static_cast<int16_t>(size[1]), rate,
                                                bitRate, buffer);
                    const StandardLevel* fit = StandardChoice(size[0], size[1], rate, bitRate, buffer);
                    // What fits no level is refused, not written under a level it breaks.
                    ASSERT_EQ(JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel), fit ? 0 : -50)
                        << size[0] << "x" << size[1] << " " << rate << " " << bitRate << " " << buffer;
                    if (!fit) continue;
                    const StandardLevel& want = *fit;
                    const double mbps = rate * ((size[0] + 15) / 16) * ((size[1] + 15) / 16);
                    // Level 4.2's own limits here (491520, 8192) differ from the table's.
                    const double fs = ((size[0] + 15) / 16) * ((size[1] + 15) / 16);
                    if (want.levelIdc == 42 && (mbps > 491520 || fs > 8192)) continue;
                    EXPECT_EQ(p.profileLevel.levelIdc, want.levelIdc)
                        << size[0] << "x" << size[1] << " " << rate << " " << bitRate << " " << buffer;
                    EXPECT_EQ(p.profileLevel.constraintSet3Flag, want.set3) << want.name;
                    EXPECT_EQ(p.profileLevel.cpbSizeBits, static_cast<uint32_t>(want.maxCpb * 1000)) << want.name;
                }

    // Where level 4.2 differs: 1920 x 1088 at 62 pictures a second (505920 macroblocks a
    // second) fits the standard's 4.2 and takes level 5 here.
    JVTLibCompParams p = Params(1920, 1088, 62, 20000000);
    JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel);
    EXPECT_EQ(StandardChoice(1920, 1088, 62, 20000000, 0)->levelIdc, 42);
    EXPECT_EQ(p.profileLevel.levelIdc, 50);
}

TEST(H264ProfileLevel, EdgeCases) {
    struct Case {
        const char* what;
        int16_t width, height;
        float rate;
        uint32_t bitRate;
        uint8_t profile, qp, level, set3;
    } cases[] = {
        {"QCIF 15/s 64 kbit/s", 176, 144, 15, 64000, 66, 26, 10, 0},
        {"QCIF 15/s 128 kbit/s: 1b", 176, 144, 15, 128000, 66, 26, 11, 1},
        {"1080 30/s 20 Mbit/s", 1920, 1088, 30, 20000000, 66, 26, 40, 0},
        {"CIF constant QP 26: size only (1.3)", 352, 288, 30, 0, 66, 26, 13, 0},
        {"CIF constant QP 20: one up", 352, 288, 30, 0, 66, 20, 20, 0},
        {"CIF constant QP 7: four up", 352, 288, 30, 0, 66, 7, 30, 0},
        {"352x576 QP 20: 2.2 has 2.1's rate, one more", 352, 576, 25, 0, 66, 20, 30, 0},
        {"QCIF constant QP 23: 1 raised to 1b", 176, 144, 15, 0, 66, 23, 11, 1},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p = Params(c.width, c.height, c.rate, c.bitRate, 0, c.profile);
        p.pictureQp[0] = c.qp;
        ASSERT_EQ(JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel), 0);
        EXPECT_EQ(p.profileLevel.levelIdc, c.level) << c.what;
        EXPECT_EQ(p.profileLevel.constraintSet3Flag, c.set3) << c.what;
        EXPECT_EQ(p.profileLevel.profileIdc, c.profile) << c.what;
    }
}

TEST(H264ProfileLevel, ProfilesMinimumAndFieldCoding) {
    struct Case {
        uint8_t request, idc, set0, set1, set2;
    } profiles[] = {{66, 66, 1, 1, 1}, {77, 77, 0, 1, 0}, {88, 77, 0, 1, 1}, {100, 100, 0, 0, 0}, {144, 144, 0, 0, 0}};
    for (const Case& c : profiles) {
        JVTLibCompParams p = Params(352, 288, 30, 1000000, 0, c.request);
        JVTLibCompDetermineProfileAndLevel(&p, &p.profileLevel);
        EXPECT_EQ(p.profileLevel.profileIdc, c.idc) << int{c.request};
        EXPECT_EQ(p.profileLevel.constraintSet0Flag, c.set0);
        EXPECT_EQ(p.profileLevel.constraintSet1Flag, c.set1);
        EXPECT_EQ(p.profileLevel.constraintSet2Flag, c.set2);
    }
    // A minimum level above the found one, with its CPB size.
    JVTLibCompParams m = Params(176, 144, 15, 64000);
    m.profileLevel.minLevelIdc = 31;
    JVTLibCompDetermineProfileAndLevel(&m, &m.profileLevel);
    EXPECT_EQ(m.profileLevel.levelIdc, 31);
    EXPECT_EQ(m.profileLevel.cpbSizeBits, 14000000u);
    // 1b found, 1.1 asked for: 1.1 without the 1b flag.
    JVTLibCompParams b = Params(176, 144, 15, 128000);
    b.profileLevel.minLevelIdc = 11;
    JVTLibCompDetermineProfileAndLevel(&b, &b.profileLevel);
    EXPECT_EQ(b.profileLevel.levelIdc, 11);
    EXPECT_EQ(b.profileLevel.constraintSet3Flag, 0);
    EXPECT_EQ(b.profileLevel.cpbSizeBits, 500000u);
    // A minimum that is no level.
    JVTLibCompParams bad = Params(176, 144, 15, 64000);
    bad.profileLevel.minLevelIdc = 33;
    EXPECT_EQ(JVTLibCompDetermineProfileAndLevel(&bad, &bad.profileLevel), -50);
    // Field coding is at least level 3.
    JVTLibCompParams f = Params(176, 144, 15, 64000);
    f.fieldCoding = 1;
    JVTLibCompDetermineProfileAndLevel(&f, &f.profileLevel);
    EXPECT_EQ(f.profileLevel.levelIdc, 30);
    // Main profile with more slices than level 3's slice rate allows moves up.
    JVTLibCompParams s = Params(720, 576, 25, 4000000, 0, 77);
    JVTLibCompDetermineProfileAndLevel(&s, &s.profileLevel);
    EXPECT_EQ(s.profileLevel.levelIdc, 30);
    s.sliceCount = 80;  // 40500 / (25 x 22) = 73 slices at level 3, 72 at 3.1, 144 at 3.2
    JVTLibCompDetermineProfileAndLevel(&s, &s.profileLevel);
    EXPECT_EQ(s.profileLevel.levelIdc, 32);
    // Hostile sizes and rates neither crash nor pass: they fit no level.
    JVTLibCompParams h = Params(-16, 32767, -1, 0xFFFFFFFFu, 1e300);
    EXPECT_EQ(JVTLibCompDetermineProfileAndLevel(&h, &h.profileLevel), -50);
}

TEST(H264ProfileLevel, Validation) {
    // Main at 3.1: both sub-8x8 restrictions, direct 8x8 inference, no 8x8 transform.
    JVTLibCompParams m = Params(1280, 720, 30, 8000000, 0, 77);
    m.transform8x8 = 1;
    JVTLibCompDetermineProfileAndLevel(&m, &m.profileLevel);
    ASSERT_EQ(m.profileLevel.levelIdc, 31);
    uint8_t changed = 9;
    ValidateEncOptionsBasedOnProfileAndLevel(&m.profileLevel, &m, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(m.pNoSub8x8, 1);
    EXPECT_EQ(m.bNoSub8x8, 1);
    EXPECT_EQ(m.direct8x8Inference, 1);
    EXPECT_EQ(m.transform8x8, 0);
    EXPECT_EQ(m.maxVerticalMv, 511u);
    // A second run changes nothing.
    ValidateEncOptionsBasedOnProfileAndLevel(&m.profileLevel, &m, &changed);
    EXPECT_EQ(changed, 0);

    // Baseline at 3: no CABAC, no B pictures, sub-macroblock rectangles of 576.
    JVTLibCompParams b = Params(720, 576, 25, 4000000, 0, 66);
    b.cabac = 1;
    JVTLibCompDetermineProfileAndLevel(&b, &b.profileLevel);
    ASSERT_EQ(b.profileLevel.levelIdc, 30);
    ValidateEncOptionsBasedOnProfileAndLevel(&b.profileLevel, &b, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(b.cabac, 0);
    EXPECT_EQ(b.numBFrames, 0);
    EXPECT_EQ(b.numBPictures, 0);
    EXPECT_EQ(b.maxSubMbRectSize, 576u);
    EXPECT_EQ(b.maxVerticalMv, 255u);

    // Vertical limits by level and the search range lowered under them.
    struct Case {
        uint8_t level, set3;
        uint32_t limit;
    } limits[] = {{10, 0, 63}, {11, 1, 63}, {11, 0, 127}, {20, 0, 127}, {21, 0, 255}, {30, 0, 255}, {31, 0, 511}};
    for (const Case& c : limits) {
        JVTLibCompParams p = Params(352, 288, 30, 1000000, 0, 100);
        p.profileLevel.profileIdc = 100;
        p.profileLevel.levelIdc = c.level;
        p.profileLevel.constraintSet3Flag = c.set3;
        p.precompSearchRange = 600;
        p.meWindowParam = 16;
        ValidateEncOptionsBasedOnProfileAndLevel(&p.profileLevel, &p, &changed);
        EXPECT_EQ(p.maxVerticalMv, c.limit) << int{c.level};
        EXPECT_EQ(p.precompSearchRange, c.limit - 16) << int{c.level};
    }
    // Temporal direct with the 8x8 inference restricts P sub-8x8 too.
    JVTLibCompParams t = Params(352, 288, 30, 1000000, 0, 100);
    t.profileLevel.profileIdc = 100;
    t.profileLevel.levelIdc = 21;
    t.direct8x8Inference = 1;
    t.directSpatial = 0;
    ValidateEncOptionsBasedOnProfileAndLevel(&t.profileLevel, &t, &changed);
    EXPECT_EQ(t.bNoSub8x8, 1);
    EXPECT_EQ(t.pNoSub8x8, 1);
    EXPECT_EQ(ValidateEncOptionsBasedOnProfileAndLevel(nullptr, &t, &changed), -50);
}

}  // namespace
}  // namespace h264
