// The generic base media handler: dispatch, instance lifecycle, movie completion and the calls that
// pass through it on their way between the movie toolbox, the derived handler (the target) and the
// sample-table base below.
//
// Every derived operation is a component call on `target`, so a derived handler that made itself
// our target takes over whatever it implements; what it passes down lands in this table.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "media/generic/generic_globals.h"
#include "media/generic/generic_routines.h"

namespace generic {

// ---- Effective state ----

UInt32 EffectiveMode(const G* g) {
    return g->hasModifierGraphicsMode ? g->modifierGraphicsMode : g->graphicsMode;
}
const RGBColor& EffectiveOpColor(const G* g) {
    return g->hasModifierGraphicsMode ? g->modifierOpColor : g->opColor;
}
SInt16 EffectiveBalance(const G* g) {
    return g->hasModifierBalance ? g->modifierBalance : g->balance;
}
SInt16 EffectiveVolume(const G* g) {
    // Integer division truncates toward zero, as the volume rule asks.
    return static_cast<SInt16>(static_cast<int32_t>(g->volume) * g->modifierVolume / 256);
}
bool TrackIsOpaque(const G* g) {
    const UInt32 mode = EffectiveMode(g) & ~UInt32{kDitherCopyMode};
    return !g->matte && (mode == kSrcCopyMode || mode == kNotSrcCopyMode);
}
bool Has(const G* g, UInt32 capability) {
    return (g->capabilities & capability) != 0;
}

void ClassifyMatrix(G* g) {
    const int16_t type = GetMatrixType(&g->trackMatrix);
    if (type == kIdentityMatrixType || type == kTranslateMatrixType) {
        g->matrixNeedsWarp = 0;
    } else if (type == kScaleMatrixType || type == kScaleTranslateMatrixType) {
        g->matrixNeedsWarp = g->trackMatrix.matrix[0][0] < 0 || g->trackMatrix.matrix[1][1] < 0;
    } else {
        g->matrixNeedsWarp = 1;
    }
}

void SetVisualProperty(G* g) {
    if (!g->track) return;
    const UInt8 nonSpatial = Has(g, kMediaHandlerCapDraws) ? 0 : 1;
    VYSetTrackProperty(g->track, kTrackPropertyClassVisual, kTrackPropertyNonSpatial, 1, &nonSpatial);
}

void ReportCompositingChanged(G* g) {
    if (g->track) TrackCompositingChanged(g->track);
}

}  // namespace generic

namespace {

using namespace generic;

bool IsBadSelector(ComponentResult r) {
    return r == kErrBadComponentSelector;
}

bool IsPanorama(ComponentInstance ci) {
    ComponentDescription d{};
    if (!ci || GetComponentInfo(ci, &d, nullptr, nullptr, nullptr) != noErr) return false;
    return d.componentType == kMediaHandlerComponentType && d.componentSubType == kPanoramaMediaSubType &&
           d.componentManufacturer == kPanoramaManufacturer;
}

OSErr CopyOfHandle(Handle src, Handle* copy) {
    *copy = nullptr;
    if (!src) return noErr;
    const Size size = GetHandleSize(src);
    Handle h = NewHandle(size);
    if (!h) return MemErrorOr(kErrMemFull);
    if (size > 0) std::memcpy(*h, *src, static_cast<size_t>(size));
    *copy = h;
    return noErr;
}

// ---- Standard selectors ----

ComponentResult Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    g->graphicsMode = kGenericDefaultGraphicsMode;
    g->opColor = {0x8000, 0x8000, 0x8000};
    g->modifierVolume = 0x100;
    g->nextChangeTime = -1;
    g->lastIdleTime = -1;
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType, &g->base) != noErr)
        return kErrCantOpenHandler;
    g->releaseMutex = VYMLCreateMutex();
    if (!g->releaseMutex) return kErrMemFull;
    g->alwaysReportDrawn = IsPanorama(self);
    SInt32 power = 0;
    g->powerManaged = Gestalt(FourCC("powr"), &power) == noErr && (power & 1);
    return noErr;
}

