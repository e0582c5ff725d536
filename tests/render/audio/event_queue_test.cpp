// The event queues: merging keeps time order and posting order among equal times, flush
// markers cancel what was posted before them at or after their time, a flush at time 0
// empties every list at once when no render uses the queue and by a marker when one
// does, payloads are copied and their buffers reused, and a cycle processes exactly the
// events of its window.
#include "render/audio/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A queue that records what it processes and flushes, by the tag in each payload.
class RecordingQueue : public AudioContextScheduledTaskQueue {
  public:
    std::vector<UInt32> processed;
    std::vector<UInt32> flushed;  // ordinary events; markers counted apart
    int markersFlushed = 0;

    VYStatus ProcessEvent(Event* event, Float64 start, UInt32 frames) override {
        processed.push_back(Tag(event));
        return AudioContextScheduledTaskQueue::ProcessEvent(event, start, frames);
    }
    VYStatus FlushEvent(Event* event) override {
        if (event->m_flushMarker) {
            ++markersFlushed;
        } else {
            flushed.push_back(Tag(event));
        }
        return AudioContextScheduledTaskQueue::FlushEvent(event);
    }
    static UInt32 Tag(Event* event) {
        auto* e = static_cast<AudioContextScheduledTaskEvent*>(event);
        const auto* p = static_cast<const UInt32*>(e->m_payload);
        return e->PayloadSize() >= 8 ? p[1] : 0;
    }
    ~RecordingQueue() override { Flush(); }  // while the recording overrides still stand
};

struct Tagged {
    UInt32 words[2];
    explicit Tagged(UInt32 tag) : words{8, tag} {}
    const AudioContextOpaquePayload* Payload() const {
        return reinterpret_cast<const AudioContextOpaquePayload*>(words);
    }
};

size_t Count(AudioContextDeferredInterruptTaskEvent* e) {
    size_t n = 0;
    for (; e; e = e->m_next)
        ++n;
    return n;
}

std::vector<Float64> Times(AudioContextDeferredInterruptTaskEvent* e) {
    std::vector<Float64> t;
    for (; e; e = e->m_next)
        t.push_back(e->m_time);
    return t;
}

// One posting step: an event (tag, time) or a flush marker at a time.
struct Post {
    bool marker;
    SInt64 time;
    UInt32 tag;
};

