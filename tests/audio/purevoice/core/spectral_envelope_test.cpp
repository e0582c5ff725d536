// The spectral envelope: LPC analysis, LSP conversion both ways, interpolation, and the
// LSP quantisers with their reconstruction and plausibility test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/lpc.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/tables.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

// Roots in (0, 1) of the reduced sum or difference polynomial with exact cosines, found
// in double precision by a fine scan and bisection.
std::vector<double> ExactRoots(const double* c) {
    auto value = [&](double x) {
        return 0.5 * c[5] + c[4] * std::cos(M_PI * x) + c[3] * std::cos(2 * M_PI * x) + c[2] * std::cos(3 * M_PI * x) +
               c[1] * std::cos(4 * M_PI * x) + std::cos(5 * M_PI * x);
    };
    std::vector<double> roots;
    const int steps = 20000;
    for (int k = 0; k < steps; ++k) {
        double lo = static_cast<double>(k) / steps, hi = static_cast<double>(k + 1) / steps;
        if (value(lo) * value(hi) > 0) continue;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (value(lo) * value(mid) <= 0 ? hi : lo) = mid;
        }
        roots.push_back((lo + hi) / 2);
    }
    return roots;
}

std::vector<double> ExactLsps(const float* lpc) {
    double a[11] = {0};
    for (int k = 1; k <= 10; ++k)
        a[k] = lpc[k - 1];
    double p[6] = {1}, q[6] = {1};
    for (int i = 1; i <= 5; ++i) {
        p[i] = -a[i] - a[11 - i];
        q[i] = a[11 - i] - a[i];
    }
    for (int i = 1; i <= 5; ++i) {
        p[i] -= p[i - 1];
        q[i] += q[i - 1];
    }
    const std::vector<double> rp = ExactRoots(p), rq = ExactRoots(q);
    std::vector<double> lsp;
    for (size_t j = 0; j < 5 && j < rp.size() && j < rq.size(); ++j) {
        lsp.push_back(rp[j]);
        lsp.push_back(rq[j]);
    }
    return lsp;
}

// RMS difference in dB of 1/|A|^2 of two predictors over 128 frequencies.
double EnvelopeDistance(const float* a, const float* b) {
    double sum = 0;
    for (int f = 0; f < 128; ++f) {
        const double w = M_PI * (f + 0.5) / 128;
        double pa[2] = {1, 0}, pb[2] = {1, 0};
        for (int k = 1; k <= kLpcOrder; ++k) {
            pa[0] -= a[k - 1] * std::cos(w * k);
            pa[1] += a[k - 1] * std::sin(w * k);
            pb[0] -= b[k - 1] * std::cos(w * k);
            pb[1] += b[k - 1] * std::sin(w * k);
        }
        const double d = 10 * std::log10((pb[0] * pb[0] + pb[1] * pb[1]) / (pa[0] * pa[0] + pa[1] * pa[1]));
        sum += d * d;
    }
    return std::sqrt(sum / 128);
}

// The predictors of a few frames of the male and female speech fixtures.
std::vector<std::vector<float>> SpeechPredictors() {
    std::vector<std::vector<float>> out;
    for (const char* name : {"speech.s16", "speech2.s16"}) {
        const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath(name));
        for (size_t start = 4000; start + kFrameSize <= pcm.size() && out.size() < 40; start += 1600) {
            float x[kFrameSize];
            for (int t = 0; t < kFrameSize; ++t)
                x[t] = pvtest::FromPcm(pcm[start + t]);
            float lpc[kLpcOrder], r[kAutocorrelations];
            compute_lpc(x, kFrameSize, true, kLpcOrder, lpc, r, 0);
            if (r[0] > 1e5f) out.emplace_back(lpc, lpc + kLpcOrder);
        }
    }
    return out;
}

