// Deferred interrupt tasks on a processor's unit: one render notification however many
// tasks, the notification taken off around every change of the tasks while attached,
// pre- and post-render hooks in the order the tasks were added, and the edges of
// attaching, detaching and removing.
#include "render/audio/deferred_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/render/audio/engine_fixtures.h"

namespace {

using namespace engine_test;

// Each test drives a task manager hung on a processor that wraps a fake unit, and compares two
// logs. Hooks appends its name to one whenever a pre- or post-render hook runs. The fake unit
// keeps the other, which shows when a render notification was added or removed. A test changes the
// tasks, reads the unit's log through UnitCalls, then calls Render and checks which hooks ran and
// in what order.
struct Hooks : AudioContextDeferredInterruptTask {
    std::string name;
    std::vector<std::string>* log;
    Hooks(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    VYStatus PreRender(SonorelUnitRenderActionFlags, const AudioTimeStamp*, UInt32, UInt32,
                       AudioBufferList*) override {
        log->push_back("pre " + name);
        return kErrNone;
    }
    VYStatus PostRender(SonorelUnitRenderActionFlags, const AudioTimeStamp*, UInt32, UInt32,
                        AudioBufferList*) override {
        log->push_back("post " + name);
        return kErrNone;
    }
};

// Member order matters: processor is built from unit, so unit has to be declared before it. The
// tasks keep a bare pointer to hooks and write to it from inside a render.
struct TaskManager : testing::Test {
    SonorelUnit unit = OpenFakeUnit();
    TestProcessor processor{nullptr, 5, kAudioContextProcessorWrapsUnit, unit};
    std::vector<std::string> hooks;
    Hooks a{"a", &hooks}, b{"b", &hooks}, c{"c", &hooks}, absent{"absent", &hooks};

    // An ASSERT in this helper leaves only the helper, so a failed render is reported and the test
    // body still goes on.
    void Render() {
        Planar buffers(1, 16);
        const AudioTimeStamp ts = AtSample(0);
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, 16, buffers.List()), kErrNone);
    }
    // Empties the log as it reads it, so a result holds just the unit calls made since the
    // previous UnitCalls.
    std::vector<std::string> UnitCalls() {
        std::vector<std::string> calls = Fake(unit)->log;
        Fake(unit)->log.clear();
        return calls;
    }
    // Managers are locals of the test bodies, so they are destroyed, and take their notification
    // off, while the unit is still open.
    void TearDown() override { CloseComponent(unit); }
};

using Calls = std::vector<std::string>;

TEST_F(TaskManager, OneNotificationForManyTasksAndTheHooksInTheOrderAdded) {
    {
        AudioContextDeferredInterruptTaskManager m;
        ASSERT_EQ(m.AddTask(&a), kErrNone);
        EXPECT_EQ(UnitCalls(), Calls{});  // not attached: nothing installed
        ASSERT_EQ(m.Attach(&processor), kErrNone);
        EXPECT_EQ(UnitCalls(), Calls{"add"});
        ASSERT_EQ(m.AddTask(&b), kErrNone);
        ASSERT_EQ(m.AddTask(&c), kErrNone);
        // Three tasks hang on the manager here, yet the unit holds a single notification.
        EXPECT_EQ(Fake(unit)->notifies.size(), 1u);
        EXPECT_EQ(Fake(unit)->mostNotifies, 1u);
        UnitCalls();

        Render();
        EXPECT_EQ(hooks, (Calls{"pre a", "pre b", "pre c", "post a", "post b", "post c"}));
        hooks.clear();

        // Takes out the middle task and then the first, so the render that follows shows that the
        // one left still runs once before and once after.
        ASSERT_EQ(m.RemoveTask(&b), kErrNone);
        ASSERT_EQ(m.RemoveTask(&a), kErrNone);
        Render();
        EXPECT_EQ(hooks, (Calls{"pre c", "post c"}));
        ASSERT_EQ(m.RemoveTask(&c), kErrNone);
        // The manager is still attached; it is the missing last task that leaves the unit without
        // a notification.
        EXPECT_TRUE(Fake(unit)->notifies.empty());
        hooks.clear();
        Render();
        EXPECT_TRUE(hooks.empty());
    }
    // Read after the inner block so that the removals and the manager's destructor are covered as
    // well.
    EXPECT_EQ(Fake(unit)->mostNotifies, 1u);
}

