#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

namespace detail {

uint32_t LoadCacheWordTail(BitStream* bs) {
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    int64_t at = bs->cur - bs->start;
    if (at > length) {
        // Past the end: keep the reader one byte beyond it, so positions stay bounded
        // however much is read on; the overrun test still sees it.
        bs->cur = bs->start + length + 1;
        at = length + 1;
    }
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        w <<= 8;
        if (at + i < length) w |= bs->cur[i];
    }
    return w;
}

namespace {

uint32_t FailExpGolomb(BitStream* bs) {
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    bs->cur = bs->start + length + 1;
    bs->bitPos = 0;
    bs->cache = 0;
    return kBadExpGolomb;
}

}  // namespace

uint32_t ReadUESlow(BitStream* bs) {
    // Count the leading zeros a cache at a time (the cache holds 32 - bitPos bits of the
    // stream, at least 25), then read the information bits in up to two steps.
    unsigned zeros = 0;
    for (;;) {
        const unsigned valid = 32u - bs->bitPos;
        const unsigned z = static_cast<unsigned>(std::countl_zero(bs->cache));
        if (z < valid) {
            zeros += z;
            if (zeros >= 32) return FailExpGolomb(bs);
            AdvanceBits(bs, z + 1);
            break;
        }
        zeros += valid;
        if (zeros >= 32) return FailExpGolomb(bs);
        AdvanceBits(bs, valid);
    }
    const uint32_t info = ReadBits32(bs, zeros);
    return ((1u << zeros) - 1) + info;
}

void WriteUELong(BitStream* bs, uint64_t codeNumPlusOne) {
    const uint64_t c = codeNumPlusOne;
    const unsigned k = 63u - static_cast<unsigned>(std::countl_zero(c));
    WriteBits(bs, 0, k);
    if (k + 1 <= 32) {
        WriteBits(bs, static_cast<uint32_t>(c), k + 1);
    } else {
        WriteBits(bs, 1, 1);
        WriteBits(bs, static_cast<uint32_t>(c), 32);
    }
}

}  // namespace detail

void InitBitStreamDeco(void* buffer, unsigned length, BitStream* bs) {
    // No buffer reads as an empty one; the reader still needs an address to move from.
    static uint8_t none[1];
    if (buffer == nullptr) {
        buffer = none;
        length = 0;
    }
    bs->start = bs->cur = static_cast<uint8_t*>(buffer);
    // Lengths are those of one NAL unit; a larger count is taken as the most a record holds.
    bs->length = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
    bs->dataLength = static_cast<uint32_t>(bs->length);
    bs->bitPos = 0;
    bs->end = nullptr;
    bs->overflow = 0;
    bs->cache = LoadCacheWord(bs);
    while (bs->dataLength > 0 && bs->start[bs->dataLength - 1] == 0)
        --bs->dataLength;
}

void InitBitStreamComp(void* buffer, BitStream* bs) {
    bs->start = bs->cur = static_cast<uint8_t*>(buffer);
    bs->cache = 0;
    bs->bitPos = 0;
    bs->end = nullptr;
    bs->overflow = 0;
}

void InitBitStreamComp(void* buffer, uint32_t capacity, BitStream* bs) {
    InitBitStreamComp(buffer, bs);
    bs->end = bs->start + capacity;
}

namespace detail {
int MoreRbspDataInLastByte(const BitStream* bs) {
    const int64_t at = bs->cur - bs->start;
    const int64_t last = static_cast<int64_t>(bs->dataLength) - 1;
    if (at > last) return 0;
    const uint32_t r = bs->cache >> (24 + bs->bitPos);  // the unread bits of the last byte
    if (r == 0) return 0;
    if (r == (1u << (7 - bs->bitPos))) return 0;  // only the stop bit and zeros
    return 1;
}
}  // namespace detail

void rbsp_slice_trailing_bits_push(BitStream* bs) {
    if (bs->end != nullptr && bs->cur >= bs->end) {
        bs->overflow = 1;
        return;
    }
    bs->cache |= 0x80000000u >> bs->bitPos;  // rbsp_stop_one_bit
    bs->cur[0] = static_cast<uint8_t>(bs->cache >> 24);
    const unsigned q = bs->bitPos + 1u;
    bs->cur += q / 8;
    if (q % 8 != 0) {
        bs->cur[0] &= TRAILING_BITS_AND_THIS[q % 8];
        ++bs->cur;
    }
    bs->cache = 0;
    bs->bitPos = 0;
}

}  // namespace h264
