// The routines of the classic sound media handler, each taking the instance record first.
#pragma once

#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "media/sound/classic/classic_sound.h"

namespace sound1 {

using S = Sound1Instance;

// ---- The frame (classic_frame.cpp) ----
ComponentResult Open(S*, ComponentInstance self);
ComponentResult Close(S* s, ComponentInstance self);
ComponentResult Version(S*);
ComponentResult Target(S* s, ComponentInstance target);
ComponentResult GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags);
ComponentResult GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, void* value, ByteCount* sizeOut);
ComponentResult SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, const void* value);
ComponentResult HandlerInit(S* s, Media media, Handle dataRef, OSType dataRefType);
ComponentResult Enable(S* s, Boolean enable);
ComponentResult LoadIntoRam(S* s, TimeValue time, TimeValue duration, SInt32 flags);
ComponentResult LoadIntoRamComplete(S* s);
ComponentResult GetMediaInfoAtom(S* s, AtomReader* reader);
ComponentResult PutMediaInfoAtom(S* s, AtomWriter* writer, SInt32 flags);
ComponentResult MediaTimeScaleChanged(S* s, TimeScale scale);
ComponentResult TrackEditedAtTime(S* s, TimeValue time, TimeValue duration);
ComponentResult GetMovieComplete(S* s, const UInt8* record);
ComponentResult GetPreRollTime(S* s, TimeValue* time);
ComponentResult GetStatus(S* s, ComponentResult* status);
ComponentResult MovieTimeScaleChanged(S* s, TimeScale scale);
ComponentResult CompareForCopy(S* s, UInt8* canCopy, Media other, ComponentInstance otherHandler);
ComponentResult CopySettingsFromComponent(S* s, ComponentInstance other);
ComponentResult GetPlayBackAbility(S* s, UInt32* ability);
ComponentResult SetActiveSegment(S* s, TimeValue start, TimeValue duration);
ComponentResult GetCurrentSampleTrackTime(S* s, TimeValue* time);
ComponentResult SetPlayHints(S* s, SInt32 flags, SInt32 mask);
ComponentResult GetPreferredChunkSize(S* s, SInt32* preferred, SInt32* size);
ComponentResult GetScheduleAheadTime(S* s, SInt32* milliseconds);
ComponentResult GetPrivateInfo(S* s, OSType which, SInt32 index, void* out);
ComponentResult GetIdleManager(S* s, IdleManager* manager);
ComponentResult SetIdleManager(S* s, IdleManager manager);
ComponentResult GetPerformanceStats(S*, void*);
ComponentResult SetPerformanceStats(S*, void*);
ComponentResult SetDataHandler(S* s, SInt16 index, ComponentInstance handler);
ComponentResult HasCharacteristic(S*, OSType characteristic, Boolean* has);
ComponentResult GetName(S* s, StringPtr name, SInt32 requested, SInt32* actual);
ComponentResult GetPublicInfo(S* s, OSType which, void* data, Size* ioSize);

// The active segment and the play window.
void FixSoundTrackOffsetDuration(S* s);
void CalculateTrackActiveTimes(S* s);

// ---- The sample model (classic_samples.cpp) ----
ComponentResult AddSampleReference(S* s, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime);
ComponentResult AddSampleReferencesS(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used);
ComponentResult STMediaTimeToSampleNum(S* s, TimeValue time, STSampleTimeInfo32* info);
ComponentResult STGetSampleQuanta(S* s, TimeValue time, UInt32* quanta);
ComponentResult STAddSampleReferencesS64(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used);
ComponentResult STGetSampleReferencesS64(S* s, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount);
ComponentResult STAdjustSizeOfSamples(S* s, UInt32 descriptionIndex, UInt32 count, UInt32 size, UInt32* out);
ComponentResult STGetSizeOfSamples64(S* s, UInt32 first, UInt32 count, SInt64* size);
ComponentResult STGetSampleQuantaAdjustment(S* s, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment);
ComponentResult STCopyMutableSampleTable(S* s, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table);
ComponentResult STAddSampleTable(S* s, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, OpaqueVYSampleTable* table,
                                 SInt64* entriesUsed);

// Variable-ratio sound: compression ID -2, and also a description whose stream has no fixed
// packets (AAC stored in an MPEG-4 file with a version-0 description) or of another version.
bool IsVariableDescription(Handle description);

// The scaling of a sample description of the media (use-host = stereo mixing).
OSErr ScalingOfDescription(S* s, UInt32 descriptionIndex, SampleToByteScaling* out);

// ---- Mix settings (classic_mix.cpp) ----
ComponentResult SetVolume(S* s, SInt16 volume);
ComponentResult GetEffectiveVolume(S* s, SInt16* volume);
ComponentResult SetSoundBalance(S* s, SInt16 balance);
ComponentResult GetSoundBalance(S* s, SInt16* balance);
ComponentResult GetEffectiveSoundBalance(S* s, SInt16* balance);
ComponentResult SetNonPrimarySourceData(S* s, SInt32 inputIndex, SInt32 seed, Handle description, void* data,
                                        SInt32 size, const MediaSourceDataCompletion* completion,
                                        void* transfer, RefConType refCon);
ComponentResult TrackInputMapChanged(S* s, VYAtomContainer inputMap);
ComponentResult ReferencesChanged(S* s);
ComponentResult GetSoundLevelMeteringEnabled(S* s, Boolean* enabled);
ComponentResult SetSoundLevelMeteringEnabled(S* s, Boolean enable);
ComponentResult GetSoundLevelMeterInfo(S* s, LevelMeterInfo* info);
ComponentResult SetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
ComponentResult GetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
ComponentResult GetSoundEqualizerBandLevels(S* s, UInt8* levels);
ComponentResult SetSoundBassAndTreble(S* s, SInt16 bass, SInt16 treble);
ComponentResult GetSoundBassAndTreble(S* s, SInt16* bass, SInt16* treble);
ComponentResult GetSoundOutputComponent(S* s, ComponentInstance* component);
ComponentResult SetSoundOutputComponent(S* s, ComponentInstance component);

// What the volume and balance come to on the two sides (256 = 1.0), as the channel is told.
struct Sound1Levels {
    SInt32 left;
    SInt32 right;
    bool negative;        // nothing is sent
    bool disposeChannel;  // a negative level with a positive volume
};
Sound1Levels ComputeLevels(const S* s);
// The channel's init flags for the balance on an output without stereo mixing.
UInt32 BalanceInitFlags(const S* s);
// The volume command's parameter: right in the high 16 bits, left in the low 16.
inline UInt32 VolumeCommandParam(const Sound1Levels& l) {
    return (static_cast<UInt32>(l.right) << 16) | (static_cast<UInt32>(l.left) & 0xFFFF);
}
// The tone-gain value: treble in the high 16 bits, bass (as unsigned) in the low 16.
UInt32 ToneControlParam(SInt16 bass, SInt16 treble);
void FreeMixSettings(S* s);
// Tells an open channel the volume and balance, and the equaliser and tone settings.
void SendVolumeAndBalance(S* s);
void SendEqualizerAndTone(S* s);

}  // namespace sound1
