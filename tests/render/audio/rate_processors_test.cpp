// The output procedure and the rate processors, heard through the output procedure as a
// client pulls it: a 1 kHz sine at rate 2.0 comes out at 2 kHz and sample for sample as
// the host's varispeed unit alone makes it; the time-and-pitch processor keeps 1 kHz;
// different input and output rates; the frame count the varispeed asks upstream; the
// bypass; 'ac3e'; the quality keys.
#include <gtest/gtest.h>

#include "host/audio/audio_units.h"
#include "host/settings/settings.h"
#include "render/audio/output_processors.h"
#include "render/audio/varispeed_processors.h"
#include "tests/render/audio/context_fixtures.h"

namespace {

using namespace context_test;

// This is both the largest slice announced to the lone unit and the number of frames asked in each
// render, and it steps the time stamps, so changing it changes all three together. The bit-for-bit
// comparison below relies on the chain being pulled in slices of this same size.
constexpr UInt32 kCycle = 512;

// The host's varispeed unit alone, fed by a supplier made alike, pulled in the same cycles.
std::vector<float> UnitAlone(Float32 rate, UInt32 frames) {
    // The unit keeps a pointer to this supplier through its callback record, so it must live until
    // the unit is closed at the end of the function.
    SineSupplier sine;
    SonorelUnit unit = nullptr;
    ComponentDescription d{kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed, kVistrelManufacturer, 0,
                           0};
    // Failures here are EXPECT and not ASSERT, because a fatal gtest assertion returns from the
    // function without a value and so cannot be used where a vector is returned.
    EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &unit), kErrNone);
    AudioStreamBasicDescription f = engine_test::Canonical(1, 44100);
    // Input and output get the same format, so the playback rate is the one thing that can alter
    // the frequency.
    for (SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput})
        EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, scope, 0, &f, sizeof f), kErrNone);
    UInt32 maxFrames = kCycle;
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                   &maxFrames, sizeof maxFrames),
              kErrNone);
    SonorelUnitRenderCallbackRecord callback{&SineSupplier::Render, &sine};
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0,
                                   &callback, sizeof callback),
              kErrNone);
    // Formats, slice size, callback and rate are all in place before the unit is initialized and
    // pulled, so the first cycle already runs at the wanted rate.
    EXPECT_EQ(SonorelUnitSetParameter(unit, kVarispeedParamPlaybackRate, kSonorelUnitScopeGlobal, 0, rate, 0),
              kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(unit), kErrNone);
    std::vector<float> out;
    Planar buffer(1, kCycle);
    // Whole cycles are pulled until there are enough frames, and the surplus is cut off
    // afterwards. For 8192 frames that is 16 cycles of 512 and nothing to cut; for 1000 it would
    // be two cycles, 1024 frames, cut to 1000.
    for (Float64 t = 0; out.size() < frames; t += kCycle) {
        AudioTimeStamp ts = engine_test::AtSample(t);
        SonorelUnitRenderActionFlags flags = 0;
        EXPECT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, kCycle, buffer.Reset()), kErrNone);
        const std::vector<float> got = buffer.Channel(0);
        out.insert(out.end(), got.begin(), got.end());
    }
    CloseComponent(unit);
    out.resize(frames);
    return out;
}

// Takes the last n samples, so that a measurement leaves out the start of a pull, where a rate
// unit has not settled yet. n must not exceed the size of x, or the first iterator would lie
// before the beginning.
std::vector<float> Tail(const std::vector<float>& x, size_t n) {
    return std::vector<float>(x.end() - static_cast<std::ptrdiff_t>(n), x.end());
}

