// Calls on clock components (type 'clok'): the time source of a time base and, for
// clocks that implement callbacks, the scheduler of that time base's callbacks.
//
// ClockNewCallBack hands its callback back through an extra out-parameter: a
// component result is 32 bits and cannot carry a pointer here.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"

inline constexpr OSType kClockComponentType = FourCC("clok");
inline constexpr OSType kMicrosecondClockSubType = FourCC("micr");
inline constexpr OSType kAudioSampleClockSubType = FourCC("samp");

// Component flags of clocks.
inline constexpr UInt32 kClockRateIsLinear = 1;
// The two flags are separate bits and a clock may carry both (3), so test them with & and not with
// ==.
inline constexpr UInt32 kClockImplementsCallBacks = 2;

// The number is what reaches the component, so renumbering a selector here breaks each clock that
// answers the old value. The run is not contiguous: 0x9 is followed by 0xB.
inline constexpr SInt16 kClockGetTimeSelect = 0x1;
inline constexpr SInt16 kClockNewCallBackSelect = 0x2;
inline constexpr SInt16 kClockDisposeCallBackSelect = 0x3;
inline constexpr SInt16 kClockCallMeWhenSelect = 0x4;
inline constexpr SInt16 kClockCancelCallBackSelect = 0x5;
inline constexpr SInt16 kClockRateChangedSelect = 0x6;
inline constexpr SInt16 kClockTimeChangedSelect = 0x7;
inline constexpr SInt16 kClockSetTimeBaseSelect = 0x8;
inline constexpr SInt16 kClockStartStopChangedSelect = 0x9;
inline constexpr SInt16 kClockGetTimesForRateChangeSelect = 0xB;
inline constexpr SInt16 kClockGetRateChangeConstraintsSelect = 0xC;
// Codec clock.
inline constexpr SInt16 kVYCodecClockSetTimeSelect = 0x101;
// The selectors of particular clocks start at 0x101 and 0x400, clear of the general 0x1 to 0xC, so
// one dispatcher can tell them apart by number alone.
inline constexpr SInt16 kVYCodecClockSetRateSelect = 0x102;
inline constexpr SInt16 kVYCodecClockGetRateSelect = 0x103;
// Audio clocks.
inline constexpr SInt16 kClockUpdateSoundSamplesSelect = 0x400;  // sample count, 16.16 sample rate
inline constexpr SInt16 kClockRestartSoundSelect = 0x401;
inline constexpr SInt16 kClockSetAudioDeviceUIDSelect = 0x402;
inline constexpr SInt16 kClockUpdateSoundSamples64Select = 0x403;
inline constexpr SInt16 kClockSetSampleOffsetSelect = 0x404;
inline constexpr SInt16 kClockUpdateSoundSamplesAndTimeStampSelect = 0x406;
inline constexpr SInt16 kClockSetSampleOffsetAndLatencySelect = 0x407;
inline constexpr SInt16 kClockGetFastDispatchInfoSelect = 0x408;

