// Media that share one sample table: private information (lock, owner, dependents), the
// owner's notes to its dependents (MediaSTSampleTableSync) and cloning a media.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_media_info.h"
#include "media/stmedia/st_properties.h"
#include "media/stmedia/st_retrieval.h"
#include "media/stmedia/stmedia_globals.h"
#include "media/stmedia/stmedia_routines.h"

using G = STMediaGlobals;

namespace {

// ---- Helpers ----

ComponentInstance* DependentList(G* g) {
    // The pointer goes straight into a relocatable block, so it holds only until the handle is
    // resized or disposed; fetch it again after either. Callers check that the handle exists
    // first. Element 0 is unused, so the dependents sit at 1..dependentCount.
    return reinterpret_cast<ComponentInstance*>(*g->dependents);
}

// ---- Private information and shared sample tables ----

VYStatus AddDependent(G* g, ComponentInstance v) {
    // Adding is idempotent: a media already in the list is left alone and reported as success, so
    // one removal is enough to take it out again.
    if (g->dependents) {
        ComponentInstance* list = DependentList(g);
        for (SInt32 i = 1; i <= g->dependentCount; ++i)
            if (list[i] == v) return kErrNone;
        // Room for the unused element 0, the present entries and the new one: with 1 dependent the
        // block grows to 3 elements, and the newcomer lands at index 2.
        SetHandleSize(g->dependents, static_cast<Size>((g->dependentCount + 2) * sizeof(ComponentInstance)));
        if (VYStatus err = MemError()) return err;
        // The count moves only after the resize has succeeded, so a failed add leaves the list as
        // it was. The list pointer is fetched anew because resizing may have moved the block.
        DependentList(g)[++g->dependentCount] = v;
        return kErrNone;
    }
    g->dependents = NewHandleClear(2 * sizeof(ComponentInstance));
    if (!g->dependents) return MemErrorOr(kErrMemFull);
    DependentList(g)[1] = v;
    g->dependentCount = 1;
    return kErrNone;
}

// Removing a media that is not listed does nothing. The order of the remaining dependents is kept.
void RemoveDependent(G* g, ComponentInstance v) {
    if (!g->dependents) return;
    ComponentInstance* list = DependentList(g);
    SInt32 at = 0;
    for (SInt32 i = 1; i <= g->dependentCount && !at; ++i)
        if (list[i] == v) at = i;
    if (!at) return;
    // Closes the gap by moving the entries after it down one place. With 4 dependents and a match
    // at 2, the two entries at 3 and 4 move to 2 and 3, and the stale slot 4 is then cleared.
    std::memmove(&list[at], &list[at + 1],
                 static_cast<size_t>(g->dependentCount - at) * sizeof(ComponentInstance));
    list[g->dependentCount] = nullptr;
    // An empty list is given up entirely rather than kept at zero entries, so a null handle and a
    // count of 0 go together, and the next add starts again with a new block.
    if (--g->dependentCount == 0) {
        DisposeHandle(g->dependents);
        g->dependents = nullptr;
    }
}

// Changes whose sample table this media follows, keeping both sides in step: sampleTableOwner here
// and the dependents list over there. The media registers under its target, not its own instance,
// so the owner's notes arrive at the outermost handler.
VYStatus SetOwner(G* g, ComponentInstance owner) {
    const auto me = reinterpret_cast<RefConType>(g->refs.target);
    const ComponentInstance previous = g->sampleTableOwner;
    if (!owner) {
        if (previous) MediaSetPrivateInfo(previous, kSTPrivateDependent, me, 0);
        g->sampleTableOwner = nullptr;
        return kErrNone;
    }
    // The new owner is asked first: a refusal keeps the previous owner, and that owner must
    // then still list this media, or it would stop telling us of changes to the table we use.
    // A refusal still reports success.
    if (MediaSetPrivateInfo(owner, kSTPrivateDependent, me, 1) != kErrNone) return kErrNone;
    // Setting the same owner again must skip this removal: the add above found the media already
    // listed, and removing it now would cut it off from the owner's notes.
    if (previous && previous != owner) MediaSetPrivateInfo(previous, kSTPrivateDependent, me, 0);
    g->sampleTableOwner = owner;
    return kErrNone;
}

}  // namespace

