/*
 * Walks the mask byte by byte beside the scanline and picks a copying method for each byte, with
 * one template serving the four pixel sizes. The exported functions only fix the pixel size and
 * pass their arguments to ClipScanline. That handles a partial first mask byte, then whole bytes,
 * then a partial last one, moving the mask pointer and the pixel position forward together.
 * Uniform bytes are gathered into runs that are block-copied or skipped, while mixed bytes go
 * pixel by pixel.
 */
#include "codecs/base/raw/mask_clipper.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace raw {

namespace {

template <int B>
inline void CopyPixel(const uint8_t* src, uint8_t* dst, int32_t x) {
    // Widening x before the multiplication keeps the byte offset from overflowing 32 bits.
    std::memcpy(dst + static_cast<ptrdiff_t>(x) * B, src + static_cast<ptrdiff_t>(x) * B, B);
}

// Bytes up to the destination's next 8-byte boundary, in whole pixels where the pixel size divides 8.
template <int B>
inline size_t HeadBytes(const uint8_t* dst) {
    const auto a = reinterpret_cast<uintptr_t>(dst);
    if ((a & 7) == 0) return 0;
    if constexpr (B == 2) return 2 * (4 - ((a >> 1) & 3));
    if constexpr (B == 4) return (a & 4) ? 4 : 0;
    return 8 - (a & 7);
}

// A block of the scanline: the head up to the alignment, whole 8-byte moves, then what is left.
template <int B>
inline void CopyBlock(const uint8_t* src, uint8_t* dst, size_t bytes) {
    // The head is capped at the block's size, so a short block never overruns. With 8 one-byte
    // pixels and a destination address ending in 3, the head is 5 bytes, no 8-byte move fits and
    // the rest is 3.
    const size_t head = std::min(HeadBytes<B>(dst), bytes);
    if (head != 0) std::memcpy(dst, src, head);
    const size_t moves = (bytes - head) & ~static_cast<size_t>(7);
    std::memcpy(dst + head, src + head, moves);
    const size_t rest = bytes - head - moves;
    if (rest != 0) std::memcpy(dst + head + moves, src + head + moves, rest);
}

// n mask bytes (a multiple of 8) all 0xFF, or all 0x00: long runs are found 64 or 256 pixels at a
// test.
template <size_t n>
inline bool AllSet(const uint8_t* m) {
    uint64_t all = ~uint64_t{0};
    for (size_t i = 0; i < n; i += 8) {
        uint64_t word;
        // memcpy allows a mask address of any alignment, and byte order is irrelevant because only
        // all-ones or all-zeros is tested.
        std::memcpy(&word, m + i, sizeof word);
        all &= word;
    }
    return all == ~uint64_t{0};
}
template <size_t n>
inline bool AllClear(const uint8_t* m) {
    uint64_t any = 0;
    for (size_t i = 0; i < n; i += 8) {
        uint64_t word;
        std::memcpy(&word, m + i, sizeof word);
        any |= word;
    }
    return any == 0;
}

// Pixels x .. x + count - 1 by the bits of one mask byte from bit 7 - first down.
template <int B>
inline void CopyBits(const uint8_t* src, uint8_t* dst, int32_t x, uint32_t bits, int first, int count) {
    for (int i = 0; i < count; ++i)
        if (bits & (0x80u >> (first + i))) CopyPixel<B>(src, dst, x + i);
}

// For bitPhase 13 and width 20, the mask starts at byte 1 with phase 5: 3 pixels come from its low
// bits, 16 from two whole bytes, and the last from bit 7 of the next byte.
template <int B>
void ClipScanline(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                  int32_t bitPhase) {
    if (width <= 0) return;
    const uint8_t* m = maskBytes + (bitPhase >> 3);
    const int phase = bitPhase & 7;
    int32_t x = 0;
    if (phase != 0) {
        x = std::min<int32_t>(width, 8 - phase);
        CopyBits<B>(src, dst, 0, *m++, phase, x);
    }
    int32_t whole = (width - x) >> 3;
    while (whole > 0) {
        const uint32_t bits = *m;
        if (bits == 0xFF) {
            int32_t run = 1;
            // The run starts at 1 because m[0] is already tested. Each step checks whole first, so
            // no mask byte past the scanline is read. A run of 45 grows 1, 33, 41, then singly to
            // 45.
            while (run + 32 <= whole && AllSet<32>(m + run))
                run += 32;
            while (run + 8 <= whole && AllSet<8>(m + run))
                run += 8;
            while (run < whole && m[run] == 0xFF)
                ++run;
            const ptrdiff_t at = static_cast<ptrdiff_t>(x) * B;
            CopyBlock<B>(src + at, dst + at, static_cast<size_t>(run) * 8 * B);
            m += run;
            whole -= run;
            x += 8 * run;
            continue;
        }
        if (bits == 0) {
            int32_t run = 1;
            while (run + 32 <= whole && AllClear<32>(m + run))
                run += 32;
            while (run + 8 <= whole && AllClear<8>(m + run))
                run += 8;
            m += run;
            whole -= run;
            x += 8 * run;
            continue;
        }
        CopyBits<B>(src, dst, x, bits, 0, 8);
        ++m;
        --whole;
        x += 8;
    }
    // The test also keeps *m from being read when the width ends exactly on a mask byte.
    if (x < width) CopyBits<B>(src, dst, x, *m, 0, width - x);
}

}  // namespace

int32_t FEClipScanlinePixelwiseBufferSize(int32_t width, int32_t bytesPerPixel) {
    // For example, 10 pixels of 3 bytes give 30 + 31 = 61, rounded down to 56.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bytesPerPixel + 31) & ~int64_t{7});
}

void FEClipScanlinePixelwise8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                              int32_t bitPhase) {
    ClipScanline<1>(src, dst, width, maskBytes, bitPhase);
}

void FEClipScanlinePixelwise16(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase) {
    ClipScanline<2>(src, dst, width, maskBytes, bitPhase);
}

void FEClipScanlinePixelwise24(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase) {
    ClipScanline<3>(src, dst, width, maskBytes, bitPhase);
}

void FEClipScanlinePixelwise32(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase) {
    ClipScanline<4>(src, dst, width, maskBytes, bitPhase);
}

}  // namespace raw
