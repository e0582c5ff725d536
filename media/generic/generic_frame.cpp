// The generic base media handler's frame: its effective state, its instance's life (Open,
// Close, Version, Target), HandlerInit and movie completion.
#include <algorithm>
#include <atomic>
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
    // The modifier replaces the track's value and is not combined with it. Mode and colour hang on
    // the same flag, so they always come from the same source.
    return g->hasModifierGraphicsMode ? g->modifierGraphicsMode : g->graphicsMode;
}
const RGBColor& EffectiveOpColor(const G* g) {
    return g->hasModifierGraphicsMode ? g->modifierOpColor : g->opColor;
}
SInt16 EffectiveBalance(const G* g) {
    return g->hasModifierBalance ? g->modifierBalance : g->balance;
}
// With a volume of -3 and a modifier of 128 the product is -384, which division turns into -1; a
// right shift would give -2.
SInt16 EffectiveVolume(const G* g) {
    // Integer division truncates toward zero, as the volume rule asks.
    return static_cast<SInt16>(static_cast<int32_t>(g->volume) * g->modifierVolume / 256);
}
bool TrackIsOpaque(const G* g) {
    // The dither flag is masked off first, so a dithered source copy still counts as opaque. A
    // matte makes the track non-opaque in any mode.
    const UInt32 mode = EffectiveMode(g) & ~UInt32{kDitherCopyMode};
    return !g->matte && (mode == kSrcCopyMode || mode == kNotSrcCopyMode);
}
bool Has(const G* g, UInt32 capability) {
    // One matching bit is enough when several are passed, so a caller that needs them all has to
    // test each one.
    return (g->capabilities & capability) != 0;
}

void ClassifyMatrix(G* g) {
    const int16_t type = GetMatrixType(&g->trackMatrix);
    if (type == kIdentityMatrixType || type == kTranslateMatrixType) {
        g->matrixNeedsWarp = 0;
    } else if (type == kScaleMatrixType || type == kScaleTranslateMatrixType) {
        // A plain scale needs a warp only when it mirrors: a horizontal factor of -1 sets the
        // flag, a factor of 2 does not. Any matrix beyond scaling and moving sets it below.
        g->matrixNeedsWarp = g->trackMatrix.matrix[0][0] < 0 || g->trackMatrix.matrix[1][1] < 0;
    } else {
        g->matrixNeedsWarp = 1;
    }
}

void SetVisualProperty(G* g) {
    // There is no track until GetMovieComplete has read the record, which is why that routine
    // calls this again once it has one.
    if (!g->track) return;
    const UInt8 nonSpatial = Has(g, kMediaHandlerCapDraws) ? 0 : 1;
    VYSetTrackProperty(g->track, kTrackPropertyClassVisual, kTrackPropertyNonSpatial, 1, &nonSpatial);
}

void ReportCompositingChanged(G* g) {
    if (g->track) TrackCompositingChanged(g->track);
}

}  // namespace generic

using namespace generic;

namespace {

bool IsPanorama(ComponentInstance ci) {
    ComponentDescription d{};
    // A component that cannot be described counts as not being a panorama handler.
    if (!ci || GetComponentInfo(ci, &d, nullptr, nullptr, nullptr) != kErrNone) return false;
    return d.componentType == kMediaHandlerComponentType && d.componentSubType == kPanoramaMediaSubType &&
           d.componentManufacturer == kPanoramaManufacturer;
}

}  // namespace

