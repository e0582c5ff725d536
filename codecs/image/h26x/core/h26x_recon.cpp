/*
 * Writes one H.263 macroblock at the position given by the current group and macroblock numbers.
 * Locate gathers the planes, offsets, limited vectors and clip table into a Place, which the other
 * routines only read. Intra macroblocks are stored from their blocks alone; inter ones combine a
 * prediction from the reference with a residual where a block is coded. In the overlapped variant
 * the luma residuals of inter macroblocks go to obmcSumA and their luma samples are not stored
 * here.
 */
#include "codecs/image/h26x/core/h26x_recon.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_state.h"

int32_t H263LimitedVector(int32_t v, int32_t index, int32_t count) {
    // The limit of 32 half samples is 16 samples, the width of the luma margin. With 11 columns,
    // -40 in column 0 becomes -32 and 40 in column 10 becomes 32; inner columns keep their value,
    // and Displace clamps the final position.
    if (index == 0 && v < -32) return -32;
    if (index != 0 && index >= count - 1 && v > 32) return 32;
    return v;
}

namespace {

struct Place {
    H26xPlane refY, refCb, refCr;
    uint8_t *y, *cb, *cr;      // the macroblock's top-left samples in the picture being built
    int32_t lumaOffset, chromaOffset;
    int32_t vx[5], vy[5];  // limited: 0 the macroblock's, 1-4 the blocks'
    const uint8_t* clip;
    const MacroBlockTables* tables;
};

Place Locate(InstanceGlobals* g, FrameStore* current, const FrameStore* reference) {
    Place p{};
    // The margins are 16 luma or 8 chroma samples on each side. These strides have to equal the
    // ones the offset tables were built with, or the offsets would land in the wrong place.
    const int32_t lumaStride = g->planeWidth[0] + 32, chromaStride = g->planeWidth[1] + 16;
    const int32_t lumaRows = g->planeHeight[0] + 32, chromaRows = g->planeHeight[1] + 16;
    const MacroBlock* mb = g->macroBlock;
    const int32_t r = g->sundry->gobNumber, c = g->sundry->mbNumber;
    p.tables = mb->tables;
    // The row entry already includes the top and left margins, the column entry none. At a luma
    // width of 176, row 1 and column 2 give 6672 + 32 = 6704.
    p.lumaOffset = p.tables->lumaRowOffset[r] + p.tables->lumaColumnOffset[c];
    p.chromaOffset = p.tables->chromaRowOffset[r] + p.tables->chromaColumnOffset[c];
    // The reference is read here for every macroblock type, so even an intra macroblock needs a
    // non-null one.
    p.refY = {reference->y, lumaStride, lumaRows};
    p.refCb = {reference->cb, chromaStride, chromaRows};
    p.refCr = {reference->cr, chromaStride, chromaRows};
    p.y = current->y + p.lumaOffset;
    p.cb = current->cb + p.chromaOffset;
    p.cr = current->cr + p.chromaOffset;
    const int32_t rows = g->sourceInfo->gobCount, columns = g->sourceInfo->mbPerGob;
    for (int k = 0; k < 5; ++k) {
        // The block vectors are limited by the macroblock's column and row, not by the block's own
        // place within it.
        p.vx[k] = H263LimitedVector(mb->vectorX[k], c, columns);
        p.vy[k] = H263LimitedVector(mb->vectorY[k], r, rows);
    }
    p.clip = g->shared->sundryTables->clip;
    return p;
}

void StoreIntra(uint8_t* dst, int32_t stride, const int16_t* block, bool coded, const uint8_t* clip) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Without an inverse transform block[0] is already the sample value for all 64
            // positions. A value of 300 is stored as clip[300], that is 255.
            const int32_t v = coded ? block[8 * r + c] : block[0];
            dst[r * stride + c] = clip[std::clamp(v, -512, 767)];
        }
}

