// The motion search at 1080p on a textured picture moved by (3, 2) samples: ns per window
// point of MoEstCalRawSadInSearchWin over the default window (range 16, 1,089 points), with
// every partition's SADs and with the 16x16 ones only; the 8-point SADs of one step; the
// coarse SearchOneFrame per macroblock from the zero vector; and the partition searches of
// all seven shapes of one macroblock (P 16x16, 16x8, 8x16 and P_8x8 with its sub-types,
// 41 partitions) from the saved SADs, beside the same searches computing every SAD afresh
// from each partition's own prediction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

// Measures motion search at three levels: SADs over a window or one 8-point step, a coarse 16x16
// search, and the partition searches of one macroblock. One lazily built rig holds the picture
// pair, the search pattern and a record of SADs; the partition benchmarks wrap it in a second rig
// that adds a complete macroblock and its own records. Each iteration first moves to another
// macroblock, then runs the code under test, so the move is part of the time. The picture is 120
// by 68 macroblocks, and positions stay at least two macroblocks from its edges.
constexpr int kWidth = 1920, kHeight = 1088;

using h264_test::FramePtr;

// Noise blurred by a 9x9 box, sampled at (x + dx, y + dy).
FramePtr Texture(int dx, int dy) {
    // Built once and shared, so both pictures are cut from the same noise. The 64 spare samples
    // and the offset of 32 let dx and dy range from -32 to 32 without leaving the field.
    static const std::vector<uint8_t> field = h264_test::BoxBlurredNoise(kWidth + 64, kHeight + 64, 7);
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(p.lumaOrigin + y * p.lumaStride, &field[static_cast<size_t>(y + 32 + dy) * (kWidth + 64) + 32 + dx],
                    kWidth);
    return f;
}

struct Rig {
    // Sample (x, y) of cur equals sample (x + 3, y + 2) of ref, so away from the edges an exact
    // match exists inside the range of 16.
    FramePtr ref = Texture(0, 0), cur = Texture(3, 2);
    uint32_t numPts = 0, stride = 0, range = 0;
    int16_t* x = nullptr;
    int16_t* y = nullptr;
    std::unique_ptr<MoEstSavedRawSad> rec = std::make_unique<MoEstSavedRawSad>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    MoEstSearchInfo si{};
    Rig() {
        // Range 16 gives 33 x 33 = 1,089 points, which fits the 16-bit count stored below.
        MoEstAllocateAndSetUpSearchPattern(0, 16, 16, &range, &numPts, &stride, &x, &y);
        MoEstSavedRawSadAllocateOne(rec.get(), numPts, stride, x, y);
        si.refFrame = ref.get();
        si.mb = mb.get();
        // This is the luma stride of the picture, not the member stride, which belongs to the
        // search pattern.
        si.stride = static_cast<uint32_t>(cur->pixels.lumaStride);
        si.numSearchPts[0] = static_cast<uint16_t>(numPts);
    }
    // Steps of 7 and 3 share no factor with 116 and 64, so every column from 2 to 117 and every
    // row from 2 to 65 gets visited. For i = 1 the macroblock is (9, 5), and mbSrc lies 80 rows
    // down and 144 samples across.
    void At(int i) {
        si.mbX = static_cast<int16_t>(2 + (i * 7) % 116);
        si.mbY = static_cast<int16_t>(2 + (i * 3) % 64);
        const FramePixels& p = cur->pixels;
        si.mbSrc = p.lumaOrigin + (si.mbY * p.lumaStride + si.mbX) * 16;
        // The macroblock also keeps its luma packed at 16 bytes per row, so this copy must follow
        // each change of mbSrc.
        for (int r = 0; r < 16; ++r)
            std::memcpy(mb->currMbLuma + 16 * r, si.mbSrc + r * p.lumaStride, 16);
    }
};

// Construction waits for the first benchmark that runs, so registration stays cheap. All later
// callers share the state, including the flags in si.
Rig& TheRig() {
    static Rig r;
    return r;
}

