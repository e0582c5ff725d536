/*
 * Hands out macroblock motion descriptors from pooled memory, so that recycling a frame gives
 * chunks back instead of freeing them. A frame's cache holds one pointer per macroblock entry and
 * one allocator record per thread; each record draws chunks from the shared DescriptorAllocator,
 * which cuts them from larger blocks under two mutexes. Invalidate returns a picture's chunks and
 * points its entries at a shared intra descriptor again. Memory goes back to the system only in
 * DescriptorAllocator::Dispose, so the caches using it must be disposed of first.
 */
#include "codecs/h264/decode/frame_mv_cache.h"

#include <cstring>
#include <new>

#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t kChunksPerBlock = 8;
constexpr uint32_t kSlotsPerPage = 256;  // 4096 bytes of descriptors

// Appends to a pointer array, growing it as given; false when out of memory.
bool Push(void*** array, uint32_t* count, uint32_t* capacity, void* value, uint32_t newCapacity) {
    // newCapacity matters only when the array is full and must then exceed *count. On failure the
    // old array and its contents stay as they were.
    if (*count >= *capacity) {
        void** grown = static_cast<void**>(jvtNewPtr(newCapacity * sizeof(void*)));
        if (grown == nullptr) return false;
        if (*count > 0) std::memcpy(grown, *array, *count * sizeof(void*));
        jvtDisposePTR(*array);
        *array = grown;
        *capacity = newCapacity;
    }
    (*array)[(*count)++] = value;
    return true;
}

}  // namespace

// ---- DescriptorAllocator -----------------------------------------------------------------

DescriptorAllocator* DescriptorAllocator::New() {
    void* p = jvtNewPtrClear(sizeof(DescriptorAllocator));
    if (p == nullptr) return nullptr;
    // Placement new constructs the two mutexes in the raw block; Dispose must therefore run the
    // destructor by hand.
    DescriptorAllocator* a = new (p) DescriptorAllocator;
    a->inUse = a->freeStack = a->blocks = nullptr;
    a->inUseCount = a->inUseCapacity = a->freeCount = a->freeCapacity = a->blockCount = a->blockCapacity = 0;
    return a;
}

// The free stack does not record chunk sizes and a recycled chunk is returned without looking at
// size, so users of one allocator must all ask for the same size.
void* DescriptorAllocator::Get(uint32_t size) {
    void* chunk = nullptr;
    {
        // A block is made under the lock that guards the free stack, so threads that
        // find the stack empty at once make one block between them, not one each.
        std::lock_guard<std::mutex> lock(freeLock);
        if (freeCount > 0) {
            chunk = freeStack[--freeCount];
        } else {
            // Keeps size * 8 within 32 bits: the largest size accepted is 536870911.
            if (size == 0 || size > 0xFFFFFFFFu / kChunksPerBlock) return nullptr;
            uint8_t* block = static_cast<uint8_t*>(jvtNewPtrVectorAligned(size * kChunksPerBlock));
            if (block == nullptr) return nullptr;
            // Room for the seven spare chunks is made before the block is recorded, so the pushes
            // below cannot fail. The first time, 0 + 7 > 0 gives a capacity of (0 + 8) * 2 = 16.
            if (freeCount + kChunksPerBlock - 1 > freeCapacity) {
                const uint32_t capacity = (freeCapacity + kChunksPerBlock) * 2;
                void** grown = static_cast<void**>(jvtNewPtr(capacity * sizeof(void*)));
                if (grown == nullptr) {
                    jvtDisposePTRVectorAligned(block);
                    return nullptr;
                }
                if (freeCount > 0) std::memcpy(grown, freeStack, freeCount * sizeof(void*));
                jvtDisposePTR(freeStack);
                freeStack = grown;
                freeCapacity = capacity;
            }
            if (!Push(&blocks, &blockCount, &blockCapacity, block, (blockCapacity + kChunksPerBlock) * 2)) {
                jvtDisposePTRVectorAligned(block);
                return nullptr;
            }
            // Chunk 0 goes to the caller and 1 to 7 onto the stack, so chunk 7 is the next one
            // handed out.
            for (uint32_t i = 1; i < kChunksPerBlock; ++i)
                freeStack[freeCount++] = block + static_cast<size_t>(i) * size;
            chunk = block;
        }
    }
    std::lock_guard<std::mutex> lock(inUseLock);
    if (!Push(&inUse, &inUseCount, &inUseCapacity, chunk, (inUseCount + 1) * 2)) {
        // Only here are both locks held, inUseLock first. Nesting them the other way round
        // elsewhere could deadlock.
        std::lock_guard<std::mutex> freeGuard(freeLock);
        // The free stack always has room for a chunk it handed out.
        if (freeCount < freeCapacity) freeStack[freeCount++] = chunk;
        return nullptr;
    }
    return chunk;
}

