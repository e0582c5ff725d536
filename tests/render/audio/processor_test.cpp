// The processor base: the input procedure's slices (events, time zero, the maximum frame
// count, misaligned buffers), silence when not started or when upstream fails, the chain
// pulling through its links, the latency pre-roll, render quality, event dispatch as a
// message, the property and parameter messages, layouts asked along the chain, and the
// sniffer with and without a downmixing submixer.
#include "render/audio/audio_context_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "host/audio/audio_units.h"
#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"
#include "tests/render/audio/engine_fixtures.h"

namespace {

using namespace engine_test;
using Sequence = std::vector<std::string>;

// An ID that is only carried in a payload and read back from the recorder, to show that it arrives
// unchanged.
constexpr OSType kTestMessageID = FourCC("tval");

// One source processor at position 0, fed by a supplier that records its pulls. The supplier and
// the message recorder append to the same sequence, so a test can compare the order of pulls and
// messages in a single list.
struct Base : testing::Test {
    TestChannel channel;
    RecordingSupplier supplier;
    Sequence sequence;
    ComponentInstance recorder = OpenMessageRecorder();
    TestProcessor* p = nullptr;

    void SetUp() override {
        p = channel.Add<TestProcessor>(0, kAudioContextProcessorIsSource);
        p->supplier = supplier.Record();
        // Both writers must share this one list. With a list each, the order between a pull and a
        // message would be lost.
        supplier.sequence = &sequence;
        Messages(recorder)->sequence = &sequence;
        // Two channels match the two-buffer lists that the tests of this fixture render into.
        p->SetAlignmentChannelCount(2);
        p->SetUsesAlignmentBuffer(true);
    }
    void TearDown() override { CloseComponent(recorder); }
    // Initialize has to come before Start. A fatal assertion in here returns from this helper
    // only, so the calling test goes on and fails at its next check.
    void Start(TestProcessor* q = nullptr) {
        q = q ? q : p;
        ASSERT_EQ(q->Initialize(), kErrNone);
        ASSERT_EQ(q->Start(nullptr, nullptr), kErrNone);
    }
    // Posts a value event for the recorder at a sample time. It is not delivered here: the message
    // shows up in the sequence when a later render reaches that time.
    VYStatus PostValue(SInt64 time, UInt32 value = 7, TestProcessor* q = nullptr) {
        // This payload ends with the call while the event is dispatched in a later render, so the
        // processor has to keep a copy of its own. The tests that read the value back depend on
        // that.
        const ValuePayload payload(kAudioContextMessageClassProperty, kTestMessageID, value, recorder);
        SInt64 t = time;
        return (q ? q : p)->ProcessorParameterMessage(
            kAudioContextMessageSet, kAudioContextParameterValueEvent, &t, nullptr,
            const_cast<AudioContextOpaquePayload*>(payload.Payload()));
    }
};

// The list is as the caller gave it: each buffer at its place with room for `frames`.
void ExpectListRestored(Planar& buffers, UInt32 frames) {
    // A slice after the first starts further into each buffer. A list left as the last slice had
    // it would show here as a moved pointer or a short byte size, and the caller would hand it on
    // wrongly in its next cycle.
    AudioBufferList* l = buffers.List();
    for (UInt32 c = 0; c < l->mNumberBuffers; ++c) {
        EXPECT_EQ(l->mBuffers[c].mData, buffers.Data(c)) << c;
        EXPECT_EQ(l->mBuffers[c].mDataByteSize, frames * 4) << c;
    }
}

// Each case renders one cycle and compares the pulls it was cut into with the expected list, then
// checks every sample, so a slice that is right in length but written to the wrong place fails
// too.
TEST_F(Base, SlicesAreCutAtEventsTimeZeroTheMaximumAndAlignmentBoundaries) {
    struct Case {
        const char* what;
        // The sample time at which the cycle starts; the event times in setup are on the same
        // scale.
        Float64 time;
        UInt32 frames;
        // Bytes by which the buffers start past a 16-byte boundary, at 4 bytes a frame.
        size_t misalignment;
        // Runs after Start and before the render, on the processor of the case.
        std::function<void(Base&)> setup;
        Sequence sequence;
        UInt32 silent;  // leading frames of silence
    };
    auto none = [](Base&) {};
    // The slices sum to the cycle less its silence. Starting 4 bytes past with an event at 1, one
    // frame leads to 8 bytes past, two more reach the boundary, and 512 - 3 = 509 remain. Starting
    // 12 bytes past with 3 silent frames, rendering begins at byte 24, so two frames reach 32 and
    // 512 - 5 = 507 remain.
    const Case cases[] = {
        {"one slice", 0, 512, 0, none, {"pull 512"}, 0},
        {"an event at 100 splits the pull into 100 and 412",
         0,
         512,
         0,
         [](Base& b) { b.PostValue(100); },
         {"pull 100", "message", "pull 412"},
         0},
        {"an event due before the cycle goes first",
         1000,
         512,
         0,
         [](Base& b) { b.PostValue(995); },
         {"message", "pull 512"},
         0},
        {"an event at the cycle's end waits", 0, 512, 0, [](Base& b) { b.PostValue(512); }, {"pull 512"}, 0},
        {"two events at one time come between the same slices",
         0,
         512,
         0,
         [](Base& b) {
             // The sequence notes a message without its value, so this case checks that both fall
             // between the slices and that no empty slice is pulled between them, not which of the
             // two goes first.
             b.PostValue(300, 1);
             b.PostValue(300, 2);
         },
         {"pull 300", "message", "message", "pull 212"},
         0},
        {"-300 with silence before time zero: 300 silent, 212 pulled",
         -300,
         512,
         0,
         [](Base& b) { b.p->SetSilenceBeforeTimeZero(true); },
         {"pull 212"},
         300},
        {"-300 without it: all pulled", -300, 512, 0, none, {"pull 512"}, 0},
        {"more than the 512 frames of the default maximum", 0, 1024, 0, none, {"pull 512", "pull 512"}, 0},
        {"a maximum of 200",
         0,
         512,
         0,
         [](Base& b) { b.p->SetMaxRenderFrames(200); },
         {"pull 200", "pull 200", "pull 112"},
         0},
        {"8 bytes past a boundary: 2 frames first", 0, 512, 8, none, {"pull 2", "pull 510"}, 0},
        {"4 bytes past and an event at 1",
         0,
         512,
         4,
         [](Base& b) { b.PostValue(1); },
         {"pull 1", "message", "pull 2", "pull 509"},
         0},
        {"12 bytes past after 3 silent frames",
         -3,
         512,
         12,
         [](Base& b) { b.p->SetSilenceBeforeTimeZero(true); },
         {"pull 2", "pull 507"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new channel, supplier and sequence for each case, so that no queued event, pull time
        // or setting carries over from the case before.
        TestChannel fresh;
        RecordingSupplier s;
        Sequence seq;
        s.sequence = &seq;
        // The recorder is shared by all cases, so it is pointed at the list of the current one.
        // Its stored messages are not cleared and pile up over the table.
        Messages(recorder)->sequence = &seq;
        // The fixture's pointer is redirected because Start, PostValue and the setups act on it.
        // It belongs to this iteration's channel, so nothing after the loop may use it.
        p = fresh.Add<TestProcessor>(0, kAudioContextProcessorIsSource);
        p->supplier = s.Record();
        p->SetAlignmentChannelCount(2);
        p->SetUsesAlignmentBuffer(true);
        Start();
        c.setup(*this);

        Planar buffers(2, c.frames, c.misalignment);
        const AudioTimeStamp ts = AtSample(c.time);
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, c.frames, buffers.List()), kErrNone);
        EXPECT_EQ(seq, c.sequence);
        // The supplier checks the buffers it is given, so this covers the short slices used to
        // reach a boundary as well as the long ones.
        EXPECT_TRUE(s.allAligned);
        // Even the cases with leading silence must leave the flag clear, since it speaks for the
        // whole buffer.
        EXPECT_FALSE(flags & kSonorelUnitRenderActionOutputIsSilence);
        ExpectListRestored(buffers, c.frames);
        for (size_t ch = 0; ch < 2; ++ch) {
            const std::vector<float> out = buffers.Channel(ch);
            for (UInt32 i = 0; i < c.frames; ++i) {
                // The supplier writes the sample time plus one, so the frame at time 0 holds 1 and
                // differs from silence. In the case at -300, frame 300 is the first one pulled and
                // holds -300 + 1 + 300 = 1.
                const float want = i < c.silent ? 0.0f : static_cast<float>(c.time + 1 + i);
                ASSERT_EQ(out[i], want) << "channel " << ch << " frame " << i;
            }
        }
        // The pull time ends at the end of the cycle however it was cut, silent frames included:
        // -300 + 512 = 212.
        EXPECT_EQ(p->PullTimeStamp().mSampleTime, c.time + c.frames);
    }
    // The events reached their target with the message's set flag, no time and no element.
    const auto& m = Messages(recorder)->messages;
    // The first message stored comes from the first case that posts, the event at 100 with the
    // default value 7.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].messageClass, kAudioContextMessageClassProperty);
    EXPECT_EQ(m[0].messageID, kTestMessageID);
    EXPECT_EQ(m[0].flags, kAudioContextMessageSet);
    EXPECT_EQ(m[0].value, 7u);
    EXPECT_FALSE(m[0].hasTime);
    EXPECT_FALSE(m[0].hasElement);
}

// A supplier may post for later in the cycle it renders (a queue it fills on the render
// thread): the next slice is cut at that event, not the next cycle.
TEST_F(Base, AnEventPostedWhileASliceRendersCutsALaterSliceOfTheCycle) {
    Start();
    // This event ends the first slice at 100. Without it the first pull would cover all 512 frames
    // and leave no later slice to cut.
    ASSERT_EQ(PostValue(100), kErrNone);
    // Calls are counted from 0, so the post happens inside the first pull, while the cycle is
    // under way. The remaining 412 frames are then cut at 300 into 200 and 212.
    supplier.onPull = [&](int call) {
        if (call == 0) PostValue(300);
    };
    Planar buffers(2, 512);
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrNone);
    EXPECT_EQ(sequence, (Sequence{"pull 100", "message", "pull 200", "message", "pull 212"}));
    ExpectListRestored(buffers, 512);
}

