// The sample-table base media handler's frame: its instance's life (Open, Close,
// Version, Target, installing the parts of a media, HandlerInit), the small constant
// answers, movie completion, edits, enabling, the periodic task, the schedule-ahead time,
// the data rate kept for playback hints and the list built from the 'xml ' property atom.
//
// Every call this handler makes on its own operations is a component call on `refs.target`,
// so a derived handler stacked on top (which makes itself our target) takes over whatever it
// implements.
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

// A missing container or a failed count reads as 0, so the loops from 1 to this count in the
// routines below simply do not run and need no check of their own.
SInt32 DataRefCount(G* g) {
    UInt16 count = 0;
    if (!g->refs.dataRefContainer || GetDataRefBlobCount(g->refs.dataRefContainer, &count) != kErrNone) return 0;
    return count;
}

// Fits the plain function pointer in refs.dependents: refCon is the G pointer that Open stores in
// refs.refCon, so the cast holds only while that pairing is kept.
void DependentsNote(void* refCon, OSType what, const DataRefDependentNote* note) {
    STMediaSyncDependents(static_cast<G*>(refCon), what, note);
}

}  // namespace

namespace stmedia {

// ---- Standard selectors ----

VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->refs.self = self;
    // Until Target installs a derived handler, calls on the handler's own operations go out
    // through the component dispatcher and come back to this same instance.
    g->refs.target = self;
    g->refs.refCon = g;
    g->refs.getCachedByteRange = stmedia::CachedByteRange;
    g->refs.dependents = DependentsNote;
    g->persistentCache = 1;
    g->lockedError = kErrMediaLocked;
    g->chunkHeaderSize = kChunkHeaderMinimum;  // the cache's own header bytes
    return kErrNone;
}

// A null g succeeds because there is nothing to release. The steps that call the target come
// first, while g is still valid, and g itself goes last.
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    const ComponentInstance target = g->refs.target;
    // A dependent leaves its owner's list, so the owner never calls a closed instance.
    if (g->sampleTableOwner) {
        // The dependent is named by its target, not by refs.self, so the target must still be the
        // one the owner knows when this runs.
        MediaSetPrivateInfo(g->sampleTableOwner, kSTPrivateDependent, reinterpret_cast<RefConType>(target),
                            0);
        g->sampleTableOwner = nullptr;
    }
    DisposeDataRefContainer(g->refs.dataRefContainer);
    // Cleared at once, because the calls to the target that follow can come back into this
    // instance, which must then find no container rather than a disposed one.
    g->refs.dataRefContainer = nullptr;
    MediaCCDisposeChunkCache(target);
    if (g->sampleTable) {
        // A field still set after this call is taken to mean that nobody freed the table. Whoever
        // implements the operation must therefore clear g->sampleTable when disposing the table,
        // or the fallback would free it a second time.
        MediaSTDisposeSampleTable(target, g->sampleTable);
        // A target that does not pass the call on must not leak the table.
        if (g->sampleTable) ::STDisposeSampleTable(g->sampleTable);
        g->sampleTable = nullptr;
    }
    VYDisposeAtomContainer(g->propertyAtoms);
    g->propertyAtoms = nullptr;
    STMediaReleaseProperties(g);
    DisposeHandle(g->refs.dataHandlerName);
    g->refs.dataHandlerName = nullptr;
    // The element belongs to the list, so its reference is given back before the list is disposed.
    if (g->listRootElement) VYListElementRefDispose(g->listRootElement);
    if (g->listRoot) VYListDispose(g->listRoot);
    if (g->timeTableScratch) DisposePtr(static_cast<Ptr>(g->timeTableScratch));
    VYReleaseSecurityPolicy(g->securityPolicy);
    DisposeHandle(g->dependents);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) {
    return static_cast<VYStatus>(kSTMediaVersion);
}

VYStatus Target(G* g, ComponentInstance target) {
    // The target is never 0: clearing it returns the calls to this instance.
    g->refs.target = target ? target : g->refs.self;
    return kErrNone;
}

// ---- Installing the parts of the media ----

VYStatus SetSampleTable(G* g, Handle table) {
    // Only the pointer is replaced; a table held before is not disposed here. HandlerInit reads
    // this field after its call to learn whether the table was taken.
    g->sampleTable = table;
    return kErrNone;
}

