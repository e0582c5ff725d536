// The engine's stream formats and channel layouts: the canonical sample format, sizes
// and copies of layouts, the expansion of a layout given by a tag or a bitmap into
// explicit channel descriptions, and the gains ("crosspoints") that map the channels of
// an input layout onto those of an output layout for a mixer.
//
// The canonical format is 32-bit float in this machine's byte order, packed, one frame
// per packet (kSonorelFormatFlagsCanonical, host/core/audio_format.h), interleaved or not.
// Layout copies are blocks of the system's allocator: the caller owns them and frees
// them with std::free (StreamLayoutPtr does so).
#pragma once

#include <cstdlib>
#include <memory>

#include "host/core/audio_format.h"
#include "host/core/status.h"

struct StreamLayoutFree {
    void operator()(AudioChannelLayout* layout) const { std::free(layout); }
};
using StreamLayoutPtr = std::unique_ptr<AudioChannelLayout, StreamLayoutFree>;

// Gain of a mono channel on each side of a left and right pair (-3 dB).
inline constexpr Float32 kMonoToStereoGain = 0.707107f;

// 'lpcm', float in this machine's byte order, 4 bytes per packet and per frame, one
// frame per packet, 32 bits, and non-interleaved or one channel. False for null.
bool StreamFormatIsCanonical(const AudioStreamBasicDescription* format);
// The canonical format of that many channels at that rate (all other fields 0).
VYStatus InitializeCanonicalStreamFormat(UInt32 channels, Float64 sampleRate, bool interleaved,
                                         AudioStreamBasicDescription* out);
// Frames of canonical float samples in a buffer: byte size / (channels x 4). kErrParam
// for a null buffer or output or a buffer of no channels.
VYStatus CanonicalBytesToFrames(const SonorelBuffer* buffer, UInt32* outFrames);
VYStatus CopyStreamFormat(const AudioStreamBasicDescription* source,
                          AudioStreamBasicDescription* destination);

// 12 + 20 x the number of descriptions; 0 for null.
UInt32 StreamLayoutSize(const AudioChannelLayout* layout);
// A copy of the layout at its size. kErrParam for null (out null) or a layout that
// claims more descriptions than a stream may have channels; kErrMemFull when the block
// cannot be had (out null).
VYStatus CopyStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out);
// A copy with explicit channel descriptions: a layout given by a tag or a bitmap is
// expanded by the audio format services (a bitmap's copy then has tag 0), and a copy
// of tag 0 with two or more descriptions gets the tag the services know for them.
// kErrInvalidChannelLayout for a layout that does not validate (null too); a failure of
// the expansion is returned with out null.
VYStatus CopyAndExpandStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out);

// The gains from one input channel onto each channel of the output layout, into `row`
// (one gain per output description). kErrParam for an output layout without
// descriptions; otherwise 0, also when the format services cannot answer (the row then
// holds what the rules below set).
VYStatus GenerateInputChannelCrosspoints(const SonorelChannelDescription* channel,
                                         const AudioChannelLayout* outputLayout, Float32* row);
// One row per input channel, rows one output width apart. kErrParam when either
// layout has no channel descriptions.
VYStatus GenerateInputBusCrosspoints(const AudioChannelLayout* inputLayout,
                                     const AudioChannelLayout* outputLayout, Float32* matrix);
