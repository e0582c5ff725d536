// libFuzzer target for the wired-action engine: any atom container run as an action list
// (controller action 72) and as an expression (73) by a standard controller over a movie of two
// tracks (one with a name), with every family routed to a routine that runs nested actions and
// the operand unit answering every operand code (the seeds hold the system, movie, track and list
// operands).
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/wired-corpus && cp fuzz/corpus/wired_actions/* /tmp/wired-corpus/
//     build/asan/fuzz/wired_actions_fuzz -max_total_time=60 -max_len=4096 /tmp/wired-corpus
// (fuzz/corpus/wired_actions/ holds the seeds, made by fuzz/make_wired_actions_corpus.py.)
//
// Every input must give a status in bounded time and leave the nesting count where it began.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// Families run the action's first nested action list, if any, as a system action would.
VYStatus Nested(const WiredFamilyCall& call) {
    const VYAtom list = VYFindChildByIndex(call.container, call.action, FourCC("list"), 1, nullptr);
    return list ? performActionList(call.r, call.container, list) : kErrNone;
}

struct World {
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    StdPlayerInstance* r = nullptr;
    World() {
        if (VistrelInitialize() != kErrNone) std::abort();
        for (int f = 1; f < static_cast<int>(WiredFamily::kCount); ++f)
            SetWiredFamilyRoute(static_cast<WiredFamily>(f), Nested);
        movie = NewMovie(0);
        for (const char* name : {"Buttons", "Picture"}) {
            Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
            Media m = t ? NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0) : nullptr;
            if (!m) std::abort();
            SetUserDataItem(GetTrackUserData(t), name, static_cast<Size>(std::strlen(name)), FourCC("name"), 1);
        }
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, nullptr, Point{0, 0}) != kErrNone) std::abort();
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    if (VYValidateAtomContainer(c) == kErrNone) {
        world.r->currentEventTrack = GetMovieIndTrack(world.movie, 1);
        world.r->currentEventRefCon = 7;
        MCResolvedEventSpec spec{c, kParentAtomIsContainer, nullptr, 0};
        MCDoAction(world.mc, kMCActionPerformActionList, &spec);
        if (VYAtom first = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("actn"), 1, nullptr)) {
            spec.atom = first;
            MCDoAction(world.mc, kMCActionPerformActionList, &spec);
            if (VYAtom p = VYFindChildByIndex(c, first, FourCC("parm"), 1, nullptr)) {
                if (VYAtom e = VYFindChildByIndex(c, p, FourCC("expr"), 1, nullptr)) {
                    float v = 0.0f;
                    struct {
                        VYAtomContainer container;
                        VYAtom atom;
                        float* result;
                    } rec{c, e, &v};
                    MCDoAction(world.mc, kMCActionEvaluateExpression, &rec);
                }
            }
        }
        world.r->currentEventTrack = nullptr;
        world.r->currentEventRefCon = 0;
        if (world.r->wiredDepth != 0) std::abort();  // every level counts back
    }
    VYDisposeAtomContainer(c);
    return 0;
}
