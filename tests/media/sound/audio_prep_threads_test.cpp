// The audio preparation served by the shared preparation thread while another thread reads
// it as the audio context's render thread does, with flushes from a third: every decoded
// frame the reader gets is the one its time stamp names.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/endian.h"
#include "host/threads/threads.h"
#include "media/sound/audio_prep.h"
#include "media/sound/prep_thread.h"
#include "tests/media/sound/prep_client_double.h"

namespace {

constexpr UInt32 kElements = 300;
constexpr UInt32 kFrames = 100;

VYStatus Task(void* refCon, double* deadline, Boolean urgent) {
    Boolean low = false;
    return AudioPrepTaskEntry(static_cast<AudioPrep>(refCon), deadline, urgent, &low);
}

TEST(AudioPrepThreads, TheRenderThreadReadsWhatThePreparationThreadStampedThroughFlushes) {
    PrepClientDouble client;
    client.format = {8000,
                     kSonorelFormatLinearPCM,
                     kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
                     2,
                     1,
                     2,
                     1,
                     16,
                     0};
    client.longestChunk = kFrames;
    // Frame t holds t (mod 30000): a frame read at the wrong time shows. Every element starts
    // a stretch of its own, so an element after a flush is stamped where it belongs.
    for (UInt32 k = 0; k < kElements; ++k) {
        std::vector<UInt8> bytes(2 * kFrames);
        for (UInt32 i = 0; i < kFrames; ++i)
            StoreBE16(&bytes[2 * i], static_cast<UInt16>((k * kFrames + i) % 30000));
        auto& e = client.Add(kFrames, std::move(bytes), kFrames, kSQDiscontinuity);
        e.start = SInt64{k} * kFrames;
    }
    client.Seal();
    AudioStreamBasicDescription out{
        8000, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonicalNonInterleaved, 4, 1, 4, 1, 32, 0};
    AudioPrep prep = nullptr;
    ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep), kErrNone);
    const AudioPrepThreadClient registration{Task, nullptr, prep};
    ASSERT_EQ(AudioPrepThreadRegister(&registration), kErrNone);

    std::atomic<bool> done{false};
    std::atomic<UInt32> decodedFrames{0}, wrongFrames{0};
    std::thread reader([&] {
        std::vector<float> samples(64);
        std::vector<UInt8> listBytes(SonorelBufferListSize(1));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        double time = 0;
        const double end = double{kElements} * kFrames;
        while (time < end) {
            list->mNumberBuffers = 1;
            list->mBuffers[0] = SonorelBuffer{1, 64 * 4, samples.data()};
            UInt32 frames = 64;
            const double at = time;
            Boolean silent = true, low = false, under = false;
            double underAt = 0;
            AudioPrepFillBuffer(prep, list, &frames, &time, 1.0, false, &silent, &low, &under, &underAt);
            if (!silent) {
                for (UInt32 i = 0; i < frames; ++i) {
                    const float v = samples[i];
                    if (v == 0.0f) continue;  // silence filled in for what was missing
                    decodedFrames.fetch_add(1);
                    const UInt32 t = static_cast<UInt32>(at) + i;
                    const float want = static_cast<float>(static_cast<SInt16>(t % 30000)) / 32768.0f;
                    if (v != want) wrongFrames.fetch_add(1);
                }
            }
            if (low) AudioPrepThreadWakeup();
            VYMLYieldCPUTime(1);
        }
        done = true;
    });
    std::thread flusher([&] {
        for (int i = 0; i < 6 && !done; ++i) {
            VYMLYieldCPUTime(5);
            AudioPrepFlush(prep);
            AudioPrepThreadWakeup();
        }
    });
    AudioPrepThreadWakeup();
    flusher.join();
    reader.join();
    ASSERT_EQ(AudioPrepThreadUnregister(&registration), kErrNone);
    // Frames play between and after the flushes (how many depends on the scheduling).
    EXPECT_GT(decodedFrames.load(), kFrames);
    EXPECT_EQ(wrongFrames.load(), 0u);
    AudioPrepDispose(prep);
}

}  // namespace
