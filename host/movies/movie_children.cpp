// Movies inside movies: parent track, anchor, composite flags, play hints, edit states and
// movies made from property lists (host/movies/movie_children.h).
#include "host/movies/movie_children.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies_internal.h"

// A snapshot of a movie's timing: its duration fields and, per track, the edit list and its flag
// and duration. NewMovieEditState fills it, UseMovieEditState writes it back and
// DisposeMovieEditState frees it. Media and other track settings, such as the layer, are not held,
// so putting a state back leaves them as they are.
struct MovieEditStateRecord {
    struct TrackEdits {
        UInt32 trackID = 0;
        std::vector<EditRecord> edits;
        bool hasEditList = false;
        TimeValue64 duration = 0;
    };
    // Not owned, and used only for comparison: a state goes back into the movie it was taken from
    // and no other.
    MovieRecord* movie = nullptr;
    TimeValue64 duration = 0;
    bool durationIsLongest = true;
    // Entries are matched to live tracks by track ID and not by position, so a change in track
    // order does not mix them up.
    std::vector<TrackEdits> tracks;
};

namespace {

// The entry check of the functions here. A null movie, or one whose token is 0, sets
// kErrInvalidMovie and gives null, so callers can return straight away. A live movie clears the
// movies error, so callers that do nothing more that can fail need not set it themselves.
MovieRecord* LiveMovie(Movie movie) {
    if (!movie || VYGetMovieToken(movie) == 0) {
        SetMoviesError(kErrInvalidMovie);
        return nullptr;
    }
    SetMoviesError(kErrNone);
    return movie;
}

// Gives the caller a handle of its own with the same bytes. A null source is a success with a null
// copy, which is what lets SetMovieAnchorDataRef clear the anchor; an empty handle gives a new
// empty handle, not null.
VYStatus CopyOf(Handle h, Handle* out) {
    *out = nullptr;
    if (!h) return kErrNone;
    Handle copy = NewHandle(GetHandleSize(h));
    if (!copy) return kErrMemFull;
    if (GetHandleSize(h) > 0) std::memcpy(*copy, *h, static_cast<size_t>(GetHandleSize(h)));
    *out = copy;
    return kErrNone;
}

// Stores the result as the movies error and hands it back, so the returned status and the stored
// error agree.
VYStatus Finish(VYStatus err) {
    SetMoviesError(err);
    return err;
}

}  // namespace

// The track is stored as given, with no check that it is live; null leaves the movie without a
// parent.
void SetMovieParentTrack(Movie movie, Track parentTrack) {
    if (MovieRecord* m = LiveMovie(movie)) m->parentTrack = parentTrack;
}

// The two procedures and their refCon are replaced together; a null procedure is stored as null,
// not taken as "keep the old one".
VYStatus SetMovieCoverProcs(Movie movie, MovieRgnCoverProcPtr uncoverProc, MovieRgnCoverProcPtr coverProc,
                            RefConType refCon) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    m->uncoverProc = uncoverProc;
    m->coverProc = coverProc;
    m->coverRefCon = refCon;
    return kErrNone;
}

// Each output may be null when the caller does not want it.
VYStatus GetMovieCoverProcs(Movie movie, MovieRgnCoverProcPtr* uncoverProc, MovieRgnCoverProcPtr* coverProc,
                            RefConType* refCon) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (uncoverProc) *uncoverProc = m->uncoverProc;
    if (coverProc) *coverProc = m->coverProc;
    if (refCon) *refCon = m->coverRefCon;
    return kErrNone;
}

namespace {

// The movie's tracks in compositing order.
std::vector<Track> CompositingOrder(Movie movie) {
    std::vector<Track> tracks;
    // Track indexes start at 1.
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i)
        if (Track t = GetMovieIndTrack(movie, i)) tracks.push_back(t);
    // Higher layer numbers come first. The sort is stable, so tracks sharing a layer keep their
    // order in the movie: A, B and C on layers 0, 2 and 0 come out as B, A, C.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](Track a, Track b) { return GetTrackLayer(a) > GetTrackLayer(b); });
    return tracks;
}

}  // namespace

