// The tween media handler on tween movies from our atom writers: targets found through 'ssrc'
// references and input maps, values delivered at idle (and "no value" once), samples queued ahead
// on receivers that take queued tweens (once each, forwards and backwards, the cache growing), each
// queued tween handed back once however the queue ends, compressed samples and their bad sizes,
// edits of rate 0, and the step times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/tween/tween.h"
#include "media/tween/tween_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tween_movies.h"

namespace {

using vistrel::test::Stored16;
using vistrel::test::Stored32;
using vistrel::test::TweenInput;
using vistrel::test::TweenMovie;
using vistrel::test::TweenReceiver;
using vistrel::test::TweenReceiverLog;
using vistrel::test::TweenSample;

// A sample of `duration` whose tween 1 is a long from 0 to the duration (its value is the time
// into the sample) and tween 2 a long from 1000 to 1000 + the duration.
std::vector<UInt8> RampSample(TimeValue duration) {
    TweenSample s;
    s.Add(1, kTweenTypeLong, Stored32({0, duration}));
    s.Add(2, kTweenTypeLong, Stored32({1000, 1000 + duration}));
    return s.Bytes();
}

SInt32 Native32(const std::vector<UInt8>& b) {
    SInt32 v = 0;
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}

class TweenHandler : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    // A movie (scale 600, media scale 600) of `count` ramp samples of `duration`.
    void Make(int count, TimeValue duration, OSType compressor = 0) {
        m = std::make_unique<TweenMovie>(dir.Join("tween.mov"), 600, 600);
        std::vector<std::pair<std::vector<UInt8>, TimeValue>> samples;
        for (int i = 0; i < count; ++i) samples.push_back({RampSample(duration), duration});
        ASSERT_TRUE(m->AddTweenTrack(samples, compressor));
        h = m->TweenHandler();
        ASSERT_NE(h, nullptr);
    }
    TweenInstance* G() const { return static_cast<TweenInstance*>(GetComponentInstanceStorage(h)); }
    // Discovery, then active and playing at `rate` from movie time `now`.
    void Start(TimeValue now, Fixed rate = 0x10000) {
        ASSERT_EQ(MediaTrackReferencesChanged(h), kErrNone);
        SetMovieTimeValue(m->movie, now);
        ASSERT_EQ(MediaSetRate(h, rate), kErrNone);
        ASSERT_EQ(MediaSetActive(h, true), kErrNone);
    }
    VYStatus Idle(TimeValue mediaTime) {
        SInt32 out = 0;
        return MediaIdle(h, mediaTime, 0, &out, nullptr);
    }
    ScopedTempDir dir;
    TweenReceiver receiver;
    std::unique_ptr<TweenMovie> m;
    ComponentInstance h = nullptr;
};

TEST_F(TweenHandler, AnswersItsOwnCalls) {
    ASSERT_NO_FATAL_FAILURE(Make(2, 600));
    EXPECT_EQ(GetComponentVersion(h), static_cast<SInt32>(kTweenHandlerVersion));
    UInt8 alsy = 0;
    EXPECT_EQ(MediaGetPrivateInfo(h, FourCC("alsy"), 0, &alsy), kErrNone);
    EXPECT_EQ(alsy, 1);
    Boolean step = false;
    EXPECT_EQ(MediaHasCharacteristic(h, FourCC("step"), &step), kErrNone);
    EXPECT_TRUE(step);
    Str255 name{};
    ASSERT_EQ(MediaGetName(h, name, 0, nullptr), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Tween");
    ASSERT_EQ(MediaGSetIdleManager(h, nullptr), kErrNone);
    IdleManager none = reinterpret_cast<IdleManager>(1);
    EXPECT_EQ(MediaGGetIdleManager(h, &none), kErrNone);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MediaGGetIdleManager(h, nullptr), kErrParam);
}

TEST_F(TweenHandler, StepTimesKeepToAGridOfThirty) {
    ASSERT_NO_FATAL_FAILURE(Make(2, 600));  // media duration 1200, scale 600: a step of 20
    struct Case {
        SInt16 flags;
        TimeValue t;
        Fixed rate;
        TimeValue expected;
    } cases[] = {
        {0, 45, 0x10000, 70},        // g = 30: g + 2 steps
        {0, 60, 0x10000, 80},        // on the grid: one step
        {0x4000, 60, 0x10000, 60},   // on the grid, the edge allowed: the grid itself
        {0x4000, 60, -0x10000, 40},  // ... backwards: a step before
        {0, 45, -0x10000, 10},       // backwards: g - step
        {0, 5, -0x10000, 0},         // never below 0
        {0, 1195, 0x10000, 1200},    // never past the media's end
    };
    for (const Case& c : cases) {
        TimeValue out = -1;
        ASSERT_EQ(MediaGetNextStepTime(h, c.flags, c.t, &out, c.rate), kErrNone);
        EXPECT_EQ(out, c.expected) << c.flags << " " << c.t << " " << c.rate;
    }
}

