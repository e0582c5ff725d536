// The child's controller and the parent: the action filter on every child's controller, which passes
// a slaved child's play, restart and link actions up to the parent and follows the child's changes,
// and the callbacks the host installs on the track.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr SInt32 kWiredActionSetRate = 0x401;
constexpr SInt32 kWiredActionGoToURL = 0x1802;

// Example: 300 at scale 600 becomes 500 at scale 1000. A scale of zero or less leaves the value as
// it is.
SInt64 Rescale(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || to <= 0) return value;
    TimeRecord t{Int64ToWide(value), static_cast<VYTimeScale>(from), nullptr};
    ConvertTimeScale(&t, static_cast<VYTimeScale>(to));
    return WideToInt64(t.value);
}

// The child's natural bounds changed: the track and the child are placed again.
void FollowChildChange(G* g, ChildMovieRecord* r) {
    if (r->movie) {
        Rect bounds{};
        GetMovieNaturalBoundsRect(r->movie, &bounds);
        // The bounds are stored on the record that changed, but the placement is redone for the
        // current child, so a change in the waiting child is remembered without being placed.
        if (!EqualRect(&bounds, &r->naturalBounds)) {
            r->naturalBounds = bounds;
            if (ChildMovieRecord* cur = g->curMovie) {
                UpdateSpatial(g, cur);
                UpdateMovieBox(g, cur);
                UpdateMovieClip(g, cur);
            }
        }
    }
    // The rebuild and the notice follow even when the bounds are the same, because an edit can
    // change more than the size.
    RebuildFromMediaDependencies(g, true);
    SendChanged(g);
}

}  // namespace

// The refCon is the child's record, set by SetUpChildController. Returning true tells the
// controller that the action has been dealt with; false lets it carry on by itself. A record
// without an owner lets every action through.
Boolean ChildActionFilter(ComponentInstance, SInt16 action, void* params, RefConType refCon) {
    auto* r = reinterpret_cast<ChildMovieRecord*>(refCon);
    G* g = r ? r->owner : nullptr;
    if (!g) return false;
    const bool current = r == g->curMovie;
    switch (action) {
        case kMCActionPlay:
            // A slaved child plays with its parent: the parent is asked to play instead.
            if ((current || r == g->nextMovie) && r->slaveTime) {
                g->userRateOverride = 1;
                UInt8 rate[4];
                // The rate travels in the pointer value itself, not behind it. It is sent
                // big-endian: 1.0 is 0x00010000 and goes out as the bytes 00 01 00 00.
                StoreBE32(rate, static_cast<UInt32>(static_cast<Fixed>(reinterpret_cast<intptr_t>(params))));
                RunWiredActionOnParent(g, kWiredActionSetRate, rate, sizeof rate);
                return true;
            }
            return false;
        case kMCActionControllerSizeChanged:
        case kMCActionMovieEdited:
        case kMCActionMovieChanged:
            FollowChildChange(g, r);
            return false;
        case kMCActionLinkToURL: {
            if (!current) return false;
            auto link = static_cast<Handle>(params);
            // An installed callback takes the link in place of the parent's action. Its handled
            // answer is not consulted: the action counts as dealt with either way.
            if (g->doMCActionProc) {
                Boolean handled = false;
                reinterpret_cast<MCDoActionsProcPtr>(g->doMCActionProc)(g->doMCActionRefCon, kMCActionLinkToURL, link,
                                                                        &handled);
                return true;
            }
            const Size n = link && *link ? GetHandleSize(link) : 0;
            // One zeroed byte more than the handle holds, so the text ends in a zero whatever the
            // handle contains: 10 bytes are sent as 11, and a null or empty link as a single zero.
            std::vector<UInt8> text(static_cast<size_t>(n) + 1, 0);
            if (n > 0) std::memcpy(text.data(), *link, static_cast<size_t>(n));
            RunWiredActionOnParent(g, kWiredActionGoToURL, text.data(), static_cast<SInt32>(text.size()));
            return true;
        }
        case kMCActionShowStatusString: {
            const auto* status = static_cast<const MCStatusStringRecord*>(params);
            if (!current || !status) return false;
            // A Pascal string: the first byte holds the length, so at most 255 characters fit and
            // a 300-character status is cut to 255. A null text gives an empty string.
            Str255 text{};
            if (status->text) {
                const size_t n = std::min<size_t>(std::strlen(status->text), 255);
                text[0] = static_cast<UInt8>(n);
                std::memcpy(text + 1, status->text, n);
            }
            SendStatus(g, text, static_cast<SInt32>(status->flags));
            return false;
        }
        case kMCActionGoToTimeAndPlay: {
            const auto* at = static_cast<const MCTimeAndRate*>(params);
            // Without a slaved current child and a parent movie there is no parent time to convert
            // to, so the child's controller handles the jump itself.
            if (!current || !r->slaveTime || !at || !r->movie || !g->parentMovie) return false;
            g->userRateOverride = 1;
            // The child's time is put in the parent's scale before the offset is added. With a
            // child at 600, a parent at 1000 and an offset of 2000, child time 300 becomes 500 and
            // then 2500.
            const SInt64 t = Rescale(at->time, GetMovieTimeScale(r->movie), GetMovieTimeScale(g->parentMovie)) +
                             static_cast<SInt32>(r->timeOffset.value.lo);
            SendRestartAtTime(g, static_cast<TimeValue>(t), at->rate);
            return true;
        }
        default:
            return false;
    }
}

