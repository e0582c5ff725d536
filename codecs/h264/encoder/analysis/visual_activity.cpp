/*
 * Measures how busy a picture is and turns that into a masking strength and a motion hint for the
 * frame. ComputeSadAndMaskingStrengthTexture walks the macroblocks once, fills the per-block
 * arrays and derives the picture figures from its sums. ComputeMaskingStrengthAndMotionHint has to
 * run after it, because it starts from the spatialComplexity left there and combines it with the
 * measures of older and newer frames. The first pass takes floating-point roots, the second works
 * in integers through isqrt and a table computed at compile time.
 */
#include "codecs/h264/encoder/analysis/visual_activity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/dsp/sad_kernels.h"

namespace h264 {

namespace {

// The last v that passes the test is the nearest integer, since edge grows with v. Entry 0 is 0,
// entry 144 is 32 * 20 - 512 = 128 and entry 255 is 211, so the results fit a byte.
constexpr std::array<uint8_t, 256> MakeSqrtTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // 512 (sqrt(1 + i / 256) - 1) = 32 sqrt(256 + i) - 512, rounded: by bisection on integers
        // (a constant expression), the nearest of 32 sqrt(256 + i) to within a half.
        const int64_t target = 256 + i;  // (v + 512)^2 / 1024 = target at the exact value
        int best = 0;
        for (int v = 0; v < 256; ++v) {
            // v rounds 32 sqrt(target) - 512 when (v + 511.5)^2 <= 1024 target, i.e.
            // (2v + 1023)^2 <= 4096 target.
            const int64_t edge = 2 * v + 1023;
            if (edge * edge <= 4096 * target) best = v;
        }
        t[i] = static_cast<uint8_t>(best);
    }
    // For i = 23 the exact figure is 22.505, so the loop gives 23 and the table holds 22. isqrt
    // reads these lowered values, so its results can change if this step does.
    for (int i : {23, 53, 88, 95, 108, 120, 131, 156, 187, 211, 237})
        t[i] = static_cast<uint8_t>(t[i] - 1);
    return t;
}

constexpr std::array<uint8_t, 256> kSqrtTable = MakeSqrtTable();

// Saturates before the cast, because converting a double outside the target range is undefined in
// C++. Fractions are dropped, so 3.9 becomes 3.
uint32_t Truncated(double v) {
    return v <= 0 ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}
uint16_t Truncated16(double v) {
    return v <= 0 ? 0 : v >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(v);
}

// The weighted average of values[0 .. n - 1] at stride `step` with weights n, n - 1, .. 1,
// rounded; 0 for n 0.
uint32_t Weighted(const uint16_t* values, int step, uint32_t n) {
    // With no values the weights add up to 0, and the division at the end would have a zero
    // divisor.
    if (n == 0) return 0;
    uint64_t sum = 0, weights = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // With step -1 the walk goes backwards from values, so the index has to be signed. Values
        // 10, 20, 30 give (3 * 10 + 2 * 20 + 30 + 3) / 6 = 17.
        sum += static_cast<uint64_t>(n - i) * values[static_cast<ptrdiff_t>(step) * i];
        weights += n - i;
    }
    return static_cast<uint32_t>((sum + weights / 2) / weights);
}

// The geometric mean of a and b plus one, so a mask is at least 1: MaskOf(16, 4) is isqrt(64) + 1
// = 9. The product is formed in 64 bits and capped, as isqrt takes 32.
uint32_t MaskOf(uint32_t a, uint32_t b) {
    const uint64_t p = static_cast<uint64_t>(a) * b;
    return p == 0 ? 1 : isqrt(p > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(p)) + 1;
}

}  // namespace

const uint8_t uint_sqrt_LUT[256] = {
#define E(i) kSqrtTable[i]
#define R(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
#undef E
};

// Looks up the root of x's leading bits and scales it by half the exponent; r carries five
// fractional bits until the last line. For x = 100, z is 25, i is 144 and the entry 128, so r is
// (640 << 12) >> 13 = 320 and the result (320 + 16) >> 5 = 10.
uint32_t isqrt(uint32_t x) {
    if (x == 0) return 0;
    const int z = std::countl_zero(x);
    // The shift drops the leading one, and the next eight bits become the index. x = 1 would need
    // a shift by 32, which is undefined, so it takes entry 0 directly.
    const uint32_t i = z + 1 >= 32 ? 0 : (x << (z + 1)) >> 24;
    uint32_t r = ((static_cast<uint32_t>(uint_sqrt_LUT[i]) + 512) << 12) >> ((z + 1) >> 1);
    // An even z leaves an odd power of two under the root, which costs a further factor of 1 /
    // sqrt(2), about 11585 / 16384. The product can pass 32 bits.
    if (z % 2 == 0) r = static_cast<uint32_t>((static_cast<uint64_t>(r) * 11585) >> 14);
    return (r + 16) >> 5;
}