TEST_F(TweenHandler, FeedsEachTargetItsTweenAndTellsThemOnceWhenThereIsNone) {
    ASSERT_NO_FATAL_FAILURE(Make(2, 600));
    // Input 1 named by the reference index, with tween 2; inputs by negative ID with their 'subi'
    // (one without is no target); an input naming tween 9, which the samples lack.
    Track byIndex = m->AddReceiver(vistrel::test::kTweenReceiverSubType,
                                   {{1, kTrackModifierTypeVolume, true, 2}}, 1, 1200);
    Track byID = m->AddReceiver(vistrel::test::kTweenReceiverSubType,
                                {{-5, kTrackModifierTypeVolume, true, 1}, {-6, kTrackModifierTypeVolume, false, 0}},
                                1, 1200);
    Track missing = m->AddReceiver(vistrel::test::kTweenReceiverSubType,
                                   {{1, kTrackModifierTypeVolume, true, 9}}, 1, 1200);
    ASSERT_TRUE(byIndex && byID && missing);
    ASSERT_EQ(receiver.logs.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(Start(0));
    EXPECT_EQ(G()->targetCount, 3);
    EXPECT_EQ(VYGetTrackPrecompositeFlags(m->tweenTrack) & 1, 1u);

    ASSERT_EQ(Idle(300), kErrNone);
    ASSERT_EQ(Idle(300), kErrNone);  // the same time again delivers nothing
    ASSERT_EQ(Idle(900), kErrNone);  // the second sample
    const TweenReceiverLog& a = *receiver.logs[0];
    const TweenReceiverLog& b = *receiver.logs[1];
    const TweenReceiverLog& c = *receiver.logs[2];
    ASSERT_EQ(a.values.size(), 2u);
    EXPECT_EQ(a.values[0].input, 1);
    EXPECT_EQ(Native32(a.values[0].bytes), 1300);
    EXPECT_EQ(Native32(a.values[1].bytes), 1300);  // 300 into the second sample
    ASSERT_EQ(b.values.size(), 2u);
    EXPECT_EQ(b.values[0].input, -5);
    EXPECT_EQ(b.values[0].seed, 1);
    EXPECT_EQ(Native32(b.values[0].bytes), 300);
    EXPECT_TRUE(c.values.empty());

    // No media now: each target that had a value hears so once.
    ASSERT_EQ(Idle(-1), kErrNone);
    ASSERT_EQ(Idle(-1), kErrNone);
    ASSERT_EQ(a.values.size(), 3u);
    EXPECT_TRUE(a.values[2].none);
    EXPECT_EQ(a.values[2].seed, 1);
    ASSERT_EQ(b.values.size(), 3u);
    EXPECT_TRUE(b.values[2].none);
    EXPECT_TRUE(c.values.empty());

    // Inactive: nothing is delivered.
    ASSERT_EQ(MediaSetActive(h, false), kErrNone);
    ASSERT_EQ(Idle(100), kErrNone);
    EXPECT_EQ(a.values.size(), 3u);

    // Without references there are no targets, and the track is no longer precomposited.
    DisposeMovieTrack(byIndex);
    DisposeMovieTrack(byID);
    DisposeMovieTrack(missing);
    ASSERT_EQ(MediaTrackReferencesChanged(h), kErrNone);
    EXPECT_EQ(G()->targetCount, 0);
    EXPECT_EQ(G()->targets, nullptr);
    EXPECT_EQ(VYGetTrackPrecompositeFlags(m->tweenTrack) & 1, 0u);
}

// The movie starts of what a receiver was queued, in order.
std::vector<SInt32> QueuedStarts(const TweenReceiverLog& log) {
    std::vector<SInt32> out;
    for (const auto& q : log.queued) out.push_back(q.record.sampleStart);
    return out;
}

TEST_F(TweenHandler, QueuesEachSampleOfTheNextTwoSecondsOnceAndGrowsTheCache) {
    ASSERT_NO_FATAL_FAILURE(Make(16, 200));
    receiver.queueing = true;
    ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 1}}, 1,
                             3200),
              nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_TRUE(G()->queueing);
    EXPECT_EQ(G()->cacheSize, 5);
    ASSERT_EQ(Idle(0), kErrNone);
    const TweenReceiverLog& log = *receiver.logs[0];
    // Positions 0 to 1200 (2 s at 600): seven samples; the sixth grew the cache and the slots to 10.
    EXPECT_EQ(QueuedStarts(log), (std::vector<SInt32>{0, 200, 400, 600, 800, 1000, 1200}));
    EXPECT_EQ(G()->cacheSize, 10);
    EXPECT_EQ(tween::Targets(G())[0].slotCount, 10);
    const TweenQueueRecord& r = log.queued[2].record;
    EXPECT_EQ(log.queued[2].size, static_cast<SInt32>(sizeof(TweenQueueRecord)));
    EXPECT_EQ(r.sampleEnd, 600);
    EXPECT_EQ(r.tweenStart, 400);
    EXPECT_EQ(r.tweenEnd, 600);
    EXPECT_EQ(r.tweenStartOffset, 0);
    EXPECT_EQ(r.tweenEndOffset, 200);
    // The receiver evaluates the tween itself: the value at the middle of its sample.
    SInt32 v = 0;
    ASSERT_EQ(VYDoTweenPtr(r.tween, 100, &v, 4), kErrNone);
    EXPECT_EQ(v, 100);

    // The next idle's walk reaches the same samples again: none is queued twice.
    SetMovieTimeValue(m->movie, 150);
    ASSERT_EQ(Idle(150), kErrNone);
    EXPECT_EQ(log.queued.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(G()->cache[i]->referenceCount, 1);
    // Handed back, the cache empties.
    receiver.logs[0]->CompleteAll();
    for (int i = 0; i < G()->cacheSize; ++i) EXPECT_EQ(G()->cache[i], nullptr);
    EXPECT_EQ(tween::Targets(G())[0].slots[0], nullptr);
}

