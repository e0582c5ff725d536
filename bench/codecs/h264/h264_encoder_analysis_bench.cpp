// The encoder's picture analyses at 1080p on a textured picture (ms per frame as the time per
// iteration): the texture and masking statistics, the flatness analysis, the correlation with
// the previous picture and the 8x8-variance classification; and the buffer model: ns per
// CheckAndMaybeAddUnit, ms for FindUnderflowSegmentsWithFixes over 100,000 units; ns per
// DPB::AddFrame; us per SinglepassRatecontroller::ComputePicQp (with its Update).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <memory>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/ratecontrol/singlepass.h"

namespace {

using namespace h264;

// 1088 is 68 x 16, the 1080 lines rounded up to whole macroblocks, so both divisions below are
// exact: 120 columns and 68 rows.
constexpr int kWidth = 1920, kHeight = 1088;
constexpr uint32_t kColumns = kWidth / 16, kRows = kHeight / 16;

// A checkerboard of 64x48 blocks at 90 and 160 plus noise of 0 to 23, so samples lie in 90..113 or
// 160..183 and never overflow a byte. The noise restarts from the same seed and ignores shift:
// Picture(0) and Picture(3) carry equal noise and differ only in the last 3 of every 64 columns.
std::vector<uint8_t> Picture(int shift) {
    std::vector<uint8_t> p(size_t{kWidth} * kHeight);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The noise is taken
            // from bit 16 up because the low bits of such a sequence repeat after short periods.
            noise = noise * 1103515245u + 12345u;
            const int smooth = ((x + shift) / 64 + y / 48) % 2 ? 90 : 160;
            p[size_t{static_cast<size_t>(y)} * kWidth + x] = static_cast<uint8_t>(smooth + ((noise >> 16) % 24));
        }
    return p;
}

void BM_TextureStatistics(benchmark::State& state) {
    const auto luma = Picture(0);
    VisualActivity va{};
    va.Initialize(kRows, kColumns, 0);
    for (auto _ : state) {
        va.ComputeSadAndMaskingStrengthTexture(luma.data(), kWidth);
        benchmark::DoNotOptimize(va.spatialComplexity);
    }
    va.Cleanup();
}
BENCHMARK(BM_TextureStatistics)->Unit(benchmark::kMillisecond);

void BM_Flatness(benchmark::State& state) {
    const auto luma = Picture(0);
    // Half the luma's bytes at the same stride, as 4:2:0 needs; the constant 128 gives chroma no
    // texture.
    std::vector<uint8_t> chroma(size_t{kWidth} * kHeight / 2, 128);
    FlatnessAnalysis fa{};
    fa.Initialize(kRows, kColumns);
    for (auto _ : state) {
        fa.ComputeFlatness(luma.data(), kWidth, chroma.data(), kWidth, 0);
        benchmark::DoNotOptimize(fa.blockCosts[0]);
    }
    fa.Cleanup();
}
BENCHMARK(BM_Flatness)->Unit(benchmark::kMillisecond);

void BM_Correlation(benchmark::State& state) {
    const auto a = Picture(0), b = Picture(3);
    for (auto _ : state) benchmark::DoNotOptimize(ComputeCorrelCoeff(a.data(), b.data(), kWidth, kHeight, kWidth));
}
BENCHMARK(BM_Correlation)->Unit(benchmark::kMillisecond);

void BM_Classification8x8Var(benchmark::State& state) {
    const auto luma = Picture(0);
    VisualActivity va{};
    va.Initialize(kRows, kColumns, 0);
    // The classification is handed these statistics, so they are filled once before the loop and
    // their cost stays out of its time.
    va.ComputeSadAndMaskingStrengthTexture(luma.data(), kWidth);
    MacroBlockClassFrame* frame = allocMacroBlockClassFrame(kColumns, kRows);
    for (auto _ : state) {
        MbClassMark16x16MBsUsing8x8Var(frame, luma.data(), kWidth, 26, &va);
        benchmark::DoNotOptimize(frame->classes[0].mbClass);
    }
    deallocMacroBlockClassFrame(frame);
    va.Cleanup();
}
BENCHMARK(BM_Classification8x8Var)->Unit(benchmark::kMillisecond);

void BM_CheckAndMaybeAddUnit(benchmark::State& state) {
    CPB cpb;
    cpb.New(5000000, 10000000, 0, 25.0, 0, 0, 0);
    uint32_t i = 0;
    for (auto _ : state) {
        int32_t margin, removal;
        // 7919 shares no factor with 100000, so sizes spread evenly over 150000..249999 (150000,
        // 157919, 165838, ...). One CPB serves the whole run, so each call meets the state left by
        // the earlier ones.
        benchmark::DoNotOptimize(
            cpb.CheckAndMaybeAddUnit(150000 + static_cast<int32_t>((i++ * 7919) % 100000), 3600, 0, 1, &margin, &removal));
    }
}
BENCHMARK(BM_CheckAndMaybeAddUnit);

