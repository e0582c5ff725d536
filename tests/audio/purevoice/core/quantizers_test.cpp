// The pitch and codebook parameter quantisers, and the filters they feed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/filters.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/tables.h"

namespace {

using namespace purevoice;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PureVoiceQuantizers, PitchGain) {
    struct Case {
        float b;
        int32_t index;
        float quantized;
    } cases[] = {
        {0.2f, 0, 0.0f},    // trunc(0.8) = 0: no pitch
        {0.24f, 0, 0.0f},   // below a quarter even though it rounds up
        {0.3f, 0, 0.25f},   // trunc(1.2) = 1
        {0.37f, 0, 0.25f},  // 1.48 rounds to 1
        {0.375f, 1, 0.5f},  // 1.5: halves up
        {1.0f, 3, 1.0f},    {1.9f, 7, 2.0f},  // 7.6 rounds to 8
        {2.0f, 7, 2.0f},    {2.4f, 7, 2.0f},  // trunc(9.6) >= 8
        {-1.0f, 0, 0.0f},   {kInf, 7, 2.0f},  {kNaN, 0, 0.0f},  {1e30f, 7, 2.0f},
    };
    for (const Case& c : cases) {
        float q = -1;
        int32_t index = -1;
        quantize_b(c.b, &q, &index);
        EXPECT_EQ(index, c.index) << c.b;
        EXPECT_EQ(q, c.quantized) << c.b;
    }
    EXPECT_EQ(unquantize_b(0, 5), 0.25f);
    EXPECT_EQ(unquantize_b(7, 5), 2.0f);
    EXPECT_EQ(unquantize_b(3, 0), 0.0f) << "lag index 0 carries no pitch";
}

TEST(PureVoiceQuantizers, LagCoding) {
    struct Case {
        int lag, frac;
        int32_t lag_index, frac_index;
        int read_lag, read_frac;
    } cases[] = {
        {0, 0, 0, 0, 143, 0},  {17, 0, 1, 0, 17, 0},    {143, 0, 127, 0, 143, 0},
        {17, 2, 1, 1, 17, 2},  {139, 2, 123, 1, 139, 2}, {142, 2, 126, 1, 142, 2},
        {143, 2, 127, 0, 143, 0},  // no half-sample lag at 143
    };
    for (const Case& c : cases) {
        PITCH_PARAMS p{};
        p.lag = c.lag;
        p.frac = c.frac;
        quantize_lag(&p);
        EXPECT_EQ(p.lag_index, c.lag_index) << c.lag;
        EXPECT_EQ(p.frac_index, c.frac_index) << c.lag;
        unquantize_lag(&p);
        EXPECT_EQ(p.lag, c.read_lag);
        EXPECT_EQ(p.frac, c.read_frac);
    }
}

