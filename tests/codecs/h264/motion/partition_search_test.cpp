// The partition search of the mode decision, against a search written here from plain SADs of
// each partition's own prediction: the window search is the brute-force minimum of SAD plus
// motion cost over the window (ties to the vector nearest the predictor) for every partition
// of every shape, and the 8-point steps end where the same steps taken point by point end;
// blocks made by the library's interpolation at quarter-sample vectors are found exactly
// with the motion term as their whole cost; the stated cases (tie keys, the rows of 8x4 and
// 4x4 partitions in mixed layouts, the coarse reference index, integer-only results, the B
// sub-type rules, sums of partitions without a cost).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "codecs/h264/motion/coarse_search.h"
#include "tests/support/h264_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;
using MvPair = h264::MotionVectors;

constexpr int kMbs = 6;  // pictures of 6 x 6 macroblocks, the searched one at (2, 2)
constexpr int kMbX = 2, kMbY = 2;

// Random samples smoothed by two 3x3 boxes: texture whose SADs change gradually between
// quarter samples.
h264_test::FramePtr Texture(uint32_t seed) {
    h264_test::FramePtr f = h264_test::RandomFrame(16 * kMbs, 16 * kMbs, 1, seed);
    FramePixels& p = f->pixels;
    const int n = 16 * kMbs;
    std::vector<int> a(static_cast<size_t>(n * n)), b(a.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            a[static_cast<size_t>(y * n + x)] = p.lumaOrigin[y * p.lumaStride + x];
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                int s = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        s += a[static_cast<size_t>(std::clamp(y + j, 0, n - 1) * n + std::clamp(x + i, 0, n - 1))];
                b[static_cast<size_t>(y * n + x)] = s / 9;
            }
        a.swap(b);
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.lumaOrigin[y * p.lumaStride + x] =
                static_cast<uint8_t>(std::clamp((a[static_cast<size_t>(y * n + x)] - 128) * 3 + 128, 0, 255));
    return f;
}

// The signed and unsigned Exp-Golomb lengths, as the motion cost counts them.
uint32_t SeBits(int v) {
    v = std::clamp(v, -2047, 2047);
    const uint32_t k = v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v);
    return 2 * static_cast<uint32_t>(std::floor(std::log2(k + 1.0))) + 1;
}
uint32_t RefBits(uint32_t numRefs) {
    return numRefs <= 1 ? 0 : 2 * static_cast<uint32_t>(std::floor(std::log2(double(numRefs)))) + 1;
}

// The current macroblock's partitions, searched in one list with up to three references.
struct Rig {
    h264_test::FramePtr cur, ref[2][3];
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor ctxParts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    std::unique_ptr<MoEstSavedRawSad[]> saved[2] = {std::make_unique<MoEstSavedRawSad[]>(32),
                                                    std::make_unique<MoEstSavedRawSad[]>(32)};
    uint32_t mode, range = 0, numPts = 0, stride = 0;
    int16_t* px = nullptr;
    int16_t* py = nullptr;
    MoEstSearchInfo si{};
    uint32_t mx = kMbX, my = kMbY;  // the searched macroblock

