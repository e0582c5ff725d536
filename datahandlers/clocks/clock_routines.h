// The routines each clock's selector table names, and the records they work on; the
// tables themselves are in each clock's main file.
#pragma once

#include "datahandlers/clocks/audio_sample_clock.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/interfaces/clock_glue.h"

// Declares the entry points of five clocks, grouped by clock, with the records that callers may
// see. The routines take their clock's storage first, return a status and hand results back
// through pointers. The microsecond and codec clocks declare a full set of callback routines; the
// tick, audio-device and audio sample clocks declare none and have another clock behind them. For
// the audio sample clock a client sets the offset, reports samples as it renders and reads the
// time in between.
inline constexpr UInt32 kMicroClockVersion = 0x0001001A;
inline constexpr UInt32 kTickClockVersion = 0x00010018;
inline constexpr UInt32 kSonorelClockVersion = 0x00010003;
// AudioSampleClockVersion returns this number in place of a status, so its nonzero result is not
// an error.
inline constexpr UInt32 kAudioSampleClockVersion = 0x00010003;
inline constexpr UInt32 kCodecClockVersion = 0x00010013;

// ---- The microsecond clock (micro_clock_routines.cpp) ----

struct MicroClockGlobals {
    TimeBase timeBase;  // the time base this clock drives
};

VYStatus MicroClockVersion(MicroClockGlobals*);
VYStatus MicroClockClose(MicroClockGlobals* g, ComponentInstance self);
VYStatus MicroClockOpen(MicroClockGlobals*, ComponentInstance self);
VYStatus MicroClockGetTime(MicroClockGlobals*, TimeRecord* out);
VYStatus MicroClockNewCallBack(MicroClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out);
VYStatus MicroClockDisposeCallBack(MicroClockGlobals*, TimeBaseCallBack header);
VYStatus MicroClockCallMeWhen(MicroClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3);
VYStatus MicroClockCancelCallBack(MicroClockGlobals*, TimeBaseCallBack header);
VYStatus MicroClockRateChanged(MicroClockGlobals*, TimeBaseCallBack header);
VYStatus MicroClockTimeChanged(MicroClockGlobals*, TimeBaseCallBack header);
VYStatus MicroClockSetTimeBase(MicroClockGlobals* g, TimeBase tb);
VYStatus MicroClockStartStopChanged(MicroClockGlobals*, TimeBaseCallBack header, Boolean startChanged,
                                           Boolean stopChanged);

// ---- The tick clock (tick_clock_routines.cpp) ----
// Its storage is a handle holding the delegate clock's instance.

ComponentInstance TickClockDelegate(void* storage);
// The tick clock's routines take an untyped pointer because its storage is a handle and not a
// record of its own.
VYStatus TickClockVersion(void*);
VYStatus TickClockClose(void* storage, ComponentInstance);
VYStatus TickClockOpen(void*, ComponentInstance self);
VYStatus TickClockGetTime(void*, TimeRecord* out);

// ---- The audio-device clock (sonorel_clock_routines.cpp) ----

struct SonorelClockGlobals;
// The clock it passes every selector it does not answer to (null without storage).
ComponentInstance SonorelClockDelegate(void* storage);

// The record is only forward-declared, so code that includes this header can pass a pointer to it
// but cannot reach its fields.
VYStatus SonorelClockVersion(SonorelClockGlobals*);
VYStatus SonorelClockClose(SonorelClockGlobals* g, ComponentInstance self);
VYStatus SonorelClockOpen(SonorelClockGlobals*, ComponentInstance self);
VYStatus SonorelClockGetTime(SonorelClockGlobals* g, TimeRecord* out);
VYStatus SonorelClockSetAudioDeviceUID(SonorelClockGlobals* g, BKStringRef uid);

// ---- The audio sample clock (audio_sample_clock_routines.cpp; its record is public) ----