// A null track starts the walk at the front of the order. Null comes back after the last track,
// and also for a track that is not in the movie. The order is built anew on each call, so a layer
// changed during a walk changes what follows.
Track GetNextTrackForCompositing(Movie movie, Track track) {
    if (!LiveMovie(movie)) return nullptr;
    const std::vector<Track> order = CompositingOrder(movie);
    if (!track) return order.empty() ? nullptr : order.front();
    const auto it = std::find(order.begin(), order.end(), track);
    return it == order.end() || it + 1 == order.end() ? nullptr : *(it + 1);
}

// The mirror of GetNextTrackForCompositing: null starts from the back, and the first track in the
// order has nothing before it.
Track GetPrevTrackForCompositing(Movie movie, Track track) {
    if (!LiveMovie(movie)) return nullptr;
    const std::vector<Track> order = CompositingOrder(movie);
    if (!track) return order.empty() ? nullptr : order.back();
    const auto it = std::find(order.begin(), order.end(), track);
    return it == order.end() || it == order.begin() ? nullptr : *(it - 1);
}

// The outputs are cleared before the movie is checked, so a dead movie leaves null and 0 in them.
// A movie with no anchor answers with its default data reference instead. The anchor is returned
// as a copy the caller must dispose of.
VYStatus GetMovieAnchorDataRef(Movie movie, Handle* dataRef, OSType* dataRefType) {
    if (!dataRef || !dataRefType) return Finish(kErrParam);
    *dataRef = nullptr;
    *dataRefType = 0;
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (!m->anchorDataRef) return GetMovieDefaultDataRef(movie, dataRef, dataRefType);
    Handle copy = nullptr;
    if (VYStatus err = CopyOf(m->anchorDataRef, &copy)) return Finish(err);
    *dataRef = copy;
    *dataRefType = m->anchorDataRefType;
    return Finish(kErrNone);
}

VYStatus SetMovieAnchorDataRef(Movie movie, Handle dataRef, OSType dataRefType) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    // The copy is made before the old anchor is let go: a failed allocation leaves the old anchor
    // in place, and passing the movie's own anchor handle still copies valid bytes.
    Handle copy = nullptr;
    if (VYStatus err = CopyOf(dataRef, &copy)) return Finish(err);
    DisposeHandle(m->anchorDataRef);
    m->anchorDataRef = copy;
    // Without a reference the type is forced to 0, so a cleared anchor never keeps a stale type.
    m->anchorDataRefType = copy ? dataRefType : 0;
    return Finish(kErrNone);
}

// Looks for a reference in three places, in order: the movie's default, its anchor, then the first
// non-empty reference of the tracks' media. The first one found is returned for the caller to
// dispose of.
VYStatus GetMovieDataRef(Movie movie, Handle* dataRef, OSType* dataRefType) {
    if (!dataRef || !dataRefType) return Finish(kErrParam);
    *dataRef = nullptr;
    *dataRefType = 0;
    if (!LiveMovie(movie)) return kErrInvalidMovie;
    // Success with a null handle counts as not found, so both are tested. Ending through Finish
    // also clears errors left by attempts that came to nothing.
    if (GetMovieDefaultDataRef(movie, dataRef, dataRefType) == kErrNone && *dataRef) return Finish(kErrNone);
    DisposeHandle(*dataRef);
    *dataRef = nullptr;
    if (GetMovieAnchorDataRef(movie, dataRef, dataRefType) == kErrNone && *dataRef) return Finish(kErrNone);
    DisposeHandle(*dataRef);
    *dataRef = nullptr;
    for (SInt32 t = 1, n = GetMovieTrackCount(movie); t <= n; ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
        UInt16 count = 0;
        // A track with no media or handler, or whose handler does not answer, is passed over and
        // does not end the search.
        if (!mh || MediaGetDataRefBlobCount(mh, &count) != kErrNone) continue;
        for (SInt16 i = 1; i <= static_cast<SInt16>(count); ++i) {
            Handle ref = nullptr;
            OSType type = 0;
            SInt32 attributes = 0;
            // Reference indexes start at 1. An empty handle is no reference: it is disposed of
            // below and the search goes on.
            if (MediaGetDataRefBlob(mh, i, &ref, &type, &attributes) == kErrNone && ref && GetHandleSize(ref) > 0) {
                *dataRef = ref;
                *dataRefType = type;
                return Finish(kErrNone);
            }
            DisposeHandle(ref);
        }
    }
    return Finish(kErrNoDefaultDataRef);
}

