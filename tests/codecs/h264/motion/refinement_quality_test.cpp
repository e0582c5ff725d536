// The fast refinement's 16x16 result beside the mode decision's partition search and an
// exhaustive search, macroblock by macroblock, on random content (a current picture unrelated
// to its reference) and on real content (ffmpeg's mandelbrot panned by (3, 2) samples with
// temporal noise): the fast cost is never below the exhaustive minimum over the vectors it can
// reach, and on real content it is within 5 % of the partition search's 16x16 cost on at
// least 95 % of the macroblocks. On random content the cost surface has no slope for the
// fast pattern's rings and stars to follow, and the every-sample window finds minima the
// pattern steps over: there the distribution is recorded (about half within 5 %), not held
// to the mark. Both searches start from the same coarse analysis, lambda and predictors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/fast_refinement.h"
#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;
using h264_test::FramePtr;

constexpr uint32_t kSearchMode = 2;  // the window round the coarse result, every sample
constexpr uint32_t kRange = 8;

struct Comparison {
    std::vector<double> ratios;  // fast / partition search, per macroblock
    int belowExhaustive = 0;
};

// Every interior macroblock of cur against ref searched both ways.
Comparison Compare(Frame* ref, Frame* cur) {
    Comparison out;
    const int w = cur->pixels.width, h = cur->pixels.height;
    FrameMotionAnalysis& fa = cur->motionAnalysis;
    EXPECT_EQ(fa.Initialize(w, h), 0);
    // The coarse analysis walked in raster order gives both searches their window centres.
    MoEstCoarseSearch16x16 coarse{};
    coarse.searchRange = 16;
    coarse.searchRangeQpel = 64;
    coarse.ref[0] = ref;
    coarse.lambda = 0x4000;
    coarse.maxSad = 65535;
    for (uint32_t y = 0; y < fa.mbHeight; ++y)
        for (uint32_t x = 0; x < fa.mbWidth; ++x) {
            const uint32_t a = y * fa.mbWidth + x;
            MoEstMotion16x16* abcd[4];
            fa.GetMotion16x16ABCDPtr(a, 0, fa.numMbs, x, y, abcd);
            coarse.SetMotion16x16ABCDPtrs(abcd);
            coarse.LoadMbLumaFromFrameAndSaveMbIndex(cur, x, y, a);
            coarse.PredictMotionSearchBothFramesAndDecidePredMode(fa.GetMotion16x16Ptr(a));
        }

    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    auto lists = std::make_unique<BufMgtRefLists>();
    auto mb = std::make_unique<MacroBlock>();
    MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
    ctx.parts = parts;
    pi.chromaFormatIdc = 1;
    pi.direct8x8Inference = 1;
    lists->refPicList0[0] = ref;
    lists->numRefL0 = 1;
    mb->currFrame = cur;
    mb->refLists = lists.get();
    mb->refPicList1 = lists->refPicList1;
    mb->numRefL0 = 1;
    mb->numSearchRefs[0] = 1;
    mb->picWidthInMbs = fa.mbWidth;
    mb->sliceType = 0;
    mb->modeLambda = 16.0;

    auto saved = std::make_unique<MoEstSavedRawSad[]>(32);
    auto saved1 = std::make_unique<MoEstSavedRawSad[]>(32);
    uint32_t range = 0, numPts = 0, stride = 0;
    int16_t* px = nullptr;
    int16_t* py = nullptr;
    EXPECT_EQ(MoEstAllocateAndSetUpSearchPattern(kSearchMode, kRange, kRange, &range, &numPts, &stride, &px, &py), 0);
    EXPECT_EQ(MoEstSavedRawSadAllocateL0L1(saved.get(), saved1.get(), kSearchMode, numPts, stride, px, py), 0);
    mb->savedRawSad[0] = saved.get();
    mb->savedRawSad[1] = saved1.get();
    auto fast = std::make_unique<MoEstFastRefinementPerMb>();
    EXPECT_EQ(fast->AllocateAndSetUpSearchPattern(5, kRange, 1), 0);

    const FramePixels& c = cur->pixels;
    for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
        for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
            mb->mbX = x;
            mb->mbY = y;
            mb->currMbAddr = y * fa.mbWidth + x;
            for (int r = 0; r < 16; ++r)
                std::memcpy(mb->currMbLuma + 16 * r, c.lumaOrigin + (16 * y + r) * c.lumaStride + 16 * x, 16);
            header.mbClass = kMbClassP;
            header.mbTypeInClass = 0;

            MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
            fast->SetUpAndSearchForAllShapesDownTo8x8(mb.get(), kRange, 1, 0, 0, nullptr);
            const uint32_t fastCost = fast->minCost[0][0];

            MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
            MoEstSavedRawSadResetL0L1(saved.get(), saved1.get());
            MoEstSearchInfo si{};
            MoEstSetupMoEstSearchInfoPerMb(&si, 0, mb.get(), kSearchMode, range, 0, 32);
            uint32_t costs[16];
            const uint32_t searched = MoEstGetMotionVectorsMb(&si, costs);

            // The exhaustive minimum over every quarter-sample vector within the fast search's
            // reach: its integer pattern round the window centre and three quarter samples of
            // sub-sample steps beyond.
            const MotionVectors centre = fast->centre[0];
            const int reach = 4 * static_cast<int>(kRange) + 3;
            uint32_t best = 0xFFFFFFFFu;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const MotionVectors v{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)};
                    uint8_t pred[256];
                    const short mv[2] = {v.x, v.y};
                    InterpolationCacheCalculateALumaPart(ref, mv, x, y, 0, 0, PartGeom{16, 16}, pred);
                    uint32_t sad = 0;
                    for (int r = 0; r < 16; ++r)
                        for (int k = 0; k < 16; ++k)
                            sad += static_cast<uint32_t>(std::abs(mb->currMbLuma[16 * r + k] - pred[16 * r + k]));
                    best = std::min(best, sad + fast->VectorCost(0, 0, v));
                }
            if (fastCost < best) ++out.belowExhaustive;
            out.ratios.push_back(searched == 0 ? (fastCost == 0 ? 1.0 : 2.0)
                                               : static_cast<double>(fastCost) / searched);
        }
    fast->FreeSearchPattern();
    MoEstSavedRawSadFreeL0L1(saved.get(), saved1.get(), kSearchMode);
    MoEstFreeSearchPattern(px, py);
    fa.CleanUp();
    return out;
}