TEST(RateProcessors, VarispeedAtRateTwoDoublesTheFrequencyAsTheUnitAloneDoes) {
    PulledChain chain({kAudioContextProcessorVariSpeed});
    auto* varispeed = static_cast<AudioContextProcessorVariSpeed*>(chain.root.channel()->ProcessorAt(2));
    // At rate 1 the varispeed has nothing to change, so it starts out bypassed; setting another
    // rate clears the word at once, without a reset.
    EXPECT_EQ(varispeed->BypassWord(), 1u);
    Float32 rate = 2.0f;
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterRate, kAudioContextMessageSet, &rate), kErrNone);
    EXPECT_EQ(varispeed->BypassWord(), 0u);
    const std::vector<float> heard = chain.Pull(8192);
    // The tolerance is the width of one bin of a 2048-sample spectrum, 44100 / 2048 or about 21.5
    // Hz, so the peak must lie between about 1978.5 and 2021.5 Hz.
    EXPECT_NEAR(PeakFrequency(Tail(heard, 2048), 44100), 2000, 44100.0 / 2048);
    const std::vector<float> alone = UnitAlone(2.0f, 8192);
    // This has to stop the test when it fails, since the comparison of memory below reads as many
    // bytes from both vectors.
    ASSERT_EQ(heard.size(), alone.size());
    // The comparison is of bits, with no tolerance. It holds as long as both sides have the same
    // sine, format, slice size, time stamps and rate from the first frame on; a rounding
    // difference in one sample fails it.
    EXPECT_EQ(std::memcmp(heard.data(), alone.data(), heard.size() * sizeof(float)), 0);
    Float32 got = 0;
    // The rate was set without naming an element. Reading it back from the output side of position
    // 2 shows that the message found its way to this processor.
    AudioContextElement element = At(2, kAudioContextScopeOutput);
    EXPECT_EQ(Parameter(chain.root.ci, kAudioContextParameterRate, kAudioContextMessageGet, &got, &element),
              kErrNone);
    EXPECT_EQ(got, 2.0f);
}

// The same rate message as for the varispeed, but here the duration changes and the pitch does
// not: the peak must stay at 1000 Hz, where the plain varispeed would give 2000.
TEST(RateProcessors, TimeAndPitchAtRateTwoKeepsTheFrequency) {
    PulledChain chain({kAudioContextProcessorVariSpeedCP});
    Float32 rate = 2.0f;
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterRate, kAudioContextMessageSet, &rate), kErrNone);
    const std::vector<float> heard = chain.Pull(16384);
    EXPECT_NEAR(PeakFrequency(Tail(heard, 2048), 44100), 1000, 44100.0 / 2048);
    // With no rate change a 1 kHz sine at rate 1 is 1 kHz through the plain varispeed too.
    PulledChain plain({kAudioContextProcessorVariSpeed});
    EXPECT_NEAR(PeakFrequency(Tail(plain.Pull(4096), 2048), 44100), 1000, 44100.0 / 2048);
}

TEST(RateProcessors, DifferentRatesAreAbsorbedAndTheInputSideReportsItsOwnRate) {
    // No rate processor is asked for; the one found at position 2 is there because the input and
    // output rates differ.
    PulledChain chain({}, 48000, 44100);
    // The dynamic cast gives null both for an empty position and for a processor of another type,
    // so the one assertion below covers both.
    auto* varispeed = dynamic_cast<AudioContextProcessorVariSpeed*>(chain.root.channel()->ProcessorAt(2));
    ASSERT_NE(varispeed, nullptr);
    EXPECT_DOUBLE_EQ(varispeed->FormatRateRatio(), 48000.0 / 44100.0);
    // The playback rate is still 1, but the ratio of the formats, about 1.088, is work enough to
    // keep the unit out of bypass.
    EXPECT_EQ(varispeed->BypassWord(), 0u);
    AudioStreamBasicDescription format{};
    AudioContextElement input = At(2, kAudioContextScopeInput);
    ASSERT_EQ(AudioContextGetFormat(chain.root.ci, &input, &format), kErrNone);
    EXPECT_DOUBLE_EQ(format.mSampleRate, 48000);
    AudioContextElement output = At(2, kAudioContextScopeOutput);
    ASSERT_EQ(AudioContextGetFormat(chain.root.ci, &output, &format), kErrNone);
    EXPECT_DOUBLE_EQ(format.mSampleRate, 44100);
    // A 1 kHz sine of the 48 kHz input is 1 kHz at 44.1 kHz.
    EXPECT_NEAR(PeakFrequency(Tail(chain.Pull(8192), 2048), 44100), 1000, 44100.0 / 2048);
    // A reset keeps the unit working: the rates do not make it a no-op.
    ASSERT_EQ(AudioContextReset(chain.root.ci, nullptr, 0x10), kErrNone);
    EXPECT_EQ(varispeed->BypassWord(), 0u);
}