TEST_F(Base, NotStartedGivesSilenceAndStillAdvancesThePullTime) {
    Planar buffers(2, 512);
    // Filled with sound first, so that the zeros found later must have been written by the render.
    std::fill(buffers.Data(0), buffers.Data(0) + 512, 0.5f);
    const AudioTimeStamp ts = AtSample(4000);
    // Both cycles are given the time 4000, yet the pull time reads 512 and then 1024: while not
    // started it counts the frames asked for and does not take up the caller's time.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrNone);
        EXPECT_TRUE(flags & kSonorelUnitRenderActionOutputIsSilence);
        EXPECT_EQ(buffers.Channel(0), std::vector<float>(512, 0.0f));
        EXPECT_EQ(p->PullTimeStamp().mSampleTime, 512.0 * cycle);
    }
    // Initialized but not started: the same.
    ASSERT_EQ(p->Initialize(), kErrNone);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrNone);
    EXPECT_TRUE(flags & kSonorelUnitRenderActionOutputIsSilence);
    // The supplier must not have been asked in any of the three cycles.
    EXPECT_TRUE(supplier.times.empty());
    // A missing time stamp is an error of the caller and is reported, unlike not being started,
    // which is answered with silence.
    EXPECT_EQ(p->RenderInputProc(&flags, nullptr, 0, 512, buffers.List()), kErrParam);
}

