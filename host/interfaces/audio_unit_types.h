// The types, codes, properties and parameters of audio units and the procedures they call
// and hand out; the selectors and wrappers are in audio_unit_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"

using AudioUnit = ComponentInstance;
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

// Component types and subtypes of the units.
inline constexpr OSType kAudioUnitTypeOutput = FourCC("auou");
inline constexpr OSType kAudioUnitSubTypeHALOutput = FourCC("ahal");      // an audio device, chosen by 2000
inline constexpr OSType kAudioUnitSubTypeDefaultOutput = FourCC("def ");  // the default output device
inline constexpr OSType kAudioUnitTypeDVOutput = FourCC("vaou");
inline constexpr OSType kAudioUnitSubTypeDVOutput = FourCC("dv  ");  // the virtual DV device
inline constexpr OSType kAudioUnitTypeMixer = FourCC("aumx");
inline constexpr OSType kAudioUnitSubTypeMatrixMixer = FourCC("mxmx");
inline constexpr OSType kAudioUnitTypeEffect = FourCC("aufx");
inline constexpr OSType kAudioUnitSubTypeLowShelfFilter = FourCC("lshf");
inline constexpr OSType kAudioUnitSubTypeHighShelfFilter = FourCC("hshf");
inline constexpr OSType kAudioUnitTypeFormatConverter = FourCC("aufc");
inline constexpr OSType kAudioUnitSubTypeVarispeed = FourCC("vari");
inline constexpr OSType kAudioUnitSubTypeTimePitch = FourCC("tmpt");

// Scopes.
inline constexpr AudioUnitScope kAudioUnitScopeGlobal = 0;
inline constexpr AudioUnitScope kAudioUnitScopeInput = 1;
inline constexpr AudioUnitScope kAudioUnitScopeOutput = 2;

// Properties (global scope unless said).
inline constexpr AudioUnitPropertyID kAudioUnitPropertyFastDispatch =
    5;  // element: the selector; a procedure
inline constexpr AudioUnitPropertyID kAudioUnitPropertyStreamFormat =
    8;  // input/output: AudioStreamBasicDescription
inline constexpr AudioUnitPropertyID kAudioUnitPropertyElementCount = 11;  // input/output: UInt32
inline constexpr AudioUnitPropertyID kAudioUnitPropertyLatency = 12;       // Float64 seconds, read only
inline constexpr AudioUnitPropertyID kAudioUnitPropertyMaximumFramesPerSlice = 14;  // UInt32
inline constexpr AudioUnitPropertyID kAudioUnitPropertyBypassEffect = 21;           // UInt32, effects only
inline constexpr AudioUnitPropertyID kAudioUnitPropertySetRenderCallback =
    23;  // input: AudioUnitRenderCallbackRecord
inline constexpr AudioUnitPropertyID kAudioUnitPropertyRenderQuality = 26;          // UInt32, 0 to 127
inline constexpr AudioUnitPropertyID kAudioOutputUnitPropertyCurrentDevice = 2000;  // AudioDeviceID
inline constexpr AudioUnitPropertyID kAudioUnitPropertyMeteringMode = 3007;  // input/output: UInt32 on/off
// Output units, input scope: UInt32 on/off (off at first). While on and the input is
// non-interleaved with the device's channel count (two or more), each render first hands the
// render callback the device's own buffer as one buffer of those channels interleaved; a
// callback that cannot fill that layout now answers kErrUnimplemented without writing or
// consuming anything, and is then pulled into the unit's non-interleaved buffers as usual.
inline constexpr AudioUnitPropertyID kVYOutputUnitPropertyOfferDeviceBuffer = FourCC("vyob");

inline constexpr UInt32 kAudioUnitRenderQualityMax = 127;
inline constexpr UInt32 kAudioUnitDefaultMaximumFramesPerSlice = 4096;

// Render action flags.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderActionPreRender = 0x4;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderActionPostRender = 0x8;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderActionOutputIsSilence = 0x10;

