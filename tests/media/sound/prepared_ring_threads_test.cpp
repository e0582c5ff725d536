// The prepared-audio queue with its writer and its reader on two threads (the reader taking
// both read paths), the writer side also flushing and re-laying out the ring at random: every frame the
// reader gets is either silence or exactly the frame written for its time, on both channels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "media/sound/prepared_ring.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(PreparedRingThreads, WriterAndReaderWithRandomFlushesAndReLayouts) {
    PAQ q = PAQCreate(8, 2, 32, sizeof(float));
    ASSERT_NE(q, nullptr);
    std::atomic<double> readerTime{0}, writerTime{1};
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, decoded{0}, flushes{0}, layouts{0}, overfull{0};
    // At least 1.5 s, and on until each kind of event has happened a few times (a loaded machine may give the
    // threads little of that time), but never past 30 s.
    const auto end = Clock::now() + 1500ms, latest = Clock::now() + 30s;
    constexpr double kLastTime = 4000000;  // frame values stay exact in float

    std::thread reader([&] {
        std::mt19937 rng(2);
        std::vector<float> ch0(64), ch1(64);
        std::vector<UInt8> listBytes(SonorelBufferListSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        double t = 1;
        while (!stop.load() && t < kLastTime) {
            const UInt32 want = 1 + rng() % 64;
            // Keep pace with the writer, now and then running a little past it (underruns).
            if (t + want > writerTime.load() + 40) {
                std::this_thread::yield();
                continue;
            }
            list->mNumberBuffers = 2;
            list->mBuffers[0] = SonorelBuffer{1, want * 4, ch0.data()};
            list->mBuffers[1] = SonorelBuffer{1, want * 4, ch1.data()};
            UInt32 frames = want, flags = 0;
            double underrun = 0;
            const double start = t;
            // Every other read as the render thread's usual one: the lined-up read first, the
            // by-time read for whatever it left.
            const UInt32 first = rng() % 2 == 0 ? PAQReadLinedUp(q, want, list, &t, nullptr) : 0;
            if (first < want) {
                frames = want - first;
                PAQReadIntoBufferList(q, &frames, list, first, &t, 1.0, false, &flags, &underrun);
                frames += first;
            }
            if (frames != want || t != start + want) ++bad;
            for (UInt32 i = 0; i < want; ++i) {
                const float expect = static_cast<float>(start + i);
                if (ch0[i] == 0 && ch1[i] == 0) continue;
                if (ch0[i] != expect || ch1[i] != -expect) ++bad;
                ++decoded;
            }
            readerTime.store(t);
            if ((flags & kPAQReadUnderrun) != 0) std::this_thread::yield();
        }
        stop.store(true);
    });

    std::mt19937 rng(1);
    double w = 1;
    auto more = [&] {
        const auto now = Clock::now();
        if (now >= latest) return false;
        return now < end || decoded.load() <= 10000 || flushes.load() < 3 || layouts.load() < 3;
    };
    while (!stop.load() && more()) {
        const unsigned pick = rng() % 1000;
        if (pick < 4 || pick == 999) {
            if (pick == 999) {
                const UInt32 buffers = 3 + rng() % 14, frames = 4 + rng() % 61;
                while (!PAQReconfigure(q, buffers, frames, sizeof(float), false))
                    std::this_thread::yield();
                ++layouts;
            } else {
                while (!PAQFlush(q))
                    std::this_thread::yield();
                ++flushes;
            }
            // Start again near the reader, before or after it.
            w = std::max(1.0, std::floor(readerTime.load()) + static_cast<double>(rng() % 400) - 100);
            writerTime.store(w);
            continue;
        }
        if (pick < 30) PAQFinishPartialBuffer(q);
        UInt32 room = 0;
        AudioBufferList* list = PAQPrepareForWrite(q, w, 1.0, 0, &room);
        if (list == nullptr) {
            std::this_thread::yield();
            continue;
        }
        const UInt32 n = std::min<UInt32>(room, 1 + rng() % 48);
        auto* a = static_cast<float*>(list->mBuffers[0].mData);
        auto* b = static_cast<float*>(list->mBuffers[1].mData);
        for (UInt32 i = 0; i < n; ++i) {
            a[i] = static_cast<float>(w + i);
            b[i] = -static_cast<float>(w + i);
        }
        PAQWriteComplete(q, n);
        w += n;
        writerTime.store(w);
        UInt32 occupancy = 0, capacity = 0;
        PAQGetOccupancyInfo(q, &occupancy, &capacity);
        if (occupancy > capacity) ++overfull;
        if (w >= kLastTime) break;
    }
    stop.store(true);
    reader.join();
    PAQDispose(q);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(overfull.load(), 0);
    EXPECT_GT(decoded.load(), 10000);
    EXPECT_GT(flushes.load(), 0);
    EXPECT_GT(layouts.load(), 0);
}

}  // namespace
