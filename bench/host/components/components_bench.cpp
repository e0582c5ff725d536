// Cost of the component call path: a call on a component, a call its derived
// component delegates to it, and a base calling back through its target.
#include <benchmark/benchmark.h>

#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"

namespace {

// State of one open instance, used by both components; `base` is filled in by Open only for the
// derived one.
struct Globals {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
};

// Serves both components: a refcon of 1 marks the derived one, which also opens an instance of the
// base and keeps it in its globals.
VYStatus Open(Globals*, ComponentInstance self) {
    Globals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until a Target call changes it, an instance is its own target, so AddViaTarget on a base
    // opened alone comes back to that same base.
    g->self = g->target = self;
    if (GetComponentRefcon(self) == 1)
        return OpenBaseComponent(self, FourCC("bnch"), FourCC("base"), &g->base);
    return kErrNone;
}
VYStatus Close(Globals* g, ComponentInstance self) {
    // With no globals there is no base instance to close and nothing to dispose.
    if (!g) return kErrNone;
    // The base goes first, because its instance is read from the globals that the next call
    // disposes.
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus Target(Globals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}
VYStatus Add(Globals*, SInt32 a, SInt32* out) {
    *out += a;
    return kErrNone;
}
// Goes back through the component call path instead of calling Add directly, so the outermost
// component sees the call first.
VYStatus AddViaTarget(Globals* g, SInt32 a, SInt32* out) {
    return CallComponent(g->target, 0x01, a, out);
}

// The benchmark family's two selectors.
struct AddSel : SelectorInterface<0x01, VYStatus(SInt32, SInt32*)> {};
struct AddViaTargetSel : SelectorInterface<0x02, VYStatus(SInt32, SInt32*)> {};

constexpr SelectorEntry kBaseRows[] = {
    InterfaceRow<selectors::ComponentTarget, Target>(), InterfaceRow<selectors::ComponentClose, Close>(),
    InterfaceRow<selectors::ComponentOpen, Open>(),     InterfaceRow<AddSel, Add>(),
    InterfaceRow<AddViaTargetSel, AddViaTarget>(),
};
// There are no rows for 0x01 and 0x02, which is what sends both selectors on to the base.
constexpr SelectorEntry kDerivedRows[] = {
    InterfaceRow<selectors::ComponentTarget, Target>(),
    InterfaceRow<selectors::ComponentClose, Close>(),
    InterfaceRow<selectors::ComponentOpen, Open>(),
};
constexpr SelectorRange kRanges[] = {{3}};
constexpr SelectorTable kBaseTable{kBaseRows, 15, kRanges};
constexpr SelectorTable kDerivedTable{kDerivedRows, 15, kRanges};

VYStatus BaseDispatch(ComponentParameters* p, void* s) {
    return DispatchFromTable<kBaseTable>(p, s);
}
// The second template argument tells the dispatcher which field holds the instance that takes
// delegated calls.
VYStatus DerivedDispatch(ComponentParameters* p, void* s) {
    return DispatchFromTable<kDerivedTable, &Globals::base>(p, s);
}

struct Setup {
    Component base, derived;
    Setup() {
        base = RegisterComponentWithEntry(
            {{FourCC("bnch"), FourCC("base"), 0, 0, 0}, BaseDispatch, "B", nullptr, 1});
        derived = RegisterComponentWithEntry(
            {{FourCC("bnch"), FourCC("derv"), 0, 0, 0}, DerivedDispatch, "D", nullptr, 1});
        // Must be set before the first open of the derived component, since Open reads it to
        // decide whether to open a base.
        SetComponentRefcon(derived, 1);
    }
};
// Registration happens once, on first use, and the benchmarks share the result.
Setup& setup() {
    static Setup s;
    return s;
}

// Opening and closing stay outside the loop, so only the calls are timed.
void run(benchmark::State& state, Component c, SInt16 selector) {
    ComponentInstance ci = OpenComponent(c);
    SInt32 total = 0;
    for (auto _ : state) {
        CallComponent(ci, selector, SInt32(1), &total);
        benchmark::DoNotOptimize(total);
    }
    CloseComponent(ci);
}

void BM_CallComponent(benchmark::State& state) {
    run(state, setup().base, 0x01);
}
void BM_CallDelegatedToBase(benchmark::State& state) {
    run(state, setup().derived, 0x01);
}
// One 0x02 call travels from derived to base, where AddViaTarget sends 0x01 to the derived target,
// which delegates it to Add in the base.
void BM_CallBackThroughTarget(benchmark::State& state) {
    run(state, setup().derived, 0x02);
}
// Each iteration covers two instances, as the derived one opens and closes its base.
void BM_OpenCloseDerived(benchmark::State& state) {
    for (auto _ : state)
        CloseComponent(OpenComponent(setup().derived));
}

BENCHMARK(BM_CallComponent);
BENCHMARK(BM_CallDelegatedToBase);
BENCHMARK(BM_CallBackThroughTarget);
BENCHMARK(BM_OpenCloseDerived);

}  // namespace
