// The compressor instance and the coding of pictures through it: the parameter sets it
// builds (with num_ref_frames held to the standard's 16 and the level's DPB), the
// configurations it refuses, the slice-job split, the claiming of slice contexts, and intra
// pictures coded by DoCompress over a table of configurations, whose slices (framed with the
// compressor's own parameter sets) ffmpeg decodes with -err_detect explode and no message to
// the encoder's in-place reconstruction, as does our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/encoder/multipass/pass_control.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/endian.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/motion/frame_motion.h"
#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/h264_frames.h"
#include "tests/support/h264_walker.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

JVTLibCompParams Params(int width, int height) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 31;
    p.cabac = 0;
    p.transform8x8 = 0;
    p.deblockMode = 1;
    p.sliceCount = 1;
    p.unevenSlices = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.activeRefCount = 1;
    p.scalingMatrix = 0;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 26;
    return p;
}

struct Compressor {
    InstanceCompStruct* c = nullptr;
    ~Compressor() { CompDispose(c); }
};

TEST(CompressorInstance, RefusesWhatTheSliceJobCannotCodeAndANullOutput) {
    JVTLibCompParams p = Params(176, 144);
    EXPECT_EQ(CompNew(&p, nullptr, 1), -50);
    p.numHierarchyLevels = 5;
    Compressor k;
    EXPECT_EQ(CompNew(&p, &k.c, 1), -50);
    EXPECT_EQ(k.c, nullptr);
}

TEST(CompressorInstance, FixedQpsAreClampedAndTheParameterSetsFollowTheParameters) {
    JVTLibCompParams p = Params(200, 120);
    p.pictureQp[1] = 60;
    p.pictureQp[2] = 0;
    p.pictureQp[3] = 30;
    p.cabac = 1;
    p.transform8x8 = 1;
    p.chromaQpIndexOffset = 20;
    p.intraRefreshMode = 1;
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 2), 0);
    EXPECT_EQ(k.c->fixedQp[0], 51);
    EXPECT_EQ(k.c->fixedQp[1], 0);
    EXPECT_EQ(k.c->fixedQp[2], 30);
    EXPECT_EQ(k.c->lastQp[0], 99u);
    const SeqParamSet& s = k.c->sps;
    EXPECT_EQ(s.pic_width_in_mbs_minus1, 12u);
    EXPECT_EQ(s.pic_height_in_map_units_minus1, 7u);
    EXPECT_EQ(s.frame_cropping_flag, 1u);
    EXPECT_EQ(s.frame_crop_right_offset, 4u);   // (208 - 200) / 2
    EXPECT_EQ(s.frame_crop_bottom_offset, 4u);  // (128 - 120) / 2
    EXPECT_EQ(s.log2_max_frame_num_minus4, 1u);
    EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, 3u);
    const PicParamSet& q = k.c->pps;
    EXPECT_EQ(q.entropy_coding_mode_flag, 1u);
    EXPECT_EQ(q.transform_8x8_mode_flag, 1);
    EXPECT_EQ(q.chroma_qp_index_offset, 12);
    EXPECT_EQ(q.constrained_intra_pred_flag, 1u);
    EXPECT_EQ(q.pic_init_qp_minus26, 2);
    EXPECT_EQ(k.c->sliceThreads.count, 2);
}

// num_ref_frames is raised to the active count but never past 16 or what the level's DPB
// holds of pictures of that size.
TEST(CompressorInstance, ReferenceCountsStayWithinTheStandardAndTheLevel) {
    struct Row {
        int width, height;
        uint8_t level, active, bFrames, spatial;
        uint32_t numRefFrames, activeOut;
    };
    const Row rows[] = {
        {176, 144, 30, 32, 0, 1, 16, 16},   // CIF-sized DPB of level 3 holds 20: the standard's 16
        {1920, 1080, 40, 32, 0, 1, 4, 4},   // level 4 holds four 1080p frames
        {1920, 1080, 40, 2, 1, 0, 3, 2},    // temporal direct adds one
        {1920, 1080, 40, 4, 1, 0, 4, 4},    // ... but not past the level
        {176, 144, 30, 1, 0, 1, 2, 1},      // the default 2
    };
    for (const Row& r : rows) {
        JVTLibCompParams p = Params(r.width, r.height);
        p.profileLevel.levelIdc = r.level;
        p.activeRefCount = r.active;
        p.numBFrames = r.bFrames;
        p.directSpatial = r.spatial;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        EXPECT_EQ(k.c->sps.num_ref_frames, r.numRefFrames) << r.width << " active " << int(r.active);
        EXPECT_EQ(k.c->params.activeRefCount, r.activeOut);
        EXPECT_LE(k.c->pps.num_ref_idx_l0_active_minus1 + 1, k.c->sps.num_ref_frames);
    }
    EXPECT_EQ(MaxDpbFramesForLevel(11, 1, 11, 9, 1), 4u);  // level 1b: 148.5 KB, four QCIF frames
    EXPECT_EQ(MaxDpbFramesForLevel(11, 0, 11, 9, 1), 9u);  // level 1.1: 337.5 KB, nine
}

TEST(CompressorInstance, SliceJobsSplitThePictureEvenlyOrUnevenly) {
    struct Row {
        int width, height, slices, uneven;
        std::vector<int> counts;
    };
    const Row rows[] = {
        {352, 288, 10, 1, {79, 79, 79, 79, 13, 13, 14, 13, 13, 14}},
        {352, 288, 5, 1, {79, 79, 79, 79, 80}},
        {352, 288, 3, 0, {132, 132, 132}},
        {176, 144, 6, 0, {16, 17, 16, 17, 16, 17}},
        {176, 144, 0, 0, {99}},
    };
    for (const Row& r : rows) {
        JVTLibCompParams p = Params(r.width, r.height);
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        ASSERT_EQ(k.c->sliceJobs.Generate(k.c, r.slices, r.uneven, 0), 0);
        int next = 0;
        for (size_t s = 0; s < r.counts.size(); ++s) {
            const SliceJob& j = k.c->sliceJobs.records[s];
            EXPECT_EQ(j.firstMb, next) << r.slices << " slices, slice " << s;
            EXPECT_EQ(j.mbCount, r.counts[s]) << r.slices << " slices, slice " << s;
            EXPECT_GE(j.bufferSize, SliceBufferSize(j.mbCount));
            EXPECT_EQ(k.c->sliceJobs.table[s].arg, &k.c->sliceJobs.records[s]);
            next += j.mbCount;
        }
        EXPECT_EQ(next, k.c->widthInMbs * k.c->heightInMbs);
    }
}

// The substream tiles by padded size, and each substream's list-A flag: set when some slice
// of its share has no list-A entry in its range.
TEST(CompressorInstance, SubstreamTilesAndTheirListAFlags) {
    static const struct {
        uint32_t width, height, tileWidth, tileHeight;  // 0: no substreams
    } kTiles[] = {{176, 432, 176, 144}, {176, 288, 176, 144}, {176, 576, 176, 144}, {176, 144, 0, 0},
                  {176, 720, 0, 0},     {80, 128, 80, 64},    {160, 512, 160, 128}, {320, 960, 320, 240},
                  {352, 864, 352, 288}, {640, 1920, 640, 480}, {640, 2400, 0, 0},   {192, 432, 0, 0}};
    for (const auto& t : kTiles) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(SubstreamTileFor(t.width, t.height, &w, &h), t.tileWidth != 0) << t.width << "x" << t.height;
        if (t.tileWidth != 0) {
            EXPECT_EQ(w, t.tileWidth);
            EXPECT_EQ(h, t.tileHeight);
        }
    }
    static const struct {
        const char* name;
        uint32_t slices;
        bool enable;
        std::vector<uint16_t> listA;
        uint32_t flags[3];
    } kLists[] = {
        {"aSliceEachSecondMissing", 3, true, {0, 198}, {0, 1, 0}},
        {"aSliceEachAllNamed", 3, true, {0, 99, 198}, {0, 0, 0}},
        {"twoSlicesEachFirstHalfOfTheFirstMissing", 6, true, {49, 99, 150, 198, 247}, {1, 0, 0}},
        {"disabled", 3, false, {0}, {0, 0, 0}},
        {"empty", 3, true, {}, {0, 0, 0}},
    };
    for (const auto& l : kLists) {
        JVTLibCompParams p = Params(176, 432);
        p.usageScenario = 1;
        p.deblockMode = 0;
        p.sliceCount = l.slices;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0) << l.name;
        EXPECT_EQ(k.c->substreamCount, 3u);
        EXPECT_EQ(k.c->substreamMbs, 99u);
        EXPECT_EQ(k.c->pps.deblocking_filter_control_present_flag, 1u) << "mode 0 with substreams";
        InstanceCompStruct::SliceList& a = k.c->sliceLists[0];
        a.enable = l.enable ? 1 : 0;
        a.count = static_cast<uint32_t>(l.listA.size());
        for (size_t e = 0; e < l.listA.size(); ++e) a.firstMb[e] = l.listA[e];
        SetSubstreamListAFlags(k.c);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(k.c->substreamListA[s], l.flags[s]) << l.name << " substream " << s;
    }
    // Another scenario: one substream, however the picture is laid out.
    JVTLibCompParams p = Params(176, 432);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
    EXPECT_EQ(k.c->substreamMode, 0u);
    EXPECT_EQ(k.c->substreamCount, 1u);
}

TEST(CompressorInstance, ClaimingEveryContextGivesNullAndLeavesTheMutexFree) {
    JVTLibCompParams p = Params(176, 144);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 3), 0);
    auto& t = k.c->sliceThreads;
    int32_t index[3];
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(t.GetUnusedInstance(&index[i]), &t.contexts[i]);
        EXPECT_EQ(index[i], i);
    }
    int32_t none = -7;
    EXPECT_EQ(t.GetUnusedInstance(&none), nullptr);
    EXPECT_EQ(none, -7);
    t.ReleaseInstance(1);  // takes the mutex: it would wait for ever had the null kept it
    int32_t again = -1;
    EXPECT_EQ(t.GetUnusedInstance(&again), &t.contexts[1]);
    EXPECT_EQ(again, 1);
}

TEST(CompressorQp, ClampTablesAndActivityAdaptation) {
    const struct {
        int qp;
        int pin0_51, pin12_51, pin12_45;
    } pins[] = {{-200, 0, 12, 12}, {-3, 0, 12, 12}, {0, 0, 12, 12}, {20, 20, 20, 20},
                {47, 47, 47, 45}, {60, 51, 51, 45}, {127, 51, 51, 45}, {400, 51, 51, 45}};
    for (const auto& p : pins) {
        EXPECT_EQ(PinQp(gkQpPinTab_0_51, p.qp), p.pin0_51) << p.qp;
        EXPECT_EQ(PinQp(gkQpPinTab_12_51, p.qp), p.pin12_51) << p.qp;
        EXPECT_EQ(PinQp(gkQpPinTab_12_45, p.qp), p.pin12_45) << p.qp;
    }
    const struct {
        int qp;
        double activity, average, strength;
        int expected;
    } rows[] = {
        {20, 200, 100, 1.0, 24},  // change 4 within the limit of 5
        {20, 400, 100, 1.0, 25},  // change 12 held to 5
        {20, 0, 100, 1.0, 16},    // -4
        {20, 400, 100, 0.5, 22},  // limit 0.5 x 20 / 4 = 2
        {8, 200, 100, 1.0, 12},   // never below 12
        {50, 400, 100, 1.0, 51},  // nor above 51
        {30, 500, 0, 1.0, 30},    // no average: no change
        {5, 500, -1, 1.0, 12},
    };
    for (const auto& r : rows)
        EXPECT_EQ(AdjustMbQp(r.qp, r.activity, r.average, r.strength), r.expected)
            << r.qp << " " << r.activity << "/" << r.average << " strength " << r.strength;
}

