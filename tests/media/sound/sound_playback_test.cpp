// The sound handler driven by its time base: rate changes that preroll and fill the queue,
// preroll's refusals, the idle call catching up with the clock, gaps, reverse play, the loop
// wrap and the time jump that keeps the next pass, the hand-over of late and failed reads, the
// active segment trimming the queue, and the small time-base selectors. The clock is the
// movie's time base held still (rate 0) and moved by hand.
//
// pcm_chunked.mov: 8000 Hz stereo 16-bit, 4000 frames in four chunks (1024, 1024, 1024, 928)
// beside a tiny video, movie scale 1000, 500 ms; so 8 frames per millisecond and the chunks
// end at 128, 256, 384 and 500 ms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/components/component_properties.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/recording_prep.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kMovie = kMovieData + "pcm_chunked.mov";

// A copy of one queue element's fields, taken while the queue is locked. Tests compare these
// copies, so an element that is recycled later does not matter to them.
struct Shown {
    // Set for an element without a chunk: it carries no sound and just marks a place such as the
    // end of an edit.
    bool marker;
    SInt64 start;
    UInt32 frames, flags;
    // In movie time, unlike the start, which counts sample frames. In reverse play they are
    // distances from the active end.
    SInt32 trackStart, trackEnd;
    UInt8 nextPass;
};

class SoundPlayback : public SoundHandlerTest {
  protected:
    void TearDown() override {
        // The preparation is detached while the instance it was attached to still exists; the base
        // class then disposes the movies and their handlers with them.
        prep.Detach();
        SoundHandlerTest::TearDown();
    }

    // The movie, or a copy of it with an empty edit of `leadingGap` ms before the sound.
    void Open(SInt64 leadingGap = 0) {
        Movie movie = nullptr;
        if (leadingGap) {
            path = tmp.Join("gap.mov");
            {
                // The inner block closes both streams before the movie is opened, so the copy is
                // complete on disk when it is read.
                std::ifstream in(kMovie, std::ios::binary);
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << in.rdbuf();
            }
            movie = OpenMovie(path);
            ASSERT_NE(nullptr, movie);
            Track t = GetMovieIndTrackType(movie, 1, FourCC("soun"));
            // The copied track already has edits; they are removed so that the gap and the sound
            // below are its whole content.
            ASSERT_EQ(kErrNone, DeleteTrackEdits(t));
            // A track start of -1 appends, and a media time of -1 makes the edit empty. The next
            // call appends all 4000 frames at normal rate, so with a gap of 200 ms the sound runs
            // from 200 to 700 ms.
            ASSERT_EQ(kErrNone, InsertMediaIntoTrack(t, -1, -1, leadingGap, 0x10000));
            ASSERT_EQ(kErrNone, InsertMediaIntoTrack(t, -1, 0, 4000, 0x10000));
        } else {
            movie = OpenMovie(kMovie);
        }
        // A failing ASSERT leaves just this function, not the test. That is why the callers wrap
        // Open in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with null pointers.
        ASSERT_NE(nullptr, movie);
        track = GetMovieIndTrackType(movie, 1, FourCC("soun"));
        mh = SoundHandlerOf(movie);
        ASSERT_NE(nullptr, mh);
        s = Instance(mh);
        ASSERT_NE(nullptr, s->timeBase);
        // A start of -1 selects the whole track, so the handler begins with a known active segment
        // whatever the movie brought along.
        MediaSetActiveSegment(mh, -1, 0);
        // With the rate at 0 the time base does not advance by itself, and the results do not
        // depend on how fast the test runs.
        SetTimeBaseRate(s->timeBase, 0);
        prep.Attach(s);
    }

    // Takes milliseconds, which are also the movie's units here, as its scale is 1000.
    void Clock(TimeValue ms) { SetTimeBaseValue(s->timeBase, ms, 1000); }

    std::vector<Shown> Queue() {
        std::vector<Shown> out;
        // The lock is held for the whole walk, since the links and fields may be changed while
        // reads complete. It is released before the copies are returned.
        sound3::AcquireSoundQueue3(s);
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next)
            out.push_back({e->chunk == nullptr, e->start, e->frameCount, e->flags, e->trackStart, e->trackEnd,
                           e->nextPass});
        sound3::ReleaseSoundQueue3(s);
        return out;
    }
    // Leaves out the markers, so it counts chunks of sound that are queued and not edit ends.
    size_t ChunkElements() {
        size_t n = 0;
        for (const Shown& e : Queue())
            n += !e.marker;
        return n;
    }

    ComponentInstance mh = nullptr;
    Track track = nullptr;
    Sound3Instance* s = nullptr;
    RecordingPrep prep;
    ScopedTempDir tmp;
    std::string path;
};

