// The video media handlers' frame: their selector tables, registrations and dispatch entries,
// the instance's life (Open, Close, Version, Target), handler init and the second handler's
// component properties.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/settings/settings.h"
#include "host/visual/visual_context.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"

namespace video {

// ---- Open, Close, Version, Target ----

template <class G>
VYStatus Open(G*, ComponentInstance self) {
    // The unnamed first parameter is not used: the record is made here, and g is null until
    // NewComponentGlobals fills it in.
    G* g = nullptr;
    // The record is the instance's storage from here on: a later failure leaves it to Close.
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->traceEnabled = isVYTraceEnabled();
    if (g->traceEnabled)
        VYTraceEvent(kVideoTraceOpened, reinterpret_cast<RefConType>(self), kVideoTraceKind, 0, 0);
    g->self = self;
    g->target = self;
    if constexpr (kIsVideo2<G>) g->apertureMode = FourCC("clas");
    // The base handler is opened before anything else is acquired, so a failure here has only the
    // record to undo and does so itself instead of leaving it to Close.
    if (VYStatus err = OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType,
                                         &g->baseMediaHandler)) {
        g->traceEnabled = false;  // nothing was opened to report closed
        DisposeComponentGlobals(g, self);
        return err;
    }
    if constexpr (kIsVideo2<G>) {
        // With the debug key on, the classic handler takes over this instance. Open then returns
        // before the mutexes are made and the base handler's target is set, which is why Close has
        // a separate short path for this case. If the classic handler cannot be opened, a message
        // is printed and the normal setup goes on.
        if (VYDebugKeysGetBoolean(nullptr, "VideoMedia", false)) {
            g->overrideMediaHandler = OpenDefaultComponent(kVideoOverrideType, kVideoOverrideSubType);
            if (g->overrideMediaHandler) return kErrNone;
            std::fputs("Vistrel: could not override Video Media\n", stderr);
        }
    }
    g->target = self;
    // Makes the base handler direct its calls to this instance, so that operations overridden here
    // are reached from the base as well. Target repeats this when another component takes over as
    // target.
    ComponentSetTarget(g->baseMediaHandler, self);
    MediaCCOKtoUsePools(g->target, 1);
    g->mutex = VYMLCreateMutex();
    // Returns with the base handler still open and the record in place; Close releases both.
    if (!g->mutex) return kErrMemFull;
    if constexpr (kIsVideo2<G>) {
        g->queueMutex = VYMLCreateMutex();
        if (!g->queueMutex) return kErrMemFull;
    }
    g->maxChunkCacheBytes = kVideoDefaultChunkCacheBytes;
    if constexpr (kIsVideo2<G>) {
        g->reportFrameDrops = VYDebugKeysGetBoolean(nullptr, "VYReportFrameDrops", false);
        g->allowOnlyKeyFrames = VYDebugKeysGetBoolean(nullptr, "AllowOnlyKeyFrames", false);
        if (g->allowOnlyKeyFrames) {
            // An absent key reads as 0 and gives 0x10001, the smallest 16.16 value above 1.0.
            // Otherwise 2 becomes 0x20000, 40000 becomes 0x7FFFFFFF and -40000 becomes INT32_MIN.
            // The limits are tested before the multiplication, which would overflow a signed
            // 32-bit integer outside them; -0x8000 itself still fits exactly.
            const SInt32 trigger = VYDebugKeysGetInteger(nullptr, "OnlyKeyFrameTrigger", 0);
            // Whole rates as 16.16; a value too large for that saturates.
            g->onlyKeyFrameTrigger = trigger == 0        ? 0x10001
                                     : trigger > 0x7FFF  ? 0x7FFFFFFF
                                     : trigger < -0x8000 ? INT32_MIN
                                                         : static_cast<Fixed>(trigger * 65536);
        }
    }
    return kErrNone;
}