ComponentResult Close(G* g, ComponentInstance self) {
    if (!g) return noErr;
    // Whatever the completion procedures queued is given back to the base before it closes.
    DrainReleaseList(g, true, nullptr, nullptr);
    DisposeRgn(g->clip);
    DisposeRgn(g->clipSaveRgn);
    if (g->ownsIdleManager) VYIdleManagerDispose(g->idleManager);
    DisposeHandle(g->modifierTargets);
    DisposeHandle(g->inputTypes);
    DisposeRgn(g->modifierClip);
    DisposeGWorld(g->offscreen);
    DisposeHandle(g->imageDescription);
    DisposeHandle(g->mediaInfo);
    CloseComponent(g->base);
    VYMLDestroyMutex(g->releaseMutex);
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult Version(G*) {
    return static_cast<ComponentResult>(kGenericVersion);
}

ComponentResult Target(G* g, ComponentInstance target) {
    PassTargetOn(g->self, g->base, &g->target, target);
    g->alwaysReportDrawn = IsPanorama(g->target);
    return noErr;
}

// ---- Handler init and movie completion ----

ComponentResult HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType) {
    const ComponentResult r = MediaHandlerInit(g->base, media, dataRef, dataRefType);
    if (r != noErr) return r;
    GetMediaHandlerDescription(media, &g->mediaType, nullptr, nullptr);
    MediaCCSetChunkHeaderSize(g->base, static_cast<SInt32>(sizeof(GenericChunkHeader)), DataReadyProc,
                              reinterpret_cast<RefConType>(g));
    return r;
}

ComponentResult GetMovieComplete(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    if (!g->clipSaveRgn) {
        g->clipSaveRgn = NewRgn();
        if (!g->clipSaveRgn) return PWError() ? PWError() : kErrMemFull;
    }
    ComponentDescription d{};
    g->foreignTarget = GetComponentInfo(g->target, &d, nullptr, nullptr, nullptr) == noErr &&
                       d.componentSubType != g->mediaType;
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    for (int i = 0; i < 9; ++i)
        g->trackMatrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    g->targetMatrix = g->trackMatrix;
    // This host has no movie port, matte or input map to hand over in the record; they arrive
    // through the port-change, matte and input-map calls.
    g->volume = static_cast<SInt16>(LoadBE16(record + kMCVolume));
    g->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    g->nextChangeTime = -1;
    g->lastIdleTime = -1;
    // The toolbox sends no enable call for a track that starts enabled: take the track's state.
    if (g->track) g->enabled = GetTrackEnabled(g->track) ? 1 : 0;
    ClassifyMatrix(g);
    SetVisualProperty(g);
    if (ComponentResult r = MediaInitialize(g->target, record)) return r;
    g->offscreenDirty = 1;
    RefreshSegment(g);
    const ComponentResult r = MediaGetMovieComplete(g->base, record);
    MediaReferencesChanged(g->target);
    return r;
}

// ---- Calls passed through on their way to the target ----

ComponentResult PreRoll(G* g, TimeValue time, Fixed rate) {
    const ComponentResult r = MediaPreRoll(g->base, time, rate);
    if (r == noErr) MediaPreroll(g->target, time, rate);
    return r;
}

ComponentResult SetVolume(G* g, SInt16 volume) {
    g->volume = volume;
    MediaGSetVolume(g->target, EffectiveVolume(g));
    return noErr;
}

ComponentResult LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags) {
    std::atomic_ref<SInt8>(g->loadIntoRamState).store(flags < 0 ? -1 : 1);
    return MediaLoadIntoRam(g->base, time, duration, flags);
}

ComponentResult LoadIntoRamComplete(G* g) {
    // The base waits here for the reads still out; they belong to the load and are reported.
    const ComponentResult r = MediaLoadIntoRamComplete(g->base);
    std::atomic_ref<SInt8>(g->loadIntoRamState).store(0);
    return r;
}

