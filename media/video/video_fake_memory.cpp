// The fake codec memory (a small pool of page-aligned blocks that holds very large samples outside the
// chunk cache), the chunk header's fields and the checks on sizes read from the file.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/core/status.h"
#include "host/icm/codec_memory_blocks.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "media/video/video_schedule.h"

namespace video {

// ---- The chunk header ----

namespace {

// The reference points into the handle's block, so callers use it within one expression; if the
// block moved, a kept reference would address old storage.
std::atomic_ref<UInt8> HeaderByte(Handle h, SInt32 offset) {
    return std::atomic_ref<UInt8>(*reinterpret_cast<UInt8*>(*h + offset));
}

// memcpy puts no alignment demand on offset. Unlike the loaded and flags bytes, these fields are
// plain memory, so callers must keep concurrent reads and writes apart.
UInt16 Read16(Handle h, SInt32 offset) {
    UInt16 v = 0;
    std::memcpy(&v, *h + offset, sizeof v);
    return v;
}
void Write16(Handle h, SInt32 offset, UInt16 v) {
    std::memcpy(*h + offset, &v, sizeof v);
}

// Fails for a null handle, a handle whose block is gone and a block shorter than the header.
// Getters then return 0, which looks the same as a stored 0, and setters do nothing.
bool HasHeader(Handle h) {
    return h && *h && GetHandleSize(h) >= kVideoChunkHeaderSize;
}

}  // namespace

UInt8 HeaderLoaded(Handle h) {
    return HasHeader(h) ? HeaderByte(h, kHeaderLoaded).load(std::memory_order_acquire) : 0;
}
// The release store pairs with the acquire load in HeaderLoaded: a thread that reads the new value
// also sees what this thread wrote before the call.
void SetHeaderLoaded(Handle h, UInt8 v) {
    if (HasHeader(h)) HeaderByte(h, kHeaderLoaded).store(v, std::memory_order_release);
}
UInt8 HeaderFlags(Handle h) {
    return HasHeader(h) ? HeaderByte(h, kHeaderFlags).load(std::memory_order_acquire) : 0;
}
// One atomic read-modify-write keeps bits that another thread changes at the same moment. With
// flags 0x05, bits 0x04 and on false, the mask is 0xFB and 0x01 remains.
void SetHeaderFlagBits(Handle h, UInt8 bits, bool on) {
    if (!HasHeader(h)) return;
    if (on)
        HeaderByte(h, kHeaderFlags).fetch_or(bits, std::memory_order_acq_rel);
    else
        HeaderByte(h, kHeaderFlags).fetch_and(static_cast<UInt8>(~bits), std::memory_order_acq_rel);
}
UInt16 HeaderRefCount(Handle h) {
    return HasHeader(h) ? Read16(h, kHeaderRefCount) : 0;
}
void SetHeaderRefCount(Handle h, UInt16 v) {
    if (HasHeader(h)) Write16(h, kHeaderRefCount, v);
}
UInt16 HeaderLockCount(Handle h) {
    return HasHeader(h) ? Read16(h, kHeaderLockCount) : 0;
}
void SetHeaderLockCount(Handle h, UInt16 v) {
    if (HasHeader(h)) Write16(h, kHeaderLockCount, v);
}
UInt32 HeaderChunk(Handle h) {
    UInt32 c = 0;
    if (HasHeader(h)) std::memcpy(&c, *h + kHeaderChunk, sizeof c);
    return c;
}

// The block starts zeroed, so the loaded byte, flags and reference count are 0, while the lock
// count starts at 1. Returns null when no handle can be made.
Handle NewHeaderHandle(SInt32 chunk) {
    Handle h = NewHandleClear(kVideoChunkHeaderSize);
    if (!h) return nullptr;
    const UInt32 c = static_cast<UInt32>(chunk);
    std::memcpy(*h + kHeaderChunk, &c, sizeof c);
    Write16(h, kHeaderLockCount, 1);
    // Keeps only the low 32 bits of the handle's address, so on a 64-bit build the field cannot be
    // turned back into a handle.
    const UInt32 self = static_cast<UInt32>(reinterpret_cast<uintptr_t>(h));
    std::memcpy(*h + kHeaderSelf, &self, sizeof self);
    return h;
}

// ---- Sizes from the file ----

VYStatus CheckedSampleSize(UInt64 size, UInt64 extra, SInt64 fileOffset, ComponentInstance dataHandler,
                        SInt32* out) {
    *out = 0;
    const UInt64 total = size + extra;
    if (total > static_cast<UInt64>(INT32_MAX)) return kErrCodecBadData;
    // Without a data handler, with a negative offset or when the file's size cannot be had, only
    // the 32-bit limit above applies.
    if (dataHandler && fileOffset >= 0) {
        wide eof{};
        if (DataHGetFileSize64(dataHandler, &eof) == kErrNone) {
            const SInt64 end = WideToInt64(eof);
            // Testing fileOffset against end first keeps the subtraction from going negative and
            // becoming a huge unsigned number. With end 1000 and offset 900, a size of 100 passes
            // and 101 fails.
            if (end >= 0 && (fileOffset > end || size > static_cast<UInt64>(end - fileOffset)))
                return kErrCodecBadData;
        }
    }
    *out = static_cast<SInt32>(total);
    return kErrNone;
}

// ---- Codec memory ----

SInt32 CodecMemoryDataOffset(Ptr block, SInt64 fileOffset) {
    // Pads so that the data's address and its file offset agree modulo the alignment, which must
    // be a power of two for the mask to work. With an alignment of 16, say, an address ending in 8
    // and an offset ending in 3 give (3 - 8) & 15 = 11.
    const auto data = reinterpret_cast<uintptr_t>(block) + kVideoChunkHeaderSize;
    const auto pad =
        (static_cast<uintptr_t>(fileOffset) - data) & static_cast<uintptr_t>(kCodecMemoryAlignment - 1);
    return kVideoChunkHeaderSize + static_cast<SInt32>(pad);
}

// ---- Fake codec memory ----

FakeCodecMemory* InitFakeCodecMemory(SInt32 slots) {
    if (slots < 1) return nullptr;
    // The record already contains one slot, so only slots - 1 are added; calloc leaves each slot
    // in state 0, empty.
    const size_t bytes = sizeof(FakeCodecMemory) + static_cast<size_t>(slots - 1) * sizeof(FakeCodecSlot);
    auto* pool = static_cast<FakeCodecMemory*>(std::calloc(1, bytes));
    if (!pool) return nullptr;
    pool->freeSlots = slots;
    pool->capacity = slots;
    return pool;
}

namespace {

// A slot's state is 0 when empty, 1 in use and 2 purged, its block kept for reuse. held counts
// states 1 and 2, purged counts state 2, and freeSlots + held equals capacity; a change of state
// must move these counters too.
void FreePurged(FakeCodecMemory* pool) {
    for (SInt32 i = 0; i < pool->capacity; ++i) {
        FakeCodecSlot& s = pool->slots[i];
        if (s.state != 2) continue;
        DisposeCodecMemoryBlock(s.block);
        s = FakeCodecSlot{};
        ++pool->freeSlots;
        --pool->held;
        --pool->purged;
    }
}

// Fails both when no slot is empty and when no block can be had, leaving the pool unchanged either
// way.
bool TakeSlot(FakeCodecMemory* pool, Ptr* block, UInt32 size, UInt32 tag) {
    if (pool->freeSlots <= 0) return false;
    for (SInt32 i = 0; i < pool->capacity; ++i) {
        FakeCodecSlot& s = pool->slots[i];
        if (s.state != 0) continue;
        // Page-aligned, so that data placed at its file offset modulo 4096 lines up with the file's
        // pages in the host's cache; a block the process kept has its pages faulted in already.
        static_assert(kCodecMemoryBlockAlignment % kFakeCodecSlack == 0);
        Ptr b = NewCodecMemoryBlock(size);
        if (!b) return false;
        s = FakeCodecSlot{1, b, size, tag};
        --pool->freeSlots;
        ++pool->held;
        *block = b;
        return true;
    }
    return false;
}

}  // namespace

VYStatus AllocateFakeCodecMemory(FakeCodecMemory* pool, Ptr* block, UInt32 size, UInt32 tag) {
    *block = nullptr;
    if (!pool) return kErrParam;
    if (TakeSlot(pool, block, size, tag)) return kErrNone;
    // Purged blocks are given up only after a first attempt fails. Freeing them returns both slots
    // and memory, so the retry can cure either cause.
    if (pool->purged > 0) {
        FreePurged(pool);
        if (TakeSlot(pool, block, size, tag)) return kErrNone;
    }
    // Counts the blocks still in use: three or more give kErrCodecNoMemoryNow, two or fewer
    // kErrMemFull.
    return pool->held - pool->purged > 2 ? kErrCodecNoMemoryNow : kErrMemFull;
}

// Takes the first purged block that is large enough and has the same tag, not the closest fit. The
// slot keeps its original size, and the old contents are not cleared here.
Ptr GetPurgedFakeCodecMemory(FakeCodecMemory* pool, UInt32 size, UInt32 tag) {
    if (!pool || pool->purged <= 0) return nullptr;
    for (SInt32 i = 0; i < pool->capacity; ++i) {
        FakeCodecSlot& s = pool->slots[i];
        if (s.state == 2 && s.size >= size && s.tag == tag) {
            s.state = 1;
            --pool->purged;
            return s.block;
        }
    }
    return nullptr;
}

// Needs the block's exact start, as IsPtrInFakeCodecMemory returns it. Purging a block twice gives
// kErrParam, because its state is then 2.
VYStatus PurgeFakeCodecMemory(FakeCodecMemory* pool, Ptr block) {
    if (!pool || !block || pool->held == 0) return kErrParam;
    for (SInt32 i = 0; i < pool->capacity; ++i) {
        FakeCodecSlot& s = pool->slots[i];
        if (s.state == 1 && s.block == block) {
            s.state = 2;
            ++pool->purged;
            return kErrNone;
        }
    }
    return kErrParam;
}

void DisposePurgedFakeCodecMemory(FakeCodecMemory* pool) {
    if (pool) FreePurged(pool);
}

Ptr IsPtrInFakeCodecMemory(const FakeCodecMemory* pool, const void* pointer) {
    if (!pool || !pointer) return nullptr;
    const auto p = reinterpret_cast<uintptr_t>(pointer);
    for (SInt32 i = 0; i < pool->capacity; ++i) {
        const FakeCodecSlot& s = pool->slots[i];
        if (s.state == 0) continue;
        const auto b = reinterpret_cast<uintptr_t>(s.block);
        // The range is half open: for a block at 0x10000 of size 0x2000, 0x11FFF matches and
        // 0x12000 does not. Purged blocks match too.
        if (p >= b && p - b < s.size) return s.block;
    }
    return nullptr;
}

// Frees blocks in use as well as purged ones, so no pointer into the pool may be used afterwards.
void CloseFakeCodecMemory(FakeCodecMemory* pool) {
    if (!pool) return;
    for (SInt32 i = 0; i < pool->capacity; ++i)
        if (pool->slots[i].state != 0) DisposeCodecMemoryBlock(pool->slots[i].block);
    std::free(pool);
}

template <class G>
VYStatus FakeCodecBlock(G* g, UInt32 size, Ptr* block) {
    *block = nullptr;
    // The pool is made on first use, so an instance that never asks for a block never pays for
    // one.
    if (!g->fakeCodecMemory) {
        g->fakeCodecMemory = InitFakeCodecMemory(kFakeCodecSlots);
        if (!g->fakeCodecMemory) return kErrMemFull;
    }
    auto* pool = static_cast<FakeCodecMemory*>(g->fakeCodecMemory);
    if (Ptr reused = GetPurgedFakeCodecMemory(pool, size, 0)) {
        *block = reused;
        return kErrNone;
    }
    return AllocateFakeCodecMemory(pool, block, size, 0);
}

// The instance's pool, for the places that run when it changes or closes.
template <class G>
void DisposePurgedFakeCodecMemory(G* g) {
    DisposePurgedFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory));
}
template <class G>
void CloseFakeCodecMemory(G* g) {
    CloseFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory));
    // Clearing the field makes a second close harmless and lets FakeCodecBlock build a new pool.
    g->fakeCodecMemory = nullptr;
}

VIDEO_TWINS(FakeCodecBlock)
VIDEO_TWINS(DisposePurgedFakeCodecMemory)
VIDEO_TWINS(CloseFakeCodecMemory)

}  // namespace video
