// The motion-vector store of a frame: one descriptor pointer per macroblock (the
// macroblock's partitions, or one of three shared descriptors for intra and unavailable
// macroblocks), with the descriptors taken from per-thread allocators fed by one
// instance-wide chunk allocator, so that slice jobs on different worker threads allocate
// without contention. The store is written at each macroblock's end.
#pragma once

#include <cstdint>
#include <mutex>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// Hands out chunks of descriptor storage, made 8 at a time, and takes them back when a
// frame is recycled. Shared by every frame and thread of an instance.
struct DescriptorAllocator {
    std::mutex inUseLock;  // guards the in-use list
    std::mutex freeLock;   // guards the free stack and the owned blocks
    void** inUse;
    uint32_t inUseCount, inUseCapacity;
    void** freeStack;
    uint32_t freeCount, freeCapacity;
    void** blocks;
    uint32_t blockCount, blockCapacity;

    // Null when out of memory.
    static DescriptorAllocator* New();
    // A chunk of size bytes (every call of one allocator asks the same size), or null.
    void* Get(uint32_t size);
    // Gives chunks handed out by Get back; a chunk that is not in use is ignored.
    void Release(void* const* chunks, uint32_t count);
    // Frees every block and the allocator itself.
    void Dispose();
};

// Descriptor slots of one thread for one frame.
struct ThreadAllocator {
    static constexpr int kMaxChunks = 256;

    DescriptorAllocator* allocator;
    BiPartSrcDescriptor* next;
    void* chunks[kMaxChunks];
    uint32_t chunkCount;
    int32_t slotsLeft;
    uint32_t expected;  // descriptors expected: the frame's macroblock entries

    void Init(uint32_t expectedCount, DescriptorAllocator* owner);
    // The next free slot without taking it; null when no chunk can be had.
    BiPartSrcDescriptor* GetNextWritableSlot();
    // k consecutive slots (k at most 16); null when no chunk can be had.
    BiPartSrcDescriptor* Get(uint32_t k);
    // Gives every chunk back.
    void Invalidate();
};

struct FrameMotionVectorCache {
    ThreadAllocator** allocators;
    uint32_t allocatorCount;
    uint32_t numMbs;  // macroblock entries (doubled for frames that may hold fields)
    uint32_t widthInMbs;
    BiPartSrcDescriptor shared[3];  // intra or unavailable, fieldState 0, 1, 2
    BiPartSrcDescriptor* sharedPtr[3];
    BiPartSrcDescriptor** mbParts;

    // kind: the frame kind (3 and 4 double the entries). 0 or kErrMemFull (nothing kept).
    int New(uint32_t width, uint32_t height, uint32_t threads, int kind, DescriptorAllocator* owner);
    void Invalidate();
    void Dispose();

    // Stores the numParts descriptors of an inter macroblock from parts and points its
    // 16 grid cells (rows 4 mbY .. 4 mbY + 3, columns 4 mbX .. 4 mbX + 3, 4 x widthInMbs
    // cells a row) at them. Returns the stored descriptors; null (nothing stored, the
    // entry left at the shared descriptor of fieldState) when mbAddr is beyond the
    // entries or no storage can be had. The direct-access form copies from the last
    // descriptor to the first, so parts may be the storage the allocator hands out next.
    BiPartSrcDescriptor* SetAsInter_DirectCacheAccess(unsigned mbAddr, unsigned mbX, unsigned mbY,
                                                      unsigned threadIndex, const BiPartSrcDescriptor* parts,
                                                      unsigned numParts, BiPartSrcDescriptor** grid,
                                                      unsigned char fieldState);
    BiPartSrcDescriptor* SetAsInter_Legacy(unsigned mbAddr, unsigned mbX, unsigned mbY, unsigned threadIndex,
                                           const BiPartSrcDescriptor* parts, unsigned numParts,
                                           BiPartSrcDescriptor** grid, unsigned char fieldState);
};

}  // namespace h264
