// The audio buffer container: the sample buffers converters, the mixer and the sound source
// procedures fill. `bufferList` is the working list handed to converters and render calls, which
// shrink its byte sizes and may replace its data pointers; `ownedBufferList` keeps every buffer's
// true pointer and capacity, so the working list can be restored before each fill.
//
// A non-interleaved format (kSonorelFormatFlagIsNonInterleaved) gets one buffer of one channel per
// channel, any other format one buffer of all channels. Lists and data blocks are zeroed; data
// blocks are 16-byte aligned (CopyAudioBufferList hands over aligned buffers without copying).
// Statuses: kErrNone, kErrParam for missing arguments, kErrMemFull.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct AudioBufferContainer {
    AudioBufferList* bufferList = nullptr;
    AudioBufferList* ownedBufferList = nullptr;
};

// Allocates both lists and a zeroed block of bytesPerBuffer bytes per buffer. On kErrMemFull the
// blocks allocated so far stay in the container for ClearAudioBufferContainer.
VYStatus SetupAudioBufferContainer(const AudioStreamBasicDescription* format, UInt32 bytesPerBuffer,
                                   AudioBufferContainer* container);
// Frees every block and both lists; both pointers become null.
VYStatus ClearAudioBufferContainer(AudioBufferContainer* container);
// The byte size of working buffer `index`; 0 for no container or list, or an index past the count.
UInt32 GetDataByteSize(const AudioBufferContainer* container, UInt32 index);
// Restores every working buffer's pointer and byte size from the owned list (channel counts stay).
VYStatus ReInitAudioBuffer(AudioBufferContainer* container);
// For the first min(counts) buffers: with sizesOnly the destination's byte size becomes the smaller
// of the two; otherwise an aligned source buffer is handed over (pointer, size, channels; no bytes
// copied) and an unaligned one only shrinks the destination's byte size.
VYStatus CopyAudioBufferList(const AudioBufferList* source, AudioBufferList* destination, Boolean sizesOnly);
// Every buffer: no data, byte size 0, and the channels a buffer of the format carries (tells a
// converter that no data follows).
VYStatus ZeroAudioBufferList(AudioBufferList* list, const AudioStreamBasicDescription* format);
// Sets up an empty container; otherwise gives every owned buffer a new zeroed block of
// bytesPerBuffer bytes and the channels a buffer of the format carries, and the working list the
// same. A failed
// allocation leaves that buffer with byte size 0 and gives kErrMemFull. The buffer count stays.
VYStatus ReSizeAudioBuffer(AudioBufferContainer* container, const AudioStreamBasicDescription* format,
                           UInt32 bytesPerBuffer);
