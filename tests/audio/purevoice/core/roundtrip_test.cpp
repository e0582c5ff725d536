// Whole signals through encoder and decoder, per rate setting and locked rate: the coded
// speech against the input, the rates the settings reach, and the levels of noise and
// silence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

// The packet layer's rate settings: rate-reduction level with its target rate and SNR
// target, or a rate locked at half or full.
struct Config {
    const char* name;
    int min_mode, max_mode, setting;
    float rate, snr;
};
constexpr Config kConfigs[] = {
    {"level0", 1, 4, 0, 14.4f, 10.0f}, {"level1", 1, 4, 1, 12.2f, 10.0f}, {"level2", 1, 4, 2, 11.2f, 10.0f},
    {"level3", 1, 4, 3, 9.0f, 10.0f},  {"level4", 1, 4, 4, 7.2f, 7.0f},   {"full", 4, 4, 0, 14.4f, 10.0f},
    {"half", 3, 3, 0, 7.2f, 7.0f},
};

CODEC_CONTROL ControlFor(const std::string& name) {
    CODEC_CONTROL c = DefaultControl();
    for (const Config& k : kConfigs) {
        if (name != k.name) continue;
        c.min_mode = k.min_mode;
        c.max_mode = k.max_mode;
        c.rate_reduction = k.setting;
        c.target_rate = k.rate;
        c.snr_target = k.snr;
    }
    return c;
}

// The input as the coder sees it: the core's scale through its input high-pass filter
// (computed here in double precision).
std::vector<float> HighPassed(const std::vector<int16_t>& pcm) {
    std::vector<float> out;
    double x1 = 0, x2 = 0, z1 = 0, z2 = 0;
    for (int16_t s : pcm) {
        const double x = pvtest::FromPcm(s);
        const double z = (x - 2 * x1 + x2) + 1.88 * z1 - 0.8836 * z2;
        x2 = x1;
        x1 = x;
        z2 = z1;
        z1 = z;
        out.push_back(static_cast<float>(0.94614536 * z));
    }
    return out;
}

// Coded output lags the input by the 60-sample look-ahead.
std::vector<float> Aligned(const std::vector<float>& coded) {
    return std::vector<float>(coded.begin() + kLookahead, coded.end());
}

double Rms(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(to - from));
}

