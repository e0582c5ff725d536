// The routines each clock's selector table names, and the records they work on; the
// tables themselves are in each clock's main file.
#pragma once

#include "datahandlers/clocks/audio_sample_clock.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/interfaces/clock_glue.h"

inline constexpr UInt32 kMicroClockVersion = 0x0001001A;
inline constexpr UInt32 kTickClockVersion = 0x00010018;
inline constexpr UInt32 kSonorelClockVersion = 0x00010003;
inline constexpr UInt32 kAudioSampleClockVersion = 0x00010003;
inline constexpr UInt32 kCodecClockVersion = 0x00010013;

// ---- The microsecond clock (micro_clock_routines.cpp) ----

struct MicroClockGlobals {
    TimeBase timeBase;  // the time base this clock drives
};

ComponentResult MicroClockVersion(MicroClockGlobals*);
ComponentResult MicroClockClose(MicroClockGlobals* g, ComponentInstance self);
ComponentResult MicroClockOpen(MicroClockGlobals*, ComponentInstance self);
ComponentResult MicroClockGetTime(MicroClockGlobals*, TimeRecord* out);
ComponentResult MicroClockNewCallBack(MicroClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out);
ComponentResult MicroClockDisposeCallBack(MicroClockGlobals*, TimeBaseCallBack header);
ComponentResult MicroClockCallMeWhen(MicroClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3);
ComponentResult MicroClockCancelCallBack(MicroClockGlobals*, TimeBaseCallBack header);
ComponentResult MicroClockRateChanged(MicroClockGlobals*, TimeBaseCallBack header);
ComponentResult MicroClockTimeChanged(MicroClockGlobals*, TimeBaseCallBack header);
ComponentResult MicroClockSetTimeBase(MicroClockGlobals* g, TimeBase tb);
ComponentResult MicroClockStartStopChanged(MicroClockGlobals*, TimeBaseCallBack header, Boolean startChanged,
                                           Boolean stopChanged);

// ---- The tick clock (tick_clock_routines.cpp) ----
// Its storage is a handle holding the delegate clock's instance.

ComponentInstance TickClockDelegate(void* storage);
ComponentResult TickClockVersion(void*);
ComponentResult TickClockClose(void* storage, ComponentInstance);
ComponentResult TickClockOpen(void*, ComponentInstance self);
ComponentResult TickClockGetTime(void*, TimeRecord* out);

// ---- The audio-device clock (sonorel_clock_routines.cpp) ----

struct SonorelClockGlobals;
// The clock it passes every selector it does not answer to (null without storage).
ComponentInstance SonorelClockDelegate(void* storage);

ComponentResult SonorelClockVersion(SonorelClockGlobals*);
ComponentResult SonorelClockClose(SonorelClockGlobals* g, ComponentInstance self);
ComponentResult SonorelClockOpen(SonorelClockGlobals*, ComponentInstance self);
ComponentResult SonorelClockGetTime(SonorelClockGlobals* g, TimeRecord* out);
ComponentResult SonorelClockSetAudioDeviceUID(SonorelClockGlobals* g, BKStringRef uid);

// ---- The audio sample clock (audio_sample_clock_routines.cpp; its record is public) ----

ComponentResult AudioSampleClockVersion(AudioSampleClockGlobals*);
ComponentResult AudioSampleClockClose(AudioSampleClockGlobals* g, ComponentInstance self);
ComponentResult AudioSampleClockOpen(AudioSampleClockGlobals*, ComponentInstance self);
ComponentResult AudioSampleClockGetTime(AudioSampleClockGlobals* g, TimeRecord* out);
ComponentResult AudioSampleClockGetTimesForRateChange(AudioSampleClockGlobals* g, Fixed fromRate,
                                                      Fixed toRate, TimeRecord* current,
                                                      TimeRecord* preferred, TimeRecord* safeIncrement);
ComponentResult AudioSampleClockGetRateChangeConstraints(AudioSampleClockGlobals* g, TimeRecord* minimum,
                                                         TimeRecord* maximum);
ComponentResult AudioSampleClockUpdateSoundSamples(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                   Fixed sampleRate);
ComponentResult AudioSampleClockRestartSoundSelector(AudioSampleClockGlobals* g);
ComponentResult AudioSampleClockUpdateSoundSamples64(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                     const Float64* sampleRate);
ComponentResult AudioSampleClockSetSampleOffset(AudioSampleClockGlobals* g, SInt32 sampleOffset,
                                                const Float64* sampleRate);
ComponentResult AudioSampleClockUpdateSoundSamplesAndTimeStamp(AudioSampleClockGlobals* g, UInt32 sampleCount,
                                                               const Float64* sampleRate,
                                                               const AudioTimeStamp* timeStamp);
ComponentResult AudioSampleClockSetSampleOffsetAndLatency(AudioSampleClockGlobals* g, UInt32 sampleOffset,
                                                          UInt32 latency, const Float64* sampleRate);
ComponentResult AudioSampleClockGetFastDispatchInfo(AudioSampleClockGlobals* g,
                                                    AudioSampleClockFastDispatch* info);

// ---- The codec clock (codec_clock_routines.cpp) ----

struct CodecClockGlobals {
    ComponentInstance self;
    TimeBase timeBase;
    TimeRecord time;  // as last set; scale 15 until then
    Fixed rate;       // 0x10000 forward or -0x10000 backward
};

ComponentResult CodecClockVersion(CodecClockGlobals*);
ComponentResult CodecClockClose(CodecClockGlobals* g, ComponentInstance self);
ComponentResult CodecClockOpen(CodecClockGlobals*, ComponentInstance self);
ComponentResult CodecClockGetTime(CodecClockGlobals* g, TimeRecord* out);
ComponentResult CodecClockNewCallBack(CodecClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out);
ComponentResult CodecClockDisposeCallBack(CodecClockGlobals*, TimeBaseCallBack header);
ComponentResult CodecClockCallMeWhen(CodecClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3);
ComponentResult CodecClockCancelCallBack(CodecClockGlobals*, TimeBaseCallBack header);
ComponentResult CodecClockRateChanged(CodecClockGlobals* g, TimeBaseCallBack header);
ComponentResult CodecClockTimeChanged(CodecClockGlobals* g, TimeBaseCallBack header);
ComponentResult CodecClockSetTimeBase(CodecClockGlobals* g, TimeBase tb);
ComponentResult CodecClockStartStopChanged(CodecClockGlobals* g, TimeBaseCallBack header,
                                           Boolean startChanged, Boolean stopChanged);
ComponentResult VYCodecClockSetTimeRoutine(CodecClockGlobals* g, const TimeRecord* time);
ComponentResult VYCodecClockSetRateRoutine(CodecClockGlobals* g, Fixed rate);
ComponentResult VYCodecClockGetRateRoutine(CodecClockGlobals* g, Fixed* rate);