void BM_FindUnderflowSegments100k(benchmark::State& state) {
    constexpr uint32_t kUnits = 100000;
    std::vector<uint8_t> types(kUnits);
    std::vector<uint32_t> bits(kUnits), map(kUnits);
    for (uint32_t i = 0; i < kUnits; ++i) {
        // Type 2 at every 50th unit, otherwise 0 at multiples of three and 1 elsewhere: units 0 to
        // 3 get 2, 1, 1, 0. The type 2 units are also the large ones, at 900000 bits.
        types[i] = i % 50 == 0 ? 2 : i % 3 ? 1 : 0;
        bits[i] = i % 50 == 0 ? 900000 : 150000 + (i * 7919) % 100000;
        map[i] = i;
    }
    for (auto _ : state) {
        // Making and filling the buffer is kept out of the time, and each iteration searches a
        // newly filled CPB with a new list.
        state.PauseTiming();
        CPB cpb;
        cpb.New(5000000, 2500000, 0, 25.0, kUnits, 0, 1);
        cpb.SetLeakageRateParams(0, 6000000, 1000);
        for (uint32_t i = 0; i < kUnits; ++i)
            cpb.CheckAndMaybeAddUnit(static_cast<int32_t>(bits[i]), 3600, types[i] == 2, 1, nullptr, nullptr);
        UnderflowSegmentList list;
        double percentage = 0;
        state.ResumeTiming();
        cpb.FindUnderflowSegmentsWithFixes(&list, types.data(), bits.data(), map.data(), &percentage, 0);
        state.counters["segments"] = list.count;
    }
}
// The count is fixed because the library would choose it from the timed part alone, and the
// untimed fill of 100,000 units is repeated with every iteration.
BENCHMARK(BM_FindUnderflowSegments100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DpbAddFrame(benchmark::State& state) {
    // With a history, as the multipass controller keeps it; the display index wraps inside it.
    constexpr uint32_t kHistory = 1 << 16;
    DPB dpb;
    dpb.Init(4, kHistory);
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t t = 20000 + (i * 7919) % 20000;
        benchmark::DoNotOptimize(dpb.AddFrame(t, 33366, i % 30 == 0 ? 2 : 0, i % kHistory));
        // The reset comes right after display index 65535 is added, so index 0 never follows it
        // within one history. Its cost is spread over 65536 calls.
        if (++i % kHistory == 0) dpb.Reset();
    }
    dpb.Dispose();
}
BENCHMARK(BM_DpbAddFrame);

void BM_SinglepassComputePicQp(benchmark::State& state) {
    SinglepassRatecontroller rc;
    SinglepassRcParams params;
    params.bitRate = 5000000;
    params.frameRate = 25;
    rc.Initialize(kWidth, kHeight, params);
    rc.reportedFrameRate = 25;
    auto previous = std::make_unique<Frame>(), current = std::make_unique<Frame>();
    uint32_t n = 0;
    for (auto _ : state) {
        current->frameNumber = n;
        current->referenceFlag = 1;
        current->visualActivity.averageTexture = 400 + (n * 37) % 300;
        current->sceneMeasure = static_cast<uint16_t>(900 + (n * 53) % 600);
        // Only the first picture has no forward reference, and it is of type 2, as is every 50th
        // after it.
        Frame* fwd[1] = {n > 0 ? previous.get() : nullptr};
        rc.currentType = n % 50 == 0 ? 2 : 0;
        const int qp = rc.ComputePicQp(current.get(), nullptr, fwd, nullptr);
        // Update is fed a made-up size of 0.8 to 1.196 times the budget, read after ComputePicQp
        // has run; n = 1 gives 0.828. The sizes average close to the budget, so the controller is
        // not pushed steadily one way.
        rc.Update(static_cast<uint32_t>(rc.budget * (0.8 + 0.004 * static_cast<double>((n * 7) % 100))), qp);
        current->pictureQp = static_cast<uint8_t>(qp);
        current->sliceType = rc.currentType;
        // The picture just finished, with its QP and type filled in, becomes the next one's
        // reference; two frames take turns, so the loop itself allocates none.
        std::swap(previous, current);
        ++n;
    }
}
BENCHMARK(BM_SinglepassComputePicQp)->Unit(benchmark::kMicrosecond);

}  // namespace
