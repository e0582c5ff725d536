// The input processor: ramps imposed frame by frame across cycles (the vector path and
// the one-by-one path alike), ramps ignored, ended or cancelled, buffers the ramps cannot
// apply to, coefficients bounded by their array, the rate and its time scale, the
// supplier, input enable and the formats and layouts it answers, and the time-stamp
// generator with the rate changes it carries.
#include "render/audio/input_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/audio/audio_context_channel.h"
#include "tests/render/audio/engine_fixtures.h"

namespace {

using namespace engine_test;

// A supplier of a fixed signal: frame t (of the pull time line) is `Value(t)`.
struct Signal {
    static float Value(SInt64 t) {
        return 0.5f + 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(t)));
    }
    std::vector<UInt32> frames;
    std::vector<Float64> times;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                           UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<Signal*>(refCon);
        s->frames.push_back(n);
        s->times.push_back(time->mSampleTime);
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            auto* out = static_cast<float*>(list->mBuffers[b].mData);
            const UInt32 per = list->mBuffers[b].mNumberChannels;
            for (UInt32 i = 0; i < n * per; ++i)
                out[i] = Value(static_cast<SInt64>(time->mSampleTime) + i / per);
        }
        return kErrNone;
    }
};

struct InputProc : testing::Test {
    TestChannel channel;
    AudioContextProcessorInputProc* in = nullptr;
    Signal signal;

    void SetUp() override {
        channel.DisposeProcessors();
        signal = Signal{};
        ASSERT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNone);
        in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
        ASSERT_NE(in, nullptr);
        const AudioStreamBasicDescription f = Canonical(2, 48000);
        ASSERT_EQ(in->SetFormat(kAudioContextScopeBoth, 0, &f), kErrNone);
        const AudioContextSupplier s{kAudioContextSupplierSize, 0, &Signal::Render, &signal};
        ASSERT_EQ(in->SetSupplier(0, &s), kErrNone);
    }
    void Start() {
        ASSERT_EQ(in->Initialize(), kErrNone);
        ASSERT_EQ(in->Reset(nullptr), kErrNone);
        ASSERT_EQ(in->Start(nullptr, nullptr), kErrNone);
    }
    VYStatus Ramp(SInt64 at, UInt32 duration, float from, float to) {
        AudioContextRampPayload ramp{sizeof ramp, {}, duration, from, to};
        return in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRampEvent, &at,
                                             nullptr, &ramp);
    }
    // Renders a cycle through the chain's entry; the output of channel 1.
    std::vector<float> Cycle(SInt64 at, UInt32 frames = 512) {
        Planar buffers(2, frames);
        const AudioTimeStamp ts = AtSample(static_cast<Float64>(at));
        SonorelUnitRenderActionFlags flags = 0;
        EXPECT_EQ(in->Render(&flags, &ts, 0, frames, buffers.List()), kErrNone);
        EXPECT_EQ(buffers.Channel(0), buffers.Channel(1));
        return buffers.Channel(1);
    }
};