TEST(EventQueue, MergingSortsByTimeKeepsPostingOrderAndAppliesMarkers) {
    struct Case {
        const char* what;
        std::vector<std::vector<Post>> batches;  // merged one after another
        std::vector<UInt32> active;              // tags of the active list, in order
        std::vector<UInt32> flushed;
        int markers;
    };
    const Case cases[] = {
        {"10, 5, 10 come out 5, the first 10, the second 10",
         {{{false, 10, 1}, {false, 5, 2}, {false, 10, 3}}},
         {2, 1, 3},
         {},
         0},
        {"a marker at 8 after 5 and 12 leaves 5; a 12 posted after it stays",
         {{{false, 5, 1}, {false, 12, 2}, {true, 8, 0}, {false, 12, 3}}},
         {1, 3},
         {2},
         1},
        {"a marker cancels events merged in an earlier batch at or after its time",
         {{{false, 8, 1}, {false, 7, 2}, {false, 9, 3}}, {{true, 8, 0}}},
         {2},
         {1, 3},
         1},
        {"a marker merged before an event does not touch it", {{{true, 0, 0}}, {{false, 4, 1}}}, {1}, {}, 1},
        {"equal times across batches keep posting order",
         {{{false, 3, 1}, {false, 3, 2}}, {{false, 3, 3}, {false, 1, 4}}},
         {4, 1, 2, 3},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQueue q;
        for (const auto& batch : c.batches) {
            for (const Post& p : batch) {
                const Tagged payload(p.tag);
                if (p.marker) {
                    ASSERT_EQ(q.FlushBeyondTime(p.time, payload.Payload()), kErrNone);
                } else {
                    ASSERT_EQ(q.ScheduleEvent(kAudioContextEventValue, p.time, payload.Payload()), kErrNone);
                }
            }
            q.MigratePostingToActive();
        }
        std::vector<UInt32> active;
        for (auto* e = q.ActiveHead(); e; e = e->m_next)
            active.push_back(RecordingQueue::Tag(e));
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(q.flushed, c.flushed);
        EXPECT_EQ(q.markersFlushed, c.markers);
        EXPECT_TRUE(q.PostingListEmpty());
    }
}

TEST(EventQueue, ACycleProcessesEventsUpToItsLastFrame) {
    RecordingQueue q;
    const SInt64 times[] = {1512, 999, 1000, 1511, 2000};
    for (UInt32 i = 0; i < 5; ++i) {
        const Tagged payload(i + 1);
        q.ScheduleEvent(kAudioContextEventValue, times[i], payload.Payload());
    }
    AudioTimeStamp ts{};
    ts.mSampleTime = 1000;
    ASSERT_EQ(q.PreRender(0, &ts, 0, 512, nullptr), kErrNone);
    EXPECT_EQ(q.processed, (std::vector<UInt32>{2, 3, 4}));  // 999, 1000, 1511
    EXPECT_EQ(Times(q.ActiveHead()), (std::vector<Float64>{1512, 2000}));
    EXPECT_EQ(Count(q.FreeList().load()), 3u);
}

TEST(EventQueue, AFlushAtTimeZeroEmptiesEverythingAtOnceWhenNothingRenders) {
    RecordingQueue q;
    const Tagged a(1), b(2), c(3), d(4);
    q.ScheduleEvent(kAudioContextEventValue, 50, a.Payload());
    q.MigratePostingToActive();                                 // one active
    q.ScheduleEvent(kAudioContextEventValue, 60, b.Payload());  // one posting
    q.m_rampsInUse = 1;
    auto* ramp = q.AcquireFreeEvent();
    ramp->m_time = 70;
    AudioContextDeferredInterruptTaskEventQueue::PushAtomic(ramp, q.PostingRampList());
    q.MigratePostingRampToActiveRamp();  // one active ramp
    q.ScheduleEvent(kAudioContextEventValue, 80, c.Payload());
    q.MigratePostingToActive();
    q.ScheduleEvent(kAudioContextEventValue, 90, d.Payload());

    ASSERT_EQ(q.FlushBeyondTime(0, nullptr), kErrNone);
    EXPECT_TRUE(q.PostingListEmpty());
    EXPECT_EQ(q.PostingRampList().load(), nullptr);
    EXPECT_EQ(q.ActiveHead(), nullptr);
    EXPECT_EQ(q.ActiveRampHead(), nullptr);
    EXPECT_EQ(Count(q.FreeList().load()), 5u);
    EXPECT_EQ(q.markersFlushed, 0);  // no marker was posted
    EXPECT_EQ(q.flushed.size(), 5u);
}

TEST(EventQueue, AFlushAtTimeZeroWhileRenderingIsAMarkerAtTheLowestTime) {
    RecordingQueue q;
    q.SetRendering(true);
    const Tagged a(1), b(2), late(3);
    q.ScheduleEvent(kAudioContextEventValue, -20, a.Payload());
    q.MigratePostingToActive();
    q.ScheduleEvent(kAudioContextEventValue, 60, b.Payload());
    q.m_rampsInUse = 1;
    auto* ramp = q.AcquireFreeEvent();
    ramp->m_time = 70;
    AudioContextDeferredInterruptTaskEventQueue::PushAtomic(ramp, q.PostingRampList());
    q.MigratePostingRampToActiveRamp();

    ASSERT_EQ(q.FlushBeyondTime(0, nullptr), kErrNone);
    // The render thread's lists are left alone until it merges.
    EXPECT_EQ(Times(q.ActiveHead()), (std::vector<Float64>{-20}));
    EXPECT_EQ(Count(q.ActiveRampHead()), 1u);
    EXPECT_EQ(Count(q.PostingList().load()), 2u);                  // the event at 60 and the marker
    EXPECT_EQ(Count(q.PostingRampList().load()), 1u);              // the ramps' marker
    q.ScheduleEvent(kAudioContextEventValue, 10, late.Payload());  // after the flush: stays

    q.MigratePostingToActive();
    q.MigratePostingRampToActiveRamp();
    std::vector<UInt32> active;
    for (auto* e = q.ActiveHead(); e; e = e->m_next)
        active.push_back(RecordingQueue::Tag(e));
    EXPECT_EQ(active, (std::vector<UInt32>{3}));
    EXPECT_EQ(q.ActiveRampHead(), nullptr);
    EXPECT_EQ(q.markersFlushed, 2);
    EXPECT_EQ(q.flushed.size(), 3u);  // -20, 60 and the ramp
}

// A flush while rendering reaches the ramp lists by a marker of its own. Whichever cycle
// brings that marker, it cancels the ramps posted before the flush (taken up or carried by
// the render thread) and none posted after it, though those may reach the ramp lists first.
TEST(EventQueue, TheRampListsMarkerCancelsOnlyRampsPostedBeforeTheFlush) {
    RecordingQueue q;
    q.SetRendering(true);
    q.m_rampsInUse = 1;
    const Tagged before(1), after(2);
    q.ScheduleEvent(kAudioContextEventValue, 100, before.Payload());
    q.MigratePostingToActive();
    q.AddToActiveRamp(q.TakeActiveHead());  // under way, in the render thread's ramp list
    ASSERT_EQ(q.FlushBeyondTime(0, nullptr), kErrNone);
    q.ScheduleEvent(kAudioContextEventValue, 200, after.Payload());

    // The render thread's next cycle: the posting list (the flush's first marker, then the
    // later ramp, which is due), then the ramp markers.
    q.MigratePostingToActive();
    EXPECT_EQ(Times(q.ActiveHead()), (std::vector<Float64>{200}));
    q.AddToActiveRamp(q.TakeActiveHead());
    q.MigratePostingRampToActiveRamp();
    std::vector<UInt32> ramps;
    for (auto* e = q.ActiveRampHead(); e; e = e->m_next)
        ramps.push_back(RecordingQueue::Tag(e));
    EXPECT_EQ(ramps, (std::vector<UInt32>{2}));
    EXPECT_EQ(q.flushed, (std::vector<UInt32>{1}));
    EXPECT_EQ(q.markersFlushed, 2);
}

TEST(EventQueue, AFlushWithAPayloadOrALaterTimeIsAlwaysAMarker) {
    for (const bool withPayload : {true, false}) {
        RecordingQueue q;
        const Tagged a(1), p(9);
        q.ScheduleEvent(kAudioContextEventValue, 40, a.Payload());
        q.MigratePostingToActive();
        ASSERT_EQ(q.FlushBeyondTime(withPayload ? 0 : 30, withPayload ? p.Payload() : nullptr), kErrNone);
        EXPECT_EQ(Count(q.ActiveHead()), 1u) << withPayload;
        EXPECT_EQ(Count(q.PostingList().load()), 1u) << withPayload;
        EXPECT_EQ(q.PostingRampList().load(), nullptr);  // ramps not in use: one marker
        q.MigratePostingToActive();
        EXPECT_EQ(q.ActiveHead(), nullptr);
        EXPECT_EQ(q.flushed, (std::vector<UInt32>{1}));
    }
}

TEST(EventQueue, PayloadsAreCopiedIntoBuffersThatGrowAndAreReused) {
    AudioContextScheduledTaskQueue q;
    std::vector<UInt32> big(16, 0xAB), small(4, 0xCD), bigger(32, 0xEF);
    big[0] = 64;
    small[0] = 16;
    bigger[0] = 128;
    auto post = [&](std::vector<UInt32>& words) {
        EXPECT_EQ(q.ScheduleEvent(kAudioContextEventValue, 0,
                                  reinterpret_cast<const AudioContextOpaquePayload*>(words.data())),
                  kErrNone);
        auto* e = static_cast<AudioContextScheduledTaskEvent*>(q.PostingList().load());
        words[1] = 0;  // the queue holds a copy
        return e;
    };
    auto recycle = [&] {
        q.MigratePostingToActive();
        q.ProcessEvent(q.TakeActiveHead(), 0, 0);
    };
    AudioContextScheduledTaskEvent* e = post(big);
    void* buffer = e->m_payload;
    EXPECT_EQ(e->m_capacity, 64u);
    EXPECT_EQ(static_cast<const UInt32*>(e->m_payload)[1], 0xABu);
    recycle();

    AudioContextScheduledTaskEvent* again = post(small);  // the same event, the same buffer
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->m_payload, buffer);
    EXPECT_EQ(again->m_capacity, 64u);
    EXPECT_EQ(again->PayloadSize(), 16u);
    EXPECT_EQ(static_cast<const UInt32*>(again->m_payload)[1], 0xCDu);
    recycle();

    AudioContextScheduledTaskEvent* grown = post(bigger);
    EXPECT_EQ(grown, e);
    EXPECT_EQ(grown->m_capacity, 128u);
    EXPECT_EQ(static_cast<const UInt32*>(grown->m_payload)[31], 0xEFu);
    recycle();

    // No payload: the event carries none (its buffer stays for later).
    EXPECT_EQ(q.ScheduleEvent(kAudioContextEventValue, 0, nullptr), kErrNone);
    auto* bare = static_cast<AudioContextScheduledTaskEvent*>(q.PostingList().load());
    EXPECT_EQ(bare->Payload(), nullptr);
    // A payload whose size does not cover its own size word is refused; the event is posted.
    const UInt32 tiny[1] = {2};
    EXPECT_EQ(
        q.ScheduleEvent(kAudioContextEventValue, 5, reinterpret_cast<const AudioContextOpaquePayload*>(tiny)),
        kErrParam);
    EXPECT_EQ(Count(q.PostingList().load()), 2u);
}