TEST_F(Base, AFailureUpstreamLeavesTheRestSilentAndTheListAsItWas) {
    Start();
    PostValue(100);
    // Counted from 0: the pull of 100 frames works and the one of 412 fails.
    supplier.failAtCall = 1;
    Planar buffers(2, 512);
    // Sound left in the buffer would show if the frames after the failure were skipped and not
    // cleared.
    std::fill(buffers.Data(1), buffers.Data(1) + 512, 0.5f);
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    // The failure is not passed on. The caller gets a usable buffer and no error, with silence in
    // place of what could not be rendered.
    ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrNone);
    EXPECT_EQ(sequence, (Sequence{"pull 100", "message", "pull 412"}));
    ExpectListRestored(buffers, 512);
    const std::vector<float> out = buffers.Channel(1);
    for (UInt32 i = 0; i < 512; ++i)
        ASSERT_EQ(out[i], i < 100 ? static_cast<float>(i + 1) : 0.0f) << i;
    EXPECT_FALSE(flags & kSonorelUnitRenderActionOutputIsSilence);  // only part of it is
    EXPECT_EQ(p->PullTimeStamp().mSampleTime, 512);

    // A supplier that fails at once: all silence, flagged.
    supplier.failAtCall = static_cast<int>(supplier.times.size());
    flags = 0;
    ASSERT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrNone);
    EXPECT_TRUE(flags & kSonorelUnitRenderActionOutputIsSilence);
    EXPECT_EQ(buffers.Channel(0), std::vector<float>(512, 0.0f));
}

TEST_F(Base, AMisalignedBufferWithoutAnAlignmentBufferIsRefusedAndPutBack) {
    p->SetUsesAlignmentBuffer(false);
    Start();
    // 48 frames are 192 bytes, a multiple of 16, so the event itself causes no misalignment and
    // the refusal comes from the buffers' 8 bytes alone.
    PostValue(48);  // a slice of 48 frames keeps the rest on 16 bytes
    Planar buffers(2, 512, 8);
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    EXPECT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, buffers.List()), kErrParam);
    ExpectListRestored(buffers, 512);
    // Aligned buffers need none; buffers too small for the frames are refused.
    Planar aligned(2, 512);
    EXPECT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, aligned.List()), kErrNone);
    // The event at 48 still cuts this cycle, and there is no pull besides these two: the refused
    // render consumed neither the event nor any audio.
    EXPECT_EQ(supplier.frames, (std::vector<UInt32>{48, 464}));
    // 602 - 512 = 90 frames, or 360 bytes, which is 8 past a multiple of 16. Buffers that start
    // aligned can therefore still be refused because of where an event falls.
    PostValue(602);  // 90 frames in: the next slice would start 8 bytes past a boundary
    const AudioTimeStamp next = AtSample(512);
    EXPECT_EQ(p->RenderInputProc(&flags, &next, 0, 512, aligned.List()), kErrParam);
    ExpectListRestored(aligned, 512);
    // 400 bytes hold 100 frames and 512 need 2048. One short buffer is enough to refuse the whole
    // list.
    aligned.List()->mBuffers[1].mDataByteSize = 400;
    EXPECT_EQ(p->RenderInputProc(&flags, &ts, 0, 512, aligned.List()), kErrParam);
}

TEST_F(Base, TheChainPullsThroughItsLinks) {
    // A source at 0, a processor at 5 that pulls; linked as a channel links them.
    auto* puller = channel.Add<TestProcessor>(5, kAudioContextProcessorPullsInput);
    // Positions 5 and 7 leave gaps, so linking has to join the nearest occupied positions and not
    // merely adjacent numbers.
    auto* other = channel.Add<TestProcessor>(7, kAudioContextProcessorPullsInput);
    channel.LinkProcessors();
    EXPECT_EQ(puller->Upstream(), p);
    EXPECT_EQ(p->Downstream(), puller);
    EXPECT_EQ(other->Upstream(), puller);
    EXPECT_EQ(puller->Downstream(), other);
    Start();
    Start(puller);
    Start(other);
    // Posted on the last processor, yet seen in the source's pulls: a slice cut at one processor
    // is asked for in that same length all the way up the chain.
    PostValue(100, 1, other);
    Planar buffers(2, 512);
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(other->Render(&flags, &ts, 0, 512, buffers.List()), kErrNone);
    EXPECT_EQ(sequence, (Sequence{"pull 100", "message", "pull 412"}));
    // The supplier's value for frame 511 is 511 + 1, so its audio came through both links
    // unchanged.
    EXPECT_EQ(buffers.Channel(0)[511], 512.0f);

    // Taken out, its neighbours are linked to each other.
    channel.UnlinkProcessor(5);
    EXPECT_EQ(other->Upstream(), p);
    EXPECT_EQ(p->Downstream(), other);
    channel.LinkProcessor(5);
    EXPECT_EQ(other->Upstream(), puller);
    EXPECT_EQ(puller->Upstream(), p);
}

TEST_F(Base, MaximumFramesDefaultTo512AndGoUpstream) {
    auto* puller = channel.Add<TestProcessor>(3, kAudioContextProcessorPullsInput);
    channel.LinkProcessors();
    UInt32 frames = 0;
    ASSERT_EQ(puller->GetMaxRenderFrames(&frames), kErrNone);
    EXPECT_EQ(frames, 512u);
    // Set on the processor downstream and read back from the source, which must be ready for as
    // many frames as may be pulled from it.
    ASSERT_EQ(puller->SetMaxRenderFrames(1024), kErrNone);
    p->GetMaxRenderFrames(&frames);
    EXPECT_EQ(frames, 1024u);
    // Zero is accepted but does not bring back the default: the source keeps 1024 and does not
    // return to 512.
    ASSERT_EQ(puller->SetMaxRenderFrames(0), kErrNone);  // 0: the processor's own value
    p->GetMaxRenderFrames(&frames);
    EXPECT_EQ(frames, 1024u);
}