namespace stmedia {

VYStatus GetPrivateInfo(G* g, OSType which, SInt32 index, void* out) {
    // The values listed here are written without a further check below, so a null output is
    // refused first. A dependent query is left out because it accepts a null output.
    switch (which) {
        case kSTPrivateLock:
        case kSTPrivateDontSetDataRef:
        case kSTPrivateDependentCount:
        case kSTPrivateOwner:
            if (!out) return kErrParam;
            break;
        default:
            break;
    }
    switch (which) {
        case kSTPrivateLock:
            *static_cast<UInt8*>(out) = g->locked;
            return kErrNone;
        case kSTPrivateDontSetDataRef:
            *static_cast<UInt8*>(out) = g->refs.dontSetDataRef ? 1 : 0;
            return kErrNone;
        case kSTPrivateDependentCount:
            *static_cast<UInt32*>(out) = static_cast<UInt32>(g->dependentCount);
            return kErrNone;
        // An index outside 1..dependentCount also reports success and leaves the output untouched,
        // so a caller has to preset the output to notice it.
        case kSTPrivateDependent:
            if (out && index >= 1 && index <= g->dependentCount)
                *static_cast<ComponentInstance*>(out) = DependentList(g)[index];
            return kErrNone;
        case kSTPrivateOwner:
            *static_cast<ComponentInstance*>(out) = g->sampleTableOwner;
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus SetPrivateInfo(G* g, OSType which, RefConType value, SInt32 extra) {
    switch (which) {
        case kSTPrivateLock:
            // Just the low byte counts as the boolean: 0x100 reads as unlocked, 1 as locked.
            g->locked = (value & 0xFF) != 0;
            // A non-zero extra replaces the error kept with the lock; zero keeps the one set
            // earlier.
            if (extra != 0) g->lockedError = extra;
            return kErrNone;
        case kSTPrivateDontSetDataRef:
            g->refs.dontSetDataRef = (value & 0xFF) != 0;
            return kErrNone;
        case kSTPrivateDependent: {
            auto v = reinterpret_cast<ComponentInstance>(value);
            // The low byte of extra picks the direction: non-zero adds the media given in value,
            // zero removes it. SetOwner passes 1 and 0 for this.
            if ((extra & 0xFF) != 0) return AddDependent(g, v);
            RemoveDependent(g, v);
            return kErrNone;
        }
        case kSTPrivateOwner:
            return SetOwner(g, reinterpret_cast<ComponentInstance>(value));
        default:
            return kErrParam;
    }
}

VYStatus SampleTableSync(G* g, ComponentInstance ownerTarget, OSType kind, const void* record) {
    (void)ownerTarget;
    // Notes matter only while this media follows an owner. One that arrives after the owner was
    // cleared is dropped here, which can happen because the sender walks a copy of its list.
    if (!g->sampleTableOwner || !record) return kErrNone;
    // The kind decides which structure the untyped record is read as, so sender and receiver have
    // to agree on the pairing. An unknown kind is ignored and still reports success.
    switch (kind) {
        case kSTSyncBoundaries: {
            const auto* r = static_cast<const STSyncBoundaryRecord*>(record);
            // The handler's own copies of the boundaries are refreshed first, then the same values
            // go to the media if one is attached.
            g->mediaDuration = r->decodeDuration;
            g->displayStart = r->displayStart;
            g->displayEnd = r->displayEnd;
            g->compositionShift = r->compositionShift;
            g->hasDisplayOffsets = r->hasDisplayOffsets;
            if (g->refs.media)
                SetMediaBoundaryTimes(g->refs.media, r->decodeDuration, r->displayStart, r->displayEnd,
                                      r->compositionShift, r->hasDisplayOffsets != 0);
            break;
        }
        case kDataRefNoteAdded: {
            const auto* n = static_cast<const DataRefDependentNote*>(record);
            UInt16 index = 0;
            if (g->refs.dataRefContainer)
                AddDataRefBlob(g->refs.dataRefContainer, &index, n->dataRef, n->dataRefType);
            break;
        }
        case kSTSyncChunks:
            // Sent through the target, so that a derived handler can take over the growth of the
            // chunk cache.
            MediaCCIncreaseChunkCache(g->refs.target,
                                      static_cast<const STSyncChunkRecord*>(record)->chunkCount);
            break;
        case kDataRefNoteAttributes: {
            const auto* n = static_cast<const DataRefDependentNote*>(record);
            if (g->refs.dataRefContainer)
                SetDataRefBlobAttributes(g->refs.dataRefContainer, static_cast<SInt16>(n->index),
                                         n->attributes);
            break;
        }
        case kDataRefNoteSet: {
            const auto* n = static_cast<const DataRefDependentNote*>(record);
            if (g->refs.dataRefContainer)
                STMediaSetDataRefBlob(&g->refs, static_cast<SInt16>(n->index), n->dataRef, n->dataRefType);
            break;
        }
        default:
            break;
    }
    return kErrNone;
}

VYStatus CloneMedia(G* g, Media source) {
    const ComponentInstance target = g->refs.target;
    // A null source ends the sharing: clearing the owner also makes that owner drop this media
    // from its dependents. clonedFrom is cleared even if the call reports an error, which is then
    // returned.
    if (!source) {
        VYStatus err = StatusOf(MediaSetPrivateInfo(target, kSTPrivateOwner, 0, 0));
        g->clonedFrom = nullptr;
        return err;
    }
    ComponentInstance owner = GetMediaHandler(source);
    if (!owner) return kErrInvalidMedia;
    if (VYStatus err = static_cast<VYStatus>(
            MediaSetPrivateInfo(target, kSTPrivateOwner, reinterpret_cast<RefConType>(owner), 0)))
        return err;
    Handle copy = nullptr;
    if (VYStatus err = StatusOf(MediaCloneDataRefContainer(owner, &copy))) return err;
    // The old container is disposed of and the field cleared before the copy is offered, so the
    // field never points at freed memory during the call below.
    DisposeDataRefContainer(g->refs.dataRefContainer);
    g->refs.dataRefContainer = nullptr;
    VYStatus err = StatusOf(MediaSetDataRefContainer(target, copy));
    // Finding the copy in the field means it was adopted and now belongs to this media; otherwise
    // it is still ours to dispose of. This comes before the error check so that a refused copy is
    // not leaked.
    if (g->refs.dataRefContainer != copy) DisposeDataRefContainer(copy);
    if (err) return err;
    UInt32 chunks = 0;
    if ((err = StatusOf(MediaSTGetNumChunks(target, &chunks)))) return err;
    if ((err = StatusOf(MediaCCIncreaseChunkCache(target, static_cast<SInt32>(chunks))))) return err;
    TimeValue64 duration = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = false;
    if ((err = GetMediaBoundaryTimes(source, &duration, &start, &end, &shift, &offsets))) return err;
    if (g->refs.media && (err = SetMediaBoundaryTimes(g->refs.media, duration, start, end, shift, offsets)))
        return err;
    // Both marks come last, so a failure in any earlier step leaves clonedFrom unchanged and does
    // not lock the media.
    g->clonedFrom = source;
    return MediaSetPrivateInfo(target, kSTPrivateLock, 1, 0);
}

}  // namespace stmedia

// Passes one note on to the media that share this table, naming this handler's target as the
// sender. Their results are not collected, so one failing dependent does not keep the rest from
// being told.
void STMediaSyncDependents(STMediaGlobals* g, OSType kind, const void* record) {
    if (!g || g->dependentCount == 0 || !g->dependents) return;
    // A dependent may leave the list while it is told: walk a copy.
    const ComponentInstance* list = reinterpret_cast<ComponentInstance*>(*g->dependents);
    // Starts at element 1 to skip the unused element 0: with 3 dependents it copies elements 1 to
    // 3. The copy also outlives a move of the relocatable list during the calls.
    std::vector<ComponentInstance> snapshot(list + 1, list + 1 + g->dependentCount);
    for (ComponentInstance dependent : snapshot)
        MediaSTSampleTableSync(dependent, g->refs.target, kind, record);
}
