// The frame-level analyses: the two ranges' results are those of each range analysed alone
// (99 macroblocks split at 49, the second range's first macroblock without neighbours above
// it), with or without the pool; both references null leave an earlier result; textured
// pictures moved by whole samples, and ffmpeg's panned mandelbrot, are found by both analyses
// at interior macroblocks; the
// fast analysis's lambdas; the zero-motion costs set without a reference and left, with
// nothing printed, with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/motion/frame_motion.h"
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

using FramePtr = h264_test::MotionFramePtr;

// Random noise blurred by a 7x7 box (wrapping at 256), luma sampled at (x + dx, y + dy).
FramePtr Texture(int w, int h, int dx, int dy) {
    // Built on the first call and shared by later ones, so textures with different offsets are
    // windows on one field and match each other exactly where they overlap.
    static const std::vector<int> field = vistrel::test::BlurredNoiseField(4242, 2, 3, 10);
    FramePtr f(new Frame());
    if (ConstructFramePixels(w, h, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels_GenerateGreyFrame(&f->pixels);
    FramePixels& p = f->pixels;
    // Sample (x, y) of a texture moved by (dx, dy) equals sample (x + dx, y + dy) of the unmoved
    // one, so the expected vector is (4 * dx, 4 * dy) in quarter samples: (3, -2) gives (12, -8).
    // The 40 keeps the small negative offsets used here above zero, and the mask wraps at the
    // field's edge.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(field[((y + dy + 40) & 255) * 256 + ((x + dx + 40) & 255)]);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so need
    // a void function.
    EXPECT_EQ(f->motionAnalysis.Initialize(static_cast<uint32_t>(w), static_cast<uint32_t>(h)), 0);
    EXPECT_EQ(f->motionInfo.Initialize(static_cast<uint32_t>(w), static_cast<uint32_t>(h)), 0);
    return f;
}

// Compares mode, list 0 vector and list 0 cost; list 1 is left out because the caller passes no
// second reference. The count comes from a, so b must have at least as many macroblocks.
bool SameCoarse(const FrameMotionAnalysis& a, const FrameMotionAnalysis& b) {
    for (uint32_t i = 0; i < a.numMbs; ++i) {
        const MoEstMotion16x16 &x = a.motion16x16[i], &y = b.motion16x16[i];
        if (x.mode != y.mode || x.mv[0].x != y.mv[0].x || x.mv[0].y != y.mv[0].y || x.costs[0].cost != y.costs[0].cost)
            return false;
    }
    return true;
}

TEST(FrameAnalysisCoarse, TwoRangesAsEachAloneWithOrWithoutThePool) {
    // 176 x 144: 99 macroblocks, ranges [0, 49) and [49, 99).
    FramePtr ref = Texture(176, 144, 0, 0), cur = Texture(176, 144, 3, -2), alone = Texture(176, 144, 3, -2);
    // These two calls build the expected result directly. The picture is 11 x 9 macroblocks, so
    // the split at 49 falls inside a row: macroblock 49 is column 5 of row 4.
    MoEstAnalyzeMotion16x16Frame(16, ref.get(), nullptr, 0, 49, 0x4000, alone.get(), &alone->motionAnalysis);
    MoEstAnalyzeMotion16x16Frame(16, ref.get(), nullptr, 49, 99, 0x4000, alone.get(), &alone->motionAnalysis);
    ThreadedBatch* pool = ThreadedBatchNew(2);
    ASSERT_NE(pool, nullptr);
    // The cast gives both list elements the same type, without which the loop's initializer list
    // would not compile.
    for (ThreadedBatch* p : {static_cast<ThreadedBatch*>(nullptr), pool}) {
        MoEstAnalyzeMotionFrame(p, 16, ref.get(), nullptr, 0x4000, cur.get(), &cur->motionAnalysis);
        EXPECT_TRUE(SameCoarse(cur->motionAnalysis, alone->motionAnalysis));
        EXPECT_NE(cur->motionAnalysis.frameSad, 0xFFFFFFFFu);
    }
    ThreadedBatchDispose(pool);
    // The pan is found at interior macroblocks.
    const FrameMotionAnalysis& fa = cur->motionAnalysis;
    // A macroblock on the border may have its true match partly outside the reference, so the 9 x
    // 7 = 63 inner ones are counted. The bounds are written as y + 1 < height because the counts
    // are unsigned.
    int found = 0, interior = 0;
    for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
        for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
            const MoEstMotion16x16& r = fa.motion16x16[y * fa.mbWidth + x];
            ++interior;
            found += r.mv[0].x == 12 && r.mv[0].y == -8;
        }
    // At least 90 % in integer arithmetic: 57 of the 63.
    EXPECT_GE(found * 10, interior * 9);
    // Both references null: the earlier result and statistics stay.
    const uint32_t frameSad = fa.frameSad, avg = fa.avgMbSad;
    // Copies, since fa refers to the same analysis that the next call is given.
    const MotionVectors v = fa.motion16x16[50].mv[0];
    MoEstAnalyzeMotionFrame(nullptr, 16, nullptr, nullptr, 0x4000, cur.get(), &cur->motionAnalysis);
    EXPECT_EQ(fa.frameSad, frameSad);
    EXPECT_EQ(fa.avgMbSad, avg);
    EXPECT_EQ(fa.motion16x16[50].mv[0].x, v.x);
}

// The expected values grow about eightfold from quantiser 12 to 30, which is a doubling every 6
// steps. Texture 500 raises the value, by about the square root of 3, when the picture is not a
// reference; for a reference picture it changes nothing.
TEST(FrameAnalysisFast, LambdaOfTheQuantiser) {
    struct Case {
        int qp;
        bool reference;
        uint32_t texture, lambda;
    } cases[] = {
        {12, true, 0, 54030}, {30, true, 0, 432337}, {30, true, 500, 432337}, {30, false, 0, 432337}, {30, false, 500, 748835},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoEstFastAnalysisLambda(c.qp, c.reference, c.texture), c.lambda) << c.qp << " " << c.reference;
}

TEST(FrameAnalysisFast, MotionFoundAndTheSameOnEveryRun) {
    // cur and again hold the same samples in separate frames, so any difference between their
    // results comes from running with or without the pool.
    FramePtr ref = Texture(176, 144, 0, 0), cur = Texture(176, 144, -2, 1), again = Texture(176, 144, -2, 1);
    cur->referenceFlag = again->referenceFlag = 1;
    ThreadedBatch* pool = ThreadedBatchNew(2);
    ASSERT_NE(pool, nullptr);
    MoEstAnalyzeMotionFrame_DashFastOnly(pool, 0, 16, 26, ref.get(), nullptr, cur.get(), nullptr);
    MoEstAnalyzeMotionFrame_DashFastOnly(nullptr, 0, 16, 26, ref.get(), nullptr, again.get(), nullptr);
    ThreadedBatchDispose(pool);
    const FrameMotionInfo& fm = cur->motionInfo;
    EXPECT_EQ(fm.analyzed, 1u);
    EXPECT_EQ(fm.maxRefIdxL0, 0);
    EXPECT_NE(fm.frameSad, 0xFFFFFFFFu);
    int found = 0, interior = 0;
    for (uint32_t y = 0; y < fm.mbHeight; ++y)
        for (uint32_t x = 0; x < fm.mbWidth; ++x) {
            const MoEstMbMotionInfo &a = fm.mbMotion[y * fm.mbWidth + x], &b = again->motionInfo.mbMotion[y * fm.mbWidth + x];
            // Stops the test before parts[0] is read from a macroblock with another partition
            // count.
            ASSERT_EQ(a.numParts, 1);
            EXPECT_EQ(a.parts[0].mv[0].x, b.parts[0].mv[0].x);
            EXPECT_EQ(a.parts[0].mv[0].y, b.parts[0].mv[0].y);
            EXPECT_EQ(a.cost, b.cost);
            // Placed after the comparisons, so border macroblocks must also agree between the two
            // runs; the known motion is asked of inner ones alone.
            if (x == 0 || y == 0 || x + 1 == fm.mbWidth || y + 1 == fm.mbHeight) continue;
            ++interior;
            // The pan is by whole samples without noise, so the right vector (-2, 1) * 4 = (-8, 4)
            // must also leave a SAD of exactly 0.
            found += a.parts[0].mv[0].x == -8 && a.parts[0].mv[0].y == 4 && a.sad == 0;
        }
    EXPECT_GE(found * 10, interior * 9);
    // Both references null: nothing changes.
    cur->motionInfo.analyzed = 0;
    // The earlier run left the flag at 1 and it was cleared just above, so a call that marked the
    // picture as analysed would show here.
    MoEstAnalyzeMotionFrame_DashFastOnly(nullptr, 0, 16, 26, nullptr, nullptr, cur.get(), nullptr);
    EXPECT_EQ(fm.analyzed, 0u);
}

// The order matters: the call with a reference comes first, while the marker 77 is still in place,
// and the call without one then has to replace it with 0.
TEST(FrameAnalysisZeroMotion, SetWithoutAReferenceLeftWithOne) {
    FramePtr ref = Texture(64, 48, 0, 0), cur = Texture(64, 48, 0, 0);
    FrameMotionAnalysis& fa = cur->motionAnalysis;
    for (uint32_t i = 0; i < fa.numMbs; ++i)
        fa.mbAnalysis[i].zeroMotionCostL0 = 77;
    // Capture starts just before the call and ends just after it, so the text compared is what
    // that call printed to stdout.
    testing::internal::CaptureStdout();
    CalculateZeroMotionCostL0(ref.get(), cur.get(), &fa);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (uint32_t i = 0; i < fa.numMbs; ++i)
        EXPECT_EQ(fa.mbAnalysis[i].zeroMotionCostL0, 77u);
    CalculateZeroMotionCostL0(nullptr, cur.get(), &fa);
    for (uint32_t i = 0; i < fa.numMbs; ++i)
        EXPECT_EQ(fa.mbAnalysis[i].zeroMotionCostL0, 0u);
}

// ffmpeg's mandelbrot still panned by (3, 2) samples a picture with light temporal noise:
// the coarse analysis gives the pan's vector at every clearly textured interior macroblock,
// the fast one (a local 3x3 step search from its candidates) at 95 % of them or more.
TEST(FrameAnalysisFast, FfmpegPanIsFoundByBothAnalyses) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    constexpr int w = 320, h = 192;
    ScopedTempDir dir;
    const std::string out = dir.Join("pan.gray");
    // The loop filter repeats the first picture and the crop window moves from (160, 144) to (163,
    // 146), so the second picture's sample (x, y) lies at (x + 3, y + 2) in the first: vector (12,
    // 8). Noise is added after the crop, so it does not move with the content and the match is not
    // exact.
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f lavfi -i mandelbrot=s=640x480 -vf "
                                   "\"loop=loop=-1:size=1:start=0,crop=320:192:x='160+3*n':y='144+2*n',"
                                   "noise=alls=6:allf=t,format=gray\" -frames:v 2 -f rawvideo -y " +
                                   ShellQuoted(out) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<uint8_t> bytes = ReadBinaryFile(out);
    // Raw grey output has one byte a sample and no headers: 2 x 320 x 192 = 122880 bytes, with the
    // second picture starting at byte w * h.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * w * h));
    FramePtr frames[2];
    for (int k = 0; k < 2; ++k) {
        frames[k].reset(new Frame());
        ASSERT_EQ(ConstructFramePixels(w, h, &frames[k]->pixels, 1), kErrNone);
        FramePixels_GenerateGreyFrame(&frames[k]->pixels);
        // Copied row by row because the frame's stride may be wider than the picture.
        for (int y = 0; y < h; ++y)
            std::memcpy(frames[k]->pixels.lumaOrigin + y * frames[k]->pixels.lumaStride,
                        &bytes[static_cast<size_t>((k * h + y) * w)], w);
        ASSERT_EQ(frames[k]->motionAnalysis.Initialize(w, h), 0);
        ASSERT_EQ(frames[k]->motionInfo.Initialize(w, h), 0);
    }
    Frame* cur = frames[1].get();
    cur->referenceFlag = 1;
    // The coarse results are read from motionAnalysis and the fast ones from motionInfo, so one
    // frame can serve both analyses.
    MoEstAnalyzeMotionFrame(nullptr, 16, frames[0].get(), nullptr, 0x4000, cur, &cur->motionAnalysis);
    MoEstAnalyzeMotionFrame_DashFastOnly(nullptr, 0, 16, 26, frames[0].get(), nullptr, cur, nullptr);
    const FrameMotionAnalysis& fa = cur->motionAnalysis;
    int textured = 0, fastFound = 0;
    for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
        for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
            // Range of the luma values over the macroblock's 256 samples, starting from the
            // opposite extremes so that the first sample sets both.
            int lo = 255, hi = 0;
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c) {
                    // The added h skips the first picture, so texture is measured in the picture
                    // being analysed.
                    const int v = bytes[static_cast<size_t>((h + 16 * static_cast<int>(y) + r) * w + 16 * static_cast<int>(x) + c)];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            // In a nearly flat macroblock many vectors cost about the same and the noise can
            // decide between them, so no particular vector is demanded there.
            if (hi - lo < 80) continue;
            ++textured;
            const uint32_t a = y * fa.mbWidth + x;
            EXPECT_EQ(fa.motion16x16[a].mv[0].x, 12) << "coarse mb " << x << "," << y;
            EXPECT_EQ(fa.motion16x16[a].mv[0].y, 8) << "coarse mb " << x << "," << y;
            const MoEstMbMotionInfo& m = cur->motionInfo.mbMotion[a];
            fastFound += m.parts[0].mv[0].x == 12 && m.parts[0].mv[0].y == 8;
        }
    // Guards the ratio below, which would hold trivially with no textured macroblock (0 >= 0).
    EXPECT_GT(textured, 40);
    // 95 % without division: with 41 textured macroblocks, 39 must be found, as 39 * 20 = 780
    // reaches 41 * 19 = 779.
    EXPECT_GE(fastFound * 20, textured * 19) << fastFound << " of " << textured;
}

}  // namespace
