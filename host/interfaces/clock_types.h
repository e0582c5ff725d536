// The component type, subtypes, flags and records of clock components ('clok'); the
// selectors and wrappers are in clock_glue.h.
#pragma once

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"

inline constexpr OSType kClockComponentType = FourCC("clok");
inline constexpr OSType kMicrosecondClockSubType = FourCC("micr");
inline constexpr OSType kAudioSampleClockSubType = FourCC("samp");

// Component flags of clocks.
inline constexpr UInt32 kClockRateIsLinear = 1;
inline constexpr UInt32 kClockImplementsCallBacks = 2;

struct AudioTimeStamp;  // host/audio/audio_device.h

// What ClockGetFastDispatchInfo hands out: the render path calls these directly with
// `clock`, without the component manager.
using AudioSampleClockUpdateProc = VYStatus (*)(void* clock, UInt32 sampleCount, double sampleRate,
                                                       const AudioTimeStamp* timeStamp);
using AudioSampleClockRestartProc = VYStatus (*)(void* clock);
struct AudioSampleClockFastDispatch {
    void* clock;
    AudioSampleClockUpdateProc update;
    AudioSampleClockRestartProc restart;
};