TEST(CompressorQp, PictureActivityAndTheRateControllersLimits) {
    const struct {
        int qp;
        uint32_t activity, reference, perCount, packed;
        int expected;
    } activity[] = {
        {28, 200, 100, 0, 0, 35},     // +min(7 x 100 / 100, 7)
        {28, 150, 100, 0, 0, 31},     // +7 x 50 / 100
        {28, 50, 100, 0, 0, 18},      // -(50 x 21 - 50) / 100
        {28, 100, 100, 0, 0, 28},     // -(0 - 50) / 100 truncates to 0
        {28, 99, 100, 0, 0, 28},      // -(21 - 50) / 100 likewise
        {28, 0, 0, 0, 0, 28},         // no reference
        {28, 0, 65535, 0, 0, 28},     // the off pattern
        {28, 100000, 1, 0, 0, 35},    // the activity held to 65535, the rise to q4
        {28, 100, 100, 2, 0x13, 34},  // + 2 x 3
        {50, 200, 100, 0, 0, 51},
        {3, 0, 100, 0, 0, 2},         // -(100 x 2 - 50) / 100
    };
    for (const auto& r : activity)
        EXPECT_EQ(PictureQpForActivity(r.qp, r.activity, r.reference, r.perCount, r.packed), r.expected)
            << r.qp << " " << r.activity << "/" << r.reference;

    // 176 x 144 at 30 pictures a second is 760,320 samples a second: 50 kbit/s is 0.066 bits a
    // sample, below the band of 0.1085; 1 Mbit/s is above it.
    const struct {
        const char* what;
        int qp;
        uint32_t sliceType;
        uint32_t last[3];  // B, P, I
        double bitRate, frameRate;
        int expected;
        bool bAt51;
    } limits[] = {
        {"B at 1.75 x the last P", 35, 1, {99, 20, 99}, 1e6, 30, 22, false},
        {"B below 1.75 x the last P", 34, 6, {99, 20, 99}, 1e6, 30, 34, false},
        {"B with no P yet", 45, 1, {99, 99, 99}, 1e6, 30, 45, false},
        {"P at a low rate", 40, 0, {99, 99, 30}, 5e4, 30, 35, false},
        {"P at a low rate, to 40", 45, 5, {99, 99, 38}, 5e4, 30, 40, false},
        {"P within 5 of the I", 35, 5, {99, 99, 30}, 5e4, 30, 35, false},
        {"P at a high rate", 45, 5, {99, 99, 30}, 1e6, 30, 45, false},
        {"P with no I yet", 45, 5, {99, 99, 99}, 5e4, 30, 45, false},
        {"I at a low rate", 40, 7, {99, 30, 99}, 5e4, 30, 35, false},
        {"B at a low rate", 45, 1, {99, 99, 30}, 5e4, 30, 37, false},
        {"B at a low rate, to 42", 51, 1, {99, 99, 40}, 5e4, 30, 42, false},
        {"B at 51", 51, 1, {99, 99, 99}, 1e6, 30, 51, true},
        {"no band at 0 pictures a second", 45, 5, {99, 99, 30}, 5e4, 0, 45, false},
        {"no band above 60", 45, 5, {99, 99, 30}, 1e3, 61, 45, false},
        // 12 pictures a second: band 0.217; 12.5: band 0.1736; 0.2 bits a sample between.
        {"12 pictures a second", 45, 5, {99, 99, 30}, 0.2 * 176 * 144 * 12, 12, 35, false},
        {"12.5 pictures a second", 45, 5, {99, 99, 30}, 0.2 * 176 * 144 * 12.5, 12.5, 45, false},
    };
    for (const auto& r : limits) {
        bool bAt51 = !r.bAt51;
        EXPECT_EQ(LimitRateControlledQp(r.qp, r.sliceType, r.last, r.bitRate, 176, 144, r.frameRate, &bAt51), r.expected)
            << r.what;
        EXPECT_EQ(bAt51, r.bAt51) << r.what;
    }
}

// ---- Pictures through the pipeline ---------------------------------------------------

struct StreamCase {
    const char* name;
    int width, height;
    bool cabac, t8;
    int slices;
    bool uneven;
    int qp;
    int intraMethod;
    bool constrained;
    int threads;
    bool noise;  // samples of noise at a low QP: macroblocks past the bound become I_PCM
    int deblockMode = 1;
    int deblockThreshold = 0;
    int alpha = 0, beta = 0;
};

// A picture with gradients, edges and noise; pictures differ by a shift.
void FillPicture(Frame* f, int width, int height, int index, bool noise, std::mt19937* rng) {
    FramePixels& p = f->pixels;
    const int w = (width + 15) & ~15, h = (height + 15) & ~15;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int xs = std::min(x, width - 1) + 3 * index, ys = std::min(y, height - 1);
            int v = noise ? static_cast<int>((*rng)() & 255)
                          : 2 * xs + ys + (((xs / 8) + (ys / 8)) % 2) * 40 + static_cast<int>((*rng)() % 9);
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = noise ? static_cast<int>((*rng)() & 255) : 128 + ((x & 1) ? 3 : -2) * ((y - x / 2) % 20);
            p.chromaOrigin[y * p.chromaStride + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
}

std::vector<uint8_t> Cropped(const Frame* f, int width, int height) {
    const FramePixels& p = f->pixels;
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) out.insert(out.end(), p.lumaOrigin + y * p.lumaStride, p.lumaOrigin + y * p.lumaStride + width);
    for (int comp = 0; comp < 2; ++comp)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) out.push_back(p.chromaOrigin[y * p.chromaStride + 2 * x + comp]);
    return out;
}

void AppendUnit(std::vector<uint8_t>* stream, uint8_t* rbsp, unsigned length) {
    std::vector<uint8_t> framed(MaxFramedNALUSize(length));
    framed.resize(BuildNALUnit(rbsp, length, framed.data()));
    stream->insert(stream->end(), framed.begin(), framed.end());
}

class CompressorStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CompressorStreams, FfmpegAndOurDecoderRebuildTheReconstruction) {
    const StreamCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = Params(c.width, c.height);
    p.cabac = c.cabac ? 1 : 0;
    p.transform8x8 = c.t8 ? 1 : 0;
    p.sliceCount = static_cast<uint32_t>(c.slices);
    p.unevenSlices = c.uneven ? 1 : 0;
    p.pictureQp[1] = static_cast<uint8_t>(c.qp);
    p.intraDecisionMethod = static_cast<uint8_t>(c.intraMethod);
    p.intraRefreshMode = c.constrained ? 1 : 0;
    p.deblockMode = static_cast<uint8_t>(c.deblockMode);
    p.deblockQpThreshold = static_cast<int8_t>(c.deblockThreshold);
    p.deblockAlphaOffset = static_cast<int8_t>(c.alpha);
    p.deblockBetaOffset = static_cast<int8_t>(c.beta);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, c.threads), 0);

    std::vector<uint8_t> stream, unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    ASSERT_FALSE(w.overflow);

    std::mt19937 rng(77);
    std::vector<std::vector<uint8_t>> recon;
    CompressedData out;
    CompressedDataNew(&out);
    const int pictures = 3;
    for (int n = 0; n < pictures; ++n) {
        h264_test::FramePtr f(new Frame());
        ASSERT_EQ(ConstructFramePixels((c.width + 15) & ~15, (c.height + 15) & ~15, &f->pixels, 1), kErrNone);
        FillPicture(f.get(), c.width, c.height, n, c.noise, &rng);
        f->sliceType = 7;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->FrameNum = n;
        f->PicOrderCnt = 2 * n;
        f->displayIndex = static_cast<uint32_t>(n);
        ASSERT_EQ(DoCompress(k.c, f.get(), &out), 0);
        ASSERT_EQ(out.nalCount, std::min(std::max(c.slices, 1), k.c->widthInMbs * k.c->heightInMbs));
        // The atoms: size (unit + 8), 'vyjv', the unit.
        const uint8_t* at = out.data;
        for (int s = 0; s < out.nalCount; ++s) {
            EXPECT_EQ(LoadBE32(at), out.nalSizes[s] + 8);
            EXPECT_EQ(LoadBE32(at + 4), kSliceAtomType);
            EXPECT_EQ(out.nalPointers[s], at + 8);
            EXPECT_EQ(at[8] & 0x1F, n == 0 ? 5 : 1);
            // Every macroblock within the standard's bound.
            EXPECT_LE(out.nalSizes[s], static_cast<uint32_t>(k.c->sliceJobs.records[s].mbCount) * kMaxMbBits / 8 + 64);
            AppendUnit(&stream, out.nalPointers[s], out.nalSizes[s]);
            at += out.nalSizes[s] + 8;
        }
        EXPECT_EQ(at, out.data + out.dataSize);
        // Under the QP threshold modes 2-4 turn the filter off.
        for (int s = 0; s < out.nalCount; ++s)
            EXPECT_EQ(k.c->loopFilter->slices[s].filterControl,
                      c.deblockMode > 1 && c.qp < c.deblockThreshold ? 1
                      : c.deblockMode == 3                           ? 0
                      : c.deblockMode == 0                           ? 0
                      : c.deblockMode == 4                           ? 2
                                                                     : c.deblockMode);
        recon.push_back(Cropped(f.get(), c.width, c.height));
    }
    CompressedDataDispose(&out);

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * recon.size());
    for (size_t n = 0; n < recon.size(); ++n)
        EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].end(), frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "ffmpeg's picture " << n << " differs from the reconstruction";

    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> decodedOurs = ours.DisplayOrder();
    ASSERT_EQ(decodedOurs.size(), recon.size());
    for (size_t n = 0; n < recon.size(); ++n) EXPECT_EQ(decodedOurs[n].yuv, recon[n]) << "our decoder's picture " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Intra, CompressorStreams,
    ::testing::Values(StreamCase{"cavlc", 176, 144, false, false, 1, false, 28, 0, false, 1, false},
                      StreamCase{"cabac", 176, 144, true, false, 1, false, 28, 0, false, 1, false},
                      StreamCase{"cabac8x8FourSlices", 176, 144, true, true, 4, false, 22, 0, false, 4, false},
                      StreamCase{"cavlc8x8TenUnevenSlices", 176, 144, false, true, 10, true, 34, 0, false, 4, false},
                      StreamCase{"cabacCropFastIntra", 200, 120, true, true, 2, false, 30, 1, false, 2, false},
                      StreamCase{"cavlcCropConstrained", 200, 120, false, false, 3, false, 40, 2, true, 3, false},
                      StreamCase{"cavlcNoiseQp0", 64, 48, false, false, 1, false, 0, 0, false, 1, true},
                      StreamCase{"cabacNoiseQp0", 64, 48, true, true, 2, false, 0, 0, false, 2, true},
                      // Deblocking: 0 filtered, 2 off across slice edges, 3 and 4 with offsets,
                      // 2 under the QP threshold off altogether.
                      StreamCase{"cavlcDeblocked", 176, 144, false, false, 3, false, 34, 0, false, 2, false, 0},
                      StreamCase{"cabac8x8DeblockedPcm", 64, 48, true, true, 2, false, 0, 0, false, 2, true, 0},
                      StreamCase{"cabacDeblockNotAcrossSlices", 176, 144, true, true, 4, false, 36, 0, false, 4, false, 2},
                      StreamCase{"cavlcDeblockOffsets", 200, 120, false, true, 2, false, 38, 0, false, 2, false, 3, 0, 3, -2},
                      StreamCase{"cabacDeblockOffsetsNotAcross", 176, 144, true, false, 4, true, 40, 1, false, 3, false, 4, 0, -3, 4},
                      StreamCase{"cavlcDeblockUnderThreshold", 176, 144, false, false, 2, false, 28, 0, false, 2, false, 2, 30}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A slice that cannot be coded fails its picture: the failing status comes back and
// nothing is output for it, and the pictures after it are coded without it as reference.
TEST(CompressorPipeline, AFailingSliceFailsThePicture) {
    JVTLibCompParams p = Params(176, 144);
    p.sliceCount = 4;
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 4), 0);
    CompressedData out;
    CompressedDataNew(&out);
    const struct {
        uint8_t sliceType;
        int status;
    } pictures[] = {{7, 0}, {9, -50}, {8, -50}, {5, 0}};  // SI and SP slices are not coded
    for (int n = 0; n < 4; ++n) {
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(static_cast<uint32_t>(n));
        FillPicture(f, 176, 144, n, false, &rng);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = pictures[n].sliceType;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        int pull = -1;
        EXPECT_EQ(CompPullData(k.c, &out, &pull, nullptr), pictures[n].status) << n;
        if (pictures[n].status != 0) {
            EXPECT_EQ(pull, kCompPullNothing);
            EXPECT_EQ(out.nalCount, 0);
            EXPECT_EQ(out.dataSize, 0);
        } else {
            EXPECT_EQ(pull, kCompPullCoded);
            EXPECT_EQ(out.nalCount, 4);
        }
    }
    CompressedDataDispose(&out);
}