void Window(benchmark::State& state, uint32_t flags) {
    Rig& r = TheRig();
    // Both flags are written on every run because the shared si still holds those of the previous
    // benchmark.
    r.si.noSubMbSads = flags & 0x04;
    r.si.only16x16Sads = flags & 0x40;
    int i = 0;
    for (auto _ : state) {
        r.At(i++);
        MoEstCalRawSadInSearchWin(&r.si, r.rec.get());
        // The SADs land in memory that nothing here reads, so the compiler must be made to treat
        // them as used.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r.numPts);  // items: window points
}

void EightPoints(benchmark::State& state) {
    Rig& r = TheRig();
    r.si.noSubMbSads = 0;
    r.si.only16x16Sads = 0;
    int i = 0;
    for (auto _ : state) {
        r.At(i++);
        // The vector is in quarter samples: (-12, -8) means (-3, -2) whole samples.
        MoEstCalRawSad8Pts(&r.si, MotionVectors{-12, -8}, 2, &r.rec->raw8Pt[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8);
}

void Coarse(benchmark::State& state) {
    Rig& r = TheRig();
    MoEstCoarseSearch16x16 s{};
    s.searchRange = 16;
    // The same range in quarter samples: 16 x 4 = 64.
    s.searchRangeQpel = 64;
    s.ref[0] = r.ref.get();
    s.lambda = 0x4000;
    // No 16x16 SAD can reach this limit, as the largest is 256 x 255 = 65,280.
    s.maxSad = 65535;
    int i = 0;
    for (auto _ : state) {
        const uint32_t x = 2 + static_cast<uint32_t>(i * 7) % 116, y = 2 + static_cast<uint32_t>(i * 3) % 64;
        ++i;
        // Must come before Sad and SearchOneFrame, which work on the loaded macroblock; the zero
        // vector's SAD then seeds the search.
        s.LoadMbLumaFromFrameAndSaveMbIndex(r.cur.get(), x, y, 0);
        MotionVectors mv;
        MoEstPredCost cost;
        s.SearchOneFrame(r.ref.get(), MotionVectors{0, 0}, s.Sad(r.ref.get(), MotionVectors{0, 0}), &mv, &cost);
        benchmark::DoNotOptimize(mv);
    }
    state.SetItemsProcessed(state.iterations());
}

// A P macroblock without neighbours in the panned picture, its saved records and search record.
struct MbRig {
    // Declared first because the constructor takes the pattern and both pictures from it.
    Rig& r = TheRig();
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor ctxParts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    std::unique_ptr<MoEstSavedRawSad[]> saved[2] = {std::make_unique<MoEstSavedRawSad[]>(32),
                                                    std::make_unique<MoEstSavedRawSad[]>(32)};
    MoEstSearchInfo si{};
    MbRig() {
        MoEstSavedRawSadAllocateL0L1(saved[0].get(), saved[1].get(), 0, r.numPts, r.stride, r.x, r.y);
        // The macroblock is given the addresses of this object's members, so later writes to
        // header reach it, and the rig must stay where it was built.
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = ctxParts;
        mb->currFrame = r.cur.get();
        lists->refPicList0[0] = r.ref.get();
        lists->numRefL0 = 1;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = 1;
        mb->numSearchRefs[0] = 1;
        mb->picWidthInMbs = kWidth / 16;
        mb->modeLambda = 16.0;
        mb->savedRawSad[0] = saved[0].get();
        mb->savedRawSad[1] = saved[1].get();
        header.mbClass = kMbClassP;
        pi.chromaFormatIdc = 1;
        pi.direct8x8Inference = 1;
    }
    // Runs before the unique_ptr members are destroyed, so the record arrays still exist while
    // their contents are freed.
    ~MbRig() { MoEstSavedRawSadFreeL0L1(saved[0].get(), saved[1].get(), 0); }
    // Order matters: position and luma come first, then the old SADs and vectors are cleared, and
    // the search record is set up last from the finished macroblock. For i = 1 the address is 5 x
    // 120 + 9 = 609.
    void Begin(int i) {
        mb->mbX = 2 + static_cast<uint32_t>(i * 7) % 116;
        mb->mbY = 2 + static_cast<uint32_t>(i * 3) % 64;
        mb->currMbAddr = mb->mbY * mb->picWidthInMbs + mb->mbX;
        const FramePixels& p = r.cur->pixels;
        for (int row = 0; row < 16; ++row)
            std::memcpy(mb->currMbLuma + 16 * row, p.lumaOrigin + (mb->mbY * 16 + row) * p.lumaStride + mb->mbX * 16,
                        16);
        // Saved SADs belong to one macroblock; without the reset those of the previous position
        // could be taken for this one.
        MoEstSavedRawSadResetL0L1(saved[0].get(), saved[1].get());
        MbCtxMvRefIdxLUnitInvalidate(ctxParts, 0, 16);
        MoEstSetupMoEstSearchInfoPerMb(&si, 0, mb.get(), 0, 16, 0, 64);
    }
};

void PartitionsFromSavedSads(benchmark::State& state) {
    MbRig m;
    int i = 0;
    for (auto _ : state) {
        m.Begin(i++);
        uint32_t costs[16], total = 0;
        // Begin runs once for all four types, so SADs saved for one type remain available to the
        // next. Only the vectors and reference indices are invalidated between types.
        for (uint8_t type : {0, 1, 2, 3}) {
            m.header.mbClass = kMbClassP;
            m.header.mbTypeInClass = type;
            MbCtxMvRefIdxLUnitInvalidate(m.ctxParts, 0, 16);
            total += MoEstGetMotionVectorsMb(&m.si, costs);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());  // items: macroblocks
}

// One partition searched with every SAD computed from its own prediction: the window points,
// then the half- and quarter-sample steps.
uint32_t SearchAfresh(MoEstSearchInfo* si, const Frame* ref, const int16_t* px, const int16_t* py, uint32_t n,
                      std::vector<uint16_t>& sads, MotionVectors* mv) {
    alignas(16) uint8_t pred[256];
    // The window centre is in whole samples, while the pattern offsets and the interpolation use
    // quarter samples.
    const MotionVectors c{static_cast<int16_t>(4 * si->winCentre[0].x), static_cast<int16_t>(4 * si->winCentre[0].y)};
    // Interpolates the partition at a quarter-sample vector and compares it with the source. Even
    // a 16x16 SAD, at most 65,280, survives the cast to 16 bits.
    auto sadAt = [&](int x, int y) {
        const short v[2] = {static_cast<short>(x), static_cast<short>(y)};
        InterpolationCacheCalculateALumaPart(ref, v, static_cast<uint32_t>(si->mbX), static_cast<uint32_t>(si->mbY),
                                             static_cast<uint32_t>(si->blkX), static_cast<uint32_t>(si->blkY),
                                             si->geom, pred);
        return static_cast<uint16_t>(MoEstGetPredictionCost(si->partSrc, si->stride, pred, nullptr, 0, si->geom, 0));
    };
    for (uint32_t p = 0; p < n; ++p)
        sads[p] = sadAt(c.x + px[p], c.y + py[p]);
    MotionVectors best = c;
    // Starting at the maximum lets any real candidate win; cost then carries through the two finer
    // passes.
    uint32_t cost = 0xFFFFFFFFu, key = 0xFFFFFFFFu;
    MoEstGetMotionVectorsPartOneFrameActualSearchHelper(si, sads.data(), px, py, c, n, &best, &cost, &key);
    // The half-sample pass comes first, since the quarter-sample pass is centred on its result.
    // Each pattern is a flat list of eight x, y pairs.
    for (const int16_t* pattern : {searchPatternHalfPel8PtsAround, searchPatternQPel8PtsAround}) {
        int16_t x[8], y[8];
        uint16_t s8[8];
        for (int k = 0; k < 8; ++k) {
            x[k] = pattern[2 * k];
            y[k] = pattern[2 * k + 1];
            s8[k] = sadAt(best.x + x[k], best.y + y[k]);
        }
        // The offsets are relative to this point, so it is copied before the helper may overwrite
        // best.
        const MotionVectors centre = best;
        MoEstGetMotionVectorsPartOneFrameActualSearchHelper(si, s8, x, y, centre, 8, &best, &cost, nullptr);
    }
    *mv = best;
    return cost;
}

void PartitionsAfresh(benchmark::State& state) {
    MbRig m;
    // SearchAfresh fills one entry per window point, so the pattern's stride must be no less than
    // numPts.
    std::vector<uint16_t> sads(m.r.stride);
    int i = 0;
    for (auto _ : state) {
        m.Begin(i++);
        uint32_t total = 0;
        // Tiles the macroblock with each shape in turn: 1 + 2 + 2 + 4 + 8 + 8 + 16 = 41 searches.
        for (int shape = 0; shape < kShapeCount; ++shape) {
            const PartGeom g = shape2PartGeom[shape];
            for (uint32_t y = 0; y < 16; y += g.height)
                for (uint32_t x = 0; x < 16; x += g.width) {
                    m.si.blkX = static_cast<int16_t>(x);
                    m.si.blkY = static_cast<int16_t>(y);
                    m.si.geom = g;
                    // Points into the picture itself, hence the picture stride: a block at (8, 4)
                    // starts four rows down and eight samples across.
                    m.si.partSrc = m.si.mbSrc + x + y * m.si.stride;
                    MotionVectors mv;
                    total += SearchAfresh(&m.si, m.r.ref.get(), m.r.x, m.r.y, m.r.numPts, sads, &mv);
                }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());
}

// The initialiser registers the benchmarks before main begins; the bool exists only to trigger it.
// The lambdas bind the window flags to each name.
const bool kRegistered = [] {
    benchmark::RegisterBenchmark("MoEstCalRawSadInSearchWin/all_partitions_per_point",
                                 [](benchmark::State& s) { Window(s, 0); })
        ->MinTime(0.1);
    benchmark::RegisterBenchmark("MoEstCalRawSadInSearchWin/no_sub_8x8_per_point",
                                 [](benchmark::State& s) { Window(s, 0x04); })
        ->MinTime(0.1);
    benchmark::RegisterBenchmark("MoEstCalRawSadInSearchWin/16x16_only_per_point",
                                 [](benchmark::State& s) { Window(s, 0x40); })
        ->MinTime(0.1);
    benchmark::RegisterBenchmark("MoEstCalRawSad8Pts/half_sample_step_per_point", EightPoints)->MinTime(0.1);
    benchmark::RegisterBenchmark("MoEstCoarseSearch16x16/SearchOneFrame_per_mb", Coarse)->MinTime(0.1);
    benchmark::RegisterBenchmark("MoEstGetMotionVectorsMb/seven_shapes_saved_sads_per_mb", PartitionsFromSavedSads)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark("MoEstGetMotionVectorsMb/seven_shapes_sads_afresh_per_mb", PartitionsAfresh)
        ->MinTime(0.2);
    return true;
}();

}  // namespace
