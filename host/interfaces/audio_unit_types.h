// The types, codes, properties and parameters of audio units and the procedures they call
// and hand out; the selectors and wrappers are in audio_unit_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"

using SonorelUnit = ComponentInstance;
using SonorelUnitPropertyID = UInt32;
using SonorelUnitScope = UInt32;
using SonorelUnitElement = UInt32;
using SonorelUnitParameterID = UInt32;
using SonorelUnitParameterValue = Float32;
using SonorelUnitRenderActionFlags = UInt32;

// Component types and subtypes of the units.
inline constexpr OSType kSonorelUnitTypeOutput = FourCC("auou");
inline constexpr OSType kSonorelUnitSubTypeHALOutput = FourCC("ahal");      // an audio device, chosen by 2000
inline constexpr OSType kSonorelUnitSubTypeDefaultOutput = FourCC("def ");  // the default output device
inline constexpr OSType kSonorelUnitTypeDVOutput = FourCC("vaou");
inline constexpr OSType kSonorelUnitSubTypeDVOutput = FourCC("dv  ");  // the virtual DV device
inline constexpr OSType kSonorelUnitTypeMixer = FourCC("aumx");
inline constexpr OSType kSonorelUnitSubTypeMatrixMixer = FourCC("mxmx");
inline constexpr OSType kSonorelUnitTypeEffect = FourCC("aufx");
inline constexpr OSType kSonorelUnitSubTypeLowShelfFilter = FourCC("lshf");
inline constexpr OSType kSonorelUnitSubTypeHighShelfFilter = FourCC("hshf");
inline constexpr OSType kSonorelUnitTypeFormatConverter = FourCC("aufc");
inline constexpr OSType kSonorelUnitSubTypeVarispeed = FourCC("vari");
inline constexpr OSType kSonorelUnitSubTypeTimePitch = FourCC("tmpt");
inline constexpr OSType kSonorelUnitTypeMusicDevice = FourCC("aumu");
inline constexpr OSType kSonorelUnitSubTypeDLSSynth = FourCC("dls ");  // the DLS music synthesizer

// Scopes.
inline constexpr SonorelUnitScope kSonorelUnitScopeGlobal = 0;
inline constexpr SonorelUnitScope kSonorelUnitScopeInput = 1;
inline constexpr SonorelUnitScope kSonorelUnitScopeOutput = 2;
// Music devices: element n is part (MIDI-style channel) n.
inline constexpr SonorelUnitScope kSonorelUnitScopeGroup = 3;