// ---- Pictures in coding order through the push and pull ----------------------------------

struct SequenceCase {
    const char* name;
    int width, height;
    bool cabac, t8;
    int slices;
    int qpI, qpP;
    int deblockMode;
    int refs;
    int threads;
    bool allSkipLast;  // the last P picture is coded with the all-skip flag
};

class CompressorSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CompressorSequences, PPicturesDecodeToTheReconstruction) {
    const SequenceCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = Params(c.width, c.height);
    p.cabac = c.cabac ? 1 : 0;
    p.transform8x8 = c.t8 ? 1 : 0;
    p.sliceCount = static_cast<uint32_t>(c.slices);
    p.pictureQp[1] = static_cast<uint8_t>(c.qpI);
    p.pictureQp[2] = static_cast<uint8_t>(c.qpP);
    p.deblockMode = static_cast<uint8_t>(c.deblockMode);
    p.activeRefCount = static_cast<uint8_t>(c.refs);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, c.threads), 0);

    std::vector<uint8_t> stream, unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));

    CompressedData out;
    CompressedDataNew(&out);
    int pull = -1;
    Frame* coded = nullptr;
    // Nothing pushed: nothing to code, four bytes.
    ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
    EXPECT_EQ(pull, kCompPullNothing);
    EXPECT_EQ(out.dataSize, 4);

    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> recon;
    const int pictures = 5;
    for (int n = 0; n < pictures; ++n) {
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        FillPicture(f, c.width, c.height, n, false, &rng);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = n == 0 ? 7 : 5;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        f->fieldFlag = 0;
        f->allSkip = c.allSkipLast && n == pictures - 1 ? 1 : 0;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
        ASSERT_EQ(pull, kCompPullCoded);
        ASSERT_EQ(coded, f);
        for (int s = 0; s < out.nalCount; ++s) {
            EXPECT_EQ(out.nalPointers[s][0] & 0x1F, n == 0 ? 5 : 1);
            AppendUnit(&stream, out.nalPointers[s], out.nalSizes[s]);
        }
        recon.push_back(Cropped(f, c.width, c.height));
    }
    CompressedDataDispose(&out);
    if (c.allSkipLast) {
        EXPECT_EQ(recon[pictures - 1], recon[pictures - 2]);  // every macroblock skipped, zero motion
    }

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * recon.size());
    for (size_t n = 0; n < recon.size(); ++n)
        EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].end(), frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "ffmpeg's picture " << n << " differs from the reconstruction";
    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> decodedOurs = ours.DisplayOrder();
    ASSERT_EQ(decodedOurs.size(), recon.size());
    for (size_t n = 0; n < recon.size(); ++n) EXPECT_EQ(decodedOurs[n].yuv, recon[n]) << "our decoder's picture " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Inter, CompressorSequences,
    ::testing::Values(SequenceCase{"cavlc", 176, 144, false, false, 1, 28, 30, 1, 1, 1, false},
                      SequenceCase{"cabac", 176, 144, true, false, 1, 28, 30, 1, 1, 1, false},
                      SequenceCase{"cavlcDeblocked", 176, 144, false, false, 3, 30, 32, 0, 1, 3, false},
                      SequenceCase{"cabac8x8Deblocked", 176, 144, true, true, 4, 26, 28, 0, 2, 4, false},
                      // Two references on one thread: partitions of one macroblock from different
                      // pictures meet at filtered edges; without the 8x8 transform the 8x8 blocks
                      // may split further.
                      SequenceCase{"cavlc8x8TwoReferencesDeblocked", 176, 144, false, true, 1, 26, 28, 0, 2, 1, false},
                      SequenceCase{"cabacSubPartitionsTwoReferencesDeblocked", 176, 144, true, false, 1, 26, 28, 0, 2, 1,
                                   false},
                      SequenceCase{"cabacCropAllSkip", 200, 120, true, true, 2, 30, 34, 0, 1, 2, true},
                      SequenceCase{"cavlcAllSkipOffsets", 176, 144, false, true, 1, 32, 36, 3, 1, 1, true},
                      // A slice a macroblock: no end_of_slice_flag 0, only the final 1.
                      SequenceCase{"cabacOneMacroblockSlices", 64, 48, true, true, 12, 28, 30, 0, 1, 4, false},
                      SequenceCase{"cavlcMoreSlicesThanMacroblocks", 64, 48, false, false, 40, 28, 30, 0, 1, 3, true},
                      SequenceCase{"cabacFourReferences", 176, 144, true, true, 2, 28, 30, 0, 4, 2, false},
                      SequenceCase{"cavlcThreeReferencesDeblockOffsets", 200, 120, false, false, 3, 30, 31, 3, 3, 3, false}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// A smooth picture panned 20 samples left and 14 up a picture: the first macroblock, whose
// vector predictor is zero, lies beyond the window the search spans round zero and the
// predictor (and the narrower windows of its partitions round what that found), and reaches
// the pan only through the picture's coarse motion analysis. Every block of it takes a
// vector within a sample of the pan (the reference is a coded picture of a smooth one, where
// a quarter sample off may predict better).
TEST(CompressorSequences, AFirstMacroblockFollowsAPanPastTheSearchWindow) {
    constexpr int kWidth = 176, kHeight = 144, kDx = 20, kDy = 14, kPictures = 3;
    for (const bool cabac : {false, true}) {
        SCOPED_TRACE(cabac ? "CABAC" : "CAVLC");
        JVTLibCompParams p = Params(kWidth, kHeight);
        p.cabac = cabac ? 1 : 0;
        p.pictureQp[1] = p.pictureQp[2] = 24;
        p.precompSearchRange = 32;  // the coarse analysis's reach, in samples
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        std::vector<uint8_t> stream, unit(4096);
        BitStream w;
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        CompressedData out;
        CompressedDataNew(&out);
        for (int n = 0; n < kPictures; ++n) {
            Frame* f = CompGetFreeFrame(k.c);
            ASSERT_NE(f, nullptr);
            FramePixels& px = f->pixels;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double u = x + kDx * n, v = y + kDy * n;
                    px.lumaOrigin[y * px.lumaStride + x] = static_cast<uint8_t>(
                        128 + 50 * std::sin(u / 13.0) * std::cos(v / 17.0) + 40 * std::sin((u + 2 * v) / 29.0));
                }
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth; ++x) px.chromaOrigin[y * px.chromaStride + x] = 128;
            f->inputDisplayIndex = n;
            f->displayIndex = static_cast<uint32_t>(n);
            f->sliceType = n == 0 ? 7 : 5;
            f->idrFlag = n == 0 ? 1 : 0;
            f->referenceFlag = 1;
            f->lookAhead = 0;
            f->fieldFlag = 0;
            f->allSkip = 0;
            ASSERT_EQ(CompPushFrame(k.c, f), 0);
            int pull = -1;
            Frame* coded = nullptr;
            ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
            ASSERT_EQ(pull, kCompPullCoded);
            for (int u = 0; u < out.nalCount; ++u) AppendUnit(&stream, out.nalPointers[u], out.nalSizes[u]);
        }
        CompressedDataDispose(&out);
        H264TestDecoder::Options options;
        options.keepMotion = true;
        H264TestDecoder ours(options);
        ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
        const std::vector<DecodedPicture> pictures = ours.DisplayOrder();
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
        for (int n = 1; n < kPictures; ++n) {
            const DecodedPicture& d = pictures[static_cast<size_t>(n)];
            constexpr size_t kBlocksARow = 4 * kWidth / 16;
            ASSERT_EQ(d.mv.size(), 4 * kBlocksARow * (kHeight / 4));
            for (size_t r = 0; r < 4; ++r)
                for (size_t c = 0; c < 4; ++c) {
                    const size_t b = r * kBlocksARow + c;
                    EXPECT_EQ(d.refIdx[2 * b], 0) << "picture " << n << " block " << r << "," << c;
                    EXPECT_LE(std::abs(d.mv[4 * b] - 4 * kDx), 4) << "picture " << n << " block " << r << "," << c
                                                                  << ": " << d.mv[4 * b] << "," << d.mv[4 * b + 1];
                    EXPECT_LE(std::abs(d.mv[4 * b + 1] - 4 * kDy), 4) << "picture " << n << " block " << r << "," << c;
                }
        }
    }
}

// The picture QP from the fixed one: the activity against the reference, the hierarchy step,
// and (with no rate controller) the precompressor's offset.
TEST(CompressorQp, PicturesTakeTheActivityAdaptationAndTheOffset) {
    const struct {
        const char* what;
        int16_t reference;
        uint16_t activity;
        int8_t offset;
        uint8_t perCount, packed;
        int expected;
    } rows[] = {
        {"fixed", -1, 0, 0, 0, 0, 26},             // 65535: no reference
        {"twice as active", 100, 200, 0, 0, 0, 32},  // + min(6 x 100 / 100, 6)
        {"offset", -1, 0, -4, 0, 0, 22},
        {"offset to 0", -1, 0, -40, 0, 0, 0},
        {"hierarchy", -1, 0, 0, 3, 0x12, 32},
    };
    for (const auto& r : rows) {
        JVTLibCompParams p = Params(64, 48);
        p.frameMaskingStrength = r.reference;
        p.qpPerHierarchyCount = r.perCount;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(3);
        FillPicture(f, 64, 48, 0, false, &rng);
        f->inputDisplayIndex = 0;
        f->displayIndex = 0;
        f->sliceType = 7;
        f->idrFlag = 1;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        f->activityValue = r.activity;
        f->qpOffset = r.offset;
        f->packedCounts = r.packed;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        CompressedData out;
        CompressedDataNew(&out);
        int pull = -1;
        FrameMetaData meta;
        ASSERT_EQ(CompPullData(k.c, &out, &pull, nullptr, &meta), 0);
        EXPECT_EQ(meta.S8(FrameMetaData::kQp), r.expected) << r.what;
        CompressedDataDispose(&out);
    }
}