ComponentResult NextInterestingTime(G* g, SInt16 flags, TimeValue time, Fixed rate, TimeValue* interesting,
                                    TimeValue* duration, TimeValue searchTime) {
    if (flags & kNextTimeStep) {
        const ComponentResult r = MediaGetNextStepTime(g->target, flags, time, interesting, rate);
        if (!IsBadSelector(r)) return r;
    }
    return MediaNextInterestingTime(g->base, flags, time, rate, interesting, duration, searchTime);
}

ComponentResult NextInterestingTime64(G* g, Boolean displayTimes, SInt16 flags, const TimeValue64* time,
                                      Fixed rate, TimeValue64* interesting, TimeValue64* duration,
                                      const TimeValue64* searchTime) {
    // The step call is 32-bit: a time beyond that is left to the base's 64-bit answer.
    if ((flags & kNextTimeStep) && time && *time >= INT32_MIN && *time <= INT32_MAX) {
        TimeValue step = 0;
        const ComponentResult r =
            MediaGetNextStepTime(g->target, flags, static_cast<TimeValue>(*time), &step, rate);
        if (r == noErr && interesting) *interesting = step;
        if (!IsBadSelector(r)) return r;
    }
    return MediaNextInterestingTime64(g->base, displayTimes, flags, time, rate, interesting, duration,
                                      searchTime);
}

ComponentResult MediaTimeScaleChanged(G* g, TimeScale scale) {
    MediaSetMediaTimeScale(g->target, scale);
    return MediaMediaTimeScaleChanged(g->base, scale);
}

ComponentResult GetStatus(G* g, ComponentResult* status) {
    if (status) *status = 0;
    const ComponentResult r = CallComponent(g->base, kMediaGetStatusSelect, status);
    if (r == noErr && status && *status == 0) return MediaGGetStatus(g->target, status);
    return r;
}

ComponentResult CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler) {
    const ComponentResult r = MediaCompareForCopy(g->base, canCopy, other, otherHandler);
    if (r == noErr && canCopy && *canCopy) MediaCompare(g->target, canCopy, other, otherHandler);
    return r;
}

ComponentResult CopySettingsFromComponent(G* g, ComponentInstance other) {
    SInt32 mode = 0;
    RGBColor color = g->opColor;
    if (MediaGetGraphicsMode(other, &mode, &color) == noErr) MediaSetGraphicsMode(g->target, mode, &color);
    SInt16 balance = 0;
    if (MediaGetSoundBalance(other, &balance) == noErr) MediaSetSoundBalance(g->target, balance);
    if (OwnedHandle info{NewHandle(0)}) {
        if (MediaPutMediaInfo(other, info.get()) == noErr) MediaGetMediaInfo(g->target, info.get());
    }
    return noErr;
}

ComponentResult IsTrackOpaque(G* g, UInt8* opaque) {
    if (!opaque) return kErrParam;
    *opaque = TrackIsOpaque(g) ? 1 : 0;
    return MediaGetTrackOpaque(g->target, opaque);
}

ComponentResult GetNextSpatialChange(G* g, TimeValue* when) {
    if (!Has(g, kMediaHandlerCapDraws)) return noErr;
    return MediaGetNextBoundsChange(g->target, when);
}

ComponentResult GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime) {
    if (!Has(g, kMediaHandlerCapDraws)) {
        if (rgn) SetEmptyRgn(rgn);
        return noErr;
    }
    const ComponentResult r = MediaGetSrcRgn(g->target, rgn, atMediaTime);
    if (g->hasModifierClip && g->modifierClip && rgn) {
        if (IsBadSelector(r)) {
            CopyRgn(g->modifierClip, rgn);
        } else {
            SectRgn(rgn, g->modifierClip, rgn);
        }
    }
    return r;
}

ComponentResult SetPlayHints(G* g, SInt32 hints, SInt32 mask) {
    const auto h = static_cast<UInt32>(hints), m = static_cast<UInt32>(mask);
    if (m & kGenericHintAllowIdleSleep) g->allowIdleSleep = (h & kGenericHintAllowIdleSleep) ? 1 : 0;
    if (MediaSetPlayHints(g->base, hints, mask) != noErr) return noErr;
    g->playHints = (g->playHints & ~m) | (h & m);
    MediaSetHints(g->target, static_cast<SInt32>(g->playHints | g->offscreenHint));
    return noErr;
}