    // mode and range of the search pattern; bi: a B macroblock with list-1 references.
    Rig(uint32_t searchMode, uint32_t r, bool bi = false, uint32_t seed = 1) : mode(searchMode) {
        cur = Texture(seed + 100);
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 3; ++k)
                ref[l][k] = Texture(seed + static_cast<uint32_t>(10 * l + k));
        EXPECT_EQ(cur->motionAnalysis.Initialize(16 * kMbs, 16 * kMbs), 0);
        EXPECT_EQ(MoEstAllocateAndSetUpSearchPattern(mode, r, r, &range, &numPts, &stride, &px, &py), 0);
        EXPECT_EQ(MoEstSavedRawSadAllocateL0L1(saved[0].get(), saved[1].get(), mode, numPts, stride, px, py), 0);
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = ctxParts;
        mb->currFrame = cur.get();
        for (int k = 0; k < 3; ++k) {
            lists->refPicList0[k] = ref[0][k].get();
            if (bi) lists->refPicList1[k] = ref[1][k].get();
        }
        lists->numRefL0 = 3;
        lists->numRefL1 = bi ? 3 : 0;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->colocatedFrameInfo = bi ? ref[1][0].get() : nullptr;
        mb->numRefL0 = 3;
        mb->numRefL1 = bi ? 3 : 0;
        mb->numSearchRefs[0] = 1;
        mb->numSearchRefs[1] = bi ? 1 : 0;
        mb->picWidthInMbs = kMbs;
        mb->mbX = kMbX;
        mb->mbY = kMbY;
        mb->currMbAddr = kMbY * kMbs + kMbX;
        mb->sliceType = bi ? 1 : 0;
        mb->modeLambda = 16.0;  // mvLambda 4.0
        mb->savedRawSad[0] = saved[0].get();
        mb->savedRawSad[1] = saved[1].get();
        header.mbClass = bi ? kMbClassB : kMbClassP;
        pi.chromaFormatIdc = 1;
        pi.direct8x8Inference = 1;
        pi.directSpatial = 1;
        LoadLuma();
    }
    ~Rig() {
        MoEstSavedRawSadFreeL0L1(saved[0].get(), saved[1].get(), mode);
        MoEstFreeSearchPattern(px, py);
        cur->motionAnalysis.CleanUp();
    }
    uint8_t* Src(int x, int y) const {
        FramePixels& p = cur->pixels;
        return p.lumaOrigin + (16 * static_cast<int>(my) + y) * p.lumaStride + 16 * static_cast<int>(mx) + x;
    }
    void LoadLuma() {
        for (int y = 0; y < 16; ++y)
            std::memcpy(mb->currMbLuma + 16 * y, Src(0, y), 16);
    }
    // The macroblock's block at (x, y) of geom := ref's prediction at v.
    void Paint(const Frame* r, int x, int y, PartGeom geom, MotionVectors v) {
        uint8_t pred[256];
        const short mv[2] = {v.x, v.y};
        InterpolationCacheCalculateALumaPart(r, mv, mx, my, static_cast<uint32_t>(x), static_cast<uint32_t>(y), geom,
                                             pred);
        for (int row = 0; row < static_cast<int>(geom.height); ++row)
            std::memcpy(Src(x, y + row), pred + 16 * row, geom.width);
        LoadLuma();
    }
    // A new macroblock: the records reset, the context cleared, the search record set up.
    void Begin(uint32_t flags = 0, uint32_t integerOnly = 0) {
        mb->mbX = mx;
        mb->mbY = my;
        mb->currMbAddr = my * mb->picWidthInMbs + mx;
        LoadLuma();
        MoEstSavedRawSadResetL0L1(saved[0].get(), saved[1].get());
        MbCtxMvRefIdxLUnitInvalidate(ctxParts, 0, 16);
        mb->integerOnly = integerOnly;
        MoEstSetupMoEstSearchInfoPerMb(&si, static_cast<int>(flags), mb.get(), mode, range, 0, 32);
    }
    // The plain SAD of a partition's prediction from r at v.
    uint32_t Sad(const Frame* r, int bx, int by, PartGeom geom, MotionVectors v) const {
        uint8_t pred[256];
        const short mv[2] = {v.x, v.y};
        InterpolationCacheCalculateALumaPart(r, mv, mx, my, static_cast<uint32_t>(bx), static_cast<uint32_t>(by), geom,
                                             pred);
        uint32_t s = 0;
        for (int y = 0; y < static_cast<int>(geom.height); ++y)
            for (int x = 0; x < static_cast<int>(geom.width); ++x)
                s += static_cast<uint32_t>(std::abs(Src(bx + x, by + y)[0] - pred[16 * y + x]));
        return s;
    }
    uint32_t MotionCost(int list, MotionVectors v, MotionVectors mvp) const {
        const uint32_t bits = SeBits(v.x - mvp.x) + SeBits(v.y - mvp.y) + RefBits(si.numRefs[list]);
        return (bits * static_cast<uint32_t>(si.mvLambda)) >> 16;
    }
};