TEST_F(SoundPlayback, StartingFromAStopPrerollsAndFillsTheWholeWindow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Clock(0);
    // 0x10000 is a rate of 1.0 in 16.16. Coming from a stop, this one call prerolls and fills the
    // queue, so the test makes no separate call for either.
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x10000));
    EXPECT_EQ(1, s->audioContextReady);
    EXPECT_EQ(1, s->prerolled);
    // 0 is the track time the preroll began at; a refused preroll shows -1 here instead.
    EXPECT_EQ(0, s->prerollTime);
    EXPECT_EQ(0x10000, s->absRate);
    // 2.0625 s of preroll window hold the whole 500 ms: four chunks and the edit's end.
    const std::vector<Shown> q = Queue();
    ASSERT_EQ(5u, q.size());
    const SInt64 starts[] = {0, 1024, 2048, 3072};
    const UInt32 frames[] = {1024, 1024, 1024, 928};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(q[i].marker);
        EXPECT_EQ(starts[i], q[i].start);
        EXPECT_EQ(frames[i], q[i].frames);
        // The first chunk starts the output anew and carries the flag. The others continue exactly
        // where the one before ended, 1024 after 0 and so on, and need none.
        EXPECT_EQ(i == 0 ? kSQDiscontinuity : 0u, q[i].flags);
    }
    EXPECT_TRUE(q[4].marker);
    EXPECT_EQ(kSQEditEnd, q[4].flags);
    // The marker stands at the media position where the edit ends, 3072 + 928 = 4000.
    EXPECT_EQ(4000, q[4].start);
    EXPECT_EQ(500, s->queuedTrackTime);
    // The rate reaches the preparation as it changes, and again inside preroll's guard.
    ASSERT_EQ(2u, prep.rates.size());
    for (const RecordingPrep::RateCall& r : prep.rates) {
        EXPECT_EQ(1.0, r.rate);
        EXPECT_TRUE(r.forward);
    }
    EXPECT_EQ(0, prep.callsUnderQueueLock.load());
    // Preroll's end found every read done; the preparation takes the elements in order.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(prep.TakeOne(mh)) << i;
    // Four chunks and the marker are gone, so a sixth request finds nothing. The property call
    // below shows the answer the preparation gets then: not available yet, which lets it ask again
    // later.
    EXPECT_FALSE(prep.TakeOne(mh));
    EXPECT_EQ(kErrNotAvailableYet, [&] {
        SoundQueueElement* e = nullptr;
        return VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr);
    }());
}

TEST_F(SoundPlayback, RateChangesKeepOrEmptyTheQueue) {
    struct Case {
        const char* name;
        Fixed to;
        bool emptied;
        int rateCalls;  // handed to the preparation
    } cases[] = {
        {"the same rate does nothing", 0x10000, false, 0},
        {"faster in the same direction keeps the queue", 0x20000, false, 1},
        {"a change of direction empties", -0x10000, true, 1},
        {"a stop empties", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens its own movie, so no queue or rate is carried over from the last one.
        // TearDown disposes them together.
        ASSERT_NO_FATAL_FAILURE(Open());
        Clock(0);
        ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x10000));
        ASSERT_EQ(5u, Queue().size());
        // Both counts are taken after the first start, so the differences below belong to the
        // second rate change alone.
        const int flushes = prep.flushes.load();
        const size_t rates = prep.rates.size();
        ASSERT_EQ(kErrNone, MediaRateChanged(mh, c.to));
        EXPECT_EQ(c.emptied, Queue().empty());
        // Emptying the queue flushes the preparation exactly once, and a kept queue must not flush
        // it at all, or sound already handed over would be lost.
        EXPECT_EQ(c.emptied ? flushes + 1 : flushes, prep.flushes.load());
        EXPECT_EQ(rates + static_cast<size_t>(c.rateCalls), prep.rates.size());
        // Just a negative rate turns the direction. A stop leaves the handler facing forward, so
        // the last case expects 1.
        EXPECT_EQ(c.to < 0 ? 0 : 1, s->playingForward);
        EXPECT_EQ(0, prep.callsUnderQueueLock.load());
        prep.Detach();
    }
}

