// The component manager under concurrent opens, calls, closes and registrations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Exercises the component manager with two registered components that share one dispatcher, one
// selector table and one set of routines. A refcon of 1 makes an instance open a nested leaf, so a
// single open, call or close re-enters the manager from inside a component routine. The first test
// runs that cycle on six threads beside a registering thread; the second races two closes on one
// leaf instance.
struct Globals {
    ComponentInstance self;
    ComponentInstance inner;  // a second instance this one opens and closes with itself
    SInt32 calls;
};

// The storage argument is ignored because this routine allocates the block itself and attaches it
// to the instance. The cleared memory matters: calls starts at 0, and a leaf's inner stays null.
VYStatus NestOpen(Globals*, ComponentInstance self) {
    auto* g = reinterpret_cast<Globals*>(NewPtrClear(sizeof(Globals)));
    if (!g) return MemError();
    SetComponentInstanceStorage(self, g);
    g->self = self;
    // The outer instance opens an inner one of the leaf component while it opens.
    if (GetComponentRefcon(self) == 1)
        return OpenADefaultComponent(FourCC("tthr"), FourCC("leaf"), &g->inner);
    return kErrNone;
}
// Closes run on several threads, so the counter is atomic. It counts leaf and outer closes alike.
std::atomic<int> gCloses{0};

VYStatus NestClose(Globals* g, ComponentInstance) {
    gCloses.fetch_add(1);
    if (!g) return kErrNone;
    CloseComponent(g->inner);
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}
// An outer instance writes its own count, then the inner call overwrites it through the same
// pointer. On a fresh pair both counts go from 0 to 1, so the caller reads 1.
VYStatus NestBump(Globals* g, SInt32* out) {
    *out = ++g->calls;
    return g->inner ? CallComponent(g->inner, 0x0, out) : kErrNone;
}

constexpr SelectorEntry kNestSelectors[] = {
    {kComponentCloseSelect, Routine<NestClose>, 0x3F0},
    {kComponentOpenSelect, Routine<NestOpen>, 0x3F0},
    {0x0, Routine<NestBump>, 0x3F0},
};
constexpr SelectorRange kNestRanges[] = {{1}};
// The 2 gives the table two negative slots, for open and close; the single range holds only
// selector 0x0.
constexpr SelectorTable kNestTable{kNestSelectors, 2, kNestRanges};
VYStatus NestDispatch(ComponentParameters* p, void* storage) {
    return DispatchComponentSelector(kNestTable, p, storage);
}

struct Family {
    Component leaf, outer;
    Family() {
        leaf = RegisterComponentWithEntry(
            {{FourCC("tthr"), FourCC("leaf"), 0, 0, 0}, NestDispatch, "Leaf", nullptr, 1});
        outer = RegisterComponentWithEntry(
            {{FourCC("tthr"), FourCC("outr"), 0, 0, 0}, NestDispatch, "Outer", nullptr, 1});
        // Must precede the first open of outer, since NestOpen reads the refcon to decide whether
        // to nest.
        SetComponentRefcon(outer, 1);
    }
};
const Family& family() {
    // The function-local static registers the pair once, however many tests ask for it.
    static Family f;
    return f;
}

TEST(ComponentManagerThreads, ConcurrentOpenCallCloseAndRegister) {
    const Component leaf = family().leaf, outer = family().outer;
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(outer, nullptr);
    const size_t ptrsBefore = LivePtrCount();

    constexpr int kThreads = 6, kRounds = 300;
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ComponentInstance ci = nullptr;
                if (OpenAComponent(outer, &ci) != kErrNone) {
                    ++failures;
                    continue;
                }
                SInt32 n = 0;
                if (CallComponent(ci, 0x0, &n) != kErrNone || n != 1) ++failures;
                if (CloseComponent(ci) != kErrNone) ++failures;
                // A closed instance stays dead even while other threads reuse its slot.
                if (CallComponent(ci, 0x0, &n) != kErrBadComponentInstance) ++failures;
            }
        });
    }
    // Registrations and searches meanwhile.
    threads.emplace_back([&] {
        const ComponentDescription looking{FourCC("tthr"), 0, 0, 0, 0};
        while (!stop.load()) {
            RegisterComponentWithEntry(
                {{FourCC("tthx"), FourCC("more"), 0, 0, 0}, NestDispatch, "More", nullptr, 1});
            // The new registrations have type tthx, so a search for tthr still finds just leaf and
            // outer.
            if (CountComponents(&looking) != 2) ++failures;
            std::this_thread::yield();
        }
    });
    // Joins the openers only. The registering thread is last in the vector and loops until stop is
    // set, so joining it earlier would hang.
    for (int t = 0; t < kThreads; ++t)
        threads[t].join();
    stop.store(true);
    threads.back().join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CountComponentInstances(outer), 0);
    EXPECT_EQ(CountComponentInstances(leaf), 0);
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
    EXPECT_EQ(LivePtrCount(), ptrsBefore);
}

TEST(ComponentManagerThreads, RacingClosesCloseOnce) {
    for (int round = 0; round < 200; ++round) {
        // A leaf has no nested instance, so one successful close adds exactly 1 to gCloses; an
        // outer one would add 2.
        ComponentInstance ci = OpenComponent(family().leaf);
        ASSERT_NE(ci, nullptr);
        gCloses.store(0);
        std::atomic<int> ok{0}, refused{0};
        auto close = [&] {
            const VYStatus err = CloseComponent(ci);
            (err == kErrNone ? ok : refused).fetch_add(1);
            if (err != kErrNone) {
                EXPECT_EQ(err, kErrBadComponentInstance);
            }
        };
        std::thread a(close), b(close);
        a.join();
        b.join();
        ASSERT_EQ(ok.load(), 1);
        ASSERT_EQ(refused.load(), 1);
        ASSERT_EQ(gCloses.load(), 1);  // the component's Close ran once
    }
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
}

}  // namespace