// The search of the partition just searched (si's place, list and predictor), taken point by
// point from plain SADs: the window's cheapest point (ties to the smaller |dx| + |dy| from the
// predictor), then unless integerOnly the 8-point steps, each moving only to a strictly
// cheaper point, the first in pattern order; the whole-sample step repeated while it moves.
struct Expected {
    MotionVectors mv;
    uint32_t cost;
};
Expected ReferenceSearch(const Rig& rig, const Frame* r, int list) {
    const MoEstSearchInfo& si = rig.si;
    const MotionVectors mvp = si.mvp[list];
    auto cost = [&](MotionVectors v) {
        return rig.Sad(r, si.blkX, si.blkY, si.geom, v) + rig.MotionCost(list, v, mvp);
    };
    const MotionVectors c{static_cast<int16_t>(4 * si.winCentre[list].x), static_cast<int16_t>(4 * si.winCentre[list].y)};
    Expected e{c, 0xFFFFFFFFu};
    uint32_t key = 0xFFFFFFFFu;
    for (uint32_t p = 0; p < si.numSearchPts[list]; ++p) {
        const MotionVectors v{static_cast<int16_t>(c.x + rig.px[p]), static_cast<int16_t>(c.y + rig.py[p])};
        const uint32_t k = static_cast<uint32_t>(std::abs(v.x - mvp.x) + std::abs(v.y - mvp.y));
        const uint32_t cv = cost(v);
        if (cv < e.cost || (cv == e.cost && k < key)) e = Expected{v, cv}, key = k;
    }
    if (si.integerOnly) return e;
    for (int s = si.searchMode == 3 || si.searchMode == 4 ? 4 : 2; s > 0; s /= 2) {
        for (bool moved = true; moved;) {
            moved = false;
            const MotionVectors centre = e.mv;
            for (int dy = -s; dy <= s; dy += s)
                for (int dx = -s; dx <= s; dx += s) {
                    if (dx == 0 && dy == 0) continue;
                    const MotionVectors v{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)};
                    const uint32_t cv = cost(v);
                    if (cv < e.cost) e = Expected{v, cv}, moved = true;
                }
            if (s < 3) break;
        }
    }
    return e;
}

// Searches partitions of the header's mode one by one as the plain loop does, checking each
// against the search above right after it is searched.
void SearchAndCompare(Rig& rig, const char* what) {
    ASSERT_EQ(SetPredInfo(1, 1, &rig.header, &rig.pi), 0);
    const int n = rig.pi.interParts.numParts;
    for (int i = 0; i < n; ++i) {
        MvPair mv;
        const uint32_t cost = MoEstGetMotionVectorsPart(i, &rig.si, &mv);
        const BiPartSrcDescriptor& d = rig.pi.interParts.parts[i];
        ASSERT_EQ(d.refIdxL0, 0) << what << " partition " << i;
        const Expected e = ReferenceSearch(rig, rig.ref[0][0].get(), 0);
        EXPECT_EQ(mv.l0[0], e.mv.x) << what << " partition " << i;
        EXPECT_EQ(mv.l0[1], e.mv.y) << what << " partition " << i;
        EXPECT_EQ(cost, e.cost) << what << " partition " << i;
        UpdateMvd(i, rig.si.mvp, &mv, rig.mb.get());
        MbCtxMvRefIdxLEUnitUpdate(rig.mb.get(), &mv, d.predMode, d.refIdxL0, d.refIdxL1, static_cast<unsigned>(i));
    }
}

TEST(PartitionSearch, EveryShapeMatchesThePointByPointSearch) {
    struct Shape {
        uint8_t type;  // P mb_type
        int sub;       // P_8x8's sub-types (all four blocks), -1 none
        const char* name;
    } shapes[] = {{0, -1, "16x16"}, {1, -1, "16x8"}, {2, -1, "8x16"}, {3, 0, "8x8"},
                  {3, 1, "8x4"},    {3, 2, "4x8"},   {3, 3, "4x4"}};
    // The picture moved by a vector of quarter samples: every search has a clear minimum.
    for (uint32_t mode : {0u, 3u})
        for (uint32_t integerOnly : {1u, 0u}) {
            Rig rig(mode, 4);
            rig.Paint(rig.ref[0][0].get(), 0, 0, PartGeom{16, 16}, MotionVectors{7, -5});
            for (const Shape& s : shapes) {
                rig.Begin(0, integerOnly);
                rig.header.mbTypeInClass = s.type;
                for (int& t : rig.header.subMbType)
                    t = s.sub < 0 ? 0 : s.sub;
                SearchAndCompare(rig, s.name);
                EXPECT_EQ(rig.si.integerOnly, integerOnly);
            }
        }
}