// Tears the instance down so that each step still finds what it uses: clients are flushed while
// the queue and the client handles exist, sequences go before the queue their completions refer
// to, and the record goes last. A null g means that Open left no record, and there is nothing to
// do.
template <class G>
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if constexpr (kIsVideo2<G>) {
        // An instance that plays through the classic handler returned early from Open, so it owns
        // just the two component instances and the record; the rest of the teardown does not apply
        // to it.
        if (g->overrideMediaHandler) {
            CloseComponent(g->overrideMediaHandler);
            CloseComponent(g->baseMediaHandler);
            DisposeComponentGlobals(g, self);
            return kErrNone;
        }
        if (VYDebugKeysGetBoolean(nullptr, "VYReportNumberOfDrops", false))
            std::printf("Frames dropped: %d \n",
                        static_cast<int>(g->framesDropped + g->imageQueueFramesDropped));
    }
    // The flush needs the queue and the client list, both taken apart further down, so it has to
    // come first. It is skipped when nothing was sent or no queue was ever made.
    if (g->sentToClients && g->scheduleQueue) SendFlushToClients(g);
    g->sentToClients = false;
    EmptyInputEntries(g);
    DisposeOverrideParams(g);
    DisposeAllSequences(g);
    if (g->clipRgn) DisposeRgn(g->clipRgn);
    g->clipRgn = nullptr;
    if (g->srcSpatialRgn) DisposeRgn(g->srcSpatialRgn);
    g->srcSpatialRgn = nullptr;
    if (g->scheduleQueue) {
        // The client count is cleared after the flush above and before the queue is emptied, so
        // emptying runs with no clients counted.
        g->clientCount = 0;
        EmptyScheduleQueue(g, false);
    }
    // Read-ahead still under way is finished before the queue is disposed, because the data-ready
    // procedure that HandlerInit registers gets this record as its argument.
    FinishPendingReadAhead(g);
    // Every sequence was disposed above, so no completion can reach an element from here on.
    DisposeScheduleQueue(g);
    CloseFakeCodecMemory(g);
    DisposeHandle(g->clientHandlers);
    DisposeHandle(g->clientImageDesc);
    DisposeHandle(g->activeSampleDescMap);
    DisposeHandle(g->sampleDescMap);
    DisposeHandle(g->userPreferredCodecs);
    DisposeHandle(g->codecMap);
    if (g->clientPort) DisposeGWorld(g->clientPort);
    if (g->tempPortGWorld) DisposeGWorld(g->tempPortGWorld);
    if constexpr (kIsVideo2<G>) {
        ICMDecompressionSessionOptionsRelease(g->sessionOptions);
        VYVisualContextRelease(g->visualContext);
    }
    DisposeLatencyTimeBase(g);
    // The base handler stays open through the steps above, and its chunk reads were set up with a
    // pointer to this record, so it must be closed before the record is freed.
    CloseComponent(g->baseMediaHandler);
    if constexpr (kIsVideo2<G>) {
        ReleaseMentor(g);
        DisposeHandle(g->trailingBytes);
        g->trailingBytes = nullptr;
    }
    // The mutexes outlive the queue, the sequences and the base handler, so that no step above
    // runs after its lock is gone.
    VYMLDestroyMutex(g->mutex);
    if constexpr (kIsVideo2<G>) VYMLDestroyMutex(g->queueMutex);
    // The trace flag is read from the record, so this event must come before the record is
    // disposed.
    if (g->traceEnabled)
        VYTraceEvent(kVideoTraceClosed, reinterpret_cast<RefConType>(self), kVideoTraceKind, 0, 0);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version number travels back through the status result, so a nonzero value here is an answer
// and not an error.
template <class G>
VYStatus Version(G*) {
    return static_cast<VYStatus>(kVideoMediaVersion);
}

// Keeps the new target for this handler's own calls and passes it to the base handler, so that
// both layers call the same outermost component.
template <class G>
VYStatus Target(G* g, ComponentInstance target) {
    g->target = target;
    ComponentSetTarget(g->baseMediaHandler, target);
    return kErrNone;
}

// ---- Handler init ----

