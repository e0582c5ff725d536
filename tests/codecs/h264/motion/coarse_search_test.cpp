// The coarse 16x16 search: pictures of isotropic texture moved by whole samples are found
// exactly at every interior macroblock, and so is ffmpeg's panned mandelbrot where it has
// texture, by the single-list search and by the prediction,
// search and decision; and the stated cases (start steps and rounding, the range at a
// window's edge, equal costs, the co-located predictor, no references).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <memory>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/motion_sad.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"
#include "tests/support/noise_field.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

constexpr int kWidth = 160, kHeight = 128;

using FramePtr = h264_test::MotionFramePtr;

// Random noise blurred three times by a 9x9 box: texture without a direction, whose SADs fall
// toward a shift from a few samples around it. Pictures sample it at (x + dx, y + dy).
const std::vector<int>& Field() {
    static const std::vector<int> field = vistrel::test::BlurredNoiseField(12345, 3, 4, 12);
    return field;
}

FramePtr Texture(int dx, int dy, bool flat = false) {
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    const std::vector<int>& t = Field();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.lumaOrigin[y * p.lumaStride + x] =
                static_cast<uint8_t>(flat ? 90 : t[((y + dy + 40) & 255) * 256 + ((x + dx + 40) & 255)]);
    return f;
}

MoEstCoarseSearch16x16 Searcher(const Frame* ref0, const Frame* ref1, uint32_t lambda = 0x4000) {
    MoEstCoarseSearch16x16 s{};
    s.searchRange = 16;
    s.searchRangeQpel = 64;
    s.ref[0] = ref0;
    s.ref[1] = ref1;
    s.lambda = lambda;
    s.maxSad = 65535;
    return s;
}

TEST(CoarseSearch, WholeSampleMotionIsFoundAtEveryInteriorMacroblock) {
    struct Move {
        int dx, dy;
    } moves[] = {{3, -2}, {-2, 3}, {0, 3}, {-3, 0}, {1, 1}, {3, 2}};
    for (const Move& m : moves) {
        FramePtr ref = Texture(0, 0), cur = Texture(-m.dx, -m.dy);  // the reference moved by (dx, dy)
        ASSERT_TRUE(ref && cur);
        // The picture in raster order as the frame analysis walks it, each macroblock's
        // neighbours the results before it.
        ASSERT_EQ(cur->motionAnalysis.Initialize(kWidth, kHeight), 0);
        FrameMotionAnalysis& fa = cur->motionAnalysis;
        MoEstCoarseSearch16x16 s = Searcher(ref.get(), nullptr);
        for (uint32_t y = 0; y < fa.mbHeight; ++y)
            for (uint32_t x = 0; x < fa.mbWidth; ++x) {
                const uint32_t mb = y * fa.mbWidth + x;
                MoEstMotion16x16* abcd[4];
                fa.GetMotion16x16ABCDPtr(mb, 0, fa.numMbs, x, y, abcd);
                s.SetMotion16x16ABCDPtrs(abcd);
                s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), x, y, mb);
                s.PredictMotionSearchBothFramesAndDecidePredMode(fa.GetMotion16x16Ptr(mb));
            }
        for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
            for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
                const MoEstMotion16x16& out = *fa.GetMotion16x16Ptr(y * fa.mbWidth + x);
                ASSERT_EQ(out.mode, kMoEstModeL0) << x << "," << y;
                EXPECT_EQ(out.mv[0].x, -4 * m.dx) << "mb " << x << "," << y << " move " << m.dx << "," << m.dy;
                EXPECT_EQ(out.mv[0].y, -4 * m.dy) << "mb " << x << "," << y << " move " << m.dx << "," << m.dy;
                EXPECT_EQ(out.costs[0].sad, 0);
                EXPECT_EQ(out.refIdx[1], kMoEstRefIdxNone);
                EXPECT_EQ(out.costs[2].cost, 0xFFFFFFFFu);
            }
        // The single-list search alone from the zero vector finds it where it starts in the
        // right basin: at least most interior macroblocks.
        int found = 0, total = 0;
        for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
            for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
                s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), x, y, 0);
                MotionVectors mv;
                MoEstPredCost cost;
                s.SearchOneFrame(ref.get(), MotionVectors{0, 0}, s.Sad(ref.get(), MotionVectors{0, 0}), &mv, &cost);
                found += mv.x == -4 * m.dx && mv.y == -4 * m.dy;
                ++total;
            }
        EXPECT_GE(found * 10, total * 9) << "move " << m.dx << "," << m.dy;
    }
}