TEST(PartitionSearch, FullEightPointCacheFallsBackToEachPartitionsOwnSads) {
    // With all 64 entries taken (by centres no search reaches) every step takes each
    // partition's own SADs, and ends where the point-by-point search does.
    Rig rig(0, 2);
    std::mt19937 rng(5);
    for (int k = 0; k < 16; ++k)
        rig.Paint(rig.ref[0][0].get(), 4 * (k % 4), 4 * (k / 4), PartGeom{4, 4},
                  MotionVectors{static_cast<int16_t>(static_cast<int>(rng() % 13) - 6),
                                static_cast<int16_t>(static_cast<int>(rng() % 13) - 6)});
    for (int sub = 0; sub < 4; ++sub) {
        rig.Begin();
        MoEstSavedRawSad& rec = rig.saved[0][0];
        rec.num8Pt = 64;
        for (auto& k : rec.key8Pt)
            k.centre = MotionVectors{kMvNone, kMvNone};
        rig.header.mbTypeInClass = 3;
        for (int& t : rig.header.subMbType)
            t = sub;
        SearchAndCompare(rig, "full cache");
        EXPECT_EQ(rec.num8Pt, 64u);
    }
}

TEST(PartitionSearch, QuarterSampleMotionIsFoundWithTheMotionTermAsItsCost) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 6; ++trial) {
        Rig rig(0, 4, false, 20 + static_cast<uint32_t>(trial));
        rig.ref[0][0] = h264_test::RandomFrame(16 * kMbs, 16 * kMbs, 1, 50 + static_cast<uint32_t>(trial));
        rig.lists->refPicList0[0] = rig.ref[0][0].get();
        // Four 8x8 blocks, each its own vector within two samples of the zero predictor.
        MotionVectors v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = MotionVectors{static_cast<int16_t>(static_cast<int>(rng() % 17) - 8),
                                 static_cast<int16_t>(static_cast<int>(rng() % 17) - 8)};
            rig.Paint(rig.ref[0][0].get(), 8 * (k % 2), 8 * (k / 2), PartGeom{8, 8}, v[k]);
        }
        rig.Begin(kMoEstFlagNoSubMbSads);
        rig.header.mbTypeInClass = 3;
        uint32_t partCosts[16];
        const uint32_t total = MoEstGetMotionVectorsMb(&rig.si, partCosts);
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) {
            const BiPartSrcDescriptor& c = rig.ctxParts[k];
            EXPECT_EQ(c.mvL0[0], v[k].x) << "trial " << trial << " block " << k;
            EXPECT_EQ(c.mvL0[1], v[k].y) << "trial " << trial << " block " << k;
            // The vector difference the prediction info keeps prices the cost.
            const BiPartSrcDescriptor& d = rig.pi.interParts.parts[k];
            const MotionVectors mvp{static_cast<int16_t>(v[k].x - d.mvL0[0]), static_cast<int16_t>(v[k].y - d.mvL0[1])};
            EXPECT_EQ(partCosts[k], rig.MotionCost(0, v[k], mvp)) << "trial " << trial << " block " << k;
            sum += partCosts[k];
        }
        EXPECT_EQ(total, sum);
        EXPECT_EQ(rig.header.subMbType[2], 0);
    }
}

