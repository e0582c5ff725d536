// The step search of a whole macroblock: textured pictures moved by whole samples are found
// from the zero vector at most interior macroblocks (a local search: 83 to 100 % here) and
// exactly from a nearby start;
// the stated cases (cost 0 at the start, a quarter-sample start measured there and searched
// from its whole-sample point, the first step by range and cost, the admissible points, the
// revisit after a move, alone and in a whole search moving right, the 128-evaluation bound).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/step_search.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"
#include "tests/support/noise_field.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;
using h264_test::FramePtr;

constexpr int kWidth = 160, kHeight = 128;

// Random noise blurred twice by a 7x7 box (wrapping), sampled at (x + dx, y + dy): texture
// whose SADs fall toward a shift from a few samples round it.
const std::vector<int>& Field() {
    static const std::vector<int> field = vistrel::test::BlurredNoiseField(99, 2, 3, 10);
    return field;
}

FramePtr Texture(int dx, int dy) {
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(Field()[((y + dy + 40) & 255) * 256 + ((x + dx + 40) & 255)]);
    return f;
}

FramePtr Flat(uint8_t v) {
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    std::memset(f->pixels.buffer, v, f->pixels.bufferSize);
    return f;
}

// Macroblock (x, y) of cur searched against ref (list 0).
struct Rig {
    const Frame* list0[1];
    std::unique_ptr<MoEstMbInfo> info = std::make_unique<MoEstMbInfo>();
    MoEstOptions opts{};
    MoEstMbMotionInfo pred{};
    Rig(const Frame* cur, const Frame* ref, uint32_t x, uint32_t y, int32_t range = 16) {
        list0[0] = ref;
        const FramePixels& p = cur->pixels;
        MoEstInitMbInfo_currMbPtr(p.lumaOrigin + (16 * y * p.lumaStride) + 16 * x,
                                  static_cast<uint32_t>(p.lumaStride), cur, info.get());
        MoEstInitMbInfo_currMbPos(x, y, y * (kWidth / 16) + x, info.get());
        MoEstInitMbInfo_RefFrameList(0, list0, 1, 1, info.get());
        opts.searchRange = range;
        opts.mvLambda = 0x20000;
        MoEstSetZeroMbMotionInfo(&pred);
        pred.parts[0].cost = 500;
    }
    void Start(MotionVectors quarter) {
        pred.parts[0].refIdx[0] = 0;
        pred.parts[0].mv[0] = quarter;
    }
    MoEstMbMotionInfo Search() {
        MoEstMbMotionInfo res;
        MoEstFindMotionMb_OneFrame(&opts, info.get(), &pred, 0, &res);
        return res;
    }
};

TEST(StepSearch, WholeSampleMotionIsFound) {
    struct Move {
        int dx, dy;
    } moves[] = {{2, -1}, {-3, 2}, {1, 3}, {-2, -2}};
    for (const Move& m : moves) {
        FramePtr ref = Texture(0, 0), cur = Texture(-m.dx, -m.dy);  // the reference moved by (dx, dy)
        int fromZero = 0, total = 0;
        for (uint32_t y = 1; y + 1 < kHeight / 16; ++y)
            for (uint32_t x = 1; x + 1 < kWidth / 16; ++x) {
                Rig rig(cur.get(), ref.get(), x, y);
                const MoEstMbMotionInfo z = rig.Search();
                ++total;
                fromZero += z.parts[0].mv[0].x == -4 * m.dx && z.parts[0].mv[0].y == -4 * m.dy;
                // From a start a little off the motion (quarter samples): found exactly, SAD 0.
                rig.Start(MotionVectors{static_cast<int16_t>(-4 * m.dx + 5), static_cast<int16_t>(-4 * m.dy - 3)});
                const MoEstMbMotionInfo r = rig.Search();
                ASSERT_EQ(r.numParts, 1);
                EXPECT_EQ(r.parts[0].mv[0].x, -4 * m.dx) << x << "," << y;
                EXPECT_EQ(r.parts[0].mv[0].y, -4 * m.dy) << x << "," << y;
                EXPECT_EQ(r.sad, 0);
                EXPECT_EQ(r.parts[0].refIdx[0], 0);
                EXPECT_EQ(r.parts[0].refIdx[1], kMoEstRefIdxNone);
                EXPECT_EQ(r.cost, r.sad + r.mvCost);
                EXPECT_EQ(r.parts[0].cost, r.cost);
            }
        EXPECT_GE(fromZero * 4, total * 3) << "move " << m.dx << "," << m.dy << ": " << fromZero << " of " << total;
    }
}

