// The pull time-stamp generator: input time advancing by output frames x rate, where
// it starts, host times of input frames across segments and output gaps, and refusals.
#include "host/audio/pull_time_stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct GeneratorDeleter {
    void operator()(AudioPullTimeStampGeneratorRecord* g) const { AudioPullTimeStampGeneratorDispose(g); }
};
using Generator = std::unique_ptr<AudioPullTimeStampGeneratorRecord, GeneratorDeleter>;

AudioTimeStamp Output(Float64 sample, UInt64 host) {
    AudioTimeStamp t{};
    t.mSampleTime = sample;
    t.mHostTime = host;
    t.mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid;
    return t;
}

VYStatus Add(AudioPullTimeStampGenerator g, Float64 sample, UInt64 host, Float64 frames, Float64 rate) {
    const AudioTimeStamp t = Output(sample, host);
    return AudioPullTimeStampGeneratorAddOutputTime(g, &t, frames, rate);
}

TEST(PullTimeStampGenerator, InputTimeAdvancesByOutputFramesTimesRate) {
    // The input processor's cycle: add the output slice, generate the pull time, advance
    // by what was pulled (frames x rate). The rate changes from one cycle to the next.
    struct Cycle {
        Float64 rate;
        Float64 inputBefore;  // the generated input time at the start of the cycle
    };
    const Cycle cycles[] = {{1.0, 0}, {2.0, 512}, {2.0, 1536}, {0.5, 2560}, {1.5, 2816}};
    for (const Boolean startAtZero : {Boolean(1), Boolean(0)}) {
        SCOPED_TRACE(startAtZero);
        Generator g(AudioPullTimeStampGeneratorCreate());
        ASSERT_TRUE(g);
        ASSERT_EQ(AudioPullTimeStampGeneratorSetStartInputAtZero(g.get(), startAtZero), kErrNone);
        const Float64 first = 10000;  // the device's sample time at the first cycle
        const Float64 base = startAtZero ? 0 : first;
        for (size_t i = 0; i < std::size(cycles); ++i) {
            const Float64 out = first + 512.0 * static_cast<Float64>(i);
            ASSERT_EQ(Add(g.get(), out, 0, 512, cycles[i].rate), kErrNone);
            AudioTimeStamp in{};
            ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0.0, 48000, &in), kErrNone);
            EXPECT_EQ(in.mSampleTime, base + cycles[i].inputBefore) << i;
            EXPECT_TRUE(in.mFlags & kSonorelTimeStampSampleTimeValid);
            EXPECT_DOUBLE_EQ(in.mRateScalar, 1.0 / cycles[i].rate) << i;
            ASSERT_EQ(AudioPullTimeStampGeneratorAdvanceInputTime(g.get(), 512 * cycles[i].rate), kErrNone);
        }
        // Reset starts the input time again at the next output.
        ASSERT_EQ(AudioPullTimeStampGeneratorReset(g.get()), kErrNone);
        ASSERT_EQ(Add(g.get(), 50000, 0, 256, 1.0), kErrNone);
        AudioTimeStamp in{};
        ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0.0, 48000, &in), kErrNone);
        EXPECT_EQ(in.mSampleTime, startAtZero ? 0.0 : 50000.0);
    }
}

