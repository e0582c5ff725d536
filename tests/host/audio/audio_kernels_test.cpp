// The units' kernels: the vector biquad pair and the vector mixing sums (into buffers and
// interleaved) equal their references bit for bit on random inputs and odd sizes (the
// biquad's times printed).
#include "host/audio/audio_kernels.h"
#include "tests/support/requirements.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Equal bytes; empty buffers (whose data may be null) are equal.
bool Same(const void* a, const void* b, size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

std::vector<float> Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

TEST(AudioKernels, VectorBiquadPairIsTheReferenceBitForBit) {
    const BiquadPairProc vector = BiquadPairVector();
    REQUIRE_OR_SKIP(vector != nullptr, "no vector version on this processor");
    const BiquadCoefficients sets[] = {
        LowShelfCoefficients(330, 12, 48000), HighShelfCoefficients(6000, -9, 44100),
        LowShelfCoefficients(20, 40, 8000),  // a shelf right at the low end, large gain
    };
    for (const BiquadCoefficients& c : sets) {
        for (size_t frames : {size_t(0), size_t(1), size_t(7), size_t(64), size_t(1001)}) {
            SCOPED_TRACE(frames);
            const std::vector<float> a = Random(frames, 1), b = Random(frames, 2);
            std::vector<float> ra(frames), rb(frames), va(frames), vb(frames), sa(frames), sb(frames);
            BiquadState ref[2] = {{0.1, -0.2}, {0.3, 0.05}}, vec[2] = {ref[0], ref[1]};
            BiquadState one = ref[0], two = ref[1];
            for (int pass = 0; pass < 2; ++pass) {  // the state carries over
                BiquadPairReference(c, ref, a.data(), b.data(), ra.data(), rb.data(), frames);
                vector(c, vec, a.data(), b.data(), va.data(), vb.data(), frames);
                BiquadReference(c, one, a.data(), sa.data(), frames);
                BiquadReference(c, two, b.data(), sb.data(), frames);
                ASSERT_TRUE(Same(ra.data(), va.data(), frames * 4));
                ASSERT_TRUE(Same(rb.data(), vb.data(), frames * 4));
                ASSERT_TRUE(Same(ra.data(), sa.data(), frames * 4));
                ASSERT_TRUE(Same(rb.data(), sb.data(), frames * 4));
                ASSERT_TRUE(Same(ref, vec, sizeof ref));
            }
        }
    }
    // In place, and the time of each over a second of stereo at 48 kHz.
    std::vector<float> l = Random(48000, 3), r = Random(48000, 4), l2 = l, r2 = r;
    BiquadState s1[2] = {}, s2[2] = {};
    const BiquadCoefficients c = LowShelfCoefficients(330, 6, 48000);
    const auto t0 = std::chrono::steady_clock::now();
    BiquadPairReference(c, s1, l.data(), r.data(), l.data(), r.data(), l.size());
    const auto t1 = std::chrono::steady_clock::now();
    vector(c, s2, l2.data(), r2.data(), l2.data(), r2.data(), l2.size());
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_EQ(std::memcmp(l.data(), l2.data(), l.size() * 4), 0);
    std::printf("biquad pair, 48000 frames: reference %.3f ms, vector %.3f ms\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
}

TEST(AudioKernels, VectorMixSumIsTheReferenceBitForBit) {
    const MixSumProc vector = MixSumVector();
    REQUIRE_OR_SKIP(vector != nullptr, "no vector version on this processor");
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(32), size_t(70)}) {
        for (size_t frames : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(512), size_t(1001)}) {
            SCOPED_TRACE(testing::Message() << count << " inputs, " << frames << " frames");
            std::vector<std::vector<float>> inputs;
            std::vector<const float*> ins;
            std::vector<float> gains;
            for (size_t k = 0; k < count; ++k) {
                inputs.push_back(Random(frames, static_cast<unsigned>(10 + k)));
                gains.push_back(Random(1, static_cast<unsigned>(100 + k))[0] * 2);
            }
            for (const auto& in : inputs)
                ins.push_back(in.data());
            std::vector<float> ref(frames, 9.0f), vec(frames, 7.0f);  // both overwritten
            MixSumReference(ref.data(), ins.data(), gains.data(), count, frames);
            vector(vec.data(), ins.data(), gains.data(), count, frames);
            ASSERT_EQ(std::memcmp(ref.data(), vec.data(), frames * 4), 0);
            if (count == 1 && gains[0] == 1.0f) { ASSERT_EQ(std::memcmp(ref.data(), ins[0], frames * 4), 0); }
        }
    }
    // One input at gain 1 comes out exactly (0 + x = x), as the mixer's identity needs.
    const std::vector<float> x = Random(100, 3);
    const float* in = x.data();
    const float one = 1.0f;
    std::vector<float> out(100);
    MixSum()(out.data(), &in, &one, 1, 100);
    EXPECT_EQ(std::memcmp(out.data(), x.data(), 400), 0);

    const float levels[3] = {1, -2, 0.5f};
    const BlockLevel level = MeasureLevel(levels, 3);
    EXPECT_EQ(level.sumSquares, 5.25);
    EXPECT_EQ(level.peak, 2.0f);
}

