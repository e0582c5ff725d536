/*
 * Serves fixed-size items from chunks kept in a list from oldest to newest. Init works out the
 * slot size and the slots per chunk, and has to run before Alloc, because CreateChunk refuses a
 * slot size of 0. Alloc tries currentChunk, then the first chunk with a free slot, then a new
 * chunk. Free goes from the item back to its chunk, checks that the two belong together, relinks
 * the slot and may give the chunk back to the host. Failed allocations set one flag shared by all
 * pools; everything else is kept per pool.
 */
#include "flash/memory/chunk_alloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>

#include "host/memory/memory.h"

namespace flash {

std::atomic<int32_t> allocFailed{0};

namespace {

constexpr size_t kHeader = sizeof(void*);
constexpr size_t kAlign = 16;
// The first slot starts one pointer before a 16-byte boundary, so every item is aligned.
constexpr size_t kFirstSlot = ((sizeof(ChunkBlock) + kHeader + kAlign - 1) & ~(kAlign - 1)) - kHeader;

// With 8-byte pointers the header takes 48 bytes, so kFirstSlot = ((48 + 8 + 15) & ~15) - 8 = 56:
// the chunk pointer sits at 56 and the first item at 64. This holds only while the chunk itself
// starts on a 16-byte boundary.
unsigned char* SlotBase(ChunkBlock* chunk) { return reinterpret_cast<unsigned char*>(chunk) + kFirstSlot; }

void*& NextFree(void* item) { return *static_cast<void**>(item); }

ChunkBlock*& ChunkOf(void* item) {
    return *reinterpret_cast<ChunkBlock**>(static_cast<unsigned char*>(item) - kHeader);
}

// Whether p is the item of one of the chunk's slots (the span of a chunk's slots is below 2^32).
bool IsSlotItem(const ChunkAllocBase& pool, ChunkBlock* chunk, const unsigned char* p) {
    const unsigned char* first = SlotBase(chunk) + kHeader;
    // The range test comes first because the multiplication below is exact only for offsets from 0
    // to below 2^32.
    if (p < first || p >= first + static_cast<size_t>(pool.itemsPerChunk) * static_cast<size_t>(pool.slotSize)) {
        return false;
    }
    const uint64_t offset = static_cast<uint64_t>(p - first);
    // For a slot size of 48, offset 48 multiplies to 2^64 + 32, which wraps to 32 and passes.
    // Offset 24 gives about 2^63, far above slotMultiple, and fails: it points inside an item.
    return offset * pool.slotMultiple <= pool.slotMultiple - 1;
}

// Relaxed order is enough because the flag stands alone and publishes no other data.
void Raise() { allocFailed.store(1, std::memory_order_relaxed); }

// Takes the first free slot of a chunk that has one.
void* Take(ChunkBlock* chunk) {
    void* item = chunk->freeSlot;
    chunk->freeSlot = NextFree(item);
    chunk->inUse += 1;
    return item;
}

}  // namespace

void ChunkAllocBase::Init(int itemSize, int perChunk, int keep, long markerTag) {
    Destroy();
    // A free item holds the link to the next one in its first word, so it can't be smaller than a
    // pointer.
    if (itemSize < static_cast<int>(sizeof(void*))) itemSize = sizeof(void*);
    if (itemSize > kVYChunkBytes * 64) itemSize = kVYChunkBytes * 64;
    // With 8-byte pointers, 20-byte items give (20 + 8 + 15) & ~15 = 32, so 32000 / 32 = 1000
    // slots fit and a perChunk of 5000 is cut to 1000.
    slotSize = static_cast<int32_t>((static_cast<size_t>(itemSize) + kHeader + kAlign - 1) & ~(kAlign - 1));
    // Dividing 2^64 - 1 and adding 1 gives 2^64 / slotSize rounded up without needing a 65-bit
    // number.
    slotMultiple = UINT64_MAX / static_cast<uint64_t>(slotSize) + 1;
    const int32_t fit = kVYChunkBytes / slotSize;
    itemsPerChunk = perChunk < 1 ? 1 : perChunk;
    if (itemsPerChunk > fit) itemsPerChunk = fit;
    // Has to come last: fit is 0 when one slot is larger than kVYChunkBytes, and such an item then
    // gets a chunk to itself.
    if (itemsPerChunk < 1) itemsPerChunk = 1;
    tag = static_cast<uint32_t>(markerTag);
    chunkCounter = 0;
    keepEmpty = keep;
    firstChunk = lastChunk = currentChunk = nullptr;
#if defined(VISTREL_CHECKED_HANDLES)
    byAddress.clear();
    byAddress.shrink_to_fit();
#endif
}

void* local_malloc(unsigned long size) {
    if (size > static_cast<unsigned long>(INT32_MAX)) {
        Raise();
        return nullptr;
    }
    Ptr p = NewPtr(static_cast<Size>(size));
    if (!p) Raise();
    return p;
}

void local_free(void* block) {
    if (block) DisposePtr(static_cast<Ptr>(block));
}

bool AppMemSeemsLow(long size) {
    Size total = 0, contiguous = 0;
    PurgeSpace(&total, &contiguous);
    // Added in 64 bits, so a large size can't overflow. A chunk of 1000 slots of 32 bytes needs
    // 32056 + 50000 = 82056 bytes free.
    return static_cast<int64_t>(total) < static_cast<int64_t>(size) + kVYAppMemReserve;
}

bool TempMemSeemsLow(long size) {
    Size grow = 0;
    TempMaxMem(&grow);
    return static_cast<int64_t>(TempFreeMem()) < static_cast<int64_t>(size) + kVYTempMemReserve;
}

ChunkBlock* ChunkAllocBase::CreateChunk() {
    if (slotSize <= 0) {
        Raise();
        return nullptr;
    }
    const size_t bytes = kFirstSlot + static_cast<size_t>(itemsPerChunk) * static_cast<size_t>(slotSize);
    if (AppMemSeemsLow(static_cast<long>(bytes))) {
        Raise();
        return nullptr;
    }
    Ptr block = NewPtr(static_cast<Size>(bytes));
    if (!block) {
        Raise();
        return nullptr;
    }
    ChunkBlock* chunk = reinterpret_cast<ChunkBlock*>(block);
    chunk->tag = tag;
    chunk->pool = this;
    // New chunks join the list at its end with a rising number, so list order and number order
    // agree. Free relies on this when it compares ages.
    chunk->number = chunkCounter++;
    chunk->inUse = 0;
    chunk->next = nullptr;
    chunk->previous = lastChunk;
    if (lastChunk) lastChunk->next = chunk;
    else firstChunk = chunk;
    lastChunk = chunk;
#if defined(VISTREL_CHECKED_HANDLES)
    byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), chunk, std::less<ChunkBlock*>()), chunk);
