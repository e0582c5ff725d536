// Big-endian pixel words stored and loaded a word at a time (the decoders' inner loops): the same bytes as
// host/core/endian.h gives, in one store or load whatever the machine's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline void StorePixelBE32(void* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void StorePixelBE16(void* p, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline uint16_t LoadPixelBE16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
    return v;
}
inline uint32_t LoadPixelBE32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}