// Floors set about 1 dB under (ceilings 0.5 dB over) the first measurement, shown after
// each row: the encoder's own synthesis and the decoder's output (pre- and post-filtered)
// against the high-passed input, segmental SNR over active frames, and the per-frame
// log-spectral distance of the decoder's output.
TEST(PureVoiceRoundTrip, CodedSpeechAgainstTheInput) {
    struct Case {
        const char* fixture;
        const char* config;
        double local_snr, decoded_snr, decoded_lsd;
    } cases[] = {
        {"speech.s16", "level0", 13.6, 8.0, 7.2},   // 14.64 9.03 6.70
        {"speech.s16", "level1", 13.4, 7.9, 7.3},   // 14.39 8.92 6.76
        {"speech.s16", "level2", 13.2, 7.6, 7.3},   // 14.25 8.64 6.74
        {"speech.s16", "level3", 10.8, 7.1, 7.6},   // 11.79 8.07 7.05
        {"speech.s16", "level4", 7.1, 5.4, 9.2},    // 8.15 6.44 8.63
        {"speech.s16", "full", 15.2, 8.8, 6.9},     // 16.19 9.78 6.31
        {"speech.s16", "half", 7.9, 6.1, 9.0},      // 8.96 7.14 8.44
        {"speech2.s16", "level0", 21.8, 8.7, 6.7},  // 22.79 9.75 6.13
        {"speech2.s16", "level3", 16.0, 8.4, 7.8},  // 17.02 9.44 7.25
        {"speech2.s16", "level4", 14.3, 7.9, 8.7},  // 15.35 8.91 8.20
        {"speech2.s16", "half", 13.9, 8.0, 8.7},    // 14.92 9.05 8.20
        {"levels.s16", "level0", 14.4, 9.4, 6.5},   // 15.46 10.42 5.99
        {"levels.s16", "level3", 11.2, 8.2, 7.2},   // 12.25 9.27 6.62
        {"levels.s16", "full", 14.7, 9.6, 6.5},     // 15.79 10.60 5.94
        {"levels.s16", "half", 7.6, 6.3, 8.7},      // 8.63 7.33 8.14
        {"tone.s16", "full", 41.6, 16.7, 1.4},      // 42.62 17.74 0.82
        {"tone.s16", "half", 39.6, 16.5, 1.9},      // 40.65 17.57 1.37
        {"noise.s16", "full", 3.6, 2.6, 7.0},       // 4.69 3.65 6.43
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath(c.fixture));
        const std::vector<float> reference = HighPassed(pcm);
        const CODEC_CONTROL control = ControlFor(c.config);
        const pvtest::EncodeResult coded = pvtest::Encode(pcm, control);
        const std::vector<float> decoded = pvtest::Decode(coded.packets, control);
        const double local = pvtest::SegmentalSnr(reference, Aligned(coded.local));
        const double snr = pvtest::SegmentalSnr(reference, Aligned(decoded));
        const double lsd = pvtest::LogSpectralDistance(reference, Aligned(decoded));
        EXPECT_GE(local, c.local_snr) << c.fixture << " " << c.config;
        EXPECT_GE(snr, c.decoded_snr) << c.fixture << " " << c.config;
        EXPECT_LE(lsd, c.decoded_lsd) << c.fixture << " " << c.config;
        // Locked rates hold every frame at their mode; a half-rate maximum never codes full.
        for (int mode : coded.modes) {
            if (control.min_mode == control.max_mode) {
                ASSERT_EQ(mode, control.min_mode) << c.fixture << " " << c.config;
            }
            ASSERT_LE(mode, control.max_mode);
            if (control.rate_reduction == 4) {
                ASSERT_NE(mode, kModeFull);
            }
        }
        // The first frame goes at the highest rate allowed (level 4 allows half rate).
        EXPECT_EQ(coded.modes[0], control.rate_reduction == 4 ? kModeHalf : control.max_mode);
    }
}

// Over a minute and a half of speech (the fixtures, six times) the rates order as the
// settings do; level 0 codes active speech near 14.4 kbit/s, level 3 steers its SNR target
// to near its 9.0 kbit/s, level 4 is the half rate's 7.2. Levels 1 and 2 only lower frames
// well below the long-term energy, which this material has few of: measured 13.56 and
// 13.45 kbit/s (level 0: 13.92, level 3: 9.31).
TEST(PureVoiceRoundTrip, AverageRatesOfTheRateSettings) {
    std::vector<int16_t> pcm;
    for (int round = 0; round < 6; ++round) {
        for (const char* name : {"speech.s16", "speech2.s16", "levels.s16"}) {
            const std::vector<int16_t> part = pvtest::ReadPcm16(pvtest::FixturePath(name));
            pcm.insert(pcm.end(), part.begin(), part.end());
        }
    }
    // The rate as the rate decision counts it: active (not eighth-rate) frames only.
    auto active_rate = [](const std::vector<int>& modes) {
        double bits = 0;
        int frames = 0;
        for (int m : modes) {
            if (m < kModeQuarter) continue;
            bits += m == kModeFull ? 14.4 : m == kModeHalf ? 7.2 : 3.6;
            ++frames;
        }
        return bits / frames;
    };
    double rates[5];
    for (int level = 0; level <= 4; ++level) {
        const pvtest::EncodeResult coded = pvtest::Encode(pcm, ControlFor("level" + std::to_string(level)));
        rates[level] = active_rate(coded.modes);
        if (level > 0) {
            EXPECT_LE(rates[level], rates[level - 1]) << "level " << level;
        }
    }
    EXPECT_NEAR(rates[0], 14.4, 0.72);
    EXPECT_NEAR(rates[3], 9.0, 0.45);
    EXPECT_NEAR(rates[4], 7.2, 1e-6);
    EXPECT_LT(rates[2], rates[0]);
    EXPECT_GT(rates[2], rates[3]);
}

