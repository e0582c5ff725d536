/*
 * Hands out 16-byte aligned blocks from the pointer heap or from temporary memory and releases
 * them by the route they came from. Place moves the address up and writes the handle and the true
 * start just below it; HiddenOf reads them back, so MEM_Dispose needs only the block's address.
 * Obtain orders the two sources by size, while ObtainSys keeps to the pointer heap.
 */
#include "codecs/image/h26x/core/h26x_memory.h"

#include <cstring>

#include "host/memory/memory.h"

namespace {

// Room for the two hidden words and the rounding down to 16 bytes.
constexpr int32_t kHiddenBytes = 2 * static_cast<int32_t>(sizeof(void*));
constexpr int32_t kOverhead = kHiddenBytes + 15;

struct Hidden {
    Handle handle;
    void* start;
};

void* Place(void* start, Handle handle) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(start);
    // With 8-byte pointers kOverhead is 31: a start of 0x1001 becomes 0x1020 and 0x1000 becomes
    // 0x1010. At least 16 bytes thus lie below the block for Hidden, and its end stays inside the
    // allocation.
    const uintptr_t aligned = (base + kOverhead) & ~static_cast<uintptr_t>(15);
    Hidden h{handle, start};
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(Hidden)), &h, sizeof h);
    return reinterpret_cast<void*>(aligned);
}

Hidden HiddenOf(const void* block) {
    Hidden h;
    std::memcpy(&h, static_cast<const uint8_t*>(block) - sizeof(Hidden), sizeof h);
    return h;
}

void* FromHeap(Size total, bool clear) {
    Ptr p = clear ? NewPtrClear(total) : NewPtr(total);
    return p ? Place(p, nullptr) : nullptr;
}

void* FromTemp(Size total) {
    VYStatus err = kErrNone;
    Handle h = VYTempNewHandle(total, &err);
    if (h == nullptr || err != kErrNone || *h == nullptr) {
        if (h) DisposeHandle(h);
        return nullptr;
    }
    // The handle stays locked until MEM_Dispose, since callers hold a raw address that a move of
    // the memory would leave stale.
    TempHLock(h, &err);
    return Place(*h, h);
}

void* Obtain(int32_t size, bool clear) {
    // Bounding size first keeps size + kOverhead from overflowing. Zero passes and yields an
    // address with no usable bytes.
    if (size < 0 || size > INT32_MAX - kOverhead) return nullptr;
    const Size total = size + kOverhead;
    void* block = nullptr;
    bool temp = false;
    if (size <= kH26xPointerHeapLimit) {
        block = FromHeap(total, clear);
        if (!block) block = FromHeap(total, clear);
        if (!block) {
            block = FromTemp(total);
            temp = block != nullptr;
        }
    } else {
        block = FromTemp(total);
        temp = block != nullptr;
        if (!block) block = FromHeap(total, clear);
        if (!block) block = FromHeap(total, clear);
    }
    // Only temporary blocks are cleared here; FromHeap has already requested cleared memory.
    if (block && clear && temp) std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

void* ObtainSys(int32_t size, bool clear) {
    if (size < 0 || size > INT32_MAX - kOverhead) return nullptr;
    return FromHeap(size + kOverhead, clear);
}

}  // namespace

void* MEM_New(int32_t size) {
    return Obtain(size, false);
}

void* MEM_NewClear(int32_t size) {
    return Obtain(size, true);
}

void* MEM_NewSys(int32_t size) {
    return ObtainSys(size, false);
}

void* MEM_NewSysClear(int32_t size) {
    return ObtainSys(size, true);
}

VYStatus MEM_Dispose(void* block) {
    if (block == nullptr) return kErrNone;
    const Hidden h = HiddenOf(block);
    if (h.handle != nullptr) {
        VYStatus err = kErrNone;
        TempHUnlock(h.handle, &err);
        TempDisposeHandle(h.handle, &err);
        return err;
    }
    // The heap must get back the address it gave out, not the aligned one.
    DisposePtr(static_cast<Ptr>(h.start));
    return MemError();
}

Handle MEM_BlockHandle(const void* block) {
    return block ? HiddenOf(block).handle : nullptr;
}
