// CAVLC residual decoding: the residual() syntax of one macroblock (the Intra_16x16 DC
// block, the luma 4x4 blocks with the interleave of the 8x8 transform, the chroma DC and
// AC blocks), each block read with residual_block_cavlc() from the code table its
// neighbours' coefficient counts choose. The counts are kept for the macroblocks that
// follow; the levels are stored as read.
#pragma once

#include <bit>
#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// A reading position that a macroblock's parse holds in registers in place of the stream's
// reader: bits from base (the reader's byte when it was taken) and the bytes from base to the
// end of the buffer, which may be negative once the reader is past it. Bytes past the end
// read as zero, as through the stream's reader.
struct CavlcBits {
    const uint8_t* base;
    uint32_t pos;
    int64_t length;
};

inline CavlcBits CavlcBitsAt(const BitStream* bs) {
    return CavlcBits{bs->cur, bs->bitPos, static_cast<int64_t>(bs->length) - (bs->cur - bs->start)};
}
// Moves the stream's reader on to b's position; b was taken from it with CavlcBitsAt.
inline void CavlcBitsDone(BitStream* bs, const CavlcBits& b) {
    AdvanceBits(bs, b.pos - bs->bitPos);
}

namespace detail {
uint32_t CavlcWindowTail(CavlcBits b);  // b by value: the caller's stays in registers
struct CavlcUE {
    uint32_t value;
    uint32_t pos;
};
CavlcUE CavlcReadUESlow(CavlcBits b);
}  // namespace detail

// The 32 bits from b's position on.
inline uint32_t CavlcWindow(const CavlcBits& b) {
    const uint32_t at = b.pos >> 3;
    if (static_cast<int64_t>(at) + 8 <= b.length) [[likely]]
        return static_cast<uint32_t>((LoadBE64(b.base + at) << (b.pos & 7)) >> 32);
    return detail::CavlcWindowTail(b);
}
// The next n bits, 1 <= n <= 25.
inline uint32_t CavlcReadBits(CavlcBits& b, unsigned n) {
    const uint32_t v = CavlcWindow(b) >> (32 - n);
    b.pos += n;
    return v;
}
// ue(v) as ReadUE reads it: 32 or more leading zeros give kBadExpGolomb and a position past
// the end.
inline uint32_t CavlcReadUE(CavlcBits& b) {
    const uint32_t w = CavlcWindow(b);
    const unsigned k = static_cast<unsigned>(std::countl_zero(w | 1u));
    if (k <= 12) [[likely]] {
        const unsigned n = 2 * k + 1;
        b.pos += n;
        return (w >> (32 - n)) - 1;
    }
    const detail::CavlcUE r = detail::CavlcReadUESlow(b);
    b.pos = r.pos;
    return r.value;
}
// se(v) as ReadSE reads it.
inline int32_t CavlcReadSE(CavlcBits& b) {
    return SignedExpGolomb(CavlcReadUE(b));
}

// The result of a block that cannot be decoded.
inline constexpr int kInvalidResidualBlock = 999;

// residual_block_cavlc(): TotalCoeff (0-16) or kInvalidResidualBlock. tableNumber is 0-3
// from nC, 0 for chroma DC; maxNumCoeff 4 (chroma DC), 15 (AC blocks: out at element 1
// of the block) or 16. out must be zero; every write stays within maxNumCoeff levels.
int S_PullMbLayerTransformCoefCAVLC(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff);

// residual() of one CAVLC macroblock at bits, as PullMbLayerResidualCAVLC.
int ReadMbResidualCAVLC(CavlcBits* bits, int isIntra16x16, int transform8x8, MacroBlock* mb, CoeffNumbers* current,
                        CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma, unsigned cbpChroma,
                        ResidualCoeff* residual, int alphaMode, unsigned isAux);

// residual() of one CAVLC macroblock into the cleared record; left and above are the
// counts of ctxA and ctxB (null when not available). 0 or -1.
int PullMbLayerResidualCAVLC(BitStream* bs, int isIntra16x16, int transform8x8, MacroBlock* mb,
                             CoeffNumbers* current, CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma,
                             unsigned cbpChroma, ResidualCoeff* residual, int alphaMode, unsigned isAux);

}  // namespace h264