template <class G>
VYStatus HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType) {
    // The base handler is initialised first; if it fails, its error is returned and no field below
    // has been touched.
    if (VYStatus r = MediaHandlerInit(g->baseMediaHandler, media, dataRef, dataRefType)) return r;
    g->graphicsMode = 0x40;
    g->opColor = {0x8000, 0x8000, 0x8000};
    g->nextScheduleTime = -1;
    g->accuracy = 512;
    g->codec = BestSpeedCodec();
    g->editStartTime = g->editEndTime = g->editIndex = -1;
    g->videoFlags = 1;
    g->allSamplesSync = true;
    // Every chunk carries the schedule queue's header; its reads complete in the data-ready
    // procedure.
    MediaCCSetChunkHeaderSize(g->baseMediaHandler, kVideoChunkHeaderSize, VideoDataReadyProc<G>,
                              reinterpret_cast<RefConType>(g));
    SInt32 power = 0;
    // Only bit 0 of the answer counts: 5 turns powerManaged on and 4 does not. If the Gestalt call
    // fails, the field keeps its earlier value.
    if (Gestalt(FourCC("powr"), &power) == kErrNone && (power & 1)) g->powerManaged = 1;
    return kErrNone;
}

// ---- The second handler's component properties ----

namespace {

constexpr OSType kThreadClass = FourCC("thrd");
constexpr OSType kThreadMode = FourCC("mode");
constexpr OSType kVisualClass = FourCC("visu");
constexpr OSType kApertureModeID = FourCC("apmd");
// A value of the wrong size; a thread mode some decompressor of the media cannot serve.
constexpr VYStatus kErrPropertySize = kErrInvalidChannelLayout;
constexpr VYStatus kErrThreadModeUnsupported = kErrExpressionKind;

// Class and ID must match as a pair: 'thrd' with 'mode', or 'visu' with 'apmd'. These two
// properties live in the instance record as four-byte values, and ExpectedSize, GetPropertyInfo
// and GetProperty rely on this one test to tell them from the base handler's.
bool IsTableProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    return (c == kThreadClass && id == kThreadMode) || (c == kVisualClass && id == kApertureModeID);
}

// The four values SetProperty accepts for the aperture mode. The default that Open stores, 'clas',
// is one of them, and a new mode must be added here before it can be set.
bool IsApertureMode(OSType mode) {
    return mode == FourCC("clas") || mode == FourCC("clea") || mode == FourCC("prod") ||
           mode == FourCC("enco");
}

// Every description's decompressor can run off the main thread.
bool DecompressorsServeThreadMode(Video2Globals* g) {
    // Answers false whenever something cannot be read, so a doubtful media never gets a thread
    // mode. A media with no descriptions passes, as the loop then has nothing to reject.
    SInt32 count = 0;
    if (MediaGetSampleDescriptionCount(g->target, &count) != kErrNone) return false;
    Handle desc = NewHandle(0);
    if (!desc) return false;
    bool ok = true;
    for (SInt32 i = 1; ok && i <= count; ++i) {
        // Description indexes start at 1. The codec type sits in bytes 4 to 7 of a description, so
        // anything shorter than 8 bytes cannot be read and counts as a failure.
        if (MediaGetSampleDescription(g->target, i, desc) != kErrNone || GetHandleSize(desc) < 8) {
            ok = false;
            break;
        }
        // The type is stored big-endian: bytes 61 76 63 31 load as 0x61766331, 'avc1', whatever
        // the machine's byte order.
        const OSType codecType = LoadBE32(reinterpret_cast<const uint8_t*>(*desc) + 4);
        // The zero manufacturer matches any maker. The mask names one flag bit while the wanted
        // flags are 0, so decompressors that have that bit set are left out of the search.
        ComponentDescription looking{FourCC("imdc"), codecType, 0, 0, 0x20000000};
        bool found = false;
        // One suitable decompressor is enough for a description, so the search stops at the first.
        // If none is found, ok becomes false and ends the outer loop as well.
        for (Component c = FindNextComponent(nullptr, &looking); c && !found;
             c = FindNextComponent(c, &looking)) {
            ComponentDescription d{};
            if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone &&
                (d.componentFlags & 0x10000000))
                found = true;
        }
        ok = found;
    }
    DisposeHandle(desc);
    return ok;
}