// Follows a requested quality from the message to the unit. The value the processor remembers and
// the value the unit is given can differ, so both are checked.
TEST(ProcessorUnit, RenderQualityReachesTheUnitAsRequestedOrByDefault) {
    struct Case {
        const char* what;
        bool initialized;
        UInt32 defaultQuality, requested;
        // One when the message goes straight to the unit, 0 when it is held back or not passed on.
        int setsBefore;  // quality sets on the unit by the message
        UInt32 quality;  // the unit's quality after Initialize
    };
    // Both special values are resolved by the processor before the unit sees them: 32768 turns
    // into 64 on the unit, and a default of never leaves the unit's quality at 0 whatever is
    // requested.
    const Case cases[] = {
        {"32768 on an uninitialized processor: the default, 64", false, kAudioContextDefaultQuality, 32768, 1,
         64},
        {"a value on an uninitialized processor", false, kAudioContextDefaultQuality, 100, 1, 100},
        {"a value on an initialized one waits for the next initialization", true, kAudioContextDefaultQuality,
         100, 0, 100},
        {"a processor whose default says never", false, kAudioContextQualityNeverSet, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SonorelUnit unit = OpenFakeUnit();
        {
            // The inner scope ends the processor before its unit is closed.
            TestProcessor q(nullptr, 5, kAudioContextProcessorWrapsUnit, unit);
            q.SetDefaultQuality(c.defaultQuality);
            if (c.initialized) {
                ASSERT_EQ(q.Initialize(), kErrNone);
                // Initialize may have set a quality itself. Clearing both fields leaves only what
                // the message does to be counted.
                Fake(unit)->qualitySets = 0;
                Fake(unit)->quality = 0;
            }
            UInt32 value = c.requested;
            ASSERT_EQ(q.ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyQuality,
                                                 nullptr, &value),
                      kErrNone);
            EXPECT_EQ(Fake(unit)->qualitySets, c.setsBefore);
            if (c.initialized) {
                // A value that waits is applied by Initialize, so the processor has to be taken
                // down and initialized again for it to reach the unit.
                ASSERT_EQ(q.Uninitialize(), kErrNone);
            }
            ASSERT_EQ(q.Initialize(), kErrNone);
            EXPECT_EQ(Fake(unit)->quality, c.quality);
            UInt32 got = 0;
            q.ProcessorPropertyMessage(kAudioContextMessageGet, kAudioContextPropertyQuality, nullptr, &got);
            // Get answers with the value requested, not the one resolved: after asking for 32768
            // it reads 32768 although the unit runs at 64.
            EXPECT_EQ(got, c.requested);
        }
        CloseComponent(unit);
    }
}

// The latency is rendered once and thrown away, and from then on each requested time is moved
// ahead by it, so that the output lines up with what was asked for.
TEST(ProcessorUnit, LatencyIsRenderedAheadOnceThenAddedToEveryTime) {
    SonorelUnit unit = OpenFakeUnit();
    // In seconds. The frame count follows from the rate of the format set next: 0.001 * 48000 =
    // 48.
    Fake(unit)->latency = 0.001;
    Fake(unit)->format = Canonical(1, 48000);  // 48 frames of latency
    TestProcessor q(nullptr, 5, kAudioContextProcessorWrapsUnit, unit);
    ASSERT_EQ(q.Initialize(), kErrNone);
    Planar buffers(1, 512);
    // Reset gives the list back its full buffers before each render.
    auto render = [&](Float64 t) {
        const AudioTimeStamp ts = AtSample(t);
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(q.Render(&flags, &ts, 0, 512, buffers.Reset()), kErrNone);
    };
    // Undecided: no pre-roll (the rate processors of other tests decide it when they run
    // first in this process).
    if (AudioContextProcessor::LatencyPullSetting() == 0xFFFFFFFF) {
        render(1000);
        EXPECT_EQ(Fake(unit)->renderTimes, (std::vector<Float64>{1000}));
    }

    // The setting belongs to the process and the first decision holds. If another test came first
    // this call returns false, and the rest of the test is valid only if that decision was also
    // for the pull.
    if (!AudioContextProcessor::DecideLatencyPull(true)) {
        ASSERT_EQ(AudioContextProcessor::LatencyPullSetting(), 1u) << "decided elsewhere in this process";
    }
    EXPECT_FALSE(AudioContextProcessor::DecideLatencyPull(false));  // decided once
    Fake(unit)->renderTimes.clear();
    Fake(unit)->renderFrames.clear();
    // The first render asks the unit for 48 frames at 1512 and then 512 at 1512 + 48 = 1560. The
    // second needs no pre-roll and goes to 2024 + 48 = 2072.
    render(1512);
    render(2024);
    EXPECT_EQ(Fake(unit)->renderTimes, (std::vector<Float64>{1512, 1560, 2072}));
    EXPECT_EQ(Fake(unit)->renderFrames, (std::vector<UInt32>{48, 512, 512}));
    EXPECT_EQ(q.LatencyFrames(), 48u);
    // The fake unit writes the time it was asked for, so the buffer's first frame is at 2072 and
    // the pre-roll left nothing in it.
    EXPECT_EQ(buffers.Channel(0)[0], 2072.0f);

    // A reset measures again.
    Fake(unit)->renderTimes.clear();
    // Reset drops the measured latency as well as resetting the unit, so the next render rolls
    // ahead again: 48 frames at 0, then the buffer at 48.
    ASSERT_EQ(q.Reset(nullptr), kErrNone);
    EXPECT_EQ(Fake(unit)->resets, 1);
    render(0);
    EXPECT_EQ(Fake(unit)->renderTimes, (std::vector<Float64>{0, 48}));

    // A processor that never measures renders at the time asked.
    TestProcessor never(nullptr, 6,
                        kAudioContextProcessorWrapsUnit | kAudioContextProcessorNeverMeasureLatency, unit);
    ASSERT_EQ(never.Initialize(), kErrNone);
    Fake(unit)->renderTimes.clear();
    const AudioTimeStamp ts = AtSample(100);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(never.Render(&flags, &ts, 0, 512, buffers.Reset()), kErrNone);
    EXPECT_EQ(Fake(unit)->renderTimes, (std::vector<Float64>{100}));
    CloseComponent(unit);
}

