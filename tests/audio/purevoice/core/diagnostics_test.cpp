// The switches of the settings record: the decoder's two filters and its diagnostic
// outputs, the encoder's diagnostic outputs; none of the diagnostics changes the packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

CODEC_CONTROL Setting(int setting, int min_mode = kModeEighth, int max_mode = kModeFull) {
    CODEC_CONTROL c = DefaultControl();
    c.rate_reduction = setting;
    c.min_mode = min_mode;
    c.max_mode = max_mode;
    if (setting == 3) c.target_rate = 9.0f;
    if (setting == 4) c.target_rate = 7.2f;
    return c;
}

double Energy(const float* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

// With its pitch pre-filter and post-filter off, the decoder computes exactly what the
// encoder's own decoder did: the two stay in step frame for frame, at every rate.
TEST(PureVoiceSwitches, DecoderWithoutItsFiltersIsTheEncodersOwnSynthesis) {
    struct Case {
        const char* fixture;
        int setting, min_mode, max_mode;
    } cases[] = {
        {"speech.s16", 0, 1, 4}, {"speech.s16", 3, 1, 4}, {"speech.s16", 4, 1, 4}, {"speech.s16", 0, 2, 2},
        {"levels.s16", 0, 1, 4}, {"noise.s16", 0, 1, 4},  {"tone.s16", 0, 4, 4},   {"tone.s16", 0, 3, 3},
    };
    for (const Case& c : cases) {
        const CODEC_CONTROL control = Setting(c.setting, c.min_mode, c.max_mode);
        const pvtest::EncodeResult coded =
            pvtest::Encode(pvtest::ReadPcm16(pvtest::FixturePath(c.fixture)), control);
        CODEC_CONTROL bare = control;
        bare.postfilter = 0;
        bare.pitch_prefilter = 0;
        const std::vector<float> decoded = pvtest::Decode(coded.packets, bare);
        ASSERT_EQ(decoded.size(), coded.local.size());
        size_t differing = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            differing += decoded[i] != coded.local[i];
        EXPECT_EQ(differing, 0u) << c.fixture << " setting " << c.setting << " modes " << c.min_mode << ".."
                                 << c.max_mode;
        // Each filter alone changes the speech.
        for (int which = 0; which < 2; ++which) {
            CODEC_CONTROL one = bare;
            (which == 0 ? one.postfilter : one.pitch_prefilter) = 1;
            if (which == 1 && c.min_mode < kModeHalf && c.max_mode < kModeHalf) continue;  // no pitch
            EXPECT_NE(pvtest::Decode(coded.packets, one), decoded)
                << c.fixture << (which == 0 ? " post-filter" : " pitch pre-filter");
        }
    }
}

// The encoder's diagnostic outputs replace its decoded speech and nothing else: the
// packets stay as they were. The formant residual is the input with its spectral envelope
// taken out (prediction gain over the speech, floors 1 dB under the first measurement
// shown after each row); the codebook-target output is the final error of each codebook
// subframe, zero in frames that run no search (eighth and quarter rate).
TEST(PureVoiceSwitches, EncoderDiagnosticsReplaceOnlyItsOutput) {
    const std::vector<int16_t> speech = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    double input_energy = 0;
    for (int16_t s : speech)
        input_energy += static_cast<double>(pvtest::FromPcm(s)) * pvtest::FromPcm(s);
    struct Case {
        int min_mode, max_mode;
        double prediction_gain, error_below_input;
    } cases[] = {
        {1, 4, 14.1, 19.6},  // 15.15 20.67
        {3, 3, 14.1, 14.1},  // 15.15 15.13
        {4, 4, 14.1, 19.9},  // 15.15 20.90
    };
    for (const Case& c : cases) {
        const CODEC_CONTROL control = Setting(0, c.min_mode, c.max_mode);
        const pvtest::EncodeResult base = pvtest::Encode(speech, control);
        CODEC_CONTROL with_residual = control;
        with_residual.out_residual = 1;
        const pvtest::EncodeResult residual = pvtest::Encode(speech, with_residual);
        CODEC_CONTROL with_target = control;
        with_target.out_cb_target = 1;
        const pvtest::EncodeResult target = pvtest::Encode(speech, with_target);
        EXPECT_EQ(residual.packets, base.packets) << c.min_mode << ".." << c.max_mode;
        EXPECT_EQ(target.packets, base.packets) << c.min_mode << ".." << c.max_mode;
        EXPECT_GE(10 * std::log10(input_energy / Energy(residual.local.data(), residual.local.size())),
                  c.prediction_gain);
        EXPECT_GE(10 * std::log10(input_energy / Energy(target.local.data(), target.local.size())),
                  c.error_below_input);
        for (size_t f = 0; f < target.modes.size(); ++f) {
            const double e = Energy(target.local.data() + f * kFrameSize, kFrameSize);
            if (target.modes[f] >= kModeHalf) {
                EXPECT_GT(e, 0.0) << "frame " << f;
            } else {
                EXPECT_EQ(e, 0.0) << "frame " << f;
            }
        }
    }
}

// The decoder's diagnostic outputs: the codebook excitation, and the excitation after the
// pitch synthesis filter, which only half and full rate frames have (lower rates give the
// two alike). They replace the speech of the frames they are asked for and leave the
// decoder's state as it was: speech decoded after the switch goes off is the speech of a
// decoder that never had it on.
TEST(PureVoiceSwitches, DecoderExcitationOutputs) {
    const CODEC_CONTROL control = Setting(0);
    const pvtest::EncodeResult coded =
        pvtest::Encode(pvtest::ReadPcm16(pvtest::FixturePath("speech.s16")), control);
    CODEC_CONTROL cb = control;
    cb.out_cb_excitation = 1;
    CODEC_CONTROL pitched = control;
    pitched.out_pitch_excitation = 1;
    const std::vector<float> a = pvtest::Decode(coded.packets, cb);
    const std::vector<float> b = pvtest::Decode(coded.packets, pitched);
    int low = 0, alike_low = 0, high = 0, alike_high = 0;
    for (size_t f = 0; f < coded.modes.size(); ++f) {
        const bool alike = std::equal(a.begin() + f * kFrameSize, a.begin() + (f + 1) * kFrameSize,
                                      b.begin() + f * kFrameSize);
        if (coded.modes[f] >= kModeHalf) {
            ++high;
            alike_high += alike;
        } else {
            ++low;
            alike_low += alike;
        }
    }
    EXPECT_EQ(alike_low, low);
    EXPECT_GT(low, 10);
    EXPECT_LT(alike_high, high / 20) << "of " << high << " half and full rate frames";

    // The codebook excitation for frames 40..79 only.
    const std::vector<float> normal = pvtest::Decode(coded.packets, control);
    CODEC_CONTROL live = control;
    DECODER_MEM state{};
    ASSERT_EQ(initialize_encoder_and_decoder(nullptr, &state, &live), 0);
    std::vector<float> out(coded.packets.size() * kFrameSize);
    for (size_t f = 0; f < coded.packets.size(); ++f) {
        live.out_cb_excitation = f >= 40 && f < 80;
        PACKET packet{};
        std::copy(coded.packets[f].begin(), coded.packets[f].end(), packet.packed);
        decoder(out.data() + f * kFrameSize, &packet, &live, &state);
    }
    free_encoder_and_decoder(nullptr, &state);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40 * kFrameSize, normal.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 40 * kFrameSize, out.begin() + 80 * kFrameSize,
                           a.begin() + 40 * kFrameSize));
    EXPECT_TRUE(std::equal(out.begin() + 80 * kFrameSize, out.end(), normal.begin() + 80 * kFrameSize));
}