TEST_F(SoundPlayback, PreRollRefusals) {
    struct Case {
        const char* name;
        SInt64 leadingGap;  // ms of empty edit before the media
        bool noSegment;
        bool playing;  // already playing forward
        // -1 means that no preroll position was taken, 0 that the preroll ran from time 0, and 77
        // that the call left the planted value alone.
        SInt32 wantPrerollTime;
        // Not the same as having queued something: a track that is silent over the whole preroll
        // window counts as prerolled although its time stays -1.
        UInt8 wantPrerolled;
    } cases[] = {
        {"no active segment", 0, true, false, -1, 0},
        {"inactive over the window", 3000, false, false, -1, 1},
        {"active within the window", 1000, false, false, 0, 1},
        {"in the current direction while playing", 0, false, true, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(c.leadingGap));
        // A segment with no duration leaves the track without an active segment, so there is
        // nothing to preroll for.
        if (c.noSegment) {
            ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 0, 0));
        }
        // Puts the instance into forward play by hand, without the queue a real start would fill.
        // The 77 is a mark: it survives if the preroll turns back before touching its fields.
        if (c.playing) {
            s->absRate = 0x10000;
            s->playingForward = 1;
            s->prerollTime = 77;
        }
        Clock(0);
        // The window is 2.0625 s long. A gap of 1000 ms ends inside it and the preroll goes ahead;
        // a gap of 3000 ms outlasts it. Refusals return kErrNone too, so the fields have to be
        // checked.
        EXPECT_EQ(kErrNone, MediaPreRoll(mh, 0, 0x10000));
        EXPECT_EQ(c.wantPrerollTime, s->prerollTime);
        EXPECT_EQ(c.wantPrerolled, s->prerolled);
        EXPECT_EQ(kErrNone, MediaPreRollComplete(mh));
        EXPECT_EQ(0, s->prerolling);
        // The queue is expected to be empty just where the preroll did not run from time 0.
        if (c.wantPrerollTime != 0) {
            EXPECT_TRUE(Queue().empty());
        }
        prep.Detach();
    }
}

TEST_F(SoundPlayback, IdleCallsFillAheadAndRestartAtTheClock) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Clock(0);
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x10000));
    // The start above filled the queue to the end of the track. It is emptied so that the idle
    // calls below have to fill it themselves, with the short span set next.
    sound3::EmptySndQueue3(s);
    s->scheduleAheadTime = 100;  // ms of queue ahead of the clock
    SInt32 flags = -1;
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
    EXPECT_EQ(0, flags);
    EXPECT_EQ(0, s->lastIdleTime);
    // 100 ms are asked for, but chunks are queued whole: the first holds 1024 frames or 128 ms and
    // covers the span by itself.
    EXPECT_EQ(1u, ChunkElements()) << "the first chunk reaches past the span";
    EXPECT_EQ(128, s->queuedTrackTime);
    // Enough queued: nothing more.
    Clock(20);
    // 128 ms are queued and the clock stands at 20, which leaves 108 ms ahead, still more than the
    // span of 100.
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
    EXPECT_EQ(1u, ChunkElements());
    // Within the span of the end: the fill continues from the queued time.
    Clock(60);
    // Now 128 - 60 = 68 ms are left, less than the span, so the second chunk is added and the
    // queued time becomes 256.
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
    EXPECT_EQ(2u, ChunkElements());
    EXPECT_EQ(256, s->queuedTrackTime);
    // The clock far past the queue: the edit in progress is dropped and queuing restarts at
    // the clock, as a new start in the middle of the last chunk.
    Clock(400);
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
    const std::vector<Shown> q = Queue();
    // The two chunks queued before, the new part of the last chunk and the marker at the edit's
    // end.
    ASSERT_EQ(4u, q.size());
    // 400 ms at 8 frames each are frame 3200. The last chunk covers 3072 to 4000, so 800 frames of
    // it are left to play.
    EXPECT_EQ(3200, q[2].start);
    EXPECT_EQ(800u, q[2].frames);
    EXPECT_EQ(kSQDiscontinuity, q[2].flags);
    EXPECT_EQ(400, q[2].trackStart);
    EXPECT_TRUE(q[3].marker);
    EXPECT_EQ(500, s->queuedTrackTime);
    // Stopped: the idle call only recycles finished heads.
    ASSERT_TRUE(prep.TakeOne(mh));
    // The rate is cleared in the instance and not through MediaRateChanged, which would empty the
    // queue. The one element already taken is then recycled, and 4 become 3.
    s->absRate = 0;
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
    EXPECT_EQ(3u, Queue().size());
}