// Finds the size a value must have before GetProperty or SetProperty touches it. Table properties
// are 4 bytes; for others the base handler is asked. If it does not support the property, passOn
// tells the caller to forward the call unchanged, so that the base handler's own answer comes
// back; any other error is returned as it is.
VYStatus ExpectedSize(Video2Globals* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount* size,
                      bool* passOn) {
    *passOn = false;
    if (IsTableProperty(c, id)) {
        *size = 4;
        return kErrNone;
    }
    VYStatus r = VYGetComponentPropertyInfo(g->baseMediaHandler, c, id, nullptr, size, nullptr);
    if (r == kErrPropertyNotSupported) {
        *passOn = true;
        return kErrNone;
    }
    return r;
}

}  // namespace

// Looks for the decode failure first, then the two table properties, and leaves the rest to the
// base handler. Each output pointer may be null when the caller does not want that detail.
VYStatus GetPropertyInfo(Video2Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    if (!g) return kErrParam;
    if (propClass == kVisualClass && propID == kVideoMediaPropertyDecodeFailure) {
        if (type) *type = kVideoMediaPropertyDecodeFailure;
        if (size) *size = sizeof(VideoMediaDecodeFailure);
        // The decode failure can be read but not set, unlike the table properties, which allow
        // both.
        if (flags) *flags = kComponentPropertyFlagCanGetNow;
        return kErrNone;
    }
    if (IsTableProperty(propClass, propID)) {
        if (type) *type = FourCC("code");
        if (size) *size = 4;
        if (flags) *flags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
        return kErrNone;
    }
    return VYGetComponentPropertyInfo(g->baseMediaHandler, propClass, propID, type, size, flags);
}

VYStatus GetProperty(Video2Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount bufferSize, void* buffer, ByteCount* used) {
    if (!g || !buffer) return kErrParam;
    if (propClass == kVisualClass && propID == kVideoMediaPropertyDecodeFailure) {
        if (bufferSize < sizeof(VideoMediaDecodeFailure)) return kErrPropertySize;
        // Status and number share one 64-bit atomic, so a single load gives two halves that belong
        // to the same failure; two separate fields could be read half updated. From
        // 0xFFFFFFFE00000007 the high half becomes -2 as an SInt32 and the low half 7.
        const UInt64 failure = g->decodeFailure.load(std::memory_order_acquire);
        const VideoMediaDecodeFailure f{static_cast<VYStatus>(static_cast<SInt32>(failure >> 32)),
                                        static_cast<SInt32>(failure & 0xFFFFFFFFu)};
        std::memcpy(buffer, &f, sizeof f);
        if (used) *used = sizeof f;
        return kErrNone;
    }
    ByteCount size = 0;
    bool passOn = false;
    if (VYStatus r = ExpectedSize(g, propClass, propID, &size, &passOn)) return r;
    if (passOn)
        return VYGetComponentProperty(g->baseMediaHandler, propClass, propID, bufferSize, buffer, used);
    // Reading accepts a buffer larger than the value, whereas SetProperty insists on the exact
    // size.
    if (bufferSize < size) return kErrPropertySize;
    if (IsTableProperty(propClass, propID)) {
        // The class alone tells the two apart here, because IsTableProperty has already checked
        // the full pair.
        const UInt32 value = propClass == kThreadClass ? static_cast<UInt32>(g->threadMode) : g->apertureMode;
        std::memcpy(buffer, &value, 4);
        if (used) *used = 4;
        return kErrNone;
    }
    // The base handler gets no place to report the used size; the size found by ExpectedSize is
    // reported instead, and only on success.
    VYStatus r = VYGetComponentProperty(g->baseMediaHandler, propClass, propID, bufferSize, buffer, nullptr);
    if (r == kErrNone && used) *used = size;
    return r;
}

