// The rate converters: varispeed moves pitch with the rate (1 kHz at rate 2 becomes
// 2 kHz, from twice the input) and takes a new rate as a step, time-pitch keeps the pitch
// or shifts it alone; the input they pull and its time stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

TEST(RateConverters, FrequencyAndInputConsumedFollowRateAndPitch) {
    struct Case {
        const char* what;
        OSType subtype;
        float rate, cents;
        UInt32 quality;
        Float64 inputRate;
        double inputHz, outputHz;
        double tolerance;  // Hz
    };
    const Case cases[] = {
        {"varispeed at 2", kSonorelUnitSubTypeVarispeed, 2.0f, 0, 64, 48000, 1000, 2000, 1},
        {"varispeed at 2, best", kSonorelUnitSubTypeVarispeed, 2.0f, 0, 127, 48000, 1000, 2000, 1},
        {"varispeed at 2, linear", kSonorelUnitSubTypeVarispeed, 2.0f, 0, 0, 48000, 1000, 2000, 1},
        {"varispeed at 0.5", kSonorelUnitSubTypeVarispeed, 0.5f, 0, 64, 48000, 1000, 500, 1},
        {"varispeed at 6", kSonorelUnitSubTypeVarispeed, 6.0f, 0, 64, 48000, 1000, 6000, 2},
        {"varispeed at 0.18", kSonorelUnitSubTypeVarispeed, 0.18f, 0, 64, 48000, 1000, 180, 2},
        {"varispeed from 24 kHz", kSonorelUnitSubTypeVarispeed, 1.0f, 0, 64, 24000, 1000, 1000, 1},
        {"time-pitch at 2", kSonorelUnitSubTypeTimePitch, 2.0f, 0, 32, 48000, 1000, 1000, 4},
        {"time-pitch at 0.5", kSonorelUnitSubTypeTimePitch, 0.5f, 0, 96, 48000, 1000, 1000, 4},
        {"time-pitch up an octave", kSonorelUnitSubTypeTimePitch, 1.0f, 1200, 32, 48000, 1000, 2000, 8},
    };
    const Float64 outputRate = 48000;
    const size_t outputFrames = 24000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SonorelUnit u = OpenUnit(kSonorelUnitTypeFormatConverter, c.subtype);
        ASSERT_EQ(
            SonorelUnitSetProperty(u, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0, &c.quality, 4),
            kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(c.inputRate, 1)), kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(outputRate, 1)), kErrNone);
        if (c.subtype == kSonorelUnitSubTypeTimePitch && c.inputRate != outputRate) {
            EXPECT_EQ(SonorelUnitInitialize(u), kErrAudioUnitFormatNotSupported);
            CloseComponent(u);
            continue;
        }
        Source sine;
        sine.channels = {Sine(c.inputHz, c.inputRate, 200000, 0.5)};
        ASSERT_EQ(SetCallback(u, 0, Source::Render, &sine), kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
        ASSERT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, c.rate, 0), kErrNone);
        if (c.cents != 0) {
            ASSERT_EQ(SonorelUnitSetParameter(u, 1, kSonorelUnitScopeGlobal, 0, c.cents, 0), kErrNone);
        }
        VYStatus err = -1;
        const auto out = RenderAll(u, 1, outputFrames, 512, &err);
        ASSERT_EQ(err, kErrNone);
        EXPECT_NEAR(PeakFrequency(out[0], 8192, 8192, outputRate), c.outputHz, c.tolerance);
        // The level is kept (a 0.5 sine has an RMS of 0.354).
        EXPECT_NEAR(20 * std::log10(Rms(out[0], 8192, outputFrames) / (0.5 / std::sqrt(2.0))), 0.0, 1.0);
        // Input consumed: output frames x rate x (input rate / output rate), give or take
        // what the converter keeps ahead (one pull of a 512-frame slice's input, and its filter).
        const double expected = outputFrames * c.rate * c.inputRate / outputRate;
        const double slack =
            c.subtype == kSonorelUnitSubTypeVarispeed ? std::max(1200.0, 512.0 * c.rate + 600) : 12000;
        EXPECT_GE(static_cast<double>(sine.position), expected);
        EXPECT_LE(static_cast<double>(sine.position), expected + slack);
        CloseComponent(u);
    }
}