// The share of macroblocks within 5 % (at least 95 % when held to it), and the
// distribution's quantiles for the record.
void Judge(const Comparison& c, const char* what, bool held) {
    ASSERT_FALSE(c.ratios.empty());
    EXPECT_EQ(c.belowExhaustive, 0) << what;
    std::vector<double> r = c.ratios;
    std::sort(r.begin(), r.end());
    const auto within = std::count_if(r.begin(), r.end(), [](double v) { return v <= 1.05; });
    auto q = [&](double f) { return r[static_cast<size_t>(f * static_cast<double>(r.size() - 1))]; };
    const std::string report = std::to_string(within) + " of " + std::to_string(r.size()) +
                               " within 5 %; ratio min " + std::to_string(r.front()) + " median " +
                               std::to_string(q(0.5)) + " p95 " + std::to_string(q(0.95)) + " max " +
                               std::to_string(r.back());
    ::testing::Test::RecordProperty(what, report);
    if (held) {
        EXPECT_GE(static_cast<double>(within), 0.95 * static_cast<double>(r.size())) << what << ": " << report;
    }
    EXPECT_LE(q(0.5), held ? 1.01 : 1.15) << what << ": " << report;
}

TEST(RefinementQuality, RandomContent) {
    // Smoothed noise against a picture unrelated to it: no match anywhere, costs near flat.
    FramePtr ref = h264_test::RandomFrame(320, 192, 1, 7), cur = h264_test::RandomFrame(320, 192, 1, 8);
    for (FramePtr* f : {&ref, &cur}) {
        FramePixels& p = (*f)->pixels;
        for (int y = 0; y + 1 < 192; ++y)
            for (int x = 0; x + 1 < 320; ++x)
                p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(
                    (p.lumaOrigin[y * p.lumaStride + x] + p.lumaOrigin[y * p.lumaStride + x + 1] +
                     p.lumaOrigin[(y + 1) * p.lumaStride + x] + p.lumaOrigin[(y + 1) * p.lumaStride + x + 1]) / 4);
    }
    Judge(Compare(ref.get(), cur.get()), "random", false);
}

TEST(RefinementQuality, FfmpegPan) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    constexpr int w = 320, h = 192;
    ScopedTempDir dir;
    const std::string out = dir.Join("pan.gray");
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f lavfi -i mandelbrot=s=640x480 -vf "
                                   "\"loop=loop=-1:size=1:start=0,crop=320:192:x='160+3*n':y='144+2*n',"
                                   "noise=alls=6:allf=t,format=gray\" -frames:v 2 -f rawvideo -y " +
                                   ShellQuoted(out) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<uint8_t> bytes = ReadBinaryFile(out);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * w * h));
    FramePtr frames[2];
    for (int k = 0; k < 2; ++k) {
        frames[k].reset(new Frame());
        ASSERT_EQ(ConstructFramePixels(w, h, &frames[k]->pixels, 1), kErrNone);
        FramePixels_GenerateGreyFrame(&frames[k]->pixels);
        for (int y = 0; y < h; ++y)
            std::memcpy(frames[k]->pixels.lumaOrigin + y * frames[k]->pixels.lumaStride,
                        &bytes[static_cast<size_t>((k * h + y) * w)], w);
    }
    Judge(Compare(frames[0].get(), frames[1].get()), "pan", true);
}

}  // namespace