VYStatus SetProperty(Video2Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount size, const void* value) {
    if (!g || !value) return kErrParam;
    ByteCount expected = 0;
    bool passOn = false;
    if (VYStatus r = ExpectedSize(g, propClass, propID, &expected, &passOn)) return r;
    if (passOn) return VYSetComponentProperty(g->baseMediaHandler, propClass, propID, size, value);
    // Both shorter and longer values are refused, which also guarantees that the 4-byte copies
    // below stay inside the caller's value.
    if (size != expected) return kErrPropertySize;
    if (propClass == kThreadClass && propID == kThreadMode) {
        SInt32 mode = 0;
        std::memcpy(&mode, value, 4);
        if (mode == 0) return kErrNone;
        // The decompressors are checked before anything changes, so a refused mode leaves both
        // this handler and the base handler as they were.
        if (!DecompressorsServeThreadMode(g)) return kErrThreadModeUnsupported;
        VYStatus r = VYSetComponentProperty(g->baseMediaHandler, propClass, propID, size, value);
        // A base handler that does not know the property is no obstacle, since the mode is also
        // kept here. Any other error returns before threadMode is changed.
        if (r != kErrNone && r != kErrPropertyNotSupported) return r;
        g->threadMode = mode;
        // Sequences that are already open were made before this mode was recorded, so mode 2
        // discards them all.
        if (mode == 2) DisposeAllSequences(g);
        return kErrNone;
    }
    if (propClass == kVisualClass && propID == kApertureModeID) {
        OSType mode = 0;
        std::memcpy(&mode, value, 4);
        // Setting the current mode again returns here and so avoids a needless matrix update and a
        // new decode.
        if (mode == g->apertureMode) return kErrNone;
        if (!IsApertureMode(mode)) return kErrParam;
        // The mode is stored before the matrix is recomputed, because RecomputeMediaMatrix
        // receives nothing but the record and can learn of the new mode only from there.
        g->apertureMode = mode;
        RecomputeMediaMatrix(g);
        if (g->useSession && g->sessionOptions)
            ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, FourCC("idso"), FourCC("apmd"), 4,
                                                      &mode);
        // Both flags are raised before idle time is requested, so the task that follows finds the
        // work waiting.
        g->needsIdle = true;
        g->needsDecode = true;
        RequestIdleTime(g);
        g->decodedSampleNum = 0;
        MentorReset(g);
        return kErrNone;
    }
    // Reached for properties the base handler knows, once the value's size has been matched
    // against the size it reported.
    return VYSetComponentProperty(g->baseMediaHandler, propClass, propID, size, value);
}

// These templates are defined in a source file, so code elsewhere can link only to instantiations
// made here; a new operation of this kind needs its own line.
VIDEO_TWINS(Open)
VIDEO_TWINS(Close)
VIDEO_TWINS(Version)
VIDEO_TWINS(Target)
VIDEO_TWINS(HandlerInit)

}  // namespace video

// ---- The tables ----