TEST(RateProcessors, ANewInputRateWhileRunningAddsAVarispeedIntoTheLiveChain) {
    PulledChain chain;
    AudioContextChannel* channel = chain.root.channel();
    ASSERT_EQ(channel->ProcessorAt(2), nullptr);
    chain.Pull(1024);
    // The supplier must change along with the format. Samples still made for 44.1 kHz but read as
    // 48 kHz would be heard at 1000 * 48000 / 44100, about 1088 Hz, well outside the tolerance at
    // the end.
    chain.sine.rate = 48000;
    // The output rate is passed as 0 and stays at 44100, as the ratio checked below shows.
    ASSERT_EQ(SetFormats(chain.root.ci, 48000, 0, nullptr, nullptr), kErrNone);
    auto* varispeed = dynamic_cast<AudioContextProcessorVariSpeed*>(channel->ProcessorAt(2));
    ASSERT_NE(varispeed, nullptr);
    // The chain is already running, so the added processor must have been started too and not
    // merely linked in.
    EXPECT_EQ(varispeed->RunState(), kAudioContextProcessorStarted);
    // Upstream is the neighbour a processor pulls from, so the two checks together give the whole
    // path: output at 10, varispeed at 2, input at 0.
    EXPECT_EQ(channel->ProcessorAt(10)->Upstream(), varispeed);
    EXPECT_EQ(varispeed->Upstream(), channel->ProcessorAt(0));
    EXPECT_DOUBLE_EQ(varispeed->FormatRateRatio(), 48000.0 / 44100.0);
    EXPECT_NEAR(PeakFrequency(Tail(chain.Pull(8192), 2048), 44100), 1000, 44100.0 / 2048);
}

TEST(RateProcessors, AnInputAtTwiceTheOutputRateAsksUpstreamForMoreFrames) {
    PulledChain chain({}, 88200, 44100);
    AudioContextChannel* channel = chain.root.channel();
    auto* varispeed = dynamic_cast<AudioContextProcessorVariSpeed*>(channel->ProcessorAt(2));
    ASSERT_NE(varispeed, nullptr);
    EXPECT_DOUBLE_EQ(varispeed->FormatRateRatio(), 2.0);
    // The counts passed on are more than twice those asked: 512 doubled is 1024 and 136 are added,
    // 100 gives 200 plus 136, and 1 gives 2 plus 134. The exact numbers are pinned, so a change to
    // the margin or its rounding must be made here as well.
    struct Case {
        UInt32 asked, passed;
    } cases[] = {{512, 1160}, {1, 136}, {100, 336}};
    // The order is deliberate in effect: 1 comes after 512, and 136 after 1160, which shows that a
    // smaller request lowers the upstream maximum and that it is not a running highest value.
    for (const Case& c : cases) {
        ASSERT_EQ(varispeed->SetMaxRenderFrames(c.asked), kErrNone);
        UInt32 upstream = 0;
        channel->ProcessorAt(0)->GetMaxRenderFrames(&upstream);
        EXPECT_EQ(upstream, c.passed) << c.asked;
    }
    // Zero frames is refused as a bad parameter and not rounded up to some smallest count.
    EXPECT_EQ(varispeed->SetMaxRenderFrames(0), kErrParam);
    // Its time line counts input frames: a cycle of the output is two of the input.
    EXPECT_DOUBLE_EQ(varispeed->NumFramesToDeltaTime(512), 1024);
    // The inverse of the line above: 1024 input frames of time line are 512 frames of output.
    EXPECT_EQ(varispeed->DeltaTimeToNumFrames(1024), 512);
}