TEST(StepSearch, IdenticalMacroblockIsDoneAtTheStart) {
    FramePtr ref = Texture(0, 0), cur = Texture(0, 0);
    Rig rig(cur.get(), ref.get(), 3, 3);
    rig.Start(MotionVectors{8, 8});  // a start elsewhere costs more than the zero vector's 0
    SearchStruct s{};
    MoEstInitSearchStateMpeg4(&rig.opts, rig.info.get(), 0, &rig.pred, &s);
    EXPECT_EQ(s.done, 1u);
    EXPECT_EQ(s.bestCost, 0);
    EXPECT_EQ(s.predCost, 500);
    const MoEstMbMotionInfo r = rig.Search();
    EXPECT_EQ(r.parts[0].mv[0].x, 0);
    EXPECT_EQ(r.parts[0].mv[0].y, 0);
    EXPECT_EQ(r.cost, 0);
}

TEST(StepSearch, QuarterSampleStartIsJudgedThereAndSearchedFromItsWholeSamplePoint) {
    // The macroblock is the reference's prediction at (-3, 5) quarter samples.
    FramePtr ref = Texture(0, 0), cur = Texture(0, 0);
    uint8_t pred[256];
    const short mv[2] = {-3, 5};
    InterpolationCacheCalculateALumaPart(ref.get(), mv, 3, 3, 0, 0, PartGeom{16, 16}, pred);
    FramePixels& p = cur->pixels;
    for (int r = 0; r < 16; ++r)
        std::memcpy(p.lumaOrigin + (48 + r) * p.lumaStride + 48, pred + 16 * r, 16);
    Rig rig(cur.get(), ref.get(), 3, 3);
    rig.Start(MotionVectors{-3, 5});
    SearchStruct s{};
    MoEstInitSearchStateMpeg4(&rig.opts, rig.info.get(), 0, &rig.pred, &s);
    EXPECT_EQ(s.start.x, -1);  // -3 >> 2
    EXPECT_EQ(s.start.y, 1);
    EXPECT_EQ(s.centre.x, -1);
    EXPECT_EQ(s.best.y, 1);
    // The best cost is the whole-sample point's, not the 0 measured at (-3, 5): the search
    // goes on, and every cost handed on belongs to its vector.
    uint8_t at[256];
    const short whole[2] = {-4, 4};
    InterpolationCacheCalculateALumaPart(ref.get(), whole, 3, 3, 0, 0, PartGeom{16, 16}, at);
    uint32_t sad = 0;
    for (int k = 0; k < 256; ++k)
        sad += static_cast<uint32_t>(std::abs(pred[k] - at[k]));
    EXPECT_EQ(s.bestCost, static_cast<int32_t>(sad));
    EXPECT_EQ(s.done, sad == 0 ? 1u : 0u);
    const MoEstMbMotionInfo r = rig.Search();
    const short got[2] = {r.parts[0].mv[0].x, r.parts[0].mv[0].y};
    InterpolationCacheCalculateALumaPart(ref.get(), got, 3, 3, 0, 0, PartGeom{16, 16}, at);
    uint32_t gotSad = 0;
    for (int k = 0; k < 256; ++k)
        gotSad += static_cast<uint32_t>(std::abs(pred[k] - at[k]));
    EXPECT_EQ(r.sad, static_cast<int32_t>(gotSad));
}