TEST_F(TweenHandler, PlayingBackwardsQueuesTheTwoSecondsBefore) {
    ASSERT_NO_FATAL_FAILURE(Make(16, 200));
    receiver.queueing = true;
    ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 1}}, 1,
                             3200),
              nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(2400, -0x10000));
    ASSERT_EQ(Idle(2400), kErrNone);
    EXPECT_EQ(QueuedStarts(*receiver.logs[0]), (std::vector<SInt32>{1200, 1400, 1600, 1800, 2000, 2200, 2400}));
}

TEST_F(TweenHandler, EachQueuedTweenIsHandedBackOnceHoweverItsQueueEnds) {
    ASSERT_NO_FATAL_FAILURE(Make(16, 200));
    receiver.queueing = true;
    ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 1}}, 1,
                             3200),
              nullptr);
    // One that keeps what is flushed: the handler frees it itself.
    ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 2}}, 1,
                             3200),
              nullptr);
    receiver.logs[1]->completesOnFlush = false;
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_EQ(Idle(0), kErrNone);
    TweenReceiverLog& a = *receiver.logs[0];
    TweenReceiverLog& b = *receiver.logs[1];
    ASSERT_EQ(a.queued.size(), 7u);
    ASSERT_EQ(b.queued.size(), 7u);
    // A completion given twice counts once.
    const MediaSourceDataCompletion first = a.queued[0].done;
    a.queued[0].completed = true;
    first.completionProc(kErrNone, kMediaSourceDataDone, first.completionRefCon);
    first.completionProc(kErrNone, kMediaSourceDataDone, first.completionRefCon);
    EXPECT_EQ(G()->cache[0]->referenceCount, 1);  // b's tween of that sample still holds it

    // An edit flushes both and walks again: everything is queued anew.
    ASSERT_EQ(MediaTrackEdited(h), kErrNone);
    EXPECT_EQ(a.flushes, (std::vector<SInt32>{1}));
    EXPECT_EQ(a.queued.size(), 14u);
    EXPECT_EQ(b.queued.size(), 14u);
    // New references flush again; Close flushes what is left and frees what b kept.
    ASSERT_EQ(MediaTrackReferencesChanged(h), kErrNone);
    EXPECT_EQ(a.flushes.size(), 2u);
    ASSERT_EQ(Idle(10), kErrNone);
    m.reset();
    EXPECT_EQ(a.flushes.size(), 3u);
    for (const auto& q : a.queued) EXPECT_TRUE(q.completed);
}

TEST_F(TweenHandler, CompressedSamplesDeliverWhatPlainOnesDo) {
    ASSERT_NO_FATAL_FAILURE(Make(2, 600, kZlibDataCodecSubType));
    ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 2}}, 1,
                             1200),
              nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_EQ(Idle(450), kErrNone);
    ASSERT_EQ(receiver.logs[0]->values.size(), 1u);
    EXPECT_EQ(Native32(receiver.logs[0]->values[0].bytes), 1450);
}

