// The status of one of the H.261 records' allocations: the memory manager's, and out of memory
// when a block came back null without one (a request the allocator refuses by its size).
#pragma once

#include "host/core/status.h"
#include "host/memory/memory.h"

inline VYStatus H261AllocStatus(const void* block) {
    return block ? MemError() : MemErrorOr(kErrMemFull);
}