TEST_F(InputProc, ARampRisesFromItsFrameIntoTheNextCycleThenLeavesTheAudioAlone) {
    // 0 to 1 over 1000 frames from frame 200: cycles 0-511, 512-1023, 1024-1535.
    struct Case {
        const char* what;
        bool vectorPath;  // false: ramps shorter than 8 frames a cycle go one by one
        UInt32 cycle;
        SInt64 at;
        UInt32 duration;
    };
    const Case cases[] = {
        {"over 1000 frames", true, 512, 200, 1000},
        {"cycles of 6 frames (one by one)", false, 6, 3, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        ASSERT_EQ(Ramp(c.at, c.duration, 0.0f, 1.0f), kErrNone);
        const SInt64 end = c.at + c.duration;
        for (SInt64 t = 0; t < end + 2 * c.cycle; t += c.cycle) {
            const std::vector<float> out = Cycle(t, c.cycle);
            for (UInt32 i = 0; i < c.cycle; ++i) {
                const SInt64 frame = t + i;
                const float in = Signal::Value(frame);
                if (frame < c.at || frame >= end) {
                    ASSERT_EQ(out[i], in) << "frame " << frame;  // bit for bit
                } else {
                    const double gain = static_cast<double>(frame - c.at) / c.duration;
                    ASSERT_NEAR(out[i], in * gain, 2e-7) << "frame " << frame;
                }
            }
        }
        // The ramp is over: its event went back to the free list and no ramp is pending.
        EXPECT_EQ(in->RampQueue()->ActiveRampHead(), nullptr);
        EXPECT_EQ(in->RampQueue()->PostingRampList().load(), nullptr);
    }
}

TEST_F(InputProc, RampsOfConstantGainAndOverlappingRampsMultiply) {
    Start();
    ASSERT_EQ(Ramp(100, 300, 0.5f, 0.5f), kErrNone);  // exact: halves
    ASSERT_EQ(Ramp(250, 100, 1.0f, 0.0f), kErrNone);  // overlaps it
    const std::vector<float> out = Cycle(0);
    for (UInt32 i = 0; i < 512; ++i) {
        const float in = Signal::Value(i);
        float gain = (i >= 100 && i < 400) ? 0.5f : 1.0f;
        if (i >= 250 && i < 350) {
            ASSERT_NEAR(out[i], in * gain * (1.0 - (i - 250) / 100.0), 2e-7) << i;
        } else {
            ASSERT_EQ(out[i], in * gain) << i;
        }
    }
}

TEST_F(InputProc, RampsThatCannotActLeaveTheAudioBitForBit) {
    struct Case {
        const char* what;
        std::function<void(InputProc&)> post;
        SInt64 cycleAt;
    };
    const Case cases[] = {
        {"a ramp from 1.0 to 1.0 is ignored",
         [](InputProc& t) { EXPECT_EQ(t.Ramp(0, 400, 1.0f, 1.0f), kErrNone); }, 0},
        {"a ramp that ended before the cycle",
         [](InputProc& t) { EXPECT_EQ(t.Ramp(0, 100, 0.0f, 1.0f), kErrNone); }, 512},
        {"a ramp that starts after the cycle",
         [](InputProc& t) { EXPECT_EQ(t.Ramp(2000, 100, 0.0f, 1.0f), kErrNone); }, 0},
        {"a ramp flushed at time 0 while playing",
         [](InputProc& t) {
             EXPECT_EQ(t.Ramp(100, 100, 0.0f, 1.0f), kErrNone);
             SInt64 zero = 0;
             EXPECT_EQ(t.in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush,
                                                       &zero, nullptr, nullptr),
                       kErrNone);
         },
         0},
        {"a ramp flushed from before its time",
         [](InputProc& t) {
             EXPECT_EQ(t.Ramp(300, 100, 0.0f, 1.0f), kErrNone);
             SInt64 at = 250;
             EXPECT_EQ(t.in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush,
                                                       &at, nullptr, nullptr),
                       kErrNone);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        c.post(*this);
        const std::vector<float> out = Cycle(c.cycleAt);
        for (UInt32 i = 0; i < 512; ++i)
            ASSERT_EQ(out[i], Signal::Value(c.cycleAt + i)) << i;
    }
    // The ignored ramp made no ramp queue at all.
    SetUp();
    EXPECT_EQ(Ramp(0, 400, 1.0f, 1.0f), kErrNone);
    EXPECT_EQ(in->RampQueue(), nullptr);
}

TEST_F(InputProc, AFlushAtTimeZeroWhenNotPlayingEmptiesTheRampsAtOnce) {
    ASSERT_EQ(Ramp(100, 100, 0.0f, 1.0f), kErrNone);
    EXPECT_FALSE(in->RampQueue()->PostingListEmpty());
    SInt64 zero = 0;
    ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &zero,
                                            nullptr, nullptr),
              kErrNone);
    EXPECT_TRUE(in->RampQueue()->PostingListEmpty());  // in place: no marker waits
    // Started (a render may be running): a marker instead.
    Start();
    ASSERT_EQ(Ramp(100, 100, 0.0f, 1.0f), kErrNone);
    ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &zero,
                                            nullptr, nullptr),
              kErrNone);
    EXPECT_FALSE(in->RampQueue()->PostingListEmpty());
    // Stopped again, once no render runs: in place.
    ASSERT_EQ(in->Stop(nullptr), kErrNone);
    ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &zero,
                                            nullptr, nullptr),
              kErrNone);
    EXPECT_TRUE(in->RampQueue()->PostingListEmpty());
}