void SetMovieCompositeBufferFlags(Movie movie, UInt32 flags) {
    if (MovieRecord* m = LiveMovie(movie)) m->compositeBufferFlags = flags;
}

UInt32 GetMovieCompositeBufferFlags(Movie movie) {
    MovieRecord* m = LiveMovie(movie);
    return m ? m->compositeBufferFlags : 0;
}

// The hints go to the media of the tracks present now. Nothing is kept on the movie, so a track
// added later does not receive them.
void SetMoviePlayHints(Movie movie, SInt32 flags, SInt32 flagsMask) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return;
    for (auto& t : m->tracks)
        if (t->media) SetMediaPlayHints(t->media.get(), flags, flagsMask);
    // There is no status to return, so an error left by one of the media calls is cleared here.
    SetMoviesError(kErrNone);
}

// Cuts the same span out of each track that reaches it. A negative start or a duration below 1 is
// refused before any track is touched.
VYStatus DeleteMovieSegment(Movie movie, TimeValue startTime, TimeValue duration) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (startTime < 0 || duration < 1) return Finish(kErrParam);
    VYStatus first = kErrNone;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        // A track that ends at or before the start has nothing to cut: one lasting 600 is skipped
        // for a start of 600 and cut for a start of 599.
        if (GetTrackDuration64(t) <= startTime) continue;
        const VYStatus err = DeleteTrackSegment(t, startTime, duration);
        // The first failure is kept and the loop goes on, so an error return does not mean that
        // the movie is unchanged.
        if (err && !first) first = err;
    }
    return Finish(first);
}

// Asks each enabled track that fits the characteristics for its own next time and keeps the
// nearest in the direction of the rate. A rate of 0 searches forwards.
VYStatus GetMovieNextInterestingTime(Movie movie, SInt16 flags, SInt16 characteristicCount,
                                     const OSType* characteristics, TimeValue time, Fixed rate,
                                     TimeValue* interestingTime, TimeValue* interestingDuration) {
    // Defaults go in before the checks, so -1 and 0 stand for "nothing found" on error returns
    // too.
    if (interestingTime) *interestingTime = -1;
    if (interestingDuration) *interestingDuration = 0;
    if (!LiveMovie(movie)) return kErrInvalidMovie;
    if (!interestingTime || characteristicCount < 0 || (characteristicCount && !characteristics))
        return Finish(kErrParam);
    const bool reverse = rate < 0;
    // Tells two empty answers apart: no enabled track fits (kErrTrackNotInMovie), or some fit but
    // have no further time (kErrNone with -1).
    bool anyTrack = false;
    TimeValue64 best = -1, bestDuration = 0;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!GetTrackEnabled(t)) continue;
        Media m = GetTrackMedia(t);
        ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
        // An empty list accepts each enabled track, even one without a handler. Otherwise one
        // matching characteristic is enough, and the loop stops at it.
        bool wanted = characteristicCount == 0;
        for (SInt16 k = 0; k < characteristicCount && h && !wanted; ++k) {
            Boolean has = false;
            wanted = MediaHasCharacteristic(h, characteristics[k], &has) == kErrNone && has;
        }
        if (!wanted) continue;
        anyTrack = true;
        TimeValue64 next = -1, duration = 0;
        if (GetTrackNextInterestingTime(t, flags, time, rate, &next, &duration) != kErrNone || next < 0) continue;
        // Forwards the smallest time wins, in reverse the largest: from 300 and 450 the answers
        // are 300 and 450. On a tie the earlier track's duration stays.
        if (best < 0 || (reverse ? next > best : next < best)) {
            best = next;
            bestDuration = duration;
        }
    }
    // A time that does not fit in 32 bits is reported as not found, since truncating it would give
    // a wrong time; a long duration is capped instead.
    if (best > 0x7FFFFFFF) best = -1;
    *interestingTime = static_cast<TimeValue>(best);
    if (interestingDuration && best >= 0) *interestingDuration = static_cast<TimeValue>(std::min<TimeValue64>(bestDuration, 0x7FFFFFFF));
    return Finish(anyTrack ? kErrNone : kErrTrackNotInMovie);
}