void VisActComputeBlk8x8MeanAndVariance(const uint8_t* pixels, int32_t stride, uint8_t* means, uint32_t* variances) {
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = pixels + 8 * half;
        int32_t sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                sum += p[y * stride + x];
        // The deviations are taken from this rounded mean, so the result can differ from
        // VisActComputeBlk8x8Variance. With 32 pixels of 10 and 32 of 11 the mean is 11 and the
        // variance (32 + 32) / 64 = 1, where the other function gives 0.
        const int32_t mean = (sum + 32) / 64;
        int32_t var = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int32_t d = p[y * stride + x] - mean;
                var += d * d;
            }
        means[1 + 2 * half] = static_cast<uint8_t>(mean);
        variances[1 + 2 * half] = static_cast<uint32_t>((var + 32) / 64);
    }
}

int32_t VisActComputeBlk4x4Variance(const uint8_t* pixels, int32_t stride) {
    int32_t s = 0, q = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int32_t v = pixels[y * stride + x];
            s += v;
            q += v * v;
        }
    // The sum of squares is an integer no smaller than s * s / 16, so the difference stays
    // non-negative even when the rounding goes up.
    return (q - ((s * s + 8) >> 4) + 8) >> 4;
}

int32_t VisActComputeBlk8x8Variance(const uint8_t* pixels, int32_t stride) {
    int32_t s = 0, q = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int32_t v = pixels[y * stride + x];
            s += v;
            q += v * v;
        }
    // s is at most 64 * 255 = 16320, so s * s still fits a signed 32-bit integer.
    return (q - ((s * s + 32) >> 6) + 32) >> 6;
}

void VisualActivity::ComputeSadAndMaskingStrengthTexture(const uint8_t* luma, int32_t stride) {
    // A missing array or a zero count leaves the earlier results untouched. count is the divisor
    // of the averages below, so it has to equal rows * columns.
    if (texture == nullptr || mean == nullptr || activity == nullptr || means8x8 == nullptr ||
        variances8x8 == nullptr || count == 0)
        return;
    uint64_t sumTexture = 0, sumMean = 0, sumWeighted = 0, sumWeights = 0, sumError = 0;
    const auto textureOf = SadKernelFamily().Get().texture16x16;
    for (uint32_t my = 0; my < rows; ++my)
        for (uint32_t mx = 0; mx < columns; ++mx) {
            const uint32_t mb = my * columns + mx;
            const uint8_t* p = luma + static_cast<ptrdiff_t>(16 * my) * stride + 16 * mx;
            // The sum of each 4x4 block's absolute deviations from its rounded mean, and of the means.
            uint32_t meanSum = 0;
            const uint32_t t = textureOf(p, stride, &meanSum);
            const uint32_t m = (meanSum + 8) >> 4;
            const float f = static_cast<float>(Clipaccuracy(std::sqrt(static_cast<double>(t))));
            // Here half picks the upper or lower pair, so the four entries of a macroblock run top
            // left, top right, bottom left, bottom right. Only elements 1 and 3 of m4 and v4 are
            // filled.
            for (int half = 0; half < 2; ++half) {
                uint8_t m4[4];
                uint32_t v4[4];
                VisActComputeBlk8x8MeanAndVariance(p + 8 * half * stride, stride, m4, v4);
                means8x8[4 * mb + 2 * half] = m4[1];
                means8x8[4 * mb + 2 * half + 1] = m4[3];
                variances8x8[4 * mb + 2 * half] = v4[1];
                variances8x8[4 * mb + 2 * half + 1] = v4[3];
            }
            // Smooth macroblocks weigh more: before Clipaccuracy, texture 0 gives 50 and texture
            // 2401 gives 50 / 50 = 1. The + 1 below keeps the sum of weights above zero.
            const uint32_t w = Truncated(Clipaccuracy(50.0 / (static_cast<double>(f) + 1.0)));
            texture[mb] = t;
            // Stored before the prediction step because later macroblocks read it back as a
            // neighbour, which ties the loops to raster order.
            mean[mb] = static_cast<uint8_t>(m);
            activity[mb] = Truncated16(f);
            sumTexture += t;
            sumMean += m;
            sumWeighted += static_cast<uint64_t>(w + 1) * t;
            sumWeights += w + 1;
            // The mean predicted from the left, upper, upper-left and upper-right means and
            // their average; 128 outside the picture.
            const int left = mx > 0 ? mean[mb - 1] : 128;
            const int up = my > 0 ? mean[mb - columns] : 128;
            const int upLeft = my > 0 && mx > 0 ? mean[mb - columns - 1] : 128;
            const int upRight = my > 0 && mx + 1 < columns ? mean[mb - columns + 1] : 128;
            const int average = (left + up + upLeft + upRight + 2) >> 2;
            int e = 255;
            // The best of the five predictors counts. For m = 100 with neighbours 90, 104, 96 and
            // 128 the average is 105, and the error is 4, from the upper one.
            for (int pr : {left, up, upLeft, upRight, average})
                e = std::min(e, std::abs(static_cast<int>(m) - pr));
            sumError += static_cast<uint32_t>(e);
        }
    const uint64_t n = count;
    totalTexture = static_cast<uint32_t>(sumTexture);
    averageTexture = static_cast<uint32_t>((sumTexture + n / 2) / n);
    averageMean = static_cast<uint32_t>((sumMean + n / 2) / n);
    // This is 16 times the root of the mean error: an error of 4 gives sqrt(1024) = 32 before
    // Clipaccuracy.
    spatialPrediction =
        Truncated(Clipaccuracy(std::sqrt(static_cast<double>((256 * sumError + n / 2) / n))));
    const uint64_t weighted = (sumWeighted + sumWeights / 2) / sumWeights;
    spatialComplexity =
        Truncated16(Clipaccuracy(static_cast<double>(spatialPrediction) * std::sqrt(static_cast<double>(weighted))));
    frameActivity = Truncated16(Clipaccuracy(std::sqrt(static_cast<double>(averageTexture))));
}

