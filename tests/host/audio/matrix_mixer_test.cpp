// The matrix mixer: identity crosspoints bit-exact, a mono source spread on both sides,
// the volumes and enables (with gains that multiply exactly), channel numbering across
// buses, metering of a full-scale sine, and parameter addressing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// The fixture owns the unit and the sources it pulls. TearDown closes the unit while the sources
// are still alive, since members are destroyed after it.
struct Mixer : testing::Test {
    SonorelUnit unit = nullptr;
    std::vector<Source> sources;

    // Buses of the given channel counts into `outputs` channels at 48 kHz, each bus
    // pulling its own source of distinct noise.
    void Build(const std::vector<UInt32>& buses, UInt32 outputs, size_t frames = 4096) {
        // Overwrites the handle, so a test that builds more than once closes the previous unit
        // first.
        unit = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
        const UInt32 count = static_cast<UInt32>(buses.size());
        // The bus count comes before the formats, because a format can only be set on a bus that
        // exists.
        ASSERT_EQ(
            SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &count, 4),
            kErrNone);
        ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 0, Planar(48000, outputs)), kErrNone);
        // Sized once, before the callbacks below take the address of each element; resizing the
        // vector later would leave the unit with dangling pointers.
        sources.assign(buses.size(), Source{});
        UInt32 seed = 1;
        for (UInt32 b = 0; b < count; ++b) {
            ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeInput, b, Planar(48000, buses[b])), kErrNone);
            sources[b].channels.assign(buses[b], std::vector<float>(frames));
            for (auto& ch : sources[b].channels)
                for (float& v : ch) {
                    // A linear congruential step that wraps modulo 2^32. The seed runs on through
                    // channels and buses, so each channel gets different noise, the same on every
                    // run.
                    seed = seed * 1664525u + 1013904223u;
                    // Read as a signed number and divided by 2^31, the seed gives values from -1
                    // to 1: the first one is 1015568748 / 2147483648, about 0.473.
                    v = static_cast<float>(static_cast<SInt32>(seed)) / 2147483648.0f;
                }
        }
        for (UInt32 b = 0; b < count; ++b)
            ASSERT_EQ(SetCallback(unit, b, Source::Render, &sources[b]), kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    }
    // Every volume is one parameter in the global scope; the element alone tells master, input
    // channel, output channel and crosspoint apart.
    VYStatus Volume(SonorelUnitElement element, float value) {
        return SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, element, value, 0);
    }
    float Get(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element) {
        // NaN equals nothing, so if the read fails without writing a value, the caller's
        // comparison fails as well.
        SonorelUnitParameterValue v = NAN;
        EXPECT_EQ(SonorelUnitGetParameter(unit, id, scope, element, &v), kErrNone);
        return v;
    }
    void TearDown() override {
        // Null when a test has closed its last unit itself.
        if (unit) CloseComponent(unit);
    }
};

TEST_F(Mixer, IdentityCrosspointsPassEveryInputChannelBitExact) {
    // Buses of 2, 1 and 3 channels: input channels 0-1, 2 and 3-5, each onto its own output.
    Build({2, 1, 3}, 6);
    // Only the diagonal is opened. The other crosspoints stay as the mixer starts them, and the
    // bit comparison below would show any leak from them.
    for (UInt32 g = 0; g < 6; ++g)
        ASSERT_EQ(Volume(MatrixMixerCrosspointElement(g, g), 1.0f), kErrNone);
    const auto out = RenderAll(unit, 6, 2048, 512);
    // Input channels are numbered through the buses in order: with 2, 1 and 3 channels, number 2
    // is channel 0 of bus 1 and number 5 is channel 2 of bus 2.
    const std::pair<UInt32, UInt32> sourceOf[6] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
    for (UInt32 o = 0; o < 6; ++o) {
        const auto& want = sources[sourceOf[o].first].channels[sourceOf[o].second];
        // Compares bytes, four to a float, which is stricter than comparing values: even a zero of
        // the other sign would fail.
        ASSERT_EQ(std::memcmp(out[o].data(), want.data(), 2048 * 4), 0) << o;
    }
}

TEST_F(Mixer, AMonoSourceGoesToLeftAndRightAtTheCrosspointGain) {
    Build({1}, 2);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(0, 0), 0.707107f), kErrNone);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(0, 1), 0.707107f), kErrNone);
    const auto out = RenderAll(unit, 2, 1500, 500);
    const auto& in = sources[0].channels[0];
    for (size_t i = 0; i < 1500; ++i) {
        // Exact equality is possible because each output is a single product, with nothing added
        // that could round differently.
        ASSERT_EQ(out[0][i], in[i] * 0.707107f) << i;
        ASSERT_EQ(out[1][i], in[i] * 0.707107f) << i;
    }
    EXPECT_EQ(Get(kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerCrosspointElement(0, 1)),
              0.707107f);
}