TEST_F(TaskManager, ChangesWhileAttachedTakeTheNotificationOffAndPutItBack) {
    AudioContextDeferredInterruptTaskManager m;
    ASSERT_EQ(m.Attach(&processor), kErrNone);
    EXPECT_EQ(UnitCalls(), Calls{});  // no task: nothing to install
    struct Step {
        const char* what;
        std::function<VYStatus()> change;
        VYStatus status;
        Calls unitCalls;
    };
    // The steps build on each other and cannot be reordered. The task list runs: a; a b; a b c;
    // unchanged; b c; b; empty; c; c while detached; c a; then c a attached. The failed removal
    // expects no unit calls, so a missing task has to be found out before the notification is
    // touched.
    const Step steps[] = {
        {"the first task installs", [&] { return m.AddTask(&a); }, kErrNone, {"add"}},
        {"a second task: off, changed, on", [&] { return m.AddTask(&b); }, kErrNone, {"remove", "add"}},
        {"a third into the multi-task", [&] { return m.AddTask(&c); }, kErrNone, {"remove", "add"}},
        {"a task not there changes nothing",
         [&] { return m.RemoveTask(&absent); },
         kErrQueueElementNotFound,
         {}},
        {"removing one of three", [&] { return m.RemoveTask(&a); }, kErrNone, {"remove", "add"}},
        {"removing one of two", [&] { return m.RemoveTask(&c); }, kErrNone, {"remove", "add"}},
        {"removing the last leaves it off", [&] { return m.RemoveTask(&b); }, kErrNone, {"remove"}},
        {"adding to the empty multi-task installs once", [&] { return m.AddTask(&c); }, kErrNone, {"add"}},
        {"detaching removes it", [&] { return m.Detach(); }, kErrNone, {"remove"}},
        {"detached, a change touches nothing", [&] { return m.AddTask(&a); }, kErrNone, {}},
        {"attaching with tasks installs", [&] { return m.Attach(&processor); }, kErrNone, {"add"}},
        {"attaching again changes nothing", [&] { return m.Attach(&processor); }, kErrNone, {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.change(), s.status) << s.what;
        // This has to come after the change above, and it clears the log for the next step.
        EXPECT_EQ(UnitCalls(), s.unitCalls) << s.what;
        EXPECT_LE(Fake(unit)->notifies.size(), 1u) << s.what;
    }
    Render();
    // c was added to the emptied list and a after it while detached, so c comes first although a
    // was the first task of the table.
    EXPECT_EQ(hooks, (Calls{"pre c", "pre a", "post c", "post a"}));
}

TEST_F(TaskManager, DestroyingAnAttachedManagerRemovesItsNotification) {
    {
        AudioContextDeferredInterruptTaskManager m;
        m.AddTask(&a);
        m.AddTask(&b);
        ASSERT_EQ(m.Attach(&processor), kErrNone);
        // Drops the entry made by attaching, which leaves the destructor's call alone in the log.
        UnitCalls();
    }
    EXPECT_EQ(UnitCalls(), Calls{"remove"});
    EXPECT_TRUE(Fake(unit)->notifies.empty());
    // A notification left behind would call into the destroyed manager during this render.
    Render();
    EXPECT_TRUE(hooks.empty());
}

TEST_F(TaskManager, ANullProcessorRecordsNothingUseful) {
    AudioContextDeferredInterruptTaskManager m;
    EXPECT_EQ(m.Attach(nullptr), kErrNone);
    EXPECT_EQ(m.AddTask(&a), kErrNone);
    EXPECT_EQ(m.AddTask(&b), kErrNone);
    EXPECT_EQ(m.Detach(), kErrNone);
    EXPECT_EQ(UnitCalls(), Calls{});
    // Attaching for real afterwards works.
    EXPECT_EQ(m.Attach(&processor), kErrNone);
    // Two tasks were added while the processor was null, and the real attach still installs one
    // notification for both.
    EXPECT_EQ(UnitCalls(), Calls{"add"});
    EXPECT_EQ(m.AddTask(nullptr), kErrParam);
}

TEST_F(TaskManager, TheHelperTurnsTheNotificationFlagsIntoPreOrPostRender) {
    AudioContextDeferredInterruptTaskManager m;
    m.AddTask(&a);
    struct Case {
        SonorelUnitRenderActionFlags flags;
        const char* hook;
    };
    // The pre-render bit alone picks the hook: with the silence bit beside it the result is still
    // pre, and without it, even for 0, it is post.
    const Case cases[] = {{kSonorelUnitRenderActionPreRender, "pre a"},
                          {kSonorelUnitRenderActionPostRender, "post a"},
                          {0, "post a"},
                          {kSonorelUnitRenderActionOutputIsSilence, "post a"},
                          {kSonorelUnitRenderActionPreRender | kSonorelUnitRenderActionOutputIsSilence, "pre a"}};
    for (const Case& c : cases) {
        hooks.clear();
        SonorelUnitRenderActionFlags flags = c.flags;
        EXPECT_EQ(AudioContextDeferredInterruptTaskManager::DeferredInterruptTaskHelper(&m, &flags, nullptr,
                                                                                        0, 0, nullptr),
                  kErrNone);
        EXPECT_EQ(hooks, Calls{c.hook}) << c.flags;
    }
    // With no task to call, the helper still has to answer without an error.
    AudioContextDeferredInterruptTaskManager empty;
    SonorelUnitRenderActionFlags flags = kSonorelUnitRenderActionPreRender;
    EXPECT_EQ(AudioContextDeferredInterruptTaskManager::DeferredInterruptTaskHelper(&empty, &flags, nullptr,
                                                                                    0, 0, nullptr),
              kErrNone);
}

TEST(MultiTask, RunsItsTasksInOrderAndRemovesTheFirstOccurrence) {
    std::vector<std::string> hooks;
    Hooks a{"a", &hooks}, b{"b", &hooks};
    AudioContextDeferredInterruptMultiTask* multi = nullptr;
    ASSERT_EQ(AudioContextDeferredInterruptMultiTask::Allocate(&multi), kErrNone);
    multi->AddTask(&a);
    multi->AddTask(&b);
    multi->AddTask(&a);
    // The list is a b a. Taking the first a leaves b a, which the render below shows; taking the
    // last would have left a b.
    EXPECT_EQ(multi->RemoveTask(&a), kErrNone);
    multi->Render(kSonorelUnitRenderActionPreRender, nullptr, 0, 0, nullptr);
    EXPECT_EQ(hooks, (std::vector<std::string>{"pre b", "pre a"}));
    EXPECT_EQ(multi->RemoveTask(&a), kErrNone);
    // Both entries of a are gone by now, so a third removal finds nothing.
    EXPECT_EQ(multi->RemoveTask(&a), kErrQueueElementNotFound);
    EXPECT_EQ(AudioContextDeferredInterruptMultiTask::Deallocate(multi), kErrNone);
    EXPECT_EQ(AudioContextDeferredInterruptMultiTask::Deallocate(nullptr), kErrNone);
}

}  // namespace