// The caller's slice lists: B's slices of inter pictures are all skipped, A naming fewer
// slices than the picture has codes the inter pictures' slices intra, C cancels the intra
// refresh of its slices; the stream still decodes to the reconstruction.
TEST(CompressorPipeline, SliceListsSkipIntraAndCancelTheRefresh) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (int list = 0; list < 3; ++list) {
        JVTLibCompParams p = Params(112, 80);
        p.sliceCount = 2;
        p.intraRefreshMode = list == 2 ? 1 : 0;
        p.sliceListAEnable = list == 0;
        p.sliceListBEnable = list == 1;
        p.sliceListCEnable = list == 2;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        std::vector<uint8_t> stream, unit(4096);
        BitStream w;
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        CompressedData out;
        CompressedDataNew(&out);
        std::mt19937 rng(21);
        std::vector<std::vector<uint8_t>> recon;
        for (int n = 0; n < 3; ++n) {
            Frame* f = CompGetFreeFrame(k.c);
            ASSERT_NE(f, nullptr);
            FillPicture(f, 112, 80, n, false, &rng);
            f->inputDisplayIndex = n;
            f->displayIndex = static_cast<uint32_t>(n);
            f->sliceType = n == 0 ? 7 : 5;
            f->idrFlag = n == 0 ? 1 : 0;
            f->referenceFlag = 1;
            f->lookAhead = 0;
            ASSERT_EQ(CompPushFrame(k.c, f), 0);
            int pull = -1;
            Frame* coded = nullptr;
            ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
            ASSERT_EQ(pull, kCompPullCoded);
            for (int u = 0; u < out.nalCount; ++u) AppendUnit(&stream, out.nalPointers[u], out.nalSizes[u]);
            recon.push_back(Cropped(coded, 112, 80));
            const uint32_t second = static_cast<uint32_t>(k.c->sliceJobs.records[1].firstMb);
            if (n == 0) {
                // After the first picture the slices are known: the lists name the second.
                InstanceCompStruct::SliceList& l = k.c->sliceLists[list];
                l.count = 1;
                l.firstMb[0] = static_cast<uint16_t>(list == 2 ? 0 : second);
                continue;
            }
            const FrameMotionAnalysis& fa = coded->motionAnalysis;
            for (uint32_t m = 0; m < fa.numMbs; ++m) {
                if (list == 0) {
                    EXPECT_TRUE(fa.mbAnalysis[m].isIntra) << "picture " << n << " macroblock " << m;
                }
                if (list == 1 && m >= second) {
                    EXPECT_TRUE(fa.mbAnalysis[m].isSkipped) << "picture " << n << " macroblock " << m;
                }
            }
            if (list == 2) {
                EXPECT_EQ(k.c->sliceLists[2].done[0], 1u);
            }
        }
        CompressedDataDispose(&out);
        ScopedTempDir dir;
        const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
        ASSERT_TRUE(WriteBinaryFile(in, stream));
        const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                       ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                       " 2>&1");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "");
        const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
        const size_t bytes = 112 * 80 * 3 / 2;
        ASSERT_EQ(frames.size(), bytes * recon.size());
        for (size_t n = 0; n < recon.size(); ++n)
            EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].end(), frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
                << "list " << list << ": ffmpeg's picture " << n << " differs from the reconstruction";
    }
}

// ---- B pictures: reordered, with list 1 and direct prediction ---------------------------

struct BSequenceCase {
    const char* name;
    int width, height;
    bool cabac, t8;
    int slices;
    int refs;
    const char* pattern;  // display order: I (IDR), P, B (reference B), b (non-reference B)
    bool temporal;        // temporal direct prediction (else spatial)
    bool inference;       // direct_8x8_inference_flag
    int deblockMode;
    int hierarchyLevels;
    int qpB = 30;
    int earlySkipMode = 0, intraSkipHeuristic = 0, dropLargeSkip = 0;
    int intraMethod = 0;
    int intraRefresh = 0;
    bool scalingMatrix = false;  // the standard's default lists, every macroblock quantised with them
    bool monochrome = false;     // 4:0:0: the luma is compared
    bool perMbQp = false;        // each macroblock's QP from its activity (its texture varies)
    bool blockMotion = false;    // each 8x8 block moves its own way: B_8x8 with its sub-macroblocks
    int motionMethod = 0;        // 1: the fast analysis, 16x16 partitions only
    // Substreams of 144-row tiles (usage scenario 1): 1 on, every vector within its
    // substream's rows; -1 off, the same walk finding vectors that reach across them.
    int substreams = 0;
};

// The rows of its 144-row tile that each partition's prediction reads (the luma six-tap
// filter's rows round a fractional vertical vector, the chroma filter's next row), walked
// from the stream's vectors: the count of 4x4 blocks reading outside them.
uint32_t BlocksReadingOutsideTheirTile(const std::vector<WalkedPicture>& pictures, uint32_t* interBlocks) {
    constexpr int kTileRows = 144;
    uint32_t outside = 0;
    for (const WalkedPicture& pic : pictures)
        for (size_t m = 0; m < pic.mbs.size(); ++m) {
            const WalkedMacroblock& mb = pic.mbs[m];
            if (!mb.motion) continue;
            const int mbY = static_cast<int>(m / pic.widthInMbs);
            const int top = 16 * mbY / kTileRows * kTileRows, bottom = top + kTileRows;
            for (int b = 0; b < 16; ++b)
                for (int l = 0; l < 2; ++l) {
                    if (mb.ref[l][b] >= 32) continue;
                    ++*interBlocks;
                    const int mvy = mb.mv[l][b][1];
                    const int y = 16 * mbY + 4 * (b / 4) + (mvy >> 2);
                    const int lumaFirst = (mvy & 3) != 0 ? y - 2 : y, lumaLast = (mvy & 3) != 0 ? y + 6 : y + 3;
                    const int cy = 8 * mbY + 2 * (b / 4) + (mvy >> 3);
                    const int chromaLast = cy + 1 + ((mvy & 7) != 0 ? 1 : 0);
                    if (lumaFirst < top || lumaLast >= bottom || cy < top / 2 || chromaLast >= bottom / 2) ++outside;
                }
        }
    return outside;
}

// Texture whose 8x8 blocks each move their own way from picture to picture.
void FillMovingBlocks(Frame* f, int width, int height, int index, std::mt19937* rng) {
    FramePixels& p = f->pixels;
    const int w = (width + 15) & ~15, h = (height + 15) & ~15;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = std::min(x, width - 1) / 8, by = std::min(y, height - 1) / 8;
            const int sx = std::min(x, width - 1) + index * ((bx * 7 + by * 3) % 5 - 2);
            const int sy = std::min(y, height - 1) + index * ((bx * 3 + by * 5) % 5 - 2);
            const int v = 60 + ((sx * 13) ^ (sy * 7)) % 64 + (sx + 2 * sy) / 3 + static_cast<int>((*rng)() % 5);
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x)
            p.chromaOrigin[y * p.chromaStride + x] = static_cast<uint8_t>(128 + ((x + y + index) % 16) - 8);
}

class CompressorBSequences : public ::testing::TestWithParam<BSequenceCase> {};

