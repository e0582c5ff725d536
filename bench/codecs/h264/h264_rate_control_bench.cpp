// The picture rate controllers: ms per controller call of each version (the entry with its QP
// decision, and the update after the picture) on a 1080p picture, us for the entry and decisions
// alone, and ms per spatial activity measure of a 1080p picture (the larger part of a call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/ratecontrol/rate_control1.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_driver.h"

namespace {

using namespace h264;

// 1088 is 1080 rounded up to whole macroblocks: 68 rows of 16 lines.
constexpr int kWidth = 1920, kHeight = 1088;

// Makes the same picture on each call: a checkerboard of 64x48 blocks at 90 and 160 with noise of
// 0 to 23 added. Samples therefore lie in 90 to 113 or 160 to 183 and fit a byte without clipping.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> p(size_t{kWidth} * kHeight);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The unsigned product wraps modulo 2^32 by definition. The sample uses the bits from
            // 16 up, because the low bits of such a generator repeat after short periods.
            noise = noise * 1103515245u + 12345u;
            const int smooth = (x / 64 + y / 48) % 2 ? 90 : 160;
            p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(smooth + ((noise >> 16) % 24));
        }
    return p;
}

// Builds a version 2 controller ready for its first picture. The input and image parts are set up
// before the rate part, which takes both of them as arguments.
RateControllerInfo2 Controller() {
    RateControlParams2 p;
    p.bitRate = 8000000;
    p.frameRate = 25;
    p.numBPictures = 2;
    p.rcGopLength = 30;
    p.adaptiveRateControl = 1;
    RateControllerInfo2 info{};
    RateControllerInfoInit2(&info);
    InitInputImgPars2(nullptr, nullptr, kWidth, kHeight, p, &info.input, &info.image);
    InitRate2(&info.input, &info.image, &info.rate, 5, 0.0f);
    InitRcGlobal2(&info.global);
    // These two are set after InitRcGlobal2, so that its initialisation cannot overwrite them.
    info.global.pictureBitRate = 8000000;
    info.global.pictureFrameRate = 25;
    return info;
}

// Each iteration plays one picture of an endless stream. The controller state carries over from
// one to the next, so the timing covers a controller in steady use and not only its first call.
void BM_RateControl2Picture(benchmark::State& state) {
    const auto luma = Picture();
    RateControllerInfo2 info = Controller();
    auto frame = std::make_unique<Frame>();
    uint32_t n = 0;
    for (auto _ : state) {
        // In each group of 30, picture 0 has type 0, pictures 3, 6 and so on to 27 have type 1,
        // and the other 20 have type 2.
        const uint32_t inGop = n % 30;
        info.image.pictureType = inGop == 0 ? 0 : inGop % 3 == 0 ? 1 : 2;
        frame->pictureOrdinal = n;
        RateandQualityController2(&info.input, &info.image, luma.data(), kWidth, &info.rate, &info.global, nullptr,
                                  nullptr, frame.get(), nullptr);
        // Stand for the coded sizes an encoder would report. A group adds up to 900000 + 9 *
        // 300000 + 20 * 150000 = 6.6 million bits, under the 9.6 million that 8 Mbit/s allows in
        // 1.2 seconds.
        const int64_t bits = info.image.pictureType == 0 ? 900000 : info.image.pictureType == 1 ? 300000 : 150000;
        // Runs after the entry call, since it takes the QP that call left in info.image.qp; the
        // counters are updated last.
        CompAvgQntBrate2(&info.image, &info.rate, info.image.qp, &info.codedQp, bits, &info.global, frame.get(),
                         nullptr);
        UpdatePicCtrs2(&info.input, &info.image, &info.stats, &info.rate, static_cast<int32_t>(bits), &info.global);
        ++n;
    }
}
BENCHMARK(BM_RateControl2Picture)->Unit(benchmark::kMillisecond);

void BM_ActivityMeasures1080p(benchmark::State& state) {
    const auto luma = Picture();
    RateControllerInfo2 info = Controller();
    for (auto _ : state) {
        ComputeActivityMeasuresPerPict(&info.input, &info.image, &info.rate, luma.data(), nullptr, kWidth, nullptr);
        // Reading the result here keeps the compiler from dropping the work that produced it.
        benchmark::DoNotOptimize(info.rate.avgNormActivity);
    }
}
BENCHMARK(BM_ActivityMeasures1080p)->Unit(benchmark::kMillisecond);

