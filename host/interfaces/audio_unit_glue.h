// Calls on audio units: the host's signal-processing components (output units, the
// matrix mixer, shelf filters and rate converters) that the audio context engine opens
// by type and subtype (manufacturer 'brnk') and drives with the calls below.
//
// A unit has scopes (global, input, output) of numbered elements (buses). Each input
// and output element has a stream format; every unit takes the engine's float format
// (host/core/audio_format.h). A unit is configured with properties while uninitialized,
// initialized, then rendered: a render fills the caller's buffer list with frames of
// the output element's format, pulling its inputs through the render callbacks set
// with kAudioUnitPropertySetRenderCallback. A buffer whose mData is null is pointed at
// the unit's own memory, valid until its next render. Render notifications run before
// (kAudioUnitRenderActionPreRender) and after (kAudioUnitRenderActionPostRender) every
// render.
//
// Threads. A unit renders on one thread at a time (the device's I/O thread, or a
// client that pulls it); everything else is called from client threads. Parameters
// may be set while the unit renders and take effect at its next render. The render
// path allocates nothing and takes no blocking lock. After a call that removes or
// replaces a render notification or a render callback returns, the old procedure is
// never called again: the call waits for a render in progress, unless it is made from
// that render (a notification or callback of the same unit), where it takes effect for
// the rest of it. Property listeners run on the thread that changed the property, or on
// the audio notification thread for the device properties of output units; removing
// one waits for a call in progress the same way.
#pragma once

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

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
inline constexpr OSType kAudioUnitManufacturer = FourCC("brnk");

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
    23;                                                                     // input: AURenderCallbackStruct
inline constexpr AudioUnitPropertyID kAudioUnitPropertyRenderQuality = 26;  // UInt32, 0 to 127
inline constexpr AudioUnitPropertyID kAudioOutputUnitPropertyCurrentDevice = 2000;  // AudioDeviceID
inline constexpr AudioUnitPropertyID kAudioUnitPropertyMeteringMode = 3007;  // input/output: UInt32 on/off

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
using AURenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 numberFrames,
                                      AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
using AudioUnitPropertyListenerProc = void (*)(void* refCon, AudioUnit unit, AudioUnitPropertyID id,
                                               AudioUnitScope scope, AudioUnitElement element);

// Selectors.
inline constexpr SInt16 kAudioUnitInitializeSelect = 1;
inline constexpr SInt16 kAudioUnitUninitializeSelect = 2;
inline constexpr SInt16 kAudioUnitGetPropertyInfoSelect = 3;
inline constexpr SInt16 kAudioUnitGetPropertySelect = 4;
inline constexpr SInt16 kAudioUnitSetPropertySelect = 5;
inline constexpr SInt16 kAudioUnitGetParameterSelect = 6;
inline constexpr SInt16 kAudioUnitSetParameterSelect = 7;
inline constexpr SInt16 kAudioUnitResetSelect = 9;
inline constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 10;
inline constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 11;
inline constexpr SInt16 kAudioUnitRenderSelect = 14;
inline constexpr SInt16 kAudioUnitAddRenderNotifySelect = 15;
inline constexpr SInt16 kAudioUnitRemoveRenderNotifySelect = 16;
inline constexpr SInt16 kAudioOutputUnitStartSelect = 0x201;
inline constexpr SInt16 kAudioOutputUnitStopSelect = 0x202;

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

inline ComponentResult AudioUnitInitialize(AudioUnit unit) {
    return CallComponent(unit, kAudioUnitInitializeSelect);
}
inline ComponentResult AudioUnitUninitialize(AudioUnit unit) {
    return CallComponent(unit, kAudioUnitUninitializeSelect);
}
inline ComponentResult AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                                AudioUnitElement element, UInt32* outSize,
                                                Boolean* outWritable) {
    return CallComponent(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outSize, outWritable);
}
// *ioSize holds the room on entry and the size written on return.
inline ComponentResult AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, void* data, UInt32* ioSize) {
    return CallComponent(unit, kAudioUnitGetPropertySelect, id, scope, element, data, ioSize);
}
inline ComponentResult AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, const void* data, UInt32 size) {
    return CallComponent(unit, kAudioUnitSetPropertySelect, id, scope, element, data, size);
}
inline ComponentResult AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue* value) {
    return CallComponent(unit, kAudioUnitGetParameterSelect, id, scope, element, value);
}
inline ComponentResult AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue value,
                                             UInt32 bufferOffsetInFrames) {
    return CallComponent(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffsetInFrames);
}
inline ComponentResult AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return CallComponent(unit, kAudioUnitResetSelect, scope, element);
}
inline ComponentResult AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc, void* refCon) {
    return CallComponent(unit, kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
}
// A listener is identified by its procedure and reference value together.
inline ComponentResult AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                       AudioUnitPropertyListenerProc proc, void* refCon) {
    return CallComponent(unit, kAudioUnitRemovePropertyListenerSelect, id, proc, refCon);
}
inline ComponentResult AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                       const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 numberFrames,
                                       AudioBufferList* ioData) {
    return CallComponent(unit, kAudioUnitRenderSelect, ioActionFlags, timeStamp, busNumber, numberFrames,
                         ioData);
}
// Also identified by procedure and reference value; the same pair is added once.
inline ComponentResult AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon) {
    return CallComponent(unit, kAudioUnitAddRenderNotifySelect, proc, refCon);
}
inline ComponentResult AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon) {
    return CallComponent(unit, kAudioUnitRemoveRenderNotifySelect, proc, refCon);
}
// Output units: start and stop the device I/O that pulls the unit.
inline ComponentResult AudioOutputUnitStart(AudioUnit unit) {
    return CallComponent(unit, kAudioOutputUnitStartSelect);
}
inline ComponentResult AudioOutputUnitStop(AudioUnit unit) {
    return CallComponent(unit, kAudioOutputUnitStopSelect);
}