TEST(PartitionSearch, WindowTiesGoToTheVectorNearestThePredictor) {
    MoEstSearchInfo si{};
    si.list = 0;
    si.mvp[0] = MotionVectors{8, 0};
    si.numRefs[0] = 1;
    si.mvLambda = 0;  // SADs alone
    const int16_t x[4] = {0, -8, 8, 4};
    const int16_t y[4] = {0, 0, 0, 0};
    const uint16_t sads[4] = {50, 40, 40, 40};
    struct Case {
        uint32_t* key;
        int16_t wantX;
    };
    uint32_t key = 0xFFFFFFFFu;
    const Case cases[] = {{&key, 8}, {nullptr, -8}};  // with the key: nearest (8, 0); without: first
    for (const Case& c : cases) {
        MotionVectors best{0, 0};
        uint32_t bestCost = 0xFFFFFFFFu;
        MoEstGetMotionVectorsPartOneFrameActualSearchHelper(&si, sads, x, y, MotionVectors{0, 0}, 4, &best,
                                                            &bestCost, c.key);
        EXPECT_EQ(best.x, c.wantX);
        EXPECT_EQ(bestCost, 40u);
    }
    EXPECT_EQ(key, 0u);
    // The motion term against the predictor and the result's clamp to -2048 .. 2047.
    si.mvLambda = 0x10000;
    si.numRefs[0] = 3;  // 3 bits for the reference index
    const int16_t far[1] = {-40};
    const uint16_t sad0[1] = {0};
    MotionVectors best{0, 0};
    uint32_t bestCost = 0xFFFFFFFFu;
    MoEstGetMotionVectorsPartOneFrameActualSearchHelper(&si, sad0, far, far, MotionVectors{-2040, 2040}, 1, &best,
                                                        &bestCost, nullptr);
    EXPECT_EQ(best.x, -2048);
    EXPECT_EQ(best.y, 2000);
    EXPECT_EQ(bestCost, SeBits(-2040 - 40 - 8) + SeBits(2040 - 40) + 3);
}

TEST(PartitionSearch, MixedLayoutsTakeTheirShapesRowsAndIndices) {
    Rig rig(0, 2);
    rig.Begin();
    rig.header.mbTypeInClass = 3;
    const int sub[4] = {1, 3, 3, 2};  // 8x4, 4x4, 4x4, 4x8: 2 + 4 + 4 + 2 partitions
    std::copy(sub, sub + 4, rig.header.subMbType);
    ASSERT_EQ(SetPredInfo(1, 1, &rig.header, &rig.pi), 0);
    ASSERT_EQ(rig.pi.interParts.numParts, 12);
    struct Case {
        int part;
        uint8_t shape, idx;
        int16_t blkX, blkY;
    } cases[] = {{1, kShape8x4, 1, 0, 4},  {2, kShape4x4, 4, 8, 0},  {5, kShape4x4, 7, 12, 4},
                 {9, kShape4x4, 11, 4, 12}, {10, kShape4x8, 6, 8, 8}, {11, kShape4x8, 7, 12, 8}};
    for (const Case& c : cases) {
        MvPair mv;
        const uint32_t cost = MoEstGetMotionVectorsPart(c.part, &rig.si, &mv);
        EXPECT_EQ(rig.si.shape, c.shape) << c.part;
        EXPECT_EQ(rig.si.partIdxInShape, c.idx) << c.part;
        EXPECT_EQ(rig.si.blkX, c.blkX) << c.part;
        EXPECT_EQ(rig.si.blkY, c.blkY) << c.part;
        const Expected e = ReferenceSearch(rig, rig.ref[0][0].get(), 0);
        EXPECT_EQ(cost, e.cost) << c.part;
    }
}

TEST(PartitionSearch, CoarseReferenceIndexIsTheOnlyOneSearched) {
    Rig rig(2, 4);  // a coarse mode
    rig.mb->numSearchRefs[0] = 3;
    rig.Paint(rig.ref[0][2].get(), 0, 0, PartGeom{16, 16}, MotionVectors{4, 4});
    struct Case {
        uint8_t type;
        int sub;
    } cases[] = {{0, 0}, {3, 3}};  // 16x16, and 4x4 partitions (one reference without the coarse index)
    for (const Case& c : cases) {
        rig.Begin();
        rig.si.coarseRefIdx[0] = 2;
        rig.si.winCentre[0] = MotionVectors{0, 0};
        rig.header.mbTypeInClass = c.type;
        for (int& t : rig.header.subMbType)
            t = c.sub;
        ASSERT_EQ(SetPredInfo(1, 1, &rig.header, &rig.pi), 0);
        MvPair mv;
        MoEstGetMotionVectorsPart(0, &rig.si, &mv);
        EXPECT_EQ(rig.pi.interParts.parts[0].refIdxL0, 2);
        EXPECT_EQ(mv.l0[0], 4);
        EXPECT_EQ(mv.l0[1], 4);
        EXPECT_EQ(rig.saved[0][0].valid, 0u);
        EXPECT_EQ(rig.saved[0][2].valid, 1u);
        // Without the coarse result every reference is searched for 8x8 and larger, the
        // first for smaller partitions; the cheapest wins (reference 2 holds the motion).
        rig.si.useCoarseResult = 0;
        MoEstSavedRawSadResetL0L1(rig.saved[0].get(), rig.saved[1].get());
        MoEstGetMotionVectorsPart(0, &rig.si, &mv);
        EXPECT_EQ(rig.pi.interParts.parts[0].refIdxL0, c.type == 0 ? 2 : 0);
        EXPECT_EQ(rig.saved[0][1].valid, c.type == 0 ? 1u : 0u);
    }
}

