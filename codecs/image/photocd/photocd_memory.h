// The header every handle the Photo CD decompressor allocates for itself carries before its data: two
// marks, the handle and the usable size in a temporary-memory handle, all zero in a heap handle.
#pragma once

#include <cstdint>

#include "host/core/types.h"

struct PCDHandleHeader {
    uint32_t mark1;  // 'Qrok' in a temporary-memory handle
    uint32_t mark2;  // 'Vlim'
    Handle self;
    Size size;  // usable bytes after the header
};
inline constexpr Size kPCDHandleHeaderSize = sizeof(PCDHandleHeader);
