// Every routine the sound media handler's selector table names, and the helpers its files
// share. The table is in sound_media.cpp.
#pragma once

#include "host/atoms/atoms.h"
#include "host/interfaces/media_types.h"
#include "media/sound/sound_media.h"

namespace sound3 {

using S = Sound3Instance;

// The frame (sound_media.cpp).
VYStatus Open(S*, ComponentInstance self);
VYStatus Close(S* s, ComponentInstance self);
VYStatus Version(S*);
VYStatus Target(S* s, ComponentInstance target);
VYStatus HandlerInit(S* s, Media media, Handle dataRef, OSType dataRefType);
VYStatus GetMediaInfoAtom(S* s, AtomReader* reader);
VYStatus PutMediaInfoAtom(S* s, AtomWriter* writer, SInt32 flags);
VYStatus MediaTimeScaleChanged(S* s, VYTimeScale scale);
VYStatus GetMovieComplete(S* s, const UInt8* record);
VYStatus GetPreRollTime(S* s, TimeValue* time);
VYStatus GetStatus(S* s, VYStatus* status);
VYStatus GetPlayBackAbility(S* s, UInt32* ability);
VYStatus SetActiveSegment(S* s, TimeValue start, TimeValue duration);
VYStatus SetPlayHints(S* s, SInt32 hints, SInt32 mask);
VYStatus GetPrivateInfo(S* s, OSType which, SInt32 index, void* out);
VYStatus GetIdleManager(S* s, IdleManager* manager);
VYStatus SetIdleManager(S* s, IdleManager manager);
VYStatus GetPerformanceStats(S* s, void* stats);
VYStatus SetPerformanceStats(S* s, void* stats);
VYStatus SetDataHandler(S* s, SInt16 index, ComponentInstance handler);
VYStatus SetSoundBalance(S* s, SInt16 balance);
VYStatus GetSoundBalance(S* s, SInt16* balance);
VYStatus HasCharacteristic(S* s, OSType characteristic, Boolean* has);
VYStatus GetName(S* s, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus GetPublicInfo(S* s, OSType which, void* data, Size* ioSize);

// The active segment read afresh from the track, the queue trimmed to it or emptied; and the
// queuing window computed from the stored segment.
void FixSoundTrackOffsetDuration3(S* s);
void CalculateTrackActiveTimes3(S* s);

// The effective balance sent as pan, and the 'audi'/'bala' listeners told.
void UpdateBalance(S* s);

// Descriptions, layouts and the playback format (sound_descriptions.cpp).
Handle SelectSampleDescription(S* s);
VYStatus ExtractSonorelInfo(S* s);
VYStatus GetOrMakeSoundDescriptionChannelLayout(S* s, Handle description, AudioChannelLayout** layout,
                                             UInt32* size);
void CheckAndUpdateChannelLayout(S* s);
// Drops the playback format, cookie and layout so that the next use extracts them again.
void ReleasePlaybackFormat(S* s);
VYStatus STSampleDescriptionValidate(S* s, const void* description, SInt32 size, SInt16 bigEndian);
VYStatus STAddSampleDescription(S* s, Handle description, SInt32* index, SInt16* dataRefIndex);
VYStatus STSetSampleDescription(S* s, UInt32 index, Handle description);
VYStatus GetPreferredChunkSize(S* s, SInt32* preferred, SInt32* chunkSize);
VYStatus CompareForCopy(S* s, UInt8* canCopy, Media other, ComponentInstance otherHandler);
VYStatus CopySettingsFromComponent(S* s, ComponentInstance other);

// The sample model (sound_samples.cpp).
VYStatus AddSampleReference(S* s, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime);
VYStatus AddSampleReferencesS(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used);
VYStatus STAddSampleReferencesS64(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used);
VYStatus STAddSampleTable(S* s, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, OpaqueVYSampleTable* table,
                                 SInt64* entriesUsed);
VYStatus STGetSampleReferencesS64(S* s, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount);
VYStatus STCopyMutableSampleTable(S* s, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table);
VYStatus STAdjustSizeOfSamples(S* s, UInt32 descriptionIndex, UInt32 count, UInt32 storedSize,
                                      UInt32* size);
VYStatus STGetSampleQuanta(S* s, TimeValue time, UInt32* quanta);
VYStatus STGetSampleQuantaAdjustment(S* s, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment);
VYStatus STGetSizeOfSamples64(S* s, UInt32 first, UInt32 count, SInt64* size);
VYStatus STGetSampleReusePolicy(S* s, UInt32 descriptionIndex, UInt32* policy);

// Chunk-cache handles and packet-aligned sample numbers (sound_chunks.cpp).
VYStatus CCGetChunkCacheHandle(S* s, SInt32 chunk, Handle* chunkH, SInt32 size);
VYStatus STMediaTimeToSampleNum(S* s, TimeValue time, STSampleTimeInfo32* info);

// Idle times, the queuing span, loading into RAM (sound_schedule.cpp).
VYStatus GetScheduleAheadTime(S* s, SInt32* milliseconds);
VYStatus LoadIntoRam(S* s, TimeValue time, TimeValue duration, SInt32 flags);
VYStatus LoadIntoRamComplete(S* s);
// The unscaled schedule-ahead time asked afresh, in the movie scale.
void UpdateScheduleAheadBase(S* s);
// When the span is stale: the span for a new rate (rate 0 counts as 1.0).
void UpdateEmptyLimit(S* s, Fixed rate);
void SetupNextIdleTimeSound3Media(S* s);

// The time-base selectors (sound_playback.cpp).
VYStatus Sound3MoviesTask(S* s, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                                 const TimeRecord* movieTime);
VYStatus PreRoll(S* s, TimeValue time, Fixed rate);
VYStatus PreRollComplete(S* s);
VYStatus RateChanged(S* s, Fixed rate);
VYStatus TimeChanged(S* s, TimeValue time);
VYStatus TrackEditedAtTime(S* s, TimeValue time, TimeValue duration);
VYStatus MovieTimeScaleChanged(S* s, VYTimeScale scale);
VYStatus GetCurrentSampleTrackTime(S* s, TimeValue* time);
VYStatus TimeBaseChanged(S* s);

// The component properties of the queue's class; others go to the base (sound_properties.cpp).
VYStatus GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, const void* value);
// Keeps the first failure of the track's decoding (kSoundMediaPropertyDecodeFailure): the status
// and the media sample it met (0: none named). Any thread.
void RecordDecodeFailure(S* s, VYStatus status, SInt32 sampleNumber);
VYStatus AddComponentPropertyListener(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                             ComponentPropertyListenerProc proc, void* refCon);
VYStatus RemoveComponentPropertyListener(S* s, ComponentPropertyClass propClass,
                                                ComponentPropertyID id, ComponentPropertyListenerProc proc,
                                                void* refCon);
// Calls the insert's clean-up with its reference and frees the copy (null passes).
void DisposeInsert(S* s, void* insert);

}  // namespace sound3