// The caller owns the result and frees it with DisposeMovieEditState. Null means a dead movie or
// no memory, and the movies error says which.
MovieEditState NewMovieEditState(Movie movie) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return nullptr;
    auto* state = new (std::nothrow) MovieEditStateRecord;
    if (!state) {
        SetMoviesError(kErrMemFull);
        return nullptr;
    }
    try {
        state->movie = m;
        state->duration = m->duration;
        state->durationIsLongest = m->durationIsLongest;
        state->tracks.reserve(m->tracks.size());
        // The edit lists are copied by value, so later edits to the movie do not reach the
        // snapshot.
        for (auto& t : m->tracks)
            state->tracks.push_back({t->trackID, t->edits, t->hasEditList, t->duration});
    } catch (const std::bad_alloc&) {
        delete state;
        SetMoviesError(kErrMemFull);
        return nullptr;
    }
    return state;
}

// The state is only read, so it can be applied again, and the caller still has to dispose of it.
VYStatus UseMovieEditState(Movie movie, MovieEditState state) {
    MovieRecord* m = LiveMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (!state || state->movie != m) return Finish(kErrParam);
    try {
        // A track the movie gained after the state was taken (a paste that made one) plays nothing
        // in it; the state taken before returning here keeps its edits for the way back.
        for (auto& t : m->tracks) {
            const bool known = std::any_of(state->tracks.begin(), state->tracks.end(),
                                           [&](const auto& saved) { return saved.trackID == t->trackID; });
            if (known) continue;
            t->edits.clear();
            t->hasEditList = true;
            t->duration = 0;
            // The edits have just changed, so start times worked out from the old ones must not be
            // used again.
            t->editStartsValid = false;
            // The seed moves on so that a change can be noticed, and a wrap to 0 is turned into 1.
            if (++t->seed == 0) t->seed = 1;
        }
        // A saved track that has since left the movie finds no match and is passed over; it is not
        // made again.
        for (const auto& saved : state->tracks) {
            for (auto& t : m->tracks) {
                if (t->trackID != saved.trackID) continue;
                t->edits = saved.edits;
                t->hasEditList = saved.hasEditList;
                t->duration = saved.duration;
                t->editStartsValid = false;
                if (++t->seed == 0) t->seed = 1;
            }
        }
    } catch (const std::bad_alloc&) {
        return Finish(kErrMemFull);
    }
    m->duration = state->duration;
    m->durationIsLongest = state->durationIsLongest;
    m->changed = true;
    return Finish(kErrNone);
}

void DisposeMovieEditState(MovieEditState state) {
    delete state;
}

