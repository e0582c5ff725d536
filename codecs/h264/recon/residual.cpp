/*
 * Turns the coefficient levels of one macroblock into residual samples, either stored as 16-bit
 * values or added straight onto a prediction. Both ways take the same path: pick the scan and the
 * scaling list, fetch the cached level scale for the QP, dequantise a block, then hand it to an
 * inverse transform kernel. Chroma and Intra_16x16 DCs are dequantised separately and put into
 * entry 0 of each block before its transform. The coded flags in the macroblock header let blocks
 * without levels be passed over. The macroblock is only read; results go to the caller's buffers.
 */
#include "codecs/h264/recon/residual.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/h264/dsp/inverse_transform.h"

namespace h264 {

namespace {

inline const uint8_t* Scan4x4(bool field) {
    return field ? kFieldScan4x4 : kZigZag4x4;
}
inline const uint8_t* Scan8x8(bool field) {
    return field ? FieldScan8x8() : kZigZag8x8;
}

// Each chroma component's level scales and its dequantised DCs (dc[4 c + blk], Cb then Cr).
inline void ChromaScalesAndDCs(const MacroBlock* mb, bool field, const LevelScale4x4* scale[2], int16_t* dc) {
    const MacroBlockHeader* h = mb->header;
    const bool intra = IsIntraMacroBlock(mb);
    const uint8_t* scan = Scan4x4(field);
    for (int c = 0; c < 2; ++c) {
        // Each component has its own offset from the luma QP, so Cb and Cr can need different
        // scales.
        const int qpc = ScaleInvGetQPcFromQPy(h->qp, c == 0 ? h->chromaQpOffset : h->secondChromaQpOffset);
        // An inter Cr block takes list 4 + 1 = 5, an intra one 1 + 1 = 2. The pointer refers to
        // the cache's own entry, so nothing here is to be freed.
        scale[c] = &CachedLevelScale4x4(1 + c, ScalingList4x4(mb, (intra ? 1 : 4) + c, field), scan, qpc);
        // The DCs are scaled with entry 0 alone, the scale of the DC position.
        DequantChromaDC(mb->residual->levels + (c == 0 ? kResidualCbDC : kResidualCrDC), qpc, scale[c]->ls[0],
                        dc + 4 * c);
    }
}

// Raster position (x, y in 4x4 blocks) of luma4x4BlkIdx.
inline int BlockX(int blk) {
    // The index bits alternate between x and y, the 8x8 quadrant in the upper two and the block
    // inside it in the lower two: blk 6 (0110) gives x = 2 + 0 and, in BlockY, y = 0 + 1.
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
inline int BlockY(int blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}

void Luma4x4(const MacroBlock* mb, int16_t* out, bool field) {
    // Blocks skipped below write nothing, so their samples have to be zero beforehand.
    std::memset(out, 0, 256 * sizeof(int16_t));
    const MacroBlockHeader* h = mb->header;
    const bool intra = IsIntraMacroBlock(mb);
    const LevelScale4x4& scale =
        CachedLevelScale4x4(0, ScalingList4x4(mb, intra ? 0 : 3, field), Scan4x4(field), h->qp);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    alignas(16) int16_t block[16];
    for (int blk = 0; blk < 16; ++blk) {
        // One lumaCoded bit covers the four blocks of a quadrant: blocks 4 to 7 all test bit 1.
        if ((h->lumaCoded >> (blk >> 2) & 1) == 0) continue;
        const int16_t* levels = mb->residual->levels + kResidualLuma + 16 * blk;
        // A zero result means no coefficient was found, and the cleared output already holds that
        // residual.
        if (!DequantBlock4x4(levels, scale, Scan4x4(field), 0, block)) continue;
        // Rows are 16 entries apart: block 6 starts at 4 * 1 * 16 + 4 * 2 = 72.
        k.idct4x4Residual(out + 4 * BlockY(blk) * 16 + 4 * BlockX(blk), 16, block);
    }
}

// Same walk as Luma4x4, but here a lumaCoded bit stands for exactly one transform block with its
// 64 levels.
void Luma8x8(const MacroBlock* mb, int16_t* out, bool field) {
    std::memset(out, 0, 256 * sizeof(int16_t));
    const MacroBlockHeader* h = mb->header;
    const bool intra = IsIntraMacroBlock(mb);
    const LevelScale8x8& scale =
        CachedLevelScale8x8(0, ScalingList8x8(mb, intra ? 0 : 1, field), Scan8x8(field), h->qp);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    alignas(16) int16_t block[64];
    for (int q = 0; q < 4; ++q) {
        if ((h->lumaCoded >> q & 1) == 0) continue;
        const int16_t* levels = mb->residual->levels + kResidualLuma + 64 * q;
        if (!DequantBlock8x8(levels, scale, Scan8x8(field), block)) continue;
        // Quadrant 3 starts at 8 * 16 + 8 = 136: row 8, column 8.
        k.idct8x8Residual(out + 8 * (q >> 1) * 16 + 8 * (q & 1), 16, block);
    }
}

}  // namespace

// SI macroblocks count as intra too, which gives them the intra scaling lists.
bool IsIntraMacroBlock(const MacroBlock* mb) {
    return mb->header->mbClass == kMbClassI || mb->header->mbClass == kMbClassSI;
}

const uint8_t* ScalingList4x4(const MacroBlock* mb, int list, bool field) {
    return field ? mb->scalingLists4x4Field[list] : mb->scalingLists4x4[list];
}
const uint8_t* ScalingList8x8(const MacroBlock* mb, int list, bool field) {
    return field ? mb->scalingLists8x8Field[list] : mb->scalingLists8x8[list];
}

int CalculateResidualForAMacroblock_LumaInterOrIntra4x4(const MacroBlock* mb, PortableSInt16Ptr residual) {
    Luma4x4(mb, residual, false);
    return 0;
}
int CalculateResidualForAMacroblock_LumaInterOrIntra8x8(const MacroBlock* mb, PortableSInt16Ptr residual) {
    Luma8x8(mb, residual, false);
    return 0;
}
int CalculateResidualForAMacroblock_LumaInterOrIntra4x4_FieldPic(const MacroBlock* mb,
                                                                 PortableSInt16Ptr residual) {
    Luma4x4(mb, residual, true);
    return 0;
}
int CalculateResidualForAMacroblock_LumaInterOrIntra8x8_FieldPic(const MacroBlock* mb,
                                                                 PortableSInt16Ptr residual) {
    Luma8x8(mb, residual, true);
    return 0;
}

// Every block is transformed and written, since its DC can be non-zero even when lumaCoded is 0;
// that is why the output needs no clearing first.
int CalculateResidualForAMacroblock_LumaIntra16x16(const MacroBlock* mb, PortableSInt16Ptr residual,
                                                   bool field) {
    const MacroBlockHeader* h = mb->header;
    const uint8_t* scan = Scan4x4(field);
    // Intra_16x16 occurs in intra macroblocks only, so list 0 is taken without asking
    // IsIntraMacroBlock.
    const uint8_t* weights = ScalingList4x4(mb, 0, field);
    const LevelScale4x4& scale = CachedLevelScale4x4(0, weights, scan, h->qp);
    int16_t dc[16];
    DequantLumaDC(mb->residual->levels + kResidualLumaDC, scan, h->qp, scale.ls[0], dc);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    alignas(16) int16_t block[16];
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        // The flag guards just the AC levels here; the DCs have been read above in either case.
        if (h->lumaCoded != 0) {
            DequantBlock4x4(mb->residual->levels + kResidualLuma + 16 * blk, scale, scan, 1, block);
        } else {
            std::memset(block, 0, sizeof block);
        }
        // dc is in raster order while blk is not: block 4 lies at column 2, row 0 and takes dc[2].
        // It is stored after the AC step so that nothing there can replace it.
        block[0] = dc[4 * by + bx];
        k.idct4x4Residual(residual + 4 * by * 16 + 4 * bx, 16, block);
    }
    return 0;
}

void DequantChroma(const MacroBlock* mb, bool field, ChromaCoefficients* out) {
    // The flags start false and only chromaCoded 2 can raise them.
    std::memset(out->ac, 0, sizeof out->ac);
    const MacroBlockHeader* h = mb->header;
    if (h->chromaCoded == 0) {
        // Just entry 0 is set, so a reader must look at ac before using the other fifteen.
        for (int c = 0; c < 2; ++c)
            for (int blk = 0; blk < 4; ++blk)
                out->block[c][blk][0] = 0;
        return;
    }
    const uint8_t* scan = Scan4x4(field);
    const LevelScale4x4* scale[2];
    int16_t dc[8];
    ChromaScalesAndDCs(mb, field, scale, dc);
    for (int c = 0; c < 2; ++c) {
        for (int blk = 0; blk < 4; ++blk) {
            int16_t* block = out->block[c][blk];
            // At any other non-zero value the blocks get their DCs alone and keep ac false.
            if (h->chromaCoded == 2) {
                const int16_t* levels =
                    mb->residual->levels + (c == 0 ? kResidualCb : kResidualCr) + 16 * blk;
                out->ac[c][blk] = DequantBlock4x4(levels, *scale[c], scan, 1, block) != 0;
            }
            // Stored last, so that entry 0 holds the separately dequantised DC whatever the AC
            // call left there.
            block[0] = dc[4 * c + blk];
        }
    }
}

namespace {

// Cb and Cr alternate in the output, so neighbouring samples of a component are two entries apart
// and c selects the even or the odd ones.
void Chroma(const MacroBlock* mb, int16_t* out, bool field) {
    std::memset(out, 0, 128 * sizeof(int16_t));
    if (mb->header->chromaCoded == 0) return;
    ChromaCoefficients coeffs;
    DequantChroma(mb, field, &coeffs);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    int16_t r[16];
    for (int c = 0; c < 2; ++c) {
        for (int blk = 0; blk < 4; ++blk) {
            // Cr block 3 begins at 4 * 16 + 8 + 1 = 73.
            int16_t* at = out + 4 * (blk >> 1) * 16 + 8 * (blk & 1) + c;
            // coeffs is not initialised as a whole, so a block with ac false must not reach the
            // transform: its entries beyond the DC are indeterminate.
            if (!coeffs.ac[c][blk]) {
                // A DC alone passes both stages unchanged to every sample: (dc + 32) >> 6.
                const int16_t v = static_cast<int16_t>((coeffs.block[c][blk][0] + 32) >> 6);
                // DCs from -32 to 31 round to 0, which the cleared output already holds; 100 gives
                // 132 >> 6 = 2.
                if (v == 0) continue;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        at[y * 16 + 2 * x] = v;
                continue;
            }
            // The kernel writes adjacent samples, so it fills a 4x4 scratch block first and the
            // loop spreads that over every second entry.
            k.idct4x4Residual(r, 4, coeffs.block[c][blk]);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    at[y * 16 + 2 * x] = r[4 * y + x];
        }
    }
}

}  // namespace

// Walks the blocks as Luma4x4 and Luma8x8 do, but a block that dequantises to nothing leaves the
// prediction as it is.
void AddLumaResidual(const MacroBlock* mb, bool field, uint8_t* luma, ptrdiff_t stride) {
    const MacroBlockHeader* h = mb->header;
    if (h->lumaCoded == 0) return;
    const bool intra = IsIntraMacroBlock(mb);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    if (h->transformSize8x8) {
        const uint8_t* scan = Scan8x8(field);
        const LevelScale8x8& scale =
            CachedLevelScale8x8(0, ScalingList8x8(mb, intra ? 0 : 1, field), scan, h->qp);
        alignas(16) int16_t block[64];
        for (int q = 0; q < 4; ++q) {
            if ((h->lumaCoded >> q & 1) == 0) continue;
            const int nz = DequantBlock8x8(mb->residual->levels + kResidualLuma + 64 * q, scale, scan, block);
            uint8_t* dst = luma + 8 * (q >> 1) * stride + 8 * (q & 1);
            // The dequantiser's result picks the cheapest kernel: the full transform if there is
            // any AC, a flat add of block[0] for a DC alone, no write at all for 0.
            if (nz & kCoeffAC)
                k.idct8x8Add(dst, stride, block);
            else if (nz)
                k.idct8x8DcAdd(dst, stride, block[0]);
        }
        return;
    }
    const uint8_t* scan = Scan4x4(field);
    const LevelScale4x4& scale =
        CachedLevelScale4x4(0, ScalingList4x4(mb, intra ? 0 : 3, field), scan, h->qp);
    alignas(16) int16_t block[16];
    for (int blk = 0; blk < 16; ++blk) {
        if ((h->lumaCoded >> (blk >> 2) & 1) == 0) continue;
        const int nz =
            DequantBlock4x4(mb->residual->levels + kResidualLuma + 16 * blk, scale, scan, 0, block);
        // Placed as in Luma4x4, with the picture's stride instead of 16: block 6 starts 4 rows
        // down and 8 bytes in.
        uint8_t* dst = luma + 4 * BlockY(blk) * stride + 4 * BlockX(blk);
        if (nz & kCoeffAC)
            k.idct4x4Add(dst, stride, block);
        else if (nz)
            k.idct4x4DcAdd(dst, stride, block[0]);
    }
}

namespace {

// Bit 4 c + blk for each chroma block (component c, raster blk) with a level beside its
// DC: the AC levels of the eight blocks lie one after the other from kResidualCb. Each
// block's levels are folded into one register, and the eight narrowed together with
// signed saturation, which keeps a non-zero value non-zero.
inline unsigned ChromaAcBlocks(const int16_t* levels) {
    // Clears entry 0, the DC position, which must not count as AC.
    const __m128i noDc = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
    __m128i t[8];
    // Blocks 4 to 7 are reached by running on from Cb, so this relies on kResidualCr lying 64
    // levels after kResidualCb.
    for (int b = 0; b < 8; ++b) {
        const __m128i* at = reinterpret_cast<const __m128i*>(levels + kResidualCb + 16 * b);
        t[b] = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), noDc), _mm_loadu_si128(at + 1));
    }
    // Bytes 0-7 of p01 stand for block 0, 8-15 for block 1, and so on down to one byte a block.
    const __m128i p01 = _mm_packs_epi16(t[0], t[1]), p23 = _mm_packs_epi16(t[2], t[3]);
    const __m128i p45 = _mm_packs_epi16(t[4], t[5]), p67 = _mm_packs_epi16(t[6], t[7]);
    // Each 16-bit lane now holds two bytes of the same block and is non-zero if either is, so
    // every further pack halves the bytes per block: 8, 4, 2, 1.
    const __m128i q0 = _mm_packs_epi16(p01, p23), q1 = _mm_packs_epi16(p45, p67);
    const __m128i r = _mm_packs_epi16(q0, q1);
    // Packing r with itself repeats the eight results in the upper half, which the 0xFF mask below
    // drops.
    const __m128i one = _mm_packs_epi16(r, r);
    // The compare marks the zero bytes, hence the inversion: AC levels in Cr block 2 alone leave
    // byte 6 non-zero and give 0x40.
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(one, _mm_setzero_si128()))) & 0xFF;
}

}  // namespace

