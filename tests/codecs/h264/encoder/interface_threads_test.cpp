// The encoder on several threads: the precompressor's batches (pipeline depth 8, the
// pre-filter and the motion analysis on) beside four slice jobs a picture, ten runs, give the
// stream one thread gives; and two encoders run at once on two threads give it too. Pictures
// of 136 and 130 rows are converted from '2vuy' in bands of rows on the pool and their motion
// analysed row by row: the stream is still one thread's. So is a rate-controlled stream whose
// pictures have a bit budget, and so are pictures whose motion analysis runs beside their slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

constexpr int kFrames = 8;

struct Size {
    int width = 64, height = 48;
    // Nonzero: the single-pass controller at 150 kbit/s, each picture's budget that factor of
    // its share of the rate.
    uint16_t budgetFactor = 0;
    uint32_t slices = 4;
};

JVTLibCompParams Params(int threads, int depth, Size size) {
    const int kWidth = size.width, kHeight = size.height;
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.frameRate = 25.0f;
    p.bitRate = 0;
    p.cabac = 1;
    p.transform8x8 = 0;
    p.sliceCount = size.slices;
    p.numBPictures = p.numBFrames = 1;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.activeRefCount = 1;
    p.hrdEnable = 0;
    p.threadCount = static_cast<int8_t>(threads);
    p.precompPipeDepth = static_cast<uint8_t>(depth);
    p.lookAheadFrames = 3;
    p.motionSceneDetection = 1;
    p.temporalMasking = 1;
    p.diffusionMode = 1;
    p.diffusionIterations = 1;
    p.diffusionKappa = 200;
    p.sceneCutIdrInsertion = 1;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 30;
    if (size.budgetFactor != 0) {
        p.rateControlMode = 2;
        p.bitRate = 150000;
        p.frameBudgetFactor = size.budgetFactor;
    }
    return p;
}

std::vector<uint8_t> Encode(int threads, int depth, Size size = {}) {
    const int kWidth = size.width, kHeight = size.height;
    JVTLibCompParams p = Params(threads, depth, size);
    JVTLibCompGlobalsStruct* h = nullptr;
    std::vector<uint8_t> stream;
    if (JVTLibCompNew(kFrames, &p, &h) != 0) {
        JVTLibCompDispose(h);
        return stream;
    }
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    uint32_t pending = 1;
    for (int i = 0; (i < kFrames || pending) && i < kFrames + 32; ++i) {
        std::mt19937 rng(static_cast<uint32_t>(i < 4 ? 1 : 2));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
                at[0] = static_cast<uint8_t>(128 + (x + i) % 16);
                at[1] = static_cast<uint8_t>((x * 5 + y * 3 + 7 * i) % 220 + rng() % 8);
            }
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = 2 * kWidth;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = kWidth;
        d.height = kHeight;
        d.duration = 1;
        d.timeScale = 25;
        d.displayIndex = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        if (JVTLibCompEncodeFrame(h, nullptr, i < kFrames ? &d : nullptr, 0, &size, buffer.data(), nullptr, nullptr,
                                  nullptr, &pending, nullptr, 0) != 0)
            break;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    JVTLibCompDispose(h);
    return stream;
}

TEST(EncoderThreads, BatchesBesideSliceJobsGiveOneThreadsStream) {
    const std::vector<uint8_t> one = Encode(1, 1);
    ASSERT_FALSE(one.empty());
    for (int run = 0; run < 10; ++run) EXPECT_EQ(Encode(8, 8), one) << "run " << run;
}

TEST(EncoderThreads, TwoEncodersAtOnce) {
    const std::vector<uint8_t> one = Encode(1, 1);
    std::vector<uint8_t> a, b;
    std::thread ta([&] { a = Encode(4, 4); });
    std::thread tb([&] { b = Encode(4, 2); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, one);
    EXPECT_EQ(b, one);
}

TEST(EncoderThreads, TallPicturesGiveOneThreadsStream) {
    // 64 x 136: 4 x 9 macroblocks, whose motion ranges meet inside a row, in two bands of
    // 68 rows; 130 rows in bands of 64 and 66 (of a picture padded to 144).
    for (Size size : {Size{64, 136}, Size{32, 130}}) {
        const std::vector<uint8_t> one = Encode(1, 1, size);
        ASSERT_FALSE(one.empty());
        for (int threads : {3, 8}) EXPECT_EQ(Encode(threads, 4, size), one) << size.height << " rows, " << threads;
    }
}

// The single-pass controller with a picture budget of one picture's share of the rate: the
// budget is shared out over the four slices before they run, so on 2, 4 and 8 threads, run
// after run, the stream is one thread's; and the budget holds the pictures back.
TEST(EncoderThreads, PicturesWithABudgetGiveOneThreadsStream) {
    const std::vector<uint8_t> unbounded = Encode(1, 1, Size{128, 96, 0});
    const std::vector<uint8_t> one = Encode(1, 1, Size{128, 96, 1});
    ASSERT_FALSE(one.empty());
    EXPECT_NE(one, unbounded);
    for (int threads : {2, 4, 8})
        for (int run = 0; run < (threads == 8 ? 2 : 1); ++run)
            EXPECT_EQ(Encode(threads, 4, Size{128, 96, 1}), one) << threads << " threads, run " << run;
}

// On a pool the picture's coarse motion analysis runs in the batch of its slices, each
// macroblock coded once its record is written: P and B pictures of 10 x 6 macroblocks in one
// slice (reading the whole analysis) and in 7 (each shorter than a row, most crossing one) give
// one thread's stream on 2, 4 and every processor's threads.
TEST(EncoderThreads, PicturesAnalysedBesideTheirSlicesGiveOneThreadsStream) {
    const int processors = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    for (uint32_t slices : {1u, 7u}) {
        const Size size{160, 96, 0, slices};
        const std::vector<uint8_t> one = Encode(1, 1, size);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 4, processors})
            EXPECT_EQ(Encode(threads, 4, size), one) << slices << " slices, " << threads << " threads";
    }
}

}  // namespace