VYStatus SetActionsCallback(G* g, void* proc, void* refCon) {
    // The refCon is kept as an integer and turned back into a pointer when DoIdleActions calls the
    // procedure.
    g->actionsProc = proc;
    g->actionsRefCon = reinterpret_cast<RefConType>(refCon);
    return kErrNone;
}

VYStatus SetDoMCActionCallback(G* g, void* proc, void* refCon) {
    // ChildActionFilter looks at this pointer on each link action, so setting null returns links
    // to the parent's wired action.
    g->doMCActionProc = proc;
    g->doMCActionRefCon = reinterpret_cast<RefConType>(refCon);
    return kErrNone;
}

VYStatus GetDoMCActionCallback(G* g, void** proc, RefConType* refCon) {
    if (!proc || !refCon) return kErrParam;
    *proc = g->doMCActionProc;
    *refCon = g->doMCActionRefCon;
    return kErrNone;
}

VYStatus GetChildDoMCActionCallback(G* g, void** proc, RefConType* refCon) {
    if (!proc || !refCon) return kErrParam;
    // Without a child, a controller or a successful query, the caller's two variables keep the
    // values they had and the result is still kErrNone.
    if (g->curMovie && g->curMovie->controller) {
        MCDoActionsProcPtr p = nullptr;
        RefConType ref = 0;
        if (MCGetDoActionsProc(g->curMovie->controller, &p, &ref) == kErrNone) {
            *proc = reinterpret_cast<void*>(p);
            *refCon = ref;
        }
    }
    return kErrNone;
}

VYStatus DoIdleActions(G* g) {
    if (!g->actionsProc) return kErrNone;
    // The track's 'load' event: an event record of version 1 (words 0 to 3), at (0, 0), no flags.
    const UInt32 event[8] = {1, FourCC("load"), 0, 0, 0, 0, 0, 0};
    // The second word of the event is the type, the same word GetActionsForEvent compares with
    // 'load'.
    reinterpret_cast<MediaActionsCallbackProc>(g->actionsProc)(reinterpret_cast<void*>(g->actionsRefCon), g->track, 0,
                                                               event);
    return kErrNone;
}