// A device of large buffers at a sixth of the input's rate: the varispeed asks upstream for six
// times the device's buffer in one slice (more than 16384 frames at 4096), and still plays.
TEST(RateProcessors, ALargeDeviceBufferFarBelowTheInputRatePlays) {
    PulledChain chain({}, 48000, 8000);
    AudioContextChannel* channel = chain.root.channel();
    auto* varispeed = dynamic_cast<AudioContextProcessorVariSpeed*>(channel->ProcessorAt(2));
    ASSERT_NE(varispeed, nullptr);
    EXPECT_DOUBLE_EQ(varispeed->FormatRateRatio(), 6.0);
    constexpr UInt32 kDeviceFrames = 4096;
    ASSERT_EQ(channel->SetMaxRenderFrames(kDeviceFrames), kErrNone);
    UInt32 upstream = 0;
    channel->ProcessorAt(0)->GetMaxRenderFrames(&upstream);
    // Six times 4096 is 24576. It is a lower bound and not an exact count, because the varispeed
    // adds a margin to the multiplied number.
    EXPECT_GE(upstream, 6 * kDeviceFrames);
    // Three slices of the full device size are pulled, 12288 frames, and the last 2048 are judged,
    // all of them from the third slice.
    const std::vector<float> out = Tail(chain.Pull(3 * kDeviceFrames, kDeviceFrames), 2048);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // The level is checked besides the frequency, so that a chain gone silent fails here. The
    // supplier's sine has an amplitude of 0.5, and 0.4 leaves room for what the conversion takes
    // away.
    EXPECT_GT(peak, 0.4f);
    EXPECT_NEAR(PeakFrequency(out, 8000), 1000, 8000.0 / 2048);
}

// Leaving bypass happens as soon as a rate or pitch needs it, but going back waits for a reset,
// even once the values are neutral again. The test takes both processors through that cycle and
// compares the varispeed's own word with the property of its host unit.
TEST(RateProcessors, BypassOnlyComesBackAtTheNextReset) {
    PulledChain chain({kAudioContextProcessorVariSpeed, kAudioContextProcessorVariSpeedCP});
    AudioContextChannel* channel = chain.root.channel();
    auto* varispeed = static_cast<AudioContextProcessorVariSpeed*>(channel->ProcessorAt(2));
    auto* timePitch = static_cast<AudioContextProcessorVariSpeedCP*>(channel->ProcessorAt(3));
    AudioContextElement plainElement = At(2, kAudioContextScopeOutput);
    AudioContextElement pitchElement = At(3, kAudioContextScopeOutput);
    Float32 two = 2.0f, one = 1.0f, cents = 700;
    ASSERT_EQ(Parameter(chain.root.ci, 0, kAudioContextMessageSet, &two, &plainElement), kErrNone);
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterTimePitchPitch, kAudioContextMessageSet, &cents,
                        &pitchElement),
              kErrNone);
    EXPECT_EQ(varispeed->BypassWord(), 0u);
    EXPECT_EQ(timePitch->BypassWord(), 0u);
    cents = 0;
    ASSERT_EQ(Parameter(chain.root.ci, 0, kAudioContextMessageSet, &one, &plainElement), kErrNone);
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterTimePitchPitch, kAudioContextMessageSet, &cents,
                        &pitchElement),
              kErrNone);
    EXPECT_EQ(varispeed->BypassWord(), 0u);
    EXPECT_EQ(timePitch->BypassWord(), 0u);
    // The starting value 9 is neither of the two possible answers, so a property call that wrote
    // nothing would show.
    UInt32 unitBypass = 9, size = sizeof unitBypass;
    ASSERT_EQ(SonorelUnitGetProperty(varispeed->SonorelUnitInstance(), kSonorelUnitPropertyBypassEffect,
                                   kSonorelUnitScopeGlobal, 0, &unitBypass, &size),
              kErrNone);
    EXPECT_EQ(unitBypass, 0u);
    ASSERT_EQ(AudioContextReset(chain.root.ci, nullptr, 0x10), kErrNone);
    EXPECT_EQ(varispeed->BypassWord(), 1u);
    EXPECT_EQ(timePitch->BypassWord(), 1u);
    ASSERT_EQ(SonorelUnitGetProperty(varispeed->SonorelUnitInstance(), kSonorelUnitPropertyBypassEffect,
                                   kSonorelUnitScopeGlobal, 0, &unitBypass, &size),
              kErrNone);
    EXPECT_EQ(unitBypass, 1u);
    // A time-and-pitch message for the input side is not its own.
    AudioContextElement inputSide = At(3, kAudioContextScopeInput);
    // The message is answered with no error although the processor does not take it, so the rate
    // itself has to be read to see that it stayed at 1.
    ASSERT_EQ(Parameter(chain.root.ci, 0, kAudioContextMessageSet, &two, &inputSide), kErrNone);
    EXPECT_EQ(timePitch->PlaybackRate(), 1.0f);
}