TEST(PartitionSearch, IntegerOnlyGivesAWholeSampleVectorFromTheWindow) {
    Rig rig(0, 4);
    rig.Paint(rig.ref[0][0].get(), 0, 0, PartGeom{16, 16}, MotionVectors{6, -3});
    rig.Begin(0, 1);
    rig.header.mbTypeInClass = 0;
    uint32_t partCosts[16];
    MoEstGetMotionVectorsMb(&rig.si, partCosts);
    EXPECT_EQ(rig.ctxParts[0].mvL0[0] % 4, 0);
    EXPECT_EQ(rig.ctxParts[0].mvL0[1] % 4, 0);
    EXPECT_EQ(rig.saved[0][0].num8Pt, 0u);  // no 8-point step
    // A point count past the record's window searches the window alone.
    const int16_t x = rig.ctxParts[0].mvL0[0], y = rig.ctxParts[0].mvL0[1];
    rig.si.numSearchPts[0] = 60000;
    MbCtxMvRefIdxLUnitInvalidate(rig.ctxParts, 0, 16);
    MoEstGetMotionVectorsMb(&rig.si, partCosts);
    EXPECT_EQ(rig.ctxParts[0].mvL0[0], x);
    EXPECT_EQ(rig.ctxParts[0].mvL0[1], y);
}

TEST(PartitionSearch, PSubTypesFollowTheMotionAndTheFlags) {
    Rig rig(0, 4);
    // Block 1's halves move apart (8x4), the others move as one.
    const Frame* r = rig.ref[0][0].get();
    rig.Paint(r, 0, 0, PartGeom{16, 16}, MotionVectors{4, 0});
    rig.Paint(r, 8, 0, PartGeom{8, 4}, MotionVectors{-8, 4});
    rig.Paint(r, 8, 4, PartGeom{8, 4}, MotionVectors{8, -4});
    struct Case {
        uint32_t flags;
        int want[4];
    } cases[] = {{0, {0, 1, 0, 0}}, {kMoEstFlagRestrictSubMb, {0, 0, 0, 0}}, {kMoEstFlagNoSubMbSads, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        rig.Begin(c.flags);
        rig.header.mbClass = kMbClassP;
        rig.header.mbTypeInClass = 4;  // P_8x8ref0 is searched as P_8x8
        uint32_t partCosts[16] = {};
        const uint32_t total = MoEstGetMotionVectorsMb(&rig.si, partCosts);
        EXPECT_EQ(rig.header.mbTypeInClass, c.flags & kMoEstFlagNoSubMbSads ? 4 : 3);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(rig.header.subMbType[j], c.want[j]) << c.flags << " block " << j;
        const int n = rig.pi.interParts.numParts;
        EXPECT_EQ(n, c.want[1] == 1 ? 5 : 4);
        uint32_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += partCosts[i];
        if (c.want[1] != 1) {
            EXPECT_EQ(total, sum);
        }
        if (c.want[1] == 1) {
            // Block 1's two vectors in the context, its cost split evenly between them.
            EXPECT_EQ(rig.ctxParts[1].mvL0[0], -8);
            EXPECT_EQ(rig.ctxParts[1].mvL0[1], 4);
            EXPECT_EQ(rig.ctxParts[2].mvL0[0], 8);
            EXPECT_EQ(rig.ctxParts[2].mvL0[1], -4);
            EXPECT_EQ(partCosts[1], partCosts[2]);
            EXPECT_LE(total - sum, 1u);  // the odd unit of the split
            EXPECT_EQ(rig.ctxParts[4].mvL0[0], 4);
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rig.ctxParts[i].refIdxL0, 0) << i;
            EXPECT_EQ(rig.ctxParts[i].predMode, kPredL0) << i;
        }
    }
}