// The search's SADs read whole-sample blocks inside the picture in place; they are the SADs
// of the prediction the encoder makes, wherever the block lies: inside, at the picture's
// edges, over them (where the prediction repeats the edge rows and columns) and at
// fractional vectors.
TEST(CoarseSearch, SadsAreThoseOfThePredictionAtEveryPlace) {
    FramePtr ref = Texture(0, 0), cur = Texture(3, -2);
    MoEstCoarseSearch16x16 s = Searcher(ref.get(), nullptr);
    const uint32_t w = kWidth / 16, h = kHeight / 16;
    const uint32_t places[][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {4, 3}, {1, h - 2}};
    int compared = 0;
    for (const auto& at : places) {
        s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), at[0], at[1], at[1] * w + at[0]);
        for (int dy = -100; dy <= 100; ++dy)
            for (int dx = -100; dx <= 100; dx += (dx > -24 && dx < 24) ? 1 : 7) {
                const MotionVectors v{static_cast<int16_t>(dx), static_cast<int16_t>(4 * dy)};
                const MotionVectors whole{static_cast<int16_t>(4 * dx), static_cast<int16_t>(4 * dy)};
                for (MotionVectors mv : {v, whole}) {
                    ASSERT_EQ(s.Sad(ref.get(), mv), MoEstCalRawSad16x16(s.mbLuma, s.mbPos, ref.get(), mv))
                        << "macroblock " << at[0] << "," << at[1] << " vector " << mv.x << "," << mv.y;
                    ++compared;
                }
            }
    }
    EXPECT_GT(compared, 1000);
}

TEST(CoarseSearch, StartsStepsAndTheRange) {
    FramePtr ref = Texture(0, 0);
    MoEstCoarseSearch16x16 s = Searcher(ref.get(), nullptr);
    s.InitSearch(MotionVectors{-3, 5}, 1200);
    EXPECT_EQ(s.bestMv.x, -4);
    EXPECT_EQ(s.bestMv.y, 4);
    EXPECT_EQ(s.stepExp, 3u);
    EXPECT_EQ(s.bestMvCost, 0);
    s.InitSearch(MotionVectors{0, 0}, 1201);
    EXPECT_EQ(s.stepExp, 5u);

    // The content moved far to the right: from x = 60 only the one-sample step fits and
    // takes the search to the range's edge, 64; from 64 no step fits.
    FramePtr cur = Texture(20, 0);
    s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), 3, 3, 0);
    MotionVectors mv;
    MoEstPredCost cost;
    const uint32_t at60 = s.Sad(ref.get(), MotionVectors{60, 0});
    s.SearchOneFrame(ref.get(), MotionVectors{60, 0}, at60, &mv, &cost);
    EXPECT_EQ(mv.x, 64);
    EXPECT_LT(cost.cost, at60);
    const uint32_t at64 = s.Sad(ref.get(), MotionVectors{64, 0});
    s.SearchOneFrame(ref.get(), MotionVectors{64, 0}, at64, &mv, &cost);
    EXPECT_EQ(mv.x, 64);
    EXPECT_EQ(mv.y, 0);
    EXPECT_EQ(cost.cost, at64);
    EXPECT_EQ(cost.sad, at64);
    EXPECT_EQ(cost.mvCost, 0);

    // Every point as cheap as the centre (flat pictures, no vector cost): the start stays.
    FramePtr flatRef = Texture(0, 0, true), flatCur = Texture(0, 0, true);
    MoEstCoarseSearch16x16 f = Searcher(flatRef.get(), nullptr, 0);
    f.LoadMbLumaFromFrameAndSaveMbIndex(flatCur.get(), 2, 2, 0);
    f.SearchOneFrame(flatRef.get(), MotionVectors{-3, 5}, 0, &mv, &cost);
    EXPECT_EQ(mv.x, -4);
    EXPECT_EQ(mv.y, 4);
    EXPECT_EQ(cost.cost, 0u);
    EXPECT_EQ(cost.mvCost, 0);
}

