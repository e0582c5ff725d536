// The video frame mentor over a media handler double that answers the six sample-table calls the
// mentor makes from a small table (sync, partial sync, droppable samples, decode and display
// times); the advance decode time comes from the test. Cases: the wanted sample in each mode, sync
// and partial starts, continuation over droppable samples, reuse of a decoded reference, key frames
// only, pending-reference recovery after a cancel, decode due, the walks and the reference counts,
// and two walks that must end (samples of duration 0, the last sync sample under key frames only).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "media/video/video_mentor.h"

namespace {

struct SampleRow {
    SInt64 decode, display, duration;
    bool sync, partial, droppable;
};

// The media the double answers for, and how many calls it took (a walk that spins hits the cap).
struct MediaDouble {
    std::vector<SampleRow> rows;
    bool hasSyncTable = true;
    bool hasPartialTable = false;
    SInt64 advance = 0;
    long calls = 0;
    static constexpr long kCallCap = 100000;
};
MediaDouble* gMedia = nullptr;

UInt32 Count() {
    return static_cast<UInt32>(gMedia->rows.size());
}

// Previous and next marked samples of `s` the way the sample table answers them.
VYStatus Around(bool (*marked)(const SampleRow&), UInt32 s, bool forward, UInt32* prev, UInt32* next,
             UInt16* flags, UInt16 selfFlag) {
    std::vector<UInt32> list;
    for (UInt32 i = 1; i <= Count(); ++i)
        if (marked(gMedia->rows[i - 1])) list.push_back(i);
    if (list.empty()) {
        *prev = *next = 0;
        *flags = 0;
        return kErrNoSyncTable;
    }
    const bool self = marked(gMedia->rows[s - 1]);
    *flags = self ? selfFlag : 0;
    UInt32 before = list.front(), after = list.back();
    for (UInt32 v : list)
        if (v < s) before = v;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it > s) after = *it;
    if (self) {
        if (forward) {
            *prev = s;
            *next = s < list.back() ? after : s;
        } else {
            *prev = s > list.front() ? before : s;
            *next = s;
        }
    } else {
        *prev = s < list.front() ? list.front() : before;
        *next = s > list.back() ? list.back() : after;
    }
    return kErrNone;
}

