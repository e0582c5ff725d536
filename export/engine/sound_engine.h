// The sound export engine: a sound source's settings read into its NuOutputTrack, its sound pulled
// from the source's data procedure, converted, written through the export's data handler and
// indexed as sample references of a new sound track.
//
// Two output paths, chosen when the data source is added (useAudioPath):
// - the classic path (sound_engine.cpp): the host's sound converter converts and compresses into
//   the format of the classic settings ('ssct', 'ssrt', 'ssss', 'sscc', 'ssir', 'cdec', 'cvbr');
// - the audio path (sound_audio_path.cpp): an input converter to the host's canonical
//   non-interleaved float, the matrix mixer ('aumx'/'mxmx') for the channel map and an export
//   converter into the output stream description.
//
// A sound record goes: zero -> NuStartSound -> per pass NuStartSoundPass, NuOutputSound calls in
// slices until -39, NuStopSoundPass -> NuStopSound -> NuCleanupSound (through NuEmptyOutputTrack).
// soundState runs 0 -> 'strt' -> 'need' -> 'more' <-> 'need' (each new source description drains
// the converter and builds another; the output description, track and media stay) -> 'done'.
// Everything runs on the caller's thread; the converters' callbacks come from inside their fills.
#pragma once

#include "export/engine/output_track.h"
#include "export/utils/audio_buffer_container.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/sound/audio_converter.h"

// Variable-size output (compression ID -2) without 'cvbr' allowing it.
inline constexpr VYStatus kErrVariableBitRateNotAllowed = -213;

inline constexpr OSType kNuSoundStateStart = 0x73747274;  // 'strt'
inline constexpr OSType kNuSoundStateNeed = 0x6e656564;   // 'need'
inline constexpr OSType kNuSoundStateMore = 0x6d6f7265;   // 'more'
inline constexpr OSType kNuSoundStateDone = 0x646f6e65;   // 'done'

// The classic converter's input chunk: about a second of 16-bit sound at the source rate.
inline constexpr UInt32 kNuClassicMaxPacketDefault = 32000;
// Output buffer bytes of an audio-path fill whose packet size is not known.
inline constexpr UInt32 kNuAudioDefaultBufferBytes = 65536;

// The audio path's state, one per sound record (owned by audioExport), zeroed when made.
struct NuAudioExportState {
    SourceDataRequest sourceParams;  // the last source answer; its data is what is handed on
    UInt8 useInputStage;             // input converter and mixer in use; clear: the source feeds the export converter
    UInt8 mixerBypass;               // the map is the identity: the input converter's output goes on
    UInt8 endOfSource;               // the source answered -39
    UInt8 sourceFinished;            // nothing more is handed on in the current stage
    UInt8 inputFinished;             // the input stage has given its last data
    UInt8 haveSourceData;            // sourceParams holds data not yet handed on
    UInt32 renderQuality;            // 'qlty': 'srcq' and 'cdqu' of every converter
    UInt32 encodeBitRate;            // the exporter's 'brat': the encoder's bits a second; 0: its own
    UInt32 maxFramesPerSlice;        // the mixer's
    Float32 masterVolume;
    SInt64 sampleTime;               // of the next mixer render, in source frames
    SonorelConverterRef exportConverter;
    SonorelConverterRef inputConverter;
    SonorelUnit mixerUnit;
    AudioStreamBasicDescription sourceFormat;
    AudioStreamBasicDescription outputFormat;
    AudioStreamBasicDescription mixerInputFormat;   // canonical non-interleaved float, source channels
    AudioStreamBasicDescription mixerOutputFormat;  // the same with the output channels
    AudioChannelLayout* inputLayout;                // owned
    UInt32 inputLayoutSize;
    AudioChannelLayout* outputLayout;               // owned
    UInt32 outputLayoutSize;
    void* sourceCookie;                             // owned: the compressed source's
    UInt32 sourceCookieSize;
    void* outputCookie;                             // owned: 'kuki'
    UInt32 outputCookieSize;
    AudioBufferContainer outputBuffers;             // the export converter fills these
    AudioBufferContainer mixerInputBuffers;         // the input converter fills, the mixer reads
    AudioBufferContainer mixerOutputBuffers;        // the mixer renders into
    NuOutputTrack* track;                           // the owner
};

