// The encoder's searches and rate decision on constructed inputs, and its start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/quantizers.h"
#include "audio/purevoice/core/search_kernels.h"
#include "audio/purevoice/core/synthesis.h"
#include "audio/purevoice/core/tables.h"
#include "host/core/fourcc.h"
#include "host/settings/settings.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

struct Encoder {
    ENCODER_MEM state{};
    CODEC_CONTROL control = DefaultControl();
    Encoder() { EXPECT_EQ(initialize_encoder_and_decoder(&state, nullptr, &control), 0); }
    ~Encoder() { free_encoder_and_decoder(&state, nullptr); }
};

// The past excitation: a pulse train of `period` (with a little ramp, so that lags near the
// period differ), newest last.
// A smooth past (a few low sinusoids), where a half-sample delay is well interpolated.
void FillSmooth(ENCODER_MEM& s) {
    float* past = s.dec.pitch_synthesis.memory;
    const float f[5] = {0.013f, 0.031f, 0.047f, 0.071f, 0.089f};
    for (int k = 0; k < kPitchMemory; ++k) {
        float v = 0.0f;
        for (int m = 0; m < 5; ++m)
            v += 300.0f * std::sin(2.0f * 3.14159265f * f[m] * k + m);
        past[k] = v;
    }
}

void FillPulses(ENCODER_MEM& s, int period) {
    float* past = s.dec.pitch_synthesis.memory;
    for (int k = 0; k < kPitchMemory; ++k) {
        const int age = kPitchMemory - k;  // 1 = newest
        past[k] = (age % period == 0) ? 1000.0f : 10.0f * std::sin(0.7f * age);
    }
}

// The past excitation delayed by `delay` samples (with a half sample: interpolated by the
// pitch filter's taps), zero beyond the past, repeated once for short delays, filtered by h.
std::vector<float> DelayedTarget(const ENCODER_MEM& s, int lag, bool half, const float* h, float gain) {
    const float* end = s.dec.pitch_synthesis.memory + kPitchMemory;
    auto past = [&](int t) {  // excitation t samples into the subframe, delayed
        if (!half) return t - lag < 0 ? end[t - lag] : 0.0f;
        float acc = 0.0f;
        for (int j = 0; j < 8; ++j) {
            const int at = t - lag - 4 + j;
            acc += hammsinctab[j] * (at < 0 ? end[at] : 0.0f);
        }
        return acc;
    };
    std::vector<float> ex(40), y(40, 0.0f);
    for (int t = 0; t < 40; ++t)
        ex[t] = past(t) + (t >= lag ? past(t - lag) : 0.0f);
    for (int t = 0; t < 40; ++t)
        for (int j = 0; j <= t && j < kImpulseLength; ++j)
            y[t] += h[j] * ex[t - j];
    for (float& v : y)
        v *= gain;
    return y;
}

void ImpulseOf(const float* weighted, float* h) {
    impulse_response(weighted, h);
}

TEST(PureVoicePitchSearch, FindsTheLagOfAPeriodicExcitation) {
    const float smooth[kLpcOrder] = {0.6f, -0.2f, 0.1f};
    const float flat[kLpcOrder] = {};
    struct Case {
        int mode, lag;
        bool half, fractional;
        int want_lag, want_frac;
        int32_t want_b_index;
    } cases[] = {
        {kModeFull, 57, false, true, 57, 0, 2},    // gain 0.8 -> 0.75
        {kModeHalf, 23, false, true, 23, 0, 2},    // shorter than the subframe: repeated once
        {kModeFull, 143, false, true, 143, 0, 2},  // the longest lag
        {kModeFull, 60, true, true, 60, 2, -1},    // delay 60.5
        {kModeHalf, 100, true, true, 100, 2, -1},
        {kModeFull, 141, true, true, -1, 0, -1},   // no half-sample lag at 140 or above
        {kModeFull, 60, true, false, -1, 0, -1},   // fractional pitch off
        {kModeQuarter, 57, false, true, 0, 0, 0},  // no pitch below half rate
        {kModeEighth, 57, false, true, 0, 0, 0},
    };
    for (const float* weighted : {flat, smooth}) {
        float h[kImpulseLength];
        ImpulseOf(weighted, h);
        for (const Case& c : cases) {
            for (bool vector : {false, true}) {
                Encoder e;
                e.control.fractional_pitch = c.fractional ? 1 : 0;
                if (c.half)
                    FillSmooth(e.state);
                else
                    FillPulses(e.state, c.lag);
                const std::vector<float> target = DelayedTarget(e.state, c.lag, c.half, h, 0.8f);
                PITCH_PARAMS p{};
                compute_pitch(SearchKernelsFor(vector), c.mode, target.data(), &e.control, &e.state, h, &p);
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << " lag " << c.lag << (c.half ? ".5" : "")
                                                << (vector ? " vector" : " plain"));
                if (c.mode < kModeHalf) {
                    EXPECT_EQ(p.lag_index, 0);
                    EXPECT_EQ(p.b, 0.0f);
                    continue;
                }
                EXPECT_EQ(p.frac, c.want_frac);
                if (c.want_lag > 0) {
                    EXPECT_EQ(p.lag, c.want_lag);
                    if (c.want_b_index >= 0) {
                        EXPECT_EQ(p.b_index, c.want_b_index);
                    }
                    EXPECT_EQ(p.lag_index, c.want_lag - 16);
                    EXPECT_EQ(p.frac_index, c.want_frac == 2 ? 1 : 0);
                } else {
                    EXPECT_NEAR(p.lag, c.lag, 1);
                    EXPECT_LT(p.lag, 144);
                }
            }
        }
    }
}