TEST(CoarseSearch, CoLocatedPredictorAndNoReferences) {
    // The list-1 reference's co-located list-0 vector (-7, 9): h = (-3, 4); list 0 tries
    // (-4, 4), list 1 (3, -4) rounded down to (0, -4). The current picture is the list-0
    // reference moved by (-1, +1) samples and the list-1 reference by (0, -1).
    FramePtr ref0 = Texture(0, 0), ref1 = Texture(0, 0), cur = Texture(-1, 1);
    FramePtr cur1 = Texture(0, -1);
    ASSERT_EQ(ref1->motionAnalysis.Initialize(kWidth, kHeight), 0);
    const uint32_t mb = 2 * (kWidth / 16) + 3;
    ref1->motionAnalysis.motion16x16[mb].refIdx[0] = 0;
    ref1->motionAnalysis.motion16x16[mb].mv[0] = MotionVectors{-7, 9};
    MoEstCoarseSearch16x16 s = Searcher(ref0.get(), ref1.get());
    const MoEstMotion16x16* none[4] = {nullptr, nullptr, nullptr, nullptr};
    s.SetMotion16x16ABCDPtrs(none);
    s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), 3, 2, mb);
    MoEstMotion16x16 pred;
    s.PredictMotion(&pred);
    EXPECT_EQ(pred.mv[0].x, -4);
    EXPECT_EQ(pred.mv[0].y, 4);
    EXPECT_EQ(pred.costs[0].sad, 0);
    EXPECT_EQ(pred.mode, kMoEstModeBi);
    // The list-1 candidate: with the current picture matching the list-1 reference at (0, -4).
    s.LoadMbLumaFromFrameAndSaveMbIndex(cur1.get(), 3, 2, mb);
    s.PredictMotion(&pred);
    EXPECT_EQ(pred.mv[1].x, 0);
    EXPECT_EQ(pred.mv[1].y, -4);
    EXPECT_EQ(pred.costs[1].sad, 0);

    // Neighbours: a neighbour's vector replaces the zero vector when strictly cheaper.
    MoEstMotion16x16 left;
    left.Reset();
    left.refIdx[0] = 0;
    left.mv[0] = MotionVectors{-4, 4};
    const MoEstMotion16x16* withLeft[4] = {&left, nullptr, nullptr, nullptr};
    MoEstCoarseSearch16x16 n = Searcher(ref0.get(), nullptr);
    n.SetMotion16x16ABCDPtrs(withLeft);
    n.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), 3, 2, mb);
    n.PredictMotion(&pred);
    EXPECT_EQ(pred.mv[0].x, -4);
    EXPECT_EQ(pred.mode, kMoEstModeL0);

    // No references.
    MoEstCoarseSearch16x16 e = Searcher(nullptr, nullptr);
    e.SetMotion16x16ABCDPtrs(none);
    e.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), 3, 2, mb);
    MoEstMotion16x16 out;
    e.PredictMotionSearchBothFramesAndDecidePredMode(&out);
    EXPECT_EQ(out.mode, 0);
    EXPECT_EQ(out.refIdx[0], 32);
    EXPECT_EQ(out.refIdx[1], 32);
    EXPECT_EQ(out.mv[0].x, 0x7FFF);
    EXPECT_EQ(out.mv[1].y, 0x7FFF);
    EXPECT_EQ(e.EstimateSadIntra(), 65535u);
}

