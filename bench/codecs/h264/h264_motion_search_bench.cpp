// The motion search at 1080p on a textured picture moved by (3, 2) samples: ns per window
// point of MoEstCalRawSadInSearchWin over the default window (range 16, 1,089 points), with
// every partition's SADs and with the 16x16 ones only; the 8-point SADs of one step; and the
// coarse SearchOneFrame per macroblock from the zero vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

constexpr int kWidth = 1920, kHeight = 1088;

using h264_test::FramePtr;

// Noise blurred by a 9x9 box, sampled at (x + dx, y + dy).
FramePtr Texture(int dx, int dy) {
    static const std::vector<uint8_t> field = [] {
        constexpr int w = kWidth + 64, h = kHeight + 64;
        std::vector<int> a(static_cast<size_t>(w) * h), b(a.size());
        uint32_t state = 7;
        for (int& v : a) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<int>(state >> 24);
        }
        for (int y = 0; y < h; ++y)  // horizontal then vertical box
            for (int x = 0; x < w; ++x) {
                int s = 0;
                for (int i = -4; i <= 4; ++i)
                    s += a[static_cast<size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
                b[static_cast<size_t>(y) * w + x] = s / 9;
            }
        std::vector<uint8_t> out(a.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int s = 0;
                for (int j = -4; j <= 4; ++j)
                    s += b[static_cast<size_t>(std::clamp(y + j, 0, h - 1)) * w + x];
                out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp((s / 9 - 128) * 8 + 128, 0, 255));
            }
        return out;
    }();
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(p.lumaOrigin + y * p.lumaStride, &field[static_cast<size_t>(y + 32 + dy) * (kWidth + 64) + 32 + dx],
                    kWidth);
    return f;
}

struct Rig {
    FramePtr ref = Texture(0, 0), cur = Texture(3, 2);
    uint32_t numPts = 0, stride = 0, range = 0;
    int16_t* x = nullptr;
    int16_t* y = nullptr;
    std::unique_ptr<MoEstSavedRawSad> rec = std::make_unique<MoEstSavedRawSad>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    MoEstSearchInfo si{};
    Rig() {
        MoEstAllocateAndSetUpSearchPattern(0, 16, 16, &range, &numPts, &stride, &x, &y);
        MoEstSavedRawSadAllocateOne(rec.get(), numPts, stride, x, y);
        si.refFrame = ref.get();
        si.mb = mb.get();
        si.stride = static_cast<uint32_t>(cur->pixels.lumaStride);
        si.numSearchPts[0] = static_cast<uint16_t>(numPts);
    }
    void At(int i) {
        si.mbX = static_cast<int16_t>(2 + (i * 7) % 116);
        si.mbY = static_cast<int16_t>(2 + (i * 3) % 64);
        const FramePixels& p = cur->pixels;
        si.mbSrc = p.lumaOrigin + (si.mbY * p.lumaStride + si.mbX) * 16;
        for (int r = 0; r < 16; ++r)
            std::memcpy(mb->currMbLuma + 16 * r, si.mbSrc + r * p.lumaStride, 16);
    }
};

Rig& TheRig() {
    static Rig r;
    return r;
}

void Window(benchmark::State& state, uint32_t flags) {
    Rig& r = TheRig();
    r.si.noSubMbSads = flags & 0x04;
    r.si.only16x16Sads = flags & 0x40;
    int i = 0;
    for (auto _ : state) {
        r.At(i++);
        MoEstCalRawSadInSearchWin(&r.si, r.rec.get());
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
        MoEstCalRawSad8Pts(&r.si, MotionVectors{-12, -8}, 2, &r.rec->raw8Pt[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8);
}

void Coarse(benchmark::State& state) {
    Rig& r = TheRig();
    MoEstCoarseSearch16x16 s{};
    s.searchRange = 16;
    s.searchRangeQpel = 64;
    s.ref[0] = r.ref.get();
    s.lambda = 0x4000;
    s.maxSad = 65535;
    int i = 0;
    for (auto _ : state) {
        const uint32_t x = 2 + static_cast<uint32_t>(i * 7) % 116, y = 2 + static_cast<uint32_t>(i * 3) % 64;
        ++i;
        s.LoadMbLumaFromFrameAndSaveMbIndex(r.cur.get(), x, y, 0);
        MotionVectors mv;
        MoEstPredCost cost;
        s.SearchOneFrame(r.ref.get(), MotionVectors{0, 0}, s.Sad(r.ref.get(), MotionVectors{0, 0}), &mv, &cost);
        benchmark::DoNotOptimize(mv);
    }
    state.SetItemsProcessed(state.iterations());
}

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
    return true;
}();

}  // namespace