// measures and flags point at this frame's own entry inside longer arrays, with older frames at
// negative indices and newer ones at positive. olderCount includes the frame itself, because the
// older window starts at measures[0].
void VisualActivity::ComputeMaskingStrengthAndMotionHint(const uint16_t* measures, const uint8_t* flags,
                                                         uint32_t newerCount, uint32_t olderCount, uint8_t optionArg) {
    uint32_t p = std::min<uint32_t>(olderCount, 7), q = std::min<uint32_t>(newerCount, 6);
    if (flags != nullptr) {
        if (flags[0] != 0) {
            p = 0;
        } else {
            // The older window stops short of a flagged entry: with flags[-2] set, p becomes 2 and
            // only measures[0] and measures[-1] count.
            for (uint32_t k = 1; k < p; ++k)
                if (flags[-static_cast<ptrdiff_t>(k)] != 0) {
                    p = k;
                    break;
                }
        }
        if (q >= 1 && flags[1] != 0) {
            q = 1;
        } else {
            // The newer window, unlike the older one, keeps the flagged entry as its last.
            for (uint32_t k = 2; k <= q; ++k)
                if (flags[k] != 0) {
                    q = k;
                    break;
                }
        }
    }
    const uint32_t m0 = isqrt(256u * spatialComplexity);
    // Without measures the strength rests on the spatial side alone, and motionHint keeps its
    // previous value.
    if (measures == nullptr) {
        maskingStrength = static_cast<uint16_t>(std::min<uint32_t>(m0 + 1, 0xFFFF));
        newerAverage = firstNewerMeasure = 0;
        return;
    }
    const uint32_t a = Weighted(measures, -1, p);
    uint32_t f, b;
    if (newerCount != 0) {
        firstNewerMeasure = measures[1];
        // f covers all newer frames, while b stops at q and is the one that drives the hint.
        f = Weighted(measures + 1, 1, newerCount);
        b = Weighted(measures + 1, 1, q);
    } else {
        f = b = a;
        firstNewerMeasure = 0;
    }
    // Holds b to at most 9/8 of the older average: a = 80 and b = 100 give min(720, 800) >> 3 =
    // 90. With p = 0, a is 0 and would wipe out b, hence the condition.
    if (p > 0) b = static_cast<uint32_t>(std::min<uint64_t>(9ull * a, 8ull * b) >> 3);
    const uint64_t mbArg = 256ull * b;
    const uint32_t mb = isqrt(mbArg > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(mbArg));
    // The hint stays between about a sixteenth of m0 and twice m0. With m0 = 160 and no motion it
    // is 10.
    uint32_t h = std::min(mb, 2 * m0);
    if (m0 > 16 * h) h = m0 >> 4;
    motionHint = static_cast<uint16_t>(std::min<uint32_t>(h, 0xFFFF));
    // When m0 exceeds h, a zero optionArg pulls the strength further towards h. For m0 = 64 and h
    // = 4 the option gives isqrt(256) + 1 = 17, and its absence gives isqrt(4 * 16) + 1 = 9.
    uint32_t strength;
    if (optionArg != 0)
        strength = m0 <= h ? m0 + 1 : MaskOf(m0, h);
    else if (m0 <= h)
        strength = MaskOf(m0, h);
    else {
        const uint64_t inner = static_cast<uint64_t>(m0) * h;
        // inner is 0 when m0 is 1 to 15 and b is 0, since m0 >> 4 is then 0 as well.
        strength = inner == 0 ? 1 : MaskOf(h, isqrt(inner > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(inner)));
    }
    maskingStrength = static_cast<uint16_t>(std::min<uint32_t>(strength, 0xFFFF));
    newerAverage = f;
}

}  // namespace h264