ComponentResult GetPlayHints(G* g, SInt32* hints) {
    SInt32 baseHints = 0;
    MediaGetPlayHints(g->base, &baseHints);
    if (hints) *hints = baseHints | static_cast<SInt32>(g->playHints);
    return noErr;
}

ComponentResult SetSampleDescription(G* g, SInt32 index, Handle description) {
    const ComponentResult r = MediaSetSampleDescription(g->base, index, description);
    if (r == noErr) {
        g->needsRedraw = 1;
        MediaSampleDescriptionChanged(g->target, index);
    }
    return r;
}

ComponentResult SetPropertyAtom(G* g, Handle atoms) {
    const ComponentResult r = MediaSetPropertyAtom(g->base, atoms);
    if (r == noErr) MediaTrackPropertyAtomChanged(g->target);
    return r;
}

// Media time tables: the target's new form, its old form (only for one data reference), then the
// base's; the first answer other than bad-selector stands.
ComponentResult MakeTimeTable(G* g, Handle table, TimeValue start, TimeValue end, TimeValue increment,
                              SInt16 first, SInt16 last, SInt32* skew, SInt32* oldCount) {
    ComponentResult r = MediaMakeMediaTimeTable(g->target, table, start, end, increment, first, last, skew);
    if (!IsBadSelector(r)) return r;
    if (first == 1 && last == 1) {
        SInt32 count = 0, oldSkew = 0;
        r = MediaMakeMediaTimeTableOld(g->target, table, start, end, increment, &count, &oldSkew);
        if (!IsBadSelector(r)) {
            if (oldCount) *oldCount = count;
            return r;
        }
    }
    return MediaMakeMediaTimeTablePriv(g->base, table, start, end, increment, first, last, skew);
}

ComponentResult MakeMediaTimeTablePriv(G* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 first, SInt16 last, SInt32* skew) {
    return MakeTimeTable(g, table, start, end, increment, first, last, skew, nullptr);
}

ComponentResult MakeMediaTimeTable64Priv(G* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 first, SInt16 last, SInt32* skew) {
    ComponentResult r = MediaMakeMediaTimeTable64(g->target, table, start, end, increment, first, last, skew);
    if (!IsBadSelector(r)) return r;
    if (!table) return kErrParam;
    Handle work = NewHandle(4);
    if (!work) return kErrBadComponentSelector;
    SInt32 oldCount = -1;
    r = MakeTimeTable(g, work, start, end, increment, first, last, skew, &oldCount);
    if (r == noErr) {
        int64_t count = 0;
        if (oldCount >= 0) {
            count = oldCount;
        } else if (skew) {
            count = (int64_t{last} - first + 1) * *skew;
        }
        const int64_t available = GetHandleSize(work) / 4;
        // Never read past what the table builder left in the work handle.
        if (count < 0) count = 0;
        if (count > available) count = available;
        SetHandleSize(table, static_cast<Size>(count * 8));
        r = MemError();
        if (r == noErr) {
            const auto* in = reinterpret_cast<const SInt32*>(*work);
            auto* out = reinterpret_cast<SInt64*>(*table);
            for (int64_t i = 0; i < count; ++i)
                out[i] = in[i];
        }
    }
    DisposeHandle(work);
    return r;
}

ComponentResult GetLoadState(G* g, SInt32* state) {
    if (!state) return kErrParam;
    SInt32 baseState = 100000;
    if (MediaGetLoadState(g->base, &baseState) != noErr) baseState = 100000;
    SInt32 targetState = 0;
    if (MediaGetMediaLoadState(g->target, &targetState) == noErr)
        baseState = std::min(baseState, targetState);
    *state = baseState;
    return noErr;
}

ComponentResult GetLatency(G* g, TimeRecord* latency) {
    if (!latency) return kErrParam;
    return MediaGGetLatency(g->target, latency);
}