// The controller's own work beside the measure: the entry and decisions on a picture of one
// macroblock row's height.
void BM_RateControl2DecisionsOnly(benchmark::State& state) {
    // One flat macroblock leaves the activity measure almost nothing to do, so the time left is
    // that of the decisions.
    std::vector<uint8_t> luma(16 * 16, 100);
    // Unlike Controller(), this sets neither rcGopLength nor adaptiveRateControl, which keep their
    // defaults.
    RateControlParams2 p;
    p.bitRate = 8000000;
    p.frameRate = 25;
    p.numBPictures = 2;
    RateControllerInfo2 info{};
    RateControllerInfoInit2(&info);
    InitInputImgPars2(nullptr, nullptr, 16, 16, p, &info.input, &info.image);
    InitRate2(&info.input, &info.image, &info.rate, 5, 0.0f);
    InitRcGlobal2(&info.global);
    auto frame = std::make_unique<Frame>();
    uint32_t n = 0;
    for (auto _ : state) {
        const uint32_t inGop = n % 30;
        info.image.pictureType = inGop == 0 ? 0 : inGop % 3 == 0 ? 1 : 2;
        frame->pictureOrdinal = n++;
        RateandQualityController2(&info.input, &info.image, luma.data(), 16, &info.rate, &info.global, nullptr,
                                  nullptr, frame.get(), nullptr);
        // Each picture reports 30000 bits whatever its type.
        CompAvgQntBrate2(&info.image, &info.rate, info.image.qp, &info.codedQp, 30000, &info.global, frame.get(),
                         nullptr);
        UpdatePicCtrs2(&info.input, &info.image, &info.stats, &info.rate, 30000, &info.global);
    }
}
BENCHMARK(BM_RateControl2DecisionsOnly)->Unit(benchmark::kMicrosecond);

// The version 1 counterpart of Controller(). regression goes into rqRegression, so the two
// benchmark arguments time the controller with that setting at 0 and at 1.
RateControllerInfo Controller1(int width, int height, uint8_t regression) {
    RateControlParams2 p;
    p.bitRate = 8000000;
    p.frameRate = 25;
    p.numBPictures = 2;
    p.rcGopLength = 30;
    p.rqRegression = regression;
    RateControllerInfo info{};
    RateControllerInfoInit(&info);
    InitInputImgPars(nullptr, nullptr, width, height, p, &info.input, &info.image);
    InitRate(&info.input, &info.image, &info.rate, 5, 2.0f);
    InitRcGlobal(&info.global);
    info.global.common.pictureBitRate = 8000000;
    info.global.common.pictureFrameRate = 25;
    return info;
}

// The loop shared by both version 1 benchmarks. luma is read with a stride equal to width, so it
// must hold at least width * height bytes.
void RunVersion1(benchmark::State& state, int width, int height, const uint8_t* luma) {
    RateControllerInfo info = Controller1(width, height, static_cast<uint8_t>(state.range(0)));
    auto frame = std::make_unique<Frame>();
    uint32_t n = 0;
    for (auto _ : state) {
        const uint32_t inGop = n % 30;
        info.image.pictureType = inGop == 0 ? 0 : inGop % 3 == 0 ? 1 : 2;
        // The ordinal and the type come from the same n, which moves on only after both are set.
        frame->pictureOrdinal = n++;
        RateandQualityController(&info.input, &info.image, luma, width, &info.rate, &info.global, nullptr, frame.get(),
                                 nullptr);
        const int64_t bits = info.image.pictureType == 0 ? 900000 : info.image.pictureType == 1 ? 300000 : 150000;
        CompAvgQntBrate(&info.image, &info.rate, info.image.qp, &info.codedQp, bits, &info.global);
        // The order is the same as for version 2: decide the QP, feed back the QP used and the
        // bits, then update the counters for the next picture.
        UpdatePicCtrs(&info.input, &info.image, &info.stats, &info.rate, static_cast<int32_t>(bits), &info.global);
    }
}

void BM_RateControl1Picture(benchmark::State& state) {
    const auto luma = Picture();
    RunVersion1(state, kWidth, kHeight, luma.data());
}
// The arguments 0 and 1 become rqRegression.
BENCHMARK(BM_RateControl1Picture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RateControl1DecisionsOnly(benchmark::State& state) {
    // The same single flat macroblock as in the version 2 decisions benchmark, so the two versions
    // can be compared.
    std::vector<uint8_t> luma(16 * 16, 100);
    RunVersion1(state, 16, 16, luma.data());
}
BENCHMARK(BM_RateControl1DecisionsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
