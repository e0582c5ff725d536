// The key focus: tracks in compositing order and the focus moved between objects.
#include "controller/common/std_key_focus.h"

#include <algorithm>

#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movies.h"

namespace {

// Reference-constant property 2: the object has the key focus.
constexpr SInt32 kRefConPropertyFocus = 2;

void* FocusValue(bool on) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(on ? 1 : 0));
}

ComponentInstance HandlerOf(Track track) {
    Media media = track ? GetTrackMedia(track) : nullptr;
    return media ? GetMediaHandler(media) : nullptr;
}

}  // namespace

std::vector<Track> StdTracksInCompositingOrder(Movie movie) {
    std::vector<Track> tracks;
    if (!movie) return tracks;
    const SInt32 count = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= count; ++i)
        if (Track t = GetMovieIndTrack(movie, i)) tracks.push_back(t);
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](Track a, Track b) { return GetTrackLayer(a) > GetTrackLayer(b); });
    return tracks;
}

bool StdIsKeyFocusTrack(Track track) {
    if (!track || !GetTrackEnabled(track)) return false;
    ComponentInstance h = HandlerOf(track);
    Boolean has = false;
    return h && MediaHasCharacteristic(h, FourCC("keyf"), &has) == kErrNone && has;
}

bool switchFocusRefConAndTrack(StdPlayerInstance* r, Track track, RefConType refCon) {
    if (track == r->focusTrack && refCon == r->focusRefCon) return false;
    if (r->focusTrack || r->focusRefCon) {
        if (ComponentInstance h = HandlerOf(r->focusTrack))
            MediaRefConSetProperty(h, r->focusRefCon, kRefConPropertyFocus, FocusValue(false));
        r->focusTrack = nullptr;
        r->focusRefCon = 0;
    }
    if (!track || !refCon) return false;
    ComponentInstance h = HandlerOf(track);
    if (!h || MediaRefConSetProperty(h, refCon, kRefConPropertyFocus, FocusValue(true)) != kErrNone) return false;
    r->focusTrack = track;
    r->focusRefCon = refCon;
    return true;
}
