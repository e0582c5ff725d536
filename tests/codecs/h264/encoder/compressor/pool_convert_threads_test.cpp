// The caller's '2vuy' picture converted on the worker pool in bands of row pairs: both
// planes, and the rows and columns the conversion leaves alone, equal the plain conversion
// on one thread, for odd sizes and thread counts, band splits of any remainder, pictures
// too small to share and no pool at all.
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

}  // namespace