TEST_F(SoundPlayback, PositionsInsideAGap) {
    struct Case {
        const char* name;
        UInt8 synchronous;
        SInt32 from, duration;
        size_t wantElements;
        SInt64 wantQueued;
    } cases[] = {
        {"a duration of 0 queues nothing", 0, 250, 0, 0, 0},
        {"the gap's end becomes the queued time", 0, 50, 100, 0, 200},
        {"synchronous: the fill goes on after the gap", 1, 50, 100, 1, 328},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(200));
        // Rate and direction are set directly here. A start through MediaRateChanged would preroll
        // and fill the queue, and the effect of the single fill below could not be seen.
        s->synchronous = c.synchronous;
        s->absRate = 0x10000;
        s->playingForward = 1;
        // Has to follow the direction: the active window is worked out from playingForward and the
        // segment, and the fill relies on it.
        sound3::CalculateTrackActiveTimes3(s);
        EXPECT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(c.from, c.duration, s));
        EXPECT_EQ(c.wantElements, ChunkElements());
        // The request from 50 for 100 ms lies wholly inside the gap of 200 ms, yet the queued time
        // moves to the gap's end, so the next fill goes on there. In synchronous mode one chunk of
        // 128 ms follows: 200 + 128 = 328.
        EXPECT_EQ(c.wantQueued, s->queuedTrackTime);
        // A request of duration 0 returns before it looks at the gap, which is why nothing is
        // remembered then.
        EXPECT_EQ(c.duration ? 200 : 0, s->lastEmptyEditEnd) << "the gap is remembered";
        if (c.wantElements) {
            const Shown first = Queue()[0];
            // 1600 is the gap's 200 ms at 8 frames per millisecond.
            EXPECT_EQ(1600, first.start) << "the media plays from the gap's end";
            EXPECT_EQ(kSQDiscontinuity, first.flags);
        }
        sound3::EmptySndQueue3(s);
        prep.Detach();
    }
}

// Chunks are queued last to first. The segment from 100 to 400 ms covers frames 800 to 3200, so
// the last chunk gives 3200 - 3072 = 128 frames and the first one 1024 - 800 = 224. Together the
// four hold 2400 frames, the 300 ms of the segment.
TEST_F(SoundPlayback, ReversePlayMarksEveryChunk) {
    struct Case {
        const char* name;
        SInt64 segmentStart, segmentDuration;
        std::vector<SInt64> starts;
        std::vector<UInt32> frames;
    } cases[] = {
        {"the whole track", 0, 500, {3072, 2048, 1024, 0}, {928, 1024, 1024, 1024}},
        {"a segment inside the track", 100, 300, {3072, 2048, 1024, 800}, {128, 1024, 1024, 224}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, c.segmentStart, c.segmentDuration));
        const SInt32 end = static_cast<SInt32>(c.segmentStart + c.segmentDuration);
        // The direction is kept apart from the speed: absRate stays positive in reverse play.
        s->playingForward = 0;
        s->absRate = 0x10000;
        s->scheduleAheadTime = 1000;
        sound3::CalculateTrackActiveTimes3(s);
        // The queued time grows as a distance from the end, so the next position is the end minus
        // that distance. The guard ends the loop if a fill makes no progress.
        for (int guard = 0; guard < 10 && s->queuedTrackTime < c.segmentDuration; ++guard)
            ASSERT_EQ(kErrNone,
                      sound3::TrackTimeToSoundQueue3(static_cast<SInt32>(end - s->queuedTrackTime), 1000, s));
        const std::vector<Shown> q = Queue();
        // In reverse play an edit-end marker follows each chunk, because the frames of
        // neighbouring chunks do not join up backward.
        ASSERT_EQ(c.starts.size() * 2, q.size());
        SInt32 distance = 0;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            SCOPED_TRACE(i);
            const Shown& e = q[2 * i];
            const Shown& m = q[2 * i + 1];
            EXPECT_FALSE(e.marker);
            EXPECT_EQ(kSQReverse | kSQDiscontinuity, e.flags);
            EXPECT_EQ(c.starts[i], e.start);
            // For the whole track the distances run 0, 116, 244, 372, 500: first the 928 frames of
            // the last chunk, then three times 128 ms.
            EXPECT_EQ(c.frames[i], e.frames);
            // Track times as distances from the active end, growing along the queue.
            EXPECT_EQ(distance, e.trackStart);
            EXPECT_GT(e.trackEnd, e.trackStart);
            EXPECT_TRUE(m.marker);
            EXPECT_EQ(kSQEditEnd, m.flags);
            // The marker names the chunk's first frame, since that is where playing it backward
            // ends.
            EXPECT_EQ(c.starts[i], m.start);
            EXPECT_EQ(e.trackEnd, m.trackStart);
            distance = e.trackEnd;
        }
        EXPECT_EQ(c.segmentDuration, distance);
        EXPECT_EQ(c.segmentDuration, s->queuedTrackTime);
        sound3::EmptySndQueue3(s);
        prep.Detach();
    }
}

