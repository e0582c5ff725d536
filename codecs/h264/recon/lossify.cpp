/*
 * Turns a prediction residual into quantised levels, then rebuilds the residual from those levels
 * so the encoder continues from the samples a decoder will have. The entry points share one path:
 * the QP is taken out of its expanded form, multipliers are laid out by raster position, a forward
 * kernel transforms and quantises, the levels are reordered into scan order, and the rebuild
 * helpers dequantise and inverse transform them. Intra 16x16 luma and chroma pass their DC
 * coefficients through a second transform and put the rebuilt values back at coefficient 0.
 * Quantisation has to come first, because the levels decide whether a block is rebuilt or cleared.
 */
#include "codecs/h264/recon/lossify.h"

#include <cstring>

#include "codecs/h264/dsp/forward_transform.h"
#include "codecs/h264/dsp/inverse_transform.h"

namespace h264 {

namespace {

// Rows are QP % 6 and columns the classes that Class4x4 returns, so the column order and that
// function must change together. Six rows are enough because the quantiser step doubles every 6
// QP, which the callers express as one more bit of shift.
constexpr int32_t kMF4x4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                  {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// Same layout for the 8x8 transform, with the six columns in the order of Class8x8's results.
// These values go with a base shift of 16 bits, where the 4x4 ones use 15.
constexpr int32_t kMF8x8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

// The class of a raster position, as the standard's normAdjust tables group them.
constexpr int Class4x4(int pos) {
    const int i = pos >> 2, j = pos & 3;
    if ((i & 1) == 0 && (j & 1) == 0) return 0;
    if ((i & 1) == 1 && (j & 1) == 1) return 1;
    return 2;
}

// One position for each class, 0 to 5: 0, 9, 18, 1, 2 and 10. Position 10 is row 1, column 2,
// which passes none of the tests and falls through to 5.
constexpr int Class8x8(int pos) {
    const int i = pos >> 3, j = pos & 7;
    if ((i & 3) == 0 && (j & 3) == 0) return 0;
    if ((i & 1) == 1 && (j & 1) == 1) return 1;
    if ((i & 3) == 2 && (j & 3) == 2) return 2;
    if (((i & 3) == 0 && (j & 1) == 1) || ((i & 1) == 1 && (j & 3) == 0)) return 3;
    if (((i & 3) == 0 && (j & 3) == 2) || ((i & 3) == 2 && (j & 3) == 0)) return 4;
    return 5;
}

// Doubles as a marker: the helpers compare the weights pointer with this array to take the
// precomputed multipliers. A caller's own list of sixteens goes the longer way and gets the same
// multipliers. The 64 entries serve both block sizes, the 4x4 code reading the first 16.
constexpr uint8_t kFlat[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                               16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                               16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                               16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// The table maps a scan position to a raster position. Quantising and rebuilding a block must use
// the same table, or levels return to the wrong coefficients.
inline const uint8_t* Scan4(int field) {
    return field ? kFieldScan4x4 : kZigZag4x4;
}
inline const uint8_t* Scan8(int field) {
    return field ? FieldScan8x8() : kZigZag8x8;
}

// Column of a block, in units of 4 samples, from bits 0 and 2 of its index; BlockY takes bits 1
// and 3. Block 6 (binary 0110) is at column 2, row 1.
inline int BlockX(int blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
inline int BlockY(int blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}

// The flat multipliers by QP % 6 and raster position, made once.
struct QuantTables {
    uint32_t flat4x4[6][16];
    uint32_t flat8x8[6][64];
};
constexpr QuantTables MakeQuantTables() {
    QuantTables t{};
    for (int m = 0; m < 6; ++m)
        for (int pos = 0; pos < 16; ++pos)
            t.flat4x4[m][pos] = static_cast<uint32_t>(kMF4x4[m][Class4x4(pos)]);
    for (int m = 0; m < 6; ++m)
        for (int pos = 0; pos < 64; ++pos)
            t.flat8x8[m][pos] = static_cast<uint32_t>(kMF8x8[m][Class8x8(pos)]);
    return t;
}
// Evaluated at compile time, so it needs no initialisation at run time and can be read from
// several threads at once.
constexpr QuantTables kQuantTables = MakeQuantTables();

// The 8x8 transform and quantisation of one block through the kernels, the multipliers
// laid out by raster position; levels in scan order. Whether a level is non-zero.
int FwdQuant8x8(const int16_t* residual, int stride, int qp, const uint8_t* weights, const uint8_t* scan,
                int deadZone, int16_t* levels) {
    // For QP 28 this gives a shift of 20 and table row 4; the rounding term passed to the kernel
    // is then 1048576 / 6 = 174762 for inter blocks.
    const int qbits = 16 + qp / 6, m = qp % 6;
    uint32_t weighted[64];
    const uint32_t* mf = kQuantTables.flat8x8[m];
    // A pointer comparison, not a comparison of contents.
    if (weights != kFlat) {
        // Weights come in scan order but the kernel wants multipliers in raster order, hence
        // scan[k] on the left and k on the right.
        for (int k = 0; k < 64; ++k)
            weighted[scan[k]] = static_cast<uint32_t>(QuantMultiplier8x8(m, scan[k], weights[k]));
        mf = weighted;
    }
    alignas(16) int16_t raster[64];
    ForwardKernelFamily().Get().fwdQuant8x8(residual, stride, mf, static_cast<uint32_t>((1 << qbits) / deadZone),
                                            qbits, raster);
    // Most blocks of a trial quantise to nothing: those need no reordering.
    uint64_t words[16];
    std::memcpy(words, raster, sizeof words);
    uint64_t anyWord = 0;
    for (uint64_t w : words) anyWord |= w;
    if (anyWord == 0) {
        // The caller's buffer may hold levels of an earlier trial, so it is cleared even though
        // the block has none.
        std::memset(levels, 0, 64 * sizeof *levels);
        return 0;
    }
    int any = 0;
    for (int k = 0; k < 64; ++k) {
        levels[k] = raster[scan[k]];
        any |= levels[k];
    }
    return any != 0;
}

// The decoder's rebuild of one 4x4 block of levels into rows `stride` apart.
void Rebuild4x4(const int16_t* levels, const uint8_t* weights, const uint8_t* scan, int qp, int first,
                const int16_t* dc, int16_t* out, int stride) {
    // Flat lists from the table made once; others from this thread's cache.
    const LevelScale4x4& scale = CachedLevelScale4x4(0, weights, scan, qp);
    alignas(16) int16_t block[16];
    DequantBlock4x4(levels, scale, scan, first, block);
    // Has to follow the dequantisation, which fills the block, and precede the inverse transform,
    // which spreads the DC over the samples.
    if (dc != nullptr) block[0] = *dc;
    InverseTransformFamily().Get().idct4x4Residual(out, stride, block);
}

void Rebuild8x8(const int16_t* levels, const uint8_t* weights, const uint8_t* scan, int qp, int16_t* out,
                int stride) {
    // Unlike the 4x4 scale, this one is built anew on each call.
    LevelScale8x8 scale;
    MakeLevelScale8x8(weights, scan, qp, &scale);
    alignas(16) int16_t block[64];
    DequantBlock8x8(levels, scale, scan, block);
    InverseTransformFamily().Get().idct8x8Residual(out, stride, block);
}

// The stride counts 16-bit entries, not bytes. Only n entries of each row are cleared, so
// neighbouring blocks in the same macroblock buffer stay intact.
void Clear(int16_t* out, int stride, int n) {
    for (int y = 0; y < n; ++y)
        std::memset(out + y * stride, 0, n * sizeof(int16_t));
}

// Quantize4x4's multipliers by raster position for weights in scan order.
void Multipliers4x4(const uint8_t* weights, const uint8_t* scan, int m, uint32_t* mf) {
    if (weights == kFlat) {
        std::memcpy(mf, kQuantTables.flat4x4[m], sizeof kQuantTables.flat4x4[m]);
        return;
    }
    for (int k = 0; k < 16; ++k)
        mf[scan[k]] = static_cast<uint32_t>(QuantMultiplier4x4(m, scan[k], weights[k]));
}

// A block's levels quantised in raster order, from scan position 1 on (0 at 0), as
// Quantize4x4 with first 1 gives them. Whether one is non-zero.
int AcLevelsInScanOrder(const int16_t* raster, const uint8_t* scan, int16_t* levels) {
    levels[0] = 0;
    int any = 0;
    for (int k = 1; k < 16; ++k) {
        levels[k] = raster[scan[k]];
        any |= levels[k];
    }
    return any != 0;
}

// The transform's coefficient 0 of a 4x4 block: the sum of its samples.
int32_t BlockSum4x4(const int16_t* r, int stride) {
    int32_t s = 0;
    for (int y = 0; y < 4; ++y)
        s += r[y * stride] + r[y * stride + 1] + r[y * stride + 2] + r[y * stride + 3];
    return s;
}

// Quantises a DC block coefficient after its Hadamard transform.
int QuantizeDC(int32_t y, int qp, int w, int deadZone) {
    const int qbits = 15 + qp / 6;
    return QuantizeCoefficient(y, QuantMultiplier4x4(qp % 6, 0, w), qbits + 1, deadZone);
}

}  // namespace

// Rows first, then columns, each pass applying the matrix rows (1 1 1 1), (2 1 -1 -2), (1 -1 -1
// 1), (1 -2 2 -1) by sums and differences. The result is not normalised: a block of sixteen ones
// gives 16 at position 0 and 0 elsewhere. The class-dependent multipliers even out the scale
// later.
void ForwardTransform4x4(const int16_t* in, int stride, int32_t* out) {
    int32_t t[16];
    for (int y = 0; y < 4; ++y) {
        const int16_t* r = in + y * stride;
        const int s03 = r[0] + r[3], d03 = r[0] - r[3], s12 = r[1] + r[2], d12 = r[1] - r[2];
        t[4 * y + 0] = s03 + s12;
        t[4 * y + 1] = 2 * d03 + d12;
        t[4 * y + 2] = s03 - s12;
        t[4 * y + 3] = d03 - 2 * d12;
    }
    for (int x = 0; x < 4; ++x) {
        const int s03 = t[x] + t[12 + x], d03 = t[x] - t[12 + x], s12 = t[4 + x] + t[8 + x],
                  d12 = t[4 + x] - t[8 + x];
        out[x] = s03 + s12;
        out[4 + x] = 2 * d03 + d12;
        out[8 + x] = s03 - s12;
        out[12 + x] = d03 - 2 * d12;
    }
}

namespace {

// One 8-point pass: the even outputs come from the sums of mirrored inputs, the odd ones from
// their differences. Eight ones give 8 in out[0] and 0 in the rest. The right shifts drop
// fractions, so regrouping the terms can change the low bits of the result.
void Forward8(const int32_t* x, int32_t* out) {
    const int32_t s07 = x[0] + x[7], d07 = x[0] - x[7], s16 = x[1] + x[6], d16 = x[1] - x[6];
    const int32_t s25 = x[2] + x[5], d25 = x[2] - x[5], s34 = x[3] + x[4], d34 = x[3] - x[4];
    const int32_t a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
    const int32_t a4 = d16 + d25 + (d07 + (d07 >> 1));
    const int32_t a5 = d07 - d34 - (d25 + (d25 >> 1));
    const int32_t a6 = d07 + d34 - (d16 + (d16 >> 1));
    const int32_t a7 = d16 - d25 + (d34 + (d34 >> 1));
    out[0] = a0 + a1;
    out[4] = a0 - a1;
    out[2] = a2 + (a3 >> 1);
    out[6] = (a2 >> 1) - a3;
    out[1] = a4 + (a7 >> 2);
    out[3] = a5 + (a6 >> 2);
    out[5] = a6 - (a5 >> 2);
    out[7] = (a4 >> 2) - a7;
}

}  // namespace

// Transforms the rows into t, then the columns of t. Since Forward8 rounds, swapping the two
// passes may give slightly different coefficients.
void ForwardTransform8x8(const int16_t* in, int stride, int32_t* out) {
    int32_t t[64], row[8], col[8], r[8];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            row[x] = in[y * stride + x];
        Forward8(row, r);
        for (int x = 0; x < 8; ++x)
            t[8 * y + x] = r[x];
    }
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y)
            col[y] = t[8 * y + x];
        Forward8(col, r);
        for (int y = 0; y < 8; ++y)
            out[8 * y + x] = r[y];
    }
}

// At QP 28, position 0, mf is 8192 and qbits 19, so a full step is 64. A coefficient of 50 gives
// 409600; adding 524288 / 6 = 87381 stays below 524288 and yields 0, while adding 524288 / 3 =
// 174762 passes it and yields 1.
int QuantizeCoefficient(int32_t coefficient, int32_t mf, int qbits, int deadZone) {
    // Working on the magnitude makes rounding symmetric about zero, as shifting a negative number
    // would round it down. The 64-bit type keeps the product from overflowing.
    const int64_t a = coefficient < 0 ? -static_cast<int64_t>(coefficient) : coefficient;
    int64_t level = (a * mf + (static_cast<int64_t>(1) << qbits) / deadZone) >> qbits;
    // The sign is put back afterwards, so results lie between -32767 and 32767 and a cast to 16
    // bits loses nothing.
    if (level > 32767) level = 32767;  // what a 16-bit level holds
    return static_cast<int>(coefficient < 0 ? -level : level);
}

// A weight of 32 halves the multiplier, 8192 becoming (131072 + 16) / 32 = 4096, so the
// coefficient is quantised twice as coarsely. Adding w / 2 rounds to nearest. A weight of 0
// divides by 1 instead of by zero.
int32_t QuantMultiplier4x4(int m, int pos, int w) {
    const int32_t mf = kMF4x4[m][Class4x4(pos)];
    return w == 16 ? mf : (mf * 16 + w / 2) / (w > 0 ? w : 1);
}

int32_t QuantMultiplier8x8(int m, int pos, int w) {
    const int32_t mf = kMF8x8[m][Class8x8(pos)];
    return w == 16 ? mf : (mf * 16 + w / 2) / (w > 0 ? w : 1);
}

int DeadZoneForSliceType(int sliceType) {
    // Types 5 to 9 repeat 0 to 4, so type 7 becomes 2 and gets the intra dead zone.
    const int kind = sliceType % 5;
    return kind == 2 || kind == 4 ? kDeadZoneIntra : kDeadZoneInter;
}

// Works in two passes, since a quadrant's pattern bit is known only after its four blocks have
// been quantised. An uncoded quadrant is cleared without running the inverse transform.
int LossifyResidualForAMacroblock_LumaInter(const int16_t* residual, ExpandedQP eqp, int16_t* reconstruction,
                                            int16_t* levels, int fieldScan, int weighting,
                                            const uint8_t* weights) {
    const int qp = QPFromExpanded(eqp);
    const uint8_t* w = weighting ? weights : kFlat;
    const uint8_t* scan = Scan4(fieldScan);
    int cbp = 0;
    // The sixteen blocks transformed and quantised at once by the kernels, the multipliers
    // laid out by raster position.
    const int qbits = 15 + qp / 6, m = qp % 6;
    uint32_t mf[16];
    for (int k = 0; k < 16; ++k)
        mf[scan[k]] = static_cast<uint32_t>(QuantMultiplier4x4(m, scan[k], w[k]));
    alignas(16) int16_t raster[256];
    ForwardKernelFamily().Get().fwdQuant4x4Mb(residual, mf, static_cast<uint32_t>((1 << qbits) / kDeadZoneInter),
                                              qbits, raster);
    // The kernel's blocks follow luma4x4BlkIdx order, 16 levels each in raster order; this puts
    // them in scan order. Four consecutive indices form a quadrant, so a level in block 6 sets bit
    // 1.
    for (int blk = 0; blk < 16; ++blk) {
        int any = 0;
        for (int k = 0; k < 16; ++k) {
            const int16_t level = raster[16 * blk + scan[k]];
            levels[16 * blk + k] = level;
            any |= level;
        }
        if (any) cbp |= 1 << (blk >> 2);
    }
    for (int blk = 0; blk < 16; ++blk) {
        // Rows are 16 entries apart: block 6, at column 2 and row 1, starts at 64 + 8 = 72.
        int16_t* out = reconstruction + 4 * BlockY(blk) * 16 + 4 * BlockX(blk);
        if (cbp >> (blk >> 2) & 1) {
            Rebuild4x4(levels + 16 * blk, w, scan, qp, 0, nullptr, out, 16);
        } else {
            Clear(out, 16, 4);
        }
    }
    return cbp;
}

// Here a quadrant is one block, so its pattern bit is known at once and quantising and rebuilding
// share a loop.
int LossifyResidualForAMacroblock_LumaInter_8x8Transform(const int16_t* residual, ExpandedQP eqp,
                                                         int16_t* reconstruction, int16_t* levels,
                                                         int fieldScan, int weighting,
                                                         const uint8_t* weights) {
    const int qp = QPFromExpanded(eqp);
    const uint8_t* w = weighting ? weights : kFlat;
    const uint8_t* scan = Scan8(fieldScan);
    int cbp = 0;
    for (int q = 0; q < 4; ++q) {
        // Quadrant 3 starts at 128 + 8 = 136, row 8 and column 8.
        const int offset = 8 * (q >> 1) * 16 + 8 * (q & 1);
        if (FwdQuant8x8(residual + offset, 16, qp, w, scan, kDeadZoneInter, levels + 64 * q)) {
            cbp |= 1 << q;
            Rebuild8x8(levels + 64 * q, w, scan, qp, reconstruction + offset, 16);
        } else {
            Clear(reconstruction + offset, 16, 8);
        }
    }
    return cbp;
}

int LossifyResidualForAMacroblock_LumaIntra_8x8Transform(const int16_t* residual, int stride, ExpandedQP eqp,
                                                         int16_t* reconstruction, int16_t* levels,
                                                         int fieldScan, int weighting,
                                                         const uint8_t* weights) {
    const int qp = QPFromExpanded(eqp);
    const uint8_t* w = weighting ? weights : kFlat;
    const uint8_t* scan = Scan8(fieldScan);
    // No slice type is passed in; the dead zone is the intra one.
    const int any = FwdQuant8x8(residual, stride, qp, w, scan, kDeadZoneIntra, levels);
    if (any) {
        Rebuild8x8(levels, w, scan, qp, reconstruction, stride);
    } else {
        Clear(reconstruction, stride, 8);
    }
    return any;
}

// The DC of each block leaves the AC path and goes through a Hadamard transform with the other
// fifteen. A return of 0 speaks for the AC levels alone: dcLevels may still hold values, and the
// reconstruction includes them.
int LossifyResidualForAMacroblock_LumaIntra16x16(const int16_t* residual, ExpandedQP eqp,
                                                 int16_t* reconstruction, int16_t* dcLevels,
                                                 int16_t* acLevels, int weighting, const uint8_t* weights,
                                                 int fieldScan) {
    const int qp = QPFromExpanded(eqp);
    const uint8_t* w = weighting ? weights : kFlat;
    const uint8_t* scan = Scan4(fieldScan);
    int32_t dc[16];  // by block raster position
    int ac = 0;
    // The sixteen blocks' transforms and AC quantisation through the kernels.
    uint32_t mf[16];
    Multipliers4x4(w, scan, qp % 6, mf);
    const int acBits = 15 + qp / 6;
    alignas(16) int16_t raster[256];
    // The kernel quantises coefficient 0 too, but that result is dropped: AcLevelsInScanOrder
    // writes 0 there, and the real DC is taken from the residual by BlockSum4x4.
    ForwardKernelFamily().Get().fwdQuant4x4Mb(residual, mf, static_cast<uint32_t>((1 << acBits) / kDeadZoneIntra),
                                              acBits, raster);
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        dc[4 * by + bx] = BlockSum4x4(residual + 4 * by * 16 + 4 * bx, 16);
        if (AcLevelsInScanOrder(raster + 16 * blk, scan, acLevels + 16 * blk)) ac = 1;
    }
    // The DC's Hadamard transform, halved, and its quantisation through the kernels.
    const int dcBits = 16 + qp / 6;
    alignas(16) int16_t dcRaster[16];
    ForwardKernelFamily().Get().hadamardQuantDc(dc, static_cast<uint32_t>(QuantMultiplier4x4(qp % 6, 0, w[0])),
                                                static_cast<uint32_t>((1 << dcBits) / kDeadZoneIntra), dcBits,
                                                dcRaster);
    for (int k = 0; k < 16; ++k)
        dcLevels[k] = dcRaster[scan[k]];

