// The sample-table base media handler: dispatch, instance lifecycle, sharing one sample table
// between media, private information, movie completion, edits, enabling, the periodic task and
// the small constant answers.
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

namespace {

using G = STMediaGlobals;

// ---- Helpers ----

ComponentInstance* DependentList(G* g) {
    return reinterpret_cast<ComponentInstance*>(*g->dependents);
}

SInt32 DataRefCount(G* g) {
    UInt16 count = 0;
    if (!g->refs.dataRefContainer || GetDataRefBlobCount(g->refs.dataRefContainer, &count) != noErr) return 0;
    return count;
}

void DependentsNote(void* refCon, OSType what, const DataRefDependentNote* note) {
    STMediaSyncDependents(static_cast<G*>(refCon), what, note);
}

// ---- Standard selectors ----

ComponentResult Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->refs.self = self;
    g->refs.target = self;
    g->refs.refCon = g;
    g->refs.getCachedByteRange = stmedia::CachedByteRange;
    g->refs.dependents = DependentsNote;
    g->persistentCache = 1;
    g->lockedError = kErrMediaLocked;
    g->chunkHeaderSize = kChunkHeaderMinimum;  // the cache's own header bytes
    return noErr;
}

ComponentResult Close(G* g, ComponentInstance self) {
    if (!g) return noErr;
    const ComponentInstance target = g->refs.target;
    // A dependent leaves its owner's list, so the owner never calls a closed instance.
    if (g->sampleTableOwner) {
        MediaSetPrivateInfo(g->sampleTableOwner, kSTPrivateDependent, reinterpret_cast<RefConType>(target),
                            0);
        g->sampleTableOwner = nullptr;
    }
    DisposeDataRefContainer(g->refs.dataRefContainer);
    g->refs.dataRefContainer = nullptr;
    MediaCCDisposeChunkCache(target);
    if (g->sampleTable) {
        MediaSTDisposeSampleTable(target, g->sampleTable);
        // A target that does not pass the call on must not leak the table.
        if (g->sampleTable) STDisposeSampleTable(g->sampleTable);
        g->sampleTable = nullptr;
    }
    VYDisposeAtomContainer(g->propertyAtoms);
    g->propertyAtoms = nullptr;
    STMediaReleaseProperties(g);
    DisposeHandle(g->refs.dataHandlerName);
    g->refs.dataHandlerName = nullptr;
    if (g->listRootElement) VYListElementRefDispose(g->listRootElement);
    if (g->listRoot) VYListDispose(g->listRoot);
    if (g->timeTableScratch) DisposePtr(static_cast<Ptr>(g->timeTableScratch));
    VYReleaseSecurityPolicy(g->securityPolicy);
    DisposeHandle(g->dependents);
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult Version(G*) {
    return static_cast<ComponentResult>(kSTMediaVersion);
}

ComponentResult Target(G* g, ComponentInstance target) {
    // The target is never 0: clearing it returns the calls to this instance.
    g->refs.target = target ? target : g->refs.self;
    return noErr;
}

// ---- Installing the parts of the media ----

ComponentResult SetSampleTable(G* g, Handle table) {
    g->sampleTable = table;
    return noErr;
}
ComponentResult SetChunkCache(G* g, Handle cache) {
    g->chunkCache = cache;
    return noErr;
}
ComponentResult SetDataRefContainer(G* g, Handle container) {
    g->refs.dataRefContainer = container;
    if (container) SetDataRefContainerStorage(container, &g->refs);
    return noErr;
}

ComponentResult HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType) {
    const ComponentInstance target = g->refs.target;
    if (!g->refs.dataHandlerName) {
        g->refs.dataHandlerName = NewHandleClear(1);
        if (!g->refs.dataHandlerName) return MemErrorOr(kErrMemFull);
    }
    Track track = GetMediaTrack(media);
    Movie movie = track ? GetTrackMovie(track) : nullptr;
    g->refs.media = media;
    g->refs.track = track;
    g->refs.movie = movie;

    Handle table = nullptr;
    if (OSErr err = StatusOf(MediaSTNewSampleTable(target, &table))) return err;
    OSErr err = StatusOf(MediaSetSampleTable(target, table));
    if (err != noErr || g->sampleTable != table) {
        if (g->sampleTable != table) STDisposeSampleTable(table);
        if (err) return err;
    }

    OSErr made = noErr;
    DataRefContainerHandle container = NewDataRefContainer(&g->refs, &made);
    if (!container) return made ? made : kErrMemFull;
    err = StatusOf(MediaSetDataRefContainer(target, container));
    if (g->refs.dataRefContainer != container) DisposeDataRefContainer(container);
    if (err) return err;
    if (dataRef) {
        UInt16 index = 0;
        if (OSErr e = StatusOf(MediaAddDataRefBlob(target, &index, dataRef, dataRefType))) return e;
        g->refs.dataRefProvisional = true;
    }
    // The movie's policy decides which references its data handlers may be given.
    if (movie && !g->securityPolicy && VYGetMovieSecurityPolicy(movie, &g->securityPolicy) == noErr)
        SetDataRefContainerSecurityPolicy(g->refs.dataRefContainer, g->securityPolicy);

    if (track) {
        MatrixRecord matrix{};
        GetTrackMatrix(track, &matrix);
        g->trackOffsetH = static_cast<SInt16>(matrix.matrix[2][0] / 65536);
        g->trackOffsetV = static_cast<SInt16>(matrix.matrix[2][1] / 65536);
    }
    return noErr;
}