TEST(PureVoiceLpc, SilentBlockGivesZeroPredictorAndReplacedAutocorrelation) {
    for (float level : {0.0f, 0.0001f}) {  // R[0] = 160 level^2 0.4 or so: below 0.0001 either way
        float x[kFrameSize];
        for (int t = 0; t < kFrameSize; ++t)
            x[t] = (t % 2 ? level : -level);
        float lpc[kLpcOrder], r[kAutocorrelations];
        compute_lpc(x, kFrameSize, true, kLpcOrder, lpc, r, 0);
        EXPECT_EQ(r[0], 10.0f);
        for (int k = 1; k <= 9; ++k)
            EXPECT_EQ(r[k], 0.0f) << k;
        for (float a : lpc)
            EXPECT_EQ(a, 0.0f);
        // A zero predictor converts like any other: its LSPs are the uniform set.
        float lsp[kLpcOrder], good[kLpcOrder] = {};
        int loss = 0;
        lpc2lsp(lpc, lsp, kLpcOrder, good, &loss);
        EXPECT_EQ(loss, 0);
        for (int k = 0; k < kLpcOrder; ++k)
            EXPECT_NEAR(lsp[k], (k + 1) / 11.0, 1.0 / 256) << k;
    }
}

// The Levinson-Durbin recursion recovers an autoregressive process from its exact
// autocorrelation (the Yule-Walker equations), and the orders beyond it are zero.
TEST(PureVoiceLpc, DurbinRecoversAutoregressiveProcesses) {
    struct Case {
        double a1, a2;
    } cases[] = {{0.9, 0.0}, {1.6, -0.81}, {-0.5, 0.3}, {1.2, -0.6}};
    for (const Case& c : cases) {
        double rd[11];
        rd[0] = 1.0;
        rd[1] = c.a1 / (1.0 - c.a2);
        for (int k = 2; k <= 10; ++k)
            rd[k] = c.a1 * rd[k - 1] + c.a2 * rd[k - 2];
        float r[kAutocorrelations] = {};
        for (int k = 0; k <= 10; ++k)
            r[k] = static_cast<float>(1e6 * rd[k]);
        float lpc[kLpcOrder];
        durbin(r, lpc, kLpcOrder);
        EXPECT_NEAR(lpc[0], c.a1, 1e-4) << c.a1 << " " << c.a2;
        EXPECT_NEAR(lpc[1], c.a2, 1e-4) << c.a1 << " " << c.a2;
        for (int k = 2; k < kLpcOrder; ++k)
            EXPECT_NEAR(lpc[k], 0.0, 1e-4) << k;
    }
}

TEST(PureVoiceLpc, RootLossWidensTheBandwidthOfTheNextPredictors) {
    const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    float x[kFrameSize];
    for (int t = 0; t < kFrameSize; ++t)
        x[t] = pvtest::FromPcm(pcm[8000 + t]);
    float plain[kLpcOrder], r[kAutocorrelations];
    compute_lpc(x, kFrameSize, true, kLpcOrder, plain, r, 0);
    const float factors[5] = {1.0f, 0.98f, 0.95f, 0.92f, 0.90f};
    for (int loss = 1; loss <= 4; ++loss) {
        float lpc[kLpcOrder];
        compute_lpc(x, kFrameSize, true, kLpcOrder, lpc, r, loss);
        EXPECT_EQ(lpc[0], plain[0]);
        for (int k = 1; k < kLpcOrder; ++k)
            EXPECT_NEAR(lpc[k], plain[k] * std::pow(factors[loss], k), 1e-5 * (1 + std::fabs(plain[k])))
                << "loss " << loss << " a[" << k + 1 << "]";
    }
}

// The table conversion finds every LSP of real speech predictors to within a step of the
// cosine table of the exact roots.
TEST(PureVoiceLpc, LspsMatchTheExactRootsOfSpeechPredictors) {
    const auto predictors = SpeechPredictors();
    ASSERT_GE(predictors.size(), 20u);
    for (const auto& lpc : predictors) {
        const std::vector<double> exact = ExactLsps(lpc.data());
        ASSERT_EQ(exact.size(), 10u);
        float lsp[kLpcOrder];
        ASSERT_TRUE(lpc2lsp_roots(lpc.data(), lsp));
        for (int k = 0; k < kLpcOrder; ++k) {
            EXPECT_NEAR(lsp[k], exact[k], 1.5 / 256) << k;
            if (k > 0) {
                EXPECT_GT(lsp[k], lsp[k - 1]);
            }
        }
        // And back: the envelope of the LSPs' predictor is the speech predictor's within
        // what the table cosines allow (RMS log-spectral difference in dB).
        float back[kLpcOrder];
        lsp2lpc(lsp, back, kLpcOrder);
        EXPECT_LT(EnvelopeDistance(lpc.data(), back), 1.0);
    }
}

