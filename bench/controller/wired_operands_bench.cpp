// Operand reads against the calls they wrap (no outside engine reads these atoms): 1000 reads of
// the movie time (operand 1028) and of a track's volume (operand 2048, the track named by index)
// through evaluateExpression, beside 1000 of the toolbox calls themselves plus walking the same
// atoms with the host's find and copy calls (goal: at most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Returning the new atom lets calls nest, one call's result serving as the next one's parent. A
// failed insert aborts, so no benchmark runs on a half-built container.
VYAtom Insert(VYAtomContainer c, VYAtom parent, OSType type, SInt32 id, const void* data, int32_t size) {
    VYAtom made = 0;
    if (VYInsertChild(c, parent, type, id, 0, size, data, &made)) std::abort();
    return made;
}

struct World {
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    StdPlayerInstance* r = nullptr;
    VYAtomContainer time = nullptr, volume = nullptr;
    // Initialization has to come before the other host calls, and the movie must exist before the
    // controller can take it. The instance storage in r is what evaluateExpression needs to reach
    // this movie.
    World() {
        if (VistrelInitialize()) std::abort();
        movie = NewMovie(0);
        // This is the movie's only track, so index 1, stored in the 'trin' atom below, finds it.
        track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0x100);
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, nullptr, Point{0, 0})) std::abort();
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // 'expr' { 'oprn' { 1028 } } and 'expr' { 'oprn' { 2048 { 'targ' { 'trin' 1 } } } }
        VYNewAtomContainer(&time);
        // The calls run from the inside out: 'expr' first, then 'oprn' under it, then the leaf.
        // The operand code is the leaf's atom type, not its data, so the leaf is empty.
        Insert(time, Insert(time, Insert(time, kParentAtomIsContainer, FourCC("expr"), 1, nullptr, 0),
                            FourCC("oprn"), 1, nullptr, 0),
               1028, 1, nullptr, 0);
        VYNewAtomContainer(&volume);
        const VYAtom op = Insert(volume, Insert(volume, Insert(volume, kParentAtomIsContainer, FourCC("expr"), 1,
                                                               nullptr, 0),
                                                FourCC("oprn"), 1, nullptr, 0),
                                 2048, 1, nullptr, 0);
        // Atom data is big-endian: the index is stored as 00 00 00 01, and ByHand gets 1 back
        // through LoadBE32.
        uint8_t one[4];
        StoreBE32(one, 1);
        Insert(volume, Insert(volume, op, FourCC("targ"), 1, nullptr, 0), FourCC("trin"), 1, one, 4);
    }
};

// Built on the first call and shared by all four benchmarks. Each of them calls it before its
// timing loop starts, so the setup is not measured.
World& TheWorld() {
    static World w;
    return w;
}

// The container must hold an 'expr' atom at its root. That atom is looked up once, outside the
// timed loop, so the loop measures evaluateExpression alone.
void Operand(benchmark::State& state, VYAtomContainer c) {
    World& w = TheWorld();
    const VYAtom expr = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("expr"), 1, nullptr);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            float v = 0.0f;
            evaluateExpression(w.r, c, expr, &v, kWiredTypeFloat, nullptr);
            sum += v;
        }
        // Making the sum observable keeps the compiler from dropping the reads that feed it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// The anchor: the atoms walked to the operand's code (and the track index) by hand, then the call.
template <bool Volume>
void ByHand(benchmark::State& state, VYAtomContainer c) {
    World& w = TheWorld();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            const VYAtom expr = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("expr"), 1, nullptr);
            VYAtom oprn = 0, code = 0;
            // Starting from atom 0 gives the first child whatever its type, which is needed for
            // the code atom because its type is the value being sought.
            VYNextChildAnyType(c, expr, 0, &oprn);
            VYNextChildAnyType(c, oprn, 0, &code);
            VYAtomType type = 0;
            // This reads the operand code, 1028 or 2048. The template argument, not the code, then
            // selects the toolbox call.
            VYGetAtomTypeAndID(c, code, &type, nullptr);
            if (Volume) {
                const VYAtom targ = VYFindChildByIndex(c, code, FourCC("targ"), 1, nullptr);
                uint8_t b[4];
                VYCopyAtomDataToPtr(c, VYFindChildByIndex(c, targ, FourCC("trin"), 1, nullptr), false, 4, b, nullptr);
                sum += GetTrackVolume(GetMovieIndTrack(w.movie, static_cast<SInt32>(LoadBE32(b))));
            } else {
                sum += static_cast<float>(GetMovieTime(w.movie, nullptr));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_MovieTimeOperand(benchmark::State& state) {
    Operand(state, TheWorld().time);
}
void BM_MovieTimeByHand(benchmark::State& state) {
    ByHand<false>(state, TheWorld().time);
}
void BM_TrackVolumeOperand(benchmark::State& state) {
    Operand(state, TheWorld().volume);
}
void BM_TrackVolumeByHand(benchmark::State& state) {
    ByHand<true>(state, TheWorld().volume);
}
// One iteration is 1000 reads, so a reported 50 microseconds means 50 nanoseconds per read.
BENCHMARK(BM_MovieTimeOperand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieTimeByHand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackVolumeOperand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackVolumeByHand)->Unit(benchmark::kMicrosecond);

}  // namespace
