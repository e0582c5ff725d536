// Consumers of a modifier source's sample data complete on their own threads while the source's movies
// tasks hand out more data and drain the chunks whose uses ended: every chunk ends unused and off the
// release list, none is touched after the test frees it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "media/generic/generic_globals.h"
#include "tests/support/generic_movie_fixture.h"

namespace {

using vistrel::test::GenericModifierMovie;
using vistrel::test::kSampleCount;
using vistrel::test::kSampleDuration;

class CompletionQueue {
  public:
    void Push(MediaSourceDataCompletion c) {
        {
            std::lock_guard<std::mutex> g(lock_);
            items_.push_back(c);
        }
        wake_.notify_one();
    }
    void Close() {
        {
            std::lock_guard<std::mutex> g(lock_);
            closed_ = true;
        }
        wake_.notify_all();
    }
    // Completes items until the queue is closed and empty.
    void Run() {
        for (;;) {
            MediaSourceDataCompletion c{};
            {
                std::unique_lock<std::mutex> g(lock_);
                wake_.wait(g, [&] { return closed_ || !items_.empty(); });
                if (items_.empty()) return;
                c = items_.front();
                items_.pop_front();
            }
            c.completionProc(kErrNone, kMediaSourceDataDone, c.completionRefCon);
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<MediaSourceDataCompletion> items_;
    bool closed_ = false;
};

TEST(GenericReleaseThreads, CompletionsOnOtherThreadsWhileTheSourceTasks) {
    GenericModifierMovie m(FourCC("text"));
    ASSERT_TRUE(m.ok());
    CompletionQueue queue;
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] { queue.Run(); });
    size_t handed = 0;
    for (int round = 0; round < 200; ++round) {
        const TimeValue t = (round % kSampleCount) * kSampleDuration;
        ASSERT_EQ(kErrNone, m.Task(t));
        // Hand every new input's completion to the workers.
        for (; handed < m.consumerState->inputs.size(); ++handed) {
            const auto& in = m.consumerState->inputs[handed];
            ASSERT_TRUE(in.hasCompletion);
            queue.Push(in.completion);
        }
    }
    queue.Close();
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(handed, 200u);
    // The last sample again: nothing new is handed out, and what the last completions queued drains.
    ASSERT_EQ(kErrNone, m.Task((kSampleCount - 1) * kSampleDuration));
    for (Handle chunk : m.sourceState->chunks) {
        ASSERT_NE(chunk, nullptr);
        const auto& h = *reinterpret_cast<const GenericChunkHeader*>(*chunk);
        EXPECT_EQ(h.useCount, 0);
        EXPECT_FALSE(h.queued);
        EXPECT_EQ(h.next, nullptr);
    }
    EXPECT_EQ(m.sourceGlobals()->releaseList, nullptr);
}

}  // namespace
