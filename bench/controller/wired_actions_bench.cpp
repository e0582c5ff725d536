// Wired actions (no outside engine runs these; the compressed list has zlib as its peer): a
// conditional over 16 tests whose last is true, a pop to a label past 1,000 entries of the time
// stack, and a compressed action list of 64 KiB through 0x180F beside zlib's uncompress of the same
// bytes (goal: at least 0.8 times zlib's speed).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Builds atom containers that each hold one wired action, then times the engine executing them on
// a standard controller's player. Insert, Action and Constant assemble the atoms and abort on a
// failed insert, so a benchmark cannot run on a half-built list. World makes the shared containers
// and the zlib data once, and Run hands a container's first action to executeOneAction. The
// benchmarks share that one player, so whatever state an action leaves on it carries over to the
// next run.
VYAtom Insert(VYAtomContainer c, VYAtom parent, OSType type, SInt32 id, const void* data, int32_t size) {
    VYAtom made = 0;
    if (VYInsertChild(c, parent, type, id, 0, size, data, &made)) std::abort();
    return made;
}
// Returns the 'actn' atom rather than the 'whic' inside it, so that callers can add a 'parm'
// beside the big-endian action code.
VYAtom Action(VYAtomContainer c, VYAtom parent, SInt32 id, UInt32 code) {
    const VYAtom a = Insert(c, parent, FourCC("actn"), id, nullptr, 0);
    UInt8 b[4];
    StoreBE32(b, code);
    Insert(c, a, FourCC("whic"), 1, b, 4);
    return a;
}
// 'expr' { 'oprn' { 2: the constant } }
void Constant(VYAtomContainer c, VYAtom parent, float v) {
    const VYAtom e = Insert(c, parent, FourCC("expr"), 1, nullptr, 0);
    const VYAtom o = Insert(c, e, FourCC("oprn"), 1, nullptr, 0);
    // The float's bits are copied unchanged into an integer so they can be stored big-endian: 1.0f
    // is 0x3F800000 and is written as 3F 80 00 00.
    UInt32 bits;
    std::memcpy(&bits, &v, 4);
    UInt8 b[4];
    StoreBE32(b, bits);
    Insert(c, o, 2, 1, b, 4);
}