// ---- Constant and small answers ----

ComponentResult GetPreRollTime(G*, TimeValue* time) {
    if (time) *time = 0;
    return noErr;
}
ComponentResult CompareForCopy(G*, UInt8* canCopy, Media, ComponentInstance) {
    if (canCopy) *canCopy = 1;
    return noErr;
}
ComponentResult IsTrackOpaque(G*, UInt8* opaque) {
    if (opaque) *opaque = 1;
    return noErr;
}
ComponentResult GetLoadState(G*, SInt32* state) {
    if (!state) return kErrParam;
    *state = 100000;  // fully loaded
    return noErr;
}
ComponentResult GetLatency(G*, TimeRecord* latency) {
    if (!latency) return kErrParam;
    latency->value = wide{};
    latency->scale = 600;
    latency->base = nullptr;
    return noErr;
}
ComponentResult MediaTimeScaleChanged(G* g, TimeScale scale) {
    g->timeScale = scale;
    return noErr;
}
ComponentResult SetPreferredChunkSize(G* g, SInt32 preferred, SInt32 maximum) {
    if (maximum != 0 && maximum < preferred) return kErrParam;
    g->preferredChunkSize = preferred;
    g->maxChunkSize = maximum;
    return noErr;
}
ComponentResult GetPreferredChunkSize(G* g, SInt32* preferred, SInt32* maximum) {
    if (preferred) *preferred = g->preferredChunkSize;
    if (maximum) *maximum = g->maxChunkSize;
    return noErr;
}
ComponentResult SetPlayHints(G* g, SInt32 flags, SInt32 mask) {
    constexpr SInt32 kTempMemChunks = 0x8000;
    if (!(mask & kTempMemChunks)) return noErr;
    g->tempMemChunks = (flags & kTempMemChunks) ? 1 : 0;
    if (g->tempMemChunks) {
        if (!g->osAllowsTempMemChunks) {
            SInt32 answer = 0;
            if (Gestalt(FourCC("os  "), &answer) == noErr) g->osAllowsTempMemChunks = (answer >> 5) & 1;
        }
        g->tempMemChunks = g->osAllowsTempMemChunks;
    }
    return noErr;
}
ComponentResult FindFirstKeySampleTime(G* g, TimeValue time, TimeValue* keyTime) {
    return MediaSTFindFirstKeySampleTime(g->refs.target, time, keyTime);
}

// ---- Private information and shared sample tables ----

OSErr AddDependent(G* g, ComponentInstance v) {
    if (g->dependents) {
        ComponentInstance* list = DependentList(g);
        for (SInt32 i = 1; i <= g->dependentCount; ++i)
            if (list[i] == v) return noErr;
        SetHandleSize(g->dependents, static_cast<Size>((g->dependentCount + 2) * sizeof(ComponentInstance)));
        if (OSErr err = MemError()) return err;
        DependentList(g)[++g->dependentCount] = v;
        return noErr;
    }
    g->dependents = NewHandleClear(2 * sizeof(ComponentInstance));
    if (!g->dependents) return MemErrorOr(kErrMemFull);
    DependentList(g)[1] = v;
    g->dependentCount = 1;
    return noErr;
}

void RemoveDependent(G* g, ComponentInstance v) {
    if (!g->dependents) return;
    ComponentInstance* list = DependentList(g);
    SInt32 at = 0;
    for (SInt32 i = 1; i <= g->dependentCount && !at; ++i)
        if (list[i] == v) at = i;
    if (!at) return;
    std::memmove(&list[at], &list[at + 1],
                 static_cast<size_t>(g->dependentCount - at) * sizeof(ComponentInstance));
    list[g->dependentCount] = nullptr;
    if (--g->dependentCount == 0) {
        DisposeHandle(g->dependents);
        g->dependents = nullptr;
    }
}

ComponentResult SetOwner(G* g, ComponentInstance owner) {
    const auto me = reinterpret_cast<RefConType>(g->refs.target);
    const ComponentInstance previous = g->sampleTableOwner;
    if (!owner) {
        if (previous) MediaSetPrivateInfo(previous, kSTPrivateDependent, me, 0);
        g->sampleTableOwner = nullptr;
        return noErr;
    }
    // The new owner is asked first: a refusal keeps the previous owner, and that owner must
    // then still list this media, or it would stop telling us of changes to the table we use.
    // A refusal still reports success.
    if (MediaSetPrivateInfo(owner, kSTPrivateDependent, me, 1) != noErr) return noErr;
    if (previous && previous != owner) MediaSetPrivateInfo(previous, kSTPrivateDependent, me, 0);
    g->sampleTableOwner = owner;
    return noErr;
}