TEST(PartitionSearch, BSubTypeRules) {
    struct Case {
        uint32_t l0, l1, bi;
        bool allowed[3];
    } cases[] = {
        {3200, 900, 900, {false, true, false}},  // 900 x 12 / 10 = 1080 > 900
        {1000, 1500, 900, {true, true, false}},  // 1080 > 1000
        {1000, 1500, 833, {true, true, true}},   // 999
        {3199, 1600, 1000, {true, true, true}},
        {1000, 2001, 700, {true, false, true}},  // 2001 > 2 x 1000
        {1000, 3200, 3200, {true, false, false}},
    };
    for (const Case& c : cases) {
        bool allowed[3];
        MoEstBSubTypesAllowed(c.l0, c.l1, c.bi, allowed);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(allowed[k], c.allowed[k]) << c.l0 << " " << c.l1 << " " << c.bi << " list " << k;
    }
}

// The geometries the searches of a B_8x8 macroblock cached per list: what was tried.
std::vector<uint32_t> CachedGeometries(const MoEstSavedRawSad& rec) {
    std::vector<uint32_t> g;
    for (uint32_t k = 0; k < rec.numResults; ++k)
        g.push_back(rec.results[k].key & 0xFFFF);
    return g;
}

TEST(PartitionSearch, BSubTypesBelow8x8OnlyWhereTheirListIsCheapEnough) {
    struct Case {
        bool l0Matches, l1Matches;
        bool l0Small, l1Small;  // sub-types below 8x8 of each list tried
    } cases[] = {{false, false, false, false}, {true, false, true, false}, {true, true, true, true}};
    for (const Case& c : cases) {
        // A list that does not match has a reference of noise; with a macroblock of other
        // noise every 8x8 costs far above 3199.
        Rig rig(0, 2, true);
        h264_test::FramePtr noise = h264_test::RandomFrame(16 * kMbs, 16 * kMbs, 1, 77);
        h264_test::FramePtr other = h264_test::RandomFrame(16 * kMbs, 16 * kMbs, 1, 78);
        if (c.l0Matches) {
            rig.Paint(rig.ref[0][0].get(), 0, 0, PartGeom{16, 16}, MotionVectors{0, 0});
        } else {
            rig.lists->refPicList0[0] = noise.get();
            rig.Paint(other.get(), 0, 0, PartGeom{16, 16}, MotionVectors{0, 0});
        }
        rig.lists->refPicList1[0] = c.l1Matches ? rig.ref[0][0].get() : noise.get();
        rig.mb->colocatedFrameInfo = rig.lists->refPicList1[0];
        rig.Begin();
        rig.header.mbClass = kMbClassB;
        rig.header.mbTypeInClass = 22;
        uint32_t partCosts[16];
        MoEstGetMotionVectorsMb(&rig.si, partCosts);
        for (int l = 0; l < 2; ++l) {
            const std::vector<uint32_t> g = CachedGeometries(rig.saved[l][0]);
            const bool small = std::any_of(g.begin(), g.end(), [](uint32_t v) { return v != 0x0808; });
            EXPECT_EQ(small, l == 0 ? c.l0Small : c.l1Small) << c.l0Matches << c.l1Matches << " list " << l;
        }
    }
}

TEST(PartitionSearch, APartitionWithoutACostMakesTheSumHaveNone) {
    // B_L0_L1_16x8 without a list-1 reference: the bottom partition has no cost, and the
    // sum must not wrap round to something cheap.
    Rig rig(0, 2, true);
    rig.lists->refPicList1[0] = nullptr;
    rig.Begin();
    rig.header.mbClass = kMbClassB;
    rig.header.mbTypeInClass = 8;  // B_L0_L1_16x8
    uint32_t partCosts[16];
    EXPECT_EQ(MoEstGetMotionVectorsMb(&rig.si, partCosts), kMoEstNoCost);
    EXPECT_LT(partCosts[0], kMoEstNoCost);
    EXPECT_EQ(partCosts[1], kMoEstNoCost);
    EXPECT_EQ(rig.pi.interParts.parts[1].refIdxL1, kRefIdxNone);
    // A mode without saved SADs (no records) gives no cost rather than reading through null.
    rig.header.mbTypeInClass = 1;  // B_L0_16x16
    rig.si.savedSad[0] = nullptr;
    EXPECT_EQ(MoEstGetMotionVectorsMb(&rig.si, partCosts), kMoEstNoCost);
}