VYStatus DoubleEntry(ComponentParameters* p, void*) {
    if (p->what < 0) return kErrNone;
    if (++gMedia->calls > MediaDouble::kCallCap) return kErrParam;
    auto slot = [p](int i) { return p->params[i]; };
    switch (p->what) {
        case kMediaSTSampleNumToSyncSamplesSelect:
        case kMediaSTSampleNumToPartialSyncSamplesSelect: {
            const auto s = static_cast<UInt32>(slot(0));
            if (s < 1 || s > Count()) return kErrSampleNumberOutOfRange;
            auto* prev = reinterpret_cast<UInt32*>(slot(2));
            auto* next = reinterpret_cast<UInt32*>(slot(3));
            auto* flags = reinterpret_cast<UInt16*>(slot(4));
            if (p->what == kMediaSTSampleNumToSyncSamplesSelect) {
                if (!gMedia->hasSyncTable) {
                    *prev = *next = 0;
                    *flags = 0;
                    return kErrNoSyncTable;
                }
                return Around([](const SampleRow& r) { return r.sync; }, s, slot(1) != 0, prev, next, flags,
                              1);
            }
            if (!gMedia->hasPartialTable) {
                *prev = *next = 0;
                *flags = 0;
                return kErrNoSyncTable;
            }
            return Around([](const SampleRow& r) { return r.partial; }, s, slot(1) != 0, prev, next, flags,
                          4);
        }
        case kMediaSampleNumToDecodeTimeSelect:
        case kMediaSampleNumToDisplayTimeSelect: {
            const auto s = static_cast<SInt32>(slot(0));
            if (s < 1 || static_cast<UInt32>(s) > Count()) return kErrSampleNumberOutOfRange;
            const SampleRow& r = gMedia->rows[s - 1];
            auto* t = reinterpret_cast<TimeValue64*>(slot(1));
            auto* d = reinterpret_cast<TimeValue64*>(slot(2));
            if (t) *t = p->what == kMediaSampleNumToDecodeTimeSelect ? r.decode : r.display;
            if (d) *d = r.duration;
            return kErrNone;
        }
        case kMediaMediaDisplayTimeToSampleNumSelect: {
            const auto* time = reinterpret_cast<const TimeValue64*>(slot(0));
            if (!time) return kErrParam;
            // The first sample (in display order) that covers the time; one of duration 0 covers its start.
            SInt32 best = 0;
            for (UInt32 i = 1; i <= Count(); ++i) {
                const SampleRow& r = gMedia->rows[i - 1];
                const bool covers = r.display <= *time && (*time < r.display + r.duration ||
                                                           (r.duration == 0 && r.display == *time));
                if (covers && (best == 0 || r.display < gMedia->rows[best - 1].display))
                    best = static_cast<SInt32>(i);
            }
            if (best == 0) return kErrInvalidTime;
            if (auto* s = reinterpret_cast<SInt32*>(slot(1))) *s = best;
            if (auto* t = reinterpret_cast<TimeValue64*>(slot(2))) *t = gMedia->rows[best - 1].display;
            if (auto* d = reinterpret_cast<TimeValue64*>(slot(3))) *d = gMedia->rows[best - 1].duration;
            return kErrNone;
        }
        case kMediaSTGetSampleFlagsSelect: {
            const auto s = static_cast<UInt32>(slot(0));
            if (s < 1 || s > Count()) return kErrSampleNumberOutOfRange;
            const UInt32 mask = static_cast<UInt32>(slot(1));
            *reinterpret_cast<UInt32*>(slot(2)) = (gMedia->rows[s - 1].droppable ? 0x08000000u : 0u) & mask;
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

SInt64 DoubleAdvance(VYVideoMentor*) {
    return gMedia->advance;
}

// Ten samples of 10 units, decode = display: sync samples 1 and 6, sample 3 and 8 droppable.
std::vector<SampleRow> TenSamples() {
    std::vector<SampleRow> rows;
    for (int i = 1; i <= 10; ++i)
        rows.push_back({(i - 1) * 10, (i - 1) * 10, 10, i == 1 || i == 6, false, i == 3 || i == 8});
    return rows;
}

class VideoMentorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        media.rows = TenSamples();
        gMedia = &media;
        component = RegisterComponentWithEntry({{FourCC("mhlr"), FourCC("tMnt"), FourCC("test"), 0, 0},
                                                DoubleEntry,
                                                "Mentor double",
                                                nullptr,
                                                1});
        ASSERT_NE(component, nullptr);
        handler = OpenComponent(component);
        ASSERT_NE(handler, nullptr);
        ASSERT_NO_FATAL_FAILURE(Make(false, 0));
    }
    void TearDown() override {
        VYReleaseVideoMentor(mentor);
        CloseComponent(handler);
        UnregisterComponent(component);
        gMedia = nullptr;
    }
    void Make(bool allowKeyFramesOnly, Fixed trigger) {
        VYReleaseVideoMentor(mentor);
        mentor = nullptr;
        ASSERT_EQ(VYCreateMentorForMediaHandler(reinterpret_cast<Media>(&media), handler, allowKeyFramesOnly,
                                                trigger, &mentor),
                  kErrNone);
        mentor->advanceDecodeTime = DoubleAdvance;
    }
    struct Answer {
        UInt64 sample = 0;
        Boolean mustDecode = 0, displayable = 0, due = 0;
        SInt32 count = -1;
    };
    Answer Queue() {
        Answer a;
        EXPECT_EQ(VYVideoMentorGetNextFrameToQueue(mentor, &a.sample, &a.mustDecode, &a.displayable, &a.due,
                                                   &a.count),
                  kErrNone);
        return a;
    }
    UInt64 Load() {
        UInt64 s = 99;
        EXPECT_EQ(VYVideoMentorGetNextFrameToLoad(mentor, &s), kErrNone);
        return s;
    }
    void Target(Fixed rate, SInt32 target, SInt32 lookAhead, SInt32 end = 100) {
        VYVideoMentorSetRate(mentor, rate);
        VYVideoMentorSetTargetDisplayTime(mentor, target, lookAhead, end, 1, 0);
    }
    MentorFrame* Enter(UInt64 sample, bool decodePending, bool awaitingDisplay, SInt32 count = 0) {
        MentorFrame* f = nullptr;
        EXPECT_EQ(VYVideoMentorFrameEnteringQueue(mentor, sample, decodePending, awaitingDisplay, count, &f),
                  kErrNone);
        return f;
    }
    // Entered, decoded and displayed.
    MentorFrame* Shown(UInt64 sample) {
        MentorFrame* f = Enter(sample, true, true);
        VYVideoMentorFrameWasDisplayed(mentor, f);
        return f;
    }

    MediaDouble media;
    Component component = nullptr;
    ComponentInstance handler = nullptr;
    VYVideoMentor* mentor = nullptr;
};

constexpr Fixed kOne = 0x10000;

// The first question after a jump, on a mentor that has seen no frame.
TEST_F(VideoMentorTest, FirstFrameAfterAJump) {
    struct Case {
        const char* name;
        Fixed rate;
        SInt32 target, lookAhead;
        UInt64 sample;
        bool mustDecode, displayable;
    };
    const Case cases[] = {
        {"still on a sync sample", 0, 0, 0, 1, true, true},
        {"still on a difference frame: its sync sample, not shown", 0, 35, 35, 1, true, false},
        {"still on the second sync sample", 0, 55, 55, 6, true, true},
        {"forward from a difference frame", kOne, 35, 60, 1, true, false},
        {"forward from a sync sample", kOne, 50, 70, 6, true, true},
        {"backward from a difference frame", -kOne, 45, 20, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYVideoMentorReset(mentor);
        Target(c.rate, c.target, c.lookAhead, c.rate < 0 ? c.lookAhead : 100);
        const Answer a = Queue();
        EXPECT_EQ(a.sample, c.sample);
        EXPECT_EQ(a.mustDecode, c.mustDecode);
        EXPECT_EQ(a.displayable, c.displayable);
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(Load(), c.sample);
    }
}

TEST_F(VideoMentorTest, ContinuesAfterThePendingReferenceOverDroppableSamples) {
    Target(kOne, 35, 60);
    EXPECT_EQ(Queue().sample, 1u);
    Enter(1, true, false);
    // Sample 2 follows the pending reference; sample 3 is droppable and outside the window.
    const Answer a2 = Queue();
    EXPECT_EQ(a2.sample, 2u);
    EXPECT_FALSE(a2.displayable);
    Enter(2, true, false);
    const Answer a4 = Queue();
    EXPECT_EQ(a4.sample, 4u);
    EXPECT_TRUE(a4.displayable);
    EXPECT_TRUE(a4.mustDecode);
}

TEST_F(VideoMentorTest, StillAnswersNothingForTheFrameOnShow) {
    Target(0, 55, 55);
    Shown(6);
    EXPECT_EQ(Queue().sample, 0u);
    EXPECT_EQ(Load(), 0u);
}

TEST_F(VideoMentorTest, ForwardAnswersNothingWhenTheWindowIsHandled) {
    Target(kOne, 50, 70);
    Shown(6);
    Shown(7);
    EXPECT_EQ(Queue().sample, 0u);
    // One more sample in the window, and the continuation goes on after the last shown frame.
    Target(kOne, 50, 80);
    EXPECT_EQ(Queue().sample, 8u);
}

TEST_F(VideoMentorTest, LoadQuestionPassesOverSamplesBeingLoaded) {
    Target(kOne, 50, 80);
    ASSERT_EQ(VYVideoMentorFramePreparingToLoad(mentor, 6), kErrNone);
    EXPECT_EQ(Load(), 7u);
    EXPECT_EQ(Queue().sample, 6u);  // the queue question does not care
    ASSERT_EQ(VYVideoMentorFrameLoadingCancelled(mentor, 6), kErrNone);
    EXPECT_EQ(Load(), 6u);
    EXPECT_EQ(VYVideoMentorFrameWasUnloaded(mentor, 4), kErrParam);  // no entry for it
    // Entering the queue forgets the sample's load entry.
    ASSERT_EQ(VYVideoMentorFrameWasLoaded(mentor, 6), kErrNone);
    Enter(6, true, true);
    EXPECT_EQ(VYVideoMentorFrameLoadingCancelled(mentor, 6), kErrParam);
}

TEST_F(VideoMentorTest, DecodeDueAgainstTheAdvanceDecodeTime) {
    // Forward from 0 with sample 1 shown: sample 2 (decoded at 10) is next. Backward play never
    // marks a decode due.
    struct Case {
        Fixed rate;
        SInt64 advance;
        UInt64 sample;
        bool due;
    };
    const Case cases[] = {
        {kOne, 0, 2, false}, {kOne, 10, 2, true}, {kOne, 9, 2, false}, {-kOne, 100, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advance);
        VYVideoMentorReset(mentor);
        media.advance = c.advance;
        if (c.rate > 0) {
            Target(c.rate, 0, 30);
            Shown(1);
        } else {
            Target(c.rate, 30, 0, 0);
        }
        const Answer a = Queue();
        EXPECT_EQ(a.sample, c.sample);
        EXPECT_EQ(a.due, c.due);
    }
}

TEST_F(VideoMentorTest, ReusesTheLastDecodedReference) {
    // 1 I at 0; 2 P decoded second but shown at 30; 3 and 4 droppable B frames at 10 and 20.
    media.rows = {{0, 0, 10, true, false, false},
                  {10, 30, 10, false, false, false},
                  {20, 10, 10, false, false, true},
                  {30, 20, 10, false, false, true}};
    Target(0, 30, 30);
    MentorFrame* f1 = Shown(1);
    (void)f1;
    MentorFrame* f2 = Enter(2, true, false);
    VYVideoMentorFrameWasDecoded(mentor, f2);
    EXPECT_EQ(mentor->lastDecodedReference, f2);
    const Answer a = Queue();
    EXPECT_EQ(a.sample, 2u);
    EXPECT_FALSE(a.mustDecode);
    EXPECT_TRUE(a.displayable);
    // Entering it again to be shown without a decode gives the same frame with one more reference for
    // the caller; decoded, it does not become the pending reference.
    const SInt32 before = f2->refCount;
    EXPECT_EQ(Enter(2, false, true), f2);
    EXPECT_EQ(f2->refCount, before + 1);
    EXPECT_EQ(mentor->pendingReference, nullptr);
    // The load question names it too when it is not loading.
    EXPECT_EQ(Load(), 0u);  // awaiting display now: handled
}

// Played as the handler plays into a world (the queue question still at each frame's time, frames
// decoded at once): I P B B P B B in decode order, shown I B B P B B P. Whether or not the media says
// that the B frames are droppable, every sample is decoded once, in decode order, and each P frame
// decoded ahead of the B frames before it is shown from its decoded picture at its time (when nothing
// says which frames are droppable, the decoded-reference marker has moved on to a B frame by then).
TEST_F(VideoMentorTest, ReferencesDecodedAheadAreShownWithoutASecondDecode) {
    for (const bool droppableKnown : {true, false}) {
        SCOPED_TRACE(droppableKnown ? "droppable B frames" : "no droppable samples");
        media.rows = {{0, 0, 10, true, false, false},
                      {10, 30, 10, false, false, false},
                      {20, 10, 10, false, false, droppableKnown},
                      {30, 20, 10, false, false, droppableKnown},
                      {40, 60, 10, false, false, false},
                      {50, 40, 10, false, false, droppableKnown},
                      {60, 50, 10, false, false, droppableKnown}};
        ASSERT_NO_FATAL_FAILURE(Make(false, 0));
        VYVideoMentorSetInhibitScheduleAhead(mentor, true);
        std::vector<UInt64> decoded, shown, reused;
        for (SInt32 t = 0; t < 70; t += 10) {
            VYVideoMentorBeginWalkingSegments(mentor);
            Target(kOne, t, t + 10, 70);
            for (int guard = 0; guard < 20; ++guard) {
                const Answer a = Queue();
                if (a.sample == 0) break;
                MentorFrame* f = Enter(a.sample, a.mustDecode, a.displayable);
                (a.mustDecode ? decoded : reused).push_back(a.sample);
                if (a.displayable) {
                    shown.push_back(a.sample);
                    VYVideoMentorFrameWasDisplayed(mentor, f);
                } else {
                    VYVideoMentorFrameWasDecoded(mentor, f);
                }
                VYVideoMentorRetireFrameReference(mentor, f);
            }
            VYVideoMentorEndWalkingSegments(mentor, false);
        }
        EXPECT_EQ(decoded, (std::vector<UInt64>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(shown, (std::vector<UInt64>{1, 3, 4, 2, 6, 7, 5}));
        EXPECT_EQ(reused, (std::vector<UInt64>{2, 5}));
        VYVideoMentorReset(mentor);
    }
}

// Stepped as the export steps a movie (the clock stopped, each frame a time change of its own, the frame
// decoded at once): the references decoded ahead of the frames shown before them are kept across the
// time changes and shown without a second decode, so every sample is decoded once, in decode order.
class SteppedMentorTest : public VideoMentorTest {
  protected:
    // One step to time t: what the queue question names is entered, decoded and shown or decoded ahead.
    void Step(SInt32 t) {
        VYVideoMentorTimeChanged(mentor, t, 1, 0);
        VYVideoMentorBeginWalkingSegments(mentor);
        Target(0, t, t);
        for (int guard = 0; guard < 20; ++guard) {
            const Answer a = Queue();
            if (a.sample == 0) break;
            MentorFrame* f = Enter(a.sample, a.mustDecode, a.displayable);
            (a.mustDecode ? decoded : reused).push_back(a.sample);
            if (a.displayable) {
                shown.push_back(a.sample);
                VYVideoMentorFrameWasDisplayed(mentor, f);
            } else {
                VYVideoMentorFrameWasDecoded(mentor, f);
            }
            VYVideoMentorRetireFrameReference(mentor, f);
        }
        VYVideoMentorEndWalkingSegments(mentor, false);
    }
    std::vector<UInt64> decoded, shown, reused;
};

TEST_F(SteppedMentorTest, ReferencesDecodedAheadAreShownWithoutASecondDecode) {
    // I P B B P B B in decode order, shown I B B P B B P.
    for (const bool droppableKnown : {true, false}) {
        SCOPED_TRACE(droppableKnown ? "droppable B frames" : "no droppable samples");
        media.rows = {{0, 0, 10, true, false, false},
                      {10, 30, 10, false, false, false},
                      {20, 10, 10, false, false, droppableKnown},
                      {30, 20, 10, false, false, droppableKnown},
                      {40, 60, 10, false, false, false},
                      {50, 40, 10, false, false, droppableKnown},
                      {60, 50, 10, false, false, droppableKnown}};
        ASSERT_NO_FATAL_FAILURE(Make(false, 0));
        decoded.clear(), shown.clear(), reused.clear();
        for (SInt32 t = 0; t < 70; t += 10)
            Step(t);
        EXPECT_EQ(decoded, (std::vector<UInt64>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(shown, (std::vector<UInt64>{1, 3, 4, 2, 6, 7, 5}));
        EXPECT_EQ(reused, (std::vector<UInt64>{2, 5}));
    }
}

// Decoding that starts again (a step back to the sync sample) lets the decompressor forget the pictures
// decoded ahead: the reference decoded ahead before it is decoded again, not shown from a picture gone.
TEST_F(SteppedMentorTest, ARestartForgetsWhatWasDecodedAhead) {
    media.rows = {{0, 0, 10, true, false, false},
                  {10, 30, 10, false, false, false},
                  {20, 10, 10, false, false, true},
                  {30, 20, 10, false, false, true}};
    for (SInt32 t : {0, 10, 0, 30})
        Step(t);
    EXPECT_EQ(decoded, (std::vector<UInt64>{1, 2, 3, 1, 2}));
    EXPECT_EQ(shown, (std::vector<UInt64>{1, 3, 1, 2}));
    EXPECT_TRUE(reused.empty());
}

// More references decoded ahead than are kept: the oldest (shown last) is decoded again from its sync
// sample when its time comes; the others are shown from their pictures.
TEST_F(SteppedMentorTest, AtMostSoManyAreKept) {
    media.rows = {{0, 0, 10, true, false, false},
                  {10, 60, 10, false, false, false},
                  {20, 50, 10, false, false, false},
                  {30, 40, 10, false, false, false},
                  {40, 30, 10, false, false, false},
                  {50, 20, 10, false, false, false},
                  {60, 10, 10, false, false, false}};
    static_assert(kMentorKeptAhead == 4, "the table below keeps four of five");
    for (SInt32 t = 0; t < 70; t += 10)
        Step(t);
    EXPECT_EQ(decoded, (std::vector<UInt64>{1, 2, 3, 4, 5, 6, 7, 1, 2}));
    EXPECT_EQ(shown, (std::vector<UInt64>{1, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(reused, (std::vector<UInt64>{6, 5, 4, 3}));
}

TEST_F(VideoMentorTest, PartialStart) {
    media.hasPartialTable = true;
    media.rows = TenSamples();
    media.rows[2].partial = true;  // 3
    media.rows[3].partial = true;  // 4
    media.rows[2].droppable = false;
    struct Case {
        SInt32 target;
        UInt64 sample;
        SInt32 count;
    };
    // W = 4 (a partial sync sample): its previous partial sync 3. W = 5: two partial syncs back, 3.
    // W = 3: the first partial sync has no earlier one, so decoding starts at the sync sample.
    const Case cases[] = {{35, 3, 1}, {45, 3, 1}, {25, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        VYVideoMentorReset(mentor);
        Target(0, c.target, c.target);
        const Answer a = Queue();
        EXPECT_EQ(a.sample, c.sample);
        EXPECT_EQ(a.count, c.count);
    }
}

TEST_F(VideoMentorTest, NoSyncTableCountsSampleOneAsTheOnlySync) {
    media.hasSyncTable = false;
    Target(0, 45, 45);
    EXPECT_EQ(Queue().sample, 1u);
    Target(0, 0, 0);
    EXPECT_TRUE(Queue().displayable);
}

TEST_F(VideoMentorTest, KeyFramesOnlyFollowsTheRate) {
    ASSERT_NO_FATAL_FAILURE(Make(true, 2 * kOne));
    const std::pair<Fixed, UInt8> cases[] = {
        {2 * kOne, 1}, {kOne + kOne / 2, 0}, {-4 * kOne, 0}, {3 * kOne, 1}};
    for (auto [rate, on] : cases) {
        VYVideoMentorSetRate(mentor, rate);
        EXPECT_EQ(mentor->keyFramesOnly, on) << rate;
    }
    // Not allowed: never; allowed with no trigger set: just above normal speed.
    ASSERT_NO_FATAL_FAILURE(Make(false, 2 * kOne));
    VYVideoMentorSetRate(mentor, 8 * kOne);
    EXPECT_EQ(mentor->keyFramesOnly, 0);
    ASSERT_NO_FATAL_FAILURE(Make(true, kMentorDefaultKeyFrameTrigger));
    VYVideoMentorSetRate(mentor, kOne);
    EXPECT_EQ(mentor->keyFramesOnly, 0);
    VYVideoMentorSetRate(mentor, kOne + 1);
    EXPECT_EQ(mentor->keyFramesOnly, 1);
}

TEST_F(VideoMentorTest, KeyFramesOnlyPlaysSyncSamples) {
    ASSERT_NO_FATAL_FAILURE(Make(true, 2 * kOne));
    Target(2 * kOne, 35, 40);
    const Answer a = Queue();
    EXPECT_EQ(a.sample, 1u);
    EXPECT_TRUE(a.displayable);  // shown although outside the window
    Shown(1);
    Target(2 * kOne, 75, 80);
    EXPECT_EQ(Queue().sample, 6u);
}

// A sample of duration 0 that the walk passes over must not hold it in place, and the last sync
// sample (whose next sync is itself) must end the key-frame scan: both walks end with an answer.
TEST_F(VideoMentorTest, WalksThatMustEnd) {
    media.rows = {{0, 0, 10, true, false, false},
                  {10, 10, 0, true, false, false},
                  {20, 10, 10, true, false, false},
                  {30, 20, 10, true, false, false}};
    Target(kOne, 10, 30);
    ASSERT_EQ(VYVideoMentorFramePreparingToLoad(mentor, 2), kErrNone);
    EXPECT_EQ(Load(), 3u);
    EXPECT_LT(media.calls, 1000);

    media.rows = TenSamples();
    media.calls = 0;
    ASSERT_NO_FATAL_FAILURE(Make(true, 2 * kOne));
    Target(2 * kOne, 85, 100);
    EXPECT_EQ(Queue().sample, 6u);
    Shown(6);
    EXPECT_EQ(Queue().sample, 0u);
    EXPECT_LT(media.calls, 1000);
}

// A cancelled pending reference: the last frame still waiting for its decode takes its place, so
// decoding goes on after it instead of repeating a frame already queued.
TEST_F(VideoMentorTest, PendingReferenceRecoveredAfterACancel) {
    Target(kOne, 45, 60);
    MentorFrame* f1 = Enter(1, true, false);
    VYVideoMentorFrameWasDecoded(mentor, f1);
    Enter(2, true, false);
    MentorFrame* f4 = Enter(4, true, false);
    ASSERT_EQ(mentor->pendingReference, f4);
    VYVideoMentorFrameWasCancelled(mentor, f4);
    EXPECT_EQ(mentor->pendingReference, nullptr);
    EXPECT_EQ(mentor->pendingReferenceCancelled, 1);
    EXPECT_EQ(Queue().sample, 4u);  // after 2 (3 is droppable), not after the decoded 1
    EXPECT_EQ(mentor->pendingReferenceCancelled, 0);
    EXPECT_EQ(mentor->pendingReference->sampleNumber, 2u);
    VYVideoMentorRetireFrameReference(mentor, f4);  // off the list and unreferenced: freed
    EXPECT_EQ(mentor->retiredList, nullptr);
}

TEST_F(VideoMentorTest, CancelledFramesLeaveTheListOnlyWhenNotDecoded) {
    Target(kOne, 0, 30);
    MentorFrame* a = Enter(1, true, true);
    MentorFrame* b = Enter(2, true, true);
    VYVideoMentorFrameWasDecoded(mentor, a);
    VYVideoMentorFrameWasCancelled(mentor, a);
    VYVideoMentorFrameWasCancelled(mentor, b);
    EXPECT_EQ(mentor->activeList, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(mentor->retiredList, b);
    EXPECT_EQ(b->listed, 0);
    VYVideoMentorRetireFrameReference(mentor, b);
    EXPECT_EQ(mentor->retiredList, nullptr);
}

TEST_F(VideoMentorTest, MarkersCountReferences) {
    Target(kOne, 0, 30);
    MentorFrame* f = Enter(1, true, true);
    EXPECT_EQ(f->refCount, 2);  // the caller and the pending reference
    VYVideoMentorFrameWasDisplayed(mentor, f);
    // Decoded: the decoded reference replaces the pending one; displayed: last displayed.
    EXPECT_EQ(f->refCount, 3);
    EXPECT_EQ(f->pendingReferenceMarker, 0);
    EXPECT_EQ(f->decodedReferenceMarker, 1);
    EXPECT_EQ(f->lastDisplayedMarker, 1);
    VYVideoMentorFrameWasDecodedWithGuaranteedDisplay(mentor, Enter(2, true, true));
    EXPECT_EQ(mentor->lastDisplayed, nullptr);
    EXPECT_EQ(f->refCount, 1);  // the decoded reference moved on too
    VYVideoMentorInEmptyEdit(mentor);
    VYVideoMentorReset(mentor);
    EXPECT_EQ(mentor->activeList, nullptr);
    EXPECT_EQ(f->refCount, 1);  // the caller's: retired, not freed
    EXPECT_EQ(f->listed, 0);
    VYVideoMentorRetireFrameReference(mentor, f);
    EXPECT_NE(mentor->retiredList, nullptr);  // frame 2 is still the caller's
}

TEST_F(VideoMentorTest, TimeChangeAndEndOfWalk) {
    Target(kOne, 0, 30);
    MentorFrame* f1 = Shown(1);
    MentorFrame* f2 = Shown(2);
    // Inside the last displayed frame nothing changes.
    VYVideoMentorTimeChanged(mentor, 15, 1, 0);
    EXPECT_EQ(f1->displayed, 1);
    VYVideoMentorTimeChanged(mentor, 70, 1, 0);
    EXPECT_EQ(mentor->generation, 1u);
    EXPECT_EQ(f1->displayed, 0);
    EXPECT_EQ(f2->displayed, 1);  // the last displayed keeps it
    // A walk that marks nothing: frame 1 has no fate and no marker left, so it goes; frame 2 stays.
    VYVideoMentorRetireFrameReference(mentor, f1);
    VYVideoMentorBeginWalkingSegments(mentor);
    VYVideoMentorSetTargetDisplayTime(mentor, 70, 90, 100, 1, 0);
    VYVideoMentorEndWalkingSegments(mentor, 1);  // kept
    EXPECT_EQ(mentor->activeList, f1);
    VYVideoMentorEndWalkingSegments(mentor, 0);
    EXPECT_EQ(mentor->activeList, f2);
    EXPECT_EQ(f2->next, nullptr);
}

// Sixty samples in groups of three as an encoder with B pictures stores them: a reference, then the
// two droppable pictures shown before it (display offsets); a sync sample every twelve.
std::vector<SampleRow> SixtyWithBPictures() {
    std::vector<SampleRow> rows;
    for (int i = 0; i < 60; ++i) {
        const int group = i / 3, k = i % 3;
        const int shown = k == 0 ? group * 3 + 2 : group * 3 + k - 1;  // the reference after its B pictures
        rows.push_back({i * 10, shown * 10, 10, i % 12 == 0, false, k != 0});
    }
    return rows;
}

// Each question resumes its walk where the last one stopped; a mentor that must walk afresh at every
// question (its walks forgotten through a setting toggled and restored) answers the same in a long
// seeded run of windows moving on, rate and time changes, loads and every fate a frame can have (and the
// resumed walks make fewer sample-table calls even there).
TEST_F(VideoMentorTest, ResumedWalksAnswerAsFreshOnes) {
    media.rows = SixtyWithBPictures();
    VYVideoMentor* fresh = nullptr;
    ASSERT_EQ(VYCreateMentorForMediaHandler(reinterpret_cast<Media>(&media), handler, 0, 0, &fresh), kErrNone);
    fresh->advanceDecodeTime = DoubleAdvance;
    VYVideoMentor* both[2] = {mentor, fresh};
    bool inhibit = false;
    long calls[2] = {0, 0};
    auto forget = [&] {
        VYVideoMentorSetInhibitScheduleAhead(fresh, !inhibit);
        VYVideoMentorSetInhibitScheduleAhead(fresh, inhibit);
    };
    std::vector<std::pair<MentorFrame*, MentorFrame*>> entered;
    std::mt19937 random(20261228);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Fixed rate = kOne;
    SInt32 target = 0;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int what = pick(1000);
        if (what < 6) {
            rate = what < 2 ? -kOne : what < 3 ? 0 : kOne;
            for (VYVideoMentor* m : both)
                VYVideoMentorSetRate(m, rate);
        } else if (what < 11) {
            target = pick(600);
            for (VYVideoMentor* m : both)
                VYVideoMentorTimeChanged(m, target, 1, 0);
        } else if (what < 16) {
            for (VYVideoMentor* m : both)
                VYVideoMentorImageQueueFlushed(m);
        } else if (what < 21) {
            for (VYVideoMentor* m : both)
                VYVideoMentorInEmptyEdit(m);
        } else if (what < 26) {
            inhibit = !inhibit;
            for (VYVideoMentor* m : both)
                VYVideoMentorSetInhibitScheduleAhead(m, inhibit);
        } else if (what < 176) {
            target = std::clamp(target + (rate < 0 ? -1 : 1) * pick(25), 0, 599);
            const SInt32 lookAhead = std::clamp(target + (rate < 0 ? -150 : 150), 0, 600);
            for (VYVideoMentor* m : both) {
                VYVideoMentorBeginWalkingSegments(m);
                VYVideoMentorSetTargetDisplayTime(m, target, lookAhead, rate < 0 ? lookAhead : 600, 1, 0);
                if (what < 56) VYVideoMentorEndWalkingSegments(m, 0);
            }
        } else if (what < 626) {
            Answer a[2];
            for (int i = 0; i < 2; ++i) {
                if (i == 1) forget();
                const long before = media.calls;
                ASSERT_EQ(VYVideoMentorGetNextFrameToQueue(both[i], &a[i].sample, &a[i].mustDecode,
                                                           &a[i].displayable, &a[i].due, &a[i].count),
                          kErrNone);
                calls[i] += media.calls - before;
            }
            ASSERT_EQ(a[0].sample, a[1].sample);
            ASSERT_EQ(a[0].mustDecode, a[1].mustDecode);
            ASSERT_EQ(a[0].displayable, a[1].displayable);
            ASSERT_EQ(a[0].count, a[1].count);
            if (a[0].sample == 0) continue;
            MentorFrame* f[2] = {};
            for (int i = 0; i < 2; ++i)
                ASSERT_EQ(VYVideoMentorFrameEnteringQueue(both[i], a[i].sample, a[i].mustDecode,
                                                          a[i].displayable, a[i].count, &f[i]),
                          kErrNone);
            entered.push_back({f[0], f[1]});
        } else if (what < 826 && !entered.empty()) {
            // A fate for one of the last frames queued (still referenced); now and then its reference is
            // given back instead.
            const size_t at =
                entered.size() - 1 - static_cast<size_t>(pick(std::min<int>(8, static_cast<int>(entered.size()))));
            const int fate = pick(7);
            const bool alsoNotDecoded = pick(2) == 0;
            for (int i = 0; i < 2; ++i) {
                MentorFrame* f = i == 0 ? entered[at].first : entered[at].second;
                switch (fate) {
                    case 0: VYVideoMentorFrameWasDisplayed(both[i], f); break;
                    case 1: VYVideoMentorFrameWasDropped(both[i], f); break;
                    case 2: VYVideoMentorFrameWasDecoded(both[i], f); break;
                    case 3: VYVideoMentorFrameWasDecodedWithGuaranteedDisplay(both[i], f); break;
                    case 4: VYVideoMentorFrameIsNotDisplayable(both[i], f, alsoNotDecoded); break;
                    case 5: VYVideoMentorFrameWasCancelled(both[i], f); break;
                    default: VYVideoMentorRetireFrameReference(both[i], f); break;
                }
            }
            if (fate == 6) entered.erase(entered.begin() + static_cast<ptrdiff_t>(at));
        } else {
            UInt64 s[2] = {};
            for (int i = 0; i < 2; ++i) {
                if (i == 1) forget();
                const long before = media.calls;
                ASSERT_EQ(VYVideoMentorGetNextFrameToLoad(both[i], &s[i]), kErrNone);
                calls[i] += media.calls - before;
            }
            ASSERT_EQ(s[0], s[1]);
            if (s[0] == 0) continue;
            const int how = pick(3);
            for (VYVideoMentor* m : both) {
                if (how == 0) VYVideoMentorFramePreparingToLoad(m, s[0]);
                if (how == 1) VYVideoMentorFrameWasLoaded(m, s[0]);
                if (how == 2) {
                    VYVideoMentorFramePreparingToLoad(m, s[0]);
                    VYVideoMentorFrameLoadingCancelled(m, s[0]);
                }
            }
        }
        ASSERT_LT(media.calls, 50 * MediaDouble::kCallCap / 100) << "a walk that spins";
        media.calls = 0;
    }
    EXPECT_LT(calls[0], calls[1]) << calls[0] << " calls resumed, " << calls[1] << " afresh";
    VYReleaseVideoMentor(fresh);
}

// Filling a window of sixty frames one question at a time walks each sample about once.
TEST_F(VideoMentorTest, FillingAWindowWalksEachSampleOnce) {
    media.rows = SixtyWithBPictures();
    Target(kOne, 0, 600, 600);
    int queued = 0;
    for (Answer a = Queue(); a.sample != 0 && queued < 100; a = Queue(), ++queued)
        Enter(a.sample, a.mustDecode, a.displayable, a.count);
    EXPECT_EQ(queued, 60);
    EXPECT_LT(media.calls, 12 * 60) << "sample-table calls for sixty questions";
}

TEST_F(VideoMentorTest, MissingArguments) {
    VYVideoMentor* none = nullptr;
    EXPECT_EQ(VYCreateMentorForMediaHandler(nullptr, handler, 0, 0, &none), kErrParam);
    EXPECT_EQ(VYCreateMentorForMediaHandler(reinterpret_cast<Media>(&media), nullptr, 0, 0, &none),
              kErrParam);
    EXPECT_EQ(VYCreateMentorForMediaHandler(reinterpret_cast<Media>(&media), handler, 0, 0, nullptr),
              kErrParam);
    UInt64 s = 0;
    EXPECT_EQ(VYVideoMentorGetNextFrameToLoad(nullptr, &s), kErrParam);
    EXPECT_EQ(VYVideoMentorGetNextFrameToQueue(mentor, nullptr, nullptr, nullptr, nullptr, nullptr),
              kErrParam);
    EXPECT_EQ(VYVideoMentorFrameEnteringQueue(mentor, 1, 1, 1, 0, nullptr), kErrParam);
    EXPECT_EQ(VYVideoMentorFrameWasDisplayed(mentor, nullptr), kErrParam);
    EXPECT_EQ(VYVideoMentorSetRate(nullptr, 0), kErrParam);
    VYReleaseVideoMentor(nullptr);
}

}  // namespace
