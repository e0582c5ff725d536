/*
 * Registers one component whose instances share a single TrickleImporter, found through the
 * component's refcon at open and kept as instance storage afterwards. The import call builds the
 * movie at once and asks for idles; each idle then moves the loaded time on. The load state is
 * separate: loading does not change it, so a test sets it by hand. The object must outlive the
 * instances, which hold a bare pointer to it.
 */
#include "tests/support/trickle_importer.h"

#include <algorithm>

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/movies/movies.h"

namespace vistrel::test {
namespace {

constexpr VYTimeScale kScale = 600;

// A parameter the caller did not pass reads as zero or null, so optional outputs need just a null
// check.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// Keep this list in step with the cases of Dispatch, since can-do answers come from here.
bool Handles(SInt16 selector) {
    switch (selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kMovieImportDataRefSelect:
        case kMovieImportValidateDataRefSelect:
        case kMovieImportIdleSelect:
        case kMovieImportGetLoadStateSelect:
        case kMovieImportGetMaxLoadedTimeSelect:
            return true;
        default:
            return false;
    }
}

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* d = static_cast<TrickleImporter*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            SetComponentInstanceStorage(self, reinterpret_cast<TrickleImporter*>(GetComponentRefcon(self)));
            return kErrNone;
        }
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentCanDoSelect:
            return Handles(Arg<SInt16>(p, 0)) ? 1 : 0;
        case kMovieImportValidateDataRefSelect:
            if (auto* valid = Arg<UInt8*>(p, 2)) *valid = 1;
            return kErrNone;
        case kMovieImportDataRefSelect: {
            auto movie = Arg<Movie>(p, 2);
            auto* used = Arg<Track*>(p, 4);
            auto* added = Arg<TimeValue*>(p, 6);
            auto* outFlags = Arg<SInt32*>(p, 8);
            ++d->imports;
            SetMovieTimeScale(movie, kScale);
            Track track = NewMovieTrack(movie, 320 << 16, 240 << 16, 0);
            if (!track) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
            // Media time -1 makes an empty edit, giving the track its length without media.
            if (VYStatus err = InsertMediaIntoTrack(track, 0, -1, d->duration, 0x10000)) return err;
            if (used) *used = track;
            if (added) *added = d->duration;
            if (outFlags) *outFlags = kMovieImportResultTrackCreated | kMovieImportResultNeedIdles;
            return kErrNone;
        }
        case kMovieImportIdleSelect: {
            auto* outFlags = Arg<SInt32*>(p, 1);
            ++d->idles;
            // Capped at the duration: with 6000 in all, 4500 loaded and 2000 per idle, the result
            // is 6000, not 6500.
            d->loaded = std::min(d->duration, d->loaded + d->perIdle);
            // With completes unset the import goes on asking for nothing and never reports its
            // end, even when fully loaded.
            if (outFlags) *outFlags = d->completes && d->loaded >= d->duration ? kMovieImportResultComplete : 0;
            return kErrNone;
        }
        case kMovieImportGetLoadStateSelect:
            if (auto* state = Arg<SInt32*>(p, 0)) *state = d->loadState;
            return kErrNone;
        case kMovieImportGetMaxLoadedTimeSelect:
            if (auto* time = Arg<TimeValue*>(p, 0)) *time = d->loaded;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

TrickleImporter::TrickleImporter() {
    ComponentRegistration r{};
    r.description = {FourCC("eat "), FourCC("TRKL"), FourCC("test"), 0, 0};
    r.entry = Dispatch;
    r.name = "Trickling Movie Importer";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    // Dispatch reads this pointer back at open, so it must be set before an instance is opened.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

TrickleImporter::~TrickleImporter() {
    UnregisterComponent(component_);
}

}  // namespace vistrel::test