TEST_F(Base, DispatchingAValueEventSendsItsMessage) {
    // Every field differs from zero, so an element lost or only partly copied on the way would not
    // compare equal.
    const AudioContextElement element{kAudioContextElementSize, 7, kAudioContextScopeInput, 3};
    struct Case {
        const char* what;
        UInt32 type;
        std::vector<UInt32> payload;  // empty: none
        VYStatus status;
        bool delivered, withElement;
    };
    // Six words without an element. The second payload carries its element in words 6 to 9, ten
    // words in all.
    ValuePayload plain(kAudioContextMessageClassParameter, FourCC("aecm"), 42, recorder);
    ValuePayload addressed(kAudioContextMessageClassParameter, FourCC("aecm"), 42, recorder, &element);
    // Cut to five words, with the size word set to match: 5 * 4 = 20 bytes. The payload is
    // consistent with itself, and is refused because a value message needs the sixth word.
    std::vector<UInt32> shortPayload(plain.words, plain.words + 5);
    shortPayload[0] = 20;
    std::vector<UInt32> noElement(addressed.words, addressed.words + 10);
    // The four element words are still present, so the size word alone decides whether the message
    // is given an element.
    noElement[6] = 0;  // the element's size word is 0: no element
    const Case cases[] = {
        {"a value event", kAudioContextEventValue, {plain.words, plain.words + 6}, kErrNone, true, false},
        {"a value event for an element",
         kAudioContextEventValue,
         {addressed.words, addressed.words + 10},
         kErrNone,
         true,
         true},
        {"an element of size word 0 is none", kAudioContextEventValue, noElement, kErrNone, true, false},
        {"a ramp event is not the base's",
         kAudioContextEventRamp,
         {plain.words, plain.words + 6},
         kErrUnimplemented,
         false,
         false},
        {"no payload", kAudioContextEventValue, {}, kErrParam, false, false},
        {"a payload too short for its words", kAudioContextEventValue, shortPayload, kErrParam, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages(recorder)->messages.clear();
        AudioContextScheduledTaskEvent event;
        // An empty vector in the table means no payload, which is passed as a null pointer.
        event.SetEvent(c.type, 0,
                       c.payload.empty()
                           ? nullptr
                           : reinterpret_cast<const AudioContextOpaquePayload*>(c.payload.data()));
        EXPECT_EQ(p->DispatchScheduledEvent(&event, 0), c.status);
        const auto& got = Messages(recorder)->messages;
        // A refused event must send nothing at all, not a message with default values.
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        if (!c.delivered) continue;
        EXPECT_EQ(got[0].messageClass, kAudioContextMessageClassParameter);
        EXPECT_EQ(got[0].messageID, FourCC("aecm"));
        EXPECT_EQ(got[0].value, 42u);
        EXPECT_EQ(got[0].flags, kAudioContextMessageSet);
        EXPECT_EQ(got[0].hasElement, c.withElement);
        if (c.withElement) {
            EXPECT_EQ(std::memcmp(&got[0].element, &element, sizeof element), 0);
        }
    }
    // A null event is refused like a missing payload.
    EXPECT_EQ(p->DispatchScheduledEvent(nullptr, 0), kErrParam);
}

// The rows share one processor and depend on their order: the first flush has to run before a post
// creates the queue, and the two accepted posts leave the events that are examined after the loop.
TEST_F(Base, ParameterMessagesScheduleAndFlushEvents) {
    SInt64 time = 10;
    const ValuePayload payload(kAudioContextMessageClassProperty, kTestMessageID, 1, recorder);
    auto* data = const_cast<AudioContextOpaquePayload*>(payload.Payload());
    struct Case {
        const char* what;
        UInt32 flags, id;
        SInt64* time;
        VYStatus status;
    };
    const Case cases[] = {
        {"'aefl' before any queue", kAudioContextMessageSet, kAudioContextParameterFlush, &time, kErrNone},
        {"'aepv' without the set flag", 0, kAudioContextParameterValueEvent, &time, kErrNeededObjectMissing},
        {"'aepv' without a time", kAudioContextMessageSet, kAudioContextParameterValueEvent, nullptr,
         kErrNeededObjectMissing},
        {"'aepv'", kAudioContextMessageSet, kAudioContextParameterValueEvent, &time, kErrNone},
        {"'aepr'", kAudioContextMessageSet, kAudioContextParameterRampEvent, &time, kErrNone},
        {"'aefl' without the set flag", kAudioContextMessageGet, kAudioContextParameterFlush, &time,
         kErrNeededObjectMissing},
        {"'auts'", kAudioContextMessageSet, kAudioContextParameterTimeStamps, &time, kErrUnimplemented},
        {"another ID", kAudioContextMessageSet, FourCC("zzzz"), &time, kErrParam},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p->ProcessorParameterMessage(c.flags, c.id, c.time, nullptr, data), c.status) << c.what;
    // The queue is there now because the accepted posts needed one.
    AudioContextScheduledTaskQueue* queue = p->Queue();
    ASSERT_NE(queue, nullptr);
    // Posted events are not on the active list until they are migrated, so without this call
    // ActiveHead would not show them.
    queue->MigratePostingToActive();
    auto* first = static_cast<AudioContextScheduledTaskEvent*>(queue->ActiveHead());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_type, kAudioContextEventValue);
    // Both events are at time 10, so their order in the list is the order of posting.
    EXPECT_EQ(static_cast<AudioContextScheduledTaskEvent*>(first->m_next)->m_type, kAudioContextEventRamp);
    // A flush at 5 cancels both (posted before it, at or after its time).
    SInt64 at = 5;
    ASSERT_EQ(p->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &at, nullptr,
                                           nullptr),
              kErrNone);
    queue->MigratePostingToActive();
    EXPECT_EQ(queue->ActiveHead(), nullptr);
}