TEST_F(SoundPlayback, LoopingQueuesTheNextPassAndTheJumpKeepsIt) {
    // The first value loops forward. The second adds the palindrome bit, which turns the direction
    // at the end, so the start of the track is not what comes next.
    for (const SInt32 hints : {0x2, 0x202}) {
        SCOPED_TRACE(hints);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, hints, 0x202));
        EXPECT_EQ(hints == 0x2 ? 1 : 0, s->loopingForward);
        TimeRecord r{};
        r.scale = 1000;
        SetTimeBaseStartTime(s->timeBase, &r);
        // The record is reused: as the start it held 0, as the stop it holds 500, both at scale
        // 1000. The loop thus covers the whole track.
        r.value.lo = 500;
        SetTimeBaseStopTime(s->timeBase, &r);
        SetTimeBaseFlags(s->timeBase, kLoopTimeBase);
        s->absRate = 0x10000;
        s->playingForward = 1;
        s->scheduleAheadTime = 800;  // an eighth: 100 ms
        sound3::CalculateTrackActiveTimes3(s);
        ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(0, 800, s));
        // The first fill takes the whole pass, because its 800 ms reach beyond the track's 500.
        ASSERT_EQ(500, s->queuedTrackTime);
        // At the loop's end the next pass is queued, an eighth of the span at a time.
        ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(500, 800, s));
        if (hints != 0x2) {
            EXPECT_EQ(0, s->wrapPosition) << "a palindrome queues no next pass";
            EXPECT_EQ(5u, Queue().size());
            prep.Detach();
            continue;
        }
        // The fill asks for 100 ms from the start of the pass and gets the whole first chunk, 128
        // ms. The next call continues at 128 and brings the second chunk, up to 256.
        EXPECT_EQ(128, s->wrapPosition);
        ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(500, 800, s));
        EXPECT_EQ(256, s->wrapPosition);
        std::vector<Shown> q = Queue();
        // Five elements of the current pass and two of the next. The latter are marked, which
        // keeps them from being handed out before the clock jumps back.
        ASSERT_EQ(7u, q.size());
        for (size_t i = 5; i < 7; ++i) {
            EXPECT_EQ(1, q[i].nextPass);
            // Each fill covers 100 ms from where it began: the first may start elements before
            // 100, the second before 228.
            EXPECT_LT(q[i].trackStart, static_cast<SInt32>(q[i].trackStart == 0 ? 100 : 128 + 100));
        }
        EXPECT_EQ(500, s->queuedTrackTime) << "the current pass's queued time stays";
        // The jump back: the clock already past the first chunk of the new pass.
        Clock(130);
        s->absRate = 0x10000;
        // The jump drops what is left of the old pass and also the new pass's first chunk, which
        // ended at 128 while the clock is at 130. The chunk from 128 to 256 stays and becomes an
        // ordinary element.
        ASSERT_EQ(kErrNone, MediaTimeChanged(mh, 130));
        q = Queue();
        ASSERT_EQ(1u, q.size());
        EXPECT_EQ(0, q[0].nextPass);
        EXPECT_EQ(128, q[0].trackStart);
        EXPECT_EQ(1024, q[0].start);
        EXPECT_EQ(kSQDiscontinuity, q[0].flags) << "the head restarts the output time";
        // The new pass has become the current one, so its queued time takes over and the wrap
        // position starts again from 0.
        EXPECT_EQ(256, s->queuedTrackTime);
        EXPECT_EQ(0, s->wrapPosition);
        // Its read was made again for this pass.
        for (SInt16 i = 1; i <= 2; ++i) {
            // The media may have more than one data reference, so the first two indexes are tried
            // and an absent one is passed over. Without a buffer named, and with cancel false, the
            // outstanding reads are finished and not dropped.
            ComponentInstance dh = nullptr;
            if (MediaGetDataHandler(mh, i, &dh) == kErrNone && dh) DataHFinishData(dh, nullptr, false);
        }
        EXPECT_TRUE(prep.TakeOne(mh));
        EXPECT_EQ(0, prep.callsUnderQueueLock.load());
        prep.Detach();
    }
}