TEST(RateProcessors, AProtectedResetOfAChildResetsItsParentsProcessors) {
    PulledChain chain({kAudioContextProcessorVariSpeed});
    auto* varispeed = static_cast<AudioContextProcessorVariSpeed*>(chain.root.channel()->ProcessorAt(2));
    ComponentDescription description = kAudioContextChannel;
    ComponentInstance child = nullptr;
    ASSERT_EQ(AudioContextCreateChildContext(chain.root.ci, &description, &child), kErrNone);
    Float32 two = 2.0f, one = 1.0f;
    AudioContextElement element = At(2, kAudioContextScopeOutput);
    // The bypass word serves as the trace of a reset: it goes back to 1 when a reset reaches the
    // varispeed and stays 0 otherwise. Sent to the child, 0x10 stays with the child, while 0x50,
    // the same bit with 0x40 added, reaches the parent's processors.
    struct Case {
        ComponentInstance to;
        UInt32 flags;
        UInt32 bypass;  // after the reset
    } cases[] = {
        {child, 0x10, 0},          // the child's own processors: none of the parent's
        {child, 0x50, 1},          // through its parent
        {chain.root.ci, 0x10, 1},  // the root pauses, resets and resumes itself
        {chain.root.ci, 0x00, 0},  // nothing to reset
    };
    for (const Case& c : cases) {
        // Setting 2 and then 1 leaves the processor neutral but out of bypass. Repeating this for
        // each case undoes the reset of the one before, so the cases do not depend on their order.
        ASSERT_EQ(Parameter(chain.root.ci, 0, kAudioContextMessageSet, &two, &element), kErrNone);
        ASSERT_EQ(Parameter(chain.root.ci, 0, kAudioContextMessageSet, &one, &element), kErrNone);
        ASSERT_EQ(varispeed->BypassWord(), 0u);
        // All four calls return no error, including those that leave the varispeed alone, so the
        // result code cannot tell them apart and the word below must.
        EXPECT_EQ(AudioContextProtectedReset(c.to, nullptr, c.flags), kErrNone);
        EXPECT_EQ(varispeed->BypassWord(), c.bypass) << std::hex << c.flags;
    }
    EXPECT_NEAR(PeakFrequency(Tail(chain.Pull(4096), 2048), 44100), 1000, 44100.0 / 2048);
    AudioContextRelease(child, nullptr);
}