TEST_F(InputProc, BuffersARampCannotApplyToAreRefused) {
    Start();
    ASSERT_EQ(Ramp(0, 100000, 0.0f, 1.0f), kErrNone);
    // Interleaved stereo: -50 from the supplier stage.
    std::vector<float> interleaved(1024);
    AudioBufferList list{1, {{2, 4096, interleaved.data()}}};
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    EXPECT_EQ(in->RenderInputProcSupplier(&flags, &ts, 0, 512, &list), kErrParam);
    // More frames than the coefficient array holds: -50, and nothing is written past the array.
    Planar big(2, 1024);
    EXPECT_EQ(in->RenderInputProcSupplier(&flags, &ts, 0, 1024, big.List()), kErrParam);
    // A larger maximum (a device's buffer grown after the start, with no reset) grows the array:
    // cycles of the new size take their ramps, where they once played as silence.
    ASSERT_EQ(in->SetMaxRenderFrames(1024), kErrNone);
    EXPECT_EQ(in->VolumeCoefficientFrames(), 1024u);
    EXPECT_EQ(in->RenderInputProc(&flags, &ts, 0, 1024, big.Reset()), kErrNone);
    const std::vector<float> ramped = big.Channel(0);
    for (UInt32 i = 0; i < 1024; i += 97)
        EXPECT_NEAR(ramped[i], Signal::Value(i) * (i / 100000.0), 1e-6) << i;
    ASSERT_EQ(in->Reset(nullptr), kErrNone);
    EXPECT_EQ(in->VolumeCoefficientFrames(), 1024u);
    EXPECT_EQ(in->RenderInputProcSupplier(&flags, &ts, 0, 1024, big.Reset()), kErrNone);
    // An empty list has nothing to multiply.
    AudioBufferList empty{0, {}};
    EXPECT_EQ(in->RenderInputProcSupplier(&flags, &ts, 0, 16, &empty), kErrNone);
}

TEST_F(InputProc, TheVectorRampNeedsItsScratchAndFallsBackWithout) {
    Start();
    for (float* scratch : {static_cast<float*>(nullptr), new float[4]}) {
        ASSERT_EQ(in->ResetVolumeCoefficients(64), kErrNone);
        ASSERT_EQ(
            in->AccumulateVolumeCoefficientsWithRamp(0, 64, 3, 50, 0.0f, 1.0f, scratch, scratch ? 4 : 0),
            kErrNone);
        const Float32* v = in->VolumeCoefficients();
        for (UInt32 i = 0; i < 64; ++i) {
            const double want = i < 3 || i >= 53 ? 1.0 : (i - 3) / 50.0;
            ASSERT_NEAR(v[i], want, 1e-7) << i;
        }
        delete[] scratch;
    }
    // Frames beyond the array change nothing.
    ASSERT_EQ(in->AccumulateVolumeCoefficientsWithConstant(0, 100000, 0, 10, 0.0f), kErrNone);
    EXPECT_EQ(in->VolumeCoefficients()[0], 1.0f);
}

TEST_F(InputProc, TheRateSetsTheTimeScaleAndSlicesFollowIt) {
    struct Case {
        const char* what;
        UInt32 flags;
        double rate;
        VYStatus status;
        double scale;
    };
    const Case cases[] = {
        {"rate 2.0 halves the time scale", kAudioContextMessageSet, 2.0, kErrNone, 0.5},
        {"rate 0 is refused", kAudioContextMessageSet, 0.0, kErrParam, 0.5},
        {"a negative rate is refused", kAudioContextMessageSet, -1.0, kErrParam, 0.5},
        {"not a number is refused", kAudioContextMessageSet, NAN, kErrParam, 0.5},
        {"without the set flag nothing changes", 0, 4.0, kErrNone, 0.5},
        {"rate 0.5 doubles it", kAudioContextMessageSet, 0.5, kErrNone, 2.0},
        {"back to 2.0", kAudioContextMessageSet, 2.0, kErrNone, 0.5},
    };
    for (const Case& c : cases) {
        double rate = c.rate;
        EXPECT_EQ(in->ProcessorParameterMessage(c.flags, kAudioContextParameterRate, nullptr, nullptr, &rate),
                  c.status)
            << c.what;
        EXPECT_EQ(in->VYTimeScale(), c.scale) << c.what;
    }
    // At scale 0.5 the pull time moves half a frame a frame: an event at time 50 is 100 frames in.
    Start();
    ComponentInstance recorder = OpenMessageRecorder();
    const ValuePayload payload(kAudioContextMessageClassProperty, FourCC("tval"), 1, recorder);
    SInt64 at = 50;
    ASSERT_EQ(
        in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterValueEvent, &at, nullptr,
                                      const_cast<AudioContextOpaquePayload*>(payload.Payload())),
        kErrNone);
    Cycle(0);
    EXPECT_EQ(signal.frames, (std::vector<UInt32>{100, 412}));
    EXPECT_EQ(signal.times, (std::vector<Float64>{0, 50}));
    EXPECT_EQ(in->PullTimeStamp().mSampleTime, 256);
    EXPECT_EQ(Messages(recorder)->messages.size(), 1u);
    CloseComponent(recorder);
}