struct World {
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    StdPlayerInstance* r = nullptr;
    VYAtomContainer conditional = nullptr, push = nullptr, pop = nullptr, compressed = nullptr;
    std::vector<UInt8> plain, packed;
    World() {
        if (VistrelInitialize()) std::abort();
        movie = NewMovie(0);
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, nullptr, Point{0, 0})) std::abort();
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // Made only when the player has none yet, so an existing stack is not overwritten and
        // leaked.
        if (!r->movieStack) VYNewAtomContainer(&r->movieStack);
        // The conditional: 16 tests, the last true, each list one action of the ignored band.
        VYNewAtomContainer(&conditional);
        const VYAtom a = Action(conditional, kParentAtomIsContainer, 1, 0x1800);
        const VYAtom parm = Insert(conditional, a, FourCC("parm"), 1, nullptr, 0);
        for (SInt32 i = 1; i <= 16; ++i) {
            const VYAtom test = Insert(conditional, parm, FourCC("test"), i, nullptr, 0);
            // Tests 1 to 15 hold 0.0 and test 16 holds 1.0, so a run gets past fifteen false tests
            // before it reaches a list to execute.
            Constant(conditional, test, i == 16 ? 1.0f : 0.0f);
            Action(conditional, Insert(conditional, test, FourCC("list"), 1, nullptr, 0), 1, 0x1C10);
        }
        // Push with a label, and pop to the oldest label.
        const auto labelled = [](VYAtomContainer* c, UInt32 code, const char* label) {
            VYNewAtomContainer(c);
            const VYAtom act = Action(*c, kParentAtomIsContainer, 1, code);
            UInt8 p[32];
            // The label is stored as a length byte followed by its characters, without a
            // terminating zero: "entry" becomes 5 and five letters, 6 bytes in all. The buffer
            // limits a label to 31 characters.
            p[0] = static_cast<UInt8>(std::strlen(label));
            std::memcpy(p + 1, label, p[0]);
            Insert(*c, act, FourCC("parm"), 1, p, p[0] + 1);
        };
        labelled(&push, 0x1806, "entry");
        labelled(&pop, 0x1808, "first");
        // A compressed list: one action holding 64 KiB of data.
        VYAtomContainer list = nullptr;
        VYNewAtomContainer(&list);
        const VYAtom big = Action(list, kParentAtomIsContainer, 1, 0x1C10);
        std::vector<UInt8> payload(65536);
        // The payload comes from a fixed formula, so every run of the program compresses the same
        // bytes: index 0 gives 0 and index 1 gives 187.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<UInt8>((i * 2654435761u) >> 13);
        Insert(list, big, FourCC("parm"), 1, payload.data(), static_cast<int32_t>(payload.size()));
        // Copied out before the container is disposed. The copy holds the atom structure as well
        // as the payload, so it is larger than 65536 bytes, and later code uses its real size.
        plain.assign(reinterpret_cast<UInt8*>(*list), reinterpret_cast<UInt8*>(*list) + GetHandleSize(list));
        VYDisposeAtomContainer(list);
        // bound goes into compress2 as the room available and comes back as the length written,
        // which is why packed is resized a second time.
        uLongf bound = compressBound(plain.size());
        packed.resize(bound);
        if (compress2(packed.data(), &bound, plain.data(), plain.size(), 6) != Z_OK) std::abort();
        packed.resize(bound);
        // The parameter is an 8-byte header, 'zlib' and the unpacked size, both big-endian,
        // followed by the stream. packed itself stays without the header, since uncompress takes
        // the bare stream.
        std::vector<UInt8> data(8 + packed.size());
        StoreBE32(data.data(), FourCC("zlib"));
        StoreBE32(data.data() + 4, static_cast<UInt32>(plain.size()));
        std::memcpy(data.data() + 8, packed.data(), packed.size());
        VYNewAtomContainer(&compressed);
        const VYAtom ca = Action(compressed, kParentAtomIsContainer, 1, 0x180F);
        Insert(compressed, ca, FourCC("parm"), 1, data.data(), static_cast<int32_t>(data.size()));
    }
};

World& TheWorld() {
    static World w;
    return w;
}

VYStatus Run(World& w, VYAtomContainer c) {
    return executeOneAction(w.r, c, VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("actn"), 1, nullptr));
}

void BM_ConditionalOver16Tests(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(w, w.conditional));
}

void BM_PopToLabelPast1000Entries(benchmark::State& state) {
    World& w = TheWorld();
    VYAtomContainer first = nullptr;
    VYNewAtomContainer(&first);
    {
        const VYAtom act = Action(first, kParentAtomIsContainer, 1, 0x1806);
        // These are the bytes that the pop's "first" label was built from, so the two labels
        // match.
        const UInt8 p[] = {5, 'f', 'i', 'r', 's', 't'};
        Insert(first, act, FourCC("parm"), 1, p, sizeof p);
    }
    for (auto _ : state) {
        // Each iteration pushes "first" and then 1,000 "entry" labels with the clock stopped, so
        // the timed pop has the same run of entries to pass every time.
        state.PauseTiming();
        Run(w, first);
        for (int i = 0; i < 1000; ++i)
            Run(w, w.push);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Run(w, w.pop));
    }
    VYDisposeAtomContainer(first);
}

void BM_CompressedList64K(benchmark::State& state) {
    World& w = TheWorld();
    // A failing status aborts, so a list that did not execute cannot pass as a fast one.
    for (auto _ : state)
        if (Run(w, w.compressed)) std::abort();
    // Counts unpacked bytes, as the zlib benchmark does, so the two speeds compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.plain.size()));
}

void BM_ZlibUncompress64K(benchmark::State& state) {
    World& w = TheWorld();
    std::vector<UInt8> out(w.plain.size());
    for (auto _ : state) {
        // Reset on every pass, because uncompress reads size as the buffer's capacity and
        // overwrites it with the length produced.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, w.packed.data(), w.packed.size()) != Z_OK) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.plain.size()));
}

BENCHMARK(BM_ConditionalOver16Tests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopToLabelPast1000Entries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressedList64K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibUncompress64K)->Unit(benchmark::kMicrosecond);

}  // namespace