// Pictures pushed in display order, each B picture waiting for the next reference after it,
// pulled as the reference management releases them: ffmpeg and our decoder show, in display
// order, the encoder's reconstruction of every picture.
TEST_P(CompressorBSequences, ReorderedBPicturesDecodeToTheReconstruction) {
    const BSequenceCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = Params(c.width, c.height);
    p.cabac = c.cabac ? 1 : 0;
    p.transform8x8 = c.t8 ? 1 : 0;
    p.sliceCount = static_cast<uint32_t>(c.slices);
    p.pictureQp[1] = 26;
    p.pictureQp[2] = 28;
    p.pictureQp[3] = static_cast<uint8_t>(c.qpB);
    p.deblockMode = static_cast<uint8_t>(c.deblockMode);
    p.activeRefCount = static_cast<uint8_t>(c.refs);
    p.directSpatial = c.temporal ? 0 : 1;
    p.direct8x8Inference = c.inference ? 1 : 0;
    p.numHierarchyLevels = static_cast<uint8_t>(c.hierarchyLevels);
    p.earlySkipMode = static_cast<uint8_t>(c.earlySkipMode);
    p.intraSkipHeuristic = static_cast<uint8_t>(c.intraSkipHeuristic);
    p.dropLargeSkip = static_cast<uint8_t>(c.dropLargeSkip);
    p.intraDecisionMethod = static_cast<uint8_t>(c.intraMethod);
    p.skipNxNWhenFlat = c.intraMethod != 0 ? 1 : 0;
    p.intraRefreshMode = static_cast<uint8_t>(c.intraRefresh);
    p.scalingMatrix = c.scalingMatrix ? 1 : 0;
    p.monochrome = c.monochrome ? 1 : 0;
    p.mbQpAdjust = c.perMbQp ? 1 : 0;
    p.motionSearchMethod = static_cast<uint8_t>(c.motionMethod);
    p.usageScenario = c.substreams > 0 ? 1 : 0;
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
    if (c.substreams > 0) {
        // 176 x 432: three substreams of 176 x 144, 99 macroblocks each; the picture
        // parameter set announces the slices' deblocking fields.
        EXPECT_EQ(k.c->substreamMode, 1u);
        EXPECT_EQ(k.c->substreamCount, 3u);
        EXPECT_EQ(k.c->substreamMbs, 99u);
        EXPECT_EQ(k.c->pps.deblocking_filter_control_present_flag, 1u);
    }
    EXPECT_EQ(k.c->fixedQp[2], c.qpB);
    EXPECT_EQ(k.c->sps.chroma_format_idc, c.monochrome ? 0u : 1u);
    EXPECT_EQ(k.c->sps.seq_scaling_matrix_present_flag, c.scalingMatrix ? 1u : 0u);

    std::vector<uint8_t> stream, unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));

    CompressedData out;
    CompressedDataNew(&out);
    std::mt19937 rng(11);
    const std::string pattern = c.pattern;
    const int pictures = static_cast<int>(pattern.size());
    std::vector<std::vector<uint8_t>> recon(static_cast<size_t>(pictures));
    std::vector<int> codingOrder;
    // With per-macroblock QPs: the QP each macroblock of each picture (display order) asks for.
    std::vector<std::vector<int>> mbQps(static_cast<size_t>(pictures));
    size_t bSlices = 0;
    uint32_t refreshedP = 0;
    auto pullAll = [&] {
        for (;;) {
            int pull = -1;
            Frame* coded = nullptr;
            ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
            if (pull != kCompPullCoded) return;
            ASSERT_NE(coded, nullptr);
            const int n = static_cast<int>(coded->displayIndex);
            codingOrder.push_back(n);
            const char t = pattern[static_cast<size_t>(n)];
            for (int s = 0; s < out.nalCount; ++s) {
                const uint8_t header = out.nalPointers[s][0];
                EXPECT_EQ(header & 0x1F, n == 0 ? 5 : 1);
                EXPECT_EQ((header >> 5) != 0, t != 'b') << "nal_ref_idc of picture " << n;
                if (t == 'B' || t == 'b') ++bSlices;
                AppendUnit(&stream, out.nalPointers[s], out.nalSizes[s]);
            }
            recon[static_cast<size_t>(n)] = Cropped(coded, c.width, c.height);
            if (t != 'I' && c.motionMethod == 1) {
                // The fast analysis was made for the picture, within the references it had.
                const FrameMotionInfo& fm = coded->motionInfo;
                EXPECT_EQ(fm.analyzed, 1u) << "picture " << n;
                EXPECT_LT(fm.maxRefIdxL0, c.refs) << "picture " << n;
            } else if (t != 'I') {
                // The coarse analysis was made for the picture, and the decision noted in it.
                const FrameMotionAnalysis& fa = coded->motionAnalysis;
                uint32_t valid = 0, noted = 0;
                for (uint32_t m = 0; m < fa.numMbs; ++m) {
                    valid += fa.Valid(m) ? 1 : 0;
                    noted += fa.mbAnalysis[m].isInter || fa.mbAnalysis[m].isIntra ? 1 : 0;
                }
                EXPECT_EQ(valid, fa.numMbs) << "picture " << n;
                EXPECT_EQ(noted, fa.numMbs) << "picture " << n;
            }
            if (t == 'P' && c.intraRefresh != 0) {
                // The refresh's macroblocks are intra: the k-th P picture's is k (mode 1),
                // k and k + half the picture (mode 3), each slice's first in the first P
                // picture (mode 2).
                const FrameMotionAnalysis& fa = coded->motionAnalysis;
                const uint32_t half = fa.numMbs / 2;
                std::vector<uint32_t> forced;
                if (c.intraRefresh == 1) forced = {refreshedP % fa.numMbs};
                if (c.intraRefresh == 3) forced = {refreshedP % half, refreshedP % half + half};
                if (c.intraRefresh == 2 && refreshedP == 0) forced = {0};
                for (uint32_t m : forced) EXPECT_TRUE(fa.mbAnalysis[m].isIntra) << "picture " << n << " macroblock " << m;
                ++refreshedP;
            }
        }
    };
    for (int n = 0; n < pictures; ++n) {
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        if (c.blockMotion) {
            FillMovingBlocks(f, c.width, c.height, n, &rng);
        } else {
            FillPicture(f, c.width, c.height, n, false, &rng);
        }
        const char t = pattern[static_cast<size_t>(n)];
        if (c.perMbQp) {
            // Every third macroblock busy with noise, so that the activities differ; the
            // picture's activity figures as the precompressor's analysis leaves them.
            FramePixels& px = f->pixels;
            const int w = (c.width + 15) & ~15, h = (c.height + 15) & ~15;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x / 16 + y / 16) % 3 == 0) {
                        uint8_t& v = px.lumaOrigin[y * px.lumaStride + x];
                        v = static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 61) - 30, 0, 255));
                    }
            VisualActivity& va = f->visualActivity;
            va.ComputeSadAndMaskingStrengthTexture(px.lumaOrigin, px.lumaStride);
            const int qp = t == 'I' ? 26 : t == 'P' ? 28 : c.qpB;
            for (uint32_t m = 0; m < va.count; ++m)
                mbQps[static_cast<size_t>(n)].push_back(AdjustMbQp(qp, va.activity[m], va.frameActivity, va.scaleFactor));
        }
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = t == 'I' ? 7 : t == 'P' ? 5 : 6;
        f->idrFlag = t == 'I' ? 1 : 0;
        f->referenceFlag = t == 'b' ? 0 : 1;
        f->lookAhead = t == 'B' || t == 'b' ? 1 : 0;
        f->directSpatialMvPred = 0xFF;  // the compressor's direct mode
        f->fieldFlag = 0;
        f->allSkip = 0;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        pullAll();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    CompressedDataDispose(&out);
    ASSERT_EQ(codingOrder.size(), static_cast<size_t>(pictures));
    if (pattern.find_first_of("Bb") != std::string::npos) {
        EXPECT_GT(bSlices, 0u);
    }
    // Every B picture after the references it predicts from.
    for (size_t i = 0; i < codingOrder.size(); ++i)
        for (size_t j = i + 1; j < codingOrder.size(); ++j) {
            if (pattern[static_cast<size_t>(codingOrder[i])] != 'I' && pattern[static_cast<size_t>(codingOrder[j])] == 'P') {
                EXPECT_LT(codingOrder[i], codingOrder[j]) << "a picture coded after a later P picture it needs";
            }
        }

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * recon.size());
    // A monochrome stream's pictures come as 4:2:0 with grey chroma: their luma is compared.
    const size_t compared = c.monochrome ? static_cast<size_t>(c.width) * c.height : bytes;
    for (size_t n = 0; n < recon.size(); ++n)
        EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].begin() + static_cast<ptrdiff_t>(compared),
                               frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "ffmpeg's picture " << n << " (" << pattern[n] << ") differs from the reconstruction";
    if (c.perMbQp) {
        // Each macroblock's QP as the stream carries it: its own, or (without mb_qp_delta)
        // the one before it in its slice, so always one the picture asked for; and they vary.
        H264Walker walker;
        ASSERT_EQ(walker.PushAnnexB(stream), 0) << walker.lastError();
        std::vector<WalkedPicture> walked = walker.pictures();
        ASSERT_EQ(walked.size(), static_cast<size_t>(pictures));
        std::stable_sort(walked.begin(), walked.end(),
                         [](const WalkedPicture& a, const WalkedPicture& b) { return a.poc < b.poc; });
        for (size_t n = 0; n < walked.size(); ++n) {
            const std::vector<int>& asked = mbQps[n];
            std::vector<int> carried;
            size_t own = 0;
            for (size_t m = 0; m < walked[n].mbs.size() && m < asked.size(); ++m) {
                const WalkedMacroblock& mb = walked[n].mbs[m];
                if (mb.pcm) continue;
                EXPECT_NE(std::find(asked.begin(), asked.end(), mb.qp), asked.end())
                    << "picture " << n << " macroblock " << m << " QP " << int{mb.qp};
                carried.push_back(mb.qp);
                own += mb.qp == asked[m] ? 1 : 0;
            }
            std::sort(carried.begin(), carried.end());
            // A B picture, which weighs its bits more, skips most of its macroblocks: two QPs
            // there.
            const ptrdiff_t least = walked[n].sliceType % 5 == 1 ? 1 : 2;
            EXPECT_GT(std::unique(carried.begin(), carried.end()) - carried.begin(), least) << "picture " << n;
            EXPECT_GT(2 * own, asked.size()) << "picture " << n;
        }
    }
    if (c.blockMotion) {
        // B_8x8 macroblocks with direct sub-macroblocks (with direct_8x8_inference) and with
        // 8x8 blocks split further (without the 8x8 transform): four 4x4 blocks of one 8x8
        // block moving apart.
        H264Walker::Options options;
        options.decodeMotion = true;
        H264Walker walker(options);
        ASSERT_EQ(walker.PushAnnexB(stream), 0) << walker.lastError();
        uint32_t b8x8 = 0, directSub = 0, split = 0;
        for (const WalkedPicture& pic : walker.pictures()) {
            if (pic.sliceType % 5 != 1) continue;
            for (const WalkedMacroblock& mb : pic.mbs) {
                if (mb.mbClass != kMbClassB || mb.typeInClass != 22) continue;  // B_8x8
                ++b8x8;
                if (mb.direct) ++directSub;
                if (!mb.motion) continue;
                for (int q = 0; q < 4; ++q) {
                    const int b0 = (q >> 1) * 8 + (q & 1) * 2;  // raster 4x4 index of the block's first
                    bool apart = false;
                    for (int l = 0; l < 2; ++l)
                        for (int k : {1, 4, 5})
                            apart = apart || mb.mv[l][b0 + k][0] != mb.mv[l][b0][0] || mb.mv[l][b0 + k][1] != mb.mv[l][b0][1];
                    if (apart && !c.inference) ++split;
                }
            }
        }
        EXPECT_GT(b8x8, 0u);
        if (c.inference) {
            EXPECT_GT(directSub, 0u);
        }
        if (!c.t8 && !c.inference) {
            EXPECT_GT(split, 0u);
        }
    }
    if (c.substreams != 0) {
        H264Walker::Options options;
        options.decodeMotion = true;
        H264Walker walker(options);
        ASSERT_EQ(walker.PushAnnexB(stream), 0) << walker.lastError();
        uint32_t interBlocks = 0;
        const uint32_t outside = BlocksReadingOutsideTheirTile(walker.pictures(), &interBlocks);
        EXPECT_GT(interBlocks, 0u);
        if (c.substreams > 0) {
            EXPECT_EQ(outside, 0u) << "of " << interBlocks << " predicted 4x4 blocks";
        } else {
            EXPECT_GT(outside, 0u) << "of " << interBlocks << " predicted 4x4 blocks";
        }
    }
    if (c.monochrome) return;  // our decoder gives 4:2:0 planes only
    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> decodedOurs = ours.DisplayOrder();
    ASSERT_EQ(decodedOurs.size(), recon.size());
    for (size_t n = 0; n < recon.size(); ++n) EXPECT_EQ(decodedOurs[n].yuv, recon[n]) << "our decoder's picture " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Bipred, CompressorBSequences,
    ::testing::Values(BSequenceCase{"cavlcSpatial", 176, 144, false, false, 1, 1, "IbbP", false, false, 1, 0},
                      BSequenceCase{"cabacSpatial", 112, 80, true, false, 1, 1, "IbbPbP", false, false, 1, 0},
                      BSequenceCase{"cabac8x8SpatialInferredDeblocked", 176, 144, true, true, 2, 2, "IbbPbP", false, true, 0, 0},
                      // A B_Skip from list 1 alone beside a list-0 partition: the skip's unused list-0
                      // vector must read as zero for the neighbour's prediction.
                      BSequenceCase{"cavlcTwoBetweenDeblocked", 176, 144, false, false, 1, 1, "IbbPbP", false, false, 0, 0},
                      BSequenceCase{"cavlcTemporal", 112, 80, false, false, 1, 1, "IbbPbbP", true, false, 1, 0},
                      BSequenceCase{"cabac8x8TemporalInferredDeblocked", 112, 80, true, true, 3, 2, "IbPbP", true, true, 0, 0},
                      // A pyramid: the middle B picture is a reference of the two beside it.
                      BSequenceCase{"cabacPyramidDeblocked", 112, 80, true, false, 1, 2, "IbBbP", false, true, 0, 3},
                      BSequenceCase{"cavlcPyramidTemporal", 64, 48, false, true, 1, 2, "IbBbPbBbP", true, true, 0, 3},
                      BSequenceCase{"cabacCropHighQp", 200, 120, true, true, 2, 1, "IbbP", false, true, 0, 0, 44},
                      // The gates on the coarse motion analysis: early skip (with large skips
                      // dropped), the intra gate by neighbours' motion, with and without the
                      // variance test, in P and B pictures.
                      BSequenceCase{"cabacPEarlySkipIntraGate", 112, 80, true, true, 2, 2, "IPPPP", false, true, 0, 0, 30, 2, 2, 1},
                      BSequenceCase{"cavlcBEarlySkipIntraGateVariance", 112, 80, false, false, 1, 1, "IbbPbP", false, false, 0, 0, 32, 2, 3, 0},
                      // The fast intra decision: with the class pre-filter (method 1), without (2).
                      BSequenceCase{"cabac8x8FastIntraClasses", 112, 80, true, true, 2, 1, "IbPP", false, true, 0, 0, 30, 0, 0, 0, 1},
                      BSequenceCase{"cavlcFastIntraNoClasses", 112, 80, false, false, 1, 1, "IPbP", false, false, 0, 0, 30, 0, 0, 0, 2},
                      // Intra refresh with constrained intra prediction: one macroblock a P
                      // picture (1), two half a picture apart (3), each slice's (2).
                      BSequenceCase{"cabacIntraRefreshOne", 112, 80, true, true, 1, 1, "IPPbP", false, true, 0, 0, 30, 0, 0, 0, 0, 1},
                      BSequenceCase{"cavlcIntraRefreshSlices", 112, 80, false, false, 3, 1, "IPPP", false, false, 0, 0, 30, 0, 0, 0, 0, 2},
                      BSequenceCase{"cabacIntraRefreshHalves", 64, 48, true, false, 2, 2, "IPPP", false, false, 0, 0, 30, 0, 0, 0, 0, 3},
                      // A scaling matrix (as the large-picture scenario asks for): the default
                      // lists in the sequence, the intra and inter, 4x4 and 8x8, luma and chroma
                      // levels quantised with them.
                      BSequenceCase{"cavlc8x8ScalingMatrix", 64, 48, false, true, 1, 1, "IbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, true},
                      BSequenceCase{"cabacScalingMatrixDeblocked", 112, 80, true, false, 2, 2, "IPbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, true},
                      BSequenceCase{"cabac8x8ScalingMatrixFastIntra", 112, 80, true, true, 1, 1, "IbPP", true, true, 0, 0, 30, 0, 0, 0, 2, 0, true},
                      BSequenceCase{"cavlcScalingMatrixRefresh", 112, 80, false, false, 1, 1, "IPPbP", false, false, 0, 0, 32, 0, 0, 0, 0, 1, true},
                      BSequenceCase{"cabacMonochrome", 64, 48, true, true, 1, 1, "IbPP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, true},
                      BSequenceCase{"cavlcMonochrome", 64, 48, false, false, 2, 1, "IPbP", true, false, 0, 0, 30, 0, 0, 0, 0, 0, false, true},
                      // Per-macroblock QPs from the activities: mb_qp_delta from the QP before,
                      // the reconstruction and the loop filter at each macroblock's QP.
                      BSequenceCase{"cabac8x8PerMbQpDeblocked", 112, 80, true, true, 2, 1, "IbPbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, false, true},
                      BSequenceCase{"cavlcPerMbQpDeblocked", 112, 80, false, false, 3, 2, "IPbP", true, false, 0, 0, 32, 0, 0, 0, 0, 0, false, false, true},
                      // B_8x8 of blocks moving apart: direct sub-macroblocks (spatial, temporal,
                      // with the 8x8 transform), 8x4, 4x8 and 4x4 blocks from one list.
                      BSequenceCase{"cabacB8x8DirectSpatialDeblocked", 112, 80, true, false, 1, 1, "IbbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, false, false, true},
                      BSequenceCase{"cabac8x8B8x8DirectTemporal", 112, 80, true, true, 2, 2, "IbP", true, true, 1, 0, 30, 0, 0, 0, 0, 0, false, false, false, true},
                      BSequenceCase{"cavlcB8x8SubBlocksTwoReferencesDeblocked", 112, 80, false, false, 1, 2, "IbbP", false, false, 0, 0, 30, 0, 0, 0, 0, 0, false, false, false, true},
                      // Motion method 1: the fast analysis, 16x16 partitions, its references.
                      BSequenceCase{"cabacFastAnalysisTwoReferencesDeblocked", 112, 80, true, true, 2, 2, "IPbPbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, false, false, false, 1},
                      BSequenceCase{"cavlcFastAnalysisTemporal", 112, 80, false, false, 1, 1, "IbbP", true, false, 1, 0, 30, 0, 0, 0, 0, 0, false, false, false, false, 1},
                      BSequenceCase{"cabacB8x8SubBlocksTemporal", 112, 80, true, false, 2, 1, "IbP", true, false, 1, 0, 30, 0, 0, 0, 0, 0, false, false, false, true},
                      // Substreams: 176 x 432 in three 176 x 144 tiles, a slice each, blocks
                      // moving apart; every vector of P and B pictures (skip and direct ones
                      // too) keeps within its tile, and each tile's first slice is filtered
                      // within itself. Without substreams the same pictures' vectors cross.
                      BSequenceCase{"cabacSubstreams176x432Deblocked", 176, 432, true, false, 3, 1, "IbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, false, false, true, 0, 1},
                      BSequenceCase{"cabacNoSubstreams176x432", 176, 432, true, false, 3, 1, "IbP", false, true, 0, 0, 30, 0, 0, 0, 0, 0, false, false, false, true, 0, -1}),
    [](const ::testing::TestParamInfo<BSequenceCase>& info) { return std::string(info.param.name); });

// The metadata of each picture, and the statistics of a non-reference picture left
// unfiltered by skipDeblockNonRef: the stream still asks decoders to filter it, and its PSNR
// is that of the picture ffmpeg shows, not of the unfiltered reconstruction.
TEST(CompressorPipeline, MetadataAndTheStatisticsOfAnUnfilteredNonReferencePicture) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int width = 176, height = 144;
    JVTLibCompParams p = Params(width, height);
    p.cabac = 1;
    p.deblockMode = 0;
    p.statistics = 1;
    p.skipDeblockNonRef = 1;
    p.pictureQp[1] = 30;
    p.pictureQp[2] = 36;
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 2), 0);
    std::vector<uint8_t> stream, unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));

    CompressedData out;
    CompressedDataNew(&out);
    std::mt19937 rng(9);
    const struct {
        uint8_t type, ref;
    } pictures[] = {{7, 1}, {5, 1}, {5, 0}};
    std::vector<std::vector<uint8_t>> recon, sources;
    std::vector<double> psnr;
    for (int n = 0; n < 3; ++n) {
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        FillPicture(f, width, height, 2 * n, false, &rng);
        sources.push_back(Cropped(f, width, height));
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = pictures[n].type;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = pictures[n].ref;
        f->lookAhead = 0;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        int pull = -1;
        Frame* coded = nullptr;
        FrameMetaData meta;
        ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded, &meta), 0);
        ASSERT_EQ(pull, kCompPullCoded);
        uint32_t bytes = 0;
        for (int s = 0; s < out.nalCount; ++s) {
            bytes += out.nalSizes[s];
            AppendUnit(&stream, out.nalPointers[s], out.nalSizes[s]);
        }
        EXPECT_EQ(meta.U8(FrameMetaData::kSliceType), pictures[n].type);
        EXPECT_EQ(meta.U8(FrameMetaData::kIsIdr), n == 0 ? 1 : 0);
        EXPECT_EQ(meta.U8(FrameMetaData::kIsReference), pictures[n].ref);
        EXPECT_EQ(meta.U8(FrameMetaData::kIsIntraReference), n == 0 ? 1 : 0);
        EXPECT_EQ(meta.S8(FrameMetaData::kQp), n == 0 ? 30 : 36);
        EXPECT_EQ(meta.S8(FrameMetaData::kAverageQp), n == 0 ? 30 : 36);
        EXPECT_EQ(meta.U32(FrameMetaData::kBits), 8 * bytes);
        EXPECT_EQ(meta.U32(FrameMetaData::kDisplayIndex), static_cast<uint32_t>(n));
        EXPECT_EQ(meta.U32(FrameMetaData::kCodingOrder), static_cast<uint32_t>(n));
        if (n == 0) {
            EXPECT_EQ(meta.U16(FrameMetaData::kPercentIntra), 100);
        }
        EXPECT_LE(meta.U16(FrameMetaData::kPercentSkipped) + meta.U16(FrameMetaData::kPercentIntra), 100);
        psnr.push_back(meta.F64(FrameMetaData::kPsnr));
        recon.push_back(Cropped(coded, width, height));
    }
    CompressedDataDispose(&out);

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_EQ(frames.size(), 3 * bytes);
    auto planes = [&](const uint8_t* yuv) {
        FramePixels px{};
        EXPECT_EQ(ConstructFramePixels(width, height, &px, 1), kErrNone);
        FramePixels_CopyFromPlanar(&px, yuv, yuv + width * height, yuv + width * height * 5 / 4, width);
        return px;
    };
    for (int n = 0; n < 3; ++n) {
        const uint8_t* shown = frames.data() + static_cast<size_t>(n) * bytes;
        if (n < 2) {
            EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].end(), shown)) << "reference picture " << n;
        } else {
            EXPECT_FALSE(std::equal(recon[n].begin(), recon[n].end(), shown)) << "the non-reference picture was filtered";
        }
        FramePixels a = planes(shown), b = planes(sources[n].data());
        EXPECT_DOUBLE_EQ(psnr[n], FramePixels_CalFrameOverallPSNR(&a, &b)) << "picture " << n;
        DestroyFramePixels(&a);
        DestroyFramePixels(&b);
    }
}