VYStatus AudioSampleClockVersion(AudioSampleClockGlobals*);
// Accepts a null record and then does nothing, which covers an instance that never got its
// storage.
VYStatus AudioSampleClockClose(AudioSampleClockGlobals* g, ComponentInstance self);
// The storage argument is ignored, since the record is created during this call.
VYStatus AudioSampleClockOpen(AudioSampleClockGlobals*, ComponentInstance self);
// Not a plain read: it takes the reader lock, may sleep while waiting, and updates the record. It
// should not be called from the render thread that delivers the reports.
VYStatus AudioSampleClockGetTime(AudioSampleClockGlobals* g, TimeRecord* out);
// Any of the three result pointers may be null. A target rate of 0 is refused, and without a
// sample offset the call answers kErrBadComponentSelector.
VYStatus AudioSampleClockGetTimesForRateChange(AudioSampleClockGlobals* g, Fixed fromRate,
                                                      Fixed toRate, TimeRecord* current,
                                                      TimeRecord* preferred, TimeRecord* safeIncrement);
VYStatus AudioSampleClockGetRateChangeConstraints(AudioSampleClockGlobals* g, TimeRecord* minimum,
                                                         TimeRecord* maximum);
VYStatus AudioSampleClockUpdateSoundSamples(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                   Fixed sampleRate);
// The selector form of AudioSampleClock_RestartSound, which takes an untyped pointer so that it
// can also be handed out for fast dispatch.
VYStatus AudioSampleClockRestartSoundSelector(AudioSampleClockGlobals* g);
// The rate comes by pointer as a double, and a null pointer is refused.
VYStatus AudioSampleClockUpdateSoundSamples64(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                     const Float64* sampleRate);
// The offset is signed here and unsigned in the variant with latency, so a negative offset can
// only be set through this routine.
VYStatus AudioSampleClockSetSampleOffset(AudioSampleClockGlobals* g, SInt32 sampleOffset,
                                                const Float64* sampleRate);
// The time stamp may be null; the report then counts as one without a stamp.
VYStatus AudioSampleClockUpdateSoundSamplesAndTimeStamp(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                               const Float64* sampleRate,
                                                               const AudioTimeStamp* timeStamp);
// Offset and latency are both sample counts at the given rate and are stored as microseconds: 441
// samples at 44100 Hz become 10000.
VYStatus AudioSampleClockSetSampleOffsetAndLatency(AudioSampleClockGlobals* g, UInt32 sampleOffset,
                                                          UInt32 latency, const Float64* sampleRate);
VYStatus AudioSampleClockGetFastDispatchInfo(AudioSampleClockGlobals* g,
                                                    AudioSampleClockFastDispatch* info);

// ---- The codec clock (codec_clock_routines.cpp) ----

struct CodecClockGlobals {
    ComponentInstance self;
    TimeBase timeBase;
    TimeRecord time;  // as last set; scale 15 until then
    // A 16.16 fixed-point number, so these two values are plus and minus 1.0.
    Fixed rate;       // 0x10000 forward or -0x10000 backward
};

VYStatus CodecClockVersion(CodecClockGlobals*);
VYStatus CodecClockClose(CodecClockGlobals* g, ComponentInstance self);
VYStatus CodecClockOpen(CodecClockGlobals*, ComponentInstance self);
VYStatus CodecClockGetTime(CodecClockGlobals* g, TimeRecord* out);
VYStatus CodecClockNewCallBack(CodecClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out);
VYStatus CodecClockDisposeCallBack(CodecClockGlobals*, TimeBaseCallBack header);
VYStatus CodecClockCallMeWhen(CodecClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3);
VYStatus CodecClockCancelCallBack(CodecClockGlobals*, TimeBaseCallBack header);
VYStatus CodecClockRateChanged(CodecClockGlobals* g, TimeBaseCallBack header);
VYStatus CodecClockTimeChanged(CodecClockGlobals* g, TimeBaseCallBack header);
VYStatus CodecClockSetTimeBase(CodecClockGlobals* g, TimeBase tb);
VYStatus CodecClockStartStopChanged(CodecClockGlobals* g, TimeBaseCallBack header,
                                           Boolean startChanged, Boolean stopChanged);
// This routine and the two after it belong to the codec clock alone: they set its time and rate
// and read the rate back, where the other clocks here offer only a way to get the time.
VYStatus VYCodecClockSetTimeRoutine(CodecClockGlobals* g, const TimeRecord* time);
VYStatus VYCodecClockSetRateRoutine(CodecClockGlobals* g, Fixed rate);
VYStatus VYCodecClockGetRateRoutine(CodecClockGlobals* g, Fixed* rate);
