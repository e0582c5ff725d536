// Big-endian loads and stores. Every structure that mirrors a file layout is read
// and written through these, byte by byte, so nothing depends on the machine's order.
#pragma once

#include <cstdint>
#include <cstring>

// Builds and splits fixed-width integers one byte at a time, so a field may start at any address,
// aligned or not. The 64-bit forms are made of two 32-bit ones, and the signed forms convert
// through the unsigned form of their width. No pointer or length is checked: the caller must have
// the value's full width in bytes at the address. Nothing is kept between calls.
inline uint8_t LoadBE8(const void* p) {
    return *static_cast<const uint8_t*>(p);
}
inline uint16_t LoadBE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t LoadBE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // Each byte is widened to unsigned first; left as a promoted int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}
inline uint64_t LoadBE64(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(LoadBE32(b)) << 32) | LoadBE32(b + 4);
}
inline int8_t LoadBES8(const void* p) {
    return static_cast<int8_t>(LoadBE8(p));
}
inline int16_t LoadBES16(const void* p) {
    // The cast keeps the bits, so FF FE reads as -2 here and as 65534 from LoadBE16.
    return static_cast<int16_t>(LoadBE16(p));
}
inline int32_t LoadBES32(const void* p) {
    return static_cast<int32_t>(LoadBE32(p));
}
inline int64_t LoadBES64(const void* p) {
    return static_cast<int64_t>(LoadBE64(p));
}

inline void StoreBE8(void* p, uint8_t v) {
    *static_cast<uint8_t*>(p) = v;
}
inline void StoreBE16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}
inline void StoreBE64(void* p, uint64_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    // The high half goes first: 0x0102030405060708 puts 01 to 04 at p and 05 to 08 at p + 4.
    StoreBE32(b, static_cast<uint32_t>(v >> 32));
    StoreBE32(b + 4, static_cast<uint32_t>(v));
}
inline void StoreBES8(void* p, int8_t v) {
    StoreBE8(p, static_cast<uint8_t>(v));
}
inline void StoreBES16(void* p, int16_t v) {
    // Conversion to unsigned wraps modulo 65536, so -2 is stored as FF FE and LoadBES16 returns it
    // unchanged.
    StoreBE16(p, static_cast<uint16_t>(v));
}
inline void StoreBES32(void* p, int32_t v) {
    StoreBE32(p, static_cast<uint32_t>(v));
}
inline void StoreBES64(void* p, int64_t v) {
    StoreBE64(p, static_cast<uint64_t>(v));
}

// Little-endian forms, for the formats that store that way (WAVE, AVI, BMP).
inline uint16_t LoadLE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // The first byte is the low one: 12 34 gives 0x3412, where LoadBE16 gives 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadLE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t LoadLE64(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint64_t>(LoadLE32(b)) | (static_cast<uint64_t>(LoadLE32(b + 4)) << 32);
}
inline void StoreLE16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreLE64(void* p, uint64_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    // Here the low half takes the lower address, matching LoadLE64.
    StoreLE32(b, static_cast<uint32_t>(v));
    StoreLE32(b + 4, static_cast<uint32_t>(v >> 32));
}
