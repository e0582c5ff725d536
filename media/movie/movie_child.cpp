// Child movies: choosing the sample's data reference, reusing an open child, resolving the
// reference against the parent, creating the child (through an importer chosen by MIME type
// when the sample names one), unwrapping wrapper movies, and closing children.
#include <algorithm>
#include <cstring>

#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/internet_config.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr OSType kURLRef = FourCC("url ");
constexpr OSType kHrefUserData = FourCC("href");
constexpr OSType kDontBroadcastChanges = FourCC("dbcs");
constexpr OSType kAudioIdlePrivate = FourCC("aidl");
constexpr OSType kAudioCallbackPrivate = FourCC("aicb");
constexpr SInt16 kMovieCreationFlagsBase = 0x1107;
// A sample container is a handful of small atoms; a larger one is refused unread.
constexpr SInt32 kMaxSampleBytes = 1 << 20;
// Wrappers naming wrappers, and children that hold their parent, would load without end.
constexpr int kMaxUnwrapPasses = 8;
constexpr int kMaxParentLevels = 8;
constexpr UInt32 kStopContextSelf = 0x01;

struct ChildRecordDeleter {
    G* g;
    void operator()(ChildMovieRecord* r) const { CloseChildMovie(g, r); }
};

// How many movies hold the parent, through their movie tracks.
int ParentLevels(Movie movie) {
    // The count stops one past the limit, at 9 for a limit of 8, so the walk ends even if the
    // movies form a ring.
    int levels = 0;
    for (Track t = GetMovieParentTrack(movie); t && levels <= kMaxParentLevels; t = GetMovieParentTrack(movie)) {
        movie = GetTrackMovie(t);
        ++levels;
        if (!movie) break;
    }
    return levels;
}

// The comparison is byte for byte, so two spellings of the same location don't match. A record
// without a movie or a reference never matches.
bool SameReference(const ChildMovieRecord* r, OSType type, Handle ref) {
    if (!r || !r->movie || !r->dataRef || !ref || r->dataRefType != type) return false;
    const Size n = GetHandleSize(ref);
    return GetHandleSize(r->dataRef) == n && (n == 0 || std::memcmp(*r->dataRef, *ref, static_cast<size_t>(n)) == 0);
}

// Null comes back both for a null handle and for a failed allocation, so a caller has to look at
// what it passed in to tell them apart.
Handle CopyHandle(Handle h) {
    if (!h) return nullptr;
    Handle c = NewHandle(GetHandleSize(h));
    if (c && GetHandleSize(h) > 0) std::memcpy(*c, *h, static_cast<size_t>(GetHandleSize(h)));
    return c;
}

// The reference resolved against the parent, or null to use it as it stands. A relative URL of a
// parent opened from a file is taken from the parent's folder (and refused when it climbs out);
// otherwise the parent's anchor resolves it through a data handler.
VYStatus Resolve(G* g, VYSecurityPolicy policy, OSType type, Handle ref, Handle* resolved, OSType* resolvedType) {
    *resolved = nullptr;
    *resolvedType = type;
    // The policy is asked first, and an error from it ends the load. A reference it resolves is a
    // URL whatever type came in.
    if (VYStatus err = VYSecurityPolicyResolveDataRef(policy, ref, type, resolved)) return err;
    if (*resolved) {
        *resolvedType = kURLRef;
        return kErrNone;
    }
    Handle anchor = nullptr;
    OSType anchorType = 0;
    // A parent without an anchor is not an error: the reference is then used as it stands. The
    // same goes for each failure of the data handler below.
    if (!g->parentMovie || GetMovieAnchorDataRef(g->parentMovie, &anchor, &anchorType) != kErrNone) return kErrNone;
    if (Component c = GetDataHandler(anchor, anchorType, kDataHCanRead)) {
        if (ComponentInstance dh = OpenComponent(c)) {
            if (DataHSetDataRefWithAnchor(dh, anchor, type, ref) == kErrNone) {
                Handle got = nullptr;
                if (DataHGetDataRef(dh, &got) == kErrNone && got) {
                    *resolved = got;
                    *resolvedType = anchorType;
                }
            }
            CloseComponent(dh);
        }
    }
    // The anchor is this function's own copy to dispose of; the resolved reference passes to the
    // caller.
    DisposeHandle(anchor);
    return kErrNone;
}