// Re-encoding against the coded picture buffer: a P picture too large at QP 50 is coded
// again at 51, and, still too large, with every macroblock skipped; an I picture too large
// at 51 is output all the same. The buffer is sized between the sizes the pictures take, as
// the coder reports them, so that each step is forced; the re-encoded stream still decodes to
// the reconstruction.
TEST(CompressorPipeline, PicturesTheBufferCannotTakeAreCodedAgain) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int width = 176, height = 144;
    // Bits of the I picture at 50 and 51 and of the P picture at 51 and all skipped, coded
    // without a buffer.
    auto code = [&](CPB* cpb, int qpI, int qpP, std::vector<uint8_t>* stream, std::vector<FrameMetaData>* metas,
                    std::vector<std::vector<uint8_t>>* recon, bool pAllSkip) {
        JVTLibCompParams p = Params(width, height);
        p.pictureQp[1] = static_cast<uint8_t>(qpI);
        p.pictureQp[2] = static_cast<uint8_t>(qpP);
        p.lastPassIntraToInter = 1;  // re-encoding with the buffer checks
        p.deblockMode = 0;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 2), 0);
        k.c->cpbInUse = cpb;
        std::vector<uint8_t> unit(4096);
        BitStream w;
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
        AppendUnit(stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
        AppendUnit(stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        CompressedData out;
        CompressedDataNew(&out);
        std::mt19937 rng(21);
        for (int n = 0; n < 2; ++n) {
            Frame* f = CompGetFreeFrame(k.c);
            ASSERT_NE(f, nullptr);
            FillPicture(f, width, height, 5 * n, false, &rng);
            f->inputDisplayIndex = n;
            f->displayIndex = static_cast<uint32_t>(n);
            f->sliceType = n == 0 ? 7 : 5;
            f->idrFlag = n == 0 ? 1 : 0;
            f->referenceFlag = 1;
            f->lookAhead = 0;
            f->frameRate = 25;
            f->allSkip = n == 1 && pAllSkip ? 1 : 0;
            ASSERT_EQ(CompPushFrame(k.c, f), 0);
            int pull = -1;
            Frame* coded = nullptr;
            FrameMetaData meta;
            ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded, &meta), 0);
            for (int s = 0; s < out.nalCount; ++s) AppendUnit(stream, out.nalPointers[s], out.nalSizes[s]);
            metas->push_back(meta);
            recon->push_back(Cropped(coded, width, height));
        }
        CompressedDataDispose(&out);
    };
    std::vector<uint8_t> scratch;
    std::vector<FrameMetaData> m50, m51, mSkip;
    std::vector<std::vector<uint8_t>> r;
    code(nullptr, 50, 50, &scratch, &m50, &r, false);
    code(nullptr, 51, 51, &scratch, &m51, &r, false);
    code(nullptr, 51, 51, &scratch, &mSkip, &r, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t i51 = static_cast<int32_t>(m51[0].U32(FrameMetaData::kBits));
    const int32_t p51 = static_cast<int32_t>(m51[1].U32(FrameMetaData::kBits));
    const int32_t pSkip = static_cast<int32_t>(mSkip[1].U32(FrameMetaData::kBits));
    ASSERT_LT(pSkip, p51);
    // A buffer of 25 pictures a second whose one-picture check refuses sizes from just above
    // the all-skip picture's on: found by asking the model itself.
    const int32_t ticks = 3600;
    uint32_t size = 0;
    for (uint32_t s = static_cast<uint32_t>(pSkip); s < static_cast<uint32_t>(p51) && size == 0; s += 8) {
        CPB probe;
        ASSERT_EQ(probe.New(s * 25, s, 1, 25.0, 16, 0, 0), kErrNone);
        int32_t margin = 0, removal = 0;
        const bool skipRefused = probe.CheckAndMaybeAddUnit(pSkip, ticks, 0, 0, &margin, &removal);
        const bool p51Refused = probe.CheckAndMaybeAddUnit(p51, ticks, 0, 0, &margin, &removal);
        if (!skipRefused && p51Refused) size = s;
    }
    ASSERT_NE(size, 0u) << "no buffer between " << pSkip << " and " << p51 << " bits";
    CPB cpb;
    ASSERT_EQ(cpb.New(size * 25, size, 1, 25.0, 16, 0, 0), kErrNone);
    int32_t margin = 0, removal = 0;
    ASSERT_TRUE(cpb.CheckAndMaybeAddUnit(i51, ticks, 0, 0, &margin, &removal)) << "the I picture fits";

    std::vector<uint8_t> stream;
    std::vector<FrameMetaData> metas;
    std::vector<std::vector<uint8_t>> recon;
    code(&cpb, 50, 50, &stream, &metas, &recon, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(metas.size(), 2u);
    // The I picture: 50, then 51, output although too large.
    EXPECT_EQ(metas[0].S8(FrameMetaData::kQp), 51);
    EXPECT_EQ(metas[0].U32(FrameMetaData::kBits), static_cast<uint32_t>(i51));
    // The P picture: 50, 51, then all skipped.
    EXPECT_EQ(metas[1].S8(FrameMetaData::kQp), 51);
    EXPECT_EQ(metas[1].U16(FrameMetaData::kPercentSkipped), 100);
    EXPECT_EQ(metas[1].U32(FrameMetaData::kBits), static_cast<uint32_t>(pSkip));
    // Without a buffer nothing is coded again.
    EXPECT_EQ(m50[0].S8(FrameMetaData::kQp), 50);
    EXPECT_EQ(m50[1].S8(FrameMetaData::kQp), 50);

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_EQ(frames.size(), 2 * bytes);
    for (size_t n = 0; n < 2; ++n)
        EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].end(), frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "picture " << n;
}