// Properties (global scope unless said).
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyFastDispatch =
    5;  // element: the selector; a procedure
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyStreamFormat =
    8;  // input/output: AudioStreamBasicDescription
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyElementCount = 11;  // input/output: UInt32
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyLatency = 12;       // Float64 seconds, read only
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyMaximumFramesPerSlice = 14;  // UInt32
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyBypassEffect = 21;           // UInt32, effects only
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertySetRenderCallback =
    23;  // input: SonorelUnitRenderCallbackRecord
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyRenderQuality = 26;          // UInt32, 0 to 127
inline constexpr SonorelUnitPropertyID kSonorelOutputUnitPropertyCurrentDevice = 2000;  // SonorelDeviceID
// Output units' input element (element 1): the device's input. Output scope element 1: SInt32[], for each
// channel the client gets, the device input channel it carries (-1: silence); the client side's format
// follows its count. An entry past the device's input channels is kErrAudioUnitInvalidPropertyValue.
inline constexpr SonorelUnitPropertyID kSonorelOutputUnitPropertyChannelMap = 2002;
// UInt32 on/off: input scope element 1 (the input, off at first), output scope element 0 (the output, on at
// first); set while the unit is not initialized.
inline constexpr SonorelUnitPropertyID kSonorelOutputUnitPropertyEnableIO = 2003;
// Global: a SonorelUnitRenderCallbackRecord called on the device's I/O thread when a buffer of input has
// arrived (bus 1, its frames, the input's time stamp); inside it, SonorelUnitRender of element 1 hands the
// buffer over through the channel map.
inline constexpr SonorelUnitPropertyID kSonorelOutputUnitPropertySetInputCallback = 2005;
// Global UInt32 the capture context sets to 0 when it opens the unit; kept and read back.
inline constexpr SonorelUnitPropertyID kVYOutputUnitPropertyCaptureSetting = 2007;
// Input and global scope, a conversion read with a value in: the Float32 volume (0 to 1) in the caller's
// buffer comes back as 20 log10 of it, in dB.
inline constexpr SonorelUnitPropertyID kVYOutputUnitPropertyVolumeToDecibels = FourCC("v2db");
inline constexpr VYStatus kErrAudioUnitInvalidPropertyValue = -10850;
inline constexpr SonorelUnitPropertyID kSonorelUnitPropertyMeteringMode = 3007;  // input/output: UInt32 on/off
// Output units, input scope: UInt32 on/off (off at first). While on and the input is
// non-interleaved with the device's channel count (two or more), each render first hands the
// render callback the device's own buffer as one buffer of those channels interleaved; a
// callback that cannot fill that layout now answers kErrUnimplemented without writing or
// consuming anything, and is then pulled into the unit's non-interleaved buffers as usual.
inline constexpr SonorelUnitPropertyID kVYOutputUnitPropertyOfferDeviceBuffer = FourCC("vyob");

inline constexpr UInt32 kSonorelUnitRenderQualityMax = 127;
inline constexpr UInt32 kSonorelUnitDefaultMaximumFramesPerSlice = 4096;

// Render action flags.
inline constexpr SonorelUnitRenderActionFlags kSonorelUnitRenderActionPreRender = 0x4;
inline constexpr SonorelUnitRenderActionFlags kSonorelUnitRenderActionPostRender = 0x8;
inline constexpr SonorelUnitRenderActionFlags kSonorelUnitRenderActionOutputIsSilence = 0x10;

// Parameters of the matrix mixer. Volume: global scope, element (input channel << 16)
// | output channel, where 0xFFFF means "every": 0xFFFFFFFF the master, (g << 16) |
// 0xFFFF input channel g, 0xFFFF0000 | o output channel o, (g << 16) | o the crosspoint.
// Input channels are numbered across the input buses in order. Enable: input scope,
// element = bus, 0 or 1. Meters (read only, metering mode on): input scope element g
// (1000 average power, 2000 peak hold, in dB), output scope element o (3000, 4000, in
// dB), global scope element (g << 16) | o (7000, 8000: the crosspoint's contribution
// as linear RMS and peak amplitude, which callers sum over channels before taking dB).
inline constexpr SonorelUnitParameterID kMatrixMixerParamVolume = 0;
inline constexpr SonorelUnitParameterID kMatrixMixerParamEnable = 1;
inline constexpr SonorelUnitParameterID kMatrixMixerParamPreAveragePower = 1000;
inline constexpr SonorelUnitParameterID kMatrixMixerParamPrePeakHoldLevel = 2000;
inline constexpr SonorelUnitParameterID kMatrixMixerParamPostAveragePower = 3000;
inline constexpr SonorelUnitParameterID kMatrixMixerParamPostPeakHoldLevel = 4000;
inline constexpr SonorelUnitParameterID kMatrixMixerParamCrosspointAverageAmplitude = 7000;
inline constexpr SonorelUnitParameterID kMatrixMixerParamCrosspointPeakAmplitude = 8000;
inline constexpr SonorelUnitElement kMatrixMixerMasterElement = 0xFFFFFFFF;
inline constexpr SonorelUnitElement MatrixMixerInputChannelElement(UInt32 g) {
    return (g << 16) | 0xFFFF;
}
inline constexpr SonorelUnitElement MatrixMixerOutputChannelElement(UInt32 o) {
    return 0xFFFF0000 | o;
}
inline constexpr SonorelUnitElement MatrixMixerCrosspointElement(UInt32 g, UInt32 o) {
    return (g << 16) | o;
}