TEST_F(InputProc, SuppliersEnableFormatsAndLayouts) {
    // The supplier record through 'supp'.
    AudioContextSupplier got{kAudioContextSupplierSize, 0, nullptr, nullptr};
    ASSERT_EQ(
        in->ProcessorPropertyMessage(kAudioContextMessageGet, kAudioContextPropertySupplier, nullptr, &got),
        kErrNone);
    EXPECT_EQ(got.refCon, &signal);
    AudioContextSupplier wrongSize = got;
    wrongSize.size = 12;
    EXPECT_EQ(in->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySupplier, nullptr,
                                           &wrongSize),
              kErrParam);
    EXPECT_EQ(in->ProcessorPropertyMessage(0, kAudioContextPropertySupplier, nullptr, &got), kErrParam);

    // Input is enabled between Start and Stop; a stopped input pulls silence.
    EXPECT_FALSE(in->InputEnabled());
    Start();
    EXPECT_TRUE(in->InputEnabled());
    EXPECT_EQ(in->Flags() & ~kAudioContextProcessorDiscontinuity,
              kAudioContextInputProcFlags | kAudioContextProcessorInitialized);
    ASSERT_EQ(in->Stop(nullptr), kErrNone);
    EXPECT_FALSE(in->InputEnabled());
    const std::vector<float> out = Cycle(0);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));

    // Its format: planar float at its rate and channel count, whatever was asked.
    AudioStreamBasicDescription f{};
    ASSERT_EQ(in->GetFormat(kAudioContextScopeOutput, 0, &f), kErrNone);
    EXPECT_TRUE(StreamFormatIsCanonical(&f));
    EXPECT_EQ(f.mFormatFlags, kSonorelFormatFlagsCanonicalNonInterleaved);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ(f.mSampleRate, 48000);

    // Its layout: the output's input layout until one is set, then that one, expanded.
    AudioChannelLayout* layout = nullptr;
    EXPECT_EQ(in->GetLayout(kAudioContextScopeOutput, 0, &layout), kErrNeededObjectMissing);  // no output yet
    auto* output = channel.Add<TestProcessor>(10, kAudioContextProcessorPullsInput);
    output->layout = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    ASSERT_EQ(in->GetLayout(kAudioContextScopeOutput, 0, &layout), kErrNone);
    StreamLayoutPtr first(layout);
    EXPECT_EQ(first->mNumberChannelDescriptions, 2u);
    const StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    ASSERT_EQ(in->SetLayout(kAudioContextScopeBoth, 0, mono.get()), kErrNone);
    ASSERT_EQ(in->GetLayout(kAudioContextScopeOutput, 0, &layout), kErrNone);
    StreamLayoutPtr second(layout);
    EXPECT_EQ(second->mNumberChannelDescriptions, 1u);
    EXPECT_EQ(second->mChannelDescriptions[0].mChannelLabel, kSonorelChannelLabel_Mono);
    EXPECT_EQ(in->SetLayout(kAudioContextScopeBoth, 0, nullptr), kErrInvalidChannelLayout);
}