TEST(PureVoicePitchSearch, NoPositiveCorrelationMeansNoPitch) {
    Encoder e;
    FillPulses(e.state, 50);
    float h[kImpulseLength] = {1.0f};
    for (float sign : {0.0f, -1.0f}) {
        // Silence, or a target that is the negative of every candidate's best match.
        std::vector<float> target = DelayedTarget(e.state, 50, false, h, sign);
        PITCH_PARAMS p{};
        compute_pitch(SearchKernelsFor(false), kModeFull, target.data(), &e.control, &e.state, h, &p);
        if (sign == 0.0f) {
            EXPECT_EQ(p.lag_index, 0);
            EXPECT_EQ(p.b, 0.0f);
            EXPECT_EQ(p.lag, 143) << "an absent lag reads as 143";
        } else {
            EXPECT_NE(p.lag, 50) << "a negative correlation is never taken";
        }
    }
}

// A target that is one code vector times a gain is found with its gain quantised; at full
// rate the later codebook subframes of a pitch subframe reuse the first one's energies.
TEST(PureVoiceCodebookSearch, FindsTheCodeVectorOfTheTarget) {
    struct Case {
        int mode, i;
        float G;
        int32_t G_index, sign;
    } cases[] = {
        {kModeFull, 5, 10.0f, 5, 0}, {kModeFull, 127, -100.0f, 10, 1}, {kModeFull, 0, 1.0f, 0, 0},
        {kModeHalf, 31, 25.0f, 7, 0}, {kModeHalf, 100, -4.0f, 3, 1},
    };
    float h[kImpulseLength];
    const float weighted[kLpcOrder] = {0.5f, -0.1f};
    impulse_response(weighted, h);
    for (const Case& c : cases) {
        for (bool vector : {false, true}) {
            Encoder e;
            const int n = kFrameSize / CBSF[c.mode];
            const float* book = c.mode == kModeHalf ? CODEBOOK_HALF : CODEBOOK;
            std::vector<float> x(n), target(n, 0.0f);
            for (int t = 0; t < n; ++t)
                x[t] = book[(128 - c.i + t) % 128];
            for (int t = 0; t < n; ++t)
                for (int j = 0; j <= t && j < kImpulseLength; ++j)
                    target[t] += c.G * h[j] * x[t - j];
            CB_PARAMS cb{};
            compute_cb(SearchKernelsFor(vector), c.mode, target.data(), &e.state, h, &cb, 0, 0);
            EXPECT_EQ(cb.i, c.i) << c.mode << "/" << c.i;
            EXPECT_EQ(cb.G_index, c.G_index) << c.mode << "/" << c.i;
            EXPECT_EQ(cb.sign_index, c.sign) << c.mode << "/" << c.i;
            if (c.mode == kModeFull) {
                // The second codebook subframe of the pitch subframe, same h: energies reused.
                CB_PARAMS again{};
                compute_cb(SearchKernelsFor(vector), c.mode, target.data(), &e.state, h, &again, 1, 1);
                EXPECT_EQ(again.i, c.i);
            }
        }
    }
    // A zero target: no candidate, gain 0, index 0 with the small-gain sign.
    Encoder e;
    std::vector<float> zero(40, 0.0f);
    CB_PARAMS cb{};
    compute_cb(SearchKernelsFor(false), kModeHalf, zero.data(), &e.state, h, &cb, 0, 0);
    EXPECT_EQ(cb.G_index, 0);
    EXPECT_EQ(cb.sign_index, 1);
    EXPECT_EQ(cb.G, -GA[6]);
}

