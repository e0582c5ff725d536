// Tasks added and removed while a render thread renders the unit they hang on: a render
// never walks a task list that is changing, and a task never runs after its removal
// has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "render/audio/deferred_task.h"
#include "tests/host/audio/unit_test_helpers.h"
#include "tests/render/audio/engine_fixtures.h"

namespace {

// A render thread keeps rendering a low shelf filter while the test thread adds and removes tasks
// and now and then detaches and reattaches the manager. The test thread sets a task's present flag
// before adding it and clears it after the removal has returned. A hook that finds the flag false
// has therefore run too late and counts itself in late, which must end at 0.
struct Watched : AudioContextDeferredInterruptTask {
    std::atomic<bool> present{false};
    std::atomic<int> calls{0};
    static std::atomic<int> late;
    VYStatus PreRender(SonorelUnitRenderActionFlags, const AudioTimeStamp*, UInt32, UInt32,
                       AudioBufferList*) override {
        if (!present) ++late;
        ++calls;
        return kErrNone;
    }
    VYStatus PostRender(SonorelUnitRenderActionFlags f, const AudioTimeStamp* t, UInt32 b, UInt32 n,
                        AudioBufferList* l) override {
        // Shares the check and the count, so late calls are caught on both sides of a render.
        return PreRender(f, t, b, n, l);
    }
};
std::atomic<int> Watched::late{0};

// Feeds the filter's input; the buffers must be filled here because the unit reads them after the
// callback returns.
VYStatus Silence(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* list) {
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
        std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.0f);
    return kErrNone;
}

TEST(DeferredTaskThreads, TasksChangeWhileTheUnitRenders) {
    SonorelUnit shelf = unit_test::OpenUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter);
    ASSERT_EQ(unit_test::SetFormat(shelf, kSonorelUnitScopeInput, 0, unit_test::Planar(48000, 2)), kErrNone);
    ASSERT_EQ(unit_test::SetFormat(shelf, kSonorelUnitScopeOutput, 0, unit_test::Planar(48000, 2)), kErrNone);
    ASSERT_EQ(unit_test::SetCallback(shelf, 0, &Silence, nullptr), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(shelf), kErrNone);
    engine_test::TestProcessor processor(nullptr, 8, kAudioContextProcessorWrapsUnit, shelf);

    // The atomics make a task immovable, so each lives on the heap and keeps its address while the
    // vector grows.
    std::vector<std::unique_ptr<Watched>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(std::make_unique<Watched>());
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::thread render([&] {
        unit_test::PlanarBuffers buffers(2, 256);
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        while (!done) {
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(shelf, &flags, &ts, 0, 256, buffers.Reset(256));
            ts.mSampleTime += 256;
            ++renders;
        }
    });
    {
        AudioContextDeferredInterruptTaskManager manager;
        ASSERT_EQ(manager.Attach(&processor), kErrNone);
        for (int round = 0; round < 2000; ++round) {
            // Let a render or two run between the changes.
            const int seen = renders.load();
            // Goes on after one more finished render or 100000 yields, so a slow render thread
            // cannot hang the test.
            for (int spin = 0; renders.load() < seen + 1 && spin < 100000; ++spin)
                std::this_thread::yield();
            // Rounds 0 to 2 add the three tasks, rounds 3 to 5 remove them, and so on.
            Watched& t = *tasks[round % 3];
            if (!t.present) {
                // Set first, because a hook may run before AddTask has returned.
                t.present = true;
                ASSERT_EQ(manager.AddTask(&t), kErrNone);
            } else {
                ASSERT_EQ(manager.RemoveTask(&t), kErrNone);
                t.present = false;
            }
            // True in rounds 250, 750, 1250 and 1750, each with at least one task on the list.
            if (round % 500 == 250) {
                ASSERT_EQ(manager.Detach(), kErrNone);
                ASSERT_EQ(manager.Attach(&processor), kErrNone);
            }
        }
        // After round 1999 the first two tasks are still present.
        for (auto& t : tasks)
            if (t->present) {
                ASSERT_EQ(manager.RemoveTask(t.get()), kErrNone);
                t->present = false;
            }
    }
    // Set after the manager is gone, so its destructor also runs beside the renders.
    done = true;
    render.join();
    EXPECT_EQ(Watched::late.load(), 0);
    int calls = 0;
    for (auto& t : tasks)
        calls += t->calls;
    // Without this the test would pass even if no hook had ever run.
    EXPECT_GT(calls, 0);
    CloseComponent(shelf);
}

}  // namespace