inline ComponentResult ClockGetTime(ComponentInstance clock, TimeRecord* out) {
    return CallComponent(clock, kClockGetTimeSelect, out);
}
// The callback stored in out is what the later calls take as cb, so this comes before
// ClockCallMeWhen, ClockCancelCallBack and ClockDisposeCallBack. The return value is just the
// result code.
inline ComponentResult ClockNewCallBack(ComponentInstance clock, TimeBase tb, SInt16 callBackType,
                                        TimeBaseCallBack* out) {
    return CallComponent(clock, kClockNewCallBackSelect, tb, callBackType, out);
}
inline ComponentResult ClockDisposeCallBack(ComponentInstance clock, TimeBaseCallBack cb) {
    return CallComponent(clock, kClockDisposeCallBackSelect, cb);
}
// param2 is the trigger time value (time callbacks) or the trigger rate (rate
// callbacks); param3 the trigger time's scale.
inline ComponentResult ClockCallMeWhen(ComponentInstance clock, TimeBaseCallBack cb, SInt32 flags,
                                       SInt32 param2, SInt32 param3) {
    // For a time callback, 1200 in param2 with 600 in param3 is a trigger at 2 seconds. Nothing
    // here checks which kind cb is, so the caller must fill param2 to suit the type it gave
    // ClockNewCallBack.
    return CallComponent(clock, kClockCallMeWhenSelect, cb, flags, param2, param3);
}
inline ComponentResult ClockCancelCallBack(ComponentInstance clock, TimeBaseCallBack cb) {
    return CallComponent(clock, kClockCancelCallBackSelect, cb);
}
// Concerns one callback, not the whole clock: with several callbacks on a time base, the caller
// makes this call for each of them.
inline ComponentResult ClockRateChanged(ComponentInstance clock, TimeBaseCallBack cb) {
    return CallComponent(clock, kClockRateChangedSelect, cb);
}
inline ComponentResult ClockTimeChanged(ComponentInstance clock, TimeBaseCallBack cb) {
    return CallComponent(clock, kClockTimeChangedSelect, cb);
}
// Takes the time base itself and no callback, so it applies to the clock instance as a whole.
inline ComponentResult ClockSetTimeBase(ComponentInstance clock, TimeBase tb) {
    return CallComponent(clock, kClockSetTimeBaseSelect, tb);
}
// The two Booleans have the same type, so swapping them still compiles but reports the wrong end
// of the time base as changed.
inline ComponentResult ClockStartStopChanged(ComponentInstance clock, TimeBaseCallBack cb,
                                             Boolean startChanged, Boolean stopChanged) {
    return CallComponent(clock, kClockStartStopChangedSelect, cb, startChanged, stopChanged);
}
// The rates are 16.16 fixed point: 1.0 is 0x00010000 and one half is 0x00008000. The three records
// share a type, so only their order tells them apart.
inline ComponentResult ClockGetTimesForRateChange(ComponentInstance clock, Fixed fromRate, Fixed toRate,
                                                  TimeRecord* current, TimeRecord* preferred,
                                                  TimeRecord* safeIncrement) {
    return CallComponent(clock, kClockGetTimesForRateChangeSelect, fromRate, toRate, current, preferred,
                         safeIncrement);
}
inline ComponentResult ClockGetRateChangeConstraints(ComponentInstance clock, TimeRecord* minimumDelay,
                                                     TimeRecord* maximumDelay) {
    return CallComponent(clock, kClockGetRateChangeConstraintsSelect, minimumDelay, maximumDelay);
}
inline ComponentResult VYCodecClockSetTime(ComponentInstance clock, const TimeRecord* time) {
    return CallComponent(clock, kVYCodecClockSetTimeSelect, time);
}
inline ComponentResult VYCodecClockSetRate(ComponentInstance clock, Fixed rate) {
    return CallComponent(clock, kVYCodecClockSetRateSelect, rate);
}
inline ComponentResult VYCodecClockGetRate(ComponentInstance clock, Fixed* rate) {
    return CallComponent(clock, kVYCodecClockGetRateSelect, rate);
}
// The rate is 16.16, not plain hertz: 22050 Hz is passed as 22050 * 65536 = 0x56220000.
inline ComponentResult ClockUpdateSoundSamples(ComponentInstance clock, UInt32 sampleCount,
                                               Fixed sampleRate) {
    return CallComponent(clock, kClockUpdateSoundSamplesSelect, sampleCount, sampleRate);
}
inline ComponentResult ClockRestartSound(ComponentInstance clock) {
    return CallComponent(clock, kClockRestartSoundSelect);
}
// What widens against ClockUpdateSoundSamples is the rate, a double behind a pointer; the sample
// count is still 32 bits and wraps after 4294967295.
inline ComponentResult ClockUpdateSoundSamples64(ComponentInstance clock, UInt32 sampleCount,
                                                 const double* sampleRate) {
    return CallComponent(clock, kClockUpdateSoundSamples64Select, sampleCount, sampleRate);
}
inline ComponentResult ClockSetSampleOffset(ComponentInstance clock, SInt32 sampleOffset,
                                            const double* sampleRate) {
    return CallComponent(clock, kClockSetSampleOffsetSelect, sampleOffset, sampleRate);
}
// The offset is unsigned here but signed in ClockSetSampleOffset: a -1 passed to this call arrives
// as 4294967295, so an offset that may be negative belongs in the other one.
inline ComponentResult ClockSetSampleOffsetAndLatency(ComponentInstance clock, UInt32 sampleOffset,
                                                      UInt32 latency, const double* sampleRate) {
    return CallComponent(clock, kClockSetSampleOffsetAndLatencySelect, sampleOffset, latency, sampleRate);
}