// lsp2lpc of LSPs on the table's grid is the exact product of the polynomials' factors.
TEST(PureVoiceLpc, LspToLpcIsTheProductOfTheFactors) {
    const float lsp[kLpcOrder] = {10 / 256.0f, 25 / 256.0f, 40 / 256.0f, 61 / 256.0f, 90 / 256.0f,
                                  110 / 256.0f, 140 / 256.0f, 170 / 256.0f, 200 / 256.0f, 230 / 256.0f};
    double p[12] = {1, 1}, q[12] = {1, -1};
    int degree = 1;
    for (int j = 0; j < 5; ++j) {
        for (double* poly : {p, q}) {
            const double c = -2 * std::cos(M_PI * lsp[2 * j + (poly == q)]);
            for (int n = degree + 2; n >= 0; --n)
                poly[n] = (n <= degree ? poly[n] : 0) + (n >= 1 && n - 1 <= degree ? c * poly[n - 1] : 0) +
                          (n >= 2 && n - 2 <= degree ? poly[n - 2] : 0);
        }
        degree += 2;
    }
    float lpc[kLpcOrder];
    lsp2lpc(lsp, lpc, kLpcOrder);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(lpc[i], -(p[i + 1] + q[i + 1]) / 2, 1e-5) << i;
        EXPECT_NEAR(lpc[9 - i], -(p[i + 1] - q[i + 1]) / 2, 1e-5) << 9 - i;
    }
}

// A predictor whose sum polynomial changes sign six times under the truncated table
// cosines: the sixth root is counted as a loss, never stored, and the last good set
// stands in, with the root-loss count rising to at most 4 and falling again after.
TEST(PureVoiceLpc, MoreThanFiveSumRootsCountAsALostSet) {
    const float crowded[kLpcOrder] = {8.78251648f, -35.6019745f, 87.8943558f, -146.579849f, 172.713745f,
                                      -145.666077f, 86.7978745f,  -34.934185f, 8.56212234f,  -0.968520284f};
    float sum[6] = {1};
    float a[11] = {0};
    for (int k = 1; k <= 10; ++k)
        a[k] = crowded[k - 1];
    for (int i = 1; i <= 5; ++i)
        sum[i] = -a[i] - a[11 - i];
    for (int i = 1; i <= 5; ++i)
        sum[i] -= sum[i - 1];
    int sign_changes = 0;
    for (int k = 0; k < 64; ++k)
        sign_changes += rsearch(sum, k / 64.0f, (k + 1) / 64.0f) != 0.0f;
    ASSERT_GT(sign_changes, 5);

    float lsp[kLpcOrder];
    EXPECT_FALSE(lpc2lsp_roots(crowded, lsp));
    float good[kLpcOrder];
    for (int k = 0; k < kLpcOrder; ++k)
        good[k] = 0.1f * (k + 1);
    int loss = 0;
    for (int frame = 1; frame <= 6; ++frame) {
        lpc2lsp(crowded, lsp, kLpcOrder, good, &loss);
        EXPECT_EQ(loss, std::min(frame, 4));
        for (int k = 0; k < kLpcOrder; ++k)
            EXPECT_EQ(lsp[k], 0.1f * (k + 1));
    }
    const auto predictors = SpeechPredictors();
    lpc2lsp(predictors[0].data(), lsp, kLpcOrder, good, &loss);
    EXPECT_EQ(loss, 3);
    EXPECT_EQ(std::memcmp(lsp, good, sizeof lsp), 0) << "a complete set becomes the last good one";
}