void DescriptorAllocator::Release(void* const* chunks, uint32_t count) {
    // Only chunks found in use go back on the free stack, so a stray pointer cannot be
    // handed out later as storage.
    void* found[ThreadAllocator::kMaxChunks];
    uint32_t foundCount = 0;
    {
        std::lock_guard<std::mutex> lock(inUseLock);
        for (uint32_t c = 0; c < count; ++c) {
            for (uint32_t i = 0; i < inUseCount; ++i) {
                if (inUse[i] == chunks[c]) {
                    // The last entry fills the gap, as the order of the list has no meaning. A
                    // chunk named twice in one call is thus found only once.
                    inUse[i] = inUse[--inUseCount];
                    if (foundCount < ThreadAllocator::kMaxChunks) found[foundCount++] = chunks[c];
                    break;
                }
            }
        }
    }
    // By now the chunks are off the in-use list, and no thread can get them until they are pushed
    // here.
    std::lock_guard<std::mutex> lock(freeLock);
    for (uint32_t i = 0; i < foundCount; ++i) {
        if (!Push(&freeStack, &freeCount, &freeCapacity, found[i], (freeCount + 1) * 2)) break;
    }
}

void DescriptorAllocator::Dispose() {
    // Chunks lie inside the blocks and are never freed singly; any still in use become invalid
    // here.
    for (uint32_t i = 0; i < blockCount; ++i)
        jvtDisposePTRVectorAligned(blocks[i]);
    jvtDisposePTR(blocks);
    jvtDisposePTR(freeStack);
    jvtDisposePTR(inUse);
    this->~DescriptorAllocator();
    jvtDisposePTR(this);
}

// ---- ThreadAllocator ------------------------------------------------------------------

void ThreadAllocator::Init(uint32_t expectedCount, DescriptorAllocator* owner) {
    // The record comes from uncleared memory, so every field is set here. No chunk is taken until
    // TakeChunk.
    allocator = owner;
    next = nullptr;
    std::memset(chunks, 0, sizeof chunks);
    chunkCount = 0;
    slotsLeft = 0;
    expected = expectedCount;
}

BiPartSrcDescriptor* ThreadAllocator::TakeChunk() {
    // Pages of 256 slots per chunk: one page up to 4096 expected descriptors, two up to
    // 8192, ...
    const uint32_t sixteens = (expected + 15) / 16;
    // For 8160 expected descriptors, sixteens is 510 and pages is (510 + 255) / 256 = 2, which
    // makes 512 slots.
    const uint32_t pages = sixteens == 0 ? 1 : (sixteens + kSlotsPerPage - 1) / kSlotsPerPage;
    if (chunkCount >= kMaxChunks || allocator == nullptr) return nullptr;
    void* chunk = allocator->Get(pages * kSlotsPerPage * sizeof(BiPartSrcDescriptor));
    if (chunk == nullptr) return nullptr;
    chunks[chunkCount++] = chunk;
    next = static_cast<BiPartSrcDescriptor*>(chunk);
    slotsLeft = static_cast<int32_t>(pages * kSlotsPerPage);
    // The first slot is returned but not yet counted as used: next and slotsLeft still cover the
    // whole chunk.
    return next;
}

void ThreadAllocator::Invalidate() {
    // Must precede the clearing, since Release reads the chunk list.
    if (chunkCount > 0 && allocator != nullptr) allocator->Release(chunks, chunkCount);
    std::memset(chunks, 0, sizeof chunks);
    chunkCount = 0;
    slotsLeft = 0;
    next = nullptr;
}