ComponentResult GetPrivateInfo(G* g, OSType which, SInt32 index, void* out) {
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
            return noErr;
        case kSTPrivateDontSetDataRef:
            *static_cast<UInt8*>(out) = g->refs.dontSetDataRef ? 1 : 0;
            return noErr;
        case kSTPrivateDependentCount:
            *static_cast<UInt32*>(out) = static_cast<UInt32>(g->dependentCount);
            return noErr;
        case kSTPrivateDependent:
            if (out && index >= 1 && index <= g->dependentCount)
                *static_cast<ComponentInstance*>(out) = DependentList(g)[index];
            return noErr;
        case kSTPrivateOwner:
            *static_cast<ComponentInstance*>(out) = g->sampleTableOwner;
            return noErr;
        default:
            return kErrParam;
    }
}

ComponentResult SetPrivateInfo(G* g, OSType which, RefConType value, SInt32 extra) {
    switch (which) {
        case kSTPrivateLock:
            g->locked = (value & 0xFF) != 0;
            if (extra != 0) g->lockedError = extra;
            return noErr;
        case kSTPrivateDontSetDataRef:
            g->refs.dontSetDataRef = (value & 0xFF) != 0;
            return noErr;
        case kSTPrivateDependent: {
            auto v = reinterpret_cast<ComponentInstance>(value);
            if ((extra & 0xFF) != 0) return AddDependent(g, v);
            RemoveDependent(g, v);
            return noErr;
        }
        case kSTPrivateOwner:
            return SetOwner(g, reinterpret_cast<ComponentInstance>(value));
        default:
            return kErrParam;
    }
}

ComponentResult SampleTableSync(G* g, ComponentInstance ownerTarget, OSType kind, const void* record) {
    (void)ownerTarget;
    if (!g->sampleTableOwner || !record) return noErr;
    switch (kind) {
        case kSTSyncBoundaries: {
            const auto* r = static_cast<const STSyncBoundaryRecord*>(record);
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
    return noErr;
}

ComponentResult CloneMedia(G* g, Media source) {
    const ComponentInstance target = g->refs.target;
    if (!source) {
        OSErr err = StatusOf(MediaSetPrivateInfo(target, kSTPrivateOwner, 0, 0));
        g->clonedFrom = nullptr;
        return err;
    }
    ComponentInstance owner = GetMediaHandler(source);
    if (!owner) return kErrInvalidMedia;
    if (OSErr err = static_cast<OSErr>(
            MediaSetPrivateInfo(target, kSTPrivateOwner, reinterpret_cast<RefConType>(owner), 0)))
        return err;
    Handle copy = nullptr;
    if (OSErr err = StatusOf(MediaCloneDataRefContainer(owner, &copy))) return err;
    DisposeDataRefContainer(g->refs.dataRefContainer);
    g->refs.dataRefContainer = nullptr;
    OSErr err = StatusOf(MediaSetDataRefContainer(target, copy));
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
    g->clonedFrom = source;
    return MediaSetPrivateInfo(target, kSTPrivateLock, 1, 0);
}

// ---- Movie completion, edits, enabling and the periodic task ----

ComponentResult GetMovieComplete(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    g->movieComplete = 1;
    g->movieCompleteInfo = static_cast<SInt32>(LoadBE32(record + kMCTimeBase));
    g->mediaDuration = static_cast<SInt32>(LoadBE32(record + kMCMediaDuration));
    if (!g->displayBoundsKnown) {
        g->hasDisplayOffsets = 0;
        g->displayEnd = g->mediaDuration;
        g->displayStart = 0;
        g->compositionShift = 0;
    }
    g->chunkCacheStale = 1;
    g->timeScale = static_cast<SInt32>(LoadBE32(record + kMCMediaTimeScale));
    const SInt16 version = static_cast<SInt16>(LoadBE16(record + kMCVersion));
    if (version > 2 && (LoadBE32(record + kMCFlags) & kMovieCompleteDeferDataHandlers)) return noErr;

    DataRefContainerHandle c = g->refs.dataRefContainer;
    if (!c) return kErrInvalidDataRefContainer;
    const SInt32 count = DataRefCount(g);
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
        if (b->fromFile && DataRefTypeNamesProcessMemory(b->dataRefType)) return kErrInMemoryDataRefFromFile;
        if (b->securityPolicy)
            if (OSErr refused = VYSecurityPolicyCanUseDataRef(b->securityPolicy, b->dataRef, b->dataRefType))
                return refused;
        Handle made = nullptr;
        const OSErr err = StatusOf(DataHSetDataRef(dh, STDataRefForHandler(b, &made)));
        DisposeHandle(made);
        if (err) return err;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) == noErr && b) b->dataRefSet = 1;
    }
    return noErr;
}

