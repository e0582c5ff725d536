// The sound queue with its three parties at once: the host's thread queuing chunks and
// scheduling their reads, the data handler completing reads on its own thread, and a
// preparation double taking elements through the hand-over and finishing them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "media/sound/sound_queue.h"
#include "tests/support/counting_data_handler.h"

using namespace sound3;

namespace {

// Drives one sound queue from three threads and checks that no chunk is lost. The test's thread
// queues 64 chunks and schedules a read for each, one thread delivers the held reads, and another
// takes each element through input and decode. They share the queue instance, the data source and
// a few atomics. The totals are checked after both helper threads have joined, and the use counts
// once the queue has been emptied.
TEST(SoundQueueThreads, QueuingCompletionsAndHandOverTogether) {
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    source.bytes.assign(1 << 20, '\x5a');
    source.holdScheduled = true;
    CountingDataHandler::current = &source;
    ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    ASSERT_NE(nullptr, dh);

    auto* s = new Sound3Instance{};
    s->queueMutex = VYMLCreateMutex();
    s->playbackFormat.mSampleRate = 44100;
    s->playbackFormat.mFormatID = FourCC("lpcm");
    s->playbackFormat.mBytesPerPacket = 4;
    s->playbackFormat.mFramesPerPacket = 1;
    s->playingForward = 1;
    s->absRate = 0x10000;
    s->expectedNextSample = -1;
    s->movieTimeScale = 600;
    s->dataHandlers = NewHandleClear(sizeof(ComponentInstance));
    *reinterpret_cast<ComponentInstance*>(*s->dataHandlers) = dh;

    // 64 chunks of 256 four-byte frames cover 65536 bytes, so every read lies within the 1 << 20
    // bytes of the source.
    constexpr int kChunks = 64;
    constexpr SInt32 kFrames = 256;
    std::vector<Handle> chunks;
    for (int i = 0; i < kChunks; ++i) {
        Handle h = NewHandleClear(kSoundChunkHeaderBytes + kFrames * 4);
        // The header is constructed in place at the start of the handle's block, which leaves the
        // rest for sample data.
        auto* hd = new (*h) SoundChunkHeader{};
        hd->handle = h;
        hd->byteSize = kFrames * 4;
        hd->fileOffset = static_cast<SInt64>(i) * kFrames * 4;
        hd->format = s->playbackFormat;
        hd->frameCount = kFrames;
        chunks.push_back(h);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::atomic<UInt64> frames{0};
    // Both helper loops end at this time, so a lost completion shows up as a short count instead
    // of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::thread reader([&] {
        while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
            if (source.Deliver() == 0) std::this_thread::yield();
        }
    });
    std::thread prep([&] {
        while (finished.load() < kChunks && std::chrono::steady_clock::now() < deadline) {
            SoundQueueElement* e = nullptr;
            if (QueueTakeInput(s, &e) != kErrNone) {
                std::this_thread::yield();
                continue;
            }
            // Count and flags are copied while the element is still held, before the two done
            // calls give it up.
            const UInt32 n = e->frameCount;
            const bool silent = (e->flags & kSQNoData) != 0;
            SoundQueueElement* d = nullptr;
            ASSERT_EQ(kErrNone, QueueTakeDecode(s, &d));
            ASSERT_EQ(e, d);
            ASSERT_EQ(kErrNone, QueueInputDone(s));
            ASSERT_EQ(kErrNone, QueueDecodeDone(s));
            // An element without data counts as finished but adds no frames, so a failed read
            // makes the total fall short of 64 * 256 = 16384.
            if (!silent) frames.fetch_add(n);
            finished.fetch_add(1);
        }
    });

    SInt64 start = 0;
    for (int i = 0; i < kChunks; ++i) {
        // The call gets the address of a copy, so the vector keeps the handle for the read and the
        // later disposal.
        Handle io = chunks[static_cast<size_t>(i)];
        ASSERT_EQ(kErrNone,
                  AddChunkToSoundQueue3(&io, i == 0, start, 0, kFrames, 0x10000, s, i * 10, i * 10 + 10, -1));
        ASSERT_EQ(kErrNone, ReadChunkDataAsync(chunks[static_cast<size_t>(i)], i * 10, s));
        SInt32 ms = 0;
        CurrentMediaQueuedData(s, &ms);
        start += kFrames;
    }
    // The preparation thread is joined first because it still needs the reader's deliveries to
    // finish.
    prep.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(kChunks, finished.load());
    EXPECT_EQ(static_cast<UInt64>(kChunks) * kFrames, frames.load());

    // Emptying comes before the use counts are checked and the chunks disposed of, while the
    // queue's mutex still exists.
    EmptySndQueue3(s);
    for (Handle h : chunks) {
        EXPECT_EQ(0, reinterpret_cast<SoundChunkHeader*>(*h)->useCount.load());
        DisposeHandle(h);
    }
    DisposeHandle(s->dataHandlers);
    VYMLDestroyMutex(s->queueMutex);
    delete s;
    CloseComponent(dh);
    CountingDataHandler::current = nullptr;
}

}  // namespace