TEST_F(Mixer, VolumesAndEnablesMultiplyAsTheFormulaSays) {
    // Two stereo buses into stereo; gains are powers of two, so every product is exact.
    // out[o] = master x outVolume[o] x sum over g of inVolume[g] x crosspoint[g][o] x in[g]
    struct Setting {
        // An element and the volume it gets. The list is applied in order, so a later setting for
        // the same element wins.
        SonorelUnitElement element;
        float value;
    };
    struct Case {
        const char* what;
        std::vector<Setting> volumes;
        std::vector<UInt32> disabled;  // buses
        // Rows 0 and 1 are the channels of bus 0, rows 2 and 3 those of bus 1.
        float gain[4][2];              // the expected gain of input channel g at output o
    };
    // Both stereo buses straight through, left on left and right on right, so each output is the
    // sum of two input channels.
    const std::vector<Setting> identity = {{MatrixMixerCrosspointElement(0, 0), 1},
                                           {MatrixMixerCrosspointElement(1, 1), 1},
                                           {MatrixMixerCrosspointElement(2, 0), 1},
                                           {MatrixMixerCrosspointElement(3, 1), 1}};
    // Appends to a copy of identity, which lets a case override one of its crosspoints: (0, 0) is
    // set to 1 and then to 0.5.
    auto with = [&](std::vector<Setting> more) {
        std::vector<Setting> v = identity;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // In "everything at once", channel 0 reaches output 0 with 0.5 x 0.5 x 2 x 0.5 = 0.25 and
    // channel 2 with 0.5 x 0.5 x 1 x 1 = 0.25, while output 1 is touched by the master alone and
    // gets 0.5.
    const Case cases[] = {
        {"identity", identity, {}, {{1, 0}, {0, 1}, {1, 0}, {0, 1}}},
        {"master",
         with({{kMatrixMixerMasterElement, 0.5f}}),
         {},
         {{0.5f, 0}, {0, 0.5f}, {0.5f, 0}, {0, 0.5f}}},
        {"input channel 2",
         with({{MatrixMixerInputChannelElement(2), 0.25f}}),
         {},
         {{1, 0}, {0, 1}, {0.25f, 0}, {0, 1}}},
        {"output channel 1",
         with({{MatrixMixerOutputChannelElement(1), 2.0f}}),
         {},
         {{1, 0}, {0, 2}, {1, 0}, {0, 2}}},
        {"crosspoint 1 to 0",
         with({{MatrixMixerCrosspointElement(1, 0), 0.5f}}),
         {},
         {{1, 0}, {0.5f, 1}, {1, 0}, {0, 1}}},
        {"everything at once",
         with({{kMatrixMixerMasterElement, 0.5f},
               {MatrixMixerOutputChannelElement(0), 0.5f},
               {MatrixMixerInputChannelElement(0), 2.0f},
               {MatrixMixerCrosspointElement(0, 0), 0.5f}}),
         {},
         {{0.25f, 0}, {0, 0.5f}, {0.25f, 0}, {0, 0.5f}}},
        {"bus 1 disabled", identity, {1}, {{1, 0}, {0, 1}, {0, 0}, {0, 0}}},
        {"both disabled", identity, {0, 1}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"input muted", with({{MatrixMixerInputChannelElement(0), 0}}), {}, {{0, 0}, {0, 1}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mixer for each case, so no volume or disabled bus carries over, and the sources'
        // call counts start again.
        Build({2, 2}, 2);
        for (const Setting& s : c.volumes)
            ASSERT_EQ(Volume(s.element, s.value), kErrNone);
        // A bus is switched as a whole: the element in the input scope is the bus, not one of its
        // channels.
        for (UInt32 b : c.disabled)
            ASSERT_EQ(SonorelUnitSetParameter(unit, kMatrixMixerParamEnable, kSonorelUnitScopeInput, b, 0.0f, 0),
                      kErrNone);
        const auto out = RenderAll(unit, 2, 1024, 256);
        for (UInt32 b = 0; b < 2; ++b) {
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), b) != c.disabled.end();
            // 1024 frames in slices of 256 make four renders, and so four pulls of each enabled
            // bus.
            EXPECT_EQ(sources[b].calls, off ? 0 : 4) << "bus " << b;  // a disabled bus is not pulled
        }
        for (UInt32 o = 0; o < 2; ++o) {
            for (size_t i = 0; i < 1024; ++i) {
                float want = 0;
                for (UInt32 g = 0; g < 4; ++g)
                    want += c.gain[g][o] * sources[g / 2].channels[g % 2][i];
                // The gains multiply exactly but the sums can round, depending on the order of
                // adding, so a few units in the last place are allowed.
                ASSERT_FLOAT_EQ(out[o][i], want) << "output " << o << " frame " << i;
            }
        }
        CloseComponent(unit);
        // Cleared so that TearDown does not close the same unit again; if an ASSERT leaves the
        // loop early, the handle is still set and TearDown closes it.
        unit = nullptr;
    }
}

// A mono sine goes to the left at full gain and to the right at half, so one render gives known
// values for the input, output and crosspoint meters.
TEST_F(Mixer, AFullScaleSineMetersMinus3dBAverageAnd0dBPeak) {
    unit = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeInput, 0, Planar(48000, 1)), kErrNone);
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 0, Planar(48000, 2)), kErrNone);
    Source sine;
    sine.channels = {Sine(1000, 48000, 48000)};
    ASSERT_EQ(SetCallback(unit, 0, Source::Render, &sine), kErrNone);
    const UInt32 on = 1;
    // Metering is switched per scope, and the checks below read both the input and the output
    // meters.
    for (SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput})
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, scope, 0, &on, 4), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(0, 0), 1.0f), kErrNone);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(0, 1), 0.5f), kErrNone);
    RenderAll(unit, 2, 48000, 512);  // a second: ten time constants of the average

    const double full = 10 * std::log10(0.5);  // -3.0103 dB: the power of a full-scale sine
    EXPECT_NEAR(Get(kMatrixMixerParamPreAveragePower, kSonorelUnitScopeInput, 0), full, 0.01);
    EXPECT_NEAR(Get(kMatrixMixerParamPrePeakHoldLevel, kSonorelUnitScopeInput, 0), 0.0, 0.01);
    EXPECT_NEAR(Get(kMatrixMixerParamPostAveragePower, kSonorelUnitScopeOutput, 0), full, 0.01);
    EXPECT_NEAR(Get(kMatrixMixerParamPostPeakHoldLevel, kSonorelUnitScopeOutput, 0), 0.0, 0.01);
    // About -6.02 dB. Halving the amplitude lowers the peak and the average alike, so output 1
    // should average -3.01 - 6.02 = -9.03 dB.
    const double half = 20 * std::log10(0.5);
    EXPECT_NEAR(Get(kMatrixMixerParamPostAveragePower, kSonorelUnitScopeOutput, 1), full + half, 0.01);
    EXPECT_NEAR(Get(kMatrixMixerParamPostPeakHoldLevel, kSonorelUnitScopeOutput, 1), half, 0.01);
    // Crosspoints, as linear amplitudes of the channel's contribution.
    EXPECT_NEAR(Get(kMatrixMixerParamCrosspointAverageAmplitude, kSonorelUnitScopeGlobal,
                    MatrixMixerCrosspointElement(0, 0)),
                std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(Get(kMatrixMixerParamCrosspointPeakAmplitude, kSonorelUnitScopeGlobal,
                    MatrixMixerCrosspointElement(0, 1)),
                0.5, 1e-6);

    // A second of silence brings the average down by ten time constants (e^-10, -43.4 dB);
    // the peak stays held.
    sine.channels[0].assign(48000, 0.0f);
    // Rewinds the source so that the silence is read from its first frame.
    sine.position = 0;
    RenderAll(unit, 2, 48000, 512);
    // -3.01 - 43.43 gives about -46.44 dB. The tolerance is wider than above because the decay
    // over the whole second adds up in it.
    EXPECT_NEAR(Get(kMatrixMixerParamPreAveragePower, kSonorelUnitScopeInput, 0),
                full + 10 * std::log10(std::exp(-10.0)), 0.05);
    EXPECT_NEAR(Get(kMatrixMixerParamPrePeakHoldLevel, kSonorelUnitScopeInput, 0), 0.0, 0.01);
    // A reset lets go of the peak.
    ASSERT_EQ(SonorelUnitReset(unit, kSonorelUnitScopeGlobal, 0), kErrNone);
    // One slice of silence after the reset gives the meter something new to measure; without the
    // reset the held 0 dB would still be there.
    RenderAll(unit, 2, 512, 512);
    // -120 is what the meter reads for silence, a finite floor where the logarithm of zero would
    // be minus infinity.
    EXPECT_EQ(Get(kMatrixMixerParamPrePeakHoldLevel, kSonorelUnitScopeInput, 0), -120.0f);
}