ComponentResult BeginEdits(G* g, SInt16 index) {
    g->editing = 1;
    OSErr err = noErr;
    OSErr status = openDataRef(&g->refs, index, 0, &err);
    return err ? err : status;
}

ComponentResult EndEdits(G* g, SInt16 index) {
    g->editing = 0;
    OSErr first = noErr;
    if (index == 0) {
        const SInt32 count = DataRefCount(g);
        for (SInt32 i = 1; i <= count; ++i) {
            OSErr err = closeDataRef(&g->refs, i, 0);
            if (first == noErr) first = err;
        }
    } else {
        first = closeDataRef(&g->refs, index, 0);
    }
    return first;
}

ComponentResult Enable(G* g, Boolean enable) {
    return STEnableDataRefs(&g->refs, enable);
}

ComponentResult MoviesTask(G* g, SInt32, SInt32*, TimeValue, const TimeRecord*) {
    OSErr first = noErr;
    for (SInt32 i = 1;; ++i) {
        OSErr err = noErr;
        ComponentInstance dh = GetIndDataHandler(&g->refs, i, &err);
        if (!dh) break;
        bool needsTime = true;
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) == noErr && b && b->idleManager) {
            Boolean needs = true;
            if (VYIdleManagerNeedsAnIdle(b->idleManager, &needs) == noErr) needsTime = needs;
        }
        if (!needsTime) continue;
        OSErr taskErr = StatusOf(DataHTask(dh));
        if (first == noErr) first = taskErr;
    }
    return first;
}

ComponentResult GetScheduleAheadTime(G* g, SInt32* milliseconds) {
    SInt32 best = 0;
    const SInt32 count = DataRefCount(g);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b || b->dataRefType == kAliasDataRefType)
            continue;
        OSErr err = noErr;
        ComponentInstance dh = GetIndDataHandler(&g->refs, i, &err);
        if (!dh) continue;
        SInt32 ahead = 0;
        if (CallComponent(dh, kDataHGetScheduleAheadTimeSelect, &ahead) == noErr)
            best = std::max(best, ahead);
    }
    if (milliseconds) *milliseconds = best;
    return noErr;
}

ComponentResult TrackEditedAtTime(G* g, TimeValue, TimeValue) {
    const SInt32 duration32 = static_cast<SInt32>(g->mediaDuration);
    if (g->mediaDuration != static_cast<SInt64>(g->dataSizeDuration)) {
        const TimeValue64 from = g->dataSizeDuration;
        const TimeValue64 length = g->mediaDuration;
        SInt64 size = 0;
        if (MediaGetDecodeDataSize64(g->refs.target, &from, &length, &size) != noErr) size = 0;
        g->dataSizeDuration = duration32;
        g->decodeDataSize += size;
    }
    SInt32 rate = 0;
    if (duration32 != 0 && g->decodeDataSize != 0 && g->timeScale != 0) {
        // decodeDataSize * timeScale / duration without overflowing 64 bits on the way.
        const __int128 r = static_cast<__int128>(g->decodeDataSize) * g->timeScale / duration32;
        rate = r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<SInt32>(r);
    }
    g->refs.dataRate = rate;
    const SInt32 count = DataRefCount(g);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        if (GetBlobPtr(g->refs.dataRefContainer, i, &b) || !b || !b->dataHandler || !b->openForRead) continue;
        ComponentInstance dh = b->dataHandler;
        SInt64 least = 0, greatest = -1;
        if (MediaSTGetCachedMinMaxOffsets(g->refs.target, i, &least, &greatest) != noErr ||
            greatest < least || least < 0)
            continue;
        auto clip = [](SInt64 v) { return v > 0xFFFFFFFFll ? 0x7FFFFFFFu : static_cast<UInt32>(v); };
        DataHPlaybackHints(dh, 0, clip(least), clip(greatest), rate);
        wide lo{static_cast<SInt32>(least >> 32), static_cast<UInt32>(least)};
        wide hi{static_cast<SInt32>(greatest >> 32), static_cast<UInt32>(greatest)};
        DataHPlaybackHints64(dh, 0, &lo, &hi, rate);
    }
    return noErr;
}

// ---- The list built from the 'xml ' property atom ----

ComponentResult GetVYListRootElement(G* g, void** element) {
    if (!element) return kErrParam;
    if (!g->listRoot) {
        VYListRef list = nullptr;
        VYListElementRef root = nullptr;
        if (OSStatus err = VYListNew(&list, 0, 0, &root)) return static_cast<OSErr>(err);
        g->listRoot = list;
        g->listRootElement = root;
        OwnedAtomContainer atoms;
        if (MediaGetPropertyAtom(g->refs.target, atoms.out()) == noErr && atoms) {
            VYAtom xml = VYFindChildByIndex(atoms.get(), kParentAtomIsContainer, FourCC("xml "), 1, nullptr);
            if (xml) {
                OwnedHandle text(NewHandle(0));
                if (!text) return kErrMemFull;
                if (VYCopyAtomDataToHandle(atoms.get(), xml, text.get()) == noErr) {
                    HLock(text.get());
                    VYListReadFromXML(static_cast<UInt32>(GetHandleSize(text.get())), *text.get(), root, 1);
                    HUnlock(text.get());
                }
            }
        }
    }
    *element = g->listRootElement;
    return noErr;
}

