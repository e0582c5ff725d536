// The component kit: owned holders, instance records that a failed Open leaves to Close,
// and a derived component's base and target.
#include "host/components/component_kit.h"

#include <gtest/gtest.h>

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component.h"

namespace {

// Checks the kit's owning holders and its support for components that keep a plain record as
// instance storage. A derived component opens a base component inside its own Open, sends
// selectors it does not handle down to it, and tells it which instance is the target. Open can be
// made to fail at chosen steps, and the component's Close must then release whatever was already
// made. Each test records the live counts first and compares them at the end, so a handle, pointer
// or instance left behind shows up.
constexpr OSType kKitType = FourCC("tkit");

// The member initialisers take the snapshot at construction, so an object of this type must be
// declared before the test allocates anything. Tests compare against it instead of zero, because
// other objects may already be live.
struct Counts {
    size_t handles = LiveHandleCount();
    size_t ptrs = LivePtrCount();
    size_t instances = LiveComponentInstanceCount();
    void ExpectUnchanged() const {
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
    }
};

TEST(OwnedHolders, DisposeWhatTheyHoldUnlessReleased) {
    const Counts before;
    {
        OwnedHandle h(NewHandle(16));
        OwnedPtr p(NewPtr(16));
        OwnedAtomContainer c;
        ASSERT_EQ(VYNewAtomContainer(c.out()), kErrNone);
        ASSERT_TRUE(h && p && c);
        // The atom container counts as a handle too, so h and c add two, and p adds the one
        // pointer.
        EXPECT_EQ(LiveHandleCount(), before.handles + 2);
        EXPECT_EQ(LivePtrCount(), before.ptrs + 1);
    }
    before.ExpectUnchanged();

    // release hands the object over; the holder is empty and disposes nothing.
    OwnedHandle h(NewHandle(4));
    Handle kept = h.release();
    EXPECT_FALSE(h);
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_TRUE(IsValidHandle(kept));
    // The holder is already empty, so this must not dispose the handle that was released.
    h.reset();
    EXPECT_TRUE(IsValidHandle(kept));
    // reset and out() dispose what was held first; a move leaves one owner.
    h.reset(kept);
    // out() empties the holder before handing back its slot, so a creating call can write there
    // without losing the old handle.
    Handle* slot = h.out();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(LiveHandleCount(), before.handles);
    *slot = NewHandle(8);
    OwnedHandle moved(std::move(h));
    EXPECT_FALSE(h);
    EXPECT_TRUE(moved);
    moved = OwnedHandle(NewHandle(2));  // the first one goes
    EXPECT_EQ(LiveHandleCount(), before.handles + 1);
    moved.reset();
    before.ExpectUnchanged();
}

// ---- A base and a component derived from it, built with the kit -----------------

struct Probe : SelectorInterface<0x01, VYStatus(ComponentInstance*)> {};  // who is the base's target

struct KitBase {
    ComponentInstance self;
    ComponentInstance target;
};
// The record parameter is unused because no record exists yet; it is made here and reaches the
// later calls as their first argument.
VYStatus KitBaseOpen(KitBase*, ComponentInstance self) {
    KitBase* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    return kErrNone;
}
VYStatus KitBaseClose(KitBase* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus KitBaseTarget(KitBase* g, ComponentInstance target) {
    // A null target means the base itself, so after Open the field always names an instance.
    g->target = target ? target : g->self;
    return kErrNone;
}
VYStatus KitBaseProbe(KitBase* g, ComponentInstance* target) {
    *target = g->target;
    return kErrNone;
}
constexpr SelectorEntry kKitBaseRows[] = {
    InterfaceRow<selectors::ComponentTarget, KitBaseTarget>(),
    InterfaceRow<selectors::ComponentClose, KitBaseClose>(),
    InterfaceRow<selectors::ComponentOpen, KitBaseOpen>(),
    InterfaceRow<Probe, KitBaseProbe>(),
};
constexpr SelectorRange kKitRanges[] = {{2}};
constexpr SelectorTable kKitBaseTable{kKitBaseRows, 6, kKitRanges};
VYStatus KitBaseDispatch(ComponentParameters* p, void* s) {
    return DispatchFromTable<kKitBaseTable>(p, s);
}

// The derived record owns a handle and its base; Open can be told to fail after each.
struct KitDerived {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
    // Stays null until Open gets that far, as base does; Close reads both to take a partial record
    // apart.
    Handle scratch;
};
int gFailAfter = 0;  // 1: after the record, 2: after the scratch handle, 3: after the base
// Counts closes that found a record without an open base.
int gClosedPartial = 0;
// The error paths return without undoing anything, because the host calls Close after a failed
// Open. Releasing things here as well would dispose them twice. The record must come first, as
// Close finds the rest through it.
VYStatus KitDerivedOpen(KitDerived*, ComponentInstance self) {
    KitDerived* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    if (gFailAfter == 1) return kErrParam;
    if (!(g->scratch = NewHandle(32))) return MemErrorOr(kErrMemFull);
    if (gFailAfter == 2) return kErrParam;
    if (VYStatus err = OpenBaseComponent(self, kKitType, FourCC("base"), &g->base)) return err;
    if (gFailAfter == 3) return kErrParam;
    return kErrNone;
}
VYStatus KitDerivedClose(KitDerived* g, ComponentInstance self) {
    // Without a record there is nothing to release, as when making it was the step that failed.
    if (!g) return kErrNone;
    if (!g->base) ++gClosedPartial;
    CloseComponent(g->base);
    DisposeHandle(g->scratch);
    // Has to come last, since the base and the scratch handle are read from this record.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
// Passes its own target field by address, so that it is updated along with the base's. A null
// target brings both back to this instance.
VYStatus KitDerivedTarget(KitDerived* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}
constexpr SelectorEntry kKitDerivedRows[] = {
    InterfaceRow<selectors::ComponentTarget, KitDerivedTarget>(),
    InterfaceRow<selectors::ComponentClose, KitDerivedClose>(),
    InterfaceRow<selectors::ComponentOpen, KitDerivedOpen>(),
};
constexpr SelectorTable kKitDerivedTable{kKitDerivedRows, 6, kKitRanges};
VYStatus KitDerivedDispatch(ComponentParameters* p, void* s) {
    // The member pointer tells the dispatcher where the base instance is kept. Probe has no row in
    // the derived table, so it is answered by that base.
    return DispatchFromTable<kKitDerivedTable, &KitDerived::base>(p, s);
}

class Kit : public ::testing::Test {
  protected:
    // Runs once before the suite's tests. The base component must be registered before any derived
    // one is opened, because KitDerivedOpen looks it up by type and subtype.
    static void SetUpTestSuite() {
        RegisterComponentWithEntry(
            {{kKitType, FourCC("base"), FourCC("test"), 0, 0}, KitBaseDispatch, "B", "", 1});
        derived = RegisterComponentWithEntry(
            {{kKitType, FourCC("derv"), FourCC("test"), 0, 0}, KitDerivedDispatch, "D", "", 1});
    }
    static inline Component derived = nullptr;
};

TEST_F(Kit, OpenFailingAtAnyStepLeavesNothingBehind) {
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        const Counts before;
        gFailAfter = step;
        gClosedPartial = 0;
        ComponentInstance ci = nullptr;
        EXPECT_EQ(OpenAComponent(derived, &ci), kErrParam);
        EXPECT_EQ(ci, nullptr);
        // Steps 1 and 2 stop before the base is opened, so Close counts one partial record. At
        // step 3 the base is open, so the count stays 0 and the base must be closed as well.
        EXPECT_EQ(gClosedPartial, step < 3 ? 1 : 0);  // the host's Close took the partial record apart
        before.ExpectUnchanged();
    }
    // Later tests open the same component and need it to succeed.
    gFailAfter = 0;
}

TEST_F(Kit, TheBaseCallsTheOutermostTarget) {
    const Counts before;
    ComponentInstance ci = nullptr, outer = nullptr;
    ASSERT_EQ(OpenAComponent(derived, &ci), kErrNone);
    // A second, separate instance serves as the target; only its identity matters here.
    ASSERT_EQ(OpenAComponent(derived, &outer), kErrNone);
    ComponentInstance seen = nullptr;
    // Open made the derived instance its base's target; the probe is passed down to the base.
    EXPECT_EQ(CallComponent(ci, Probe::kSelector, &seen), kErrNone);
    EXPECT_EQ(seen, ci);
    EXPECT_EQ(CallComponentTarget(ci, outer), kErrNone);
    EXPECT_EQ(CallComponent(ci, Probe::kSelector, &seen), kErrNone);
    EXPECT_EQ(seen, outer);
    EXPECT_EQ(CallComponentTarget(ci, nullptr), kErrNone);  // cleared: back to itself
    EXPECT_EQ(CallComponent(ci, Probe::kSelector, &seen), kErrNone);
    EXPECT_EQ(seen, ci);
    EXPECT_EQ(CloseComponent(outer), kErrNone);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    before.ExpectUnchanged();
}

TEST_F(Kit, AnOwnedInstanceIsClosedUnlessReleased) {
    const Counts before;
    {
        OwnedComponentInstance held;
        ASSERT_EQ(OpenADefaultComponent(kKitType, FourCC("derv"), held.out()), kErrNone);
        EXPECT_EQ(LiveComponentInstanceCount(), before.instances + 2);  // with its base
    }
    before.ExpectUnchanged();
    OwnedComponentInstance held;
    ASSERT_EQ(OpenADefaultComponent(kKitType, FourCC("base"), held.out()), kErrNone);
    // After release the holder no longer closes the instance, so the test does it.
    ComponentInstance kept = held.release();
    EXPECT_TRUE(IsValidComponentInstance(kept));
    EXPECT_EQ(CloseComponent(kept), kErrNone);
    before.ExpectUnchanged();
}

TEST(BaseComponent, AMissingBaseFailsWithTheOpenStatusAndNothingOpen) {
    // A junk value that is not null, so the check below proves that the failed open wrote null. It
    // is never used as an instance.
    ComponentInstance base = reinterpret_cast<ComponentInstance>(1);
    const Counts before;
    EXPECT_EQ(OpenBaseComponent(nullptr, kKitType, FourCC("none"), &base), kErrNoComponent);
    EXPECT_EQ(base, nullptr);
    before.ExpectUnchanged();
}

}  // namespace
