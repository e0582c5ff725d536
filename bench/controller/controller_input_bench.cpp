// The per-idle cost of the controller's wired mouse tracking: MCIdle on a movie of 16 tracks whose
// handler (a double in this file) keeps four rectangular objects each, the mouse moving between
// objects every idle, beside MCIdle on the same movie with user input off (no tracking). Reported;
// no outside player runs this.
#include <benchmark/benchmark.h>

#include <map>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "host/components/components.h"
#include "host/components/component_properties.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"

namespace {

// Puts a small media handler, Dispatch, behind 16 tracks and times MCIdle while the polled mouse
// point changes on every pass. Setup registers the handler before it makes the tracks, because
// their media are created by its type, then attaches a controller to the movie in a window. Each
// open handler instance owns one Objects, kept in its component storage. Both benchmarks go
// through Run and differ only in the property that turns user input off.
constexpr OSType kBenchMediaType = FourCC("wevb");
constexpr int kTracks = 16;

struct Objects {
    std::map<RefConType, Rect> rects;
};

// A parameter the caller did not pass comes back as T{}, so params is not indexed past its count
// and a missing pointer reads as null.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* o = static_cast<Objects*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto* n = new Objects;
            // Ids start at 1, leaving 0 to mean no hit. Object 1 spans 20 to 35 vertically and
            // object 4 spans 80 to 95, with gaps of 5 between neighbours, so a point matches at
            // most one.
            for (RefConType i = 1; i <= 4; ++i)
                n->rects[i] = Rect{static_cast<SInt16>(i * 20), 10, static_cast<SInt16>(i * 20 + 15), 150};
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), n);
            return kErrNone;
        }
        case kComponentCloseSelect:
            delete o;
            return kErrNone;
        case kMediaHandlerInitSelect:
            return kErrNone;
        case kMediaHasCharacteristicSelect:
            if (auto* has = Arg<Boolean*>(p, 1)) *has = Arg<OSType>(p, 0) == FourCC("actn");
            return kErrNone;
        case kMediaHitTestForTargetRefConSelect: {
            auto* out = Arg<RefConType*>(p, 2);
            *out = 0;
            // Only the front track answers: the walk asks every track in front of it first.
            for (const auto& [id, rect] : o->rects)
                if (PtInRect(Arg<Point>(p, 1), &rect)) *out = id;
            return kErrNone;
        }
        case kMediaTargetRefConsEqualSelect:
            *Arg<Boolean*>(p, 2) = Arg<RefConType>(p, 0) == Arg<RefConType>(p, 1);
            return kErrNone;
        case kMediaDisposeTargetRefConSelect:
            return kErrNone;
        // No actions are handed back for any event, so the handler gives the controller no action
        // list to run.
        case kMediaGetActionsForVYEventSelect:
            *Arg<VYAtomContainer*>(p, 2) = nullptr;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

struct Setup {
    Component component = nullptr;
    WindowRef window = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    explicit Setup(bool userInput) {
        VistrelInitialize();
        ComponentRegistration reg{};
        reg.description = {kMediaHandlerComponentType, kBenchMediaType, FourCC("test"), 0, 0};
        reg.entry = Dispatch;
        reg.name = "Wired Bench Media";
        reg.version = 0x00010000;
        component = RegisterComponentWithEntry(reg);
        const Rect bounds{100, 100, 260, 300};
        window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
        movie = NewMovie(0);
        for (int i = 0; i < kTracks; ++i) {
            Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
            Media m = NewTrackMedia(t, kBenchMediaType, 600, nullptr, 0);
            // The media gets no samples; its length is set directly so that the insert has 600
            // units, one second at scale 600, to place at rate 1.0.
            VYSetMediaDuration64(m, 600);
            InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
        }
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        mc = NewMovieController(movie, &bounds, 0);
        MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0});
        // The property is a negative, so the setting is inverted: tracking on writes false.
        const Boolean off = !userInput;
        VYSetComponentProperty(mc, FourCC("wire"), FourCC("!usr"), 1, &off);
    }
    // The controller goes before its movie and the movie before the window it draws in. The
    // handler is unregistered last, because its instances still need Dispatch to close and free
    // their Objects.
    ~Setup() {
        VYEndPollMode();
        CloseComponent(mc);
        DisposeMovie(movie);
        DisposeWindow(window);
        UnregisterComponent(component);
    }
};

void Run(benchmark::State& state, bool tracking) {
    Setup s(tracking);
    // The first coordinate cycles through 125 to 188 and the second through 120 to 126, so the
    // points repeat after 448 passes.
    int i = 0;
    for (auto _ : state) {
        // From object to object and within one, a new point every idle.
        const VYPollSample sample{0, Point{static_cast<SInt16>(125 + (i % 64)), static_cast<SInt16>(120 + (i % 7))},
                                  false, 0};
        VYSetPollSamples(&sample, 1);
        MCIdle(s.mc);
        ++i;
    }
}

void BM_MCIdleWiredMouseTracking16Tracks(benchmark::State& state) {
    Run(state, true);
}
void BM_MCIdleWithoutTracking16Tracks(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_MCIdleWiredMouseTracking16Tracks);
BENCHMARK(BM_MCIdleWithoutTracking16Tracks);

}  // namespace