// Codebook gains in 4 dB steps with a sign; full-rate subframes 3, 7, 11 and 15 relative to
// the mean of the last three gains limited to 6..38 dB; out-of-range gains are clamped.
TEST(PureVoiceQuantizers, CodebookGain) {
    struct Case {
        int mode, subframe;
        float history[3];
        float G;
        int32_t index, sign;
        float quantized;
    } cases[] = {
        {kModeFull, 0, {0, 0, 0}, 1.0f, 0, 0, GA[6]},
        {kModeFull, 0, {0, 0, 0}, 10.0f, 5, 0, GA[26]},  // 20 dB -> 15 20/60 + 0.5 = 5.5
        {kModeFull, 0, {0, 0, 0}, -10.0f, 5, 1, -GA[26]},
        {kModeFull, 0, {0, 0, 0}, 1e9f, 15, 0, GA[66]},
        {kModeFull, 0, {0, 0, 0}, kInf, 15, 0, GA[66]},
        {kModeHalf, 1, {0, 0, 0}, 0.005f, 0, 1, -GA[6]},  // small gains: index 0, negative
        {kModeHalf, 1, {0, 0, 0}, 0.0f, 0, 1, -GA[6]},
        {kModeHalf, 1, {0, 0, 0}, kNaN, 0, 1, -GA[6]},
        {kModeQuarter, 2, {0, 0, 0}, 0.0f, 0, 0, GA[6]},  // positive at quarter rate
        {kModeQuarter, 3, {0, 0, 0}, 100.0f, 10, 0, GA[46]},
        // Predicted subframes: P = trunc(mean) limited to 6..38, dB = P + 4 index - 6.
        {kModeFull, 3, {20, 20, 20}, 10.0f, 2, 0, GA[20 + 8 - 6 + 6]},  // (20 - 20 + 6)/4 + 0.5 = 2
        {kModeFull, 7, {0, 0, 0}, 1.0f, 0, 0, GA[6 + 0 - 6 + 6]},        // P held at 6
        {kModeFull, 11, {60, 60, 60}, 1e9f, 7, 0, GA[38 + 28 - 6 + 6]},  // P held at 38, index at 7
        {kModeFull, 15, {60, 60, 60}, 1.0f, 0, 0, GA[38 - 6 + 6]},
        {kModeFull, 15, {10, 11, 13}, -0.001f, 0, 1, -GA[11 - 6 + 6]},
        {kModeHalf, 3, {60, 60, 60}, 1.0f, 0, 0, GA[6]},  // predicted at full rate only
    };
    for (const Case& c : cases) {
        float history[3] = {c.history[0], c.history[1], c.history[2]};
        int32_t int_history[2] = {4, 8};
        float q;
        int32_t index, sign;
        quantize_G(c.mode, c.G, &q, &index, &sign, history, c.subframe, int_history);
        EXPECT_EQ(index, c.index) << c.mode << "/" << c.subframe << " G " << c.G;
        EXPECT_EQ(sign, c.sign) << c.mode << "/" << c.subframe << " G " << c.G;
        EXPECT_EQ(q, c.quantized) << c.mode << "/" << c.subframe << " G " << c.G;
        // Both histories take the quantised dB, and the decoder rebuilds the same gain.
        const float qdb = history[2];
        EXPECT_EQ(history[0], c.history[1]);
        EXPECT_EQ(history[1], c.history[2]);
        EXPECT_EQ(int_history[0], 8);
        EXPECT_EQ(int_history[1], static_cast<int>(qdb));
        EXPECT_EQ(GA[static_cast<int>(qdb) + 6], std::fabs(q));
        float dh[3] = {c.history[0], c.history[1], c.history[2]};
        int32_t dih[2] = {4, 8};
        float dq;
        unquantize_G(c.mode, index, sign, &dq, dh, c.subframe, dih);
        EXPECT_EQ(dq, q);
        EXPECT_EQ(dh[2], qdb);
    }
}

// The eighth-rate gain: four candidates at -4, -2, 0, +2 dB around one dB below the rounded
// mean of the last two gains (that base held within 4..58); the nearest wins, the first on
// a tie.
TEST(PureVoiceQuantizers, EighthRateGain) {
    struct Case {
        int32_t history[2];
        float target;
        int32_t index;
        int32_t newest;
    } cases[] = {
        {{20, 21}, GA[20 + 6], 2, 20},  // round(20.5) = 21, base 20
        {{20, 21}, 0.0f, 0, 16},
        {{20, 21}, 1e6f, 3, 22},
        {{0, 0}, 0.0f, 0, 0},      // base held at 4
        {{60, 60}, 1e9f, 3, 60},   // base held at 58
        {{30, 30}, (GA[33] + GA[35]) / 2, 1, 27},  // base 29: 25, 27, 29, 31 dB; a tie keeps 27
        {{30, 30}, kNaN, 0, 25},
    };
    for (const Case& c : cases) {
        int32_t h[2] = {c.history[0], c.history[1]};
        float q;
        int32_t index;
        quantize_G_8th(c.target, &q, &index, h);
        EXPECT_EQ(index, c.index) << c.history[0] << "," << c.history[1] << " target " << c.target;
        EXPECT_EQ(h[1], c.newest);
        EXPECT_EQ(h[0], c.history[1]);
        EXPECT_EQ(q, GA[c.newest + 6]);
        int32_t dh[2] = {c.history[0], c.history[1]};
        float dq;
        unquantize_G_8th(index, &dq, dh);
        EXPECT_EQ(dq, q);
        EXPECT_EQ(dh[1], c.newest);
    }
}

TEST(PureVoiceQuantizers, ClampedConversions) {
    struct Case {
        float v;
        int lo, hi, out;
    } cases[] = {{2.7f, 0, 7, 2}, {-2.7f, -5, 7, -2}, {-9.0f, 0, 7, 0}, {9.0f, 0, 7, 7},
                 {kNaN, 0, 7, 0}, {kInf, 0, 7, 7},    {-kInf, 0, 7, 0}, {3e9f, 0, 1 << 30, 1 << 30}};
    for (const Case& c : cases)
        EXPECT_EQ(ClampTrunc(c.v, c.lo, c.hi), c.out) << c.v;
}