namespace generic {

// ---- Standard selectors ----

VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The instance is its own target until Target names another, so calls of the derived-handler
    // protocol arrive at the defaults and the target is never null.
    g->target = self;
    g->graphicsMode = kGenericDefaultGraphicsMode;
    g->opColor = {0x8000, 0x8000, 0x8000};
    // 0x100 stands for a factor of one: EffectiveVolume multiplies by it and divides by 256. Left
    // at zero it would mute the track.
    g->modifierVolume = 0x100;
    // Minus one marks both times as unset, since zero is a valid media time.
    g->nextChangeTime = -1;
    g->lastIdleTime = -1;
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType, &g->base) != kErrNone)
        return kErrCantOpenHandler;
    g->releaseMutex = VYMLCreateMutex();
    if (!g->releaseMutex) return kErrMemFull;
    g->alwaysReportDrawn = IsPanorama(self);
    SInt32 power = 0;
    // Both have to hold: the system answers the query and the lowest bit of the answer is set.
    g->powerManaged = Gestalt(FourCC("powr"), &power) == kErrNone && (power & 1);
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // Whatever the completion procedures queued is given back to the base before it closes.
    DrainReleaseList(g, true, nullptr, nullptr);
    DisposeRgn(g->clip);
    DisposeRgn(g->clipSaveRgn);
    // An idle manager that was handed in belongs to someone else and is left alone.
    if (g->ownsIdleManager) VYIdleManagerDispose(g->idleManager);
    DisposeHandle(g->modifierTargets);
    DisposeHandle(g->inputTypes);
    DisposeRgn(g->modifierClip);
    DisposeGWorld(g->offscreen);
    DisposeHandle(g->imageDescription);
    DisposeHandle(g->mediaInfo);
    // HandlerInit gave the base a pointer to these globals for DataReadyProc, so the base has to
    // be closed before the mutex and the globals go.
    CloseComponent(g->base);
    VYMLDestroyMutex(g->releaseMutex);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) {
    return static_cast<VYStatus>(kGenericVersion);
}

VYStatus Target(G* g, ComponentInstance target) {
    PassTargetOn(g->self, g->base, &g->target, target);
    // Open judged the instance itself. The handler now on top decides, so the answer is worked out
    // again for each new target.
    g->alwaysReportDrawn = IsPanorama(g->target);
    return kErrNone;
}

// ---- Handler init and movie completion ----

VYStatus HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType) {
    const VYStatus r = MediaHandlerInit(g->base, media, dataRef, dataRefType);
    if (r != kErrNone) return r;
    // Kept for GetMovieComplete, which compares it with the subtype of the target.
    GetMediaHandlerDescription(media, &g->mediaType, nullptr, nullptr);
    // The base calls DataReadyProc with the globals as its reference, and the size it is given
    // makes room for a GenericChunkHeader with each chunk. A change to that struct is followed
    // here through sizeof.
    MediaCCSetChunkHeaderSize(g->base, static_cast<SInt32>(sizeof(GenericChunkHeader)), DataReadyProc,
                              reinterpret_cast<RefConType>(g));
    return r;
}

VYStatus GetMovieComplete(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // Made once and kept until Close, so a second call does not leak the first region.
    if (!g->clipSaveRgn) {
        g->clipSaveRgn = NewRgn();
        if (!g->clipSaveRgn) return PWError() ? PWError() : kErrMemFull;
    }
    ComponentDescription d{};
    // A target whose description cannot be read does not count as foreign. An instance that is its
    // own target does, unless the media type equals its own subtype.
    g->foreignTarget = GetComponentInfo(g->target, &d, nullptr, nullptr, nullptr) == kErrNone &&
                       d.componentSubType != g->mediaType;
    // The record is a run of big-endian bytes holding tokens instead of pointers, so each field is
    // loaded by offset and the tokens are turned back into references.
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // The nine values lie row by row, four bytes each: i = 5 is read at offset 20 and goes to row
    // 1, column 2.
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
    // Needs the matrix and, in the next call, the track, so both follow the loading of the record
    // and come before the target is initialised.
    ClassifyMatrix(g);
    SetVisualProperty(g);
    // A target that refuses ends the call here, before the base is told that the movie is
    // complete.
    if (VYStatus r = MediaInitialize(g->target, record)) return r;
    // ... and so does the target, as an enable call would have told it.
    if (g->enabled) MediaSetActive(g->target, true);
    g->offscreenDirty = 1;
    RefreshSegment(g);
    const VYStatus r = MediaGetMovieComplete(g->base, record);
    // Sent last, when target and base both have the record, and also after a failure of the base,
    // whose result is the one returned.
    MediaReferencesChanged(g->target);
    return r;
}

}  // namespace generic
