// Compression sequences across threads: asynchronous frames completing while the sequence ends, End from
// inside a completion, and frames handed over from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/memory/memory.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace vistrel::test;

constexpr int W = CompressFrames::kWidth, H = CompressFrames::kHeight;
// Room for a full temporal frame: one byte, then one byte and W four-byte pixels for each row. The
// frame call takes no buffer length, so each buffer handed over has this size.
constexpr size_t kTemporalMax = 1 + H * (1 + W * 4);

// Tally shared by a test and the completions of its frames. The fields are atomic because
// completions may run on another thread while the test reads them.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<bool> ended{false};  // set once End has returned: no completion may come after
    std::atomic<int> late{0};
};

void Count(VYStatus err, int16_t, RefConType refCon) {
    auto* c = reinterpret_cast<Counter*>(refCon);
    if (c->ended.load()) ++c->late;
    if (err != kErrNone) ++c->failures;
    // Counted last, so a reader that sees this call in the total also sees its failure or
    // lateness.
    ++c->calls;
}

// Expects no live sequence at all after a test, not just as many as before, so each test has to
// end what it begins.
class CompressionSequenceThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTestCompressors();
        GetMainDevice();
    }
    void TearDown() override {
        ResetTestCompressors();
        EXPECT_EQ(ICMLiveCompressionSequenceCount(), 0u);
    }
    // The caller creates the description handle and disposes of it, after the sequence has ended.
    ImageSequence Begin(Handle desc) {
        ImageSequence seq = 0;
        EXPECT_EQ(CompressSequenceBegin(&seq, world_->pm(), nullptr, nullptr, nullptr, 32, kTemporalCodecType,
                                        AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, 5, nullptr, 0x4, desc),
                  kErrNone);
        return seq;
    }
    RegisteredTestCompressors codecs_;
    CompressFrames frames_;
    std::unique_ptr<PixelWorld> world_ = frames_.World(0);
};

TEST_F(CompressionSequenceThreads, FramesCompleteOnceWhileTheSequenceEnds) {
    // Slows compression so that frames are still waiting when End starts, which is the situation
    // under test. Without the delay the queue could be empty by then.
    TestCompressors().behaviour.sleepMicroseconds = 300;
    constexpr int kFrames = 24;
    for (int round = 0; round < 4; ++round) {
        Handle desc = NewHandle(0);
        ImageSequence seq = Begin(desc);
        Counter counter;
        // One buffer for each frame, alive until the end of the round, because queued frames are
        // written after the call that handed them over has returned.
        std::vector<std::vector<uint8_t>> data(kFrames, std::vector<uint8_t>(kTemporalMax));
        std::vector<int32_t> sizes(kFrames);
        ICMCompletionProcRecord completion{Count, reinterpret_cast<RefConType>(&counter)};
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0x4, reinterpret_cast<Ptr>(data[i].data()),
                                            &sizes[i], nullptr, &completion),
                      kErrNone);
        // End from another thread while frames are still queued; meanwhile this one asks and hands over more.
        std::atomic<bool> endReturned{false};
        std::thread ender([&] {
            EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
            endReturned = true;
            // Set after End has returned, so a completion that sees it has arrived too late and is
            // counted in late.
            counter.ended = true;
        });
        // Whether any of these land between End's start and its return depends on scheduling: each answer
        // must only be one the sequence can give at that moment.
        std::vector<uint8_t> extra(kTemporalMax);
        while (!endReturned.load()) {
            const VYStatus busy = CDSequenceBusy(seq);
            // 0 means idle, 1 means frames are in progress, and kErrParam means the sequence no
            // longer accepts its identifier.
            EXPECT_TRUE(busy == 0 || busy == 1 || busy == kErrParam);
            const VYStatus handed = CompressSequenceFrame(seq, world_->pm(), nullptr, 0x4,
                                                       reinterpret_cast<Ptr>(extra.data()), nullptr, nullptr, nullptr);
            EXPECT_TRUE(handed == kErrNone || handed == kErrParam) << handed;
        }
        ender.join();
        // Once End has returned, the sequence is gone for every caller.
        EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0x4, reinterpret_cast<Ptr>(extra.data()), nullptr,
                                        nullptr, nullptr),
                  kErrParam);
        EXPECT_EQ(CDSequenceBusy(seq), kErrParam);
        // End must finish the queued frames instead of dropping them: all 24 completions have run,
        // without an error, by the time it returns.
        EXPECT_EQ(counter.calls.load(), kFrames);
        EXPECT_EQ(counter.failures.load(), 0);
        EXPECT_EQ(counter.late.load(), 0);
        for (int32_t s : sizes)
            EXPECT_GT(s, 0);
        DisposeHandle(desc);
    }
}