TEST_F(SoundPlayback, ActiveSegmentTrimsOrEmptiesTheQueue) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Clock(0);
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x10000));
    ASSERT_EQ(5u, Queue().size());
    // Keeping the address tells an untouched queue from one that was emptied and filled with equal
    // elements.
    const SoundQueueElement* head = static_cast<SoundQueueElement*>(s->queueHead);
    // The same segment again: untouched.
    ASSERT_EQ(kErrNone, MediaSetActiveSegment(mh, -1, 0));
    EXPECT_EQ(5u, Queue().size());
    EXPECT_EQ(head, s->queueHead);
    // A shorter segment: what ends at or after its end goes, with the marker behind it.
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 0, 300));
    std::vector<Shown> q = Queue();
    // The chunks end at 128, 256, 384 and 500. With an end of 300 the last two go, though the
    // third begins inside the segment.
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ(256, q[1].trackEnd);
    EXPECT_EQ(256, s->queuedTrackTime);
    // The next sample expected follows the last chunk kept: 256 ms times 8 frames is 2048.
    EXPECT_EQ(2048, s->expectedNextSample);
    EXPECT_EQ(-1, s->resumeTrackTime);
    // The head with the preparation and outside the next segment: everything goes.
    SoundQueueElement* e = nullptr;
    // Hands the first element out and does not complete it, so the preparation holds it while the
    // segment changes.
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
    // The new segment runs from 200 to 300 ms and the head handed out covers 0 to 128. Even the
    // second chunk goes, although it reaches into the segment.
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, 200, 100));
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(0, s->queuedTrackTime);
}

TEST_F(SoundPlayback, HandOverOfLateOrFailedReads) {
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    struct Case {
        const char* name;
        VYStatus cancelStatus;  // how the data handler completes a cancelled read (0: never)
        bool failing;        // the data handler cannot read the bytes
        TimeValue clock;     // ms when the preparation asks
        VYStatus want;
        bool noData;
    } cases[] = {
        {"a read still running, not yet due", 0, false, 100, kErrNotAvailableYet, false},
        {"late by the clock, cancel never completed", 0, false, 129, kErrNone, true},
        {"late by the clock, cancel completed with -128", kErrUserCanceled, false, 129, kErrNone, true},
        {"late by the clock, cancel completed with -9468", kErrReadCancelled, false, 129, kErrNone, true},
        {"a failed read", 0, true, 0, kErrNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serves the movie's own bytes from memory, so the chunk offsets stored in the movie are
        // valid in it. It lives for one pass of the loop.
        CountingDataHandler source;
        {
            std::ifstream in(kMovie, std::ios::binary);
            source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // 64 bytes are too few for the chunk, so its read fails.
        if (c.failing) source.bytes.resize(64);
        // Scheduled reads stay pending until Deliver is called, which lets a case decide whether
        // the data arrives before the clock.
        source.holdScheduled = true;
        source.cancelStatus = c.cancelStatus;
        CountingDataHandler::current = &source;
        ASSERT_NO_FATAL_FAILURE(Open());
        ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
        ASSERT_NE(nullptr, dh);
        // Replaces the data handler the movie opened with, before anything is queued, so the first
        // chunk's read already goes to the source.
        ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, dh));
        s->absRate = 0x10000;
        s->playingForward = 1;
        s->scheduleAheadTime = 100;
        sound3::CalculateTrackActiveTimes3(s);
        ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(0, 100, s));
        ASSERT_EQ(1u, source.PendingCount());
        if (c.failing) source.Deliver();
        // The chunk ends at 128 ms. At 100 its read may still come in time and the request is put
        // off; at 129 its whole duration has passed and waiting would hold up the sound behind it.
        Clock(c.clock);
        SoundQueueElement* e = nullptr;
        EXPECT_EQ(c.want, VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
        // The instance notes that a request was turned away, so it is set exactly where the answer
        // is not available yet.
        EXPECT_EQ(c.want != kErrNone, s->handOverDeferred != 0);
        if (c.want == kErrNone) {
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(c.noData, (e->flags & kSQNoData) != 0);
            // The element is handed out with its full length and without data. The timeline keeps
            // its 128 ms, and the chunks after it are not moved forward.
            EXPECT_EQ(1024u, e->frameCount) << "silence for exactly the element's frames";
            EXPECT_EQ(0u, e->leadingSkip);
            EXPECT_EQ(1, e->inputState);
            if (!c.failing) {
                // The late read is cancelled once and leaves the source, even where the cancel is
                // not reported as complete.
                EXPECT_EQ(1, source.cancels);
                EXPECT_EQ(0u, source.PendingCount());
            }
        } else {
            EXPECT_EQ(0, source.cancels);
        }
        sound3::EmptySndQueue3(s);
        prep.Detach();
        // The order matters here: the queue is emptied first, then the slot is cleared, and the
        // data handler is closed when nothing refers to it.
        MediaSetDataHandler(mh, 1, nullptr);
        CloseComponent(dh);
        // The source is local to this pass of the loop, so the shared pointer must not outlive it.
        CountingDataHandler::current = nullptr;
    }
}