TEST(StepSearch, FirstStepByRangeAndStartCost) {
    struct Case {
        int32_t range;
        int changed;  // samples of the macroblock raised by 100, and one more by 1
        int32_t step;
    } cases[] = {{8, 12, 8}, {8, 11, 2}, {7, 12, 2}, {16, 30, 8}};
    FramePtr ref = Flat(100);
    for (const Case& c : cases) {
        FramePtr cur = Flat(100);
        FramePixels& p = cur->pixels;
        uint8_t* mb = p.lumaOrigin + 32 * p.lumaStride + 32;
        for (int k = 0; k < c.changed; ++k)
            mb[(k / 16) * p.lumaStride + k % 16] = 200;
        mb[15 * p.lumaStride + 15] = 101;  // cost 100 x changed + 1: 1201 for 12
        Rig rig(cur.get(), ref.get(), 2, 2, c.range);
        SearchStruct s{};
        MoEstInitSearchStateMpeg4(&rig.opts, rig.info.get(), 0, &rig.pred, &s);
        EXPECT_EQ(s.bestCost, 100 * c.changed + 1);
        EXPECT_EQ(s.step, c.step) << c.range << " " << c.changed;
        EXPECT_EQ(s.iterations, 1);
        EXPECT_EQ(s.visited[1][1], 1u);
        EXPECT_EQ(s.visited[0][0], 0u);
    }
}

TEST(StepSearch, AdmissiblePoints) {
    MoEstOptions opts{};
    opts.searchRange = 16;
    SearchStruct s{};
    s.frameWidth = 160;
    s.frameHeight = 128;
    struct Case {
        int32_t mbPixX, mbPixY;
        int16_t x, y;
        bool ok;
    } cases[] = {
        {0, 0, -16, -16, true}, {0, 0, -17, 0, false}, {16, 16, 0, -16, true},  {144, 0, 16, 0, true},
        {144, 0, 17, 0, false}, {0, 112, 0, 16, true}, {32, 32, 16, -16, true}, {32, 32, 0, 17, false},
    };
    for (const Case& c : cases) {
        s.mbPixX = c.mbPixX;
        s.mbPixY = c.mbPixY;
        EXPECT_EQ(MoEstSearchPointAdmissible(&opts, &s, MotionVectors{c.x, c.y}), c.ok)
            << c.mbPixX << "," << c.mbPixY << " " << c.x << "," << c.y;
    }
    // The picture's corner: points beyond are skipped, the result stays admissible.
    FramePtr ref = Texture(0, 0), cur = Texture(9, 9);
    Rig rig(cur.get(), ref.get(), 0, 0);
    const MoEstMbMotionInfo r = rig.Search();
    EXPECT_GE(r.parts[0].mv[0].x, -64);
    EXPECT_GE(r.parts[0].mv[0].y, -64);
}

