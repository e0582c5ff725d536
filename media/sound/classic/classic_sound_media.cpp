// The classic sound media handler: its selector table, registration and dispatch entry. The
// routines are in the folder's other files (classic_routines.h).
#include "media/sound/classic/classic_sound.h"

#include "host/components/dispatch.h"
#include "media/sound/classic/classic_queue.h"

namespace {

using namespace sound1;

// clang-format off
constexpr SelectorEntry kSound1Selectors[] = {
    ROW(ComponentSetComponentProperty, SetComponentProperty),
    ROW(ComponentGetComponentProperty, GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, GetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaHandlerInit, HandlerInit),
    ROW(MediaMoviesTask, MoviesTask),
    ROW(MediaPreRoll, PreRoll),
    ROW(MediaEnable, Enable),
    ROW(MediaTimeChanged, TimeChanged),
    ROW(MediaRateChanged, RateChanged),
    ROW(MediaSetVolume, SetVolume),
    ROW(MediaLoadIntoRam, LoadIntoRam),
    ROW(MediaLoadIntoRamComplete, LoadIntoRamComplete),
    ROW(MediaAddSampleReference, AddSampleReference),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime),
    ROW(MediaGetMovieComplete, GetMovieComplete),
    ROW(MediaGetPreRollTime, GetPreRollTime),
    ROW(MediaGetStatus, GetStatus),
    ROW(MediaMovieTimeScaleChanged, MovieTimeScaleChanged),
    ROW(MediaCompareForCopy, CompareForCopy),
    ROW(MediaCopySettingsFromComponent, CopySettingsFromComponent),
    ROW(MediaGetPlayBackAbility, GetPlayBackAbility),
    ROW(MediaSetActiveSegment, SetActiveSegment),
    ROW(MediaGetCurrentSampleTrackTime, GetCurrentSampleTrackTime),
    ROW(MediaPreRollComplete, PreRollComplete),
    ROW(MediaSetPlayHints, SetPlayHints),
    ROW(MediaGetPreferredChunkSize, GetPreferredChunkSize),
    ROW(MediaAddSampleReferencesS, AddSampleReferencesS),
    ROW(MediaGetScheduleAheadTime, GetScheduleAheadTime),
    ROW(MediaTrackInputMapChanged, TrackInputMapChanged),
    ROW(MediaReferencesChanged, ReferencesChanged),
    ACCEPT(MediaSetSoundLocalization),
    ROW(MediaGetPrivateInfo, GetPrivateInfo),
    ROW(MediaGetIdleManager, GetIdleManager),
    ROW(MediaSetIdleManager, SetIdleManager),
    // 0x1xx
    ROW(SoundMediaGetPerformanceStats, GetPerformanceStats),
    ROW(SoundMediaSetPerformanceStats, SetPerformanceStats),
    // 0x2xx
    ROW(MediaSetDataHandler, SetDataHandler),
    // 0x3xx
    ROW(MediaSTMediaTimeToSampleNum, STMediaTimeToSampleNum),
    ROW(MediaSTGetSampleData, STGetSampleData),
    ROW(MediaSTGetSampleQuanta, STGetSampleQuanta),
    ROW(MediaSTAddSampleReferencesS64, STAddSampleReferencesS64),
    ROW(MediaSTGetSampleReferencesS64, STGetSampleReferencesS64),
    ROW(MediaSTAdjustSizeOfSamples, STAdjustSizeOfSamples),
    ROW(MediaSTGetSizeOfSamples64, STGetSizeOfSamples64),
    ROW(MediaSTGetSampleQuantaAdjustment, STGetSampleQuantaAdjustment),
    ROW(MediaSTCopyMutableSampleTable, STCopyMutableSampleTable),
    ROW(MediaSTAddSampleTable, STAddSampleTable),
    // 0x4xx
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle),
    ROW(MediaCCUnlockChunkH, CCUnlockChunkH),
    ROW(MediaCCReleaseAndForgetChunkH, CCReleaseAndForgetChunkH),
    // 0x5xx
    ROW(MediaSetSoundBalance, SetSoundBalance),
    ROW(MediaGetSoundBalance, GetSoundBalance),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaGetName, GetName),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData),
    ROW(MediaGetClock, GetClock),
    ROW(MediaSetSoundOutputComponent, SetSoundOutputComponent),
    ROW(MediaGetSoundOutputComponent, GetSoundOutputComponent),
    ROW(MediaCurrentMediaQueuedData, CurrentMediaQueuedData),
    ROW(MediaGetEffectiveVolume, GetEffectiveVolume),
    ROW(MediaGetSoundLevelMeteringEnabled, GetSoundLevelMeteringEnabled),
    ROW(MediaSetSoundLevelMeteringEnabled, SetSoundLevelMeteringEnabled),
    ROW(MediaGetSoundLevelMeterInfo, GetSoundLevelMeterInfo),
    ROW(MediaGetEffectiveSoundBalance, GetEffectiveSoundBalance),
    ROW(MediaGetSoundEqualizerBands, GetSoundEqualizerBands),
    ROW(MediaSetSoundEqualizerBands, SetSoundEqualizerBands),
    ROW(MediaGetSoundEqualizerBandLevels, GetSoundEqualizerBandLevels),
    ROW(MediaSetSoundBassAndTreble, SetSoundBassAndTreble),
    ROW(MediaGetSoundBassAndTreble, GetSoundBassAndTreble),
    ROW(MediaTimeBaseChanged, TimeBaseChanged),
    ROW(MediaGetPublicInfo, GetPublicInfo),
};
// clang-format on

// Six ranges of 256, each as long as its last listed selector needs.
constexpr SelectorRange kSound1Ranges[] = {{0x61}, {0x05}, {0x04}, {0x35}, {0x12}, {0x66}};
constexpr SelectorTable kSound1Table{kSound1Selectors, 13, kSound1Ranges};

constexpr const char* kSound1Strings[] = {"0", "Sound"};
constexpr ComponentStringListSpec kSound1StringLists[] = {{kSound1StringListID, kSound1Strings}};

}  // namespace

constinit const ComponentRegistration kClassicSoundMediaHandlerRegistration{
    .description = {kClassicSoundMediaType, kClassicSoundMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = Sound1ComponentDispatch,
    .name = "Classic Sound Media Handler",
    .info = "Plays sound tracks through a sound channel",
    .version = kSound1Version,
    .stringLists = kSound1StringLists,
    .sourceFolder = "media/sound/classic",
};

VYStatus Sound1ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSound1Table, &Sound1Instance::base>(params, storage);
}