// Works in two passes: the first reads the whole list into locals and gives each element its own
// propStatus, the second opens the movie and applies the settings. Elements may therefore come in
// any order, and a repeated one overrides the earlier value, except that the active and async
// flags, once set, stay set. The output property list is ignored.
VYStatus NewMovieFromProperties(UInt32 inputCount, VYNewMoviePropertyElement* inputs, UInt32, VYNewMoviePropertyElement*,
                                Movie* movie) {
    if (!movie) return Finish(kErrParam);
    *movie = nullptr;
    if (inputCount && !inputs) return Finish(kErrParam);
    SInt16 flags = 0;
    const VYDataReferenceRecord* location = nullptr;
    VYSecurityPolicy policy = nullptr;
    VYAudioContextRef audioContext = nullptr;
    // Three states: -1 leaves the movie's own setting alone, while 0 and 1 are written to it.
    SInt16 noRealTime = -1;  // not given
    SInt16 preservePitch = -1;
    Handle movieResource = nullptr;
    for (UInt32 i = 0; i < inputCount; ++i) {
        VYNewMoviePropertyElement& e = inputs[i];
        e.propStatus = kErrNone;
        // A missing address or a size of 0 reads as false, so the flag properties need no size
        // error.
        const auto byte = [&e]() {
            return e.propValueAddress && e.propValueSize >= 1 && *static_cast<const UInt8*>(e.propValueAddress) != 0;
        };
        // The size must match exactly, which keeps the copies below from reading past the caller's
        // value.
        const auto sized = [&e](size_t n) { return e.propValueAddress && e.propValueSize == n; };
        if (e.propClass == kNewMoviePropertyClassProperties && e.propID == kNewMoviePropertyActive) {
            if (byte()) flags |= kNewMovieActive;
        } else if (e.propClass == kNewMoviePropertyClassInstantiation && e.propID == kNewMoviePropertyAsyncOK) {
            if (byte()) flags |= kNewMovieAsyncOK;
        } else if (e.propClass == kNewMoviePropertyClassInstantiation &&
                   e.propID == kNewMoviePropertyDontAskUnresolvedDataRefs) {
            // Nothing to do: missing data references are never put to the user here.
        } else if (e.propClass == kNewMoviePropertyClassDataLocation && e.propID == kNewMoviePropertyMovieResourceHandle) {
            if (sized(sizeof(Handle)))
                std::memcpy(&movieResource, e.propValueAddress, sizeof movieResource);
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else if (e.propClass == kNewMoviePropertyClassAudio && e.propID == kNewMoviePropertyPreservePitch) {
            if (sized(1))
                preservePitch = byte() ? 1 : 0;
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else if (e.propClass == kNewMoviePropertyClassDataLocation && e.propID == kNewMoviePropertyDataRef) {
            // Only the pointer is kept, so the caller's record and its handle must stay valid
            // until the call returns.
            if (sized(sizeof(VYDataReferenceRecord)))
                location = static_cast<const VYDataReferenceRecord*>(e.propValueAddress);
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else if (e.propClass == kNewMoviePropertyClassContext && e.propID == kNewMoviePropertySecurityPolicy) {
            if (sized(sizeof(VYSecurityPolicy)))
                std::memcpy(&policy, e.propValueAddress, sizeof policy);
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else if (e.propClass == kNewMoviePropertyClassContext && e.propID == kNewMoviePropertyAudioContext) {
            if (sized(sizeof(VYAudioContextRef)))
                std::memcpy(&audioContext, e.propValueAddress, sizeof audioContext);
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else if (e.propClass == kNewMoviePropertyClassAudio && e.propID == kNewMoviePropertyNoRealTime) {
            if (sized(1))
                noRealTime = byte() ? 1 : 0;
            else
                e.propStatus = kErrPropertySizeMismatch;
        } else {
            // An unsupported element is marked but does not stop the call; the caller has to look
            // at propStatus to learn of it.
            e.propStatus = kErrPropertyNotSupported;
        }
    }
    // A movie resource is used only when no data reference was given; with both, the data
    // reference wins.
    if (movieResource && !location) {
        if (!IsValidHandle(movieResource)) return Finish(kErrNilHandle);
        Movie made = nullptr;
        if (VYStatus err = NewMovieFromHandle(&made, movieResource, flags, nullptr)) return Finish(err);
        if (preservePitch >= 0) {
            const UInt8 value = static_cast<UInt8>(preservePitch);
            VYSetMovieProperty(made, kNewMoviePropertyClassAudio, kNewMoviePropertyPreservePitch, 1, &value);
        }
        *movie = made;
        return Finish(kErrNone);
    }
    if (!location || !location->dataRef) return Finish(kErrParam);
    // The policy is asked before anything is opened, so a refusal leaves nothing to undo.
    if (policy) {
        if (VYStatus err = VYSecurityPolicyCanUseDataRef(policy, location->dataRef, location->dataRefType))
            return Finish(err);
    }
    Movie made = nullptr;
    if (location->dataRefType == kAliasDataRefType) {
        // An alias names a file: read it as a movie file (or through its importer).
        std::string path;
        if (VYStatus err = VYAliasTargetPath(nullptr, location->dataRef, 0, &path)) return Finish(err);
        if (VYStatus err = VYNewMovieFromPath(&made, path.c_str(), flags)) return Finish(err);
    } else if (VYStatus err = NewMovieFromDataRef(&made, flags, nullptr, location->dataRef, location->dataRefType)) {
        return Finish(err);
    }
    if (policy && !VYSecurityPolicyFollowsDataReferences(policy)) {
        // The new movie may not reach further than the movie that asked for it.
        VYSecurityPolicy own = nullptr;
        if (VYStatus err = VYGetMovieSecurityPolicy(made, &own)) {
            // Without its policy the new movie cannot be restricted, so it is disposed of and not
            // handed out.
            DisposeMovie(made);
            return Finish(err);
        }
        VYSecurityPolicySetFollowDataReferences(own, false);
        VYReleaseSecurityPolicy(own);
    }
    if (noRealTime >= 0) {
        const UInt8 value = static_cast<UInt8>(noRealTime);
        VYSetMovieProperty(made, kNewMoviePropertyClassAudio, kNewMoviePropertyNoRealTime, 1, &value);
    }
    if (preservePitch >= 0) {
        const UInt8 value = static_cast<UInt8>(preservePitch);
        VYSetMovieProperty(made, kNewMoviePropertyClassAudio, kNewMoviePropertyPreservePitch, 1, &value);
    }
    if (audioContext) {
        // A movie that cannot take the requested audio context is disposed of. The caller's
        // pointer is set only after this step, so it stays null on failure.
        if (VYStatus err = SetMovieAudioContext(made, audioContext)) {
            DisposeMovie(made);
            return Finish(err);
        }
    }
    *movie = made;
    return Finish(kErrNone);
}

// Opens a controller component, attaches the movie and sets the bar's visibility. On failure it
// returns null with the reason in the movies error.
ComponentInstance NewMovieController(Movie movie, const Rect* movieRect, SInt32 creationFlags) {
    ComponentDescription looking{kMovieControllerComponentType, kStandardMovieControllerSubType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    if (!c) {
        // With no standard controller registered, a subtype of 0 serves as a wildcard and accepts
        // any movie controller.
        looking.componentSubType = 0;
        c = FindNextComponent(nullptr, &looking);
    }
    if (!c) {
        SetMoviesError(kErrNoComponent);
        return nullptr;
    }
    ComponentInstance mc = nullptr;
    VYStatus err = OpenAComponent(c, &mc);
    if (!err && mc) {
        // Only the rectangle's top left corner is used, not its size; without a rectangle the
        // controller goes to 0, 0.
        const Point where{movieRect ? movieRect->top : static_cast<SInt16>(0),
                          movieRect ? movieRect->left : static_cast<SInt16>(0)};
        // The movie keeps drawing where it draws now: the controller attaches it in that port.
        CGrafPtr port = nullptr;
        GetMovieGWorld(movie, &port, nullptr);
        err = MCSetMovie(mc, movie, port, where);
    } else if (!err) {
        err = kErrCantOpenHandler;
    }
    if (err) {
        // An instance that was opened but could not take the movie is closed here, since the
        // caller only gets null.
        if (mc) CloseComponent(mc);
        SetMoviesError(err);
        return nullptr;
    }
    // The controller shows its bar unless asked to start invisible (a controller without a bar
    // may not answer).
    MCSetVisible(mc, (creationFlags & kMCCreateNotVisible) == 0);
    // Clears an error that the visibility call may have left, as a controller that does not answer
    // it is still usable.
    SetMoviesError(kErrNone);
    return mc;
}

// Closes the controller instance only; the movie is not disposed of here.
void DisposeMovieController(ComponentInstance controller) {
    CloseComponent(controller);
}