TEST(RateConverters, InputTimeStampsStartAtTheFirstOutputAndFollowThePulls) {
    for (OSType subtype : {kSonorelUnitSubTypeVarispeed, kSonorelUnitSubTypeTimePitch}) {
        SCOPED_TRACE(subtype);
        SonorelUnit u = OpenUnit(kSonorelUnitTypeFormatConverter, subtype);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(44100, 2)), kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(44100, 2)), kErrNone);
        Source s;
        s.channels = {Sine(440, 44100, 100000), Sine(660, 44100, 100000)};
        ASSERT_EQ(SetCallback(u, 0, Source::Render, &s), kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
        ASSERT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 1.5f, 0), kErrNone);
        PlanarBuffers out(2, 512);
        AudioTimeStamp ts{};
        ts.mSampleTime = 5000;
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        for (int i = 0; i < 8; ++i, ts.mSampleTime += 512)
            ASSERT_EQ(SonorelUnitRender(u, nullptr, &ts, 0, 512, out.Reset(512)), kErrNone);
        ASSERT_FALSE(s.times.empty());
        Float64 expect = 5000;
        for (size_t i = 0; i < s.times.size(); ++i) {
            EXPECT_EQ(s.times[i], expect) << i;
            expect += s.frames[i];
        }
        // After a reset the input time starts again at the next output time.
        ASSERT_EQ(SonorelUnitReset(u, kSonorelUnitScopeGlobal, 0), kErrNone);
        s.times.clear();
        s.frames.clear();
        ts.mSampleTime = 90000;
        ASSERT_EQ(SonorelUnitRender(u, nullptr, &ts, 0, 512, out.Reset(512)), kErrNone);
        ASSERT_FALSE(s.times.empty());
        EXPECT_EQ(s.times[0], 90000.0);
        // Time-pitch takes rates of 0.25 to 4; varispeed any its converter can reach (output
        // frames per input frame within 1/256 to 256), as it also carries a change of rate.
        const bool vari = subtype == kSonorelUnitSubTypeVarispeed;
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 5.0f, 0), vari ? kErrNone : kErrParam);
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 0.18f, 0), vari ? kErrNone : kErrParam);
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 300.0f, 0), kErrParam);
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 0.003f, 0), kErrParam);
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 0.0f, 0), kErrParam);
        EXPECT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, std::nanf(""), 0), kErrParam);
        Float64 latency = -1;
        UInt32 size = 8;
        ASSERT_EQ(
            SonorelUnitGetProperty(u, kSonorelUnitPropertyLatency, kSonorelUnitScopeGlobal, 0, &latency, &size),
            kErrNone);
        EXPECT_EQ(latency, 0.0);
        CloseComponent(u);
    }
}

// A rate set between renders holds from the next render's first frame: a step. Left to itself
// the converter glides from the old ratio to the new one across the whole render, which for a
// device's 4096-frame buffer plays most of it at rates in between and consumes a quarter less
// input than the rate asks, so the input falls behind the time line its pulls were planned on.
TEST(RateConverters, VarispeedTakesANewRateFromTheNextRendersFirstFrame) {
    constexpr UInt32 kFrames = 4096;
    SonorelUnit u = OpenUnit(kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(48000, 1)), kErrNone);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(48000, 1)), kErrNone);
    UInt32 maxFrames = kFrames;
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                   &maxFrames, sizeof maxFrames),
              kErrNone);
    Source sine;
    sine.channels = {Sine(1000, 48000, 100000, 0.5)};
    ASSERT_EQ(SetCallback(u, 0, Source::Render, &sine), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
    PlanarBuffers out(1, kFrames);
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    ASSERT_EQ(SonorelUnitRender(u, nullptr, &ts, 0, kFrames, out.Reset(kFrames)), kErrNone);
    const size_t before = sine.position;
    ASSERT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 2.0f, 0), kErrNone);
    ts.mSampleTime += kFrames;
    ASSERT_EQ(SonorelUnitRender(u, nullptr, &ts, 0, kFrames, out.Reset(kFrames)), kErrNone);
    // 2 kHz from the render's first quarter on (42.7 cycles there; about 26 while gliding).
    const std::vector<float>& second = out.Channel(0);
    size_t crossings = 0;
    for (size_t i = 1; i < kFrames / 4; ++i)
        crossings += second[i - 1] < 0 && second[i] >= 0;
    EXPECT_NEAR(static_cast<double>(crossings), 2000.0 * (kFrames / 4) / 48000, 1.5);
    // Twice the frames in, give or take one pull of what the converter keeps ahead.
    EXPECT_NEAR(static_cast<double>(sine.position - before), 2.0 * kFrames, 2.0 * kFrames / 8);
    CloseComponent(u);
}

