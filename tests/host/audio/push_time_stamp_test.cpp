// The push time-stamp generator: output time running on by the frames asked, where it starts, host times
// of output frames carried from the input stamps through their rate scalars, old stamps and refusals.
#include "host/audio/push_time_stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct GeneratorDeleter {
    void operator()(AudioPushTimeStampGeneratorRecord* g) const { AudioPushTimeStampGeneratorDispose(g); }
};
using Generator = std::unique_ptr<AudioPushTimeStampGeneratorRecord, GeneratorDeleter>;

AudioTimeStamp Input(Float64 sample, UInt64 host, Float64 scalar = 0) {
    AudioTimeStamp t{};
    t.mSampleTime = sample;
    t.mHostTime = host;
    t.mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid;
    if (scalar > 0) {
        t.mRateScalar = scalar;
        t.mFlags |= kSonorelTimeStampRateScalarValid;
    }
    return t;
}

VYStatus Add(AudioPushTimeStampGenerator g, Float64 sample, UInt64 host, Float64 frames, Float64 scalar = 0) {
    const AudioTimeStamp t = Input(sample, host, scalar);
    return AudioPushTimeStampGeneratorAddInputTime(g, frames, &t);
}

TEST(PushTimeStampGenerator, OutputTimeRunsOnByTheFramesAsked) {
    // The recording chain's cycle: input of the device pushed, output of another size made and stamped.
    struct Cycle {
        Float64 inFrames;
        Float64 outFrames;
        Float64 outputBefore;  // the generated output time at the cycle, from the start
    };
    const Cycle cycles[] = {{512, 1024, 0}, {512, 1024, 1024}, {256, 100, 2048}, {512, 0, 2148}, {512, 7, 2148}};
    for (const Boolean startAtZero : {Boolean(1), Boolean(0)}) {
        SCOPED_TRACE(startAtZero);
        Generator g(AudioPushTimeStampGeneratorCreate());
        ASSERT_TRUE(g);
        ASSERT_EQ(AudioPushTimeStampGeneratorSetStartOutputAtZero(g.get(), startAtZero), kErrNone);
        const Float64 first = 10000;  // the device's sample time at the first cycle
        const Float64 base = startAtZero ? 0 : first;
        Float64 in = first;
        for (size_t i = 0; i < std::size(cycles); ++i) {
            ASSERT_EQ(Add(g.get(), in, 0, cycles[i].inFrames), kErrNone);
            in += cycles[i].inFrames;
            AudioTimeStamp out{};
            ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), cycles[i].outFrames, 96000, &out), kErrNone);
            EXPECT_EQ(out.mSampleTime, base + cycles[i].outputBefore) << i;
            EXPECT_TRUE(out.mFlags & kSonorelTimeStampSampleTimeValid);
        }
        // Reset starts the output again at the next input.
        ASSERT_EQ(AudioPushTimeStampGeneratorReset(g.get()), kErrNone);
        AudioTimeStamp out{};
        EXPECT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 10, 48000, &out), kErrStateForbids);
        ASSERT_EQ(Add(g.get(), 50000, 0, 256), kErrNone);
        ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 10, 48000, &out), kErrNone);
        EXPECT_EQ(out.mSampleTime, startAtZero ? 0.0 : 50000.0);
    }
}

