// The bit reader and writer of every H.264 parser and writer: one small record over the
// bytes of one RBSP (emulation-prevention bytes already removed when reading; escaped by
// the NAL writers after writing). Bits are taken from and put into the most significant
// end of each byte first.
//
// Reading keeps in `cache` the 32 bits that begin at the next unread bit, so every step is
// one 32-bit load and, for Exp-Golomb codes, one count of leading zeros. The load never
// touches a byte at or past start + length: bytes past the end read as zero. Reading past
// the end is not an error of the step itself; the parsers test for overrun
// (BitStreamOverrun) after each syntax structure. An Exp-Golomb code of 32 or more leading
// zeros (which is what reading on past the end gives) cannot be a value: the step returns
// 0xFFFFFFFF and leaves the reader past the end, so the next overrun test fails.
//
// Writing stores only the bytes that hold written bits (never a byte past the last one),
// keeping the partial last byte in `cache`. Codes of any length are read and written
// exactly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "host/core/endian.h"

namespace h264 {

struct BitStream {
    uint8_t* start;       // first byte of the buffer
    int32_t length;       // the buffer's length in bytes (reading)
    uint32_t dataLength;  // reading: length less the zero bytes at the buffer's end
    uint8_t* cur;         // the byte holding the next bit to read or write
    uint32_t cache;  // reading: the 32 bits from the next bit on; writing: the bits of *cur written so far
    uint8_t bitPos;  // bits of *cur already consumed or written (0-7)
    // Writing: the first byte past the room for written bits (null: the caller vouches for
    // the room), and a flag set once a write would have passed it; such a write stores
    // nothing and leaves the position where it was.
    uint8_t* end;
    uint8_t overflow;
};

// Entry k keeps the first k bits of a byte.
inline constexpr uint8_t TRAILING_BITS_AND_THIS[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// The value a failed Exp-Golomb read gives.
inline constexpr uint32_t kBadExpGolomb = 0xFFFFFFFFu;

void InitBitStreamDeco(void* buffer, unsigned length, BitStream* bs);
void InitBitStreamComp(void* buffer, BitStream* bs);
// A writer that stores nothing at or past buffer + capacity.
void InitBitStreamComp(void* buffer, uint32_t capacity, BitStream* bs);
void rbsp_slice_trailing_bits_push(BitStream* bs);

// The position in bits: (cur - start) x 8 + bitPos.
inline uint64_t BitStreamPosition(const BitStream* bs) {
    return static_cast<uint64_t>(bs->cur - bs->start) * 8 + bs->bitPos;
}
// True once a read went past the buffer's end (even by one bit).
inline bool BitStreamOverrun(const BitStream* bs) {
    return BitStreamPosition(bs) > static_cast<uint64_t>(bs->length < 0 ? 0 : bs->length) * 8;
}

// ---- Reading -------------------------------------------------------------------------

namespace detail {
uint32_t LoadCacheWordTail(BitStream* bs);
uint32_t ReadUESlow(BitStream* bs);
int MoreRbspDataInLastByte(const BitStream* bs);
}  // namespace detail

// more_rbsp_data(): 1 while data other than the trailing bits is left. Before the last byte
// of the data the answer needs no look at the bits.
inline int more_rbsp_data(const BitStream* bs) {
    if (bs->cur - bs->start < static_cast<int64_t>(bs->dataLength) - 1) return 1;
    return detail::MoreRbspDataInLastByte(bs);
}

// The 32-bit word at cur, bytes at or past the end taken as zero.
inline uint32_t LoadCacheWord(BitStream* bs) {
    const uint8_t* end = bs->start + bs->length;
    if (bs->cur <= end && end - bs->cur >= 4) return LoadBE32(bs->cur);
    return detail::LoadCacheWordTail(bs);
}

// The common tail of every reading step.
inline void AdvanceBits(BitStream* bs, unsigned n) {
    const unsigned p = bs->bitPos + n;
    bs->cur += p >> 3;
    bs->bitPos = static_cast<uint8_t>(p & 7);
    bs->cache = LoadCacheWord(bs) << bs->bitPos;
}

// The next n bits, 1 <= n <= 25.
inline uint32_t ReadBits(BitStream* bs, unsigned n) {
    const uint32_t v = bs->cache >> (32 - n);
    AdvanceBits(bs, n);
    return v;
}

// The next n bits, 0 <= n <= 32.
inline uint32_t ReadBits32(BitStream* bs, unsigned n) {
    if (n == 0) return 0;
    if (n <= 24) return ReadBits(bs, n);
    const uint32_t high = ReadBits(bs, n - 16);
    return (high << 16) | ReadBits(bs, 16);
}

// ue(v): exact for every value 0 .. 2^32 - 2; 32 or more leading zeros give kBadExpGolomb.
inline uint32_t ReadUE(BitStream* bs) {
    const unsigned k = static_cast<unsigned>(std::countl_zero(bs->cache));
    if (k <= 12) {  // the whole code, at most 25 bits, is in the cache
        const unsigned n = 2 * k + 1;
        const uint32_t v = (bs->cache >> (32 - n)) - 1;
        AdvanceBits(bs, n);
        return v;
    }
    return detail::ReadUESlow(bs);
}

// ue(v) of any length (the HRD bit rates and buffer sizes); the same exact code as ReadUE.
inline uint32_t ReadUELong(BitStream* bs) {
    return detail::ReadUESlow(bs);
}

// se(v): codes 1, 010, 011, 00100, 00101 give 0, 1, -1, 2, -2. A failed ue gives 0.
// se(v) of the ue(v) code number c; 0 for a code that could not be read.
inline int32_t SignedExpGolomb(uint32_t c) {
    if (c == kBadExpGolomb) return 0;
    return (c & 1) ? static_cast<int32_t>((c >> 1) + 1) : -static_cast<int32_t>(c >> 1);
}

inline int32_t ReadSE(BitStream* bs) {
    return SignedExpGolomb(ReadUE(bs));
}

inline void SkipToByteBoundary(BitStream* bs) {
    if (bs->bitPos != 0) {
        ++bs->cur;
        bs->bitPos = 0;
        bs->cache = LoadCacheWord(bs);
    }
}

// ---- Writing -------------------------------------------------------------------------

namespace detail {
void WriteUELong(BitStream* bs, uint64_t codeNumPlusOne);  // 1 .. 2^32 + 1
}  // namespace detail

// The low n bits of value, 0 <= n <= 32, at any position.
inline void WriteBits(BitStream* bs, uint32_t value, unsigned n) {
    if (n == 0) return;
    if (bs->bitPos + n > 32) {
        WriteBits(bs, value >> 16, n - 16);
        WriteBits(bs, value & 0xFFFF, 16);
        return;
    }
    if (n < 32) value &= (1u << n) - 1;
    const uint32_t w = bs->cache | (value << (32 - bs->bitPos - n));
    const unsigned p = bs->bitPos + n;
    const unsigned used = (p + 7) >> 3;  // bytes holding written bits
    if (bs->end != nullptr && used > static_cast<size_t>(bs->end - bs->cur)) [[unlikely]] {
        bs->overflow = 1;
        return;
    }
    for (unsigned i = 0; i < used; ++i)
        bs->cur[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    const unsigned whole = p >> 3;
    bs->cur += whole;
    bs->cache = whole >= 4 ? 0 : w << (8 * whole);
    bs->bitPos = static_cast<uint8_t>(p & 7);
}

// ue(v) for every value 0 .. 2^32 - 1.
inline void WriteUE(BitStream* bs, uint32_t value) {
    if (value <= 8190) {
        const uint32_t c = value + 1;
        const unsigned k = 31 - static_cast<unsigned>(std::countl_zero(c));
        WriteBits(bs, c, 2 * k + 1);
        return;
    }
    detail::WriteUELong(bs, static_cast<uint64_t>(value) + 1);
}

// se(v) for every 32-bit value.
inline void WriteSE(BitStream* bs, int32_t value) {
    const int64_t v = value;
    const uint64_t c = v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v);
    if (c <= 8190) {
        WriteUE(bs, static_cast<uint32_t>(c));
        return;
    }
    detail::WriteUELong(bs, c + 1);
}

}  // namespace h264
