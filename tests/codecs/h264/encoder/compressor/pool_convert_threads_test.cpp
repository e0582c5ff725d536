// The encoder's whole-picture passes on the worker pool in bands of rows equal the plain
// passes on one thread: the '2vuy' conversion (both planes, and the rows and columns it
// leaves alone), the copy into the spare picture (borders untouched) and the PSNR (to the
// last bit, 999 for equal pictures), for odd sizes and thread counts, band splits of any
// remainder, pictures too small to share and no pool at all.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/compressor/pool_convert.h"

namespace {

using namespace h264;

// Every byte of both planes' buffers, borders included.
std::vector<uint8_t> Planes(const FramePixels& p) {
    return std::vector<uint8_t>(p.buffer, p.buffer + p.bufferSize);
}

TEST(PoolConvert, BandsOnThePoolEqualThePlainConversion) {
    struct Case {
        int width, height, threads;
    };
    const Case cases[] = {{1280, 720, 8}, {176, 144, 3}, {200, 121, 5},
                          {64, 48, 8},    {50, 33, 2},     {720, 487, 16}, {352, 288, 1}};
    std::mt19937 rng(19);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                                 std::to_string(c.threads) + " threads";
        const int rowBytes = 2 * c.width + 6;  // rows with slack, as a caller's may have
        std::vector<uint8_t> source(static_cast<size_t>(rowBytes) * c.height);
        for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
        FramePixels plain{}, banded{};
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &plain, 1), 0) << what;
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &banded, 1), 0) << what;
        // Both start from the same bytes, so what the conversion leaves alone is compared too.
        for (uint32_t i = 0; i < plain.bufferSize; ++i) plain.buffer[i] = banded.buffer[i] = static_cast<uint8_t>(i * 7);
        FramePixels_ConvertFrom_2vuy(&plain, source.data(), rowBytes, c.height, c.width);
        ThreadedBatch* pool = ThreadedBatchNew(c.threads);
        ASSERT_NE(pool, nullptr);
        for (int round = 0; round < 3; ++round) {
            ConvertFrom2vuyOnPool(pool, &banded, source.data(), rowBytes, c.height, c.width);
            EXPECT_TRUE(Planes(banded) == Planes(plain)) << what << ", round " << round;
        }
        ThreadedBatchDispose(pool);
        ConvertFrom2vuyOnPool(nullptr, &banded, source.data(), rowBytes, c.height, c.width);
        EXPECT_TRUE(Planes(banded) == Planes(plain)) << what << " without a pool";
        DestroyFramePixels(&plain);
        DestroyFramePixels(&banded);
    }
}

TEST(PoolConvert, CopyAndPsnrOnThePoolEqualThePlainPasses) {
    struct Case {
        int width, height, threads;
    };
    const Case cases[] = {{1280, 720, 8}, {176, 144, 3}, {200, 120, 5}, {48, 32, 8}, {720, 480, 16}};
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                                 std::to_string(c.threads) + " threads";
        FramePixels a{}, b{}, plain{}, banded{};
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &a, 1), 0) << what;
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &b, 1), 0) << what;
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &plain, 1), 0) << what;
        ASSERT_EQ(ConstructFramePixels(c.width, c.height, &banded, 1), 0) << what;
        for (uint32_t i = 0; i < a.bufferSize; ++i) {
            a.buffer[i] = static_cast<uint8_t>(rng());
            // b near a, as a reconstruction is near its source.
            b.buffer[i] = static_cast<uint8_t>(a.buffer[i] + static_cast<int>(rng() % 9) - 4);
            plain.buffer[i] = banded.buffer[i] = static_cast<uint8_t>(i * 5);
        }
        ThreadedBatch* pool = ThreadedBatchNew(c.threads);
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(FramePixels_CopyFrame(&plain, &a, 0), 0);
        EXPECT_EQ(CopyFrameOnPool(pool, &banded, &a), 0) << what;
        EXPECT_TRUE(Planes(banded) == Planes(plain)) << what;
        const double psnr = FramePixels_CalFrameOverallPSNR(&a, &b);
        EXPECT_EQ(OverallPsnrOnPool(pool, &a, &b), psnr) << what;
        EXPECT_EQ(OverallPsnrOnPool(nullptr, &a, &b), psnr) << what << " without a pool";
        EXPECT_EQ(OverallPsnrOnPool(pool, &a, &plain), FramePixels_CalFrameOverallPSNR(&a, &plain)) << what;
        EXPECT_EQ(OverallPsnrOnPool(pool, &a, &a), FramePixels_CalFrameOverallPSNR(&a, &a)) << what << ", equal";
        ThreadedBatchDispose(pool);
        DestroyFramePixels(&a);
        DestroyFramePixels(&b);
        DestroyFramePixels(&plain);
        DestroyFramePixels(&banded);
    }
    // Pictures of two sizes are refused, nothing copied.
    FramePixels small{}, large{};
    ASSERT_EQ(ConstructFramePixels(32, 32, &small, 1), 0);
    ASSERT_EQ(ConstructFramePixels(64, 32, &large, 1), 0);
    EXPECT_EQ(CopyFrameOnPool(nullptr, &small, &large), -50);
    DestroyFramePixels(&small);
    DestroyFramePixels(&large);
}

}  // namespace