using namespace stmedia;

// ---- The selector table ----

constexpr SelectorEntry kSTMediaSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, STMediaRemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, STMediaAddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, STMediaSetComponentProperty),
    ROW(ComponentGetComponentProperty, STMediaGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, STMediaGetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaHandlerInit, HandlerInit),
    ROW(MediaMoviesTask, MoviesTask),
    ACCEPT(MediaShowSample),
    ACCEPT(MediaPreRoll),
    ACCEPT(MediaUpdateMovie),
    ROW(MediaEnable, Enable),
    ACCEPT(MediaSuspendResume),
    ACCEPT(MediaTimeChanged),
    ACCEPT(MediaRateChanged),
    ACCEPT(MediaSetVolume),
    ROW(MediaLoadIntoRam, stmedia::LoadIntoRam),
    ROW(MediaLoadIntoRamComplete, stmedia::LoadIntoRamComplete),
    ACCEPT(MediaPerformance),
    ACCEPT(MediaDimensionChanged),
    ACCEPT(MediaClipChanged),
    ACCEPT(MediaMatrixChanged),
    ROW(MediaSetPreferredChunkSize, SetPreferredChunkSize),
    ACCEPT(MediaGWorldChanged),
    FORWARD(MediaGetDataRefBlob, &G::refs, STMediaGetDataRefBlob),
    FORWARD(MediaSetDataRefBlob, &G::refs, STMediaSetDataRefBlob),
    FORWARD(MediaSetDataRefBlobAttributes, &G::refs, STMediaSetDataRefBlobAttributes),
    FORWARD(MediaGetDataRefBlobCount, &G::refs, STMediaGetDataRefBlobCount),
    ROW(MediaBeginEdits, BeginEdits),
    ROW(MediaEndEdits, EndEdits),
    ROW(MediaGetSampleDescriptionCount, GetSampleDescriptionCount),
    ROW(MediaGetSampleDescription, GetSampleDescription),
    ROW(MediaGetSampleCount, GetSampleCount),
    ROW(MediaSampleNumToMediaTime, SampleNumToMediaTime),
    ROW(MediaMediaTimeToSampleNum, MediaTimeToSampleNum),
    ROW(MediaAddSample, stmedia::AddSample),
    ROW(MediaAddSampleReference, stmedia::AddSampleReference),
    ROW(MediaGetSample, stmedia::GetSample),
    ROW(MediaGetSampleReference, stmedia::GetSampleReference),
    ROW(MediaGetDataSize, stmedia::GetDataSize),
    ROW(MediaNextInterestingTime, NextInterestingTime),
    ROW(MediaFindFirstKeySampleTime, FindFirstKeySampleTime),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom),
    FORWARD(MediaCompareDataRefBlob, &G::refs, STMediaCompareDataRefBlob),
    FORWARD(MediaGetDataHandler, &G::refs, STMediaGetDataHandler),
    FORWARD(MediaChangeDataHandler, &G::refs, STMediaChangeDataHandler),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime),
    ROW(MediaGetMovieComplete, GetMovieComplete),
    ROW(MediaGetPreRollTime, GetPreRollTime),
    ACCEPT(MediaGetStatus),
    ACCEPT(MediaMovieTimeScaleChanged),
    ROW(MediaCompareForCopy, CompareForCopy),
    ACCEPT(MediaCopySettingsFromComponent),
    FORWARD(MediaGetDataHandlerDescription, &G::refs, STMediaGetDataHandlerDescription),
    ROW(MediaIsTrackOpaque, IsTrackOpaque),
    ACCEPT(MediaGetPlayBackAbility),
    ACCEPT(MediaSetActiveSegment),
    FORWARD(MediaIsDataRefOK, &G::refs, STMediaIsDataRefOK),
    ACCEPT(MediaSetScrubMode),
    ACCEPT(MediaSetCacheMode),
    ACCEPT(MediaSetScheduleMode),
    ACCEPT(MediaSetDataCacheMode),
    ACCEPT(MediaSetDataScheduleMode),
    ROW(MediaSetShadowSync, SetShadowSync),
    ROW(MediaGetShadowSync, GetShadowSync),
    FORWARD(MediaMovieDataRefChanged, &G::refs, STMediaMovieDataRefChanged),
    ACCEPT(MediaSetMatteReference),
    ACCEPT(MediaPreRollComplete),
    ACCEPT(MediaGetNextSpatialChange),
    ACCEPT(MediaGetSrcSpatialRgn),
    ROW(MediaSetPlayHints, SetPlayHints),
    ACCEPT(MediaGetPlayHints),
    ROW(MediaGetMediaInfoAtomList, GetMediaInfoAtomList),
    ROW(MediaGetPreferredChunkSize, GetPreferredChunkSize),
    ROW(MediaSetSampleDescription, SetSampleDescription),
    ROW(MediaAddSampleReferencesS, stmedia::AddSampleReferencesS),
    ROW(MediaGetSampleReferencesS, stmedia::GetSampleReferencesS),
    ROW(MediaAddSampleReferences, stmedia::AddSampleReferences),
    ROW(MediaGetScheduleAheadTime, GetScheduleAheadTime),
    ROW(MediaGetPropertyAtom, STMediaGetPropertyAtom),
    ROW(MediaSetPropertyAtom, STMediaSetPropertyAtom),
    ROW(MediaSetSampleID, SetSampleID),
    ROW(MediaGetSampleID, GetSampleID),
    ROW(MediaSampleIDToSampleNumber, SampleIDToSampleNumber),
    ROW(MediaMakeMediaTimeTablePriv, MakeMediaTimeTablePriv),
    ROW(MediaGetDataSize64, stmedia::GetDataSize64),
    ROW(MediaGetSampleReferencesS64, stmedia::GetSampleReferencesS64),
    ROW(MediaGetLoadState, GetLoadState),
    ROW(MediaGetLatency, GetLatency),
    ROW(MediaGetPrivateInfo, GetPrivateInfo),
    ROW(MediaSetPrivateInfo, SetPrivateInfo),
    ROW(MediaCloneMedia, CloneMedia),
    ROW(MediaSampleNumToDecodeTime, SampleNumToDecodeTime),
    ROW(MediaMediaDecodeTimeToSampleNum, MediaDecodeTimeToSampleNum),
    ROW(MediaSampleNumToDisplayTime, SampleNumToDisplayTime),
    ROW(MediaMediaDisplayTimeToSampleNum, MediaDisplayTimeToSampleNum),
    ROW(MediaNextInterestingTime64, NextInterestingTime64),
    ROW(MediaCopyMutableSampleTable, stmedia::CopyMutableSampleTable),
    ROW(MediaAddSampleTable, stmedia::AddSampleTable),
    ROW(MediaGrout, stmedia::Grout),
    ROW(MediaAddSampleB, stmedia::AddSampleB),
    ROW(MediaGetDecodeDataSize64, stmedia::GetDecodeDataSize64),
    ROW(MediaGetDisplayDataSize64, stmedia::GetDisplayDataSize64),
    ROW(MediaGetSampleB, stmedia::GetSampleB),
    ROW(MediaGetSampleBAsHandle, stmedia::GetSampleBAsHandle),
    ROW(MediaNewMediaStateCache, NewMediaStateCache),
    ROW(MediaDisposeMediaStateCache, DisposeMediaStateCache),
    ROW(MediaRefreshMediaStateCache, RefreshMediaStateCache),
    ROW(MediaMediaStateCacheMediaTimeToSampleNum, MediaStateCacheMediaTimeToSampleNum),
    ROW(MediaMakeMediaTimeTable64Priv, MakeMediaTimeTable64Priv),
    // 0x2xx
    ROW(MediaSetSampleTable, SetSampleTable),
    ROW(MediaSetChunkCache, SetChunkCache),
    FORWARD(MediaSetDataHandler, &G::refs, STMediaSetDataHandler),
    ROW(MediaSetDataRefContainer, SetDataRefContainer),
    FORWARD(MediaAddDataRefBlob, &G::refs, STMediaAddDataRefBlob),
    FORWARD(MediaCloneDataRefContainer, &G::refs, STMediaCloneDataRefContainer),
    // 0x3xx
    ROW(MediaSTNewSampleTable, stmedia::STNewSampleTable),
    ROW(MediaSTDisposeSampleTable, stmedia::STDisposeSampleTable),
    ROW(MediaSTGetNumChunks, STGetNumChunks),
    ROW(MediaSTMediaTimeToSampleNum, STMediaTimeToSampleNum),
    ROW(MediaSTSampleNumToMediaTime, STSampleNumToMediaTime),
    ROW(MediaSTSampleNumToChunkInfo, STSampleNumToChunkInfo),
    ROW(MediaSTChunkNumToChunkInfo, STChunkNumToChunkInfo),
    ROW(MediaSTSampleNumToSyncSamples, STSampleNumToSyncSamples),
    ROW(MediaSTNumSyncSamples, STNumSyncSamples),
    ROW(MediaSTSampleNumToNextDescription, STSampleNumToNextDescription),
    ROW(MediaSTGetSampleDescriptionCnt, STGetSampleDescriptionCnt),
    ROW(MediaSTGetSampleData, stmedia::STGetSampleData),
    ROW(MediaSTGetSampleDescription, STGetSampleDescription),
    ROW(MediaSTGetSampleCount, STGetSampleCount),
    ROW(MediaSTGetSizeOfSamples, STGetSizeOfSamples),
    ROW(MediaSTGetChunkOffsetSize, STGetChunkOffsetSize),
    ROW(MediaSTMaxSamplesBetweenKeyFrames, STMaxSamplesBetweenKeyFrames),
    ROW(MediaSTGetSampleReference, stmedia::STGetSampleReference),
    ROW(MediaSTAddSampleReference, STAddSampleReference),
    ROW(MediaSTAddSampleDescription, STAddSampleDescription),
    ROW(MediaSTFindFirstKeySampleTime, STFindFirstKeySampleTime),
    ROW(MediaSTSampleTableGetSampleNum, STSampleTableGetSampleNum),
    ROW(MediaSTSampleTableGetSampleInfo, STSampleTableGetSampleInfo),
    ROW(MediaSTPutSampleTableAtom, stmedia::STPutSampleTableAtom),
    ROW(MediaSTGetSampleTableAtom, stmedia::STGetSampleTableAtom),
    ACCEPT(MediaSTSampleTableGetChunkNum),
    ACCEPT(MediaSTPrivateSampleTableGetSample),
    ROW(MediaSTGetMinMaxOffsets, STGetMinMaxOffsets),
    ROW(MediaSTSampleNumToShadowSyncs, STSampleNumToShadowSyncs),
    ROW(MediaSTSetSampleDescription, STSetSampleDescription),
    ROW(MediaSTGetSampleQuanta, STGetSampleQuanta),
    ROW(MediaSTAddSampleReferencesS64, STAddSampleReferencesS64),
    ROW(MediaSTGetSampleReferencesS64, stmedia::STGetSampleReferencesS64),
    FORWARD(MediaSTGetChunkDataHandler, &G::refs, STMediaSTGetChunkDataHandler),
    ROW(MediaSTAddSampleReferences64, STAddSampleReferences64),
    ROW(MediaSTAdjustSizeOfSamples, STAdjustSizeOfSamples),
    ACCEPT(MediaSTSampleDescriptionB2N),
    ACCEPT(MediaSTSampleDescriptionN2B),
    ROW(MediaSTGetSizeOfSamples64, STGetSizeOfSamples64),
    ROW(MediaSTGetChunkOffset64Size, STGetChunkOffset64Size),
    ROW(MediaSTGetCachedMinMaxOffsets, STGetCachedMinMaxOffsets),
    ROW(MediaSTSampleTableSync, SampleTableSync),
    ROW(MediaSTGetVYListRootElement, GetVYListRootElement),
    ROW(MediaSTDecodeTimeToSampleNum, STDecodeTimeToSampleNum),
    ROW(MediaSTSampleNumToDecodeTime, STSampleNumToDecodeTime),
    ROW(MediaSTDisplayTimeToSampleNum, STDisplayTimeToSampleNum),
    ROW(MediaSTSampleNumToDisplayTime, STSampleNumToDisplayTime),
    ROW(MediaSTSampleNumToNextDisplayTime, STSampleNumToNextDisplayTime),
    ROW(MediaSTCopyMutableSampleTable, stmedia::STCopyMutableSampleTable),
    ROW(MediaSTAddSampleTable, STAddSampleTable),
    ROW(MediaSTPreflightAddSampleTable, STPreflightAddSampleTable),
    ROW(MediaSTGrout, STGrout),
    ROW(MediaSTFindFirstKeySampleDecodeTime, STFindFirstKeySampleDecodeTime),
    ROW(MediaSTGetTimeBoundaries, STGetTimeBoundaries),
    ROW(MediaSTGetTimeBoundariesExtendedInfo, STGetTimeBoundariesExtendedInfo),
    ROW(MediaSTSampleNumToPartialSyncSamples, STSampleNumToPartialSyncSamples),
    ROW(MediaSTNumPartialSyncSamples, STNumPartialSyncSamples),
    ROW(MediaSTCopyCachedSampleDataToBuffer, stmedia::STCopyCachedSampleDataToBuffer),
    ROW(MediaSTGetSampleFlags, STGetSampleFlags),
    ROW(MediaSTFindFirstKeySampleDisplayTime, STFindFirstKeySampleDisplayTime),
    ROW(MediaSTDisplayTimeRangeToSampleNumRange, STDisplayTimeRangeToSampleNumRange),
    ROW(MediaSTSampleNumRangeToDisplayTimeRange, STSampleNumRangeToDisplayTimeRange),
    ROW(MediaSTFindPreviousCopyBoundarySampleDecodeTime, STFindPreviousCopyBoundarySampleDecodeTime),
    ROW(MediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRange,
        STDisplayTimeRangeToCopyBoundaryDecodeTimeRange),
    ROW(MediaSTFindPreviousCopyBoundarySampleDisplayTime, STFindPreviousCopyBoundarySampleDisplayTime),
    ROW(MediaSTSeal, STSeal),
    ROW(MediaSTCopyMetaData, STCopyMetaData),
    ROW(MediaSTSetMetaDataAssociation, stmedia::STSetMetaDataAssociationRow),
    ROW(MediaSTGetMetaDataAssociation, stmedia::STGetMetaDataAssociationRow),
    ROW(MediaSTGetMetaDataKeyAtIndex, stmedia::STGetMetaDataKeyAtIndexRow),
    ROW(MediaSTDisplayTimeRangeToContainedDisplayTimeRange, STDisplayTimeRangeToContainedDisplayTimeRange),
    ROW(MediaSTSampleDescriptionValidate, STSampleDescriptionValidate),
    // 0x4xx
    ROW(MediaCCNewChunkCache, CCNewChunkCache),
    ROW(MediaCCDisposeChunkCache, CCDisposeChunkCache),
    ACCEPT(MediaCCUseChunkCache),
    ROW(MediaCCIncreaseChunkCache, CCIncreaseChunkCache),
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle),
    ROW(MediaCCGetMasterChunkCacheHandle, CCGetMasterChunkCacheHandle),
    ROW(MediaCCSetChunkHeaderSize, CCSetChunkHeaderSize),
    ACCEPT(MediaCCUseDataComponent),
    ROW(MediaCCLockNLoadChunks, CCLockNLoadChunks),
    ROW(MediaCCBlowChunks, CCBlowChunks),
    ROW(MediaCCGetChunkDataH, CCGetChunkDataH),
    ROW(MediaCCPrefetchChunkDataH, CCPrefetchChunkDataH),
    ROW(MediaCCEmptyChunkH, CCEmptyChunkH),
    ROW(MediaCCPurgeChunkH, CCPurgeChunkH),
    ROW(MediaCCBlowPurgeableChunks, CCBlowPurgeableChunks),
    ROW(MediaCCUnlockChunkH, CCUnlockChunkH),
    ROW(MediaCCReleaseAndForgetChunkH, CCReleaseAndForgetChunkH),
    ROW(MediaCCOKtoUsePools, CCOKtoUsePools),
    ROW(MediaCCReleaseChunkH, CCReleaseChunkH),
    ROW(MediaCCEmptyChunkCachePool, CCEmptyChunkCachePool),
    ROW(MediaSetChunkManagementFlags, SetChunkManagementFlags),
    ROW(MediaGetChunkManagementFlags, GetChunkManagementFlags),
    ROW(MediaSetPurgeableChunkMemoryAllowance, SetPurgeableChunkMemoryAllowance),
    ROW(MediaGetPurgeableChunkMemoryAllowance, GetPurgeableChunkMemoryAllowance),
    ROW(MediaEmptyAllPurgeableChunks, EmptyAllPurgeableChunks),
};

