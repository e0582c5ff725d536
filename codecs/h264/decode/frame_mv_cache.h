// The motion-vector store of a frame: one descriptor pointer per macroblock (the
// macroblock's partitions, or one of three shared descriptors for intra and unavailable
// macroblocks), with the descriptors taken from per-thread allocators fed by one
// instance-wide chunk allocator, so that slice jobs on different worker threads allocate
// without contention. The store is written at each macroblock's end.
#pragma once

#include <cstddef>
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
    BiPartSrcDescriptor* GetNextWritableSlot() {
        if (slotsLeft < 16) [[unlikely]]
            return TakeChunk();
        return next;
    }
    // k consecutive slots (k at most 16); null when no chunk can be had.
    BiPartSrcDescriptor* Get(uint32_t k) {
        BiPartSrcDescriptor* slot = GetNextWritableSlot();
        if (slot == nullptr || k > 16) return nullptr;
        next += k;
        slotsLeft -= static_cast<int32_t>(k);
        return slot;
    }
    // Gives every chunk back.
    void Invalidate();

  private:
    // A new chunk when fewer than 16 slots are left: its first slot, or null.
    BiPartSrcDescriptor* TakeChunk();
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
                                                      unsigned char fieldState) {
        return StoreInter(mbAddr, mbX, mbY, threadIndex, parts, numParts, grid, fieldState, true);
    }
    BiPartSrcDescriptor* SetAsInter_Legacy(unsigned mbAddr, unsigned mbX, unsigned mbY, unsigned threadIndex,
                                           const BiPartSrcDescriptor* parts, unsigned numParts,
                                           BiPartSrcDescriptor** grid, unsigned char fieldState) {
        return StoreInter(mbAddr, mbX, mbY, threadIndex, parts, numParts, grid, fieldState, false);
    }

  private:
    // Both forms, inline: the decoder stores every inter macroblock through here.
    BiPartSrcDescriptor* StoreInter(unsigned mbAddr, unsigned mbX, unsigned mbY, unsigned threadIndex,
                                    const BiPartSrcDescriptor* parts, unsigned numParts,
                                    BiPartSrcDescriptor** grid, unsigned char fieldState, bool lastFirst);
    // The grid cells of a layout of more partitions than stored: those missing point at the first.
    static void PointCellsAtStoredParts(BiPartSrcDescriptor** row, size_t stride,
                                        BiPartSrcDescriptor* storage, unsigned numParts,
                                        const uint8_t* offsetOfRaster);
};

inline BiPartSrcDescriptor* FrameMotionVectorCache::StoreInter(unsigned mbAddr, unsigned mbX, unsigned mbY,
                                                               unsigned threadIndex,
                                                               const BiPartSrcDescriptor* parts,
                                                               unsigned numParts, BiPartSrcDescriptor** grid,
                                                               unsigned char fieldState, bool lastFirst) {
    if (mbAddr >= numMbs || threadIndex >= allocatorCount || numParts == 0 || numParts > 16) return nullptr;
    BiPartSrcDescriptor* storage = allocators[threadIndex]->Get(numParts);
    if (storage == nullptr) {
        mbParts[mbAddr] = sharedPtr[fieldState <= 2 ? fieldState : 0];
        return nullptr;
    }
    if (storage == parts) {
        // Written in place: the descriptors were made in the slot the allocator hands out next.
    } else if (lastFirst) {
        for (unsigned i = numParts; i-- > 0;)
            storage[i] = parts[i];
    } else {
        for (unsigned i = 0; i < numParts; ++i)
            storage[i] = parts[i];
    }
    storage[0].fieldState = fieldState;
    mbParts[mbAddr] = storage;
    if (grid == nullptr) return storage;
    const size_t stride = static_cast<size_t>(widthInMbs) * 4;
    BiPartSrcDescriptor** row = grid + static_cast<size_t>(mbY) * 4 * stride + static_cast<size_t>(mbX) * 4;
    if (numParts == 1) {
        for (int y = 0; y < 4; ++y, row += stride)
            row[0] = row[1] = row[2] = row[3] = storage;
        return storage;
    }
    const uint16_t layout = storage[0].layout < kLayoutCount ? storage[0].layout : kLayout16x16;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    if (numParts < 16 && map.firstBlockOfPart[numParts] != 255) {
        PointCellsAtStoredParts(row, stride, storage, numParts, map.offsetOfRaster);
        return storage;
    }
    // Every partition of the layout is stored: each cell is the first's address plus the
    // byte offset of its partition.
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage);
    const uintptr_t* offsets = Map4x4ToPartIdx::rasterByteOffsets[layout];
    for (int y = 0; y < 4; ++y, row += stride, offsets += 4) {
        for (int x = 0; x < 4; ++x)
            row[x] = reinterpret_cast<BiPartSrcDescriptor*>(base + offsets[x]);
    }
    return storage;
}

}  // namespace h264