// The movie importer whose public 'mime' list (ID 1) names the type, without regard to case.
Component ImporterForMIME(ConstStringPtr mime) {
    // The list nests two containers. Its 'comp' atoms stand for components, with the atom ID as
    // the component; each holds a 'mime' atom whose data is itself a container of type strings.
    const ComponentDescription looking{kMovieImportType, 0, 0, 0x44800, 0x44800};
    Handle list = nullptr;
    if (GetComponentPublicResourceList(FourCC("mime"), 1, 0, &looking, nullptr, nullptr, &list) != kErrNone || !list)
        return nullptr;
    Component found = nullptr;
    const SInt16 comps = VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp"));
    for (SInt16 i = 1; i <= comps && !found; ++i) {
        VYAtomID id = 0;
        const VYAtom comp = VYFindChildByIndex(list, kParentAtomIsContainer, FourCC("comp"), i, &id);
        const VYAtom res = comp ? VYFindChildByID(list, comp, FourCC("mime"), 1, nullptr) : 0;
        // A component whose list is absent or can't be read is passed over, so one bad entry
        // doesn't hide the others.
        if (!res) continue;
        Handle bytes = NewHandle(0);
        if (!bytes || VYCopyAtomDataToHandle(list, res, bytes) != kErrNone) {
            DisposeHandle(bytes);
            continue;
        }
        VYAtomContainer types = nullptr;
        if (VYNewAtomContainerFromBytes(*bytes, static_cast<size_t>(GetHandleSize(bytes)), &types) == kErrNone) {
            // Locked while VYGetAtomDataPtr hands out pointers into the container.
            VYLockContainer(types);
            const SInt16 n = VYCountChildrenOfType(types, kParentAtomIsContainer, FourCC("mime"));
            for (SInt16 k = 1; k <= n && !found; ++k) {
                const VYAtom t = VYFindChildByIndex(types, kParentAtomIsContainer, FourCC("mime"), k, nullptr);
                int32_t size = 0;
                Ptr data = nullptr;
                // mime is a Pascal string, so its text starts at mime + 1 and its length is
                // mime[0]. The atom's size is capped to what a 16-bit length can carry. The ID
                // passes through UInt32 so that a negative one isn't sign-extended when it becomes
                // a 64-bit pointer.
                if (t && VYGetAtomDataPtr(types, t, &size, &data) == kErrNone &&
                    IdenticalText(data, mime + 1, static_cast<SInt16>(std::min<int32_t>(size, 0x7FFF)), mime[0],
                                  nullptr) == 0)
                    found = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<UInt32>(id)));
            }
            VYUnlockContainer(types);
            VYDisposeAtomContainer(types);
        }
        DisposeHandle(bytes);
    }
    VYDisposeAtomContainer(list);
    return found;
}

// Creates the child from the reference with the parent's policy: the reference must be one the
// parent may use, and the child reaches no further than the parent.
// The child's sound, once it is made: a time-slaved child's input context pulls its output context
// into the track. A failure disposes of the child and releases its contexts.
VYStatus RouteChildSound(G* g, ChildMovieRecord* r, Movie* child) {
    if (!r->slaveTime || !r->outputContext) return kErrNone;
    VYStatus err = kErrNone;
    VYAudioContextRef own = nullptr;
    // A child made from properties was already given the context. A child made by an importer was
    // not, and gets it here.
    if (GetMovieAudioContext(*child, &own) != kErrNone || own != r->outputContext)
        err = SetMovieAudioContext(*child, r->outputContext);
    // Started once the child is set up (the end of the load).
    if (!err) err = MakeChildInputContext(g, r, false);
    // The pointers are set to null as they are released, because the caller still cleans up after
    // an error: CloseChildMovie would otherwise release the context a second time, and
    // GetMovieAtMediaTime the movie.
    if (err) {
        ReleaseChildInputContext(r);
        DisposeMovie(*child);
        *child = nullptr;
        VYAudioContextRelease(r->outputContext);
        r->outputContext = nullptr;
        r->supplierProc = nullptr;
        r->supplierRefCon = 0;
    }
    return err;
}

VYStatus CreateChild(G* g, ChildMovieRecord* r, VYSecurityPolicy policy, OSType type, Handle ref, Component importer,
                     Movie* child) {
    *child = nullptr;
    // The policy check comes before anything is made, so a refused reference leaves nothing to
    // undo.
    if (VYStatus err = VYSecurityPolicyCanUseDataRef(policy, ref, type)) return err;
    // A time-slaved child renders into a context of the track's, made before it.
    if (r->slaveTime)
        if (VYStatus err = MakeChildOutputContext(g, r)) return err;
    if (importer) {
        Movie made = nullptr;
        // Only the low nine bits of the flags go to the importer: 0x1107 & 0x1FF is 0x107.
        if (VYStatus err = VYNewMovieFromImporter(&made, importer, ref, type, nullptr, kMovieCreationFlagsBase & 0x1FF))
            return err;
        // The importer call takes no policy, so the parent's ban on following references is copied
        // onto the policy of the movie just made.
        if (!VYSecurityPolicyFollowsDataReferences(policy)) {
            VYSecurityPolicy own = nullptr;
            if (VYGetMovieSecurityPolicy(made, &own) == kErrNone) {
                VYSecurityPolicySetFollowDataReferences(own, false);
                VYReleaseSecurityPolicy(own);
            }
        }
        *child = made;
        return RouteChildSound(g, r, child);
    }
    const UInt8 one = 1;
    // Stays 0 when there is no parent movie to ask.
    UInt8 constantPitch = 0;
    ByteCount used = 0;
    if (g->parentMovie)
        VYGetMovieProperty(g->parentMovie, FourCC("audi"), FourCC("aucp"), 1, &constantPitch, &used);
    const VYDataReferenceRecord location{type, ref};
    // The order matters: the two sound properties must stay last, because they are left out by
    // shortening the count from 10 to 8. The entries point at local variables, which must live
    // until the movie has been made.
    VYNewMoviePropertyElement props[] = {
        {kNewMoviePropertyClassProperties, kNewMoviePropertyActive, 1, &one, 0},
        {kNewMoviePropertyClassInstantiation, FourCC("rdrn"), 1, &one, 0},
        {kNewMoviePropertyClassInstantiation, FourCC("aurn"), 1, &one, 0},
        {kNewMoviePropertyClassInstantiation, kNewMoviePropertyAsyncOK, 1, &one, 0},
        {kNewMoviePropertyClassInstantiation, FourCC("blkn"), 1, &one, 0},
        {FourCC("audi"), FourCC("aucp"), 1, &constantPitch, 0},
        {kNewMoviePropertyClassContext, kNewMoviePropertySecurityPolicy, sizeof policy, &policy, 0},
        {kNewMoviePropertyClassDataLocation, kNewMoviePropertyDataRef, sizeof location, &location, 0},
        {kNewMoviePropertyClassAudio, kNewMoviePropertyNoRealTime, 1, &one, 0},
        {kNewMoviePropertyClassContext, kNewMoviePropertyAudioContext, sizeof r->outputContext, &r->outputContext, 0},
    };
    // The sound properties go only with an output context.
    const UInt32 count = static_cast<UInt32>(std::size(props)) - (r->slaveTime && r->outputContext ? 0 : 2);
    if (VYStatus err = NewMovieFromProperties(count, props, 0, nullptr, child)) return err;
    return RouteChildSound(g, r, child);
}