// The leakage check: within the rate's room the QP stays; past it the QP rises to the
// limit, then a droppable picture is skipped; an index of 8 asks for nothing.
TEST(CompressorPipeline, LeakageRateCheck) {
    JVTLibCompParams p = Params(176, 144);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
    CPB cpb;
    ASSERT_EQ(cpb.New(400000, 4000000, 1, 25.0, 16, 0, 1), kErrNone);
    ASSERT_TRUE(cpb.SetLeakageRateParams(0, 100000, 1000));  // 100,000 bits a second
    int32_t margin = 0, removal = 0;
    for (int n = 0; n < 5; ++n) cpb.CheckAndMaybeAddUnit(10000, 3600, 0, 1, &margin, &removal);
    uint32_t windowBits = 0, room = 0;
    cpb.GatherLeakageRateStats(&windowBits, &room, cpb.storedUnits - 1, 0, 0);
    ASSERT_EQ(windowBits, 50000u);
    ASSERT_EQ(room, 60000u);  // the limit less the four units before the last
    CPB plain;
    ASSERT_EQ(plain.New(400000, 4000000, 1, 25.0, 16, 0, 0), kErrNone);
    const struct {
        CPB* cpb;
        uint32_t index, bytes;
        int qp, maxQp;
        bool droppable;
        int expectedQp;
        bool reencode, allSkip;
    } rows[] = {
        {&cpb, 8, 100000, 30, 51, true, 30, false, false},    // out of bounds: reported, nothing asked
        {&cpb, 0, 7500, 30, 51, true, 30, false, false},      // 60,000 bits fit
        {&cpb, 0, 7501, 30, 51, true, 31, true, false},       // one byte more does not
        {&cpb, 0, 9000, 50, 50, true, 50, true, true},        // at the limit: skipped when droppable
        {&cpb, 0, 9000, 51, 51, false, 51, false, false},     // else output as it is
        {&plain, 0, 1000000, 30, 51, true, 30, false, false}, // no leakage statistics: everything fits
    };
    for (const auto& r : rows) {
        k.c->cpbInUse = r.cpb;
        k.c->pictureQp = static_cast<int8_t>(r.qp);
        Frame f{};
        bool reencode = false;
        EXPECT_EQ(EvaluateReencodeDueToCpbLeakageRate(&reencode, k.c, &f, r.bytes, r.index, 1, r.maxQp, r.droppable),
                  r.expectedQp)
            << r.index << " " << r.bytes;
        EXPECT_EQ(reencode, r.reencode) << r.index << " " << r.bytes;
        EXPECT_EQ(f.allSkip != 0, r.allSkip) << r.index << " " << r.bytes;
    }
    k.c->cpbInUse = nullptr;
}

// The parameter sets as ffprobe reads them: profile, level, the cropped size, and with
// hrdEnable the VUI's aspect ratio, range and colour description; and max_num_ref_frames as
// ffmpeg's header trace reads it.
TEST(CompressorInstance, FfprobeReadsTheParameterSets) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const struct {
        int width, height;
        uint8_t profile, level, refs;
        bool hrd;
        uint32_t sarIdc, sarW, sarH, fullRange, primaries, transfer, matrix;
        const char* expected;
    } rows[] = {
        {200, 120, 100, 31, 3, false, 0, 0, 0, 0, 0, 0, 0,
         "profile=High\nwidth=200\nheight=120\nlevel=31\n"},
        {176, 144, 77, 30, 1, true, 255, 4, 3, 1, 1, 1, 1,
         "profile=Main\nwidth=176\nheight=144\nsample_aspect_ratio=4:3\nlevel=30\ncolor_range=pc\ncolor_space=bt709\n"
         "color_transfer=bt709\ncolor_primaries=bt709\nchroma_location=topleft\n"},
        {176, 144, 100, 40, 2, true, 1, 0, 0, 0, 6, 6, 6,
         "profile=High\nwidth=176\nheight=144\nsample_aspect_ratio=1:1\nlevel=40\ncolor_range=tv\ncolor_space=smpte170m\n"
         "color_transfer=smpte170m\ncolor_primaries=smpte170m\nchroma_location=topleft\n"},
    };
    for (const auto& r : rows) {
        JVTLibCompParams p = Params(r.width, r.height);
        p.profileLevel.profileIdc = r.profile;
        p.profileLevel.levelIdc = r.level;
        p.activeRefCount = r.refs;
        p.cabac = r.profile >= 77 ? 1 : 0;
        p.hrdEnable = r.hrd ? 1 : 0;
        p.aspectRatioIdc = r.sarIdc;
        p.sarWidth = r.sarW;
        p.sarHeight = r.sarH;
        p.videoFormat = 5;
        p.videoFullRange = r.fullRange;
        p.colourPrimaries = r.primaries;
        p.transferCharacteristics = r.transfer;
        p.matrixCoefficients = r.matrix;
        p.hrdBitRateScale = 0;
        p.hrdCpbSizeScale = 2;
        p.hrdBitRateValueMinus1 = 31249;
        p.hrdCpbSizeValueMinus1 = 15624;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        std::vector<uint8_t> stream, unit(4096);
        BitStream w;
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
        ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
        AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
        CompressedData out;
        CompressedDataNew(&out);
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(1);
        FillPicture(f, r.width, r.height, 0, false, &rng);
        f->sliceType = 7;
        f->idrFlag = 1;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        int pull = -1;
        ASSERT_EQ(CompPullData(k.c, &out, &pull, nullptr), 0);
        for (int s = 0; s < out.nalCount; ++s) AppendUnit(&stream, out.nalPointers[s], out.nalSizes[s]);
        CompressedDataDispose(&out);
        ScopedTempDir dir;
        const std::string in = dir.Join("coded.264");
        ASSERT_TRUE(WriteBinaryFile(in, stream));
        std::string entries = "profile,width,height,level";
        if (r.hrd) entries += ",sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries,chroma_location";
        const ToolRun run = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                                       " -of default=noprint_wrappers=1 " + ShellQuoted(in) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, r.expected);
        const ToolRun trace = RunCommand("ffmpeg -hide_banner -nostdin -v trace -i " + ShellQuoted(in) +
                                         " -c copy -bsf:v trace_headers -f null - 2>&1 | grep -m1 max_num_ref_frames");
        EXPECT_NE(trace.out.find("= " + std::to_string(r.refs == 1 ? 2 : r.refs)), std::string::npos) << trace.out;
    }
}

}  // namespace

// ---- The rate controllers ----------------------------------------------------------------

struct CodedPictures {
    std::vector<uint8_t> stream;
    std::vector<FrameMetaData> metas;
    std::vector<std::vector<uint8_t>> recon;
};

// An I picture then P pictures of moving texture, 25 a second at bitRate, each pushed and
// pulled; prepare (when given) adjusts the compressor before the first.
void CodeIThenP(const JVTLibCompParams& p, int pictures, int32_t bitRate, CodedPictures* coded,
                const std::function<void(InstanceCompStruct*)>& prepare = {}) {
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
    if (prepare) prepare(k.c);
    std::vector<uint8_t> unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&coded->stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&coded->stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    CompressedData out;
    CompressedDataNew(&out);
    std::mt19937 rng(31);
    for (int n = 0; n < pictures; ++n) {
        Frame* f = CompGetFreeFrame(k.c);
        ASSERT_NE(f, nullptr);
        FillPicture(f, p.width, p.codedHeight, 2 * n, false, &rng);
        f->visualActivity.ComputeSadAndMaskingStrengthTexture(f->pixels.lumaOrigin, f->pixels.lumaStride);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->frameNumber = static_cast<uint32_t>(n);
        f->sliceType = n == 0 ? 7 : 5;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        f->frameRate = 25;
        f->bitRate = bitRate;
        ASSERT_EQ(CompPushFrame(k.c, f), 0);
        int pull = -1;
        Frame* done = nullptr;
        FrameMetaData meta;
        ASSERT_EQ(CompPullData(k.c, &out, &pull, &done, &meta), 0);
        ASSERT_EQ(pull, kCompPullCoded);
        for (int s = 0; s < out.nalCount; ++s) AppendUnit(&coded->stream, out.nalPointers[s], out.nalSizes[s]);
        coded->metas.push_back(meta);
        coded->recon.push_back(Cropped(done, p.width, p.codedHeight));
    }
    CompressedDataDispose(&out);
}

