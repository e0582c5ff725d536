// The routines of the classic sound media handler, each taking the instance record first.
#pragma once

#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "media/sound/classic/classic_sound.h"

namespace sound1 {

using S = Sound1Instance;

// ---- The frame (classic_frame.cpp) ----
VYStatus Open(S*, ComponentInstance self);
VYStatus Close(S* s, ComponentInstance self);
VYStatus Version(S*);
VYStatus Target(S* s, ComponentInstance target);
VYStatus GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, void* value, ByteCount* sizeOut);
VYStatus SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                     ByteCount size, const void* value);
VYStatus HandlerInit(S* s, Media media, Handle dataRef, OSType dataRefType);
VYStatus Enable(S* s, Boolean enable);
VYStatus LoadIntoRam(S* s, TimeValue time, TimeValue duration, SInt32 flags);
VYStatus LoadIntoRamComplete(S* s);
VYStatus GetMediaInfoAtom(S* s, AtomReader* reader);
VYStatus PutMediaInfoAtom(S* s, AtomWriter* writer, SInt32 flags);
VYStatus MediaTimeScaleChanged(S* s, VYTimeScale scale);
VYStatus TrackEditedAtTime(S* s, TimeValue time, TimeValue duration);
VYStatus GetMovieComplete(S* s, const UInt8* record);
VYStatus GetPreRollTime(S* s, TimeValue* time);
VYStatus GetStatus(S* s, VYStatus* status);
VYStatus MovieTimeScaleChanged(S* s, VYTimeScale scale);
VYStatus CompareForCopy(S* s, UInt8* canCopy, Media other, ComponentInstance otherHandler);
VYStatus CopySettingsFromComponent(S* s, ComponentInstance other);
VYStatus GetPlayBackAbility(S* s, UInt32* ability);
VYStatus SetActiveSegment(S* s, TimeValue start, TimeValue duration);
VYStatus GetCurrentSampleTrackTime(S* s, TimeValue* time);
VYStatus SetPlayHints(S* s, SInt32 flags, SInt32 mask);
VYStatus GetPreferredChunkSize(S* s, SInt32* preferred, SInt32* size);
VYStatus GetScheduleAheadTime(S* s, SInt32* milliseconds);
VYStatus GetPrivateInfo(S* s, OSType which, SInt32 index, void* out);
VYStatus GetIdleManager(S* s, IdleManager* manager);
VYStatus SetIdleManager(S* s, IdleManager manager);
VYStatus GetPerformanceStats(S*, void*);
VYStatus SetPerformanceStats(S*, void*);
VYStatus SetDataHandler(S* s, SInt16 index, ComponentInstance handler);
VYStatus HasCharacteristic(S*, OSType characteristic, Boolean* has);
VYStatus GetName(S* s, StringPtr name, SInt32 requested, SInt32* actual);
VYStatus GetPublicInfo(S* s, OSType which, void* data, Size* ioSize);

// The active segment and the play window.
void FixSoundTrackOffsetDuration(S* s);
void CalculateTrackActiveTimes(S* s);

// ---- The sample model (classic_samples.cpp) ----
VYStatus AddSampleReference(S* s, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime);
VYStatus AddSampleReferencesS(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used);
VYStatus STMediaTimeToSampleNum(S* s, TimeValue time, STSampleTimeInfo32* info);
VYStatus STGetSampleQuanta(S* s, TimeValue time, UInt32* quanta);
VYStatus STAddSampleReferencesS64(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used);
VYStatus STGetSampleReferencesS64(S* s, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount);
VYStatus STAdjustSizeOfSamples(S* s, UInt32 descriptionIndex, UInt32 count, UInt32 size, UInt32* out);
VYStatus STGetSizeOfSamples64(S* s, UInt32 first, UInt32 count, SInt64* size);
VYStatus STGetSampleQuantaAdjustment(S* s, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment);
VYStatus STCopyMutableSampleTable(S* s, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table);
VYStatus STAddSampleTable(S* s, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, OpaqueVYSampleTable* table,
                                 SInt64* entriesUsed);

// Variable-ratio sound: compression ID -2, and also a description whose stream has no fixed
// packets (AAC stored in an MPEG-4 file with a version-0 description) or of another version.
bool IsVariableDescription(Handle description);

// The scaling of a sample description of the media (use-host = stereo mixing).
VYStatus ScalingOfDescription(S* s, UInt32 descriptionIndex, SampleToByteScaling* out);

// ---- Mix settings (classic_mix.cpp) ----
VYStatus SetVolume(S* s, SInt16 volume);
VYStatus GetEffectiveVolume(S* s, SInt16* volume);
VYStatus SetSoundBalance(S* s, SInt16 balance);
VYStatus GetSoundBalance(S* s, SInt16* balance);
VYStatus GetEffectiveSoundBalance(S* s, SInt16* balance);
VYStatus SetNonPrimarySourceData(S* s, SInt32 inputIndex, SInt32 seed, Handle description, void* data,
                                        SInt32 size, const MediaSourceDataCompletion* completion,
                                        void* transfer, RefConType refCon);
VYStatus TrackInputMapChanged(S* s, VYAtomContainer inputMap);
VYStatus ReferencesChanged(S* s);
VYStatus GetSoundLevelMeteringEnabled(S* s, Boolean* enabled);
VYStatus SetSoundLevelMeteringEnabled(S* s, Boolean enable);
VYStatus GetSoundLevelMeterInfo(S* s, LevelMeterInfo* info);
VYStatus SetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
VYStatus GetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
VYStatus GetSoundEqualizerBandLevels(S* s, UInt8* levels);
VYStatus SetSoundBassAndTreble(S* s, SInt16 bass, SInt16 treble);
VYStatus GetSoundBassAndTreble(S* s, SInt16* bass, SInt16* treble);
VYStatus GetSoundOutputComponent(S* s, ComponentInstance* component);
VYStatus SetSoundOutputComponent(S* s, ComponentInstance component);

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