TEST(RateProcessors, WithAC3OnThePitchStaysZero) {
    PulledChain chain({kAudioContextProcessorVariSpeedCP});
    auto* timePitch = static_cast<AudioContextProcessorVariSpeedCP*>(chain.root.channel()->ProcessorAt(3));
    AudioContextElement element = At(3, kAudioContextScopeOutput);
    UInt8 on = 1;
    ASSERT_EQ(
        Property(chain.root.ci, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &on, &element),
        kErrNone);
    // With AC3 on, the pitch message is accepted without an error and the value is dropped: 1200
    // cents goes in and 0 is read back.
    Float32 cents = 1200;
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterTimePitchPitch, kAudioContextMessageSet, &cents,
                        &element),
              kErrNone);
    // Starting from -1 makes sure that the 0 checked below was written by the call.
    Float32 got = -1;
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterTimePitchPitch, kAudioContextMessageGet, &got,
                        &element),
              kErrNone);
    EXPECT_EQ(got, 0.0f);
    EXPECT_EQ(timePitch->BypassWord(), 1u);  // nothing to change
    UInt8 off = 0;
    ASSERT_EQ(
        Property(chain.root.ci, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &off, &element),
        kErrNone);
    // The same message as before takes effect now that AC3 is off, which shows that the switch and
    // not the value held the pitch at zero.
    ASSERT_EQ(Parameter(chain.root.ci, kAudioContextParameterTimePitchPitch, kAudioContextMessageSet, &cents,
                        &element),
              kErrNone);
    EXPECT_EQ(timePitch->Pitch(), 1200.0f);
}

TEST(RateProcessors, QualityKeysChooseTheUnitsQualityAndSayIt) {
    struct Case {
        const char* key;
        const char* value;
        AudioProcessorDescription description;
        UInt32 position;
        const char* line;  // empty: no key, nothing written
        UInt32 quality;
    } cases[] = {
        {"AudioEngineVarispeedQuality", "High", kAudioContextProcessorVariSpeed, 2,
         "VariSpeed render quality set to 0x60\n", 96},
        {"AudioEngineVarispeedQuality", "17", kAudioContextProcessorVariSpeed, 2,
         "VariSpeed render quality set to 0x11\n", 17},
        {"AudioEngineTimePitchQuality", "Max", kAudioContextProcessorVariSpeedCP, 3,
         "TimePitch render quality set to 0x7f\n", 127},
        {nullptr, nullptr, kAudioContextProcessorVariSpeed, 2, "", 64},
        {nullptr, nullptr, kAudioContextProcessorVariSpeedCP, 3, "", 32},
    };
    // The last two cases expect the defaults, 64 for the varispeed and 32 for time-and-pitch, and
    // so depend on the keys of the earlier cases having been removed.
    for (const Case& c : cases) {
        // The key must be set, and the capture begun, before the chain is built, because the
        // quality is chosen and its line written while the processors are being made.
        if (c.key) VYSetDebugKey(nullptr, c.key, c.value);
        testing::internal::CaptureStdout();
        {
            // The inner block ends the chain's life before the key is removed, so each case begins
            // with neither a chain nor a key from the last.
            PulledChain chain({c.description});
            const std::string written = testing::internal::GetCapturedStdout();
            EXPECT_EQ(written, c.line);
            UInt32 quality = 0, size = sizeof quality;
            ASSERT_EQ(SonorelUnitGetProperty(chain.root.channel()->ProcessorAt(c.position)->SonorelUnitInstance(),
                                           kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0,
                                           &quality, &size),
                      kErrNone);
            EXPECT_EQ(quality, c.quality) << (c.value ? c.value : "default");
        }
        if (c.key) VYRemoveDebugKey(nullptr, c.key);
    }
}

TEST(RateProcessors, TheSwitchesAreDecidedByTheHostUnitsVersion) {
    PulledChain chain({kAudioContextProcessorVariSpeed});
    // The host's units are new enough for the latency pre-roll: no time-stamp correction.
    EXPECT_EQ(AudioContextProcessor::LatencyPullSetting(), 1u);
    EXPECT_FALSE(AudioContextProcessorVariSpeed::TimeStampCorrection());
    EXPECT_FALSE(AudioContextProcessorVariSpeedCP::TimeStampCorrection());
}