// Per pitch subframe the LSPs are (1 - w) previous + w current, w from 0.5/n + 0.125 in
// steps of 1/n up to 1; the predictor is expanded by 0.9883^k and weighted by gamma^k.
TEST(PureVoiceLpc, InterpolationWeightsPerMode) {
    float prev[kLpcOrder], cur[kLpcOrder];
    for (int k = 0; k < kLpcOrder; ++k) {
        prev[k] = (k + 1) / 11.0f;
        cur[k] = prev[k] + 0.03f * (k % 3) - 0.01f;
    }
    struct Case {
        int mode;
        std::vector<float> weights;
    } cases[] = {{kModeBlank, {0.375f, 0.875f}},
                 {kModeEighth, {0.625f}},
                 {kModeQuarter, {0.25f, 0.5f, 0.75f, 1.0f}},
                 {kModeFull, {0.25f, 0.5f, 0.75f, 1.0f}}};
    CODEC_CONTROL control = DefaultControl();
    for (const Case& c : cases) {
        float filters[4][2 * kLpcOrder];
        interp_lpcs(c.mode, prev, cur, filters, false, &control);
        for (size_t s = 0; s < c.weights.size(); ++s) {
            float lsp[kLpcOrder], want[kLpcOrder];
            for (int k = 0; k < kLpcOrder; ++k)
                lsp[k] = (1 - c.weights[s]) * prev[k] + c.weights[s] * cur[k];
            lsp2lpc(lsp, want, kLpcOrder);
            for (int k = 0; k < kLpcOrder; ++k) {
                const double a = want[k] * std::pow(0.9883, k + 1);
                EXPECT_NEAR(filters[s][k], a, 1e-5 * (1 + std::fabs(a))) << c.mode << " " << s;
                const double aw = filters[s][k] * std::pow(0.78, k + 1);
                EXPECT_NEAR(filters[s][kLpcOrder + k], aw, 1e-5 * (1 + std::fabs(aw)));
            }
        }
    }
}

TEST(PureVoiceLspQuantizer, EighthRateSpreadsCrowdedLspsAndCapsTheTop) {
    struct Case {
        std::vector<float> in, out;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.52f, 0.54f, 0.56f, 0.58f, 0.6f, 0.62f, 0.64f, 0.66f, 0.68f}},
        {{0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.995f},
         {0.02f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.98f}},
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.97f, 0.975f, 0.99f},
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.94f, 0.96f, 0.98f}},
    };
    for (const Case& c : cases) {
        std::vector<float> lsp = c.in;
        order_lsps(lsp.data());
        for (int k = 0; k < kLpcOrder; ++k)
            EXPECT_NEAR(lsp[k], c.out[k], 1e-6) << k;
    }
}

// The eighth-rate reconstruction: the predictor memory decays by 0.90625 and moves by
// +-0.02, then the set is ordered and smoothed with the previous final LSPs, 12.5 % new
// after a short run of eighth-rate frames and only 10 % new after ten or more.
TEST(PureVoiceLspQuantizer, EighthRateReconstructionAndSmoothing) {
    for (int run : {0, 9, 10, 25}) {
        float memory[kLpcOrder], prev[kLpcOrder], lsp[kLpcOrder];
        int32_t bits[kLpcOrder];
        for (int k = 0; k < kLpcOrder; ++k) {
            memory[k] = 0.01f * (k % 4);
            prev[k] = 0.08f * (k + 1);
            bits[k] = k % 2;
        }
        float expected_memory[kLpcOrder], expected[kLpcOrder];
        for (int k = 0; k < kLpcOrder; ++k) {
            expected_memory[k] = 0.90625f * memory[k] + (bits[k] ? 0.02f : -0.02f);
            expected[k] = expected_memory[k] + LspBias(k);
        }
        order_lsps(expected);
        const float w = run > 9 ? 0.1f : 0.875f;
        unquantize_lsp(kModeEighth, lsp, prev, bits, memory, run);
        for (int k = 0; k < kLpcOrder; ++k) {
            EXPECT_FLOAT_EQ(memory[k], expected_memory[k]) << "the memory is kept before ordering";
            EXPECT_NEAR(lsp[k], w * expected[k] + (1 - w) * prev[k], 1e-6) << "run " << run << " LSP " << k;
        }
    }
    // The bit is 1 exactly when the prediction error is not negative.
    float lsp[kLpcOrder], prev[kLpcOrder];
    for (int k = 0; k < kLpcOrder; ++k) {
        prev[k] = LspBias(k);
        lsp[k] = prev[k] + (k % 2 ? 0.001f : -0.001f);
    }
    lsp[4] = prev[4];
    int32_t bits[kLpcOrder];
    quantize_lsp_eighth(lsp, prev, bits);
    EXPECT_EQ(std::vector<int32_t>(bits, bits + 10), (std::vector<int32_t>{0, 1, 0, 1, 1, 1, 0, 1, 0, 1}));
}

std::vector<float> Cumulative(const int32_t* idx) {
    std::vector<float> lsp(kLpcOrder);
    float prev = 0.0f;
    for (int s = 0; s < 5; ++s) {
        const float* pair = LSPVQ[s] + 2 * idx[s];
        lsp[2 * s] = s == 0 ? pair[0] : prev + pair[0];
        lsp[2 * s + 1] = lsp[2 * s] + pair[1];
        prev = lsp[2 * s + 1];
    }
    return lsp;
}

