// The generic base media handler ('mhlr'/'gnrc'): its selector table, registration and
// dispatch entry. The routines are in the other files of this folder, behind
// generic_routines.h.
#include "host/components/dispatch.h"
#include "media/generic/generic_routines.h"

namespace {

using namespace generic;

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
    ROW(MediaUpdateMovie, generic::UpdateMovie),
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
// The routines named in the rows call the target, and Open makes an instance its own target, so
// such a call can come straight back to this table. SetVolume, for example, calls MediaGSetVolume
// on the target and ends at that row until a derived handler takes over. A routine must therefore
// not call the target with the selector it is itself serving: an instance that is its own target
// would recurse without end. The table is also a template argument of the dispatcher below, so it
// has to be fixed at compile time.
constexpr SelectorTable kGenericTable{kGenericSelectors, 6, kGenericRanges};

// The generic media handler's strings: the language of its name (0, English) and the name.
constexpr const char* kGenericStrings[] = {"0", "Generic"};
// The order of the strings matters, because DefGetName asks for them by position, counting from 1:
// string 1 is read as decimal digits for the language and string 2 is the name. If they were
// swapped, the digit loop would stop at the G and still give language 0, while the name would come
// out as "0". A new string belongs at the end, so that these two keep their positions.
constexpr ComponentStringListSpec kGenericStringLists[] = {{kGenericStringListID, kGenericStrings}};

}  // namespace

// Constinit makes the compiler reject an initialiser that would have to run at start-up, so the
// registration is complete before dynamic initialisation begins and does not depend on the order
// of the source files. The version is the same constant that Version returns, so one change of
// kGenericVersion moves both. The string lists are what DefGetName reads through
// GetComponentIndString, with the instance itself as the component.
constinit const ComponentRegistration kGenericMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kGenericMediaHandlerSubType, kVistrelManufacturer, 0, 0},
    .entry = GenericComponentDispatch,
    .name = "Generic Media Handler",
    .info = "Base of the media handlers without a sample table of their own",
    .version = kGenericVersion,
    .stringLists = kGenericStringLists,
    .sourceFolder = "media/generic",
};

// The storage is the globals block that Open creates, and the member pointer tells the dispatcher
// where in it the base instance is kept. Open has no globals to work on yet, which is why it
// ignores its first argument and makes them itself. Close accepts null globals for an instance
// that never got that far. The other routines use the globals without a test, so they rely on an
// Open that succeeded.
VYStatus GenericComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGenericTable, &GenericGlobals::base>(params, storage);
}