// Handles Cb and Cr in pairs, because an area 8 bytes wide on the interleaved plane holds the 4x4
// blocks of both components.
void AddChromaResidual(const MacroBlock* mb, bool field, uint8_t* chroma, ptrdiff_t stride) {
    const MacroBlockHeader* h = mb->header;
    if (h->chromaCoded == 0) return;
    const uint8_t* scan = Scan4x4(field);
    const int16_t* levels = mb->residual->levels;
    const LevelScale4x4* scale[2];
    alignas(16) int16_t dc[8];  // Cb blocks, then Cr
    ChromaScalesAndDCs(mb, field, scale, dc);
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    const unsigned ac = h->chromaCoded == 2 ? ChromaAcBlocks(levels) : 0;
    if (ac == 0) {
        // Only DCs (the common case): the whole area in one pass.
        uint64_t any[2];
        // Viewing the eight DCs as two 64-bit words lets one OR tell whether there is anything to
        // add.
        std::memcpy(any, dc, sizeof any);
        if ((any[0] | any[1]) != 0) k.idctChromaDcAdd(chroma, stride, dc);
        return;
    }
    for (int blk = 0; blk < 4; ++blk) {
        uint8_t* dst = chroma + 4 * (blk >> 1) * stride + 8 * (blk & 1);
        // 0x11 takes the bits of both components at this position: for blk 1 it reads bits 1 and 5
        // of ac.
        if ((ac >> blk & 0x11) == 0) {
            if ((dc[blk] | dc[4 + blk]) != 0) k.idct4x4ChromaPairDcAdd(dst, stride, dc[blk], dc[4 + blk]);
            continue;
        }
        alignas(16) int16_t block[2][16];
        for (int c = 0; c < 2; ++c) {
            if (ac >> (4 * c + blk) & 1) {
                const int16_t* at = levels + (c == 0 ? kResidualCb : kResidualCr) + 16 * blk;
                DequantBlock4x4(at, *scale[c], scan, 1, block[c]);
            } else {
                // The pair kernel takes both components, so one without AC still needs a zeroed
                // block to carry its DC.
                std::memset(block[c], 0, sizeof block[c]);
            }
            block[c][0] = dc[4 * c + blk];
        }
        k.idct4x4ChromaPairAdd(dst, stride, block[0], block[1]);
    }
}

int CalculateResidualForAMacroblock_UV(const MacroBlock* mb, PortableSInt16Ptr residual) {
    Chroma(mb, residual, false);
    return 0;
}

int CalculateResidualForAMacroblock_UV_FieldPic(const MacroBlock* mb, PortableSInt16Ptr residual,
                                                PortableSInt16Ptr) {
    Chroma(mb, residual, true);
    return 0;
}

}  // namespace h264