TEST_F(Mixer, ParametersAreAddressedByScopeAndElement) {
    Build({2, 1}, 2);  // input channels 0 to 2, outputs 0 and 1, buses 0 and 1
    struct Case {
        const char* what;
        SonorelUnitParameterID id;
        SonorelUnitScope scope;
        SonorelUnitElement element;
        // The expected answers of the set and of the get. They differ for meters, which can be
        // read but not set.
        VYStatus set, get;
    };
    // The address is judged before the access: setting a meter of a missing output answers with
    // the invalid element, and only a meter that exists answers read-only.
    const Case cases[] = {
        {"master", kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, kMatrixMixerMasterElement, kErrNone, kErrNone},
        {"last crosspoint", kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
         MatrixMixerCrosspointElement(2, 1), kErrNone, kErrNone},
        {"input channel past the last", kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
         MatrixMixerInputChannelElement(3), kErrAudioUnitInvalidElement, kErrAudioUnitInvalidElement},
        {"output past the last", kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
         MatrixMixerCrosspointElement(0, 2), kErrAudioUnitInvalidElement, kErrAudioUnitInvalidElement},
        {"volume in the input scope", kMatrixMixerParamVolume, kSonorelUnitScopeInput, 0,
         kErrAudioUnitInvalidScope, kErrAudioUnitInvalidScope},
        {"enable of bus 1", kMatrixMixerParamEnable, kSonorelUnitScopeInput, 1, kErrNone, kErrNone},
        {"enable of bus 2", kMatrixMixerParamEnable, kSonorelUnitScopeInput, 2, kErrAudioUnitInvalidElement,
         kErrAudioUnitInvalidElement},
        {"enable in the global scope", kMatrixMixerParamEnable, kSonorelUnitScopeGlobal, 0,
         kErrAudioUnitInvalidScope, kErrAudioUnitInvalidScope},
        {"input meter", kMatrixMixerParamPreAveragePower, kSonorelUnitScopeInput, 2, kErrPropertyReadOnly,
         kErrNone},
        {"output meter of input 2", kMatrixMixerParamPostPeakHoldLevel, kSonorelUnitScopeOutput, 2,
         kErrAudioUnitInvalidElement, kErrAudioUnitInvalidElement},
        {"crosspoint meter", kMatrixMixerParamCrosspointPeakAmplitude, kSonorelUnitScopeGlobal,
         MatrixMixerCrosspointElement(2, 1), kErrPropertyReadOnly, kErrNone},
        {"no such parameter", 5, kSonorelUnitScopeGlobal, 0, kErrAudioUnitInvalidParameter,
         kErrAudioUnitInvalidParameter},
    };
    // The cases run on one unit in order, and the sets that succeed leave 0.5 behind, which the
    // check of the enable below relies on.
    for (const Case& c : cases) {
        EXPECT_EQ(SonorelUnitSetParameter(unit, c.id, c.scope, c.element, 0.5f, 0), c.set) << c.what;
        SonorelUnitParameterValue v = 0;
        EXPECT_EQ(SonorelUnitGetParameter(unit, c.id, c.scope, c.element, &v), c.get) << c.what;
    }
    // A valid address with a value that is not a number is refused for the value.
    EXPECT_EQ(SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, 0, NAN, 0),
              kErrParam);
    EXPECT_EQ(Get(kMatrixMixerParamEnable, kSonorelUnitScopeInput, 1), 1.0f);  // 0.5 reads back as on

    // A new shape keeps the values of the channels that remain.
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(1, 1), 0.25f), kErrNone);
    // Adding a bus puts its channels after the existing ones: buses 0 and 1 hold channels 0 to 2,
    // so channel 4 is the second of the new bus.
    const UInt32 three = 3;
    // The unit is already initialized here, and the change of bus count is still expected to
    // succeed.
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &three, 4),
              kErrNone);
    EXPECT_EQ(Get(kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerCrosspointElement(1, 1)), 0.25f);
    EXPECT_EQ(Get(kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerCrosspointElement(4, 0)),
              0.0f);  // new: bus 2
}