namespace {

constexpr OSType kLoadEvent = FourCC("load");

// Appends the children of the sample's 'load' atom under the movie's, each with its type and ID (a
// new ID when the movie's list already has that one), its subtree or its data.
VYStatus AppendLoadActions(VYAtomContainer movieAtoms, VYAtomContainer sampleAtoms, VYAtom sampleLoad) {
    VYAtom child = 0;
    while (VYNextChildAnyType(sampleAtoms, sampleLoad, child, &child) == kErrNone && child) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        if (VYStatus err = VYGetAtomTypeAndID(sampleAtoms, child, &type, &id)) return err;
        // The 'load' atom is looked up again for each child, so no atom value from before an
        // insertion is relied on.
        const VYAtom movieLoad = VYFindChildByIndex(movieAtoms, kParentAtomIsContainer, kLoadEvent, 1, nullptr);
        if (!movieLoad) return kErrMalformedAtom;
        const bool hasChildren = VYCountChildrenOfType(sampleAtoms, child, 0) > 0;
        SInt32 size = 0;
        Ptr data = nullptr;
        // A leaf is inserted with its data. An atom with children is inserted empty and filled by
        // the inner loop below.
        if (!hasChildren) {
            if (VYStatus err = VYGetAtomDataPtr(sampleAtoms, child, &size, &data)) return err;
        }
        VYAtom added = 0;
        VYStatus err = VYInsertChild(movieAtoms, movieLoad, type, id, 0, size, data, &added);
        if (err == kErrSpriteIDInUse) err = VYInsertChild(movieAtoms, movieLoad, type, 0, 0, size, data, &added);
        if (err) return err;
        if (!hasChildren) continue;
        VYAtom grand = 0;
        while (VYNextChildAnyType(sampleAtoms, child, grand, &grand) == kErrNone && grand) {
            VYAtomContainer subtree = nullptr;
            // Each grandchild is copied into a container of its own, because VYInsertChildren
            // takes a whole container. That container is disposed of before the result is tested,
            // so a failure doesn't leak it.
            if (VYStatus copyErr = VYCopyAtom(sampleAtoms, grand, &subtree)) return copyErr;
            err = VYInsertChildren(movieAtoms, added, subtree);
            VYDisposeAtomContainer(subtree);
            if (err) return err;
        }
    }
    return kErrNone;
}

}  // namespace

// Answers with the movie's own 'load' actions, the sample's, or both merged into the movie's
// container. On success the container passes to the caller. When there is nothing to run, both
// outputs stay null and zero and the result is kErrNone.
VYStatus GetActionsForEvent(G* g, const void* event, RefConType, VYAtomContainer* container, VYAtom* atom) {
    if (container) *container = nullptr;
    if (atom) *atom = 0;
    if (!container || !atom) return kErrParam;
    ChildMovieRecord* r = g->curMovie;
    if (!event || static_cast<const UInt32*>(event)[1] != kLoadEvent || !r || !r->sampleContainer || !r->movie)
        return kErrNone;
    VYAtomContainer movieAtoms = nullptr;
    VYStatus err = GetMoviePropertyAtom(r->movie, &movieAtoms);
    VYAtom movieLoad = movieAtoms && !err ? VYFindChildByIndex(movieAtoms, kParentAtomIsContainer, kLoadEvent, 1, nullptr)
                                          : 0;
    if (!movieLoad) {
        VYDisposeAtomContainer(movieAtoms);
        movieAtoms = nullptr;
    }
    // A movie whose property atom can't be read, or has no 'load' atom, is not an error: the
    // sample's actions may still answer.
    err = kErrNone;
    VYAtomContainer sampleAtoms = nullptr;
    VYAtom sampleLoad = 0;
    if (const VYAtom inSample =
            VYFindChildByIndex(r->sampleContainer, kParentAtomIsContainer, kLoadEvent, 1, nullptr)) {
        // The copy leaves the record's sample container untouched and can be handed to the caller
        // if the movie has no list of its own.
        err = VYCopyAtom(r->sampleContainer, inSample, &sampleAtoms);
        if (!err) sampleLoad = VYFindChildByIndex(sampleAtoms, kParentAtomIsContainer, kLoadEvent, 1, nullptr);
        if (!err && !sampleLoad) err = kErrMalformedAtom;
    }
    if (!err && movieAtoms && sampleAtoms) {
        err = AppendLoadActions(movieAtoms, sampleAtoms, sampleLoad);
        VYDisposeAtomContainer(sampleAtoms);
        sampleAtoms = nullptr;
        // The insertions have changed the container, so the atom to return is looked up again.
        if (!err) movieLoad = VYFindChildByIndex(movieAtoms, kParentAtomIsContainer, kLoadEvent, 1, nullptr);
    }
    // A merged sample copy was disposed of and set to null above, so it isn't disposed of twice
    // here.
    if (err) {
        VYDisposeAtomContainer(movieAtoms);
        VYDisposeAtomContainer(sampleAtoms);
        return err;
    }
    if (movieAtoms) {
        *container = movieAtoms;
        *atom = movieLoad;
    } else if (sampleAtoms) {
        *container = sampleAtoms;
        *atom = sampleLoad;
    }
    return kErrNone;
}

