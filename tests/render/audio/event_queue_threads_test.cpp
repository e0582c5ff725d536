// Four client threads post a million timed events and flush markers while one render
// thread drains the queue cycle by cycle: every event is processed or flushed exactly
// once, each thread's events are processed in time order, and an event a thread posted
// before one of its own markers is never processed after that marker took effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "render/audio/event_queue.h"

namespace {

constexpr UInt32 kThreads = 4;
// Enough events for every interleaving of posts, flushes and render cycles to occur many times;
// more only lengthens the run (under ThreadSanitizer it took half a minute at 250,000).
constexpr UInt32 kEventsPerThread = 50000;
constexpr UInt32 kMarkerEvery = 1000;
constexpr UInt32 kCycleFrames = 512;

// Payload: size, thread, sequence number (events and markers share a thread's numbers).
struct Payload {
    UInt32 size = sizeof(Payload);
    UInt32 thread;
    UInt32 seq;
};

struct Seen {
    bool processed = false, flushed = false;
    int count = 0;
    UInt64 cycle = 0;
};

class DrainedQueue : public AudioContextScheduledTaskQueue {
  public:
    // Render thread only.
    UInt64 cycle = 0;
    std::vector<std::vector<Seen>> events{
        kThreads, std::vector<Seen>(kEventsPerThread + kEventsPerThread / kMarkerEvery + 1)};
    std::vector<std::vector<SInt64>> processedTimes{kThreads};
    std::vector<std::vector<UInt32>> processedSeqs{kThreads};
    std::atomic<UInt64> accounted{0};

    VYStatus ProcessEvent(Event* event, Float64 start, UInt32 frames) override {
        Note(event, true);
        return AudioContextScheduledTaskQueue::ProcessEvent(event, start, frames);
    }
    VYStatus FlushEvent(Event* event) override {
        Note(event, false);
        return AudioContextScheduledTaskQueue::FlushEvent(event);
    }

  private:
    void Note(Event* event, bool processed) {
        auto* e = static_cast<AudioContextScheduledTaskEvent*>(event);
        Payload p;
        std::memcpy(&p, e->m_payload, sizeof p);
        Seen& s = events[p.thread][p.seq];
        ++s.count;
        s.cycle = cycle;
        (processed ? s.processed : s.flushed) = true;
        if (processed) {
            processedTimes[p.thread].push_back(static_cast<SInt64>(e->m_time));
            processedSeqs[p.thread].push_back(p.seq);
        }
        accounted.fetch_add(1, std::memory_order_relaxed);
    }
};

struct Posted {
    UInt32 seq;
    SInt64 time;
    bool marker;
};

TEST(EventQueueThreads, EveryEventIsProcessedOrFlushedOnceAndInTimeOrderPerThread) {
    DrainedQueue q;
    q.SetRendering(true);
    std::atomic<SInt64> renderTime{0};
    std::atomic<bool> clientsDone{false};
    std::vector<std::vector<Posted>> posted(kThreads);
    const UInt64 total = kThreads * (kEventsPerThread + kEventsPerThread / kMarkerEvery);

    std::thread render([&] {
        AudioTimeStamp ts{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (q.accounted.load(std::memory_order_relaxed) < total &&
               std::chrono::steady_clock::now() < deadline) {
            ts.mSampleTime = static_cast<Float64>(renderTime.load());
            ++q.cycle;
            q.PreRender(0, &ts, 0, kCycleFrames, nullptr);
            renderTime.fetch_add(kCycleFrames);
            if (clientsDone.load()) renderTime.fetch_add(1 << 20);  // run out what is left
        }
    });
    std::vector<std::thread> clients;
    for (UInt32 t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            std::mt19937 rng(t + 1);
            std::uniform_int_distribution<SInt64> ahead(0, 4096), back(0, 300);
            SInt64 last = 0;
            UInt32 seq = 0;
            posted[t].reserve(kEventsPerThread + kEventsPerThread / kMarkerEvery);
            for (UInt32 i = 0; i < kEventsPerThread; ++i) {
                const SInt64 time = std::max(last + 1, renderTime.load() + ahead(rng));
                last = time;
                const Payload p{sizeof(Payload), t, seq};
                ASSERT_EQ(q.ScheduleEvent(kAudioContextEventValue, time,
                                          reinterpret_cast<const AudioContextOpaquePayload*>(&p)),
                          kErrNone);
                posted[t].push_back({seq++, time, false});
                if ((i + 1) % kMarkerEvery == 0) {
                    const SInt64 at = last - back(rng);
                    const Payload m{sizeof(Payload), t, seq};
                    ASSERT_EQ(q.FlushBeyondTime(at, reinterpret_cast<const AudioContextOpaquePayload*>(&m)),
                              kErrNone);
                    posted[t].push_back({seq++, at, true});
                }
            }
        });
    }
    for (auto& c : clients)
        c.join();
    clientsDone = true;
    render.join();
    ASSERT_EQ(q.accounted.load(), total) << "the render thread did not account for every event in time";

    for (UInt32 t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        for (const Posted& p : posted[t]) {
            const Seen& s = q.events[t][p.seq];
            ASSERT_EQ(s.count, 1) << "seq " << p.seq;
            if (p.marker) {
                ASSERT_TRUE(s.flushed) << "marker " << p.seq;
            }
        }
        ASSERT_TRUE(std::is_sorted(q.processedTimes[t].begin(), q.processedTimes[t].end()));
        ASSERT_TRUE(std::is_sorted(q.processedSeqs[t].begin(), q.processedSeqs[t].end()));
        // Times rise with the sequence, so the events a marker cancels are those just before it
        // whose time is at or after the marker's: each was flushed, or processed in an earlier cycle.
        for (size_t i = 0; i < posted[t].size(); ++i) {
            const Posted& m = posted[t][i];
            if (!m.marker) continue;
            const UInt64 markerCycle = q.events[t][m.seq].cycle;
            for (size_t j = i; j-- > 0 && (posted[t][j].marker || posted[t][j].time >= m.time);) {
                if (posted[t][j].marker) continue;
                const Seen& s = q.events[t][posted[t][j].seq];
                ASSERT_TRUE(s.flushed || s.cycle < markerCycle)
                    << "seq " << posted[t][j].seq << " after marker " << m.seq;
            }
        }
    }
}

}  // namespace
