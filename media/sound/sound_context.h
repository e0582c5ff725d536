// The routines of the track's audio set-up, its mix settings, its scheduled events and its
// non-primary sources, which the handler's other files and its selector table share.
#pragma once

#include "host/components/component_properties.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/generic_types.h"
#include "host/movies/movie_playback.h"
#include "media/sound/sound_media.h"

namespace sound3 {

using S = Sound3Instance;

// ---- The audio context and the preparation (sound_context.cpp) ----
// InitAudioPrepAndContext is declared in sound_queue.h.
bool IsAC3(OSType format);  // 'ac-3' or 'cac3'
// A one-byte 'audi' property of the track's movie; 0 when absent or without a movie.
UInt8 MovieByte(S* s, OSType id);
void UninitAudioPrepAndContext(S* s);
VYStatus SetParentAudioContext(S* s, void* context);
VYStatus GetAudioContext(S* s, void** context);
VYStatus UpdateVarispeedProcessor(S* s, bool force);
void UpdateAC3PassThroughMode(S* s);
void MoviePropListenerCallback(Movie movie, OSType cls, OSType id, void* refCon);
void InstallMoviePropertyListeners(S* s);
void RemoveMoviePropertyListeners(S* s);
VYStatus Sound3AudioContextSupplierProc(void* refCon, SonorelUnitRenderActionFlags* actionFlags,
                                        const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                        AudioBufferList* buffers);
// The render anchor of a start at that track time, taken at the next render call. `follow`: the
// movie's clock waits for the sound (kSoundMediaPropertyFollowStart), which begins at that render.
void SetStartAnchor(S* s, SInt64 trackTime, bool follow = false);
// Whether the sound plays in real time to a device that runs by itself (not stepped by hand).
bool PlaysToRunningDevice(S* s);
// The movie's rate, times the rate of the edit playing, sent to the context's varispeed ('aelc'/0).
void SendPlayRate(S* s, double editRate = 1.0);
// The movie's 'perf'/'mhst' set when the render procedure counted an underflow since.
void SetPendingStall(S* s);
// Waits (at most half a second) until no render call is under way.
void WaitForRenders(S* s);
void NotifyListeners(S* s, OSType cls, OSType id, UInt32 flags);
// Registers s->audioInsert with the context (its dispose word cleared during the call).
VYStatus RegisterInsertWithContext(S* s);
VYStatus PrepClientGetPropertyInfo(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                                   ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus PrepClientGetProperty(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                               ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus PrepClientSetProperty(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                               ByteCount size, const void* value);
VYStatus PrepClientThreadTaskPrep(void* refCon, double* deadline, Boolean urgent);
VYStatus PrepClientThreadGetProp(void* refCon, UInt32 property, void* data);

// ---- Mix settings (sound_mix.cpp) ----
VYStatus Enable(S* s, Boolean enable);
VYStatus SetVolume(S* s, SInt16 volume);
VYStatus SetSoundOutputComponent(S* s, ComponentInstance component);
VYStatus GetSoundOutputComponent(S* s, ComponentInstance* component);
VYStatus GetEffectiveVolume(S* s, SInt16* volume);
VYStatus GetSoundLevelMeteringEnabled(S* s, Boolean* enabled);
VYStatus SetSoundLevelMeteringEnabled(S* s, Boolean enable);
VYStatus GetSoundLevelMeterInfo(S* s, LevelMeterInfo* info);
VYStatus GetEffectiveSoundBalance(S* s, SInt16* balance);
VYStatus GetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
VYStatus SetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands);
VYStatus SetEqualizerBandCount(S* s, const SInt16* count);
VYStatus GetSoundEqualizerBandLevels(S* s, UInt8* levels);
VYStatus SetSoundBassAndTreble(S* s, SInt16 bass, SInt16 treble);
VYStatus GetSoundBassAndTreble(S* s, SInt16* bass, SInt16* treble);
VYStatus SetTrackMute(S* s, UInt8 mute);
VYStatus SendTrackGain(S* s, bool multiplier);
VYStatus SetTrackPan(S* s, Float32 pan);
// 'mtra' or 'mtrp' into a level record (a count, then that many levels).
VYStatus GetAudioVolumeLevels(S* s, OSType kind, void* record, ByteCount size);

// ---- Non-primary sources (sound_inputs.cpp) ----
VYStatus TrackInputMapChanged(S* s, VYAtomContainer inputMap);
VYStatus ReferencesChanged(S* s);
VYStatus SetNonPrimarySourceData(S* s, SInt32 inputIndex, SInt32 seed, Handle description, void* data,
                                        SInt32 size, const MediaSourceDataCompletion* completion,
                                        void* transfer, RefConType refCon);
VYStatus QueueNonPrimarySourceData(S* s, SInt32 inputIndex, SInt32 seed, Handle description,
                                          void* data, SInt32 size,
                                          const MediaSourceDataCompletion* completion, const void* frameTime,
                                          void* transfer, RefConType refCon);
VYStatus FlushNonPrimarySourceData(S* s, SInt32 inputIndex);
// Frees the tween and input tables (Close).
void FreeSourceTables(S* s);

}  // namespace sound3