// ---- FrameMotionVectorCache -------------------------------------------------------------

int FrameMotionVectorCache::New(uint32_t width, uint32_t height, uint32_t threads, int kind,
                                DescriptorAllocator* owner) {
    // Drops whatever pointers were held, so a cache already in use needs Dispose first.
    std::memset(this, 0, sizeof *this);
    widthInMbs = (width + 15) / 16;
    // Kinds 3 and 4 get two entries per macroblock: 1920x1088 gives 120 * 68 = 8160 entries, or
    // 16320 for these kinds.
    const uint64_t entries = static_cast<uint64_t>(widthInMbs) * ((height + 15) / 16) * (kind == 3 || kind == 4 ? 2 : 1);
    if (entries == 0 || entries > 0x3FFFFFFF / sizeof(void*) || threads == 0 || threads > 1024) return kErrParam;
    numMbs = static_cast<uint32_t>(entries);
    for (int s = 0; s < 3; ++s) {
        BiPartSrcDescriptor& d = shared[s];
        d.refIdxL0 = d.refIdxL1 = kRefIdxNone;
        d.layout = kLayoutIntra;
        d.fieldState = static_cast<uint8_t>(s);
        // These pointers lead into this very object, so it must not be moved or copied bytewise
        // once set up.
        sharedPtr[s] = &d;
    }
    mbParts = static_cast<BiPartSrcDescriptor**>(jvtNewPtr(numMbs * sizeof(BiPartSrcDescriptor*)));
    allocators = static_cast<ThreadAllocator**>(jvtNewPtrClear(threads * sizeof(ThreadAllocator*)));
    if (mbParts == nullptr || allocators == nullptr) {
        Dispose();
        return kErrMemFull;
    }
    for (uint32_t i = 0; i < numMbs; ++i)
        mbParts[i] = sharedPtr[0];
    for (uint32_t t = 0; t < threads; ++t) {
        allocators[t] = static_cast<ThreadAllocator*>(jvtNewPtr(sizeof(ThreadAllocator)));
        if (allocators[t] == nullptr) {
            // Only the first t records exist, and Dispose must not go beyond them.
            allocatorCount = t;
            Dispose();
            return kErrMemFull;
        }
        // Each thread's chunk size is based on the whole picture's entries, not on a share of
        // them.
        allocators[t]->Init(numMbs, owner);
    }
    allocatorCount = threads;
    return kErrNone;
}

void FrameMotionVectorCache::Invalidate() {
    for (uint32_t t = 0; t < allocatorCount; ++t)
        allocators[t]->Invalidate();
    // The old descriptors may already belong to another frame, so no entry may keep pointing at
    // them. Nobody may be reading this store meanwhile.
    for (uint32_t i = 0; mbParts != nullptr && i < numMbs; ++i)
        mbParts[i] = sharedPtr[0];
}

void FrameMotionVectorCache::Dispose() {
    for (uint32_t t = 0; allocators != nullptr && t < allocatorCount; ++t) {
        // The chunk list lives in the record, so it is handed back before the record is freed.
        allocators[t]->Invalidate();
        jvtDisposePTR(allocators[t]);
    }
    jvtDisposePTR(allocators);
    jvtDisposePTR(mbParts);
    allocators = nullptr;
    mbParts = nullptr;
    allocatorCount = 0;
    numMbs = 0;
}

void FrameMotionVectorCache::PointCellsAtStoredParts(BiPartSrcDescriptor** row, size_t stride,
                                                     BiPartSrcDescriptor* storage, unsigned numParts,
                                                     const uint8_t* offsetOfRaster) {
    for (int y = 0; y < 4; ++y, row += stride) {
        for (int x = 0; x < 4; ++x) {
            // Table entries are byte offsets of 16-byte descriptors: 32 >> 4 is part 2. If
            // numParts is 2, that is out of range and the cell falls back to part 0.
            const unsigned part = offsetOfRaster[4 * y + x] >> 4;
            row[x] = storage + (part < numParts ? part : 0);
        }
    }
}

}  // namespace h264