constexpr SelectorRange kSTMediaRanges[] = {
    {122}, {0}, {7}, {76}, {26}, {69, kSelectorRefuse}, {19, kSelectorRefuse},
};
constexpr SelectorTable kSTMediaTable{kSTMediaSelectors, 15, kSTMediaRanges};

// The queries and edits of the sample table that a media sharing another's table passes on to
// the owner as the same call.
constexpr SInt16 kOwnerSelectors[] = {
    0x54,  0x55,  0x56,  0x304, 0x305, 0x306, 0x307, 0x308, 0x309, 0x30a, 0x30b, 0x30c,
    0x30e, 0x30f, 0x310, 0x311, 0x312, 0x316, 0x318, 0x31d, 0x31e, 0x31f, 0x320, 0x325,
    0x328, 0x329, 0x32a, 0x32e, 0x32f, 0x330, 0x331, 0x332, 0x337, 0x338, 0x339, 0x33a,
    0x33b, 0x33d, 0x33e, 0x33f, 0x340, 0x341, 0x342, 0x343, 0x345, 0x34a,
};
constexpr bool IsEdit(SInt16 s) {
    return s == 0x54 || s == 0x31f;
}

}  // namespace

void STMediaSyncDependents(STMediaGlobals* g, OSType kind, const void* record) {
    if (!g || g->dependentCount == 0 || !g->dependents) return;
    // A dependent may leave the list while it is told: walk a copy.
    const ComponentInstance* list = reinterpret_cast<ComponentInstance*>(*g->dependents);
    std::vector<ComponentInstance> snapshot(list + 1, list + 1 + g->dependentCount);
    for (ComponentInstance dependent : snapshot)
        MediaSTSampleTableSync(dependent, g->refs.target, kind, record);
}

ComponentResult STMediaComponentDispatch(ComponentParameters* params, void* storage) {
    auto* g = static_cast<STMediaGlobals*>(storage);
    if (g && params && (g->sampleTableOwner || g->locked)) {
        const SInt16 s = params->what;
        if (g->locked && IsEdit(s)) return g->lockedError;
        if (g->sampleTableOwner &&
            std::find(std::begin(kOwnerSelectors), std::end(kOwnerSelectors), s) != std::end(kOwnerSelectors))
            return DelegateComponentCall(params, g->sampleTableOwner);
    }
    return DispatchFromTable<kSTMediaTable>(params, storage);
}