// Parameters of the shelf filters (global scope, element 0).
inline constexpr SonorelUnitParameterID kShelfFilterParamCutoffFrequency = 0;  // Hz
inline constexpr SonorelUnitParameterID kShelfFilterParamGain = 1;             // dB, -40 to 40

// Parameters of the rate converters (global scope, element 0).
inline constexpr SonorelUnitParameterID kVarispeedParamPlaybackRate = 0;  // 0.25 to 4, pitch follows
inline constexpr SonorelUnitParameterID kTimePitchParamRate = 0;          // 0.25 to 4, pitch kept
inline constexpr SonorelUnitParameterID kTimePitchParamPitch = 1;         // cents, -2400 to 2400

// The DLS music synthesizer (see host/music/synth_unit.h). Properties of global scope.
inline constexpr SonorelUnitPropertyID kMusicDevicePropertySampleRate = 2;  // Float64 Hz, while uninitialized
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentCount = 1000;  // UInt32, element 0
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentName = 1001;   // element i: the text
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentNameRef = 1004;  // element i: UInt32
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentRef = 1992;  // element = index: UInt32
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyUserCollection = 1993;  // UInt32 reference
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyPreparation = 1996;     // UInt32 flag
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyDeferredWork = 1997;    // UInt32 1: do it
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentNumber = 1998;  // element i: UInt32
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyInstrumentChanged = 1999;  // UInt32
// The events the unit's dispatcher dropped on a full queue (UInt32, read only).
inline constexpr SonorelUnitPropertyID kMusicDevicePropertyDroppedEvents = FourCC("vydr");
// Parameters: global 0 tuning in cents, 1 volume in dB (-96 to 12); group scope: the MIDI
// controllers 6, 38, 100 and 101, and 256 the group's gain (0 to 4, played at most 1).
inline constexpr SonorelUnitParameterID kMusicDeviceParamTuning = 0;
inline constexpr SonorelUnitParameterID kMusicDeviceParamVolume = 1;
inline constexpr SonorelUnitParameterID kMusicDeviceParamGroupGain = 256;
// No collection of the unit holds the instrument.
inline constexpr VYStatus kErrMusicDeviceNoInstrument = -10873;

// Procedures.
using SonorelUnitRenderCallback = VYStatus (*)(void* refCon, SonorelUnitRenderActionFlags* ioActionFlags,
                                             const AudioTimeStamp* timeStamp, UInt32 busNumber,
                                             UInt32 numberFrames, AudioBufferList* ioData);
struct SonorelUnitRenderCallbackRecord {
    SonorelUnitRenderCallback inputProc;
    void* inputProcRefCon;
};
using SonorelUnitPropertyListenerProc = void (*)(void* refCon, SonorelUnit unit, SonorelUnitPropertyID id,
                                               SonorelUnitScope scope, SonorelUnitElement element);

// Fast dispatch: property 5 with element kSonorelUnitRenderSelect, kSonorelUnitGetParameterSelect
// or kSonorelUnitSetParameterSelect answers one of these procedures (pointer-sized), to
// be called with the unit's instance storage (GetComponentInstanceStorage) instead of
// the component call.
using SonorelUnitRenderProc = VYStatus (*)(void* storage, SonorelUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* timeStamp, UInt32 busNumber,
                                         UInt32 numberFrames, AudioBufferList* ioData);
using SonorelUnitGetParameterProc = VYStatus (*)(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                               SonorelUnitElement element, SonorelUnitParameterValue* value);
using SonorelUnitSetParameterProc = VYStatus (*)(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                               SonorelUnitElement element, SonorelUnitParameterValue value,
                                               UInt32 bufferOffsetInFrames);