// ffmpeg's mandelbrot still panned by (3, 2) samples a picture with light temporal noise:
// the window search of every method (0 round the predictor, 2 and 3 round the coarse result
// of the picture's coarse analysis) and the partition search give each textured partition
// of an interior macroblock the pan's vector. (Whole-sample results: the quarter-sample steps
// rightly end a quarter sample off where interpolation averages some of the noise away.)
TEST(PartitionSearch, FfmpegPanIsFoundByTheWindowAndPartitionSearches) {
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
    // The spread of a block's samples in the current picture: texture well above the noise.
    auto spread = [&](int x0, int y0, int bw, int bh) {
        int lo = 255, hi = 0;
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x) {
                lo = std::min<int>(lo, bytes[static_cast<size_t>((h + y) * w + x)]);
                hi = std::max<int>(hi, bytes[static_cast<size_t>((h + y) * w + x)]);
            }
        return hi - lo;
    };
    struct Mode {
        uint8_t type;
        uint32_t flags;
    } modes[] = {{0, 0}, {1, 0}, {2, 0}, {3, kMoEstFlagNoSubMbSads}};
    for (uint32_t method : {0u, 2u, 3u}) {
        Rig rig(method, 4);
        rig.cur->motionAnalysis.CleanUp();
        h264_test::FramePtr frames[2];
        for (int k = 0; k < 2; ++k) {
            frames[k].reset(new Frame());
            ASSERT_EQ(ConstructFramePixels(w, h, &frames[k]->pixels, 1), kErrNone);
            for (int y = 0; y < h; ++y)
                std::memcpy(frames[k]->pixels.lumaOrigin + y * frames[k]->pixels.lumaStride,
                            &bytes[static_cast<size_t>((k * h + y) * w)], w);
        }
        rig.ref[0][0] = std::move(frames[0]);
        rig.cur = std::move(frames[1]);
        Frame* cur = rig.cur.get();
        rig.lists->refPicList0[0] = rig.ref[0][0].get();
        rig.mb->currFrame = cur;
        rig.mb->picWidthInMbs = w / 16;
        // The coarse analysis walked in raster order.
        ASSERT_EQ(cur->motionAnalysis.Initialize(w, h), 0);
        FrameMotionAnalysis& fa = cur->motionAnalysis;
        MoEstCoarseSearch16x16 coarse{};
        coarse.searchRange = 16;
        coarse.searchRangeQpel = 64;
        coarse.ref[0] = rig.ref[0][0].get();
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
        int checked = 0;
        for (uint32_t y = 1; y + 1 < fa.mbHeight; ++y)
            for (uint32_t x = 1; x + 1 < fa.mbWidth; ++x) {
                if (spread(16 * static_cast<int>(x), 16 * static_cast<int>(y), 16, 16) < 80) continue;
                rig.mx = x;
                rig.my = y;
                for (const Mode& m : modes) {
                    rig.Begin(m.flags, 1);
                    rig.header.mbClass = kMbClassP;
                    rig.header.mbTypeInClass = m.type;
                    uint32_t costs[16];
                    MoEstGetMotionVectorsMb(&rig.si, costs);
                    const InterMbParts& ip = rig.pi.interParts;
                    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[ip.parts[0].layout];
                    for (int i = 0; i < ip.numParts; ++i) {
                        const int b = map.firstBlockOfPart[i];
                        const int bw = map.sizeOfPart[i] >> 8, bh = map.sizeOfPart[i] & 0xFF;
                        if (spread(16 * static_cast<int>(x) + topLeftColumnOfBlk4x4[b],
                                   16 * static_cast<int>(y) + topLeftRowOfBlk4x4[b], bw, bh) < 80)
                            continue;
                        ++checked;
                        EXPECT_EQ(rig.ctxParts[i].mvL0[0], 12)
                            << "method " << method << " mb " << x << "," << y << " type " << int(m.type) << " part " << i;
                        EXPECT_EQ(rig.ctxParts[i].mvL0[1], 8)
                            << "method " << method << " mb " << x << "," << y << " type " << int(m.type) << " part " << i;
                    }
                }
            }
        EXPECT_GT(checked, 100) << method;
        fa.CleanUp();
    }
}

}  // namespace
