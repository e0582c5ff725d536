/*
 * Rebuilds inter-predicted macroblocks, and holds helpers that reorder and inverse-transform 4x4
 * residual blocks. For a coded macroblock the prediction is written into the picture first and the
 * residual added on top, so that order is fixed; skipped ones go to the interpolation cache with
 * null for its other two arguments. The frame and field entry points share this path but report
 * failure differently.
 */
#include "codecs/h264/recon/inter_decode.h"

#include <cstring>

#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/recon/residual.h"

namespace h264 {

namespace {

// Returns 1000 if the macroblock, its header or its residual output is absent, else 1 when luma is
// coded and 0 when not, even if chroma is.
int DecodeInter(MacroBlock* mb, bool field) {
    if (mb == nullptr || mb->header == nullptr || mb->residualOut == nullptr) return 1000;
    const MacroBlockHeader* h = mb->header;
    // The prediction goes straight into the picture; the coded blocks' residuals are added
    // there in place.
    PixelsForOneMacroblockDescriptor at;
    // The prediction call must stay the left operand: it has to run for macroblocks without coded
    // blocks too, and it fills at, which the residual steps read.
    if (InterpolationCachePredictInPicture(mb, field, &at) && (h->lumaCoded != 0 || h->chromaCoded != 0)) {
        AddLumaResidual(mb, field, at.luma, at.lumaStride);
        AddChromaResidual(mb, field, at.chroma, at.chromaStride);
    }
    return h->lumaCoded != 0 ? 1 : 0;
}

}  // namespace

int DecodeOneInterMacroBlock(MacroBlock* mb) {
    return DecodeInter(mb, false);
}

int DecodeOneInterMacroBlock_FieldPic(MacroBlock* mb) {
    const int r = DecodeInter(mb, true);
    // The field form folds the failure code into 0, the same value as uncoded luma.
    return r == 1000 ? 0 : r;
}

int DecodeOneSkippedMacroBlock(MacroBlock* mb, int) {
    return InterpolationCacheCalculatePredictionThenAddResidual(mb, nullptr, nullptr);
}

int DecodeOneSkippedMacroBlock_FieldPic(MacroBlock* mb, int) {
    InterpolationCacheCalculatePredictionThenAddResidual_FieldPic(mb, nullptr, nullptr);
    return 0;
}

// x starts at y + 1 so that each pair is swapped once; a full loop would swap it back. stride
// counts shorts, not bytes.
void TransposeBlock(short* block, unsigned stride) {
    if (block == nullptr) return;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = y + 1; x < 4; ++x) {
            const short t = block[y * stride + x];
            block[y * stride + x] = block[x * stride + y];
            block[x * stride + y] = t;
        }
}

int TransformInvResidualTranspose(short* block, unsigned stride) {
    if (block == nullptr) return -1;
    // The arguments are references, so all four sums are taken before the first is overwritten.
    auto butterfly = [](short& a, short& b, short& c, short& d) {
        const int e = a + c, g = a - c;
        const int f = b + (d >> 1), h = (b >> 1) - d;
        a = static_cast<short>(e + f);
        b = static_cast<short>(g + h);
        c = static_cast<short>(g - h);
        d = static_cast<short>(e - f);
    };
    // Stored transposed: the columns first, down each column of the stored block.
    for (unsigned x = 0; x < 4; ++x)
        butterfly(block[x], block[stride + x], block[2 * stride + x], block[3 * stride + x]);
    for (unsigned y = 0; y < 4; ++y) {
        short* r = block + y * stride;
        butterfly(r[0], r[1], r[2], r[3]);
        // Adding 32 rounds the division by 64: a block holding just 64 at position 0 becomes 1
        // everywhere.
        for (int i = 0; i < 4; ++i)
            r[i] = static_cast<short>((r[i] + 32) >> 6);
    }
    return 0;
}

// Works in place and is not its own inverse, so it must run once per residual.
void RearrangeResidualFromFieldScanToZigZag(ResidualCoeff* residual) {
    if (residual == nullptr) return;
    static constexpr uint8_t kFieldIndexOfZigZag[16] = {0, 2, 1, 3, 5, 8, 12, 9, 6, 4, 7, 10, 13, 14, 11, 15};
    // The DC block, 16 luma blocks and 8 chroma blocks lie one after the other.
    for (int b = 0; b < 1 + 16 + 8; ++b) {
        int16_t* block = residual->levels + 16 * b;
        int16_t in[16];
        // The copy is needed because the reordering would otherwise read levels it had already
        // replaced.
        std::memcpy(in, block, sizeof in);
        // Zig-zag position 1 is raster position 1, which the field scan reaches at index 2, so
        // block[1] takes in[2].
        for (int k = 0; k < 16; ++k)
            block[k] = in[kFieldIndexOfZigZag[k]];
    }
}

}  // namespace h264