TEST_F(TweenHandler, ACompressedSampleStatingABadSizeIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* name;
        std::vector<UInt8> stored;
    };
    std::vector<UInt8> tooLarge = Stored32({64 * 1024 * 1024 + 1});
    tooLarge.resize(4 + 70000, 0);  // enough bytes that the ratio alone would allow it
    std::vector<UInt8> tooExpanded = Stored32({1033 * 10});
    tooExpanded.resize(4 + 10, 0x78);
    const Case cases[] = {
        {"shorter than its size word", {0, 0, 1}},
        {"more than 64 MiB", tooLarge},
        {"more than 1032 bytes for each", tooExpanded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.reset();
        m = std::make_unique<TweenMovie>(dir.Join("bad.mov"), 600, 600);
        ASSERT_TRUE(m->AddTweenTrack({{c.stored, 600}}, kZlibDataCodecSubType, false));
        h = m->TweenHandler();
        ASSERT_NE(m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 1}}, 1,
                                 600),
                  nullptr);
        ASSERT_NO_FATAL_FAILURE(Start(0));
        EXPECT_EQ(Idle(10), kErrBadPublicMovieAtom);
        EXPECT_EQ(G()->currentSampleNumber, 0);
        EXPECT_TRUE(receiver.logs.back()->values.empty());
    }
}

TEST_F(TweenHandler, AnEditOfRateZeroHoldsItsMediaAtItsStart) {
    // A file whose one edit plays its media at rate 0, as some writers make for a still.
    {
        TweenMovie w(dir.Join("still.mov"), 600, 600);
        ASSERT_TRUE(w.AddTweenTrack({{RampSample(600), 600}, {RampSample(600), 600}}));
        ASSERT_TRUE(w.Save());
    }
    std::vector<uint8_t> file = ReadBinaryFile(dir.Join("still.mov"));
    const uint8_t elst[4] = {'e', 'l', 's', 't'};
    auto at = std::search(file.begin(), file.end(), elst, elst + 4);
    ASSERT_NE(at, file.end());
    const size_t rate = static_cast<size_t>(at - file.begin()) + 4 + 4 + 4 + 8;  // version, count, duration, time
    ASSERT_EQ(LoadBE32(file.data() + rate), 0x10000u);
    StoreBE32(file.data() + rate, 0);
    ASSERT_TRUE(WriteBinaryFile(dir.Join("still.mov"), file));

    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, dir.Join("still.mov").c_str(), 0), kErrNone);
    Track track = GetMovieIndTrackType(movie, 1, kTweenMediaSubType);
    ASSERT_NE(track, nullptr);
    receiver.queueing = true;
    ASSERT_NE(vistrel::test::AddTweenReceiver(movie, track, vistrel::test::kTweenReceiverSubType,
                                              {{1, kTrackModifierTypeVolume, true, 1}}, 1, 1200),
              nullptr);
    h = GetMediaHandler(GetTrackMedia(track));
    ASSERT_EQ(MediaTrackReferencesChanged(h), kErrNone);
    ASSERT_EQ(MediaSetRate(h, 0x10000), kErrNone);
    ASSERT_EQ(MediaSetActive(h, true), kErrNone);
    ASSERT_EQ(MediaTrackEdited(h), kErrNone);  // the walk alone
    const TweenReceiverLog& log = *receiver.logs.back();
    ASSERT_EQ(log.queued.size(), 1u);
    EXPECT_EQ(log.queued[0].record.sampleStart, 0);
    EXPECT_EQ(log.queued[0].record.sampleEnd, 0);
    DisposeMovie(movie);
}

