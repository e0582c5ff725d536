// libFuzzer target for the flavours a drop hands the standard controller: the input's first byte
// chooses the flavour ('kfs ', 'pkfs' or 'moov'; the high bit adds a second item of the same bytes),
// the rest is that flavour's data as another application would put it. The controller is asked
// whether it can take the drag and then given it to drop; every input must answer a status, and
// what a drop inserted is undone, so that the movie stays small.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/drag-corpus && cp fuzz/corpus/drag_flavor/* /tmp/drag-corpus/
//     build/asan/fuzz/drag_flavor_fuzz -max_total_time=60 -artifact_prefix=/tmp/drag- /tmp/drag-corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/editing/editing.h"
#include "host/components/components.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace {

struct World {
    WindowRef window = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    World() {
        if (VistrelInitialize() != kErrNone) std::abort();
        VYSetGestalt(FourCC("drag"), 1);
        const Rect bounds{0, 0, 120, 160};
        window = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
        movie = NewMovie(0);
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media m = t ? NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0) : nullptr;
        if (!window || !m) std::abort();
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}) != kErrNone) std::abort();
        MCEnableEditing(mc, true);
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    constexpr OSType kTypes[] = {FourCC("kfs "), FourCC("pkfs"), FourCC("moov")};
    const OSType type = kTypes[(data[0] & 0x7F) % 3];
    DragRef drag = nullptr;
    if (NewDrag(&drag) != kErrNone) return 0;
    // The flavour holds exactly the input's bytes, so a read past them is a read past the data.
    AddDragItemFlavor(drag, 1, type, data + 1, static_cast<Size>(size - 1), 0);
    if (data[0] & 0x80) AddDragItemFlavor(drag, 2, type, data + 1, static_cast<Size>(size - 1), 0);
    couldAcceptDrag(world.r, drag);
    const Point path[] = {Point{10, 10}};
    VYSetDragTarget(world.window, path, 1, nullptr);
    if (TrackDrag(drag, nullptr, nullptr) == kErrNone && world.r->editKind == kEditDrop) MCUndo(world.mc);
    VYClearDragTarget();
    DisposeDrag(drag);
    return 0;
}