// An error from one source must not fail the whole render or disturb the other bus; only a
// mismatch of sample rates is an error, and it shows at initialization.
TEST_F(Mixer, AFailingBusIsSilentWhileTheOthersPlay) {
    Build({1, 1}, 1);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(0, 0), 1.0f), kErrNone);
    ASSERT_EQ(Volume(MatrixMixerCrosspointElement(1, 0), 1.0f), kErrNone);
    // The source now has two channels while the mixer asks its mono bus for one.
    sources[1].channels.push_back({});  // answers kErrParam: its list has the wrong shape
    // Starts as an error so that the check below passes only if RenderAll has reported success.
    VYStatus err = -1;
    const auto out = RenderAll(unit, 1, 512, 512, &err);
    EXPECT_EQ(err, kErrNone);
    // With bus 1 contributing nothing, the output is bus 0 bit for bit, though both crosspoints
    // are open.
    EXPECT_EQ(std::memcmp(out[0].data(), sources[0].channels[0].data(), 512 * 4), 0);
    // Sample rates that differ cannot be initialized.
    CloseComponent(unit);
    unit = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    // Each format is accepted on its own; the 44100 against 48000 only matters once the unit is
    // initialized.
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeInput, 0, Planar(44100, 2)), kErrNone);
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 0, Planar(48000, 2)), kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(unit), kErrAudioUnitFormatNotSupported);
}