ComponentResult SetVisualContext(G* g, void* context) {
    return MediaGSetVisualContext(g->target, context);
}
ComponentResult GetVisualContext(G* g, void** context) {
    return MediaGGetVisualContext(g->target, context);
}
ComponentResult SetParentAudioContext(G* g, void* context) {
    return MediaGSetParentAudioContext(g->target, context);
}
ComponentResult GetAudioContext(G* g, void** context) {
    return MediaGGetAudioContext(g->target, context);
}

ComponentResult SetForceSrcCopy(G* g, Boolean on) {
    const UInt8 want = on ? 1 : 0;
    if (want == g->forceSourceCopy) return noErr;
    g->forceSourceCopy = want;
    ++g->graphicsModeNesting;
    if (want) {
        g->hasModifierGraphicsMode = 1;
        MediaSetGraphicsMode(g->target, kSrcCopyMode, &g->opColor);
    } else {
        g->hasModifierGraphicsMode = 0;
        MediaSetGraphicsMode(g->target, static_cast<SInt32>(g->graphicsMode), &g->opColor);
    }
    --g->graphicsModeNesting;
    return noErr;
}

// ---- Defaults of the derived-handler protocol ----

ComponentResult DefGetMediaInfo(G* g, Handle info) {
    DisposeHandle(g->mediaInfo);
    g->mediaInfo = nullptr;
    return CopyOfHandle(info, &g->mediaInfo);
}

ComponentResult DefPutMediaInfo(G* g, Handle info) {
    if (!info) return kErrParam;
    const Size size = g->mediaInfo ? GetHandleSize(g->mediaInfo) : 0;
    SetHandleSize(info, size);
    if (OSErr err = MemError()) return err;
    if (size > 0) std::memcpy(*info, *g->mediaInfo, static_cast<size_t>(size));
    return noErr;
}

ComponentResult DefSetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    const bool opaqueBefore = TrackIsOpaque(g);
    const auto m = static_cast<UInt32>(mode);
    if (m != g->graphicsMode && g->media) BumpMediaSeed(g->media);
    if (g->graphicsModeNesting == 0) {
        g->graphicsMode = m;
        if (color) g->opColor = *color;
    } else {
        g->modifierGraphicsMode = m;
        if (color) g->modifierOpColor = *color;
    }
    if (opaqueBefore != TrackIsOpaque(g)) {
        g->offscreenDirty = 1;
        ReportCompositingChanged(g);
    }
    g->needsRedraw = 1;
    g->offscreenSample = 0;
    g->lastIdledSample = 0;
    return noErr;
}

ComponentResult DefGetGraphicsMode(G* g, SInt32* mode, RGBColor* color) {
    if (mode) *mode = static_cast<SInt32>(g->graphicsMode);
    if (color) *color = g->opColor;
    return noErr;
}

ComponentResult DefSetSoundBalance(G* g, SInt16 balance) {
    if (g->balanceNesting == 0) g->balance = balance;
    return noErr;
}

ComponentResult DefGetSoundBalance(G* g, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = g->balance;
    return noErr;
}

ComponentResult DefHasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    *has = 0;
    if (characteristic == FourCC("eyes") || characteristic == FourCC("step")) {
        *has = Has(g, kMediaHandlerCapDraws);
    } else if (characteristic == FourCC("vsnd")) {
        *has = Has(g, kMediaHandlerCapDraws) &&
               !Has(g, kMediaHandlerCapNeverFeedsVideo | kMediaHandlerCapNoModifierSource);
    } else if (characteristic == FourCC("actn") || characteristic == FourCC("nonl")) {
        OwnedAtomContainer atoms;
        if (MediaGetPropertyAtom(g->base, atoms.out()) == noErr && atoms) {
            auto firstByteOf = [&](VYAtomType type, Boolean* out) {
                VYAtom child = VYFindChildByIndex(atoms.get(), kParentAtomIsContainer, type, 1, nullptr);
                if (!child) return;
                UInt8 byte = 0;
                if (VYCopyAtomDataToPtr(atoms.get(), child, true, 1, &byte, nullptr) == noErr) *out = byte;
            };
            if (characteristic == FourCC("nonl")) firstByteOf(FourCC("nonl"), has);
            firstByteOf(105, has);
        }
    }
    return noErr;
}