// The voicing test reads a frame feature that is always 0, so switching it off changes no
// packet at the settings that run it; without fractional pitch no packet carries a
// half-sample lag, while speech coded with it has some.
TEST(PureVoiceSwitches, VoicingTestAndFractionalPitch) {
    const std::vector<int16_t> speech = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    for (int setting : {1, 2, 3}) {
        const CODEC_CONTROL control = Setting(setting);
        CODEC_CONTROL off = control;
        off.no_voicing_test = 1;
        EXPECT_EQ(pvtest::Encode(speech, off).packets, pvtest::Encode(speech, control).packets)
            << "setting " << setting;
    }
    auto half_lags = [&](int fractional) {
        CODEC_CONTROL control = Setting(0, kModeFull, kModeFull);
        control.fractional_pitch = fractional;
        int count = 0;
        for (const pvtest::Packet& bytes : pvtest::Encode(speech, control).packets) {
            PACKET p{};
            std::copy(bytes.begin(), bytes.end(), p.packed);
            unpack_frame(&p);
            for (int sf = 0; sf < PITCHSF[kModeFull]; ++sf)
                count += p.frac_index[sf] != 0;
        }
        return count;
    };
    EXPECT_EQ(half_lags(0), 0);
    EXPECT_GT(half_lags(1), 50);
}

}  // namespace