TEST_F(CompressionSequenceThreads, EndFromInsideACompletion) {
    Handle desc = NewHandle(0);
    ImageSequence seq = Begin(desc);
    struct State {
        ImageSequence seq;
        std::atomic<int> calls{0};
        std::atomic<bool> submitted{false};
        // Starts at a value other than kErrNone, so the test cannot pass if End was never called.
        std::atomic<VYStatus> endResult{1};
    } state{seq};
    constexpr int kFrames = 6;
    std::vector<std::vector<uint8_t>> data(kFrames, std::vector<uint8_t>(kTemporalMax));
    ICMCompletionProcRecord completion{[](VYStatus, int16_t, RefConType refCon) {
                                           auto* s = reinterpret_cast<State*>(refCon);
                                           // The increment yields the old count, so the first
                                           // completion sees 0 and leaves, the second sees 1 and
                                           // goes on, and the later ones leave as well.
                                           if (s->calls++ != 1) return;
                                           // The second frame's completion ends the sequence, once every
                                           // frame has been handed over.
                                           for (int i = 0; i < 5000 && !s->submitted.load(); ++i)
                                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                           s->endResult = CDSequenceEnd(s->seq);
                                       },
                                       reinterpret_cast<RefConType>(&state)};
    // A failure here must not leave the test early, because completions still to come write to
    // state and data.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0x4, reinterpret_cast<Ptr>(data[i].data()), nullptr,
                                        nullptr, &completion),
                  kErrNone);
    // Releases the second completion from its wait. Frames complete in order, so the other four
    // are still outstanding when it calls End.
    state.submitted = true;
    // The sequence's own thread finishes the frames already handed over and closes it.
    for (int i = 0; i < 5000 && (state.calls.load() < kFrames || ICMLiveCompressionSequenceCount() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(state.endResult.load(), kErrNone);
    EXPECT_EQ(state.calls.load(), kFrames);
    EXPECT_EQ(CDSequenceBusy(seq), kErrParam);
    // The component instance may be closed a little after the sequence stops being counted, so it
    // gets its own wait of up to about five seconds.
    for (int i = 0; i < 5000 && LiveComponentInstanceCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
    DisposeHandle(desc);
}

TEST_F(CompressionSequenceThreads, FramesFromSeveralThreads) {
    Handle desc = NewHandle(0);
    ImageSequence seq = Begin(desc);
    constexpr int kThreads = 4, kEach = 20;
    std::atomic<int> ok{0};
    Counter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread compresses from a world of its own, so the sequence is the only thing
            // they compete for, apart from the counters.
            auto world = frames_.World(t);
            std::vector<std::vector<uint8_t>> data(kEach, std::vector<uint8_t>(kTemporalMax));
            ICMCompletionProcRecord completion{Count, reinterpret_cast<RefConType>(&counter)};
            for (int i = 0; i < kEach; ++i) {
                // Alternates between asynchronous and synchronous frames, shifted by one from
                // thread to thread. Of its 20 frames each thread sends 10 with a completion, which
                // makes the 40 expected at the end.
                const bool async = (i + t) % 2 == 0;
                if (CompressSequenceFrame(seq, world->pm(), nullptr, 0x4, reinterpret_cast<Ptr>(data[i].data()),
                                          nullptr, nullptr, async ? &completion : nullptr) == kErrNone)
                    ++ok;
            }
            // The buffers belong to this thread's function, so it must not return while its frames
            // are still queued. The sequence may also be busy with other threads' frames, which
            // only makes the wait longer.
            while (CDSequenceBusy(seq) == 1)
                std::this_thread::yield();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), kThreads * kEach);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    // Read after End, when no completion is outstanding any more.
    EXPECT_EQ(counter.calls.load(), kThreads * kEach / 2);
    DisposeHandle(desc);
}

}  // namespace