// ---- Start, passes, output and stop (sound_engine.cpp) ----
// Reads the settings into the record and arms it. 0, or kErrMemFull for an owned block of the
// audio path's settings.
VYStatus NuStartSound(NuOutputTrack* track, NuDefaultPropertyProc defaultsProc, void* exporter);
VYStatus NuStartSoundPass(NuOutputTrack* track, Boolean isLastPass);  // sound is written in the last pass only
VYStatus NuStopSoundPass(NuOutputTrack* track, Boolean isLastPass);
VYStatus NuOutputSoundPass(NuOutputTrack* track);
// Writes sound until currentTime reaches endTime (sourceTimeScale): 0 for a slice done, -39 at the
// source's end (at once while skipPass is set), else the failure (kept in firstError).
VYStatus NuOutputSound(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition);
// Drains the path's converter, ends the media edits and inserts the media in the track: all of it,
// but for the audio path's encoder priming and remainder (its leading and trailing frames). The
// first failure is returned and the steps after it are skipped.
VYStatus NuStopSound(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition);
// Releases every sound resource of the record (the output description is NuEmptyOutputTrack's).
void NuCleanupSound(NuOutputTrack* track);

// The classic converter's fill procedure (the record as refCon).
Boolean soundFillBufferDataProc(SoundComponentData** data, void* refCon);
// Ends the classic conversion, writes and indexes what it still held; the converter is closed
// and the output buffer freed on every path.
VYStatus flushSoundMgrOutput(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition);

// The audio path's state of the record, made zeroed when missing; null when it cannot be made.
NuAudioExportState* NuAudioState(NuOutputTrack* track);
// The sample count `samples` at `rate` in `scale` (at least 1), as every 'more' step moves
// currentTime on.
TimeValue NuSoundSamplesToSourceTime(UInt32 samples, UInt32 rate, VYTimeScale scale);
// Writes `size` bytes at *position (advanced by size whatever the write's result).
VYStatus NuWriteSoundBytes(DataHandler dataHandler, wide* position, const void* data, UInt32 size);

// ---- The audio converter and mixer path (sound_audio_path.cpp) ----
// One step of the audio path's state machine.
VYStatus runSpitMovieSoundAudioExport(NuOutputTrack* track);
VYStatus getSoundSourceData(NuOutputTrack* track);
VYStatus ACExportConverterFillBufferDataProc(SonorelConverterRef converter, UInt32* packetCount,
                                             AudioBufferList* bufferList,
                                             SonorelStreamPacketDescription** descriptionsOut, void* state);
VYStatus ACInputConverterFillBufferDataProc(SonorelConverterRef converter, UInt32* packetCount,
                                            AudioBufferList* bufferList,
                                            SonorelStreamPacketDescription** descriptionsOut, void* state);
VYStatus spitSoundMixerInputDataProc(void* state, SonorelUnitRenderActionFlags* actionFlags,
                                     const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                     AudioBufferList* bufferList);
VYStatus flushExportConverter(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition);
// Releases the converters, mixer, layouts, buffers and cookies; every freed field becomes 0.
VYStatus CloseAudioConverter(NuAudioExportState* state);
// Indexes variable-size packets: runs of equal-size packets become one sample reference each,
// added to the media in one call.
VYStatus rAddMediaSampleReferences(Media media, const wide* offset, UInt32 packetCount,
                                   const SonorelStreamPacketDescription* packets, SInt32 durationPerPacket,
                                   Handle description, SInt16 sampleFlags, TimeValue64* sampleTime);