    // The decoder's rebuild.
    int16_t dcOut[16];
    // The DC levels are inverse transformed and scaled together, giving one finished coefficient 0
    // per block, indexed by block raster position like dc.
    DequantLumaDC(dcLevels, scan, qp, CachedLevelScale4x4(3, w, scan, qp).ls[0], dcOut);
    // Blocks are rebuilt even without AC levels, as the DC alone can give them a non-zero
    // residual.
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        static const int16_t kNoLevels[16] = {};
        Rebuild4x4(ac ? acLevels + 16 * blk : kNoLevels, w, scan, qp, 1, &dcOut[4 * by + bx],
                   reconstruction + 4 * by * 16 + 4 * bx, 16);
    }
    return ac ? 15 : 0;
}

int LossifyOneResidualForASubblock_LumaIntra4x4(const int16_t* residual, int stride, ExpandedQP eqp,
                                                int sliceType, int16_t* reconstruction, int16_t* levels,
                                                int fieldScan) {
    const int qp = QPFromExpanded(eqp);
    const uint8_t* scan = Scan4(fieldScan);
    // ForwardTransform4x4 and Quantize4x4 with flat weights from position 0, as one kernel.
    const int qbits = 15 + qp / 6;
    alignas(16) int16_t raster[16];
    // The kernel's return value tells whether a level is non-zero, so the reordered levels need no
    // second test.
    const int any = ForwardKernelFamily().Get().fwdQuant4x4(
        residual, stride, kQuantTables.flat4x4[qp % 6],
        static_cast<uint32_t>((1 << qbits) / DeadZoneForSliceType(sliceType)), qbits, raster);
    for (int k = 0; k < 16; ++k)
        levels[k] = raster[scan[k]];
    if (any) {
        Rebuild4x4(levels, kFlat, scan, qp, 0, nullptr, reconstruction, stride);
    } else {
        Clear(reconstruction, stride, 4);
    }
    return any;
}