// The interleaved sums equal the sums into two buffers interleaved afterwards, bit for bit,
// for the vector version and the reference (and the strided form for any stride): sides of
// different term counts, a side with none, frames around the vector widths, and inputs of
// negative zero, which 0 + g x turns into positive zero in both.
TEST(AudioKernels, InterleavedMixSumsAreThePlanarSumsInterleaved) {
    struct Case {
        size_t left, right;  // terms of each side
    };
    const MixSumPairProc vector = MixSumPairVector();
    for (const Case c : {Case{1, 1}, Case{0, 1}, Case{2, 0}, Case{3, 1}, Case{1, 5}}) {
        for (size_t frames : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(33), size_t(1001)}) {
            SCOPED_TRACE(testing::Message() << c.left << " and " << c.right << " terms, " << frames << " frames");
            std::vector<std::vector<float>> inputs;
            std::vector<const float*> ins;
            std::vector<float> gains;
            for (size_t k = 0; k < c.left + c.right; ++k) {
                inputs.push_back(Random(frames, static_cast<unsigned>(20 + k)));
                inputs.back()[frames / 2] = -0.0f;
                gains.push_back(k == 0 ? 1.0f : Random(1, static_cast<unsigned>(200 + k))[0] * 2);
            }
            for (const auto& in : inputs)
                ins.push_back(in.data());
            const MixTerms left{ins.data(), gains.data(), c.left};
            const MixTerms right{ins.data() + c.left, gains.data() + c.left, c.right};
            std::vector<float> l(frames), r(frames), want(2 * frames);
            MixSumReference(l.data(), left.ins, left.gains, left.count, frames);
            MixSumReference(r.data(), right.ins, right.gains, right.count, frames);
            for (size_t i = 0; i < frames; ++i) {
                want[2 * i] = l[i];
                want[2 * i + 1] = r[i];
            }
            std::vector<float> ref(2 * frames, 9.0f), vec(2 * frames, 7.0f), strided(2 * frames, 5.0f);
            MixSumPairReference(ref.data(), left, right, frames);
            MixSumStrided(strided.data(), 2, left, frames);
            MixSumStrided(strided.data() + 1, 2, right, frames);
            ASSERT_TRUE(Same(ref.data(), want.data(), frames * 8));
            ASSERT_TRUE(Same(strided.data(), want.data(), frames * 8));
            if (vector) {
                vector(vec.data(), left, right, frames);
                ASSERT_TRUE(Same(vec.data(), want.data(), frames * 8));
            }
        }
    }
    // Every third sample of interleaved frames, measured in the same order as the channel alone.
    const std::vector<float> x = Random(300, 5);
    std::vector<float> channel(100);
    for (size_t i = 0; i < 100; ++i)
        channel[i] = x[3 * i + 1];
    const BlockLevel strided = MeasureLevelStrided(x.data() + 1, 3, 100), alone = MeasureLevel(channel.data(), 100);
    EXPECT_EQ(strided.sumSquares, alone.sumSquares);
    EXPECT_EQ(strided.peak, alone.peak);
}

}  // namespace