// ffmpeg decodes the pictures silently to the reconstruction.
void ExpectFfmpegGivesTheReconstruction(const CodedPictures& coded, int width, int height) {
    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, coded.stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * coded.recon.size());
    for (size_t n = 0; n < coded.recon.size(); ++n)
        EXPECT_TRUE(std::equal(coded.recon[n].begin(), coded.recon[n].end(),
                               frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "ffmpeg's picture " << n << " differs from the reconstruction";
}

// The controller the parameters choose, its buffer model (the one then in use) and the
// picture budget.
TEST(CompressorRateControl, TheParametersChooseTheControllerAndItsBuffer) {
    const struct {
        const char* name;
        uint8_t mode;
        uint32_t bitRate;
        double bufferDuration;
        uint32_t partialFill, keepEndMargin, budgetFactor;
        int controller;  // 0 none, 1 version 1, 2 version 2, 3 single pass
        bool configured;
        double fill, endMargin;  // of the buffer's ticks
        int64_t budget;
    } rows[] = {
        {"fixed", 0, 1000000, 1.0, 0, 0, 0, 0, false, 0, 0, -1},
        {"noRate", 32, 0, 1.0, 0, 0, 0, 0, false, 0, 0, -1},
        {"version1", 1, 1000000, 1.0, 0, 0, 0, 1, false, 0, 0, -1},
        {"version1Flags", 17, 1000000, 1.0, 0, 0, 2, 1, false, 0, 0, 80000},
        {"flagsWithoutVersion1", 16, 1000000, 1.0, 0, 0, 0, 0, false, 0, 0, -1},
        {"version2", 32, 1000000, 1.0, 0, 0, 0, 2, true, 1.0, 0.0, -1},
        {"version2Margins", 32, 1000000, 2.0, 1, 1, 3, 2, true, 0.6, 0.6, 120000},
        {"version2NoBuffer", 32, 1000000, 0.0, 0, 0, 0, 2, false, 0, 0, -1},
        {"singlePass", 2, 500000, 0.5, 0, 1, 0, 3, true, 1.0, 0.6, -1},
        {"singlePassNoBuffer", 2, 500000, 0.0, 1, 0, 1, 3, false, 0, 0, 20000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        JVTLibCompParams p = Params(64, 48);
        p.rateControlMode = r.mode;
        p.bitRate = r.bitRate;
        p.frameRate = 25;
        p.bufferDuration = r.bufferDuration;
        p.maxBitRate = 0;
        p.partialInitialFill = r.partialFill;
        p.keepEndMargin = r.keepEndMargin;
        p.frameBudgetFactor = r.budgetFactor;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        EXPECT_EQ(k.c->rc1 != nullptr, r.controller == 1);
        EXPECT_EQ(k.c->rc2 != nullptr, r.controller == 2);
        EXPECT_EQ(k.c->rcSingle != nullptr, r.controller == 3);
        const bool ownBuffer = r.controller == 2 || r.controller == 3;
        EXPECT_EQ(k.c->cpbInUse != nullptr, ownBuffer);
        EXPECT_EQ(k.c->bitBudget, r.budget);
        if (!ownBuffer || k.c->cpbInUse == nullptr) continue;
        const CPB& b = *k.c->cpbInUse;
        EXPECT_EQ(b.initialised != 0, r.configured);
        if (!r.configured) {
            EXPECT_EQ(b.bufferSize, 0u);
            continue;
        }
        EXPECT_EQ(b.bitRate, r.bitRate);
        EXPECT_EQ(b.bufferSize, static_cast<uint32_t>(r.bufferDuration * r.bitRate + 0.5));
        EXPECT_EQ(b.initialRemovalDelay, static_cast<int32_t>(r.fill * b.bufferTicks + 0.5));
        EXPECT_EQ(int64_t{b.initialRemovalDelay} + b.initialRemovalDelayOffset, int64_t{b.bufferTicks});
        EXPECT_EQ(b.trailingMarginThreshold, static_cast<int32_t>(r.endMargin * b.bufferTicks));
    }
}

// Each controller sets the pictures' QPs: lower rates give higher QPs than higher rates, the
// QP limits hold, and the streams decode in ffmpeg to the reconstruction.
TEST(CompressorRateControl, ControlledPicturesFollowTheRateAndDecode) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const struct {
        const char* name;
        uint8_t mode;
        bool cabac;
    } rows[] = {{"version1", 1, false}, {"version2", 32, true}, {"singlePass", 2, true}};
    const int width = 112, height = 80, pictures = 6;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        double meanQp[2] = {0, 0};
        for (int rate = 0; rate < 2; ++rate) {
            const int32_t bitRate = rate == 0 ? 15000 : 1500000;
            JVTLibCompParams p = Params(width, height);
            p.cabac = r.cabac ? 1 : 0;
            p.deblockMode = 0;
            p.rateControlMode = r.mode;
            p.bitRate = static_cast<uint32_t>(bitRate);
            p.frameRate = 25;
            p.rcQpLimit = 1;
            p.rcGopLength = 30;
            CodedPictures coded;
            CodeIThenP(p, pictures, bitRate, &coded);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            std::vector<int> qps;
            for (const FrameMetaData& m : coded.metas) qps.push_back(m.S8(FrameMetaData::kQp));
            for (int q : qps) meanQp[rate] += q / static_cast<double>(pictures);
            std::string trace;
            for (int q : qps) trace += std::to_string(q) + " ";
            SCOPED_TRACE("QPs " + trace);
            for (int n = 1; n < pictures && r.mode != 2; ++n) {
                // The limits of versions 1 and 2 at these rates (both under 0.1085 bits a pixel at
                // the low one): a P picture at most 5 above the I picture's QP and 40.
                if (rate == 0) {
                    EXPECT_LE(qps[static_cast<size_t>(n)], std::min(qps[0] + 5, 40)) << "picture " << n;
                }
            }
            ExpectFfmpegGivesTheReconstruction(coded, width, height);
        }
        EXPECT_GT(meanQp[0], meanQp[1] + 2) << "the lower rate's QPs";
    }
}

// The single-pass controller's first picture, when it takes more than ten pictures' budget,
// is coded again a QP higher while under 40, from its source: the stream still decodes to
// the reconstruction. At a rate it fits, it keeps the controller's first QP (23).
TEST(CompressorRateControl, ASinglePassFirstPictureTooLargeIsCodedAgain) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int width = 64, height = 48;
    for (const int32_t bitRate : {2000, 4000000}) {
        SCOPED_TRACE(bitRate);
        JVTLibCompParams p = Params(width, height);
        p.rateControlMode = 2;
        p.bitRate = static_cast<uint32_t>(bitRate);
        p.frameRate = 25;
        CodedPictures coded;
        CodeIThenP(p, 2, bitRate, &coded);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(coded.metas[0].S8(FrameMetaData::kQp), bitRate == 2000 ? 40 : 23);
        ExpectFfmpegGivesTheReconstruction(coded, width, height);
    }
}

// The leakage checks of a multipass pass (its leakageCheck switch, the picture's limitCheck)
// against the buffer in use: a P picture past the room its first leakage rate leaves is coded
// again at 51, then all skipped; within the room, without the switch (the plain check then,
// which the large buffer passes) or without the picture's limitCheck, it keeps the pass's QP.
// The QP coded is written back into the picture's record.
TEST(CompressorPipeline, LeakageChecksOfAPass) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const struct {
        const char* name;
        uint8_t leakageCheck;
        uint32_t room;  // bits the leakage rate leaves beside the units before
        uint8_t limitCheck;
        int qp;
        bool allSkipped;
    } rows[] = {
        {"pastTheRoom", 1, 100, 1, 51, true},
        {"withinTheRoom", 1, 1u << 30, 1, 50, false},
        {"plainCheck", 0, 100, 1, 50, false},
        {"notChecked", 1, 100, 0, 50, false},
    };
    const int width = 112, height = 80;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        JVTLibCompParams p = Params(width, height);
        p.lastPassIntraToInter = 1;
        p.deblockMode = 0;
        CPB cpb;
        ASSERT_EQ(cpb.New(100000000, 100000000, 1, 25.0, 16, 0, 1), kErrNone);
        ASSERT_TRUE(cpb.SetLeakageRateParams(0, 1000 + r.room, 1000));
        for (int u = 0; u < 2; ++u) {
            int32_t margin = 0, removal = 0;
            cpb.CheckAndMaybeAddUnit(1000, 3600, u == 0, 1, &margin, &removal);
        }
        MultiPassFrameControl records[6] = {};
        for (MultiPassFrameControl& m : records) m.qp = 50;
        records[1].limitCheck = r.limitCheck;
        MultiPassControl control{};
        control.frameCount = 2;
        control.passQp = 50;
        control.leakageCheck = r.leakageCheck;
        control.frameControls = records;
        CodedPictures coded;
        CodeIThenP(p, 2, 0, &coded, [&](InstanceCompStruct* c) {
            c->cpbInUse = &cpb;
            c->multiPass = &control;
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(coded.metas[0].S8(FrameMetaData::kQp), 50);
        EXPECT_EQ(coded.metas[1].S8(FrameMetaData::kQp), r.qp);
        EXPECT_EQ(coded.metas[1].U16(FrameMetaData::kPercentSkipped) == 100, r.allSkipped);
        EXPECT_EQ(records[1].qp, r.qp);
        if (r.allSkipped) ExpectFfmpegGivesTheReconstruction(coded, width, height);
    }
}

// The decode-time check (maskingOption, with the caller's decode-timing model active): after
// a picture that left the decoder's buffer far behind, with 10 us of each 40 ms picture left
// for decoding, every picture takes longer than the model wants and is coded again under the
// next restriction level: the I picture a QP higher each time while the level's QP is under
// 51 (then output at 50), the P picture through the levels to 50 and then all skipped. With the model's control off they
// keep their QPs. Each picture is added to the model; the re-coded stream decodes to the
// reconstruction.
TEST(CompressorPipeline, PicturesTooSlowToDecodeAreCodedAgain) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int width = 64, height = 48;
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "control active" : "control off");
        JVTLibCompParams p = Params(width, height);
        p.maskingOption = 1;
        p.deblockMode = 0;
        p.pictureQp[1] = 26;
        p.pictureQp[2] = 28;
        DPB timing;
        timing.Init(2);
        timing.controlActive = active ? 1 : 0;
        timing.perFrameOverhead = 39990;
        // A picture that took five seconds to decode, shown for 40 ms.
        timing.AddFrame(5000000, 40000, 7, 0);
        CodedPictures coded;
        CodeIThenP(p, 2, 0, &coded, [&](InstanceCompStruct* c) {
            EXPECT_EQ(c->reencode, 1);
            c->decodeTiming = &timing;
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(timing.framesAdded, 3u);
        EXPECT_EQ(coded.metas[0].S8(FrameMetaData::kQp), active ? 50 : 26);
        EXPECT_EQ(coded.metas[1].S8(FrameMetaData::kQp), active ? 50 : 28);
        EXPECT_EQ(coded.metas[1].U16(FrameMetaData::kPercentSkipped) == 100, active);
        if (active) ExpectFfmpegGivesTheReconstruction(coded, width, height);
        timing.Dispose();
    }
}

// The picture's bit budget (frameBudgetFactor), shared out over the slices by their
// macroblocks: once a slice's bits pass its part, each macroblock after takes twice the QP
// before it, at most 51, as the stream walk reads them; without the factor none does. With
// half the bits the intra picture takes unbounded, every slice starts at the picture's QP
// (the other slices' bits do not count against it) and ends at 51, and the picture keeps
// near its budget: at least the budget, since no slice steps up before its part is spent
// (each would take more unbounded), and at most a third over it (the slices' headers, and
// the macroblocks after, at 40 and 51, still take bits). The streams decode to the
// reconstruction.
TEST(CompressorRateControl, MacroblocksPastTheirSlicesPartOfTheBudgetAreRequantised) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int width = 176, height = 144;
    for (const uint32_t slices : {1u, 4u}) {
        JVTLibCompParams p = Params(width, height);
        p.cabac = 1;
        p.pictureQp[1] = 20;
        p.pictureQp[2] = 22;
        p.sliceCount = slices;
        CodedPictures unbounded;
        CodeIThenP(p, 2, 0, &unbounded);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int64_t budget = unbounded.metas[0].U32(FrameMetaData::kBits) / 2;
        for (const uint32_t factor : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << slices << " slices, factor " << factor);
            p.frameBudgetFactor = factor;
            CodedPictures coded;
            CodeIThenP(p, 2, 0, &coded, [budget](InstanceCompStruct* c) { c->bitBudget = budget; });
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            const int64_t bits = coded.metas[0].U32(FrameMetaData::kBits);
            if (factor != 0) {
                EXPECT_GE(bits, budget);
                EXPECT_LE(bits, budget * 4 / 3);
            } else {
                EXPECT_EQ(bits, unbounded.metas[0].U32(FrameMetaData::kBits));
            }
            H264Walker walker;
            ASSERT_EQ(walker.PushAnnexB(coded.stream), 0) << walker.lastError();
            ASSERT_EQ(walker.pictures().size(), 2u);
            const WalkedPicture& first = walker.pictures()[0];
            ASSERT_EQ(first.slices.size(), slices);
            int at51 = 0;
            for (const WalkedMacroblock& mb : first.mbs) at51 += mb.qp == 51 ? 1 : 0;
            if (factor != 0) {
                for (const WalkedSlice& slice : first.slices) {
                    EXPECT_EQ(first.mbs[slice.firstMb].qp, 20) << "slice at " << slice.firstMb;
                    EXPECT_EQ(first.mbs[slice.firstMb + slice.mbCount - 1].qp, 51) << "slice at " << slice.firstMb;
                }
            } else {
                EXPECT_EQ(at51, 0);
            }
            ExpectFfmpegGivesTheReconstruction(coded, width, height);
        }
    }
}