TEST(PushTimeStampGenerator, HostTimesFollowTheInputStampsThroughTheirScalars) {
    Generator g(AudioPushTimeStampGeneratorCreate());
    const UInt64 h0 = 1'000'000'000;
    // The input's clock: nominal from h0; from h0 + 10 ms it runs at twice nominal for 20 ms of host time
    // (10 ms nominal); then nominal again.
    ASSERT_EQ(Add(g.get(), 0, h0, 480), kErrNone);
    ASSERT_EQ(Add(g.get(), 480, h0 + 10'000'000, 480, 2.0), kErrNone);
    ASSERT_EQ(Add(g.get(), 960, h0 + 30'000'000, 480, 1.0), kErrNone);
    struct Probe {
        Float64 sample;  // output frames at 1 kHz: 1 ms each
        UInt64 host;
        Float64 scalar;
    };
    const Probe probes[] = {
        {0, h0, 1.0},                       // the first output frame with the first input frame
        {5, h0 + 5'000'000, 1.0},           // 5 ms on
        {10, h0 + 10'000'000, 2.0},         // the second stamp
        {15, h0 + 20'000'000, 2.0},         // 5 ms nominal at twice the rate
        {20, h0 + 30'000'000, 1.0},         // the third stamp, 20 ms nominal after the first
        {25, h0 + 35'000'000, 1.0},         // past the last stamp: its clock goes on
    };
    for (const Probe& p : probes) {
        AudioTimeStamp out{};
        ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 5, 1000, &out), kErrNone);
        EXPECT_EQ(out.mSampleTime, p.sample);
        ASSERT_TRUE(out.mFlags & kSonorelTimeStampHostTimeValid);
        EXPECT_EQ(out.mHostTime, p.host) << p.sample;
        EXPECT_EQ(out.mRateScalar, p.scalar) << p.sample;
    }
    // Without a host time in the input stamps, none is made; without a sample time the input follows the
    // last one (and so does where the output starts).
    Generator h(AudioPushTimeStampGeneratorCreate());
    ASSERT_EQ(AudioPushTimeStampGeneratorSetStartOutputAtZero(h.get(), 0), kErrNone);
    AudioTimeStamp nothing{};
    ASSERT_EQ(AudioPushTimeStampGeneratorAddInputTime(h.get(), 100, &nothing), kErrNone);
    AudioTimeStamp out{};
    ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(h.get(), 100, 48000, &out), kErrNone);
    EXPECT_EQ(out.mSampleTime, 0.0);
    EXPECT_FALSE(out.mFlags & kSonorelTimeStampHostTimeValid);
    Generator k(AudioPushTimeStampGeneratorCreate());
    ASSERT_EQ(AudioPushTimeStampGeneratorSetStartOutputAtZero(k.get(), 0), kErrNone);
    AudioTimeStamp sampleOnly{};
    sampleOnly.mSampleTime = 300;
    sampleOnly.mFlags = kSonorelTimeStampSampleTimeValid;
    ASSERT_EQ(AudioPushTimeStampGeneratorAddInputTime(k.get(), 100, &sampleOnly), kErrNone);
    ASSERT_EQ(AudioPushTimeStampGeneratorAddInputTime(k.get(), 100, &nothing), kErrNone);
    ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(k.get(), 1, 48000, &out), kErrNone);
    EXPECT_EQ(out.mSampleTime, 300.0);
}

TEST(PushTimeStampGenerator, OldStampsAndRefusals) {
    Generator g(AudioPushTimeStampGeneratorCreate());
    // Far more stamps than are kept, one every 10 ms: the recent ones still answer.
    const UInt64 h0 = 5'000'000;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Add(g.get(), 480.0 * i, h0 + 10'000'000ULL * i, 480), kErrNone);
    AudioTimeStamp out{};
    // The output's first frame is before the oldest kept stamp (input 68, 0.68 s on): that stamp's clock
    // line, carried back, still places it at the first input's host time.
    ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 45600, 48000, &out), kErrNone);
    EXPECT_EQ(out.mHostTime, h0);
    ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 1, 48000, &out), kErrNone);
    EXPECT_EQ(out.mSampleTime, 45600.0);
    EXPECT_EQ(out.mHostTime, h0 + 950'000'000);  // 0.95 s: the stamp of input 95
    // A clock that goes back stands still.
    Generator b(AudioPushTimeStampGeneratorCreate());
    ASSERT_EQ(Add(b.get(), 0, 1'000'000, 10), kErrNone);
    ASSERT_EQ(Add(b.get(), 10, 500'000, 10), kErrNone);
    ASSERT_EQ(AudioPushTimeStampGeneratorGenerateOutputTime(b.get(), 0, 1000, &out), kErrNone);
    EXPECT_EQ(out.mHostTime, 500'000u);

    struct Refusal {
        const char* what;
        VYStatus got;
    };
    const AudioTimeStamp any = Input(0, 0);
    const Refusal refusals[] = {
        {"null generator", AudioPushTimeStampGeneratorReset(nullptr)},
        {"null stamp", AudioPushTimeStampGeneratorAddInputTime(g.get(), 10, nullptr)},
        {"negative frames", AudioPushTimeStampGeneratorAddInputTime(g.get(), -1, &any)},
        {"frames NaN", AudioPushTimeStampGeneratorAddInputTime(g.get(), NAN, &any)},
        {"rate 0", AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 10, 0, &out)},
        {"rate infinite", AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 10, INFINITY, &out)},
        {"output frames infinite", AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), INFINITY, 48000, &out)},
        {"null output", AudioPushTimeStampGeneratorGenerateOutputTime(g.get(), 10, 48000, nullptr)},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.got, kErrParam) << r.what;
    AudioPushTimeStampGeneratorDispose(nullptr);
}

}  // namespace