ComponentResult DefGetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    Str255 language{};
    if (actualLanguage && GetComponentIndString(g->self, language, kGenericStringListID, 1) == noErr) {
        SInt32 value = 0;
        for (int i = 1; i <= language[0] && language[i] >= '0' && language[i] <= '9'; ++i)
            value = value * 10 + (language[i] - '0');
        *actualLanguage = value;
    }
    if (name) return GetComponentIndString(g->self, name, kGenericStringListID, 2);
    return noErr;
}

// The clip handed to the target is a copy the target owns; without a derived handler that takes
// it, it ends here.
ComponentResult DefSetClip(G*, RgnHandle clip) {
    DisposeRgn(clip);
    return noErr;
}

ComponentResult DefSetGWorlds(G* g, CGrafPtr port, GDHandle device, GWorldPtr offscreen, GDHandle offDevice) {
    if (offscreen) return MediaSetGWorld(g->target, offscreen, offDevice);
    return MediaSetGWorld(g->target, port, device);
}

ComponentResult DefFixSampleDescription(G* g, SInt32 index, Handle description) {
    return MediaSetSampleDescription(g->target, index, description);
}

ComponentResult DefGetEffectiveVolume(G* g, SInt16* volume) {
    if (!volume) return kErrParam;
    const SInt16 v = EffectiveVolume(g);
    *volume = v == 255 ? 256 : v;
    return noErr;
}

ComponentResult DefGetEffectiveSoundBalance(G* g, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = EffectiveBalance(g);
    return noErr;
}

ComponentResult DefGetMediaLoadState(G*, SInt32* state) {
    if (!state) return kErrParam;
    *state = 100000;
    return noErr;
}

// ---- The table ----

