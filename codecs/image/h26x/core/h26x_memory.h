// The block allocator of the H.261 and H.263 codecs: every table, record and picture plane of
// both codecs comes from here. Blocks are 16-byte aligned for the vector block routines and
// carry two hidden pointer-sized words just before the returned address: the temporary-memory
// handle that holds the block (null for a pointer block), then the start of the underlying
// allocation. Release through MEM_Dispose whatever the block's source.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

// Requests up to this many bytes try the pointer heap first; larger ones temporary memory first.
inline constexpr int32_t kH26xPointerHeapLimit = 32707;

void* MEM_New(int32_t size);       // contents undefined; null on failure
void* MEM_NewClear(int32_t size);  // zero-filled
void* MEM_NewSys(int32_t size);    // one pointer-heap request only
void* MEM_NewSysClear(int32_t size);
// Null returns 0; otherwise the memory manager's result of the release.
VYStatus MEM_Dispose(void* block);

// A block's hidden handle word (null for a pointer block), for tests of where a block came from.
Handle MEM_BlockHandle(const void* block);

// Releases the block a slot refers to and clears the slot.
template <typename T>
inline void MEM_DisposeSlot(T*& slot) {
    MEM_Dispose(slot);
    slot = nullptr;
}