TEST(PullTimeStampGenerator, HostTimesFollowTheOutputThroughSegmentsAndGaps) {
    Generator g(AudioPullTimeStampGeneratorCreate());
    const UInt64 h0 = 1'000'000'000;
    const Float64 rate = 48000;
    // 480 output frames (10 ms) consuming 960 input frames, then a jump of the output
    // to a later time: the input goes on where it was.
    ASSERT_EQ(Add(g.get(), 0, h0, 480, 2.0), kErrNone);
    ASSERT_EQ(Add(g.get(), 48000, h0 + 1'000'000'000, 480, 1.0), kErrNone);
    struct Probe {
        Float64 cursor;
        Float64 offset;
        UInt64 host;
    };
    const Probe probes[] = {
        {0, 0, h0},                    // the first input frame plays with the first output frame
        {0, 480, h0 + 5'000'000},      // input 480 is output frame 240: 5 ms on
        {480, 0, h0 + 5'000'000},      // the same, by the cursor
        {960, 0, h0 + 1'000'000'000},  // the second segment's first frame
        {960, 240, h0 + 1'000'000'000 + 5'000'000},    // 240 frames at rate 1 into it
        {1440, 480, h0 + 1'000'000'000 + 20'000'000},  // past the end: the last segment goes on
    };
    Float64 cursor = 0;
    for (const Probe& p : probes) {
        ASSERT_EQ(AudioPullTimeStampGeneratorAdvanceInputTime(g.get(), p.cursor - cursor), kErrNone);
        cursor = p.cursor;
        AudioTimeStamp in{};
        ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), p.offset, rate, &in), kErrNone);
        EXPECT_EQ(in.mSampleTime, p.cursor + p.offset);
        ASSERT_TRUE(in.mFlags & kSonorelTimeStampHostTimeValid);
        EXPECT_EQ(in.mHostTime, p.host) << p.cursor << "+" << p.offset;
    }
    // Without a host time in the output stamp, none is made; without a sample time the
    // segment follows the last one.
    Generator h(AudioPullTimeStampGeneratorCreate());
    AudioTimeStamp sampleOnly{};
    sampleOnly.mSampleTime = 100;
    sampleOnly.mFlags = kSonorelTimeStampSampleTimeValid;
    AudioTimeStamp nothing{};
    ASSERT_EQ(AudioPullTimeStampGeneratorSetStartInputAtZero(h.get(), 0), kErrNone);
    ASSERT_EQ(AudioPullTimeStampGeneratorAddOutputTime(h.get(), &sampleOnly, 100, 1.0), kErrNone);
    ASSERT_EQ(AudioPullTimeStampGeneratorAddOutputTime(h.get(), &nothing, 100, 1.0), kErrNone);
    ASSERT_EQ(AudioPullTimeStampGeneratorAdvanceInputTime(h.get(), 150), kErrNone);
    AudioTimeStamp in{};
    ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(h.get(), 0, rate, &in), kErrNone);
    EXPECT_EQ(in.mSampleTime, 250.0);
    EXPECT_FALSE(in.mFlags & kSonorelTimeStampHostTimeValid);
}

TEST(PullTimeStampGenerator, CorrectionsOldSegmentsAndRefusals) {
    Generator g(AudioPullTimeStampGeneratorCreate());
    AudioTimeStamp in{};
    EXPECT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0, 48000, &in), kErrStateForbids);
    // Negative frames move where the next segment's input starts.
    ASSERT_EQ(Add(g.get(), 0, 0, 100, 1.0), kErrNone);
    ASSERT_EQ(Add(g.get(), 100, 0, -10, 2.0), kErrNone);
    ASSERT_EQ(Add(g.get(), 100, 1000, 100, 1.0), kErrNone);
    ASSERT_EQ(AudioPullTimeStampGeneratorAdvanceInputTime(g.get(), 80), kErrNone);
    ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0, 1e9, &in), kErrNone);
    EXPECT_EQ(in.mSampleTime, 80.0);
    EXPECT_EQ(in.mHostTime, 1000u);  // input 80 begins the third segment (100 - 20)
    // Far more segments than are kept: the recent ones still answer.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(Add(g.get(), 200 + 10.0 * i, 2000 + 10 * i, 10, 1.0), kErrNone);
    }
    ASSERT_EQ(AudioPullTimeStampGeneratorAdvanceInputTime(g.get(), 1000 - 80 + 5), kErrNone);  // input 1005
    ASSERT_EQ(AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0, 1e9, &in), kErrNone);
    EXPECT_EQ(in.mSampleTime, 1005.0);
    EXPECT_EQ(in.mHostTime, 2000u + 10 * 82 + 5);  // input 1005 is 5 frames into segment 82 (from input 1000)

    struct Refusal {
        const char* what;
        VYStatus got;
    };
    const Refusal refusals[] = {
        {"null generator", AudioPullTimeStampGeneratorReset(nullptr)},
        {"null stamp", AudioPullTimeStampGeneratorAddOutputTime(g.get(), nullptr, 10, 1.0)},
        {"rate 0", Add(g.get(), 0, 0, 10, 0.0)},
        {"rate NaN", Add(g.get(), 0, 0, 10, NAN)},
        {"frames infinite", Add(g.get(), 0, 0, INFINITY, 1.0)},
        {"advance NaN", AudioPullTimeStampGeneratorAdvanceInputTime(g.get(), NAN)},
        {"null output", AudioPullTimeStampGeneratorGenerateInputTime(g.get(), 0, 48000, nullptr)},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.got, kErrParam) << r.what;
    AudioPullTimeStampGeneratorDispose(nullptr);
}

}  // namespace
