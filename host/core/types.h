// Core scalar and record types shared by the host layer and every component.
#pragma once

#include <cstddef>
#include <cstdint>

// Status codes are 32-bit throughout; 0 means success (see host/core/status.h).
using VYStatus = int32_t;

using OSType = uint32_t;  // four-char code, see host/core/fourcc.h

using Boolean = uint8_t;
using UInt8 = uint8_t;
using SInt8 = int8_t;
using UInt16 = uint16_t;
using SInt16 = int16_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using UInt64 = uint64_t;
using SInt64 = int64_t;

using Fixed = int32_t;       // 16.16
using Fract = int32_t;       // 2.30
using ShortFixed = int16_t;  // 8.8
using UnsignedFixed = uint32_t;

using TimeValue = int32_t;
using TimeValue64 = int64_t;
using VYTimeScale = int32_t;

// A pointer-sized slot: the type of every refCon, procedure word and parameter slot.
using RefConType = uintptr_t;

// Memory blocks: a handle is a pointer to a master pointer.
using Ptr = char*;
using Handle = char**;
using Size = intptr_t;

// 64-bit integer as two words, the form older records and atoms use.
struct wide {
    int32_t hi;
    uint32_t lo;
};
struct UnsignedWide {
    uint32_t hi;
    uint32_t lo;
};
using Comp = wide;

inline int64_t WideToInt64(const wide& w) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32) | w.lo);
}
inline wide Int64ToWide(int64_t v) {
    return wide{static_cast<int32_t>(static_cast<uint64_t>(v) >> 32), static_cast<uint32_t>(v)};
}
inline uint64_t UnsignedWideToUInt64(const UnsignedWide& w) {
    return (static_cast<uint64_t>(w.hi) << 32) | w.lo;
}
inline UnsignedWide UInt64ToUnsignedWide(uint64_t v) {
    return UnsignedWide{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}

// Pascal-style string: a length byte followed by up to 255 characters.
using Str255 = unsigned char[256];
using Str63 = unsigned char[64];
using Str31 = unsigned char[32];
using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;
