// Eight threads predicting at once from one reference whose cache is empty, as slice jobs
// do: each asks for the frame or one of its fields, so fills of different addressings meet.
// Every prediction must equal the one made from an identical reference filled beforehand
// on one thread (a reader that saw a half-filled border gets other samples at the edges).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/interpolation.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;

constexpr int kWidth = 64, kHeight = 64;

using h264_test::FramePtr;

FramePtr RandomFrame(uint32_t seed) { return h264_test::RandomFrame(kWidth, kHeight, 4, seed); }

// Garbage in the border columns, so that only a complete fill gives the expected edges.
void Scribble(Frame* f, uint8_t value) {
    FramePixels& p = f->pixels;
    for (int y = 0; y < kHeight; ++y) {
        std::memset(p.lumaOrigin + y * p.lumaStride - 32, value, 32);
        std::memset(p.lumaOrigin + y * p.lumaStride + kWidth, value, 32);
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        std::memset(p.chromaOrigin + y * p.chromaStride - 32, value, 32);
        std::memset(p.chromaOrigin + y * p.chromaStride + kWidth, value, 32);
    }
}

struct Job {
    int parity;  // -1 frame, 0, 1 field
    int x, y, mvx, mvy;
};

// Blocks along the edges, where the border is read.
std::vector<Job> Jobs(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Job> jobs;
    for (int i = 0; i < 48; ++i) {
        Job j;
        j.parity = static_cast<int>(rng() % 3) - 1;
        j.x = (rng() & 1) ? 0 : kWidth - 16;
        j.y = static_cast<int>(rng() % 2) * 16;
        j.mvx = static_cast<int>(rng() % 161) - 80;
        j.mvy = static_cast<int>(rng() % 161) - 80;
        jobs.push_back(j);
    }
    return jobs;
}

std::vector<uint8_t> PredictAll(Frame* f, const std::vector<Job>& jobs) {
    std::vector<uint8_t> out;
    for (const Job& j : jobs) {
        InterReference ref;
        if (!InterpolationCacheEnsureFilled(f, j.parity, &ref)) return {};
        alignas(16) uint8_t luma[256], chroma[128];
        PredictLumaBlock(ref, j.x, j.y, j.mvx, j.mvy, 16, 16, luma, 16);
        PredictChromaBlock(ref, j.x / 2, j.y / 2, j.mvx, j.mvy, 8, 8, chroma, 16);
        out.insert(out.end(), luma, luma + 256);
        out.insert(out.end(), chroma, chroma + 128);
    }
    return out;
}

TEST(InterPredictionThreads, EightThreadsFillOneReferenceOnDemand) {
    FramePtr shared = RandomFrame(7), alone = RandomFrame(7);
    ASSERT_TRUE(shared && alone);
    constexpr int kThreads = 8;
    std::vector<std::vector<Job>> jobs;
    std::vector<std::vector<uint8_t>> expected;
    for (int t = 0; t < kThreads; ++t) {
        jobs.push_back(Jobs(100 + t));
        expected.push_back(PredictAll(alone.get(), jobs.back()));
        ASSERT_FALSE(expected.back().empty());
    }
    for (int round = 0; round < 6; ++round) {
        for (InterpolationCache* c : shared->pixels.caches)
            c->Invalidate();
        Scribble(shared.get(), static_cast<uint8_t>(0x11 * round + 3));
        std::vector<std::vector<uint8_t>> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { got[t] = PredictAll(shared.get(), jobs[t]); });
        for (std::thread& th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(got[t], expected[t]) << "round " << round << " thread " << t;
        EXPECT_EQ(shared->pixels.caches[0]->fillState.load(), 3);
    }
}

}  // namespace