TEST_F(Base, PropertyMessagesOfTheBase) {
    SonorelUnit unit = OpenFakeUnit();
    {
        // It wraps a unit but neither pulls nor is a source, which the sniffer row needs in order
        // to be refused.
        TestProcessor withUnit(&channel, 4, kAudioContextProcessorWrapsUnit, unit);
        UInt32 frames = 0;
        UInt8 one = 1;
        // The same channels and rate in two arrangements, so the refusal of the second can only be
        // due to its interleaving.
        AudioStreamBasicDescription planar = Canonical(3, 44100), interleaved{};
        InitializeCanonicalStreamFormat(3, 44100, true, &interleaved);
        struct Case {
            const char* what;
            AudioContextProcessor* q;
            UInt32 flags, id;
            void* data;
            VYStatus status;
        };
        // The rows run in order on shared state. The refused interleaved format comes before the
        // accepted planar one, and the refused get of the sync value after its set, so the checks
        // behind the loop see what the accepted rows left.
        const Case cases[] = {
            {"'pnam'", p, 0, kAudioContextPropertyName, nullptr, kErrNone},
            {"'siph'", p, 0, kAudioContextPropertySiph, nullptr, kErrNone},
            {"'maxf' without a unit", p, kAudioContextMessageGet, kAudioContextPropertyMaxFrames, &frames,
             kErrNone},
            {"'maxf' set", &withUnit, kAudioContextMessageSet, kAudioContextPropertyMaxFrames, &frames,
             kErrParam},
            {"'sfmt' without a unit", p, kAudioContextMessageSet, kAudioContextPropertyStreamFormat, &planar,
             kErrNone},
            {"'sfmt' not canonical", &withUnit, kAudioContextMessageSet, kAudioContextPropertyStreamFormat,
             &interleaved, kErrNeededObjectMissing},
            {"'sfmt'", &withUnit, kAudioContextMessageSet, kAudioContextPropertyStreamFormat, &planar, kErrNone},
            {"'sfmt' neither get nor set", &withUnit, 0, kAudioContextPropertyStreamFormat, &planar,
             kErrParam},
            {"'sync' set", p, kAudioContextMessageSet, kAudioContextPropertySync, &one, kErrNone},
            {"'sync' get", p, kAudioContextMessageGet, kAudioContextPropertySync, &one, kErrParam},
            {"'aess' on a processor that neither pulls nor is a source", &withUnit, kAudioContextMessageSet,
             kAudioContextPropertySniffer, nullptr, kErrParam},
            {"another ID", p, kAudioContextMessageGet, FourCC("zzzz"), &frames, kErrParam},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.q->ProcessorPropertyMessage(c.flags, c.id, nullptr, c.data), c.status) << c.what;
        // The set stored the byte 1, and the refused get after it changed nothing.
        EXPECT_EQ(p->Sync(), 1);
        EXPECT_EQ(Fake(unit)->format.mChannelsPerFrame, 3u);
        ASSERT_EQ(withUnit.ProcessorPropertyMessage(kAudioContextMessageGet, kAudioContextPropertyMaxFrames,
                                                    nullptr, &frames),
                  kErrNone);
        EXPECT_EQ(frames, 512u);

        // A refused format leaves an initialized processor's unit initialized.
        ASSERT_EQ(withUnit.Initialize(), kErrNone);
        // Puts the unit itself in the initialized state, so that the checks below speak about what
        // SetFormat does to it.
        SonorelUnitInitialize(unit);
        // With the rate cleared, the 44100 read at the end can come only from a format set after
        // this line.
        Fake(unit)->format.mSampleRate = 0;
        EXPECT_EQ(withUnit.SetFormat(kAudioContextScopeBoth, 0, &interleaved), kErrNeededObjectMissing);
        // Changing a format may need the unit uninitialized for a moment. It must be initialized
        // again on the way out whether the format was refused, as here, or taken, as in the next
        // call.
        EXPECT_TRUE(Fake(unit)->initialized);
        EXPECT_EQ(withUnit.SetFormat(kAudioContextScopeInput, 0, &planar), kErrNone);
        EXPECT_TRUE(Fake(unit)->initialized);
        AudioStreamBasicDescription got{};
        ASSERT_EQ(withUnit.GetFormat(kAudioContextScopeOutput, 0, &got), kErrNone);
        EXPECT_EQ(got.mSampleRate, 44100);
        EXPECT_EQ(p->GetFormat(kAudioContextScopeOutput, 0, &got), kErrNeededObjectMissing);  // no unit
    }
    CloseComponent(unit);
}

// A processor without a layout of its own passes the question to a neighbour: below for its input,
// above for its output. The rows check where the question ends up and that it does not go round in
// a circle.
TEST(ProcessorLayout, LayoutsAreAskedOfTheNeighboursAlongTheChain) {
    TestChannel channel;
    auto* source = channel.Add<TestProcessor>(0, kAudioContextProcessorIsSource);
    auto* five = channel.Add<TestProcessor>(5, kAudioContextProcessorPullsInput);
    auto* six = channel.Add<TestProcessor>(6, kAudioContextProcessorPullsInput);
    AudioChannelLayout* out = nullptr;
    // Nobody answers: no layout, and the two base processors asking each other end.
    EXPECT_EQ(five->GetLayout(kAudioContextScopeOutput, 0, &out), kErrNeededObjectMissing);
    EXPECT_EQ(out, nullptr);
    // From here on the source is the one processor that can answer, so each layout found must have
    // travelled from it.
    source->layout = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    struct Case {
        const char* what;
        TestProcessor* q;
        UInt32 scope;
        VYStatus status;
    };
    // For the second row, 5 asks 6 for its input layout, 6 asks downwards, and the source answers.
    // The last row fails because no processor above 6 can be asked.
    const Case cases[] = {
        {"5's input: the output of what is below", five, kAudioContextScopeInput, kErrNone},
        {"5's output: 6's input, which 6 asks below (not of 5 again)", five, kAudioContextScopeOutput, kErrNone},
        {"6's input", six, kAudioContextScopeInput, kErrNone},
        {"6's output: nothing above", six, kAudioContextScopeOutput, kErrNeededObjectMissing},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.q->GetLayout(c.scope, 0, &out), c.status) << c.what;
        // The caller owns each layout it gets. The failing row comes through here too, so a failed
        // GetLayout has to leave null in out, the previous layout having been freed already.
        StreamLayoutPtr owned(out);
        if (c.status == kErrNone) {
            EXPECT_TRUE(AudioChannelLayoutsAreEquivalent(out, source->layout.get())) << c.what;
        }
    }
    // The channel without an element: the highest processor's output side.
    six->format = Canonical(2, 32000);
    AudioStreamBasicDescription f{};
    ASSERT_EQ(channel.GetFormat(nullptr, &f), kErrNone);
    EXPECT_EQ(f.mSampleRate, 32000);
    // Neither position holds a processor.
    AudioContextElement bad{kAudioContextElementSize, 11, 0, 0}, empty{kAudioContextElementSize, 9, 0, 0};
    EXPECT_EQ(channel.GetFormat(&bad, &f), kErrParam);
    EXPECT_EQ(channel.GetFormat(&empty, &f), kErrParam);
    // Asking a vacant position for its layout succeeds with a null result, whereas asking it for
    // its format is an error. Callers have to test the pointer and not just the status.
    EXPECT_EQ(channel.GetLayout(&empty, &out), kErrNone);
    EXPECT_EQ(out, nullptr);
}

