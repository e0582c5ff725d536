// The shelf filters: the gain of a steady sine at four frequencies against the analytic
// response of the shelving biquad, every channel alike, parameters changed between
// slices, and the defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// |H(e^jw)| in dB of the shelving biquad of slope 1 (the cookbook design), written out
// here on its own.
double AnalyticShelfDB(bool high, double f0, double gainDB, double rate, double f) {
    const double A = std::pow(10.0, gainDB / 40), w0 = 2 * M_PI * f0 / rate, c = std::cos(w0);
    const double k = 2 * std::sqrt(A) * std::sin(w0) / std::sqrt(2.0);
    const double s = high ? -1 : 1;  // the high shelf flips the sign of the cosine terms
    const double b0 = A * ((A + 1) - s * (A - 1) * c + k), b1 = s * 2 * A * ((A - 1) - s * (A + 1) * c);
    const double b2 = A * ((A + 1) - s * (A - 1) * c - k), a0 = (A + 1) + s * (A - 1) * c + k;
    const double a1 = -s * 2 * ((A - 1) + s * (A + 1) * c), a2 = (A + 1) + s * (A - 1) * c - k;
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate), z2 = z1 * z1;
    return 20 * std::log10(std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
}

TEST(ShelfFilter, TheAnalyticResponseHasTheShelfsShape) {
    // The reference itself: full gain at one end, none at the other, half at the cutoff.
    EXPECT_NEAR(AnalyticShelfDB(false, 300, 12, 48000, 0), 12, 1e-9);
    EXPECT_NEAR(AnalyticShelfDB(false, 300, 12, 48000, 24000), 0, 1e-9);
    EXPECT_NEAR(AnalyticShelfDB(false, 300, 12, 48000, 300), 6, 1e-9);
    EXPECT_NEAR(AnalyticShelfDB(true, 4000, -9, 48000, 24000), -9, 1e-9);
    EXPECT_NEAR(AnalyticShelfDB(true, 4000, -9, 48000, 0), 0, 1e-9);
    EXPECT_NEAR(AnalyticShelfDB(true, 4000, -9, 48000, 4000), -4.5, 1e-9);
}

TEST(ShelfFilter, GainOfASteadySineMatchesTheAnalyticResponse) {
    struct Case {
        OSType subtype;
        float cutoff, gain;
        double frequencies[4];  // each a whole number of periods in the measured half second
    };
    const Case cases[] = {
        {kSonorelUnitSubTypeLowShelfFilter, 300, 12, {60, 300, 1000, 12000}},
        {kSonorelUnitSubTypeLowShelfFilter, 330, -9, {100, 300, 4000, 16000}},
        {kSonorelUnitSubTypeHighShelfFilter, 4000, -9, {100, 1000, 4000, 12000}},
        {kSonorelUnitSubTypeHighShelfFilter, 6000, 12, {300, 3000, 6000, 16000}},
    };
    const double rate = 48000;
    for (const Case& c : cases) {
        for (double f : c.frequencies) {
            SCOPED_TRACE(testing::Message()
                         << c.subtype << " " << c.cutoff << " Hz " << c.gain << " dB at " << f);
            SonorelUnit u = OpenUnit(kSonorelUnitTypeEffect, c.subtype);
            ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(rate, 1)), kErrNone);
            ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(rate, 1)), kErrNone);
            Source sine;
            sine.channels = {Sine(f, rate, 48000, 0.5)};
            ASSERT_EQ(SetCallback(u, 0, Source::Render, &sine), kErrNone);
            ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
            ASSERT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamCutoffFrequency, kSonorelUnitScopeGlobal, 0,
                                            c.cutoff, 0),
                      kErrNone);
            ASSERT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, c.gain, 0),
                      kErrNone);
            const auto out = RenderAll(u, 1, 48000, 512);
            const double measured =
                20 * std::log10(Rms(out[0], 24000, 48000) / Rms(sine.channels[0], 24000, 48000));
            EXPECT_NEAR(
                measured,
                AnalyticShelfDB(c.subtype == kSonorelUnitSubTypeHighShelfFilter, c.cutoff, c.gain, rate, f),
                0.1);
            CloseComponent(u);
        }
    }
}

TEST(ShelfFilter, EveryChannelIsFilteredAlikeAndChangesTakeEffectAtTheNextSlice) {
    SonorelUnit u = OpenUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter);
    // Three channels: a pair and one alone, each the same noise.
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(44100, 3)), kErrNone);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(44100, 3)), kErrNone);
    Source noise;
    std::vector<float> n(8192);
    UInt32 x = 7;
    for (float& v : n) {
        x = x * 1103515245u + 12345u;
        v = static_cast<float>(static_cast<SInt32>(x)) / 4294967296.0f;
    }
    noise.channels = {n, n, n};
    ASSERT_EQ(SetCallback(u, 0, Source::Render, &noise), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
    SonorelUnitParameterValue v = 0;
    ASSERT_EQ(SonorelUnitGetParameter(u, kShelfFilterParamCutoffFrequency, kSonorelUnitScopeGlobal, 0, &v),
              kErrNone);
    EXPECT_EQ(v, 330.0f);
    ASSERT_EQ(SonorelUnitGetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, &v), kErrNone);
    EXPECT_EQ(v, 0.0f);
    ASSERT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 18.0f, 0), kErrNone);
    auto out = RenderAll(u, 3, 4096, 512);
    for (UInt32 c = 1; c < 3; ++c)
        ASSERT_EQ(std::memcmp(out[0].data(), out[c].data(), 4096 * 4), 0) << c;
    // White noise with its band below 330 Hz (1.5% of the power) raised by 18 dB (x 63): x 1.33 in level.
    EXPECT_NEAR(Rms(out[0], 0, 4096) / Rms(n, 0, 4096), 1.33, 0.1);
    // Back to 0 dB: from the next slice on the audio passes exactly as it came, every channel.
    ASSERT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 0.0f, 0), kErrNone);
    out = RenderAll(u, 3, 4096, 512);
    for (UInt32 c = 0; c < 3; ++c)
        ASSERT_EQ(std::memcmp(out[c].data(), n.data() + 4096, 4096 * 4), 0) << c;
    // And a gain again filters from rest: the same as a fresh unit given that gain.
    ASSERT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 18.0f, 0), kErrNone);
    noise.position = 0;
    out = RenderAll(u, 3, 4096, 512);
    EXPECT_NEAR(Rms(out[0], 0, 4096) / Rms(n, 0, 4096), 1.33, 0.1);
    EXPECT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 41.0f, 0), kErrParam);
    EXPECT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 1, 1.0f, 0),
              kErrAudioUnitInvalidElement);
    EXPECT_EQ(SonorelUnitSetParameter(u, kShelfFilterParamGain, kSonorelUnitScopeInput, 0, 1.0f, 0),
              kErrAudioUnitInvalidScope);
    CloseComponent(u);
    // Input and output of other shapes cannot be initialized.
    u = OpenUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(44100, 1)), kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(u), kErrAudioUnitFormatNotSupported);
    CloseComponent(u);
}

}  // namespace
