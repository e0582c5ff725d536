// The wired-action engine's costs beside the host's own calls (no outside engine runs these
// atoms). (1) 1000 movie actions, each with a parameter expression 'add ' of three constants,
// run through controller action 72 with a movie family that fetches the parameter as a float,
// against walking the same atoms with the host's find and copy calls and adding the floats
// (goal: at most 3 times). (2) A 100-operand 'add ' fold through evaluateExpression against the
// same fold as a plain float loop over the operands' values (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movies.h"

namespace {

VYAtom Insert(VYAtomContainer c, VYAtom parent, OSType type, SInt32 id, const void* data, int32_t size) {
    VYAtom made = 0;
    if (VYInsertChild(c, parent, type, id, 0, size, data, &made)) std::abort();
    return made;
}

// An 'add ' expression of n constants under parent.
void AddExpression(VYAtomContainer c, VYAtom parent, int n, float base) {
    const VYAtom expr = Insert(c, parent, FourCC("expr"), 1, nullptr, 0);
    const VYAtom oper = Insert(c, expr, FourCC("oper"), static_cast<SInt32>(FourCC("add ")), nullptr, 0);
    for (int k = 1; k <= n; ++k) {
        const VYAtom o = Insert(c, oper, FourCC("oprn"), k, nullptr, 0);
        float v = base + static_cast<float>(k);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        uint8_t b[4];
        StoreBE32(b, bits);
        Insert(c, o, 2, 1, b, 4);
    }
}

float gSink = 0.0f;

VYStatus MovieFamily(const WiredFamilyCall& call) {
    float v = 0.0f;
    const VYStatus err = fetchParameterAs(call.r, call.container, call.action, 1, kWiredTypeFloat, 0, nullptr,
                                          nullptr, nullptr, &v, false);
    gSink += v;
    return err;
}

struct World {
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    StdPlayerInstance* r = nullptr;
    VYAtomContainer actions = nullptr;
    VYAtomContainer fold = nullptr;
    World() {
        if (VistrelInitialize()) std::abort();
        SetWiredFamilyRoute(WiredFamily::kMovie, MovieFamily);
        movie = NewMovie(0);
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, nullptr, Point{0, 0})) std::abort();
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        VYNewAtomContainer(&actions);
        for (int i = 1; i <= 1000; ++i) {
            const VYAtom a = Insert(actions, kParentAtomIsContainer, FourCC("actn"), i, nullptr, 0);
            uint8_t code[4];
            StoreBE32(code, 0x400);
            Insert(actions, a, FourCC("whic"), 1, code, 4);
            const VYAtom parm = Insert(actions, a, FourCC("parm"), 1, nullptr, 0);
            AddExpression(actions, parm, 3, static_cast<float>(i));
        }
        VYNewAtomContainer(&fold);
        AddExpression(fold, kParentAtomIsContainer, 100, 0.5f);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_ActionListThroughController(benchmark::State& state) {
    World& w = TheWorld();
    MCResolvedEventSpec spec{w.actions, kParentAtomIsContainer, nullptr, 0};
    for (auto _ : state) {
        MCDoAction(w.mc, kMCActionPerformActionList, &spec);
        benchmark::DoNotOptimize(gSink);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ActionListThroughController)->Unit(benchmark::kMicrosecond);

// The anchor: the same atoms walked with the host's find and copy calls.
void BM_ActionListWalkedByHand(benchmark::State& state) {
    World& w = TheWorld();
    VYAtomContainer c = w.actions;
    for (auto _ : state) {
        const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, FourCC("actn"));
        for (int16_t i = 1; i <= n; ++i) {
            const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("actn"), i, nullptr);
            uint8_t b[4];
            VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, a, FourCC("whic"), 1, nullptr), false, 4, b, nullptr);
            const VYAtom parm = VYFindChildByIndex(c, a, FourCC("parm"), 1, nullptr);
            const VYAtom expr = VYFindChildByIndex(c, parm, FourCC("expr"), 1, nullptr);
            const VYAtom oper = VYFindChildByIndex(c, expr, FourCC("oper"), 1, nullptr);
            const int16_t k = VYCountChildrenOfType(c, oper, FourCC("oprn"));
            float sum = 0.0f;
            for (int16_t j = 1; j <= k; ++j) {
                const VYAtom o = VYFindChildByIndex(c, oper, FourCC("oprn"), j, nullptr);
                VYAtom leaf = 0;
                VYNextChildAnyType(c, o, 0, &leaf);
                VYCopyAtomDataToPtr(c, leaf, false, 4, b, nullptr);
                const uint32_t bits = LoadBE32(b);
                float v;
                std::memcpy(&v, &bits, 4);
                sum += v;
            }
            gSink += sum;
        }
        benchmark::DoNotOptimize(gSink);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ActionListWalkedByHand)->Unit(benchmark::kMicrosecond);

void BM_FoldOf100Operands(benchmark::State& state) {
    World& w = TheWorld();
    const VYAtom expr = VYFindChildByIndex(w.fold, kParentAtomIsContainer, FourCC("expr"), 1, nullptr);
    for (auto _ : state) {
        float v = 0.0f;
        evaluateExpression(w.r, w.fold, expr, &v, kWiredTypeFloat, nullptr);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_FoldOf100Operands);

// The anchor: the operands' values read with the host's calls, then folded in a plain loop.
void BM_FoldAsAFloatLoop(benchmark::State& state) {
    World& w = TheWorld();
    VYAtomContainer c = w.fold;
    const VYAtom expr = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("expr"), 1, nullptr);
    for (auto _ : state) {
        const VYAtom oper = VYFindChildByIndex(c, expr, FourCC("oper"), 1, nullptr);
        const int16_t k = VYCountChildrenOfType(c, oper, FourCC("oprn"));
        float acc = 0.0f;
        for (int16_t j = 1; j <= k; ++j) {
            const VYAtom o = VYFindChildByIndex(c, oper, FourCC("oprn"), j, nullptr);
            VYAtom leaf = 0;
            VYNextChildAnyType(c, o, 0, &leaf);
            uint8_t b[4];
            VYCopyAtomDataToPtr(c, leaf, false, 4, b, nullptr);
            const uint32_t bits = LoadBE32(b);
            float v;
            std::memcpy(&v, &bits, 4);
            acc = j == 1 ? v : acc + v;
        }
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_FoldAsAFloatLoop);

}  // namespace