#endif
    // Every slot names its chunk; the free slots chain in address order.
    unsigned char* slot = SlotBase(chunk);
    void* previousItem = nullptr;
    for (int32_t i = 0; i < itemsPerChunk; ++i, slot += slotSize) {
        void* item = slot + kHeader;
        *reinterpret_cast<ChunkBlock**>(slot) = chunk;
        NextFree(item) = nullptr;
        if (previousItem) NextFree(previousItem) = item;
        else chunk->freeSlot = item;
        previousItem = item;
    }
    return chunk;
}

void* ChunkAllocBase::Alloc() {
    if (currentChunk && currentChunk->freeSlot) {
        ++itemsInUse;
        return Take(currentChunk);
    }
    // Starts at the oldest chunk, not after currentChunk, so that older chunks fill up first.
    for (ChunkBlock* c = firstChunk; c; c = c->next) {
        if (c->freeSlot) {
            currentChunk = c;
            ++itemsInUse;
            return Take(c);
        }
    }
    ChunkBlock* chunk = CreateChunk();
    if (!chunk) {
        ++failures;
        return nullptr;
    }
    currentChunk = chunk;
    ++itemsInUse;
    return Take(chunk);
}

void ChunkAllocBase::Free(void* item) {
    if (!item) return;
    ChunkBlock* chunk = nullptr;
    bool ours = false;
#if defined(VISTREL_CHECKED_HANDLES)
    // Find the chunk by address before reading anything of the item: the last chunk starting at
    // or below the item is the only one that can hold it.
    const auto* p = static_cast<unsigned char*>(item);
    auto after = std::upper_bound(byAddress.begin(), byAddress.end(), p, [](const unsigned char* q, ChunkBlock* c) {
        return std::less<const unsigned char*>()(q, reinterpret_cast<const unsigned char*>(c));
    });
    if (after != byAddress.begin()) {
        ChunkBlock* c = *(after - 1);
        if (IsSlotItem(*this, c, p)) {
            chunk = c;
            ours = ChunkOf(item) == c;
        }
    }
    if (!ours) {
        std::fprintf(stderr, "flash pool: Free called with an item %p not of this pool\n", item);
        std::abort();
    }
#else
    chunk = ChunkOf(item);
    if (!chunk) return;
    if (chunk->tag == tag && chunk->pool == this) {
        ours = IsSlotItem(*this, chunk, static_cast<unsigned char*>(item));
    }
    if (!ours) return;
#endif
    if (chunk->inUse == 0) return;  // a slot freed twice
    // The freed slot goes to the front of the chain, so it is the next one this chunk hands out.
    NextFree(item) = chunk->freeSlot;
    chunk->freeSlot = item;
    chunk->inUse -= 1;
    --itemsInUse;
    if (chunk->inUse == 0 && !keepEmpty) {
        // The chunk's memory is gone after this call, so the return must come before the line
        // below that reads its number.
        FreeChunk(chunk);
        return;
    }
    // Steers allocation to older chunks: with chunk 7 current, a free in chunk 3 makes 3 current,
    // while a free in chunk 9 leaves 7.
    if (!currentChunk || chunk->number < currentChunk->number) currentChunk = chunk;
}