// clang-format off
constexpr SelectorEntry kGenericSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaHandlerInit, HandlerInit),
    ROW(MediaMoviesTask, GenericMoviesTask),
    ROW(MediaShowSample, GenericShowSample),
    ROW(MediaPreRoll, PreRoll),
    ROW(MediaUpdateMovie, UpdateMovie),
    ROW(MediaEnable, Enable),
    ROW(MediaTimeChanged, TimeChanged),
    ROW(MediaRateChanged, RateChanged),
    ROW(MediaSetVolume, SetVolume),
    ROW(MediaLoadIntoRam, LoadIntoRam),
    ROW(MediaLoadIntoRamComplete, LoadIntoRamComplete),
    ACCEPT(MediaPerformance),
    ROW(MediaDimensionChanged, DimensionChanged),
    ROW(MediaClipChanged, ClipChanged),
    ROW(MediaMatrixChanged, MatrixChanged),
    ROW(MediaGWorldChanged, GWorldChanged),
    ROW(MediaNextInterestingTime, NextInterestingTime),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime),
    ROW(MediaGetMovieComplete, GetMovieComplete),
    ROW(MediaGetStatus, GetStatus),
    ROW(MediaMovieTimeScaleChanged, MovieTimeScaleChanged),
    ROW(MediaCompareForCopy, CompareForCopy),
    ROW(MediaCopySettingsFromComponent, CopySettingsFromComponent),
    ROW(MediaIsTrackOpaque, IsTrackOpaque),
    ROW(MediaSetActiveSegment, SetActiveSegment),
    ROW(MediaSetMatteReference, SetMatteReference),
    ROW(MediaGetNextSpatialChange, GetNextSpatialChange),
    ROW(MediaGetSrcSpatialRgn, GetSrcSpatialRgn),
    ROW(MediaSetPlayHints, SetPlayHints),
    ROW(MediaGetPlayHints, GetPlayHints),
    ROW(MediaSetSampleDescription, SetSampleDescription),
    ROW(MediaSetPropertyAtom, SetPropertyAtom),
    ROW(MediaGetMediaMatrix, GetMediaMatrix),
    ROW(MediaTrackInputMapChanged, TrackInputMapChanged),
    ROW(MediaReferencesChanged, ReferencesChangedRoutine),
    ROW(MediaSetSoundLocalization, SetSoundLocalization),
    ROW(MediaMakeMediaTimeTablePriv, MakeMediaTimeTablePriv),
    ROW(MediaGetLoadState, GetLoadState),
    ROW(MediaGetLatency, GetLatency),
    ROW(MediaGetIdleManager, GetIdleManager),
    ROW(MediaSetIdleManager, SetIdleManager),
    ROW(MediaSetVisualContext, SetVisualContext),
    ROW(MediaGetVisualContext, GetVisualContext),
    ROW(MediaSetParentAudioContext, SetParentAudioContext),
    ROW(MediaGetAudioContext, GetAudioContext),
    ROW(MediaNextInterestingTime64, NextInterestingTime64),
    ROW(MediaSetForceSrcCopyTransferMode, SetForceSrcCopy),
    ROW(MediaMakeMediaTimeTable64Priv, MakeMediaTimeTable64Priv),
    // 0x4xx
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle),
    ROW(MediaCCUnlockChunkH, CCUnlockChunkH),
    ROW(MediaCCReleaseAndForgetChunkH, CCReleaseAndForgetChunkH),
    // 0x5xx: services and defaults for derived handlers
    ACCEPT(MediaInitialize),
    ROW(MediaSetHandlerCapabilities, SetHandlerCapabilities),
    ACCEPT(MediaIdle),
    ROW(MediaGetMediaInfo, DefGetMediaInfo),
    ROW(MediaPutMediaInfo, DefPutMediaInfo),
    ACCEPT(MediaSetActive), ACCEPT(MediaSetRate), ACCEPT(MediaGGetStatus), ACCEPT(MediaTrackEdited), ACCEPT(MediaSetMediaTimeScale), ACCEPT(MediaSetMovieTimeScale),
    ACCEPT(MediaSetGWorld), ACCEPT(MediaSetDimensions),
    ROW(MediaSetClip, DefSetClip),
    ACCEPT(MediaSetMatrix), ACCEPT(MediaGetTrackOpaque),
    ROW(MediaSetGraphicsMode, DefSetGraphicsMode),
    ROW(MediaGetGraphicsMode, DefGetGraphicsMode),
    ACCEPT(MediaGSetVolume),
    ROW(MediaSetSoundBalance, DefSetSoundBalance),
    ROW(MediaGetSoundBalance, DefGetSoundBalance),
    ACCEPT(MediaGetNextBoundsChange), ACCEPT(MediaGetSrcRgn), ACCEPT(MediaPreroll), ACCEPT(MediaSampleDescriptionChanged),
    ROW(MediaHasCharacteristic, DefHasCharacteristic),
    ACCEPT(MediaGetOffscreenBufferSize), ACCEPT(MediaSetHints),
    ROW(MediaGetName, DefGetName),
    ROW(MediaForceUpdate, ForceUpdate),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData),
    ROW(MediaGetSampleDataPointer, GetSampleDataPointer),
    ROW(MediaReleaseSampleDataPointer, ReleaseSampleDataPointer),
    ROW(MediaSetGWorlds, DefSetGWorlds),
    ROW(MediaFixSampleDescription, DefFixSampleDescription),
    ROW(MediaGetEffectiveVolume, DefGetEffectiveVolume),
    ROW(MediaGetEffectiveSoundBalance, DefGetEffectiveSoundBalance),
    ROW(MediaGetMediaLoadState, DefGetMediaLoadState),
};
// clang-format on

constexpr SelectorRange kGenericRanges[] = {{0x7a}, {0}, {0}, {0}, {0x12}, {0x7e}};
constexpr SelectorTable kGenericTable{kGenericSelectors, 6, kGenericRanges};

}  // namespace

ComponentResult GenericComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGenericTable, &GenericGlobals::base>(params, storage);
}