namespace {

using namespace video;
using V1 = Video1Globals;
using V2 = Video2Globals;

// Both tables list the same operations, each run of rows written once over the instance record; the
// second handler adds the component properties, the visual context, the forced copy mode, description
// validation and the aperture modes between them.
// clang-format off
template <class G>
constexpr SelectorEntry kStandardRows[] = {
    ROW(ComponentTarget, Target<G>),
    ROW(ComponentVersion, Version<G>),
    CANDO,
    ROW(ComponentClose, Close<G>),
    ROW(ComponentOpen, Open<G>),
};
// clang-format on

template <class G>
constexpr SelectorEntry kMediaRows[] = {
    ROW(MediaHandlerInit, HandlerInit<G>),
    ROW(MediaMoviesTask, MoviesTask<G>),
    ROW(MediaShowSample, ShowSample<G>),
    ROW(MediaPreRoll, PreRoll<G>),
    ROW(MediaUpdateMovie, UpdateMovie<G>),
    ROW(MediaEnable, Enable<G>),
    ROW(MediaTimeChanged, TimeChanged<G>),
    ROW(MediaRateChanged, RateChanged<G>),
    ROW(MediaLoadIntoRam, LoadIntoRam<G>),
    ROW(MediaLoadIntoRamComplete, LoadIntoRamComplete<G>),
    ROW(MediaPerformance, Performance<G>),
    ROW(MediaDimensionChanged, DimensionChanged<G>),
    ROW(MediaClipChanged, ClipChanged<G>),
    ROW(MediaMatrixChanged, MatrixChanged<G>),
    ROW(MediaGWorldChanged, GWorldChanged<G>),
    ROW(MediaAddSampleReference, AddSampleReference<G>),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom<G>),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom<G>),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged<G>),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime<G>),
    ROW(MediaGetMovieComplete, GetMovieComplete<G>),
    ROW(MediaGetPreRollTime, GetPreRollTime<G>),
    ROW(MediaGetStatus, GetStatus<G>),
    ROW(MediaMovieTimeScaleChanged, MovieTimeScaleChanged<G>),
    ROW(MediaCompareForCopy, CompareForCopy<G>),
    ROW(MediaCopySettingsFromComponent, CopySettingsFromComponent<G>),
    ROW(MediaIsTrackOpaque, IsTrackOpaque<G>),
    ROW(MediaGetPlayBackAbility, GetPlayBackAbility<G>),
    ROW(MediaSetActiveSegment, SetActiveSegment<G>),
    ROW(MediaGetCurrentSampleTrackTime, GetCurrentSampleTrackTime<G>),
    ROW(MediaSetMatteReference, SetMatteReference<G>),
    ROW(MediaPreRollComplete, PreRollComplete<G>),
    ROW(MediaGetSrcSpatialRgn, GetSrcSpatialRgn<G>),
    ROW(MediaSetPlayHints, SetPlayHints<G>),
    ROW(MediaGetPlayHints, GetPlayHints<G>),
    ROW(MediaGetPreferredChunkSize, GetPreferredChunkSize<G>),
    ROW(MediaSetSampleDescription, SetSampleDescription<G>),
    ROW(MediaAddSampleReferencesS, AddSampleReferencesS<G>),
    ROW(MediaAddSampleReferences, AddSampleReferences<G>),
    ROW(MediaGetScheduleAheadTime, GetScheduleAheadTime<G>),
    ROW(MediaGetMediaMatrix, GetMediaMatrix<G>),
    ROW(MediaTrackInputMapChanged, TrackInputMapChanged<G>),
    ROW(MediaReferencesChanged, ReferencesChanged<G>),
    ROW(MediaGetLatency, GetLatency<G>),
    ROW(MediaGetIdleManager, GetIdleManager<G>),
    ROW(MediaSetIdleManager, SetIdleManager<G>),
};

// The two performance-statistics selectors are listed with NotSupported, so this handler answers
// them itself.
template <class G>
constexpr SelectorEntry kVideoMediaRows[] = {
    ROW(VideoMediaGetGraphicsMode, GetGraphicsMode<G>),
    ROW(VideoMediaSetGraphicsMode, SetGraphicsMode<G>),
    ROW(VideoMediaSetDecompressor, SetDecompressor<G>),
    ROW(VideoMediaGetDecompressor, GetDecompressor<G>),
    ROW(VideoMediaResetStatistics, ResetStatistics<G>),
    ROW(VideoMediaGetStatistics, GetStatistics<G>),
    ROW(VideoMediaSetCacheDebug, SetCacheDebug<G>),
    ROW(VideoMediaSetDebug, SetDebug<G>),
    ROW(VideoMediaGetPerformanceStats, NotSupported<G>),
    ROW(VideoMediaSetPerformanceStats, NotSupported<G>),
    ROW(VideoMediaGetFlags, GetFlags<G>),
    ROW(VideoMediaSetFlags, SetFlags<G>),
    ROW(VideoMediaSetTimeOutMaximum, SetTimeOutMaximum<G>),
    ROW(VideoMediaGetStallCount, GetStallCount<G>),
    ROW(VideoMediaSetCodecParameter, SetCodecParameter<G>),
    ROW(VideoMediaGetCodecParameter, GetCodecParameter<G>),
    ROW(MediaSetDataHandler, SetDataHandler<G>),
    ROW(MediaSTAddSampleDescription, STAddSampleDescription<G>),
    ROW(MediaSTAddSampleReferencesS64, STAddSampleReferencesS64<G>),
    ROW(MediaSTGetSampleQuantaAdjustment, STGetSampleQuantaAdjustment<G>),
};