VYStatus SetChunkCache(G* g, Handle cache) {
    g->chunkCache = cache;
    return kErrNone;
}

VYStatus SetDataRefContainer(G* g, Handle container) {
    g->refs.dataRefContainer = container;
    // Makes this instance's context the owner recorded in the block, which matters for a container
    // created for another context. A null container just empties the field.
    if (container) SetDataRefContainerStorage(container, &g->refs);
    return kErrNone;
}

// Builds the parts of a new media and offers each to the target, so a derived handler may keep or
// decline it. After each offer the field in g, not the returned status alone, tells who owns the
// part. On an early error, parts already installed stay in g and are released by Close.
VYStatus HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType) {
    const ComponentInstance target = g->refs.target;
    if (!g->refs.dataHandlerName) {
        // One zero byte is a valid empty length-prefixed string: the length is 0 and no characters
        // follow.
        g->refs.dataHandlerName = NewHandleClear(1);
        if (!g->refs.dataHandlerName) return MemErrorOr(kErrMemFull);
    }
    // A media without a track leaves track and movie null; the policy and track offset steps
    // further down are then skipped.
    Track track = GetMediaTrack(media);
    Movie movie = track ? GetTrackMovie(track) : nullptr;
    g->refs.media = media;
    g->refs.track = track;
    g->refs.movie = movie;

    Handle table = nullptr;
    if (VYStatus err = StatusOf(MediaSTNewSampleTable(target, &table))) return err;
    VYStatus err = StatusOf(MediaSetSampleTable(target, table));
    // Success with the table installed goes on. If the table was not installed it is freed here,
    // and initialisation continues when the target reported no error. If it was installed but an
    // error came back, it is left in g for Close and the error is returned.
    if (err != kErrNone || g->sampleTable != table) {
        if (g->sampleTable != table) ::STDisposeSampleTable(table);
        if (err) return err;
    }

    VYStatus made = kErrNone;
    DataRefContainerHandle container = NewDataRefContainer(&g->refs, &made);
    if (!container) return made ? made : kErrMemFull;
    err = StatusOf(MediaSetDataRefContainer(target, container));
    // The same ownership rule as for the table: a container that did not end up in the field is
    // still ours to dispose, whether or not the call failed.
    if (g->refs.dataRefContainer != container) DisposeDataRefContainer(container);
    if (err) return err;
    // The first reference goes in before the movie's policy is applied, since the policy is set on
    // the entries the container has at that moment. Without a reference the container stays empty
    // and the provisional flag is left alone.
    if (dataRef) {
        UInt16 index = 0;
        if (VYStatus e = StatusOf(MediaAddDataRefBlob(target, &index, dataRef, dataRefType))) return e;
        g->refs.dataRefProvisional = true;
    }
    // The movie's policy decides which references its data handlers may be given.
    if (movie && !g->securityPolicy && VYGetMovieSecurityPolicy(movie, &g->securityPolicy) == kErrNone)
        SetDataRefContainerSecurityPolicy(g->refs.dataRefContainer, g->securityPolicy);

    if (track) {
        MatrixRecord matrix{};
        GetTrackMatrix(track, &matrix);
        // The matrix holds its translation in 16.16 fixed point, so 6553600 gives 100. Division
        // drops the fraction toward zero: -98304 (-1.5) gives -1, where a right shift by 16 would
        // give -2.
        g->trackOffsetH = static_cast<SInt16>(matrix.matrix[2][0] / 65536);
        g->trackOffsetV = static_cast<SInt16>(matrix.matrix[2][1] / 65536);
    }
    return kErrNone;
}

// ---- Constant and small answers ----

VYStatus GetPreRollTime(G*, TimeValue* time) {
    if (time) *time = 0;
    return kErrNone;
}

VYStatus CompareForCopy(G*, UInt8* canCopy, Media, ComponentInstance) {
    if (canCopy) *canCopy = 1;
    return kErrNone;
}

VYStatus IsTrackOpaque(G*, UInt8* opaque) {
    if (opaque) *opaque = 1;
    return kErrNone;
}

VYStatus GetLoadState(G*, SInt32* state) {
    if (!state) return kErrParam;
    *state = 100000;  // fully loaded
    return kErrNone;
}

