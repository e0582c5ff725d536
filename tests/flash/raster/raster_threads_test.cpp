// Four rasters painting on four threads: each has its own pools, edges and colours and shares
// only the constant tables and allocFailed; every thread's pictures equal the same scene painted
// alone.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

std::vector<Shape> Scene(int seed, int factor) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::vector<Shape> shapes;
    for (int i = 0; i < 10; ++i) {
        Shape s;
        s.outlines = {RandomOutline(rng, static_cast<int32_t>(rng() % 64) * factor, static_cast<int32_t>(rng() % 48) * factor,
                                    (10 + static_cast<int32_t>(rng() % 20)) * factor, 3 + static_cast<int>(rng() % 5), i & 1)};
        s.color = MakeSRGB(rng() & 255, rng() & 255, rng() & 255, i % 3 ? 128 : 255);
        s.fillRule = i % 2 ? kVYFillWinding : kVYFillEvenOdd;
        shapes.push_back(s);
    }
    return shapes;
}

std::vector<uint8_t> PaintAlone(int seed, int factor) {
    Surface s(64, 48, kVYPixelFormat32);
    CRaster raster;
    Painter painter;
    painter.Paint(raster, s, factor, Scene(seed, factor));
    return s.memory;
}

TEST(FlashRasterThreads, FourRastersOnFourThreads) {
    const int factors[4] = {1, 2, 4, 4};
    std::vector<std::vector<uint8_t>> want;
    for (int t = 0; t < 4; ++t) want.push_back(PaintAlone(100 + t, factors[t]));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CRaster raster;  // one raster a thread, reused from paint to paint
            for (int round = 0; round < 20; ++round) {
                Surface s(64, 48, kVYPixelFormat32);
                Painter painter;
                painter.Paint(raster, s, factors[t], Scene(100 + t, factors[t]));
                if (s.memory != want[t]) ++mismatches[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