void ChunkAllocBase::FreeChunk(ChunkBlock* chunk) {
    if (!chunk) return;
    if (chunk->previous) chunk->previous->next = chunk->next;
    else firstChunk = chunk->next;
    if (chunk->next) chunk->next->previous = chunk->previous;
    else lastChunk = chunk->previous;
    // Done after unlinking, so firstChunk is already the remaining oldest chunk, or null.
    // itemsInUse isn't adjusted here for items still in the chunk.
    if (currentChunk == chunk) currentChunk = firstChunk;
#if defined(VISTREL_CHECKED_HANDLES)
    auto at = std::lower_bound(byAddress.begin(), byAddress.end(), chunk, std::less<ChunkBlock*>());
    if (at != byAddress.end() && *at == chunk) byAddress.erase(at);
#endif
    chunk->tag = 0;
    chunk->pool = nullptr;
    DisposePtr(reinterpret_cast<Ptr>(chunk));
}

void ChunkAllocBase::FreeEmpties() {
    for (ChunkBlock* c = firstChunk; c;) {
        // Read before FreeChunk, which disposes of the memory holding the link.
        ChunkBlock* next = c->next;
        if (c->inUse == 0) FreeChunk(c);
        c = next;
    }
}

// Items still handed out go with their chunks. The slot sizes and chunkCounter stay, so Alloc
// works afterwards without a new Init and the serials continue.
void ChunkAllocBase::Destroy() {
    for (ChunkBlock* c = firstChunk; c;) {
        ChunkBlock* next = c->next;
        FreeChunk(c);
        c = next;
    }
    firstChunk = lastChunk = currentChunk = nullptr;
    itemsInUse = 0;
#if defined(VISTREL_CHECKED_HANDLES)
    byAddress.clear();
    byAddress.shrink_to_fit();
#endif
}

}  // namespace flash