// One buffer of every output channel interleaved (an output unit's device buffer) gets the
// sums a buffer per channel gets, bit for bit, and the same output meters: two outputs (the
// pair kernel) and three (one output at a time), with inputs summed on both sides and a
// silent output. A buffer of another channel count is refused.
TEST_F(Mixer, OneInterleavedBufferGetsTheSumsOfABufferPerChannel) {
    struct Case {
        UInt32 outputs;
        std::vector<std::pair<SonorelUnitElement, float>> volumes;
    };
    // Input channel 2, the mono bus, is mixed into output 0 in both cases, so at least one output
    // is a real sum and not a copy.
    const Case cases[] = {
        {2, {{MatrixMixerCrosspointElement(0, 0), 0.5f}, {MatrixMixerCrosspointElement(2, 0), 0.3f},
             {MatrixMixerCrosspointElement(1, 1), 1.0f}, {MatrixMixerCrosspointElement(2, 1), -0.7f}}},
        {3, {{MatrixMixerCrosspointElement(0, 0), 1.0f}, {MatrixMixerCrosspointElement(2, 0), 0.25f},
             {MatrixMixerCrosspointElement(1, 2), 0.9f}}},  // output 1 silent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs);
        const UInt32 m = c.outputs;
        Build({2, 1}, m);
        const UInt32 on = 1;
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeOutput, 0, &on, 4),
                  kErrNone);
        for (const auto& [element, value] : c.volumes)
            ASSERT_EQ(Volume(element, value), kErrNone);
        // The reference, one buffer per channel. The interleaved pass below uses the same slices
        // of 1000 frames, so the meters see the same blocks.
        const auto planar = RenderAll(unit, m, 3000, 1000);
        // Two entries for each output, average then peak: output o has them at 2 * o and 2 * o +
        // 1.
        std::vector<float> meters;
        for (UInt32 o = 0; o < m; ++o) {
            meters.push_back(Get(kMatrixMixerParamPostAveragePower, kSonorelUnitScopeOutput, o));
            meters.push_back(Get(kMatrixMixerParamPostPeakHoldLevel, kSonorelUnitScopeOutput, o));
        }

        // Clears what the meters have gathered, the held peaks above all, so that the second pass
        // measures from the same start. The volumes are not set again and have to survive the
        // reset.
        ASSERT_EQ(SonorelUnitReset(unit, kSonorelUnitScopeGlobal, 0), kErrNone);
        for (Source& source : sources)
            source.position = 0;
        // 42 is far above any possible sum, so a sample left unwritten is sure to differ, also in
        // the silent output, which has to be filled with zeros.
        std::vector<float> interleaved(size_t{3000} * m, 42.0f);
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        for (size_t done = 0; done < 3000; done += 1000) {
            // One buffer of m channels. The offset counts floats, so with three outputs the second
            // slice starts at 1000 x 3 = 3000.
            AudioBufferList list{1, {{m, 1000 * 4 * m, interleaved.data() + done * m}}};
            SonorelUnitRenderActionFlags flags = 0;
            ASSERT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, 1000, &list), kErrNone);
            // The unit may not swap in a buffer of its own: the caller's memory has to receive the
            // samples.
            ASSERT_EQ(list.mBuffers[0].mData, interleaved.data() + done * m);  // written in place
            ts.mSampleTime += 1000;
        }
        for (size_t f = 0; f < 3000; ++f)
            for (UInt32 o = 0; o < m; ++o)
                ASSERT_EQ(std::memcmp(&interleaved[f * m + o], &planar[o][f], 4), 0) << f << " " << o;
        for (UInt32 o = 0; o < m; ++o) {
            // Compared exactly and without a tolerance, since the same samples in the same slices
            // should give the same meter values.
            EXPECT_EQ(Get(kMatrixMixerParamPostAveragePower, kSonorelUnitScopeOutput, o), meters[2 * o]) << o;
            EXPECT_EQ(Get(kMatrixMixerParamPostPeakHoldLevel, kSonorelUnitScopeOutput, o), meters[2 * o + 1]) << o;
        }

        // The byte size agrees with m + 1 channels and the memory is large enough for it, so the
        // channel count is the only thing wrong.
        AudioBufferList wrong{1, {{m + 1, 1000 * 4 * (m + 1), interleaved.data()}}};
        SonorelUnitRenderActionFlags flags = 0;
        EXPECT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, 1000, &wrong), kErrParam);
        CloseComponent(unit);
        unit = nullptr;
    }
}