int LossifyTwoResidualsForASubblock_LumaIntra4x4(const int16_t* residual0, const int16_t* residual1,
                                                 int stride, ExpandedQP qp, int sliceType,
                                                 int16_t* reconstruction0, int16_t* reconstruction1,
                                                 int16_t* levels0, int16_t* levels1, int fieldScan) {
    const int a = LossifyOneResidualForASubblock_LumaIntra4x4(residual0, stride, qp, sliceType,
                                                              reconstruction0, levels0, fieldScan);
    const int b = LossifyOneResidualForASubblock_LumaIntra4x4(residual1, stride, qp, sliceType,
                                                              reconstruction1, levels1, fieldScan);
    // The results are reduced to one bit first, since the single-block call promises non-zero, not
    // 1. Levels in the second candidate alone give 2.
    return (a ? 1 : 0) | (b ? 2 : 0);
}

// Both components are quantised before either is rebuilt, because they share one pattern: an AC
// level in Cr makes it 2 for Cb as well. The levels, pattern and reconstruction in p are
// overwritten.
int LossifyResidualForAMacroblock_UV(ChromaPossibility* p, int fieldScan, int weighting,
                                     const uint8_t* weights) {
    const uint8_t* w = weighting ? weights : kFlat;
    const uint8_t* scan = Scan4(fieldScan);
    const int deadZone = DeadZoneForSliceType(p->sliceType);
    bool anyDC = false, anyAC = false;
    const ForwardKernels& fk = ForwardKernelFamily().Get();
    for (int c = 0; c < 2; ++c) {
        // Cb and Cr may have different QPs, so the multipliers, shift and rounding term are worked
        // out per component.
        const int qp = QPFromExpanded(p->qpc[c]);
        int32_t dc[4];
        uint32_t mf[16];
        Multipliers4x4(w, scan, qp % 6, mf);
        const int qbits = 15 + qp / 6;
        const uint32_t add = static_cast<uint32_t>((1 << qbits) / deadZone);
        for (int blk = 0; blk < 4; ++blk) {
            // The component's 4x4 block out of the interleaved rows.
            int16_t block[16];
            // The component is every second entry of a 16-entry row. The first sample of Cr block
            // 3 is at 4 * 16 + 8 + 1 = 73.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    block[4 * y + x] = p->residual[(4 * (blk >> 1) + y) * 16 + 8 * (blk & 1) + 2 * x + c];
            dc[blk] = BlockSum4x4(block, 4);
            alignas(16) int16_t raster[16];
            fk.fwdQuant4x4(block, 4, mf, add, qbits, raster);
            if (AcLevelsInScanOrder(raster, scan, p->acLevels[c][blk])) anyAC = true;
        }
        // The 2x2 Hadamard transform of the four DCs: their sum, the left-right difference, the
        // top-bottom difference and the diagonal one.
        const int32_t f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                              dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
        for (int i = 0; i < 4; ++i) {
            p->dcLevels[c][i] = static_cast<int16_t>(QuantizeDC(f[i], qp, w[0], deadZone));
            if (p->dcLevels[c][i] != 0) anyDC = true;
        }
    }
    // AC takes precedence: 2 covers DC and AC levels, 1 covers DC levels alone, 0 none.
    p->cbp = static_cast<uint8_t>(anyAC ? 2 : anyDC ? 1 : 0);
    if (p->cbp < 2) std::memset(p->acLevels, 0, sizeof p->acLevels);
    if (p->cbp == 0) std::memset(p->dcLevels, 0, sizeof p->dcLevels);

    // The decoder's rebuild.
    std::memset(p->reconstruction, 0, sizeof p->reconstruction);
    // The reconstruction has just been zeroed, so the picture will equal the prediction.
    if (p->cbp == 0) return 0;
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    for (int c = 0; c < 2; ++c) {
        const int qp = QPFromExpanded(p->qpc[c]);
        const LevelScale4x4& scale = CachedLevelScale4x4(1 + c, w, scan, qp);
        int16_t dc[4];
        DequantChromaDC(p->dcLevels[c], qp, scale.ls[0], dc);
        for (int blk = 0; blk < 4; ++blk) {
            alignas(16) int16_t block[16];
            // Starts at scan position 1, leaving the DC to the next line, which supplies a value
            // already scaled by DequantChromaDC. With pattern 1 the AC levels are zero and each
            // block is rebuilt from its DC alone.
            DequantBlock4x4(p->acLevels[c][blk], scale, scan, 1, block);
            block[0] = dc[blk];
            int16_t r[16];
            k.idct4x4Residual(r, 4, block);
            // Writes the samples back to the interleaved places the residual was read from.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    p->reconstruction[(4 * (blk >> 1) + y) * 16 + 8 * (blk & 1) + 2 * x + c] = r[4 * y + x];
        }
    }
    return p->cbp;
}

}  // namespace h264
