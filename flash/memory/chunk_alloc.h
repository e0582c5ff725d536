// Pools of fixed-size records (edges, active edges, runs, colours, objects ...): each pool hands
// out items of one size from chunks of at most about 32,000 bytes, so allocation and release are
// list operations and memory goes back to the host in whole chunks.
//
// A chunk is its header followed by itemsPerChunk slots; a slot is the address of its chunk (one
// pointer) followed by the item, 16-byte aligned. A free slot links to the next free one through
// the item's first word. Allocation prefers the oldest chunk with room, so newer chunks tend to
// empty and can be returned.
//
// Every failed allocation raises the process-wide allocFailed, which only its owner (the player)
// clears. Each pool belongs to one thread; pools on different threads share only that flag.
#pragma once

#include <atomic>
#include <cstdint>
#if defined(VISTREL_CHECKED_HANDLES)
#include <vector>
#endif

namespace flash {

extern std::atomic<int32_t> allocFailed;

struct ChunkAllocBase;

struct alignas(16) ChunkBlock {
    uint32_t tag;
    ChunkAllocBase* pool;
    ChunkBlock* next;
    ChunkBlock* previous;
    void* freeSlot;   // the first free item, or null
    uint16_t inUse;
    uint32_t number;  // serial of creation (32 bits: 16 would wrap and invert the oldest-first rule)
};

// A block from the host's pointer allocator, or null with allocFailed raised; null is ignored by
// local_free.
void* local_malloc(unsigned long size);
void local_free(void* block);
// The program heap seems low: its free space after a purge (PurgeSpace's total) is below
// size + kVYAppMemReserve.
bool AppMemSeemsLow(long size);
// Temporary memory seems low: below size + kVYTempMemReserve even after the host was asked for its
// largest temporary block (which lets it compact).
bool TempMemSeemsLow(long size);
constexpr long kVYAppMemReserve = 50000;
constexpr long kVYTempMemReserve = 0x80000;

// The chunk size the pools keep to.
constexpr int32_t kVYChunkBytes = 32000;

struct ChunkAllocBase {
    int32_t slotSize = 0;       // the item rounded up, plus its chunk pointer
    int32_t itemsPerChunk = 0;  // at most kVYChunkBytes / slotSize, at least 1
    uint32_t tag = 0;           // the owner's marker, copied into every chunk
    uint32_t chunkCounter = 0;
    int32_t keepEmpty = 0;      // empty chunks stay until FreeEmpties
    ChunkBlock* firstChunk = nullptr;
    ChunkBlock* lastChunk = nullptr;
    ChunkBlock* currentChunk = nullptr;
    uint32_t failures = 0;  // allocations refused (wraps)
    int32_t itemsInUse = 0;  // items handed out and not yet freed
    // 2^64 / slotSize rounded up: an offset o below 2^32 is a multiple of slotSize exactly when
    // o x slotMultiple (mod 2^64) is below slotMultiple (the check of every Free, without a division).
    uint64_t slotMultiple = 0;
#if defined(VISTREL_CHECKED_HANDLES)
    // The checked build finds an item's chunk by address before reading anything of the item: the
    // chunks in address order, searched by halves (a walk of the chunk list made freeing a pool of
    // thousands of chunks quadratic).
    std::vector<ChunkBlock*> byAddress;
#endif

    ChunkAllocBase() = default;
    ChunkAllocBase(const ChunkAllocBase&) = delete;
    ChunkAllocBase& operator=(const ChunkAllocBase&) = delete;
    ~ChunkAllocBase() { Destroy(); }

    // An empty pool (no chunks, counter 0); a pool already in use is destroyed first.
    void Init(int itemSize, int itemsPerChunk, int keepEmpty, long tag);
    // An item, or null with allocFailed raised.
    void* Alloc();
    // Returns an item to its chunk. Null is ignored; an item of another pool (or none) is refused
    // and, in the checked (sanitizer) build, stops the program as the host's block checks do.
    void Free(void* item);
    void FreeEmpties();
    void Destroy();
    // A new chunk, all slots free; null (allocFailed raised) when the heap seems low for it or the
    // host has no memory.
    ChunkBlock* CreateChunk();
    void FreeChunk(ChunkBlock* chunk);

    // The item's size as the pool gives it (slotSize less the chunk pointer).
    int32_t ItemSize() const { return slotSize - static_cast<int32_t>(sizeof(void*)); }
};

}  // namespace flash
