// The vector routines: the vector versions equal the references bit for bit on random
// inputs of odd and vector-sized counts at every misalignment, in place too, and the
// ramp runs from its first value to its last (the times on 65536 elements printed).
#include "host/dsp/vector_dsp.h"
#include "tests/support/requirements.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The fixed seed gives the same data on every run, so a failing count and shift can be repeated.
// Values of both signs up to 2 in size keep the products finite.
std::vector<float> Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

// Bytes are compared, not values, so 0.0 and -0.0 count as different. An empty vector's data() may
// be null, so n == 0 returns before memcmp sees the pointers.
bool Same(const float* a, const float* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}

TEST(VectorDSP, VectorVersionsAreTheReferencesBitForBit) {
    const VectorDSPProcs* vector = VectorDSPVector();
    REQUIRE_OR_SKIP(vector != nullptr, "no vector version on this processor");
    const VectorDSPProcs& ref = VectorDSPReference();
    // Counts lie on and beside multiples of the vector size: 16 floats are four groups of four, 15
    // leaves three over and 17 leaves one.
    const size_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 511, 512, 1001, 4099};
    for (size_t n : counts) {
        // All pointers in a round get the same shift, and the buffers are shift floats longer to
        // make room for it.
        for (size_t shift = 0; shift < 4; ++shift) {  // 0 to 12 bytes past 16
            SCOPED_TRACE(testing::Message() << n << " elements, " << shift << " floats past");
            // Buffers end exactly where the data does.
            std::vector<float> a = Random(n + shift, 1), b = Random(n + shift, 2);
            // The three routines below share r and v, so each comparison has to come before the
            // next pair of calls overwrites them.
            std::vector<float> r(n + shift), v(n + shift);
            const float* pa = a.data() + shift;
            const float* pb = b.data() + shift;
            ref.vmul(pa, pb, r.data() + shift, n);
            vector->vmul(pa, pb, v.data() + shift, n);
            ASSERT_TRUE(Same(r.data() + shift, v.data() + shift, n)) << "vmul";
            ref.vsmul(pa, 0.7071f, r.data() + shift, n);
            vector->vsmul(pa, 0.7071f, v.data() + shift, n);
            ASSERT_TRUE(Same(r.data() + shift, v.data() + shift, n)) << "vsmul";
            // A rising, a falling, a sign-changing and a flat ramp. The first entry spells out
            // std::pair because the list's element type is deduced from it alone.
            for (auto [from, to] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {-0.3f, 0.91f}, {0.5f, 0.5f}}) {
                ref.vgen(from, to, r.data() + shift, n);
                vector->vgen(from, to, v.data() + shift, n);
                ASSERT_TRUE(Same(r.data() + shift, v.data() + shift, n)) << "vgen " << from << " " << to;
            }
            // Frames end exactly where the data does too.
            std::vector<float> ri(2 * n + shift), vi(2 * n + shift);
            ref.interleave2(pa, pb, ri.data() + shift, n);
            vector->interleave2(pa, pb, vi.data() + shift, n);
            ASSERT_TRUE(Same(ri.data() + shift, vi.data() + shift, 2 * n)) << "interleave2";
            // And back: the frames taken apart give the two channels again, as the reference does.
            std::vector<float> va(n + shift), vb(n + shift), ra(n + shift), rb(n + shift);
            // Both versions take apart the same reference frames, and both are then held against
            // the original channels rather than only against each other.
            ref.deinterleave2(ri.data() + shift, ra.data() + shift, rb.data() + shift, n);
            vector->deinterleave2(ri.data() + shift, va.data() + shift, vb.data() + shift, n);
            ASSERT_TRUE(Same(va.data() + shift, pa, n) && Same(vb.data() + shift, pb, n)) << "deinterleave2";
            ASSERT_TRUE(Same(ra.data() + shift, pa, n) && Same(rb.data() + shift, pb, n)) << "deinterleave2 reference";
            // In place.
            std::vector<float> x = a, y = a;
            // Input and output are the same buffer here, so an element must be read before its
            // place is written. Working on copies keeps a intact for pa.
            ref.vmul(x.data() + shift, pb, x.data() + shift, n);
            vector->vmul(y.data() + shift, pb, y.data() + shift, n);
            ASSERT_TRUE(Same(x.data() + shift, y.data() + shift, n)) << "vmul in place";
        }
    }
    const size_t n = 65536;
    std::vector<float> a = Random(n, 3), b = Random(n, 4), c(n);
    for (const auto& [name, procs] : {std::pair{"reference", &ref}, {"vector", vector}}) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            procs->vmul(a.data(), b.data(), c.data(), n);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The mean of the 20 runs is printed and not checked, so a slow or busy machine cannot
        // fail the test.
        std::printf("vmul on %zu elements, %s: %.3f ms\n", n, name, ms / 20);
    }
}

TEST(VectorDSP, TheCallsGiveTheRampsProductsAndFramesTheirDefinitionsSay) {
    std::vector<float> ramp(5);
    vDSP_vgen(0.0f, 1.0f, ramp.data(), 5);
    // The step is (1 - 0) / (5 - 1) = 0.25, which binary floats hold exactly, so exact equality is
    // fair.
    EXPECT_EQ(ramp, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    float one = -1;
    // With one element there is no step to compute, as n - 1 is 0; the start value is expected and
    // the end value 9 must not appear.
    vDSP_vgen(0.25f, 9.0f, &one, 1);
    EXPECT_EQ(one, 0.25f);
    // Nine elements are two groups of four and one left over. The odd factor 0.5 sits in that last
    // place, so 4.5 shows that the remainder was handled.
    std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b = {2, 2, 2, 2, 2, 2, 2, 2, 0.5f}, c(9);
    vmul(a.data(), b.data(), c.data(), 9);
    EXPECT_EQ(c, (std::vector<float>{2, 4, 6, 8, 10, 12, 14, 16, 4.5f}));
    vsmul(a.data(), -1.0f, c.data(), 9);
    EXPECT_EQ(c, (std::vector<float>{-1, -2, -3, -4, -5, -6, -7, -8, -9}));
    std::vector<float> frames(18);
    vinterleave2(a.data(), b.data(), frames.data(), 9);
    EXPECT_EQ(frames, (std::vector<float>{1, 2, 2, 2, 3, 2, 4, 2, 5, 2, 6, 2, 7, 2, 8, 2, 9, 0.5f}));
    std::vector<float> left(9), right(9);
    vdeinterleave2(frames.data(), left.data(), right.data(), 9);
    EXPECT_EQ(left, a);
    EXPECT_EQ(right, b);
}

}  // namespace