VYStatus MCIsPlayerEventOfChild(G* g, const void* event, Boolean* handled) {
    if (!event || !handled) return kErrParam;
    // Without a controller the caller's answer is left as it was.
    if (g->curMovie && g->curMovie->controller)
        *handled = MCIsPlayerEvent(g->curMovie->controller, static_cast<const EventRecord*>(event)) != 0;
    return kErrNone;
}

// ---- Key focus, through the current child's controller ----

namespace {

constexpr OSType kNavigateClick = FourCC("clik");
constexpr SInt32 kRefConPropertyCanTakeFocus = 1;
constexpr SInt32 kRefConPropertyFocus = 2;
constexpr SInt32 kRefConPropertyIdleFlags = 3;

ComponentInstance FocusController(G* g) { return g->curMovie ? g->curMovie->controller : nullptr; }

}  // namespace

VYStatus NavigateTargetRefCon(G* g, SInt32 navigation, RefConType* refCon) {
    if (!refCon) return kErrParam;
    ComponentInstance mc = FocusController(g);
    if (navigation == 0 || navigation == 1) {
        // While the focus is held, a step in either direction is answered with 0 and the
        // controller is not asked.
        if (g->navigationFocusHeld || !mc) {
            *refCon = 0;
            return kErrNone;
        }
        // On entry refCon names the target to start from; on return it holds the controller's
        // answer. The query's last field is 1 for a step and 2 for a click.
        MCKeyFocusQuery q{static_cast<UInt32>(*refCon), navigation, 0, 1};
        MCDoAction(mc, kMCActionKeyFocus, &q);
        *refCon = q.result;
        // Kept for RefConSetProperty, which passes the same navigation on when it sets the focus.
        g->lastNavigation = navigation;
        return kErrNone;
    }
    if (navigation == static_cast<SInt32>(kNavigateClick)) {
        if (!mc) {
            *refCon = 0;
            return kErrNone;
        }
        MCKeyFocusQuery q{static_cast<UInt32>(*refCon), navigation, 0, 2};
        MCDoAction(mc, kMCActionKeyFocus, &q);
        *refCon = q.result;
        g->navigationFocusHeld = 1;
        return kErrNone;
    }
    *refCon = 0;
    return kErrParam;
}

VYStatus RefConSetProperty(G* g, RefConType refCon, SInt32 type, void* value) {
    if (type != kRefConPropertyFocus) return kErrParam;
    if (ComponentInstance mc = FocusController(g)) {
        // Only whether value is null counts; it is never read through. Null gives the focus up and
        // turns the controller's keys off.
        const bool focus = value != nullptr;
        MCKeyFocusQuery q{static_cast<UInt32>(refCon), g->lastNavigation, 0, static_cast<UInt16>(focus ? 1 : 0)};
        MCDoAction(mc, kMCActionSetKeyFocus, &q);
        g->navigationFocusHeld = focus ? 1 : 0;
        MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(static_cast<intptr_t>(focus)));
    }
    return kErrNone;
}

VYStatus RefConGetProperty(G* g, RefConType, SInt32 type, void* value) {
    if (!value || type < 1) return kErrParam;
    if (type == kRefConPropertyCanTakeFocus || type == kRefConPropertyFocus) {
        UInt8 answer = 0;
        if (ComponentInstance mc = FocusController(g)) {
            MCKeyFocusQuery q{0, 0, 0, static_cast<UInt16>(type)};
            MCDoAction(mc, kMCActionKeyFocus, &q);
            // Type 1 reads bit 0 of the mode and type 2 reads bit 1, so a mode of 2 answers 0 for
            // the first and 1 for the second.
            answer = (q.mode >> (type - 1)) & 1;
        }
        *static_cast<UInt8*>(value) = answer;
        return kErrNone;
    }
    // This property writes four bytes, the two focus properties one, so the caller's buffer must
    // suit the type.
    if (type == kRefConPropertyIdleFlags) {
        *static_cast<UInt32*>(value) = g->idleFlags;
        return kErrNone;
    }
    return kErrParam;
}

}  // namespace moviemedia