// A whole search driven point by point on a picture moved to the left (the vector points
// right): after each pass whose best lay right of its centre, the next pass evaluates the
// right column and the middle row round the new centre and nothing else, and the driven
// search ends where MoEstFindMotionMb_OneFrame does.
TEST(StepSearch, FullSearchAfterAMoveRightEvaluatesTheRightColumnAndMiddleRow) {
    FramePtr ref = Texture(0, 0), cur = Texture(5, 0);  // the macroblock is the reference at (5, 0)
    for (uint32_t x : {3u, 4u, 5u}) {
        Rig rig(cur.get(), ref.get(), x, 3, 7);  // range 7: the first step is 2
        SearchStruct s{};
        MoEstInitSearchStateMpeg4(&rig.opts, rig.info.get(), 0, &rig.pred, &s);
        ASSERT_EQ(s.step, 2);
        int rightMoves = 0;
        bool afterRightMove = false;
        uint32_t evaluated[3][3] = {};
        while (!s.done) {
            const uint32_t before = s.visited[s.pointIdx / 3][s.pointIdx % 3];
            MoEstGetPredictionCostMpeg4(&rig.opts, rig.info.get(), &s);
            if (before == 0 && s.visited[s.pointIdx / 3][s.pointIdx % 3] != 0)
                evaluated[s.pointIdx / 3][s.pointIdx % 3] = 1;
            if (s.done || s.iterations == s.maxIterations - 1) break;
            if (s.pointIdx == 8) {
                if (afterRightMove) {
                    // Points beyond the range (right of x = 7) are skipped.
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) {
                            const MotionVectors v{static_cast<int16_t>(s.centre.x + s.step * (c - 1)),
                                                  static_cast<int16_t>(s.centre.y + s.step * (r - 1))};
                            const bool due = (c == 2 || r == 1) && MoEstSearchPointAdmissible(&rig.opts, &s, v);
                            EXPECT_EQ(evaluated[r][c], due ? 1u : 0u)
                                << "macroblock " << x << " [" << r << "][" << c << "]";
                        }
                }
                const bool moved = s.centre.x != s.best.x || s.centre.y != s.best.y;
                afterRightMove = moved && s.bestDirX == 1 && s.bestDirY == 0;
                rightMoves += afterRightMove;
                std::memset(evaluated, 0, sizeof evaluated);
            }
            if (!MoEstAdvanceSearch(&s)) break;
        }
        EXPECT_GE(rightMoves, 1) << "macroblock " << x;
        const MoEstMbMotionInfo r = rig.Search();
        EXPECT_EQ(r.parts[0].mv[0].x, 4 * s.best.x);
        EXPECT_EQ(r.parts[0].mv[0].y, 4 * s.best.y);
        EXPECT_EQ(r.cost, s.bestCost);
        EXPECT_EQ(r.parts[0].mv[0].x, 20) << "macroblock " << x;
        EXPECT_EQ(r.parts[0].mv[0].y, 0) << "macroblock " << x;
    }
}

TEST(StepSearch, PassesAfterAMoveAndTheEvaluationBound) {
    struct Case {
        int dirX, dirY;
        uint32_t visited[3][3];  // 0: evaluated again
    } cases[] = {
        {1, 0, {{1, 1, 0}, {0, 0, 0}, {1, 1, 0}}},   // right: the right column and the middle row
        {0, -1, {{0, 0, 0}, {1, 0, 1}, {1, 0, 1}}},  // up: the top row and the middle column
        {-1, 1, {{0, 1, 1}, {0, 1, 1}, {0, 0, 0}}},  // down-left
    };
    for (const Case& c : cases) {
        SearchStruct s{};
        s.pointIdx = 8;
        s.step = 2;
        s.centre = MotionVectors{0, 0};
        s.best = MotionVectors{static_cast<int16_t>(2 * c.dirX), static_cast<int16_t>(2 * c.dirY)};
        s.bestDirX = c.dirX;
        s.bestDirY = c.dirY;
        ASSERT_TRUE(MoEstAdvanceSearch(&s));
        EXPECT_EQ(s.centre.x, s.best.x);
        EXPECT_EQ(s.step, 2);
        EXPECT_EQ(s.pointIdx, 0);
        EXPECT_EQ(s.iterations, 1);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(s.visited[r][k], c.visited[r][k]) << c.dirX << "," << c.dirY << " [" << r << "][" << k << "]";
    }
    // The centre kept: the step halves; at step 1 the search ends.
    SearchStruct s{};
    s.pointIdx = 8;
    s.step = 8;
    ASSERT_TRUE(MoEstAdvanceSearch(&s));
    EXPECT_EQ(s.step, 4);
    EXPECT_EQ(s.visited[1][1], 1u);
    EXPECT_EQ(s.visited[2][2], 0u);
    s.pointIdx = 8;
    s.step = 1;
    EXPECT_FALSE(MoEstAdvanceSearch(&s));
    s.pointIdx = 3;
    EXPECT_TRUE(MoEstAdvanceSearch(&s));
    EXPECT_EQ(s.pointIdx, 4);
}

}  // namespace