VYStatus GetLatency(G*, TimeRecord* latency) {
    if (!latency) return kErrParam;
    // A zero value with no time base is a plain duration of nothing; the scale of 600 units per
    // second only makes the record well formed.
    latency->value = wide{};
    latency->scale = 600;
    latency->base = nullptr;
    return kErrNone;
}

VYStatus MediaTimeScaleChanged(G* g, VYTimeScale scale) {
    g->timeScale = scale;
    return kErrNone;
}

VYStatus SetPreferredChunkSize(G* g, SInt32 preferred, SInt32 maximum) {
    // A maximum of 0 means no limit. Otherwise it must not be below the preferred size: 65536 with
    // a maximum of 32768 is refused, and both stored values stay as they were.
    if (maximum != 0 && maximum < preferred) return kErrParam;
    g->preferredChunkSize = preferred;
    g->maxChunkSize = maximum;
    return kErrNone;
}

VYStatus GetPreferredChunkSize(G* g, SInt32* preferred, SInt32* maximum) {
    if (preferred) *preferred = g->preferredChunkSize;
    if (maximum) *maximum = g->maxChunkSize;
    return kErrNone;
}

VYStatus SetPlayHints(G* g, SInt32 flags, SInt32 mask) {
    constexpr SInt32 kTempMemChunks = 0x8000;
    // The mask says which hints the caller means to change. Without this bit in it the current
    // setting stays, whatever flags holds.
    if (!(mask & kTempMemChunks)) return kErrNone;
    g->tempMemChunks = (flags & kTempMemChunks) ? 1 : 0;
    if (g->tempMemChunks) {
        // A yes from the system is remembered and not asked for again; a no, or a failed Gestalt
        // call, is asked anew at the next request. The answer is bit 5, so 0x20 gives 1.
        if (!g->osAllowsTempMemChunks) {
            SInt32 answer = 0;
            if (Gestalt(FourCC("os  "), &answer) == kErrNone) g->osAllowsTempMemChunks = (answer >> 5) & 1;
        }
        // The request counts only if the system allows it, so the stored hint can be 0 after a
        // caller asked for 1.
        g->tempMemChunks = g->osAllowsTempMemChunks;
    }
    return kErrNone;
}

VYStatus FindFirstKeySampleTime(G* g, TimeValue time, TimeValue* keyTime) {
    return MediaSTFindFirstKeySampleTime(g->refs.target, time, keyTime);
}

// ---- Movie completion, edits, enabling and the periodic task ----

VYStatus GetMovieComplete(G* g, const UInt8* record) {
    // Takes the media's timing from a big-endian record, then hands the data handlers already made
    // their settings and their references. The first refusal or failure ends the walk, leaving
    // later entries without their reference set.
    if (!record) return kErrParam;
    g->movieComplete = 1;
    g->movieCompleteInfo = static_cast<SInt32>(LoadBE32(record + kMCTimeBase));
    g->mediaDuration = static_cast<SInt32>(LoadBE32(record + kMCMediaDuration));
    // With no bounds worked out yet, the display span is taken to equal the media's own, from 0 to
    // its duration, with no offsets.
    if (!g->displayBoundsKnown) {
        g->hasDisplayOffsets = 0;
        g->displayEnd = g->mediaDuration;
        g->displayStart = 0;
        g->compositionShift = 0;
    }
    g->chunkCacheStale = 1;
    g->timeScale = static_cast<SInt32>(LoadBE32(record + kMCMediaTimeScale));
    const SInt16 version = static_cast<SInt16>(LoadBE16(record + kMCVersion));
    // The flags are consulted only for versions above 2. When they ask for deferral, the timing
    // fields above are already stored but no data handler has been touched.
    if (version > 2 && (LoadBE32(record + kMCFlags) & kMovieCompleteDeferDataHandlers)) return kErrNone;

    DataRefContainerHandle c = g->refs.dataRefContainer;
    if (!c) return kErrInvalidDataRefContainer;
    const SInt32 count = DataRefCount(g);
    // Each handler gets its cache and time-out settings before its reference, so they are in place
    // when it first learns what to open. Entries without a handler are passed over.
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b || !b->dataHandler) continue;
        ComponentInstance dh = b->dataHandler;
        if (b->persistentCache == 0) {
            UInt8 off = 0;
            VYSetComponentProperty(dh, FourCC("cach"), FourCC("pers"), 1, &off);
        }
        if (b->hasNetworkTimeout) {
            SInt32 timeout = b->networkTimeout;
            VYSetComponentProperty(dh, FourCC("netw"), FourCC("srto"), sizeof timeout, &timeout);
        }
        // Property calls may have reached back into the container: look the entry up again.
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b) continue;
        // Both tests come directly before the reference is handed over and use the freshly found
        // entry, so a reference changed by the property calls above is still tested.
        if (b->fromFile && DataRefNamesProcessMemory(b->dataRefType, b->dataRef)) return kErrInMemoryDataRefFromFile;
        if (b->securityPolicy)
            if (VYStatus refused = VYSecurityPolicyCanUseDataRef(b->securityPolicy, b->dataRef, b->dataRefType))
                return refused;
        Handle made = nullptr;
        const VYStatus err = StatusOf(DataHSetDataRef(dh, STDataRefForHandler(b, &made)));
        // Disposed before the error is looked at, so a resolved reference is released on both
        // paths.
        DisposeHandle(made);
        if (err) return err;
        // The handler call may also have resized the block, so b is found once more before the
        // mark is written into it.
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) == kErrNone && b) b->dataRefSet = 1;
    }
    return kErrNone;
}

