// Single bits of a byte array, numbered the classic way: bit 0 is the most significant bit of the first
// byte, bit 7 its least significant, bit 8 the most significant bit of the second byte, and so on. An
// array of big-endian 32-bit words numbered this way has bit i of the run in bit (31 - i % 32) of word
// i / 32. A negative number counts back from the byte given.
#pragma once

#include <cstdint>

#include "host/core/types.h"

inline Boolean BitTst(const void* bytePtr, int64_t bitNum) {
    const uint8_t* b = static_cast<const uint8_t*>(bytePtr) + (bitNum >> 3);
    return (*b & (0x80u >> (bitNum & 7))) != 0;
}
inline void BitSet(void* bytePtr, int64_t bitNum) {
    uint8_t* b = static_cast<uint8_t*>(bytePtr) + (bitNum >> 3);
    *b = static_cast<uint8_t>(*b | (0x80u >> (bitNum & 7)));
}
inline void BitClr(void* bytePtr, int64_t bitNum) {
    uint8_t* b = static_cast<uint8_t*>(bytePtr) + (bitNum >> 3);
    *b = static_cast<uint8_t>(*b & ~(0x80u >> (bitNum & 7)));
}