TEST(CoarseSearch, BothListsAndTheDecision) {
    // Both references the current picture moved: each list finds its motion, and their
    // average is as good, so bi-prediction is chosen; a maxSad at or below the chosen SAD
    // leaves no mode.
    FramePtr ref0 = Texture(0, 0), ref1 = Texture(0, 0);
    FramePtr cur = Texture(-2, 1);
    MoEstCoarseSearch16x16 s = Searcher(ref0.get(), ref1.get());
    const MoEstMotion16x16* none[4] = {nullptr, nullptr, nullptr, nullptr};
    s.SetMotion16x16ABCDPtrs(none);
    s.LoadMbLumaFromFrameAndSaveMbIndex(cur.get(), 4, 3, 0);
    MoEstMotion16x16 out;
    s.PredictMotionSearchBothFramesAndDecidePredMode(&out);
    EXPECT_EQ(out.mode, kMoEstModeBi);
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(out.mv[l].x, -8);
        EXPECT_EQ(out.mv[l].y, 4);
    }
    EXPECT_EQ(out.costs[2].sad, 0);
    EXPECT_EQ(out.costs[2].mvCost, (out.costs[0].mvCost + out.costs[1].mvCost) & 0xFFFF);
    // A list whose SAD reaches maxSad is not usable.
    FramePtr noisy = Texture(30, 30);
    s.ref[1] = noisy.get();
    s.maxSad = 200;
    s.PredictMotionSearchBothFramesAndDecidePredMode(&out);
    EXPECT_EQ(out.mode, kMoEstModeL0);
}

}  // namespace

namespace {

// ffmpeg's mandelbrot still (its centre) panned by (3, 2) samples a picture, with light
// temporal noise: every interior macroblock with clear texture (a spread of 80 or more;
// weaker texture under the noise may end in another minimum) gets the pan's vector from
// the coarse search walked in raster order.
TEST(CoarseSearch, FfmpegPanIsFoundAtTexturedInteriorMacroblocks) {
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
        for (int y = 0; y < h; ++y)
            std::memcpy(frames[k]->pixels.lumaOrigin + y * frames[k]->pixels.lumaStride, &bytes[(k * h + y) * w], w);
    }
    Frame* cur = frames[1].get();
    ASSERT_EQ(cur->motionAnalysis.Initialize(w, h), 0);
    FrameMotionAnalysis& fa = cur->motionAnalysis;
    MoEstCoarseSearch16x16 s{};
    s.searchRange = 16;
    s.searchRangeQpel = 64;
    s.ref[0] = frames[0].get();
    s.lambda = 0x4000;
    s.maxSad = 65535;
    for (uint32_t y = 0; y < fa.mbHeight; ++y)
        for (uint32_t x = 0; x < fa.mbWidth; ++x) {
            const uint32_t mb = y * fa.mbWidth + x;
            MoEstMotion16x16* abcd[4];
            fa.GetMotion16x16ABCDPtr(mb, 0, fa.numMbs, x, y, abcd);
            s.SetMotion16x16ABCDPtrs(abcd);
            s.LoadMbLumaFromFrameAndSaveMbIndex(cur, x, y, mb);
            s.PredictMotionSearchBothFramesAndDecidePredMode(fa.GetMotion16x16Ptr(mb));
        }
    int textured = 0;
    for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
        for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
            // Texture: the spread of the macroblock's samples well above the noise's.
            int lo = 255, hi = 0;
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c) {
                    const int v = bytes[(h + 16 * y + r) * w + 16 * x + c];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            if (hi - lo < 80) continue;
            ++textured;
            const MoEstMotion16x16& r = *fa.GetMotion16x16Ptr(y * fa.mbWidth + x);
            EXPECT_EQ(r.mv[0].x, 12) << "mb " << x << "," << y << " spread " << hi - lo;
            EXPECT_EQ(r.mv[0].y, 8) << "mb " << x << "," << y << " spread " << hi - lo;
        }
    EXPECT_GT(textured, 40);
    fa.CleanUp();
}

}  // namespace