// Parameters of the matrix mixer. Volume: global scope, element (input channel << 16)
// | output channel, where 0xFFFF means "every": 0xFFFFFFFF the master, (g << 16) |
// 0xFFFF input channel g, 0xFFFF0000 | o output channel o, (g << 16) | o the crosspoint.
// Input channels are numbered across the input buses in order. Enable: input scope,
// element = bus, 0 or 1. Meters (read only, metering mode on): input scope element g
// (1000 average power, 2000 peak hold, in dB), output scope element o (3000, 4000, in
// dB), global scope element (g << 16) | o (7000, 8000: the crosspoint's contribution
// as linear RMS and peak amplitude, which callers sum over channels before taking dB).
inline constexpr AudioUnitParameterID kMatrixMixerParamVolume = 0;
inline constexpr AudioUnitParameterID kMatrixMixerParamEnable = 1;
inline constexpr AudioUnitParameterID kMatrixMixerParamPreAveragePower = 1000;
inline constexpr AudioUnitParameterID kMatrixMixerParamPrePeakHoldLevel = 2000;
inline constexpr AudioUnitParameterID kMatrixMixerParamPostAveragePower = 3000;
inline constexpr AudioUnitParameterID kMatrixMixerParamPostPeakHoldLevel = 4000;
inline constexpr AudioUnitParameterID kMatrixMixerParamCrosspointAverageAmplitude = 7000;
inline constexpr AudioUnitParameterID kMatrixMixerParamCrosspointPeakAmplitude = 8000;
inline constexpr AudioUnitElement kMatrixMixerMasterElement = 0xFFFFFFFF;
inline constexpr AudioUnitElement MatrixMixerInputChannelElement(UInt32 g) {
    return (g << 16) | 0xFFFF;
}
inline constexpr AudioUnitElement MatrixMixerOutputChannelElement(UInt32 o) {
    return 0xFFFF0000 | o;
}
inline constexpr AudioUnitElement MatrixMixerCrosspointElement(UInt32 g, UInt32 o) {
    return (g << 16) | o;
}

// Parameters of the shelf filters (global scope, element 0).
inline constexpr AudioUnitParameterID kShelfFilterParamCutoffFrequency = 0;  // Hz
inline constexpr AudioUnitParameterID kShelfFilterParamGain = 1;             // dB, -40 to 40

// Parameters of the rate converters (global scope, element 0).
inline constexpr AudioUnitParameterID kVarispeedParamPlaybackRate = 0;  // 0.25 to 4, pitch follows
inline constexpr AudioUnitParameterID kTimePitchParamRate = 0;          // 0.25 to 4, pitch kept
inline constexpr AudioUnitParameterID kTimePitchParamPitch = 1;         // cents, -2400 to 2400

// Procedures.
using AudioUnitRenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                             const AudioTimeStamp* timeStamp, UInt32 busNumber,
                                             UInt32 numberFrames, AudioBufferList* ioData);
struct AudioUnitRenderCallbackRecord {
    AudioUnitRenderCallback inputProc;
    void* inputProcRefCon;
};
using AudioUnitPropertyListenerProc = void (*)(void* refCon, AudioUnit unit, AudioUnitPropertyID id,
                                               AudioUnitScope scope, AudioUnitElement element);

// Fast dispatch: property 5 with element kAudioUnitRenderSelect, kAudioUnitGetParameterSelect
// or kAudioUnitSetParameterSelect answers one of these procedures (pointer-sized), to
// be called with the unit's instance storage (GetComponentInstanceStorage) instead of
// the component call.
using AudioUnitRenderProc = OSStatus (*)(void* storage, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* timeStamp, UInt32 busNumber,
                                         UInt32 numberFrames, AudioBufferList* ioData);
using AudioUnitGetParameterProc = OSStatus (*)(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                               AudioUnitElement element, AudioUnitParameterValue* value);
using AudioUnitSetParameterProc = OSStatus (*)(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                               AudioUnitElement element, AudioUnitParameterValue value,
                                               UInt32 bufferOffsetInFrames);