TEST(PureVoiceLspQuantizer, VectorQuantiserFindsCodebookPointsAndKeepsTheFirstOfEqualOnes) {
    const int32_t sets[][5] = {{30, 33, 94, 60, 8}, {0, 0, 0, 0, 0}, {63, 127, 127, 63, 63}, {13, 71, 60, 4, 39}};
    float weights[kLpcOrder];
    for (int k = 0; k < kLpcOrder; ++k)
        weights[k] = 1.0f + k;
    for (bool vector : {false, true}) {
        for (const auto& idx : sets) {
            const std::vector<float> lsp = Cumulative(idx);
            int32_t got[kLpcOrder] = {};
            quantize_lsp_vector(SearchKernelsFor(vector), lsp.data(), weights, got);
            EXPECT_EQ(std::vector<int32_t>(got, got + 5), std::vector<int32_t>(idx, idx + 5));
            float back[kLpcOrder], memory[kLpcOrder];
            unquantize_lsp(kModeFull, back, nullptr, got, memory, 0);
            for (int k = 0; k < kLpcOrder; ++k) {
                EXPECT_EQ(back[k], lsp[k]);
                EXPECT_EQ(memory[k], lsp[k] - LspBias(k));
            }
        }
        // With no weight every entry is as good as any other: the first one wins.
        const float zero[kLpcOrder] = {};
        const std::vector<float> lsp = Cumulative(sets[0]);
        int32_t got[kLpcOrder] = {};
        quantize_lsp_vector(SearchKernelsFor(vector), lsp.data(), zero, got);
        EXPECT_EQ(std::vector<int32_t>(got, got + 5), std::vector<int32_t>(5, 0));
    }
}

// The weights are what the spectral sensitivity says: a larger autocorrelation raises
// them in proportion, and every weight of a real frame is positive.
TEST(PureVoiceLspQuantizer, SensitivityWeightsScaleWithTheAutocorrelation) {
    const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    float x[kFrameSize];
    for (int t = 0; t < kFrameSize; ++t)
        x[t] = pvtest::FromPcm(pcm[9000 + t]);
    float lpc[kLpcOrder], r[kAutocorrelations], lsp[kLpcOrder];
    compute_lpc(x, kFrameSize, true, kLpcOrder, lpc, r, 0);
    ASSERT_TRUE(lpc2lsp_roots(lpc, lsp));
    float w[kLpcOrder], w4[kLpcOrder], r4[kAutocorrelations];
    for (int k = 0; k < kAutocorrelations; ++k)
        r4[k] = 4.0f * r[k];
    compute_sns(r, lpc, lsp, w);
    compute_sns(r4, lpc, lsp, w4);
    for (int k = 0; k < kLpcOrder; ++k) {
        EXPECT_GT(w[k], 0.0f) << k;
        EXPECT_NEAR(w4[k], 4.0f * w[k], 1e-4f * w4[k]) << k;
    }
}

TEST(PureVoiceLspQuantizer, ImplausibleReceivedLspsAreErasures) {
    struct Case {
        int mode;
        int32_t idx[5];
        int erasure;
        const char* why;
    } cases[] = {
        {kModeHalf, {30, 33, 94, 60, 8}, 0, "LSP[9] 0.824, wide spacing"},
        {kModeFull, {30, 33, 94, 60, 8}, 0, "the same at full rate"},
        {kModeQuarter, {30, 33, 94, 60, 8}, 0, "and at quarter rate"},
        {kModeHalf, {42, 71, 60, 4, 39}, 1, "LSP[9] 0.990"},
        {kModeFull, {42, 71, 60, 4, 39}, 1, "LSP[9] 0.990 at full rate"},
        {kModeQuarter, {13, 13, 68, 6, 0}, 1, "LSP[9] - LSP[6] = 0.0775"},
        {kModeHalf, {13, 13, 68, 6, 0}, 0, "four apart they are far enough"},
        {kModeFull, {0, 0, 0, 0, 0}, 1, "LSP[9] 0.25"},
    };
    for (const Case& c : cases) {
        int32_t idx[kLpcOrder] = {};
        std::memcpy(idx, c.idx, sizeof c.idx);
        EXPECT_EQ(lsp_erasure_check(c.mode, idx), c.erasure) << c.why;
    }
}

}  // namespace