TEST_F(SoundPlayback, SynchronousHandOverQueuesOnDemand) {
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    struct Case {
        const char* name;
        bool failing;
        VYStatus want;
    } cases[] = {
        {"an empty queue is filled and read in the call", false, kErrNone},
        {"a chunk that cannot be read", true, kErrRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingDataHandler source;
        {
            std::ifstream in(kMovie, std::ios::binary);
            source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (c.failing) source.bytes.resize(64);
        CountingDataHandler::current = &source;
        ASSERT_NO_FATAL_FAILURE(Open());
        ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
        ASSERT_NE(nullptr, dh);
        ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, dh));
        // In synchronous mode the request itself has to queue and read. Nothing is queued
        // beforehand, and reads are not held back in this test.
        s->synchronous = 1;
        s->playingForward = 1;
        s->scheduleAheadTime = 100;
        sound3::CalculateTrackActiveTimes3(s);
        SoundQueueElement* e = nullptr;
        // Here a failed read is returned to the caller as kErrRead. Without the synchronous mode
        // the same failure gives kErrNone and an element flagged as having no data.
        EXPECT_EQ(c.want, VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
        EXPECT_EQ(1u, ChunkElements()) << "queued from the queued track time";
        EXPECT_EQ(c.failing ? 2 : 1, source.reads) << "a failed 64-bit read is tried again at 32 bits";
        if (c.want == kErrNone) {
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(0u, e->flags & kSQNoData);
            EXPECT_EQ(1, ChunkHeaderOf(e->chunk)->loaded.load());
            // Compares the start of the chunk with the file at the chunk's own offset, which shows
            // that the right place was read and not just the right amount.
            EXPECT_EQ(0, std::memcmp(e->data, source.bytes.data() + ChunkHeaderOf(e->chunk)->fileOffset, 64));
        }
        sound3::EmptySndQueue3(s);
        prep.Detach();
        MediaSetDataHandler(mh, 1, nullptr);
        CloseComponent(dh);
        CountingDataHandler::current = nullptr;
    }
}

TEST_F(SoundPlayback, ANewDataHandlerReadsThePendingChunksAgain) {
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    {
        std::ifstream in(kMovie, std::ios::binary);
        source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    source.holdScheduled = true;
    CountingDataHandler::current = &source;
    ASSERT_NO_FATAL_FAILURE(Open());
    ComponentInstance first = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    // Both instances read from the same source through the shared pointer, so its counters run on
    // across the change of handler.
    ComponentInstance second = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, first));
    s->absRate = 0x10000;
    s->playingForward = 1;
    s->scheduleAheadTime = 200;
    sound3::CalculateTrackActiveTimes3(s);
    ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(0, 200, s));
    // 200 ms need two chunks, as the first ends at 128 and the second at 256. Each has a read of
    // its own.
    ASSERT_EQ(2u, ChunkElements());
    ASSERT_EQ(2, source.reads);
    // The second chunk arrived; the first is still being read when the handler changes.
    source.Deliver(source.pending[1].buffer);
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, second));
    EXPECT_EQ(3, source.reads) << "only the chunk still pending is read again";
    // The third read starts at the first chunk's offset. The second chunk had its data already and
    // is not asked for again.
    EXPECT_EQ(source.offsets[0], source.offsets[2]);
    source.Deliver();
    for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next)
        if (e->chunk) {
            EXPECT_EQ(1, ChunkHeaderOf(e->chunk)->loaded.load());
        }
    sound3::EmptySndQueue3(s);
    MediaSetDataHandler(mh, 1, nullptr);
    CloseComponent(first);
    CloseComponent(second);
    CountingDataHandler::current = nullptr;
}

TEST_F(SoundPlayback, NextPassElementsWaitForTheJump) {
    ASSERT_NO_FATAL_FAILURE(Open());
    s->absRate = 0x10000;
    s->playingForward = 1;
    s->scheduleAheadTime = 100;
    sound3::CalculateTrackActiveTimes3(s);
    ASSERT_EQ(kErrNone, sound3::TrackTimeToSoundQueue3(0, 100, s));
    // Marks the head by hand as belonging to the next pass, which saves setting up a loop. The
    // mark alone must hold the element back, though the queue is not empty.
    static_cast<SoundQueueElement*>(s->queueHead)->nextPass = 1;
    SoundQueueElement* e = nullptr;
    EXPECT_EQ(kErrNotAvailableYet,
              VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
    // The completing property is accepted just for an element that was handed out before. The
    // request above returned none, so there is nothing to give back.
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(mh, FourCC("sdqc"), FourCC("inpc"), sizeof e, &e))
        << "nothing handed out to complete";
}