TEST(TweenPtr, TheSixteenBitFormGivesWhatALinearRampGives) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    TweenSample s;
    const VYAtom atom = s.Add(1, kTweenTypeInt16, Stored16(0, 0x100), -1, 20);
    VYTween t = nullptr;
    ASSERT_EQ(VYNewTween(&t, s.container, atom, 100), kErrNone);
    // The same ramp as a bare 16-bit form: 0 to 0x100 between 20 and 120.
    const struct {
        SInt16 start, end;
        SInt32 startTime, endTime;
    } bare{0, 0x100, 20, 120};
    EXPECT_EQ(std::memcmp(t, &bare, sizeof bare), 0);
    for (SInt32 time : {-5, 0, 20, 21, 50, 70, 119, 120, 500}) {
        SInt16 fromTween = -1, fromBare = -2, viaDoTween = -3;
        ASSERT_EQ(VYDoTweenPtr(t, time, &fromTween, 2), kErrNone);
        ASSERT_EQ(VYDoTweenPtr(&bare, time, &fromBare, 2), kErrNone);
        Handle result = NewHandle(0);
        SInt32 size = 0;
        ASSERT_EQ(VYDoTween(t, time, result, &size, nullptr, nullptr), kErrNone);
        ASSERT_EQ(size, 2);
        std::memcpy(&viaDoTween, *result, 2);
        DisposeHandle(result);
        EXPECT_EQ(fromTween, fromBare) << time;
        EXPECT_EQ(viaDoTween, fromBare) << time;
    }
    SInt16 mid = 0;
    VYDoTweenPtr(t, 70, &mid, 2);
    EXPECT_EQ(mid, 0x80);
    // A linear host tween can be ramped; one a component evaluates cannot.
    UInt32 words[2] = {};
    std::memcpy(&words[0], reinterpret_cast<const UInt8*>(t) + kTweenWordEvaluatedByComponent, 4);
    std::memcpy(&words[1], reinterpret_cast<const UInt8*>(t) + kTweenWordStepped, 4);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    VYDisposeTween(t);
    EXPECT_EQ(VYDoTweenPtr(nullptr, 0, &mid, 2), kErrParam);
}

}  // namespace

namespace {

std::vector<UInt8> MapBytes(Media media) {
    VYAtomContainer map = nullptr;
    EXPECT_EQ(GetMediaInputMap(media, &map), kErrNone);
    if (!map) return {};
    const auto* p = reinterpret_cast<const UInt8*>(*map);
    std::vector<UInt8> v(p, p + GetHandleSize(map));
    VYDisposeAtomContainer(map);
    return v;
}

TEST_F(TweenHandler, AWrittenTweenMovieReadsBackUnchanged) {
    ASSERT_NO_FATAL_FAILURE(Make(3, 600));
    Track a = m->AddReceiver(vistrel::test::kTweenReceiverSubType, {{1, kTrackModifierTypeVolume, true, 2}}, 1, 1800);
    Track b = m->AddReceiver(vistrel::test::kTweenReceiverSubType,
                             {{-5, kTrackModifierTypeBalance, true, 1}, {-6, kTrackModifierTypeVolume, false, 0}}, 2,
                             1800);
    ASSERT_TRUE(a && b);
    const std::vector<UInt8> mapA = MapBytes(GetTrackMedia(a)), mapB = MapBytes(GetTrackMedia(b));
    ASSERT_FALSE(mapA.empty());
    ASSERT_TRUE(m->Save());

    Movie back = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&back, dir.Join("tween.mov").c_str(), 0), kErrNone);
    ASSERT_EQ(GetMovieTrackCount(back), 3);
    Track tween = GetMovieIndTrackType(back, 1, kTweenMediaSubType);
    Track ra = GetMovieIndTrack(back, 2), rb = GetMovieIndTrack(back, 3);
    ASSERT_TRUE(tween && ra && rb);
    EXPECT_EQ(MapBytes(GetTrackMedia(ra)), mapA);
    EXPECT_EQ(MapBytes(GetTrackMedia(rb)), mapB);
    EXPECT_EQ(GetTrackReferenceCount(ra, kTrackModifierReference), 1);
    EXPECT_EQ(GetTrackReferenceCount(rb, kTrackModifierReference), 2);
    EXPECT_EQ(GetTrackReference(rb, kTrackModifierReference, 2), tween);
    for (TimeValue t : {0, 600, 1200}) {
        Handle sample = NewHandle(0);
        SInt32 size = 0;
        ASSERT_EQ(GetMediaSample(GetTrackMedia(tween), sample, 0, &size, t, nullptr, nullptr, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  kErrNone);
        const auto* p = reinterpret_cast<const UInt8*>(*sample);
        EXPECT_EQ(std::vector<UInt8>(p, p + size), RampSample(600));
        DisposeHandle(sample);
    }
    // The handler of the movie read back finds the same targets: one by the reference index, and
    // the sub-input by negative ID once for each of its two references.
    ComponentInstance rh = GetMediaHandler(GetTrackMedia(tween));
    ASSERT_EQ(MediaTrackReferencesChanged(rh), kErrNone);
    auto* g = static_cast<TweenInstance*>(GetComponentInstanceStorage(rh));
    ASSERT_EQ(g->targetCount, 3);
    const TweenTarget* t = tween::Targets(g);
    EXPECT_EQ(t[0].inputIndex, 1);
    EXPECT_EQ(t[0].tweenID, 2);
    EXPECT_EQ(t[1].inputIndex, -5);
    EXPECT_EQ(t[2].inputIndex, -5);
    DisposeMovie(back);
}

}  // namespace