void Intra(const Place& p, const MacroBlock* mb, const int32_t* coded) {
    for (int k = 0; k < 4; ++k)
        StoreIntra(p.y + p.tables->lumaBlockOffset[k], p.refY.stride, mb->block[k], coded[k] != 0, p.clip);
    StoreIntra(p.cb, p.refCb.stride, mb->block[4], coded[4] != 0, p.clip);
    StoreIntra(p.cr, p.refCr.stride, mb->block[5], coded[5] != 0, p.clip);
}

void Chroma(const Place& p, const MacroBlock* mb, const int32_t* coded) {
    uint8_t* dst[2] = {p.cb, p.cr};
    const H26xPlane* ref[2] = {&p.refCb, &p.refCr};
    for (int k = 0; k < 2; ++k) {
        const int16_t* residual = mb->block[4 + k];
        if (mb->mbType == kH263Inter4V) {
            // The limited block vectors are summed, not the decoded ones, so chroma follows the
            // displacements used for luma. The called routines do the division and rounding.
            const int32_t sx = p.vx[1] + p.vx[2] + p.vx[3] + p.vx[4];
            const int32_t sy = p.vy[1] + p.vy[2] + p.vy[3] + p.vy[4];
            if (coded[4 + k])
                MC_InvUV4S16(residual, *ref[k], p.chromaOffset, dst[k], sx, sy, p.clip);
            else
                MC_Copy8x8UV4(dst[k], *ref[k], p.chromaOffset, sx, sy);
        } else if (coded[4 + k]) {
            MC_InvUVS16(residual, *ref[k], p.chromaOffset, dst[k], p.vx[0], p.vy[0], p.clip);
        } else {
            MC_Copy8x8UV(dst[k], *ref[k], p.chromaOffset, p.vx[0], p.vy[0]);
        }
    }
}

}  // namespace

void DumpDecoded263MB3S16(InstanceGlobals* g, FrameStore* current, const FrameStore* reference, const int32_t* coded) {
    const MacroBlock* mb = g->macroBlock;
    // A type above the intra ones leaves the picture untouched. This test and the next depend on
    // the inter types being numbered below the intra types.
    if (mb->mbType > kH263IntraQ) return;
    const Place p = Locate(g, current, reference);
    if (mb->mbType >= kH263Intra) {
        Intra(p, mb, coded);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        // Entry 0 serves all four blocks unless the macroblock has four vectors, whose entries
        // start at 1.
        const int v = mb->mbType == kH263Inter4V ? k + 1 : 0;
        const int32_t offset = p.lumaOffset + p.tables->lumaBlockOffset[k];
        uint8_t* dst = current->y + offset;
        if (coded[k])
            MC_InvYS16(mb->block[k], p.refY, offset, dst, p.vx[v], p.vy[v], p.clip);
        else
            MC_Copy8x8Y(dst, p.refY, offset, p.vx[v], p.vy[v]);
    }
    Chroma(p, mb, coded);
}

void DumpDecoded263MB_OBMCS16(InstanceGlobals* g, FrameStore* current, const FrameStore* reference,
                              const int32_t* coded) {
    const MacroBlock* mb = g->macroBlock;
    if (mb->mbType > kH263IntraQ) return;
    const Place p = Locate(g, current, reference);
    if (mb->mbType >= kH263Intra) {
        Intra(p, mb, coded);
        return;
    }
    const int32_t stride = p.refY.stride;
    for (int k = 0; k < 4; ++k) {
        // The entries of an uncoded block keep their earlier values, so obmcSumA has to hold zeros
        // there for the second pass to add nothing.
        if (!coded[k]) continue;
        // obmcSumA follows the padded luma layout with one entry per sample, so the byte offsets
        // of the picture serve as entry offsets.
        int32_t* plane = g->obmcSumA + p.lumaOffset + p.tables->lumaBlockOffset[k];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) plane[r * stride + c] = mb->block[k][8 * r + c];
    }
    Chroma(p, mb, coded);
}
