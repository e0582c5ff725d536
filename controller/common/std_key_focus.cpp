// The key focus: tracks in compositing order and the focus moved between objects.
#include "controller/common/std_key_focus.h"

#include <algorithm>

#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movies.h"

namespace {

// Reference-constant property 2: the object has the key focus.
constexpr SInt32 kRefConPropertyFocus = 2;

// The property's value is carried in the pointer itself, 0 or 1, and is not an address to read
// from.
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
    // The highest layer number comes first, and the stable sort keeps index order within a layer:
    // tracks on layers 0, 5, 0 come out as second, first, third.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](Track a, Track b) { return GetTrackLayer(a) > GetTrackLayer(b); });
    return tracks;
}

bool StdIsKeyFocusTrack(Track track) {
    if (!track || !GetTrackEnabled(track)) return false;
    ComponentInstance h = HandlerOf(track);
    Boolean has = false;
    // The answer counts only when the call succeeds; a track without a media handler cannot take
    // the focus.
    return h && MediaHasCharacteristic(h, FourCC("keyf"), &has) == kErrNone && has;
}

// Only forgets the focus and disposes an owned ref-con; telling the object is left to
// switchFocusRefConAndTrack. The fields are copied first, because they are cleared before the
// disposal.
void StdDropKeyFocus(StdPlayerInstance* r) {
    const Track track = r->focusTrack;
    const RefConType refCon = r->focusRefCon;
    const bool owned = r->focusRefConOwned;
    r->focusTrack = nullptr;
    r->focusRefCon = 0;
    r->focusRefConOwned = 0;
    if (!owned || !refCon) return;
    // The slot that still holds this very ref-con disposes it when it lets go.
    if ((refCon == r->rolloverRefCon && track == r->rolloverTrack) ||
        (refCon == r->mouseDownRefCon && track == r->mouseDownTrack))
        return;
    if (ComponentInstance h = HandlerOf(track)) MediaDisposeTargetRefCon(h, refCon);
}

// True only when the new object has accepted the focus. The old focus is given up first, so a null
// target or a refusal returns false and does not bring it back.
bool switchFocusRefConAndTrack(StdPlayerInstance* r, Track track, RefConType refCon, bool fromHitTest) {
    if (track == r->focusTrack && refCon == r->focusRefCon) return false;
    if (r->focusTrack || r->focusRefCon) {
        // The fields are cleared before the object hears of it, so that a nested call sees no focus.
        const Track oldTrack = r->focusTrack;
        const RefConType old = r->focusRefCon;
        if (ComponentInstance h = HandlerOf(oldTrack)) {
            StdPlayerHold(r);
            MediaRefConSetProperty(h, old, kRefConPropertyFocus, FocusValue(false));
            const bool alive = StdPlayerValid(r);
            StdPlayerRelease(r);
            if (!alive) return false;
        }
        // If the property call led to another focus being set, that newer one is left alone here.
        if (r->focusTrack == oldTrack && r->focusRefCon == old) StdDropKeyFocus(r);
    }
    if (!track || !refCon) return false;
    ComponentInstance h = HandlerOf(track);
    if (!h) return false;
    StdPlayerHold(r);
    const VYStatus err = MediaRefConSetProperty(h, refCon, kRefConPropertyFocus, FocusValue(true));
    const bool alive = StdPlayerValid(r);
    StdPlayerRelease(r);
    // The instance is written to only after this check, since the object's handler may have closed
    // the controller.
    if (err != kErrNone || !alive) return false;
    r->focusTrack = track;
    r->focusRefCon = refCon;
    // A ref-con from a hit test becomes the focus's own, to be disposed by StdDropKeyFocus;
    // another one stays with its owner.
    r->focusRefConOwned = fromHitTest ? 1 : 0;
    return true;
}