// ---- The sniffer -------------------------------------------------------------------

struct Observed {
    std::vector<std::vector<float>> channels;
    // Kept only to be compared with the rendered list; the audio is copied into channels.
    const AudioBufferList* list = nullptr;
    int formats = 0;
    Float64 rate = 0;
    // In these tests 0 is recorded when another sniffer takes over, and 1 when the sniffer is
    // removed or dropped by a reset.
    std::vector<int> disposals;  // the `full` argument of each
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                           AudioBufferList* list, UInt32) {
        auto* o = static_cast<Observed*>(refCon);
        o->list = list;
        // Only the latest render is kept, so a test that clears the channels itself can tell
        // whether another render was observed.
        o->channels.clear();
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            const auto* d = static_cast<const float*>(list->mBuffers[b].mData);
            o->channels.emplace_back(d, d + frames);
        }
        return kErrNone;
    }
    static void Format(Float64 rate, void* refCon) {
        auto* o = static_cast<Observed*>(refCon);
        ++o->formats;
        o->rate = rate;
    }
    static void Dispose(void* refCon, Boolean full) {
        static_cast<Observed*>(refCon)->disposals.push_back(full);
    }
    // The record points at this object, which must therefore stay at its address for as long as
    // the sniffer is installed.
    AudioContextSnifferRecord Record(const AudioChannelLayout* layout) {
        return {this, 0, layout, 0, 0, &Render, &Format, &Dispose};
    }
};

// A started source of constant channels (channel k holds values[k]) in a running channel.
struct Sniffing : testing::Test {
    // A list, because installed sniffers and the references from NewObserver point at its
    // elements; adding another to a vector could move them.
    std::list<Observed> observers;  // outlive the processors, whose sniffers call them to the end
    TestChannel channel;
    TestProcessor* source = nullptr;
    std::vector<float> values;

    // Takes the value for each buffer from the vector by index, so there must be at least as many
    // values as channels.
    static VYStatus Constant(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                             UInt32 n, AudioBufferList* list) {
        auto* v = static_cast<std::vector<float>*>(refCon);
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            std::fill_n(static_cast<float*>(list->mBuffers[b].mData), n, (*v)[b]);
        return kErrNone;
    }
    // Prepares everything a sniffer needs to be installed on: a layout and format to compare with
    // the requested layout, a started source and a running channel.
    void Make(std::vector<SonorelChannelLabel> labels, std::vector<float> v) {
        // Called again for every case of the relabelling test, so a repeated registration has to
        // succeed as well.
        ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
        // Moved into the fixture before the supplier is set up, because the supplier keeps a
        // pointer to this member and reads it in each render.
        values = std::move(v);
        source = channel.Add<TestProcessor>(0, kAudioContextProcessorIsSource);
        source->layout = LayoutOf(labels);
        source->format = Canonical(static_cast<UInt32>(labels.size()), 48000);
        source->supplier = {kAudioContextSupplierSize, 0, &Constant, &values};
        ASSERT_EQ(source->Initialize(), kErrNone);
        ASSERT_EQ(source->Start(nullptr, nullptr), kErrNone);
        channel.SetRunning(true);
    }
    Observed& NewObserver() { return observers.emplace_back(); }
    // A null record is allowed and asks for removal.
    VYStatus Install(AudioContextSnifferRecord* record) {
        return source->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer,
                                                nullptr, record);
    }
    void Render(Planar& buffers, UInt32 frames = 512) {
        const AudioTimeStamp ts = AtSample(0);
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(source->Render(&flags, &ts, 0, frames, buffers.Reset()), kErrNone);
    }
};

TEST_F(Sniffing, TheProcessorsOwnLayoutNeedsNoSubmixer) {
    Make({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right}, {0.25f, -0.5f});
    Observed& o = NewObserver();
    const StreamLayoutPtr stereo = TagLayout(kSonorelChannelLayoutTag_Stereo);  // the same channels, by tag
    AudioContextSnifferRecord record = o.Record(stereo.get());
    ASSERT_EQ(Install(&record), kErrNone);
    EXPECT_TRUE(source->SnifferInstalled());
    EXPECT_FALSE(source->SnifferUsesSubmixer());
    // The format callback is called once by the installation itself, before any audio is rendered.
    EXPECT_EQ(o.formats, 1);
    EXPECT_EQ(o.rate, 48000);
    Planar buffers(2, 512);
    Render(buffers);
    // The observer is given the very list that was rendered into, not a copy, which is possible
    // only because no conversion is needed.
    EXPECT_EQ(o.list, buffers.List());
    ASSERT_EQ(o.channels.size(), 2u);
    EXPECT_EQ(o.channels[1], std::vector<float>(512, -0.5f));
}

// The gains the host's mix map gives from each input channel to each output channel.
std::vector<float> MixMap(const AudioChannelLayout* in, const AudioChannelLayout* out) {
    const AudioMixMapLayouts layouts{in, out};
    // The count comes from the channel descriptions, so both layouts must list their channels. One
    // given only as a tag would count as none.
    std::vector<float> gains(in->mNumberChannelDescriptions * out->mNumberChannelDescriptions);
    UInt32 size = static_cast<UInt32>(gains.size() * 4);
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size,
                                     gains.data()),
              kErrNone);
    return gains;
}