TEST(InputProcChannel, AnUnsetRateAndChannelCountComeFromTheChain) {
    SonorelUnit unit = OpenFakeUnit();
    {
        TestChannel channel;
        ASSERT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNone);
        EXPECT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNeededObjectMissing);
        EXPECT_EQ(channel.CreateProcessor(11, &kAudioContextProcessorInputProc), kErrParam);
        EXPECT_EQ(channel.CreateProcessor(4, &kAudioContextProcessorMultibandEQ), kErrUnimplemented);
        EXPECT_EQ(channel.ProcessorAt(4), nullptr);
        auto* output = channel.Add<TestProcessor>(10, kAudioContextProcessorWrapsUnit, unit);
        Fake(unit)->format = Canonical(6, 44100);
        auto* in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
        ASSERT_EQ(in->Initialize(), kErrNone);
        EXPECT_EQ(in->SampleRate(), 44100);
        AudioStreamBasicDescription f{};
        in->GetFormat(kAudioContextScopeOutput, 0, &f);
        EXPECT_EQ(f.mChannelsPerFrame, 6u);
        EXPECT_EQ(channel.ProcessorAt(0)->Description().componentSubType, FourCC("acpr"));
        (void)output;
        UInt32 position = 99;
        EXPECT_TRUE(AudioContextChannel::PositionForDescription(kAudioContextProcessorTreble, &position));
        EXPECT_EQ(position, 9u);
        EXPECT_FALSE(
            AudioContextChannel::PositionForDescription(kAudioContextProcessorInputDevice, &position));
    }
    CloseComponent(unit);
}

TEST_F(InputProc, TheGeneratorPlacesThePullTimeAndALateRateChangeIsCorrected) {
    UInt8 on = 1;
    ASSERT_EQ(in->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyTimeStampGenerator,
                                           nullptr, &on),
              kErrNone);
    AudioPullTimeStampGenerator generator = in->Generator();
    ASSERT_NE(generator, nullptr);
    ASSERT_EQ(in->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyTimeStampGenerator,
                                           nullptr, &on),
              kErrNone);
    EXPECT_EQ(in->Generator(), generator);  // the one there is kept
    Start();
    // Input starts at the output time (not at zero) and moves by the frames pulled.
    Cycle(4096);
    Cycle(4608);
    EXPECT_EQ(signal.times, (std::vector<Float64>{4096, 4608}));
    EXPECT_EQ(in->PullTimeStamp().mSampleTime, 5120);

    // Rate changes ('vsyn') and flushes posted at a time, on the input time line.
    auto post = [&](SInt64 at, UInt32 id, void* payload) {
        return in->ProcessorParameterMessage(kAudioContextMessageSet, id, &at, nullptr, payload);
    };
    // A rate change due 12 frames before this cycle is taken at its start: the scale and the
    // pull's rate scalar change, and the cycle's frames advance the input by half as much.
    AudioContextRateChangePayload change{sizeof change, {}, kAudioContextMessageRateChange, 2.0};
    ASSERT_EQ(post(5108, kAudioContextParameterValueEvent, &change), kErrNone);
    Cycle(5120);
    EXPECT_EQ(in->VYTimeScale(), 0.5);
    EXPECT_EQ(in->PullTimeStamp().mRateScalar, 0.5);
    ASSERT_EQ(signal.times.size(), 3u);
    EXPECT_EQ(signal.times[2], 5120);
    EXPECT_EQ(in->PullTimeStamp().mSampleTime, 5120 + 256);

    // A flush naming the rate change ('vsyn' at word 3) withdraws the rate changes not yet due:
    // the one posted for the next cycle never comes. A flush of the ramps (no payload) leaves
    // them.
    struct RateFlush {
        UInt32 size, unused[2], messageID;
    } rateFlush{sizeof rateFlush, {}, kAudioContextMessageRateChange};
    AudioContextRateChangePayload back{sizeof back, {}, kAudioContextMessageRateChange, 1.0};
    ASSERT_EQ(post(5500, kAudioContextParameterValueEvent, &back), kErrNone);
    ASSERT_EQ(post(5400, kAudioContextParameterFlush, &rateFlush), kErrNone);
    Cycle(5376);
    EXPECT_EQ(in->VYTimeScale(), 0.5);
    ASSERT_EQ(post(5700, kAudioContextParameterValueEvent, &back), kErrNone);
    ASSERT_EQ(post(5600, kAudioContextParameterFlush, nullptr), kErrNone);
    Cycle(5632);
    EXPECT_EQ(in->VYTimeScale(), 1.0);

    // Disposing the processor disposes its generator.
    ASSERT_EQ(in->DisposeProcessor(), kErrNone);
    EXPECT_EQ(in->Generator(), nullptr);
}

}  // namespace