// The graphics mode rows name the same routines as the VideoMedia ones above, so a change to
// SetGraphicsMode or GetGraphicsMode affects both pairs of selectors.
template <class G>
constexpr SelectorEntry kLaterMediaRows[] = {
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle<G>),
    ROW(MediaSetGraphicsMode, SetGraphicsMode<G>),
    ROW(MediaGetGraphicsMode, GetGraphicsMode<G>),
    ROW(MediaHasCharacteristic, HasCharacteristic<G>),
    ROW(MediaGetName, GetName<G>),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData<G>),
    ROW(MediaQueueNonPrimarySourceData, QueueNonPrimarySourceData<G>),
    ROW(MediaFlushNonPrimarySourceData, FlushNonPrimarySourceData<G>),
    ROW(MediaCurrentMediaQueuedData, CurrentMediaQueuedData<G>),
    ROW(MediaSetScreenLock, SetScreenLock<G>),
    ROW(MediaVideoOutputChanged, VideoOutputChanged<G>),
    ROW(MediaEmptySampleCache, EmptySampleCache<G>),
    ROW(MediaGetPublicInfo, GetPublicInfo<G>),
    ROW(MediaSetPublicInfo, SetPublicInfo<G>),
    ROW(MediaGetUserPreferredCodecs, GetUserPreferredCodecs<G>),
    ROW(MediaSetUserPreferredCodecs, SetUserPreferredCodecs<G>),
    ROW(MediaSetDidDrawCallback, SetDidDrawCallback<G>),
};

// These routines take Video2Globals directly instead of a template parameter, so only the second
// handler can list them. The run comes first in that handler's table, ahead of the standard rows.
constexpr SelectorEntry kPropertyRows[] = {
    ROW(ComponentSetComponentProperty, SetProperty),
    ROW(ComponentGetComponentProperty, GetProperty),
    ROW(ComponentGetComponentPropertyInfo, GetPropertyInfo),
};

constexpr SelectorEntry kVisualContextRows[] = {
    ROW(MediaSetVisualContext, SetVisualContext),
    ROW(MediaGetVisualContext, GetVisualContext),
    ROW(MediaSetForceSrcCopyTransferMode, SetForceSrcCopyTransferMode),
};

// A run of a single row, kept apart because it belongs between the VideoMedia rows and the later
// media rows.
constexpr SelectorEntry kValidationRows[] = {
    ROW(MediaSTSampleDescriptionValidate, STSampleDescriptionValidate),
};

constexpr SelectorEntry kApertureModeRows[] = {
    ROW(MediaSetTrackApertureModeDimensionsUsingSampleDescription,
        SetTrackApertureModeDimensionsUsingSampleDescription),
    ROW(MediaGetApertureModeClipRectForSampleDescriptionIndex,
        GetApertureModeClipRectForSampleDescriptionIndex),
    ROW(MediaGetApertureModeMatrixForSampleDescriptionIndex, GetApertureModeMatrixForSampleDescriptionIndex),
    ROW(MediaGenerateApertureModeDimensions, GenerateApertureModeDimensions),
};