TEST(EventQueue, EventsCycleThroughTheFreeListLastInFirstOut) {
    AudioContextScheduledTaskQueue q;
    auto* a = q.AcquireFreeEvent();
    auto* b = q.AcquireFreeEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    q.Recycle(a);
    q.Recycle(b);
    EXPECT_EQ(q.AcquireFreeEvent(), b);
    EXPECT_EQ(q.AcquireFreeEvent(), a);
    EXPECT_EQ(a->m_next, nullptr);
    q.Recycle(a);
    q.Recycle(b);
    // The list helpers.
    AudioContextDeferredInterruptTaskEvent e1, e2, e3;
    e1.m_next = &e2;
    e2.m_next = &e3;
    auto* r = AudioContextDeferredInterruptTaskEventQueue::ReverseOrder(&e1);
    EXPECT_EQ(r, &e3);
    EXPECT_EQ(e3.m_next, &e2);
    EXPECT_EQ(e1.m_next, nullptr);
    std::atomic<AudioContextDeferredInterruptTaskEvent*> head{&e3};
    EXPECT_FALSE(AudioContextDeferredInterruptTaskEventQueue::AlterHeadAtomic(head, &e1, nullptr));
    EXPECT_EQ(AudioContextDeferredInterruptTaskEventQueue::PopAtomic(head), &e3);
    EXPECT_EQ(e3.m_next, nullptr);
    EXPECT_EQ(AudioContextDeferredInterruptTaskEventQueue::RemoveAllAtomic(head), &e2);
    EXPECT_EQ(head.load(), nullptr);
}

}  // namespace