TEST_F(SoundPlayback, SmallTimeBaseSelectors) {
    ASSERT_NO_FATAL_FAILURE(Open());
    TimeValue t = 0;
    ASSERT_EQ(kErrNone, MediaGetCurrentSampleTrackTime(mh, &t));
    EXPECT_EQ(-1, t) << "no queuing failure";
    // A status other than kErrNone stands for a failed fill. The time of the last idle call is
    // then given as the place of the failure, and -1 is given without one.
    s->status = kErrParam;
    s->lastIdleTime = 321;
    ASSERT_EQ(kErrNone, MediaGetCurrentSampleTrackTime(mh, &t));
    EXPECT_EQ(321, t);
    s->status = kErrNone;
    EXPECT_EQ(kErrNone, MediaTimeBaseChanged(mh));

    // A new movie scale: the span, the segment and the read-ahead offset follow it.
    SInt32 ms = 0;
    ASSERT_EQ(kErrNone, MediaGetScheduleAheadTime(mh, &ms));
    s->readAheadOffset = 2000;
    s->readAheadScale = 1000;
    ASSERT_EQ(kErrNone, MediaMovieTimeScaleChanged(mh, 600));
    EXPECT_EQ(600, s->movieTimeScale);
    // The span is kept in milliseconds and converted to the movie's scale: 1000 ms become 600
    // units. The product is formed in 64 bits, where it cannot overflow before the division.
    EXPECT_EQ(static_cast<SInt64>(ms) * 600 / 1000, s->scheduleAheadTimeBase);
    // The offset keeps its length in real time: 2000 at scale 1000 are two seconds, and so are
    // 1200 at scale 600.
    EXPECT_EQ(1200, s->readAheadOffset);
    EXPECT_EQ(600, s->readAheadScale);
    // A scale of 0 could not be used in a conversion, so it is refused.
    EXPECT_EQ(kErrParam, MediaMovieTimeScaleChanged(mh, 0));

    // An edit of the track: the resume point is forgotten, the cached chunk size too.
    ASSERT_EQ(kErrNone, MediaMovieTimeScaleChanged(mh, 1000));
    // Both fields are given values that the edit must clear; their usual contents might already
    // match what is checked below.
    s->resumeTrackTime = 40;
    s->preferredChunkSize = 99;
    ASSERT_EQ(kErrNone, MediaTrackEditedAtTime(mh, 0, 100));
    EXPECT_EQ(-1, s->resumeTrackTime);
    EXPECT_EQ(0, s->preferredChunkSize);

    // Queued data through the selector: none loaded, none counted.
    ASSERT_EQ(kErrNone, MediaCurrentMediaQueuedData(mh, &ms));
    EXPECT_EQ(0, ms);
}

// Runs without the fixture, so it initialises the library and disposes the movie itself.
TEST(TrackActivity, EditsThatPlayMediaMakeATrackActive) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef((kMovieData + "pcm.mov").c_str(), &ref));
    NewTrackMedia(track, FourCC("soun"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    // The media has no samples. Giving it a duration is enough for an edit to refer to, because
    // activity depends on the edits and not on the sound.
    VYSetMediaDuration64(GetTrackMedia(track), 6000);
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, -1, -1, 300, 0x10000));  // gap 0..300
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, -1, 0, 600, 0x10000));   // media 300..900
    // The range excludes its end: 0+300 stops just where the media begins and is inactive, while
    // 0+301 takes in time 300. A duration of 0 asks about one instant, so 300 and 899 are active
    // and 900, the end of the edit, is not. A disabled track is inactive even over its media.
    struct Case {
        TimeValue64 start, duration;
        bool enabled, want;
    } cases[] = {
        {0, 300, true, false}, {0, 301, true, true},   {299, 0, true, false},    {300, 0, true, true},
        {899, 0, true, true},  {900, 50, true, false}, {100, 500, false, false},
    };
    for (const Case& c : cases) {
        SetTrackEnabled(track, c.enabled);
        EXPECT_EQ(c.want, TrackIsActive(track, c.start, c.duration) != 0) << c.start << "+" << c.duration;
    }
    // A negative duration and a missing track both answer false instead of failing.
    EXPECT_FALSE(TrackIsActive(track, 0, -1));
    EXPECT_FALSE(TrackIsActive(nullptr, 0, 10));
    DisposeMovie(movie);
}

}  // namespace
