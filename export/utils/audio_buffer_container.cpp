/*
 * Manages pairs of audio buffer lists that share the same sample blocks: the working list may be
 * altered while it is filled or read, the owned list remembers what was allocated. Setup allocates
 * the lists and blocks, ReInitAudioBuffer puts pointers and sizes back after a fill, resizing
 * replaces the blocks and clearing frees them. Blocks are freed through the owned list alone, so a
 * working list may point at foreign data. The copy and zero functions take bare lists and free
 * nothing, so their target should be a working list.
 */
#include "export/utils/audio_buffer_container.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kBufferAlignment = 16;

// aligned_alloc expects a multiple of the alignment, hence the rounding up: 1000 bytes become
// 1008, and 0 becomes 16, so an empty request still gives a real block. The mask works because the
// alignment is a power of two.
void* NewBlock(UInt32 bytes) {
    const size_t rounded = (size_t(bytes ? bytes : 1) + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    void* p = std::aligned_alloc(kBufferAlignment, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

// calloc leaves every mData null, which lets a partly filled list be freed entry by entry.
AudioBufferList* NewList(UInt32 buffers) {
    return static_cast<AudioBufferList*>(std::calloc(1, SonorelBufferListSize(buffers)));
}

bool NonInterleaved(const AudioStreamBasicDescription* format) {
    return (format->mFormatFlags & kSonorelFormatFlagIsNonInterleaved) != 0;
}

// Channels a buffer carries: one per buffer for a non-interleaved format, else all of them.
UInt32 ChannelsPerBuffer(const AudioStreamBasicDescription* format) {
    return NonInterleaved(format) ? 1 : format->mChannelsPerFrame;
}

}  // namespace

// Expects a container without lists: both pointers are overwritten and nothing held before is
// freed.
VYStatus SetupAudioBufferContainer(const AudioStreamBasicDescription* format, UInt32 bytesPerBuffer,
                                   AudioBufferContainer* container) {
    if (!format || !container) return kErrParam;
    const bool split = NonInterleaved(format);
    const UInt32 count = split ? format->mChannelsPerFrame : 1;
    if (count == 0) return kErrParam;
    const UInt32 channels = ChannelsPerBuffer(format);
    container->bufferList = NewList(count);
    container->ownedBufferList = NewList(count);
    if (!container->bufferList || !container->ownedBufferList) return kErrMemFull;
    // The counts are set before the first block is allocated, so that clearing after a failure
    // part way reaches every block made; the entries not yet filled are null.
    container->bufferList->mNumberBuffers = count;
    container->ownedBufferList->mNumberBuffers = count;
    for (UInt32 i = 0; i < count; ++i) {
        void* data = NewBlock(bytesPerBuffer);
        if (!data) return kErrMemFull;
        for (AudioBufferList* list : {container->ownedBufferList, container->bufferList})
            list->mBuffers[i] = SonorelBuffer{channels, bytesPerBuffer, data};
    }
    return kErrNone;
}

VYStatus ClearAudioBufferContainer(AudioBufferContainer* container) {
    if (!container) return kErrParam;
    if (AudioBufferList* owned = container->ownedBufferList)
        for (UInt32 i = 0; i < owned->mNumberBuffers; ++i) std::free(owned->mBuffers[i].mData);
    std::free(container->ownedBufferList);
    std::free(container->bufferList);
    container->ownedBufferList = nullptr;
    container->bufferList = nullptr;
    return kErrNone;
}

UInt32 GetDataByteSize(const AudioBufferContainer* container, UInt32 index) {
    if (!container || !container->bufferList || index >= container->bufferList->mNumberBuffers) return 0;
    return container->bufferList->mBuffers[index].mDataByteSize;
}

// The samples stay as they are; only where a buffer points and how many bytes it claims are reset.
VYStatus ReInitAudioBuffer(AudioBufferContainer* container) {
    if (!container || !container->bufferList || !container->ownedBufferList) return kErrParam;
    const UInt32 n = std::min(container->bufferList->mNumberBuffers, container->ownedBufferList->mNumberBuffers);
    for (UInt32 i = 0; i < n; ++i) {
        container->bufferList->mBuffers[i].mData = container->ownedBufferList->mBuffers[i].mData;
        container->bufferList->mBuffers[i].mDataByteSize = container->ownedBufferList->mBuffers[i].mDataByteSize;
    }
    return kErrNone;
}

VYStatus CopyAudioBufferList(const AudioBufferList* source, AudioBufferList* destination, Boolean sizesOnly) {
    if (!source || !destination) return kErrParam;
    const UInt32 n = std::min(source->mNumberBuffers, destination->mNumberBuffers);
    for (UInt32 i = 0; i < n; ++i) {
        const SonorelBuffer& s = source->mBuffers[i];
        SonorelBuffer& d = destination->mBuffers[i];
        // A null pointer counts as aligned too, so an empty buffer is handed over as empty. After
        // a hand-over both lists point at the source's block, which must outlive the destination's
        // use of it.
        if (!sizesOnly && reinterpret_cast<uintptr_t>(s.mData) % kBufferAlignment == 0) {
            d = s;
        } else {
            d.mDataByteSize = std::min(d.mDataByteSize, s.mDataByteSize);
        }
    }
    return kErrNone;
}

VYStatus ZeroAudioBufferList(AudioBufferList* list, const AudioStreamBasicDescription* format) {
    if (!list || !format) return kErrParam;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        list->mBuffers[i] = SonorelBuffer{ChannelsPerBuffer(format), 0, nullptr};
    return kErrNone;
}

VYStatus ReSizeAudioBuffer(AudioBufferContainer* container, const AudioStreamBasicDescription* format,
                           UInt32 bytesPerBuffer) {
    if (!container || !format) return kErrParam;
    if (!container->ownedBufferList || !container->bufferList) {
        ClearAudioBufferContainer(container);
        return SetupAudioBufferContainer(format, bytesPerBuffer, container);
    }
    VYStatus status = kErrNone;
    AudioBufferList* owned = container->ownedBufferList;
    const UInt32 n = std::min(owned->mNumberBuffers, container->bufferList->mNumberBuffers);
    for (UInt32 i = 0; i < owned->mNumberBuffers; ++i) {
        SonorelBuffer& b = owned->mBuffers[i];
        // The old block goes first, so its samples are lost and pointers to it kept elsewhere
        // become invalid.
        std::free(b.mData);
        b.mNumberChannels = ChannelsPerBuffer(format);
        b.mData = NewBlock(bytesPerBuffer);
        b.mDataByteSize = b.mData ? bytesPerBuffer : 0;
        if (!b.mData) status = kErrMemFull;
        // Done on failure as well, so that the working list does not keep the pointer just freed.
        if (i < n) container->bufferList->mBuffers[i] = b;
    }
    return status;
}
