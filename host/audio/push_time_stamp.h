// The push time-stamp generator: the twin of the pull generator (pull_time_stamp.h) for a producer that
// pushes input into a converter: it is told the time stamps of the input as it arrives and answers the
// time of the output made from it, at the output's own sample rate.
//
// The model. The output time line counts output frames: it starts at the first AddInputTime after Create
// or Reset, at 0 (the default, "start output at zero") or, when that is switched off, at the sample time
// of that first input; each GenerateOutputTime writes where the output stands and moves it on by the
// frames asked. Host times come from the input stamps: the stamps that carry a host time mark the input's
// clock, and between two of them the clock runs at the first one's rate scalar (host nanoseconds per
// nominal nanosecond). Output frame p, (p - start) / rate seconds after the output's start, is given the
// host time the input's clock reads that long after the first input's host time: the host time of the
// last stamp reached plus the nominal time since it, times its rate scalar. The rate scalar written is
// that stamp's (1 when it gave none). Before any stamp with a host time, no host time is written; the
// first stamp with one is taken as the output's start.
//
// An input stamp without a sample time follows the last input (its sample time is where the last one
// ended). The generator keeps the last kAudioPushTimeStampSegments stamps with host times; stamps the
// output has passed are dropped. Nothing allocates after Create. One generator is used by one thread at a
// time.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct AudioPushTimeStampGeneratorRecord;
using AudioPushTimeStampGenerator = AudioPushTimeStampGeneratorRecord*;

inline constexpr UInt32 kAudioPushTimeStampSegments = 32;

// A new generator, or null when out of memory.
AudioPushTimeStampGenerator AudioPushTimeStampGeneratorCreate();
void AudioPushTimeStampGeneratorDispose(AudioPushTimeStampGenerator generator);  // null passes
// Forgets every input and the output's place; the next AddInputTime starts the output again.
VYStatus AudioPushTimeStampGeneratorReset(AudioPushTimeStampGenerator generator);
// Where the output starts at the next start (after Create or Reset).
VYStatus AudioPushTimeStampGeneratorSetStartOutputAtZero(AudioPushTimeStampGenerator generator,
                                                         Boolean startAtZero);
// kErrParam for a null stamp or frames that are negative or not finite; 0 frames still mark the clock.
VYStatus AudioPushTimeStampGeneratorAddInputTime(AudioPushTimeStampGenerator generator, Float64 frames,
                                                 const AudioTimeStamp* inputTime);
// kErrStateForbids before the first AddInputTime (the output is then all zero); kErrParam for a rate that
// is not positive and finite or frames that are negative or not finite.
VYStatus AudioPushTimeStampGeneratorGenerateOutputTime(AudioPushTimeStampGenerator generator, Float64 frames,
                                                       Float64 outputSampleRate, AudioTimeStamp* outputTime);