TEST_F(Sniffing, StereoToMonoGoesThroughASubmixerWithTheHostsMixMapGains) {
    const StreamLayoutPtr stereo = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    const StreamLayoutPtr mono = LayoutOf({kSonorelChannelLabel_Mono});
    // Unequal values of opposite sign make a lost or swapped channel visible. If both gains were
    // some g, the mix would be 0.75g - 0.25g = 0.5g.
    Make({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right}, {0.75f, -0.25f});
    Observed& o = NewObserver();
    AudioContextSnifferRecord record = o.Record(mono.get());
    ASSERT_EQ(Install(&record), kErrNone);
    EXPECT_TRUE(source->SnifferUsesSubmixer());
    Planar buffers(2, 512);
    Render(buffers);
    const std::vector<float> gains = MixMap(stereo.get(), mono.get());
    ASSERT_EQ(o.channels.size(), 1u);
    for (float v : o.channels[0])
        ASSERT_NEAR(v, gains[0] * 0.75f + gains[1] * -0.25f, 1e-6);
    // The processor's own audio is untouched.
    EXPECT_EQ(buffers.Channel(0), std::vector<float>(512, 0.75f));

    // Removing it: the dispose callback hears of it, and the render no longer observes.
    o.channels.clear();
    AudioContextSnifferRecord none = o.Record(nullptr);
    // The null render callback makes this a removal. The null layout does not matter then,
    // although it is refused when a render callback is present.
    none.render = nullptr;
    ASSERT_EQ(Install(&none), kErrNone);
    EXPECT_EQ(o.disposals, std::vector<int>{1});
    EXPECT_FALSE(source->SnifferInstalled());
    EXPECT_FALSE(source->SnifferUsesSubmixer());
    Render(buffers);
    EXPECT_TRUE(o.channels.empty());
}

// Some channels of the source have no counterpart in the requested layout. Each case states where
// such a channel must end up, as a matrix of gains, and the observed mix is compared with it.
TEST_F(Sniffing, TheSubmixersInputIsRelabelledForTheRequestedLayout) {
    constexpr SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                                C = kSonorelChannelLabel_Center, LFE = kSonorelChannelLabel_LFEScreen,
                                LFE2 = kSonorelChannelLabel_LFE2;
    const SonorelChannelLabel D0 = kSonorelChannelLabel_Discrete_0, D1 = D0 + 1, D2 = D0 + 2;
    const float h = kMonoToStereoGain;
    struct Case {
        const char* what;
        std::vector<SonorelChannelLabel> input, requested;
        std::vector<float> gains;  // input channel i to output channel j, row by row
    };
    // Read each matrix a row per input. In the discrete case the third row is 1, 0: channel 2
    // wraps round to output 0, giving 0.001 + 0.1 = 0.101 there and 0.01 on output 1.
    const Case cases[] = {
        {"a low-frequency channel the request lacks is taken as the centre",
         {L, R, LFE},
         {L, R},
         {1, 0, 0, 1, h, h}},
        {"discrete channels fold onto the requested count", {D0, D1, D2}, {D0, D1}, {1, 0, 0, 1, 1, 0}},
        {"a second low-frequency channel goes to the first",
         {L, R, LFE2},
         {L, R, LFE},
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"and without one, to the centre surround", {L, R, LFE2}, {L, R}, {1, 0, 0, 1, h, h}},
        {"a centre onto stereo as the mix map has it", {L, R, C}, {L, R}, {1, 0, 0, 1, h, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each input is ten times the one before, so a wrong sum tells which channel is missing or
        // misplaced.
        std::vector<float> in;
        for (size_t i = 0; i < c.input.size(); ++i)
            in.push_back(std::pow(10.0f, static_cast<float>(i)) / 1000);  // 0.001, 0.01, 0.1
        // The previous source and its sniffer have to go before Make adds another at position 0.
        // Their observer stays in the list, where a late dispose call can still reach it.
        channel.DisposeProcessors();
        Make(c.input, in);
        Observed& o = NewObserver();
        const StreamLayoutPtr requested = LayoutOf(c.requested);
        AudioContextSnifferRecord record = o.Record(requested.get());
        ASSERT_EQ(Install(&record), kErrNone);
        ASSERT_TRUE(source->SnifferUsesSubmixer());
        Planar buffers(static_cast<UInt32>(c.input.size()), 256);
        Render(buffers, 256);
        ASSERT_EQ(o.channels.size(), c.requested.size());
        for (size_t j = 0; j < c.requested.size(); ++j) {
            float want = 0;
            for (size_t i = 0; i < c.input.size(); ++i)
                want += c.gains[i * c.requested.size() + j] * in[i];
            // The inputs are constant, so one frame well inside the buffer stands for the others.
            EXPECT_NEAR(o.channels[j][100], want, 1e-6) << "output " << j;
        }
    }
}

TEST_F(Sniffing, InstallingChecksItsRecordAndAReplacedSnifferIsDisposed) {
    Make({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right}, {0.5f, 0.5f});
    Observed& first = NewObserver();
    Observed& second = NewObserver();
    const StreamLayoutPtr stereo = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    // Each record has exactly one thing wrong with it: the first lacks a layout, the second has a
    // nonzero value in a field that must be zero.
    AudioContextSnifferRecord noLayout = first.Record(nullptr), nonZero = first.Record(stereo.get());
    nonZero.mustBeZero = 1;
    EXPECT_EQ(Install(&noLayout), kErrParam);
    EXPECT_EQ(Install(&nonZero), kErrParam);
    EXPECT_FALSE(source->SnifferInstalled());
    EXPECT_EQ(Install(nullptr), kErrNone);  // removing none

    AudioContextSnifferRecord a = first.Record(stereo.get()), b = second.Record(stereo.get());
    ASSERT_EQ(Install(&a), kErrNone);
    ASSERT_EQ(Install(&b), kErrNone);
    // The replaced sniffer is told of it at once, with 0 because the new one takes its place.
    EXPECT_EQ(first.disposals, std::vector<int>{0});
    Planar buffers(2, 64);
    Render(buffers, 64);
    // Only the second observer sees the render, so the first was really taken out and not just
    // notified.
    EXPECT_TRUE(first.channels.empty());
    EXPECT_EQ(second.channels.size(), 2u);

    // A processor whose format cannot be read loses its sniffer at the next reset.
    source->format = AudioStreamBasicDescription{};
    EXPECT_EQ(source->ResetSniffer(true), kErrStateForbids);
    EXPECT_FALSE(source->SnifferInstalled());
    // Reported with 1, as in a removal on request, since no other sniffer follows.
    EXPECT_EQ(second.disposals, std::vector<int>{1});
}

}  // namespace