// The first stage on constructed autocorrelations: a full-rate frame then frames that would
// be eighth rate. By the low band's class the hangover keeps 7, 7, 7, 3 or no frames at full
// rate; right after a first-stage full-rate frame an eighth-rate frame is sent at half rate.
TEST(PureVoiceRateDecision, HangoverAfterFullRateByNoiseClass) {
    struct Case {
        int snr_class;
        std::vector<int> modes;
    } cases[] = {
        {0, {4, 4, 4, 4, 4, 4, 4, 4, 3, 1, 1}}, {2, {4, 4, 4, 4, 4, 4, 4, 4, 3, 1, 1}},
        {3, {4, 4, 4, 4, 3, 1, 1, 1, 1, 1, 1}}, {4, {4, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {7, {4, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Encoder e;
        e.state.frame_count = 5;
        RATE_STATE& s = e.state.rate;
        s.snr_class[0] = s.snr_class[1] = c.snr_class;
        s.noise_level[0] = s.noise_level[1] = 1000.0f;
        std::vector<int> got;
        for (size_t f = 0; f < c.modes.size(); ++f) {
            float r[kAutocorrelations] = {};
            r[0] = f == 0 ? 1e9f : 1.0f;  // loud, then far below the noise
            int mode;
            select_mode1(&mode, r, &e.control, &e.state);
            got.push_back(mode);
        }
        EXPECT_EQ(got, c.modes) << "class " << c.snr_class;
    }
}

TEST(PureVoiceRateDecision, BandThresholdsFirstFrameAndLimits) {
    struct Case {
        float ratio;  // band energy over band noise, class 0 (half above 7, full above 9)
        int min_mode, max_mode, frame_count, mode;
    } cases[] = {
        {6.0f, 1, 4, 3, 1}, {8.0f, 1, 4, 3, 3}, {10.0f, 1, 4, 3, 4}, {6.0f, 1, 4, 0, 4},  // the first frame
        {10.0f, 1, 3, 3, 3}, {6.0f, 3, 3, 3, 3}, {6.0f, 3, 3, 0, 3}, {10.0f, 2, 2, 3, 2},
    };
    for (const Case& c : cases) {
        Encoder e;
        e.control.min_mode = c.min_mode;
        e.control.max_mode = c.max_mode;
        e.state.frame_count = c.frame_count;
        RATE_STATE& s = e.state.rate;
        s.noise_level[0] = 1000.0f;
        s.noise_level[1] = 1e12f;  // the high band stays at eighth rate
        float r[kAutocorrelations] = {};
        // Low band only: energy R[0] ac_0[0] (R[k] = 0 for k > 0).
        r[0] = c.ratio * 1000.0f / s.band_ac[0][0];
        int mode;
        select_mode1(&mode, r, &e.control, &e.state);
        EXPECT_EQ(mode, c.mode) << "ratio " << c.ratio << " limits " << c.min_mode << ".." << c.max_mode;
        EXPECT_EQ(s.prev_mode1, c.mode);
    }
}

// Setting 3 steers its SNR target from 400 counted frames: an average above 1.02 times the
// target rate lowers it by the bins needed to cover the excess, one below 0.98 times raises
// it; the target stays within 6..25 dB. Eighth-rate frames are not counted.
TEST(PureVoiceRateDecision, SettingThreeMovesTheSnrTargetPerWindow) {
    struct Case {
        int full, half, setting;
        float snr, start_target, end_target;
    } cases[] = {
        {111, 289, 3, 5.0f, 10.0f, 6.0f},    // 9.198 kbit/s > 9.18: four bins (all in bin 3) used
        {109, 291, 3, 5.0f, 10.0f, 10.0f},   // 9.162: inside the window, no change
        {111, 289, 3, 9.5f, 10.0f, 9.0f},    // the same frames all in bin 0: one bin covers them
        {400, 0, 3, 5.0f, 7.0f, 6.0f},       // 14.4: lowered by 4, held at 6
        {0, 400, 3, 11.5f, 10.0f, 12.0f},    // 7.2 < 8.82: n = 100, bins 0 (empty) and 1 used: +2
        {0, 400, 3, 30.0f, 24.0f, 25.0f},    // all in bin 3: +4, held at 25
        {400, 0, 2, 5.0f, 10.0f, 10.0f},     // other settings never move it
    };
    for (const Case& c : cases) {
        Encoder e;
        e.control.rate_reduction = c.setting;
        RATE_STATE& s = e.state.rate;
        s.target_rate = 9.0f;
        s.snr_target = c.start_target;
        e.state.frame_snr = c.snr;
        for (int f = 0; f < c.full + c.half; ++f) {
            update_rate_statistics(f < c.full ? kModeFull : kModeHalf, &e.control, &e.state);
            update_rate_statistics(kModeEighth, &e.control, &e.state);
        }
        EXPECT_EQ(s.window, 0);
        EXPECT_EQ(s.snr_target, c.start_target) << "nothing moves before the window closes";
        update_rate_statistics(kModeFull, &e.control, &e.state);  // closes the window, not counted
        EXPECT_EQ(s.window, 400);
        EXPECT_EQ(s.full_below + s.full_above + s.half_below + s.half_above, 0);
        EXPECT_NEAR(s.average_rate, (14.4 * c.full + 7.2 * c.half) / 400, 1e-4);
        EXPECT_EQ(s.snr_target, c.end_target) << c.full << " full, " << c.half << " half at SNR " << c.snr;
    }
}

TEST(PureVoiceRateDecision, EighthRateGainHysteresis) {
    Encoder e;
    std::vector<float> residual(kFrameSize, 100.0f);
    const float full = 0.6304f * 100.0f;
    struct Step {
        int snr_class;
        float gain;
    } steps[] = {{1, full}, {2, full}, {4, full / 2}, {3, full / 2}, {2, full / 2},
                 {1, full}, {3, full}, {5, full / 2}, {0, full}};
    for (const Step& s : steps) {
        e.state.rate.snr_class[0] = s.snr_class;
        EXPECT_FLOAT_EQ(eighth_rate_target_gain(residual.data(), &e.state), s.gain) << "class " << s.snr_class;
    }
}

// The vector-unit flag comes from Gestalt 'ppcf'; a failed query says so on standard output.
TEST(PureVoiceEncoder, VectorUnitFlagFromTheSystem) {
    struct Case {
        bool defined;
        SInt32 answer;
        int flag;
        const char* printed;
    } cases[] = {{true, 0x10, 1, ""}, {true, 0x0, 0, ""}, {false, 0, 0, "don't have vector unit\n"}};
    for (const Case& c : cases) {
        if (c.defined)
            VYSetGestalt(FourCC("ppcf"), c.answer);
        else
            VYUndefineGestalt(FourCC("ppcf"));
        ENCODER_MEM state{};
        CODEC_CONTROL control = DefaultControl();
        testing::internal::CaptureStdout();
        ASSERT_EQ(initialize_encoder_and_decoder(&state, nullptr, &control), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(state.vector_unit, c.flag);
        free_encoder_and_decoder(&state, nullptr);
    }
    VYResetHostSettings();
}

TEST(PureVoiceEncoder, InitialisesAndReleasesEitherStateAlone) {
    CODEC_CONTROL control = DefaultControl();
    DECODER_MEM d{};
    ASSERT_EQ(initialize_encoder_and_decoder(nullptr, &d, &control), 0);
    EXPECT_EQ(d.standalone, 1);
    EXPECT_EQ(d.weighted_output, nullptr);
    EXPECT_EQ(d.postfilter_gain, 1.0f);
    EXPECT_NEAR(d.prev_lsp[9], 10 / 11.0, 1e-6);
    free_encoder_and_decoder(nullptr, &d);
    EXPECT_EQ(d.synthesis.memory, nullptr);
    free_encoder_and_decoder(nullptr, &d);  // twice is harmless
    ENCODER_MEM e{};
    ASSERT_EQ(initialize_encoder_and_decoder(&e, nullptr, &control), 0);
    EXPECT_EQ(e.dec.standalone, 0);
    EXPECT_NE(e.dec.weighted_output, nullptr);
    EXPECT_EQ(e.rate.window, 400);
    EXPECT_EQ(e.rate.prev_mode1, 1);
    EXPECT_EQ(e.rate.snr_target, 10.0f);
    free_encoder_and_decoder(&e, nullptr);
    ENCODER_MEM cleared{};
    free_encoder_and_decoder(&cleared, nullptr);  // a zero-filled record releases nothing
}

// A blank frame carries no LSPs: the encoder keeps its previous LSPs and predictor memory,
// as the decoder does, and every packet is one byte.
TEST(PureVoiceEncoder, BlankFramesKeepTheLsps) {
    CODEC_CONTROL control = DefaultControl();
    control.min_mode = control.max_mode = kModeBlank;
    const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech2.s16"));
    ENCODER_MEM state{};
    ASSERT_EQ(initialize_encoder_and_decoder(&state, nullptr, &control), 0);
    PACKET packet{};
    float input[kInputSize] = {}, out[kFrameSize];
    for (size_t f = 0; f < 40; ++f) {
        for (int t = 0; t < kFrameSize; ++t)
            input[kLookahead + t] = pvtest::FromPcm(pcm[f * kFrameSize + t]);
        encoder(input, &packet, &control, &state, out);
        ++state.frame_count;
        std::memmove(input, input + kFrameSize, sizeof(float) * kLookahead);
        ASSERT_EQ(packet.mode, kModeBlank);
        ASSERT_EQ(PackedLength(packet.packed[0]), 1);
        for (int k = 0; k < kLpcOrder; ++k) {
            ASSERT_EQ(state.prev_lsp[k], LspBias(k));
            ASSERT_EQ(state.lsp_memory[k], 0.0f);
        }
    }
    free_encoder_and_decoder(&state, nullptr);
}

}  // namespace
