// The pull time-stamp generator: turns the output time line of a puller (the time
// stamps its device asks for) into the time line of its input when the input is
// consumed at a rate other than 1.
//
// The model. The generator keeps the output time it was given as segments: each
// AddOutputTime(stamp, frames, rate) adds `frames` output frames starting at the
// stamp's sample time (or where the last segment ended when the stamp has none), with
// the input that those frames consume: frames x rate input frames, starting where the
// last segment's input ended. So the input time advances by output frames x rate, and
// stays contiguous when the output time jumps. The first segment after Create or
// Reset starts the input time at 0 (the default, "start input at zero") or, when
// that is switched off, at the output sample time of that first segment.
//
// A cursor marks the input time of the next input frame the client will pull. It
// starts where the input time starts and moves only by AdvanceInputTime.
// GenerateInputTime writes the cursor (plus an offset in input frames) as a sample
// time, and, when the output stamp of the segment that holds it had a host time, the
// host time at which that input frame is played: the segment's host time plus the
// output frames before it at the given sample rate (scaled by the output stamp's rate
// scalar). The rate scalar written is the output's
// (1 when not given) divided by the segment's rate. An input time past the last
// segment is placed by extending the last one, before the first by the first.
//
// The generator keeps the last kAudioPullTimeStampSegments segments; segments wholly
// behind the cursor are dropped. Nothing allocates after Create. One generator is
// used by one thread at a time.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct AudioPullTimeStampGeneratorRecord;
using AudioPullTimeStampGenerator = AudioPullTimeStampGeneratorRecord*;

inline constexpr UInt32 kAudioPullTimeStampSegments = 32;

// A new generator, or null when out of memory.
AudioPullTimeStampGenerator AudioPullTimeStampGeneratorCreate();
void AudioPullTimeStampGeneratorDispose(AudioPullTimeStampGenerator generator);  // null passes
// Forgets every segment and the cursor; the next AddOutputTime starts the input time again.
VYStatus AudioPullTimeStampGeneratorReset(AudioPullTimeStampGenerator generator);
// Where the input time starts at the next start (after Create or Reset).
VYStatus AudioPullTimeStampGeneratorSetStartInputAtZero(AudioPullTimeStampGenerator generator,
                                                        Boolean startAtZero);
// kErrParam for a null stamp or a rate that is not positive and finite; 0 frames add
// nothing. Negative frames add no segment: they move where the next segment's input
// starts by frames x rate (a correction of the input time line).
VYStatus AudioPullTimeStampGeneratorAddOutputTime(AudioPullTimeStampGenerator generator,
                                                  const AudioTimeStamp* outputTime, Float64 frames,
                                                  Float64 rate);
// kErrStateForbids before the first AddOutputTime (the output is then all zero).
VYStatus AudioPullTimeStampGeneratorGenerateInputTime(AudioPullTimeStampGenerator generator,
                                                      Float64 inputOffset, Float64 sampleRate,
                                                      AudioTimeStamp* inputTime);
VYStatus AudioPullTimeStampGeneratorAdvanceInputTime(AudioPullTimeStampGenerator generator, Float64 frames);