TEST(OutputProc, SupplierIsTheChainsAndCannotBeReplaced) {
    PulledChain chain;
    // The size field is filled in beforehand, as a record of another size is refused further down;
    // the null procedure shows that the get writes it.
    AudioContextSupplier record{kAudioContextSupplierSize, 0, nullptr, nullptr};
    AudioContextElement out = At(10, kAudioContextScopeOutput);
    ASSERT_EQ(Property(chain.root.ci, kAudioContextPropertySupplier, kAudioContextMessageGet, &record, &out),
              kErrNone);
    EXPECT_EQ(record.proc, &AudioContextProcessorRender);
    EXPECT_EQ(record.refCon, chain.root.channel()->ProcessorAt(10));
    AudioContextSupplier other{kAudioContextSupplierSize, 0, &SineSupplier::Render, &chain.sine};
    // Set as a property, the new supplier is accepted without an error but ignored, which the
    // second get proves. The direct call below reports the refusal instead.
    EXPECT_EQ(Property(chain.root.ci, kAudioContextPropertySupplier, kAudioContextMessageSet, &other, &out),
              kErrNone);
    EXPECT_EQ(AudioContextSetSupplier(chain.root.ci, &out, &other), kErrNeededObjectMissing);
    ASSERT_EQ(Property(chain.root.ci, kAudioContextPropertySupplier, kAudioContextMessageGet, &record, &out),
              kErrNone);
    EXPECT_EQ(record.proc, &AudioContextProcessorRender);
    // Message 0 is neither a get nor a set and is refused.
    EXPECT_EQ(Property(chain.root.ci, kAudioContextPropertySupplier, 0, &record, &out), kErrParam);
    AudioContextSupplier wrongSize{8, 0, nullptr, nullptr};
    EXPECT_EQ(AudioContextSetSupplier(chain.root.ci, &out, &wrongSize), kErrParam);
    AudioContextElement middle = At(5, kAudioContextScopeOutput);
    // The error differs from that for the output side: a position in the middle is a bad
    // parameter, while the output is a valid place whose supplier cannot be replaced.
    EXPECT_EQ(AudioContextSetSupplier(chain.root.ci, &middle, &other), kErrParam);
    // Pulled through it, the chain hands over the supplier's sine as it is.
    const std::vector<float> heard = chain.Pull(1024);
    // The second sample is used because the first is 0 in a sine and would match silence too. Its
    // value is 0.5 * sin(0.1425), about 0.071, and a shift by a single frame would miss it.
    EXPECT_FLOAT_EQ(heard[1], static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 / 44100)));
    // Stopped, it renders silence.
    ASSERT_EQ(AudioContextStop(chain.root.ci, nullptr, 0x01), kErrNone);
    // A stopped chain can still be pulled and fills the buffer with zeros. The fatal assertion
    // ends the test at the first wrong sample instead of reporting up to 512.
    for (float v : chain.Pull(512))
        ASSERT_EQ(v, 0.0f);
}

TEST(OutputContext, CannotBeMadeWithoutAParentThatMixesItsChildren) {
    Root root;
    EXPECT_EQ(Add(root.ci, kAudioContextProcessorOutputContext), kErrNeededObjectMissing);  // no parent
    ComponentDescription description = kAudioContextChannel;
    ComponentInstance child = nullptr;
    // The child has a parent, so the second attempt gets past the first reason for refusal and
    // fails for the other one, with the same error code.
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &description, &child), kErrNone);
    EXPECT_EQ(Add(child, kAudioContextProcessorOutputContext), kErrNeededObjectMissing);  // no input mixer
    EXPECT_EQ(ChannelOf(child)->ProcessorAt(10), nullptr);  // a processor that failed to be made goes
    AudioContextRelease(child, nullptr);
}

}  // namespace