// The pitch filter's delay rules: a whole lag adds round_float(b y[t-lag]) (positive
// values to the nearest, halves up; others truncated), a half-sample lag adds b times the
// 8-tap interpolation over y[t-lag-4] .. y[t-lag+3], unrounded; outputs made in the block
// feed the delay when the lag is short.
TEST(PureVoiceFilters, PitchFilterDelayRules) {
    struct Round {
        float v, out;
    } rounds[] = {{2.5f, 3.0f}, {2.49f, 2.0f}, {0.5f, 1.0f}, {-0.5f, 0.0f}, {-2.7f, -2.0f}, {-3.0f, -3.0f},
                  {1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const Round& r : rounds)
        EXPECT_EQ(round_float(r.v), r.out) << r.v;

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    for (int frac : {0, 2}) {
        for (int lag : {5, 17, 40, 143}) {
            for (int n : {7, 40, 160}) {
                PITCH_FILTER f{};
                ASSERT_TRUE(alloc_filter(&f, kPitchMemory));
                std::vector<float> past(kPitchMemory), x(n);
                for (float& v : past)
                    v = u(rng);
                for (float& v : x)
                    v = u(rng);
                std::copy(past.begin(), past.end(), f.memory);
                f.lag = lag;
                f.frac = frac;
                f.b = 0.7f;
                std::vector<float> y(n);
                do_pitch_filter(x.data(), y.data(), n, &f);
                // The reference: one sample at a time over the whole history.
                std::vector<float> h = past;
                for (int t = 0; t < n; ++t) {
                    const size_t now = h.size();
                    float d;
                    if (frac == 0) {
                        d = round_float(0.7f * h[now - lag]);
                    } else {
                        float acc = 0.0f;
                        for (int j = 0; j < 8; ++j)
                            acc += hammsinctab[j] * h[now - lag - 4 + j];
                        d = 0.7f * acc;
                    }
                    h.push_back(x[t] + d);
                    ASSERT_EQ(y[t], h.back()) << "frac " << frac << " lag " << lag << " t " << t;
                }
                EXPECT_TRUE(std::equal(f.memory, f.memory + kPitchMemory, h.end() - kPitchMemory));
                free_filter(&f);
            }
        }
    }
}

// Pole, zero and FIR filters against the direct per-sample forms, blocks longer than a
// frame included, and in place.
TEST(PureVoiceFilters, DirectFormFilters) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int order : {1, 2, 10, 20}) {
        for (int n : {1, 13, 160, 400}) {
            POLE_FILTER pole{};
            ZERO_FILTER zero{};
            FIR_FILTER fir{};
            ASSERT_TRUE(alloc_filter(&pole, order) && alloc_filter(&zero, order) && alloc_filter(&fir, order + 1));
            std::vector<float> a(order), mem(order), x(n);
            for (int k = 0; k < order; ++k) {
                a[k] = 0.5f * u(rng) / order;
                mem[k] = u(rng);
                pole.coeffs[k] = zero.coeffs[k] = a[k];
                pole.memory[k] = zero.memory[k] = fir.memory[k] = mem[k];
            }
            for (int k = 0; k <= order; ++k)
                fir.coeffs[k] = k == 0 ? 1.0f : a[k - 1];
            for (float& v : x)
                v = u(rng);
            std::vector<float> yp = x, yz(n), yf(n);
            do_pole_filter(yp.data(), yp.data(), n, &pole);
            do_zero_filter(x.data(), yz.data(), n, &zero);
            do_fir_filter(x.data(), yf.data(), n, &fir);
            std::vector<double> out(mem.rbegin(), mem.rend()), in(mem.rbegin(), mem.rend());
            for (int t = 0; t < n; ++t) {
                double p = x[t], z = x[t];
                for (int k = 1; k <= order; ++k) {
                    p += a[k - 1] * out[out.size() - k];
                    z += a[k - 1] * in[in.size() - k];
                }
                out.push_back(p);
                in.push_back(x[t]);
                ASSERT_NEAR(yp[t], p, 1e-4 * (1 + std::fabs(p))) << order << "/" << n << " t " << t;
                ASSERT_NEAR(yz[t], z, 1e-5) << order << "/" << n << " t " << t;
                ASSERT_EQ(yf[t], yz[t]) << "a FIR of 1, b[1..] is the zero filter";
            }
            for (int k = 0; k < order; ++k) {
                EXPECT_NEAR(pole.memory[k], out[out.size() - 1 - k], 1e-4 * (1 + std::fabs(out[out.size() - 1 - k])));
                EXPECT_EQ(zero.memory[k], k < n ? x[n - 1 - k] : mem[k - n]) << "n " << n;
            }
            free_filter(&pole);
            free_filter(&zero);
            free_filter(&fir);
        }
    }
}

}  // namespace