VYStatus BeginEdits(G* g, SInt16 index) {
    g->editing = 1;
    VYStatus err = kErrNone;
    // Passing 0 for read opens the reference for writing. An error delivered through err takes
    // precedence over the returned status.
    VYStatus status = openDataRef(&g->refs, index, 0, &err);
    return err ? err : status;
}

VYStatus EndEdits(G* g, SInt16 index) {
    g->editing = 0;
    VYStatus first = kErrNone;
    // Index 0 means every reference here, unlike GetBlobPtr, where it means entry 1. A failed
    // close does not stop the walk, so the others are still closed, and the first error is the one
    // returned.
    if (index == 0) {
        const SInt32 count = DataRefCount(g);
        for (SInt32 i = 1; i <= count; ++i) {
            VYStatus err = closeDataRef(&g->refs, i, 0);
            if (first == kErrNone) first = err;
        }
    } else {
        first = closeDataRef(&g->refs, index, 0);
    }
    return first;
}

VYStatus Enable(G* g, Boolean enable) {
    // Setting the enabled flag and the limit on opening many alias files both happen inside this
    // call.
    return STEnableDataRefs(&g->refs, enable);
}

VYStatus MoviesTask(G* g, SInt32, SInt32*, TimeValue, const TimeRecord*) {
    VYStatus first = kErrNone;
    // There is no count: the walk ends at the first index for which no data handler comes back,
    // and that lookup's error is not reported.
    for (SInt32 i = 1;; ++i) {
        VYStatus err = kErrNone;
        ComponentInstance dh = GetIndDataHandler(&g->refs, i, &err);
        if (!dh) break;
        // Time is withheld only when an idle manager clearly says none is needed. An entry without
        // one, or whose manager cannot answer, is given time.
        bool needsTime = true;
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) == kErrNone && b && b->idleManager) {
            Boolean needs = true;
            if (VYIdleManagerNeedsAnIdle(b->idleManager, &needs) == kErrNone) needsTime = needs;
        }
        if (!needsTime) continue;
        VYStatus taskErr = StatusOf(DataHTask(dh));
        // A handler that fails does not keep the later ones from getting their time; only the
        // first error is kept.
        if (first == kErrNone) first = taskErr;
    }
    return first;
}

// Answers the longest lead any data handler asks for: 200, 0 and 750 milliseconds give 750. Alias
// references are left out, before a handler is even looked up for them, and a handler that does
// not support the call counts as 0.
VYStatus GetScheduleAheadTime(G* g, SInt32* milliseconds) {
    SInt32 best = 0;
    const SInt32 count = DataRefCount(g);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b || b->dataRefType == kAliasDataRefType)
            continue;
        VYStatus err = kErrNone;
        ComponentInstance dh = GetIndDataHandler(&g->refs, i, &err);
        if (!dh) continue;
        SInt32 ahead = 0;
        if (CallComponent(dh, kDataHGetScheduleAheadTimeSelect, &ahead) == kErrNone)
            best = std::max(best, ahead);
    }
    if (milliseconds) *milliseconds = best;
    return kErrNone;
}