// The one sample of a child that is only a wrapper: a single movie track with one sample
// holding 'dmbd'. Null otherwise.
VYAtomContainer WrapperSample(Movie child) {
    // The cheap checks on the track and its media come first, so that the sample is read only for
    // a movie with the shape of a wrapper.
    if (GetMovieTrackCount(child) != 1) return nullptr;
    Track t = GetMovieIndTrack(child, 1);
    Media m = t ? GetTrackMedia(t) : nullptr;
    OSType mediaType = 0;
    if (!m) return nullptr;
    GetMediaHandlerDescription(m, &mediaType, nullptr, nullptr);
    if (mediaType != kMovieMediaSubType) return nullptr;
    TimeValue64 decodeDuration = 0;
    SInt64 count = 0;
    if (MediaDecodeTimeToSampleNum(m, 0, &count, nullptr, &decodeDuration) != kErrNone || count != 1) return nullptr;
    if (SampleNumToMediaDecodeTime(m, 2, nullptr, nullptr) == kErrNone) return nullptr;  // more than one
    Handle data = NewHandle(0);
    if (!data) return nullptr;
    SInt32 size = 0;
    // A sample that can't be read, isn't a valid container or lacks the wrapper atom makes the
    // child an ordinary movie, not an error. A container that is returned belongs to the caller.
    if (GetMediaSample(m, data, kMaxSampleBytes, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr) !=
            kErrNone ||
        VYValidateAtomContainer(data) != kErrNone ||
        !VYFindChildByID(data, kParentAtomIsContainer, kMovieMediaWrapperAtom, 1, nullptr)) {
        DisposeHandle(data);
        return nullptr;
    }
    return data;
}

// The parent track takes the inner track's first 'href' item when it has none.
void CopyHref(G* g, Movie inner) {
    Track innerTrack = GetMovieIndTrack(inner, 1);
    UserData from = innerTrack ? GetTrackUserData(innerTrack) : nullptr;
    UserData to = g->track ? GetTrackUserData(g->track) : nullptr;
    // An item already on the parent track is kept; the inner one only fills a gap.
    if (!from || !to || CountUserDataType(to, kHrefUserData) > 0 || CountUserDataType(from, kHrefUserData) == 0) return;
    Handle item = NewHandle(0);
    if (!item) return;
    if (GetUserData(from, item, kHrefUserData, 1) == kErrNone) {
        // The setting is on just for the one addition, and is switched back whether or not the
        // addition succeeds.
        VYSetMoviePrivateInfo(g->parentMovie, kDontBroadcastChanges, 1);
        AddUserData(to, item, kHrefUserData);
        VYSetMoviePrivateInfo(g->parentMovie, kDontBroadcastChanges, 0);
    }
    DisposeHandle(item);
}

// Does nothing when either side has no idle manager, so it can be called again after each step
// that may have given the child one.
void ParentIdleManagers(G* g, Movie child) {
    IdleManager im = GetMovieIdleManager(child);
    if (im && g->idleManager) VYIdleManagerSetParent(im, g->idleManager);
}

}  // namespace

// Takes a record in any state of completion, including one that failed halfway through loading,
// since fields never filled are null. The handler's pointers are cleared early, so that nothing
// called during the rest of the teardown reaches the record through them.
void CloseChildMovie(G* g, ChildMovieRecord* r) {
    if (!r) return;
    EndChildWaits(g, r);
    if (g->curMovie == r) g->curMovie = nullptr;
    if (g->nextMovie == r) g->nextMovie = nullptr;
    if (g->lastCompositedMovie == r) g->lastCompositedMovie = nullptr;
    // The controller goes before the movie it controls.
    if (r->controller) CloseComponent(r->controller);
    r->controller = nullptr;
    ReleaseChildInputContext(r);
    // With no pulls left, the child's own context stops before its tracks let go of it: a running
    // context hands each track's removal to a render cycle, which nothing brings now, and waits
    // for it.
    if (r->movie && r->outputContext) VYAudioContextStop(r->outputContext, nullptr, kStopContextSelf);
    VYAudioContextRelease(r->outputContext);
    r->outputContext = nullptr;
    r->supplierProc = nullptr;
    r->supplierRefCon = 0;
    DisposeHandle(r->mimeType);
    DisposeMovieEditState(r->editState);
    // The movie is null when another record has taken it over; the rest of the record is still
    // released.
    if (r->movie) {
        StopSharingFlashSecurity(g, r->movie);
        DisposeMovie(r->movie);
    }
    DisposeHandle(r->sampleDescription);
    DisposeHandle(r->dataRef);
    VYDisposeAtomContainer(r->sampleContainer);
    DisposePtr(reinterpret_cast<Ptr>(r));
}