// The recording chain's set-up of its mixer, one call after another: one element on each side, the
// formats, a listener of property 22, the maximum slice, metering on either scope; each answers as set.
TEST_F(Mixer, TheRecordingChainsSetUpSequence) {
    unit = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    ASSERT_NE(unit, nullptr);
    const UInt32 one = 1;
    for (const SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput}) {
        // Asking for the one element that is already there has to succeed on the output side too,
        // although that count cannot be changed.
        EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, scope, 0, &one, 4), kErrNone) << scope;
        // The size goes in as the room available and may be written by the call, so it is set to 4
        // again before each read.
        UInt32 count = 0, size = 4;
        ASSERT_EQ(SonorelUnitGetProperty(unit, kSonorelUnitPropertyElementCount, scope, 0, &count, &size), kErrNone);
        EXPECT_EQ(count, 1u);
    }
    // Two outputs are more than the mixer has: its output side is one element.
    const UInt32 two = 2;
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &two, 4),
              kErrPropertyReadOnly);
    // Six channels in and two out: the mixer joins different channel counts, but the sample rates
    // have to agree for the initialization below.
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeInput, 0, Planar(44100, 6)), kErrNone);
    ASSERT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 0, Planar(44100, 2)), kErrNone);
    // The listener has to be a plain function, so the counter reaches it through refCon.
    struct Heard {
        static void Proc(void* refCon, SonorelUnit, SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement) {
            ++*static_cast<int*>(refCon);
        }
    };
    int heard = 0;
    // Only the answers of adding and removing are checked; how often the listener is called is
    // left open.
    EXPECT_EQ(SonorelUnitAddPropertyListener(unit, 22, Heard::Proc, &heard), kErrNone);
    // 8192 frames, read back below to show that the value is kept as given.
    const UInt32 maxFrames = 8 * 1024;
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                     &maxFrames, 4),
              kErrNone);
    UInt32 got = 0, size = 4;
    ASSERT_EQ(SonorelUnitGetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &got,
                                     &size),
              kErrNone);
    EXPECT_EQ(got, maxFrames);
    for (const SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput}) {
        const UInt32 on = 1;
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, scope, 0, &on, 4), kErrNone);
        UInt32 now = 0;
        size = 4;
        ASSERT_EQ(SonorelUnitGetProperty(unit, kSonorelUnitPropertyMeteringMode, scope, 0, &now, &size), kErrNone);
        EXPECT_EQ(now, 1u) << scope;
    }
    const UInt32 on = 1;
    // Metering belongs to the input or the output side, so the global scope is refused even though
    // both sides accept it.
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeGlobal, 0, &on, 4),
              kErrAudioUnitInvalidScope);
    Source source;
    // Six channels to match the input format and long enough for one slice of the maximum size.
    source.channels.assign(6, std::vector<float>(maxFrames, 0.5f));
    ASSERT_EQ(SetCallback(unit, 0, Source::Render, &source), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    // Removal names the same procedure and refCon as the adding did. It has to come before the
    // test ends, because heard is a local and TearDown closes the unit later.
    EXPECT_EQ(SonorelUnitRemovePropertyListener(unit, 22, Heard::Proc, &heard), kErrNone);
}

}  // namespace