VYStatus TrackEditedAtTime(G* g, TimeValue, TimeValue) {
    const SInt32 duration32 = static_cast<SInt32>(g->mediaDuration);
    if (g->mediaDuration != static_cast<SInt64>(g->dataSizeDuration)) {
        const TimeValue64 from = g->dataSizeDuration;
        const TimeValue64 length = g->mediaDuration;
        SInt64 size = 0;
        if (MediaGetDecodeDataSize64(g->refs.target, &from, &length, &size) != kErrNone) size = 0;
        g->dataSizeDuration = duration32;
        g->decodeDataSize += size;
    }
    // The rate is bytes per second: 1,000,000 bytes over 6,000 units at 600 units per second give
    // 100,000. With no duration, data or time scale it stays 0, which also avoids dividing by
    // zero.
    SInt32 rate = 0;
    if (duration32 != 0 && g->decodeDataSize != 0 && g->timeScale != 0) {
        // decodeDataSize * timeScale / duration without overflowing 64 bits on the way.
        const __int128 r = static_cast<__int128>(g->decodeDataSize) * g->timeScale / duration32;
        // A very short media with much data can exceed 32 bits, so the result is held at the
        // limits instead of wrapping.
        rate = r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<SInt32>(r);
    }
    g->refs.dataRate = rate;
    const SInt32 count = DataRefCount(g);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b || !b->dataHandler || !b->openForRead) continue;
        ComponentInstance dh = b->dataHandler;
        // Starts as an empty range, end before start, so a call that succeeds without filling it
        // in is treated as unknown and gives no hint.
        SInt64 least = 0, greatest = -1;
        if (MediaSTGetCachedMinMaxOffsets(g->refs.target, i, &least, &greatest) != kErrNone ||
            greatest < least || least < 0)
            continue;
        auto clip = [](SInt64 v) { return v > 0xFFFFFFFFll ? 0x7FFFFFFFu : static_cast<UInt32>(v); };
        // The hint is given in the 32-bit and then the 64-bit form, and both results are ignored
        // because playback does not depend on them.
        DataHPlaybackHints(dh, 0, clip(least), clip(greatest), rate);
        // Splits the offset into a signed high and an unsigned low half: 5,000,000,000 becomes 1
        // and 0x2A05F200.
        wide lo{static_cast<SInt32>(least >> 32), static_cast<UInt32>(least)};
        wide hi{static_cast<SInt32>(greatest >> 32), static_cast<UInt32>(greatest)};
        DataHPlaybackHints64(dh, 0, &lo, &hi, rate);
    }
    return kErrNone;
}

// ---- The list built from the 'xml ' property atom ----

VYStatus GetVYListRootElement(G* g, void** element) {
    if (!element) return kErrParam;
    if (!g->listRoot) {
        VYListRef list = nullptr;
        VYListElementRef root = nullptr;
        if (VYStatus err = VYListNew(&list, 0, 0, &root)) return static_cast<VYStatus>(err);
        // Stored before the atoms are read, so a media without the atom gets an empty list and
        // later calls return the same element without building again. The instance keeps ownership
        // of it; Close releases it.
        g->listRoot = list;
        g->listRootElement = root;
        OwnedAtomContainer atoms;
        if (MediaGetPropertyAtom(g->refs.target, atoms.out()) == kErrNone && atoms) {
            VYAtom xml = VYFindChildByIndex(atoms.get(), kParentAtomIsContainer, FourCC("xml "), 1, nullptr);
            if (xml) {
                OwnedHandle text(NewHandle(0));
                if (!text) return kErrMemFull;
                if (VYCopyAtomDataToHandle(atoms.get(), xml, text.get()) == kErrNone) {
                    // The parser is given the block's bare address and may allocate while it
                    // reads, so the handle is locked to keep the text from moving. The length
                    // comes from the handle's size, not from a terminator.
                    HLock(text.get());
                    VYListReadFromXML(static_cast<UInt32>(GetHandleSize(text.get())), *text.get(), root, 1);
                    HUnlock(text.get());
                }
            }
        }
    }
    *element = g->listRootElement;
    return kErrNone;
}

}  // namespace stmedia