namespace {

// A controller whose description can't be read counts as one that takes no keys.
bool TakesKeysAction(ComponentInstance mc) {
    ComponentDescription d{};
    if (GetComponentInfo(mc, &d, nullptr, nullptr, nullptr) != kErrNone) return false;
    for (OSType t : {FourCC("vyvr"), FourCC("pano"), FourCC("obje"), FourCC("STpn"), FourCC("stna")})
        if (d.componentSubType == t) return true;
    return false;
}

// These actions take their value in the pointer itself, not an address; ChildActionFilter reads
// the play rate the same way.
void* ActionValue(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The child's controller over the track's box: the track's port, dragging off, keys on for the
// panorama and object controllers, the flags (the new controller's, or those given) with 0x200 and
// 0x100 for a slaved child, and the filter. No installed controller component leaves the child
// without one.
VYStatus SetUpChildController(G* g, ChildMovieRecord* r, const SInt32* givenFlags) {
    ComponentInstance mc = NewMovieController(r->movie, &g->displayRect, kChildControllerFlags);
    if (!mc) {
        // A missing controller component gives kErrNone with r->controller left null, so later
        // code has to test the controller and not just the status. A null controller without a
        // recorded error is reported as kErrCantOpenHandler.
        const VYStatus err = GetMoviesError();
        return err == kErrNoComponent ? kErrNone : (err ? err : kErrCantOpenHandler);
    }
    r->controller = mc;
    MCSetControllerPort(mc, g->port);
    MCDoAction(mc, kMCActionSetDragEnabled, ActionValue(0));
    if (TakesKeysAction(mc)) MCDoAction(mc, kMCActionSetKeysEnabled, ActionValue(1));
    // Null givenFlags means a first controller, whose own flags are the starting point;
    // RemakeChildController passes those of the controller it replaces.
    SInt32 flags = 0;
    if (givenFlags)
        flags = *givenFlags;
    else
        MCDoAction(mc, kMCActionGetFlags, &flags);
    flags |= kMCFlagsChildOfTrack;
    if (r->slaveTime) flags |= kMCFlagsNoSegment;
    MCDoAction(mc, kMCActionSetFlags, ActionValue(flags));
    // The filter goes on last, so the set-up actions above don't pass through it.
    MCSetActionFilterWithRefCon(mc, ChildActionFilter, reinterpret_cast<RefConType>(r));
    return kErrNone;
}

// A new child's controller with the sample's looping.
VYStatus MakeChildController(G* g, ChildMovieRecord* r, const MovieSampleSettings& s) {
    const VYStatus err = SetUpChildController(g, r, nullptr);
    // A slaved child follows its parent's time, so the sample's looping is not applied to it.
    if (err || !r->controller || r->slaveTime) return err;
    ComponentInstance mc = r->controller;
    // Setting 1 loops, 2 loops back and forth, and other values turn both off. With 1 the
    // palindrome setting stays as the new controller has it.
    const bool loops = s.loop == 1 || s.loop == 2;
    MCDoAction(mc, kMCActionSetLooping, ActionValue(loops ? 1 : 0));
    if (s.loop == 2)
        MCDoAction(mc, kMCActionSetLoopIsPalindrome, ActionValue(1));
    else if (!loops)
        MCDoAction(mc, kMCActionSetLoopIsPalindrome, ActionValue(0));
    return kErrNone;
}

}  // namespace

// Loads the child for a sample into slot 0, the current movie, or otherwise the next movie. The
// new record is built completely before the old one is closed, and errors are gathered in err so
// that a single cleanup path serves them all. After a failure the slot is empty: the previous
// child isn't kept.
VYStatus GetMovieAtMediaTime(G* g, TimeValue t, int slot, OSType givenType, Handle givenRef) {
    // A reference to the handler's own pointer. CloseChildMovie clears that pointer when it closes
    // the same record, so a child closed during a takeover is not closed again at the end.
    ChildMovieRecord*& slotRef = slot == 0 ? g->curMovie : g->nextMovie;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Loading switches the graphics port; the saved one is restored on success and failure alike.
    GetGWorld(&savedPort, &savedDevice);
    VYAtomContainer sample = nullptr;
    VYSecurityPolicy policy = nullptr;
    // Cleared memory matters: CloseChildMovie may be given this record half filled and relies on
    // untouched fields being null.
    auto* r = reinterpret_cast<ChildMovieRecord*>(NewPtrClear(sizeof(ChildMovieRecord)));
    VYStatus err = r ? kErrNone : kErrMemFull;
    bool tookOver = false;
    Handle chosenRef = nullptr;  // this pass's reference (owned)
    OSType chosenType = 0;
    if (!err) {
        r->owner = g;
        r->animationStep = 1;
        r->sampleDescription = NewHandleClear(16);
        if (!r->sampleDescription) err = kErrMemFull;
    }
    if (!err && (!g->track || !g->media)) err = kErrInvalidTrack;
    // Find the sample: the one at or before t, else the first after it.
    TimeValue64 start = -1;
    if (!err) {
        err = GetTrackNextInterestingTime(g->track, kNextTimeMediaSample | kNextTimeEdgeOK, t, -1, &start, nullptr);
        if (!err && start == -1)
            err = GetTrackNextInterestingTime(g->track, kNextTimeMediaSample | kNextTimeEdgeOK, t, 1, &start, nullptr);
        // The record and the media calls below use 32-bit times, so a later start is refused, not
        // cut.
        if (!err && (start < 0 || start > 0x7FFFFFFF)) err = kErrInvalidTime;
    }
    TimeValue mediaTime = -1;
    if (!err) {
        r->sampleTrackStart = static_cast<SInt32>(start);
        mediaTime = TrackTimeToMediaTime(static_cast<TimeValue>(start), g->track);
        if (mediaTime < 0) err = kErrInvalidTime;
        TimeValue64 next = -1;
        GetTrackNextInterestingTime(g->track, kNextTimeMediaSample, start, 1, &next, nullptr);
        // The end is the last time unit inside the sample: with samples at 0 and 600, the first
        // ends at 599. The last sample, with none after it, takes the track's duration.
        r->sampleTrackEnd = next > start && next - 1 <= 0x7FFFFFFF ? static_cast<SInt32>(next - 1)
                                                                 : GetTrackDuration(g->track);
    }
    if (!err) {
        sample = NewHandle(0);
        if (!sample) err = kErrMemFull;
    }
    if (!err) {
        SInt32 size = 0;
        TimeValue sampleTime = 0, duration = 0;
        err = GetMediaSample(g->media, sample, kMaxSampleBytes, &size, mediaTime, &sampleTime, &duration,
                             r->sampleDescription, nullptr, 1, nullptr, nullptr);
        if (!err) {
            r->sampleMediaTime = sampleTime;
            // Summed in 64 bits and capped, so a long duration near the top of the range can't
            // wrap to a negative end.
            r->sampleMediaEnd = static_cast<SInt32>(std::min<SInt64>(static_cast<SInt64>(sampleTime) + duration, 0x7FFFFFFF));
            SInt64 number = 0;
            // The number is optional: when it can't be found it stays 0 and the load goes on.
            if (MediaDecodeTimeToSampleNum(g->media, sampleTime, &number, nullptr, nullptr) == kErrNone)
                r->sampleNumber = static_cast<SInt32>(number);
            // The container is checked before any of its atoms are read below.
            err = VYValidateAtomContainer(sample);
        }
    }
    if (!err && ParentLevels(g->parentMovie) >= kMaxParentLevels) err = kErrChildMovieNesting;
    if (!err) {
        // A parent without a readable policy gets a new one, so the checks further down always
        // have a policy to ask.
        if (VYGetMovieSecurityPolicy(g->parentMovie, &policy) != kErrNone) policy = VYNewSecurityPolicy(true);
        if (!policy) err = kErrMemFull;
    }
    MovieSampleSettings s{};
    // A private copy, because unwrapping replaces it with the inner reference while the caller
    // still owns the handle it passed.
    Handle givenCopy = givenRef ? CopyHandle(givenRef) : nullptr;
    if (givenRef && !givenCopy) err = kErrMemFull;
    Movie child = nullptr;
    // One pass is the usual case. A further pass runs only when the movie just made is a wrapper,
    // with the sample or the given reference changed to name the inner movie.
    for (int pass = 0; !err; ++pass) {
        // Enter every reference of the sample in the table.
        const SInt16 refs = VYCountChildrenOfType(sample, kParentAtomIsContainer, kMovieMediaDataReferenceAtom);
        for (SInt16 i = 1; i <= refs && !err; ++i) {
            VYAtomID id = 0;
            const VYAtom a = VYFindChildByIndex(sample, kParentAtomIsContainer, kMovieMediaDataReferenceAtom, i, &id);
            Handle bytes = NewHandle(0);
            if (!bytes) {
                err = kErrMemFull;
                break;
            }
            // The atom holds a four-byte big-endian type followed by the reference itself. The
            // type is read and the rest moved down over it, so 24 bytes become a type and a
            // 20-byte reference.
            if (a && VYCopyAtomDataToHandle(sample, a, bytes) == kErrNone && GetHandleSize(bytes) >= 4) {
                const OSType type = LoadBE32(*bytes);
                std::memmove(*bytes, *bytes + 4, static_cast<size_t>(GetHandleSize(bytes) - 4));
                SetHandleSize(bytes, GetHandleSize(bytes) - 4);
                // ID 0 is not entered in the table.
                if (id != 0) err = SetChildMovieDataReference(g, id, type, bytes);
            }
            DisposeHandle(bytes);
        }
        if (err) break;
        if ((err = ReadSampleSettings(sample, &s))) break;
        if ((err = GetStringProperty(sample, kMovieMediaMIMETypeAtom, &r->mimeType))) break;
        DisposeHandle(chosenRef);
        chosenRef = nullptr;
        // A reference given by the caller takes the place of the one the sample chooses, though
        // the sample's other settings still apply.
        if (givenCopy) {
            chosenRef = CopyHandle(givenCopy);
            chosenType = givenType;
            if (!chosenRef) err = kErrMemFull;
        } else {
            const VYAtom a =
                VYFindChildByID(sample, kParentAtomIsContainer, kMovieMediaDataReferenceAtom, s.dataRefID, nullptr);
            Handle bytes = a ? NewHandle(0) : nullptr;
            if (!a || !s.hasDataRef) {
                err = kErrBadDataRefIndex;
            } else if (!bytes || VYCopyAtomDataToHandle(sample, a, bytes) != kErrNone) {
                err = kErrMemFull;
            } else {
                chosenType = LoadBE32(*bytes);
                std::memmove(*bytes, *bytes + 4, static_cast<size_t>(GetHandleSize(bytes) - 4));
                SetHandleSize(bytes, GetHandleSize(bytes) - 4);
                chosenRef = bytes;
                bytes = nullptr;
            }
            DisposeHandle(bytes);
        }
        if (err) break;
        g->childLoadAttempted = 1;
        r->slaveTime = s.slaveTime;
        // Reuse an open child of the same reference.
        ChildMovieRecord* old = nullptr;
        // Only the first pass looks for an open child. Slot 0 prefers the current movie, and
        // either slot may take the next one. Slot 1 takes the current movie only for the same
        // sample, matched by track start and media time, because the current child is still in use
        // for any other.
        if (pass == 0) {
            if (slot == 0 && SameReference(g->curMovie, chosenType, chosenRef))
                old = g->curMovie;
            else if (SameReference(g->nextMovie, chosenType, chosenRef))
                old = g->nextMovie;
            else if (slot == 1 && g->curMovie && g->curMovie->sampleTrackStart == r->sampleTrackStart &&
                     g->curMovie->sampleMediaTime == r->sampleMediaTime &&
                     SameReference(g->curMovie, chosenType, chosenRef))
                old = g->curMovie;
        }
        if (old) {
            // The input context stops before the child's edits change under its renders.
            if (old->inputContext) MoveChildInputContext(old, r);
            // Puts the movie back to its edits from before the old sample's cuts, so that CutChild
            // starts from the whole child and not from what was left of it.
            if (old->editState) UseMovieEditState(old->movie, old->editState);
            r->movie = old->movie;
            r->editState = old->editState;
            r->prerollProc = old->prerollProc;
            r->prerollRefCon = old->prerollRefCon;
            r->stalled = old->stalled;
            r->stallProc = old->stallProc;
            r->stallRefCon = old->stallRefCon;
            r->stallTime = old->stallTime;
            r->stallRate = old->stallRate;
            r->forceClip = old->forceClip;
            // The new record takes a reference of its own, because closing the old record releases
            // the one it held.
            r->outputContext = VYAudioContextRetain(old->outputContext);
            r->supplierProc = old->supplierProc;
            r->supplierRefCon = old->supplierRefCon;
            r->audioFormat = old->audioFormat;
            // Done while old->movie is still set, because CloseChildMovie skips it for a record
            // without a movie.
            StopSharingFlashSecurity(g, old->movie);
            // With these two null, closing the old record leaves the movie and its edit state
            // alive for the new one.
            old->movie = nullptr;
            old->editState = nullptr;
            CloseChildMovie(g, old);
            ShareFlashSecurity(g, r->movie);
            SetMovieGWorld(r->movie, g->port, g->device);
            tookOver = true;
            break;
        }
        // Load.
        if (g->port) SetGWorld(g->port, g->device);
        Handle resolved = nullptr;
        OSType resolvedType = chosenType;
        if ((err = Resolve(g, policy, chosenType, chosenRef, &resolved, &resolvedType))) break;
        // Borrowed, not copied: the handle stays owned by resolved or chosenRef, and both outlive
        // its use here.
        Handle useRef = resolved ? resolved : chosenRef;
        const OSType useType = resolved ? resolvedType : chosenType;
        Component importer = nullptr;
        if (s.mimeType[0] != 0) {
            // The Pascal string holds at most 255 characters, so 256 bytes always leave room for
            // the ending zero.
            char mime[256];
            std::memcpy(mime, s.mimeType + 1, s.mimeType[0]);
            mime[s.mimeType[0]] = 0;
            Boolean isMovie = false;
            SInt32 infoSize = sizeof isMovie;
            // A type known as a movie type needs no importer and goes the ordinary way. Any other
            // type must have one, and the load fails if none is found.
            if (VYGetMIMETypeInfo(mime, kMIMEInfoIsMovieType, &isMovie, &infoSize) != kErrNone || !isMovie) {
                importer = ImporterForMIME(s.mimeType);
                if (!importer) err = kErrCantFindHandler;
            }
        }
        if (!err) err = CreateChild(g, r, policy, useType, useRef, importer, &child);
        if (!err) {
            ParentIdleManagers(g, child);
            if (VYAtomContainer inner = WrapperSample(child)) {
                // The child only wraps another: load the one its sample names instead.
                MovieSampleSettings innerSettings{};
                const VYAtom innerRef =
                    ReadSampleSettings(inner, &innerSettings) == kErrNone
                        ? VYFindChildByID(inner, kParentAtomIsContainer, kMovieMediaDataReferenceAtom,
                                          innerSettings.dataRefID, nullptr)
                        : 0;
                if (innerRef && innerSettings.hasDataRef) {
                    // Passes run from 0 to 7. A wrapper met on pass 7 is an error, so at most
                    // seven are unwrapped.
                    if (pass + 1 >= kMaxUnwrapPasses) {
                        err = kErrChildMovieNesting;
                    } else if (givenCopy) {
                        // A caller's reference is replaced by the inner one for the next pass.
                        Handle bytes = NewHandle(0);
                        if (!bytes || VYCopyAtomDataToHandle(inner, innerRef, bytes) != kErrNone) {
                            err = kErrMemFull;
                        } else {
                            givenType = LoadBE32(*bytes);
                            std::memmove(*bytes, *bytes + 4, static_cast<size_t>(GetHandleSize(bytes) - 4));
                            SetHandleSize(bytes, GetHandleSize(bytes) - 4);
                            DisposeHandle(givenCopy);
                            givenCopy = bytes;
                            bytes = nullptr;
                        }
                        DisposeHandle(bytes);
                    } else {
                        const VYAtom mine = VYFindChildByID(sample, kParentAtomIsContainer,
                                                            kMovieMediaDataReferenceAtom, s.dataRefID, nullptr);
                        // Overwriting the sample's own reference atom lets the next pass pick up
                        // the inner reference by the same ID.
                        err = VYReplaceAtom(sample, mine, inner, innerRef);
                    }
                    if (!err) {
                        // The MIME type described the wrapper. Left in place, it would choose the
                        // importer for the inner movie too.
                        while (const VYAtom m =
                                   VYFindChildByID(sample, kParentAtomIsContainer, kMovieMediaMIMETypeAtom, 1, nullptr))
                            if ((err = VYRemoveAtom(sample, m))) break;
                        DisposeHandle(r->mimeType);
                        r->mimeType = nullptr;
                        // Must come before the wrapper is disposed of below, since the item is
                        // read from its track.
                        CopyHref(g, child);
                    }
                    VYDisposeAtomContainer(inner);
                    DisposeMovie(child);
                    child = nullptr;
                    DisposeHandle(resolved);
                    // If an error was set above, the loop's condition ends it here and no further
                    // pass runs.
                    continue;
                }
                VYDisposeAtomContainer(inner);
            }
            // The anchor is the reference that was really opened, so references inside the child
            // resolve against it when the child is itself a parent.
            SetMovieAnchorDataRef(child, useRef, useType);
            r->movie = child;
            // The record owns the movie now; null keeps the cleanup below from disposing of it.
            child = nullptr;
            ShareFlashSecurity(g, r->movie);
        }
        DisposeHandle(resolved);
        break;
    }
    DisposeHandle(givenCopy);
    if (!err) {
        // The reference is stored as the sample or caller gave it, not as resolved, because
        // SameReference compares later requests in that form.
        r->dataRef = chosenRef;
        r->dataRefType = chosenType;
        chosenRef = nullptr;
        Movie m = r->movie;
        // The child's own edits, kept to undo the sample's cuts when the movie is reused. This
        // host cannot tell an unread 'idon' from 0, so every fresh child keeps them.
        if (!tookOver) r->editState = NewMovieEditState(m);
        r->loadState = GetMovieLoadState(m);
        // Each hint is set with its own bit as the mask, so a bit that is off in the parent is
        // turned off in the child too.
        for (UInt32 bit : kChildPlayHintBits)
            SetMoviePlayHints(m, static_cast<SInt32>(g->playHints & bit), static_cast<SInt32>(bit));
        SetMovieCompositeBufferFlags(m, kMovieCompositeBufferRootOnly);
        VYSetMoviePrivateInfo(m, kAudioIdlePrivate, 0);
        VYSetMoviePrivateInfo(m, kAudioCallbackPrivate, 0);
        r->prerollSeconds = s.prerollSeconds;
        err = MakeChildController(g, r, s);
    }
    if (!err) {
        Movie m = r->movie;
        r->regionTop = s.regionTop;
        r->regionLeft = s.regionLeft;
        r->regionWidth = s.regionWidth;
        r->regionHeight = s.regionHeight;
        r->hasPosition = s.hasPosition;
        r->hasSize = s.hasSize;
        r->fit = s.fit;
        r->autoPlay = s.autoPlay;
        r->slaveAudio = s.slaveAudio;
        // Until the child is playable its duration isn't relied on, and the largest 32-bit value
        // stands in. It is read before CutChild, so it covers the whole child.
        r->childDuration = r->loadState >= kMovieLoadStatePlayable ? GetMovieDuration(m) : 0x7FFFFFFF;
        r->adoptDuration = s.adoptDuration;
        r->slaveGraphics = s.slaveGraphics;
        r->backgroundColor = s.backgroundColor;
        r->enableFrameStepping = s.enableFrameStepping;
        CutChild(g, r, sample);
        LoadSpatialSettings(r);
        UpdateTimeSlaving(g, r, true);
        // A new child stays hidden until it is activated.
        r->forceClip = 1;
        // This link is what ParentLevels counts and what the loops after a load follow upward.
        SetMovieParentTrack(m, g->track);
        ParentIdleManagers(g, m);
        PassSoundSync(g, r);
        GiveNewChildSound(g, r);
    }
    DisposeHandle(chosenRef);
    // Still set only when an error came between making the movie and giving it to the record.
    if (child) DisposeMovie(child);
    VYReleaseSecurityPolicy(policy);
    SetGWorld(savedPort, savedDevice);
    if (!err) {
        // The record takes the sample only on success; otherwise it is disposed of below.
        r->sampleContainer = sample;
        sample = nullptr;
    } else if (r) {
        CloseChildMovie(g, r);
        r = nullptr;
    }
    VYDisposeAtomContainer(sample);
    // The old child is closed before the slot is assigned, because closing it clears the pointer.
    // When r is null the slot stays empty.
    CloseChildMovie(g, slotRef);
    slotRef = r;
    // A child that is playable at once may change the sample's length and the movie's layout.
    if (r && r->movie && r->loadState >= kMovieLoadStatePlayable) RebuildFromMediaDependencies(g, true);
    // The child's sound is pulled from here on: its input context, new or moved, starts.
    if (r && r == slotRef && r->inputContext) {
        VYAudioContextStart(r->inputContext, nullptr, nullptr, 0x11);
        if (g->rate != 0 && !g->soundAnchored) ArmSoundAnchor(g);
    }
    return err;
}

// Swaps the controller while the movie stays open. Looping and flags are read before the old
// controller closes, since they would be lost with it; without an old controller they start as off
// and zero.
VYStatus RemakeChildController(G* g, ChildMovieRecord* r) {
    Boolean looping = false, palindrome = false;
    SInt32 flags = 0;
    if (r->controller) {
        MCDoAction(r->controller, kMCActionGetLooping, &looping);
        MCDoAction(r->controller, kMCActionGetLoopIsPalindrome, &palindrome);
        MCDoAction(r->controller, kMCActionGetFlags, &flags);
        CloseComponent(r->controller);
        r->controller = nullptr;
    }
    const VYStatus err = SetUpChildController(g, r, &flags);
    // The child may have no controller at all, even without an error.
    if (!err && r->controller) {
        MCDoAction(r->controller, kMCActionSetLooping, ActionValue(looping ? 1 : 0));
        MCDoAction(r->controller, kMCActionSetLoopIsPalindrome, ActionValue(palindrome ? 1 : 0));
    }
    ParentIdleManagers(g, r->movie);
    return err;
}

// The status returned is that of the table lookup. A load that fails afterwards shows as a null
// curMovie.
VYStatus LoadChildMovieFromDataReference(G* g, SInt32 id) {
    OSType type = 0;
    Handle ref = nullptr;
    const VYStatus err = GetChildMovieDataReference(g, id, 0, &type, &ref, nullptr, nullptr);
    if (!err) {
        TimeValue now = g->parentMovie ? GetMovieTime(g->parentMovie, nullptr) : 0;
        if (g->track) {
            const TimeValue mt = TrackTimeToMediaTime(now, g->track);
            // A negative result means the time has no place in the media; the movie's time is then
            // kept.
            if (mt >= 0) now = mt;
        }
        GetMovieAtMediaTime(g, now, 0, type, ref);
        // Can be disposed of at once, because GetMovieAtMediaTime works on its own copy.
        DisposeHandle(ref);
        // Climbs from the new child through each parent to the outermost movie, telling the first
        // track of each that its compositing may differ. After a failed load there is no child and
        // the loop doesn't run.
        for (Movie m = g->curMovie ? g->curMovie->movie : nullptr; m;) {
            if (Track first = GetMovieIndTrack(m, 1)) TrackCompositingChanged(first);
            Track parent = GetMovieParentTrack(m);
            m = parent ? GetTrackMovie(parent) : nullptr;
        }
    }
    g->childLoadAttempted = 1;
    return err;
}

// Builds a new URL from the stored one, with the parameters encoded as a query, and loads it in
// place of the table's reference. The table entry itself is not changed, and references of other
// types are refused.
VYStatus LoadChildMovieFromDataReferenceWithVYListParams(G* g, SInt32 id, const char* params) {
    OSType type = 0;
    Handle ref = nullptr;
    VYStatus err = GetChildMovieDataReference(g, id, 0, &type, &ref, nullptr, nullptr);
    if (!err && type != kURLRef) err = kErrParam;
    // The URL's text is the reference without its terminator: a reference of no bytes has none.
    if (!err && GetHandleSize(ref) < 1) err = kErrParam;
    Handle encoded = nullptr;
    // Null parameters are encoded as an empty string, so the query name is still added.
    if (!err) err = URLEncode(params ? params : "", params ? std::strlen(params) : 0, true, &encoded);
    Handle url = nullptr;
    if (!err) {
        static constexpr char kQuery[] = "?vylist=";
        // The terminator is left off the base and added once at the end. A 21-byte reference and 5
        // encoded bytes give 20 + 8 + 5 + 1 = 34.
        const size_t base = static_cast<size_t>(GetHandleSize(ref)) - 1;
        const size_t extra = static_cast<size_t>(GetHandleSize(encoded));
        const size_t total = base + (sizeof kQuery - 1) + extra + 1;
        // A handle's size is a signed 32-bit number, so a longer URL is refused before the cast
        // could cut it.
        if (total > 0x7FFFFFFF) {
            err = kErrParam;
        } else if (!(url = NewHandle(static_cast<Size>(total)))) {
            err = kErrMemFull;
        } else {
            std::memcpy(*url, *ref, base);
            std::memcpy(*url + base, kQuery, sizeof kQuery - 1);
            if (extra) std::memcpy(*url + base + sizeof kQuery - 1, *encoded, extra);
            (*url)[total - 1] = 0;
        }
    }
    // From here on a load failure isn't returned, as in LoadChildMovieFromDataReference.
    if (!err) {
        TimeValue now = g->parentMovie ? GetMovieTime(g->parentMovie, nullptr) : 0;
        if (g->track) {
            const TimeValue mt = TrackTimeToMediaTime(now, g->track);
            if (mt >= 0) now = mt;
        }
        GetMovieAtMediaTime(g, now, 0, type, url);
        for (Movie m = g->curMovie ? g->curMovie->movie : nullptr; m;) {
            if (Track first = GetMovieIndTrack(m, 1)) TrackCompositingChanged(first);
            Track parent = GetMovieParentTrack(m);
            m = parent ? GetTrackMovie(parent) : nullptr;
        }
    }
    // The three handles are disposed of on every path; those never made are still null.
    DisposeHandle(url);
    DisposeHandle(encoded);
    DisposeHandle(ref);
    g->childLoadAttempted = 1;
    return err;
}

}  // namespace moviemedia