// The runs, in turn, as one array (the table built on it checks the order).
template <size_t... N>
consteval std::array<SelectorEntry, (N + ...)> Rows(const SelectorEntry (&... runs)[N]) {
    const SelectorEntry* const starts[] = {runs...};
    constexpr size_t sizes[] = {N...};
    // Turns a position in the joined array into a run and a row by subtracting the length of each
    // run that lies wholly before it. In the second handler's table, position 4 passes the 3
    // property rows and becomes row 1 of the standard run, ComponentVersion.
    const auto at = [&](size_t i) {
        size_t run = 0;
        while (i >= sizes[run])
            i -= sizes[run++];
        return starts[run][i];
    };
    // Calls the lookup once for each position from 0 to the total minus one. All of it happens at
    // compile time, so a position outside the runs would stop the build.
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<SelectorEntry, (N + ...)>{at(I)...};
    }
    (std::make_index_sequence<(N + ...)>{});
}

constexpr auto kVideo1Selectors =
    Rows(kStandardRows<V1>, kMediaRows<V1>, kVideoMediaRows<V1>, kLaterMediaRows<V1>);
// The second handler's extra runs are slotted between the shared ones to keep the selector order;
// a new row has to go where its selector falls, not simply at the end.
constexpr auto kVideo2Selectors =
    Rows(kPropertyRows, kStandardRows<V2>, kMediaRows<V2>, kVisualContextRows, kVideoMediaRows<V2>,
         kValidationRows, kLaterMediaRows<V2>, kApertureModeRows);

// Ranges of 256 selectors, each as long as its last listed selector needs.
constexpr SelectorRange kVideo1Ranges[] = {{0x61}, {0x11}, {0x04}, {0x2e}, {0x06}, {0x75}};
// The first, fourth and sixth ranges are longer than the classic handler's. A row whose selector
// lies beyond its range needs the length raised here too.
constexpr SelectorRange kVideo2Ranges[] = {{0x75}, {0x11}, {0x04}, {0x4c}, {0x06}, {0x7d}};
constexpr SelectorTable kVideo1Table{kVideo1Selectors, 6, kVideo1Ranges};
constexpr SelectorTable kVideo2Table{kVideo2Selectors, 15, kVideo2Ranges};

constexpr const char* kVideoStrings[] = {"0", "Video"};
constexpr ComponentStringListSpec kVideoStringLists[] = {{kVideoMediaStringListID, kVideoStrings}};

}  // namespace

// The classic handler: the one the second handler plays through when debug key "VideoMedia" is on.
constinit const ComponentRegistration kVideo1MediaHandlerRegistration{
    .description = {kVideoOverrideType, kVideoOverrideSubType, kVistrelManufacturer, 0, 0},
    .entry = Video1ComponentDispatch,
    .name = "Video Media Handler (classic)",
    .info = "Plays video tracks through decompression sequences",
    .version = kVideoMediaVersion,
    .stringLists = kVideoStringLists,
    .sourceFolder = "media/video",
};

// The 'vide' media handler.
constinit const ComponentRegistration kVideo2MediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kVideoMediaType, kVistrelManufacturer, 0, 0},
    .entry = Video2ComponentDispatch,
    .name = "Video Media Handler",
    .info = "Plays video tracks through decompression sequences or sessions into visual contexts",
    .version = kVideoMediaVersion,
    .stringLists = kVideoStringLists,
    .sourceFolder = "media/video",
};

// The second template argument names the record field that holds the base handler, the one Open
// fills in.
VYStatus Video1ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVideo1Table, &Video1Globals::baseMediaHandler>(params, storage);
}

VYStatus Video2ComponentDispatch(ComponentParameters* params, void* storage) {
    // An instance that opened the alternate handler passes every call but Open and Close to it.
    auto* g = static_cast<Video2Globals*>(storage);
    // The record is null until Open has made it, so g is tested first. Open and Close stay with
    // this handler because Close has to release the alternate handler, the base handler and the
    // record; every other call, Version and Target included, goes to the alternate handler.
    if (g && g->overrideMediaHandler && params->what != kComponentOpenSelect &&
        params->what != kComponentCloseSelect)
        return DelegateComponentCall(params, g->overrideMediaHandler);
    return DispatchFromTable<kVideo2Table, &Video2Globals::baseMediaHandler>(params, storage);
}