TEST(RateConverters, AFailingSourceGivesSilenceAndItsStatus) {
    for (OSType subtype : {kSonorelUnitSubTypeVarispeed, kSonorelUnitSubTypeTimePitch}) {
        SCOPED_TRACE(subtype);
        SonorelUnit u = OpenUnit(kSonorelUnitTypeFormatConverter, subtype);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(44100, 2)), kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(44100, 2)), kErrNone);
        Source wrongShape;
        wrongShape.channels = {Sine(440, 44100, 1000)};  // one channel for two: the source refuses
        ASSERT_EQ(SetCallback(u, 0, Source::Render, &wrongShape), kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
        VYStatus err = kErrNone;
        const auto out = RenderAll(u, 2, 512, 512, &err);
        EXPECT_EQ(err, kErrParam);
        for (float v : out[1])
            ASSERT_EQ(v, 0.0f);
        CloseComponent(u);
    }
}

// A varispeed initialised again (as a chain does at every change of slice size or format)
// plays exactly as a new unit: no filter history or read position is carried over from the
// render before, and a change of quality, channels or rates between the two takes effect.
TEST(RateConverters, AVarispeedInitialisedAgainPlaysAsANewOne) {
    struct Shape {
        UInt32 quality, channels;
        Float64 inputRate;
    };
    struct Case {
        const char* what;
        Shape before, after;
    };
    const Case cases[] = {
        {"same shape", {64, 2, 44100}, {64, 2, 44100}},
        {"other quality", {64, 2, 44100}, {0, 2, 44100}},
        {"more channels", {64, 1, 44100}, {64, 2, 44100}},
        {"fewer channels", {127, 2, 44100}, {127, 1, 44100}},
        {"other input rate", {64, 2, 48000}, {64, 2, 22050}},
    };
    const Float64 outputRate = 48000;
    // Sets the unit up in a shape over a source of its own, initialises it and sets its rate.
    auto start = [&](SonorelUnit u, const Shape& s, Source& src, float rate) {
        ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0, &s.quality, 4),
                  kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(s.inputRate, s.channels)), kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(outputRate, s.channels)), kErrNone);
        for (UInt32 c = 0; c < s.channels; ++c)
            src.channels.push_back(Sine(700.0 + 300.0 * c, s.inputRate, 40000, 0.5));
        ASSERT_EQ(SetCallback(u, 0, Source::Render, &src), kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
        ASSERT_EQ(SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, rate, 0), kErrNone);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference: a new unit in the second shape.
        SonorelUnit fresh = OpenUnit(kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed);
        Source freshSource;
        start(fresh, c.after, freshSource, 1.3f);
        const auto expected = RenderAll(fresh, c.after.channels, 6000, 512);

        // The same unit played in the first shape, then initialised again in the second.
        SonorelUnit u = OpenUnit(kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed);
        Source first, second;
        start(u, c.before, first, 0.7f);
        RenderAll(u, c.before.channels, 5000, 480);
        ASSERT_EQ(SonorelUnitUninitialize(u), kErrNone);
        start(u, c.after, second, 1.3f);
        const auto got = RenderAll(u, c.after.channels, 6000, 512);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t ch = 0; ch < got.size(); ++ch)
            EXPECT_EQ(got[ch], expected[ch]) << "channel " << ch;
        EXPECT_EQ(second.times, freshSource.times);
        EXPECT_EQ(second.frames, freshSource.frames);
        CloseComponent(u);
        CloseComponent(fresh);
    }
}

}  // namespace