// Background noise goes at eighth rate as shaped noise a few dB under its level (the
// eighth-rate gain is half the residual's RMS, halved again in a clean background:
// measured -5.9 dB); digital silence stays silent.
TEST(PureVoiceRoundTrip, NoiseAndSilenceLevels) {
    const CODEC_CONTROL control = ControlFor("level0");
    const std::vector<int16_t> noise = pvtest::ReadPcm16(pvtest::FixturePath("noise.s16"));
    const pvtest::EncodeResult coded = pvtest::Encode(noise, control);
    int eighth = 0;
    for (int m : coded.modes)
        eighth += m == kModeEighth;
    EXPECT_GE(eighth, static_cast<int>(coded.modes.size()) - 3);
    const std::vector<float> decoded = Aligned(pvtest::Decode(coded.packets, control));
    const std::vector<float> reference = HighPassed(noise);
    const double ratio = 20 * std::log10(Rms(decoded, 1600, 8000) / Rms(reference, 1600, 8000));
    EXPECT_GT(ratio, -9.0) << "decoded noise level against the input's, in dB";
    EXPECT_LT(ratio, -3.0) << "decoded noise level against the input's, in dB";

    const std::vector<int16_t> silence = pvtest::ReadPcm16(pvtest::FixturePath("silence.s16"));
    const std::vector<float> quiet = pvtest::Decode(pvtest::Encode(silence, control).packets, control);
    EXPECT_LT(Rms(quiet, 0, quiet.size()), 2.0);
}

// Whatever the input (the fixtures, and full-scale squares, full-scale noise and lone
// clicks), every packet the encoder makes decodes as the rate it was coded at, and
// both the encoder's and the decoder's speech stay finite. Quarter rate locked is left
// out: its five gains follow the input's energy freely, and at an onset their steps can
// exceed what the decoder takes as plausible, which it conceals.
TEST(PureVoiceRoundTrip, EveryPacketDecodesAsTheRateItWasCodedAt) {
    std::vector<std::pair<std::string, std::vector<int16_t>>> inputs;
    for (const char* name :
         {"speech.s16", "speech2.s16", "levels.s16", "tone.s16", "noise.s16", "silence.s16"})
        inputs.emplace_back(name, pvtest::ReadPcm16(pvtest::FixturePath(name)));
    std::vector<int16_t> square(16000), loud(16000), clicks(16000, 0);
    uint32_t seed = 12345;
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 20) % 2 ? 32767 : -32768;
        seed = seed * 1664525u + 1013904223u;
        loud[i] = static_cast<int16_t>(seed >> 16);
        if (i % 397 == 0) clicks[i] = 32767;
    }
    inputs.emplace_back("square", square);
    inputs.emplace_back("full-scale noise", loud);
    inputs.emplace_back("clicks", clicks);
    for (const auto& [name, pcm] : inputs) {
        for (const char* config : {"level0", "level1", "level2", "level3", "level4", "full", "half"}) {
            const CODEC_CONTROL control = ControlFor(config);
            const pvtest::EncodeResult coded = pvtest::Encode(pcm, control);
            std::vector<int> decoded_modes;
            const std::vector<float> decoded = pvtest::Decode(coded.packets, control, &decoded_modes);
            ASSERT_EQ(decoded_modes.size(), coded.modes.size());
            for (size_t f = 0; f < coded.modes.size(); ++f)
                ASSERT_EQ(decoded_modes[f], coded.modes[f]) << name << " " << config << " frame " << f;
            for (size_t i = 0; i < decoded.size(); ++i) {
                ASSERT_TRUE(std::isfinite(decoded[i])) << name << " " << config << " sample " << i;
                ASSERT_TRUE(std::isfinite(coded.local[i])) << name << " " << config << " sample " << i;
            }
        }
    }
}

}  // namespace
