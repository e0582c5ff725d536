// The inverse DCT: one eight-point kernel in both passes, with ten-fraction-bit constants and
// M(x, c) = x times c, arithmetically shifted right by 10. The products are 64-bit: extreme
// levels at coarse quantisers overflow 32 bits, and no smaller input changes its result.
#include <emmintrin.h>

#include <algorithm>

#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_scan.h"

namespace {

// The shift rounds towards minus infinity, so the sign of the constant matters: M(1, -392) is -1
// while -M(1, 392) is 0. Moving a minus sign out of a call or merging two products therefore
// changes low bits of the output, and an encoder and decoder that differ here drift apart.
inline int64_t M(int64_t x, int64_t c) {
    return (x * c) >> 10;
}

// y(n) = sum of X(k) cos((2n + 1) k pi / 16), every weight 1.
inline void Kernel(const int64_t* X, int64_t* y) {
    // The odd inputs give o0..o3 and the even ones E0..E3; each output pair y[n], y[7 - n] is one
    // E plus and minus one o. With only X[0] set every product is 0 and all eight outputs equal
    // X[0] exactly, which the one-row form relies on.
    const int64_t a = X[1] + X[5] - X[3] - X[7];
    const int64_t b = 2 * (X[3] - X[5]);
    const int64_t c = M(X[7], 2896);
    const int64_t d = M(X[5] - X[7], 1448);
    const int64_t p = a + d, m = a - d;
    const int64_t r = M(b + c, 946), s = M(b - c, -392);
    const int64_t o0 = M(p + r, 1004), o1 = M(p - r, -200), o2 = M(m - s, -851), o3 = M(m + s, 569);
    const int64_t e = M(X[4], 724);
    const int64_t t0 = X[0] + e, t1 = X[0] - e;
    const int64_t g = X[2] - X[6], h = M(X[6], 1448);
    const int64_t u = M(g + h, 946), w = M(g - h, -392);
    const int64_t E0 = t0 + u, E3 = t0 - u, E1 = t1 - w, E2 = t1 + w;
    y[0] = E0 + o0;
    y[1] = E1 - o2;
    y[2] = E2 + o3;
    y[3] = E3 - o1;
    y[4] = E3 + o1;
    y[5] = E2 - o3;
    y[6] = E1 + o2;
    y[7] = E0 - o0;
}

// The first pass's input at raster position (row, column).
template <typename T>
inline int64_t Scaled(T v, int row, int column, bool intra, const int32_t* edge, const int32_t* inner) {
    // An intra DC is scaled by 1024 only so that Store's shift undoes it: level 100 becomes
    // 102400, passes both kernels unchanged and is stored as 100. An inter DC weighs half as much
    // as an inner coefficient in the 8x8 DCT (1/8 against 1/4), hence the shift by one.
    if (row == 0 && column == 0) return intra ? int64_t{v} * 1024 : int64_t{inner[v] >> 1};
    if (row == 0 || column == 0) return edge[v];
    // Zero levels are looked up too, so both tables need 0 at their level-0 entry; otherwise each
    // empty position would add to the block.
    return inner[v];
}

// Drops the ten fraction bits with halves rounded up: 512 gives 1 and -512 gives 0. Nothing is
// clamped to 0..255 here, and the cast only narrows.
template <typename T>
inline T Store(int64_t y) {
    return static_cast<T>((y + 512) >> 10);
}

// `lines` first-pass lines (rows, or columns when columnFirst) of `inputs` inputs each; the
// second pass over all eight lines the other way reads the `lines` results.
template <typename T, bool columnFirst>
void Inverse(const T* in, T* out, bool intra, int lines, int inputs, const int32_t* edge, const int32_t* inner) {
    // All input is read into this array before the second pass writes any output, which is what
    // lets in and out be the same block. Lines past `lines` stay unset and must not be read.
    int64_t scratch[8][8];  // [first-pass line][position along it]
    lines = std::clamp(lines, 0, 8);
    for (int l = 0; l < lines; ++l) {
        int64_t X[8] = {};
        for (int k = 0; k < inputs; ++k) {
            const int row = columnFirst ? k : l, column = columnFirst ? l : k;
            X[k] = Scaled(in[8 * row + column], row, column, intra, edge, inner);
        }
        Kernel(X, scratch[l]);
    }
    for (int n = 0; n < 8; ++n) {
        int64_t X[8] = {}, y[8];
        // Lines that were not transformed count as zeros through X's initialiser; with no lines at
        // all the whole block becomes 0.
        for (int l = 0; l < lines; ++l) X[l] = scratch[l][n];
        Kernel(X, y);
        for (int k = 0; k < 8; ++k) {
            if (columnFirst)
                out[8 * n + k] = Store<T>(y[k]);  // row n, column k
            else
                out[8 * k + n] = Store<T>(y[k]);  // row k, column n
        }
    }
}

// With coefficients in row 0 only, the vertical pass would hand each value on unchanged, so one
// horizontal pass is enough and its results are copied down the columns. This matches Inverse run
// with a single line, bit for bit.
template <typename T>
void Inverse1x3(const T* in, T* out, bool intra, const int32_t* edge, const int32_t* inner) {
    int64_t X[8] = {Scaled(in[0], 0, 0, intra, edge, inner), Scaled(in[1], 0, 1, intra, edge, inner),
                    Scaled(in[2], 0, 2, intra, edge, inner)};
    int64_t y[8];
    Kernel(X, y);
    for (int column = 0; column < 8; ++column) {
        const T v = Store<T>(y[column]);
        for (int row = 0; row < 8; ++row) out[8 * row + column] = v;
    }
}

// Turns the index of the last used line into a count, at most most + 1: limit 5 gives 6 lines when
// most is 7 and 4 when it is 3; a negative limit gives none. Lines of zeros transform to zeros, so
// leaving them out does not alter the result.
inline int Lines(int32_t limit, int32_t most) {
    return limit < 0 ? 0 : std::min(limit, most) + 1;
}

int32_t LaForgeValue(int32_t level, int32_t intra, int32_t q) {
    // Level 0 needs its own exit, because the formula below would turn it into a nonzero value at
    // larger quantisers: for q = 8, (8 - 1 + 4) >> 3 = 1.
    if (intra || level == 0) return level;
    const int32_t magnitude = level < 0 ? -level : level;
    // Works on the magnitude so that both signs round alike: level 3 at q = 8 gives (56 - 1 + 4)
    // >> 3 = 7, and level -3 gives -7.
    const int32_t v = ((2 * magnitude + 1) * q - ((q & 1) == 0 ? 1 : 0) + 4) >> 3;
    return level < 0 ? -v : v;
}

}  // namespace

void iRowCol8x8f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner) {
    Inverse<int32_t, false>(in, out, intra != 0, 8, 8, edge, inner);
}

void iRowCol4x8f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner) {
    Inverse<int32_t, false>(in, out, intra != 0, 4, 8, edge, inner);
}

void iRowCol4x4f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner) {
    Inverse<int32_t, false>(in, out, intra != 0, 4, 4, edge, inner);
}

void iRowCol1x3f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner) {
    Inverse1x3(in, out, intra != 0, edge, inner);
}

void iRowCol1x3fS16(const int16_t* in, int16_t* out, int32_t intra, const int32_t* edge, const int32_t* inner) {
    Inverse1x3(in, out, intra != 0, edge, inner);
}

void iRowCol8x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t, const int32_t* edge,
                     const int32_t* inner) {
    Inverse<int16_t, false>(in, out, intra != 0, Lines(R, 7), 8, edge, inner);
}

void iColRow8x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t, int32_t C, const int32_t* edge,
                     const int32_t* inner) {
    Inverse<int16_t, true>(in, out, intra != 0, Lines(C, 7), 8, edge, inner);
}

void iDct8x8fS16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                 const int32_t* inner) {
    // Each pass rounds, so the two orders can differ in low bits and the test must stay as it is,
    // ties included: R = 4, C = 6 runs seven columns first, R = C = 5 runs six rows first.
    if (R < C)
        iColRow8x8f1S16(in, out, intra, R, C, edge, inner);
    else
        iRowCol8x8f1S16(in, out, intra, R, C, edge, inner);
}

void iColRow8x4fS16(const int16_t* in, int16_t* out, int32_t intra, int32_t, int32_t C, const int32_t* edge,
                    const int32_t* inner) {
    // R is ignored: every column is read over all eight rows, but columns past 3 are never read,
    // so the caller must know that C is at most 3.
    Inverse<int16_t, true>(in, out, intra != 0, Lines(C, 3), 8, edge, inner);
}

void iRowCol4x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t, const int32_t* edge,
                     const int32_t* inner) {
    Inverse<int16_t, false>(in, out, intra != 0, Lines(R, 3), 8, edge, inner);
}

void iRowCol4x4f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t, const int32_t* edge,
                     const int32_t* inner) {
    Inverse<int16_t, false>(in, out, intra != 0, Lines(R, 3), 4, edge, inner);
}

void Mr_LaForge(int32_t level, int32_t* block, int32_t intra, int32_t quant) {
    std::fill(block, block + 64, LaForgeValue(level, intra, quant));
}

int16_t Mr_LaForgeS16(int32_t level, int16_t* block, int32_t intra, int32_t quant) {
    const auto v = static_cast<int16_t>(LaForgeValue(level, intra, quant));
    std::fill(block, block + 64, v);
    return v;
}

namespace {

// A block of 16-bit zeros in eight stores, written out: the compiler turns a clearing loop or a small
// array's initialiser into a string store, which costs more than the transform's input it prepares.
inline void ClearS16(int16_t* block) {
    // The aligned stores need a 16-byte aligned block, which is why the arrays passed here are
    // declared alignas(16).
    const __m128i z = _mm_setzero_si128();
    auto* v = reinterpret_cast<__m128i*>(block);
    _mm_store_si128(v + 0, z);
    _mm_store_si128(v + 1, z);
    _mm_store_si128(v + 2, z);
    _mm_store_si128(v + 3, z);
    _mm_store_si128(v + 4, z);
    _mm_store_si128(v + 5, z);
    _mm_store_si128(v + 6, z);
    _mm_store_si128(v + 7, z);
}

// The inverse scan of the first n scanned positions into a cleared raster block, those of the area
// (rows 0..maxRow, columns 0..maxColumn) only: the positions past n hold zeros.
void ScatterUsed(const int16_t* in, int16_t* out, int32_t n, int maxRow, int maxColumn) {
    // Keeps k inside the 64-entry scan table for any n. A table entry is a raster position, with
    // the row in its upper bits and the column in its low three.
    n = std::clamp(n, 0, 64);
    for (int k = 0; k < n; ++k) {
        const int z = kH26xZigZag[k];
        if ((z >> 3) <= maxRow && (z & 7) <= maxColumn) out[z] = in[k];
    }
}

// Picks the cheapest form that still covers the last used row R and column C. n serves only for
// the DC test and to bound the scatter, so the caller must supply R and C that match the
// coefficients: a value outside the chosen area is ignored.
void H263Choose(int16_t* coefficients, bool scanned, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                int32_t quant, const int32_t* edge, const int32_t* inner) {
    if (n == 1) {
        Mr_LaForgeS16(coefficients[0], out, intra, quant);
    } else if (R == 0 && C <= 2) {
        // Coefficient (0,1) is at index 1 in both orders, while (0,2) is at scan position 5 but
        // raster index 2. These entries are read even when n is smaller, so unused positions must
        // hold 0.
        const int16_t three[3] = {coefficients[0], coefficients[scanned ? 1 : 1], coefficients[scanned ? 5 : 2]};
        iRowCol1x3fS16(three, out, intra, edge, inner);
    } else if (R > 3 && C > 3) {
        if (scanned) {
            alignas(16) int16_t raster[64];
            ClearS16(raster);
            ScatterUsed(coefficients, raster, n, 7, 7);
            iDct8x8fS16(raster, out, intra, R, C, edge, inner);
        } else {
            iDct8x8fS16(coefficients, out, intra, R, C, edge, inner);
        }
    } else {
        alignas(16) int16_t raster[64];
        ClearS16(raster);
        // Raster input is transformed where it lies; only scanned input goes through the cleared
        // array.
        const int16_t* source = coefficients;
        if (R > 3) {
            if (scanned) ScatterUsed(coefficients, raster, n, 7, 3), source = raster;
            iColRow8x4fS16(source, out, intra, R, C, edge, inner);
        } else if (C > 3) {
            if (scanned) ScatterUsed(coefficients, raster, n, 3, 7), source = raster;
            iRowCol4x8f1S16(source, out, intra, R, C, edge, inner);
        } else {
            if (scanned) ScatterUsed(coefficients, raster, n, 3, 3), source = raster;
            iRowCol4x4f1S16(source, out, intra, R, C, edge, inner);
        }
    }
}

}  // namespace

void H263InverseFromScan(int16_t* scanned, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                         int32_t quant, const int32_t* edge, const int32_t* inner) {
    H263Choose(scanned, true, out, n, R, C, intra, quant, edge, inner);
}

void H263InverseFromRaster(int16_t* raster, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                           int32_t quant, const int32_t* edge, const int32_t* inner) {
    H263Choose(raster, false, out, n, R, C, intra, quant, edge, inner);
}

// Not interchangeable with H263Choose: every form here runs rows first. For R = 5, C = 2 this
// transforms six rows and then the columns, where H263Choose starts with three columns, and the
// rounding can differ. The scans below read positions past n as well, so those must be 0.
void H263InverseBFromScan(int16_t* scanned, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t quant,
                          const int32_t* edge, const int32_t* inner) {
    alignas(16) int16_t raster[64];
    ClearS16(raster);
    if (n == 1) {
        Mr_LaForgeS16(scanned[0], out, 0, quant);
    } else if (R > 3) {
        IZigZagBlock8x8S16(scanned, raster);
        iRowCol8x8f1S16(raster, out, 0, R, C, edge, inner);
    } else if (R == 0 && C < 3) {
        const int16_t three[3] = {scanned[0], scanned[1], scanned[5]};
        iRowCol1x3fS16(three, out, 0, edge, inner);
    } else if (C < 4) {
        IZigZagBlock4x4S16(scanned, raster);
        iRowCol4x4f1S16(raster, out, 0, R, C, edge, inner);
    } else {
        IZigZagBlock4x8S16(scanned, raster);
        iRowCol4x8f1S16(raster, out, 0, R, C, edge, inner);
    }
}

// Also rows first throughout, with fixed line counts instead of counts taken from R. The raster
// array starts as zeros because the restricted scans write only their own area.
void H261InverseFromScan(int32_t* scanned, int32_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                         int32_t quant, const int32_t* edge, const int32_t* inner) {
    int32_t raster[64] = {};
    if (n == 1) {
        Mr_LaForge(scanned[0], out, intra, quant);
    } else if (R > 3) {
        IZigZagBlock8x8(scanned, raster);
        iRowCol8x8f(raster, out, intra, edge, inner);
    } else if (R == 0 && C < 3) {
        const int32_t three[3] = {scanned[0], scanned[1], scanned[5]};
        iRowCol1x3f(three, out, intra, edge, inner);
    } else if (C > 3) {
        IZigZagBlock4x8(scanned, raster);
        iRowCol4x8f(raster, out, intra, edge, inner);
    } else {
        IZigZagBlock4x4(scanned, raster);
        iRowCol4x4f(raster, out, intra, edge, inner);
    }
}

namespace {

// Leaves everything outside the area as it was, so the destination must be cleared beforehand if
// the rest is to be 0. in and out must be different blocks.
template <typename T>
void Scatter(const T* in, T* out, int maxRow, int maxColumn) {
    for (int k = 0; k < 64; ++k) {
        const int z = kH26xZigZag[k];
        if ((z >> 3) <= maxRow && (z & 7) <= maxColumn) out[z] = in[k];
    }
}

}  // namespace

// Cannot run in place, unlike the transforms: out[2] takes in[8] at k = 2, and in[2] is not read
// until k = 5.
void ZigZagBlock(const int32_t* in, int32_t* out) {
    for (int k = 0; k < 64; ++k) out[k] = in[kH26xZigZag[k]];
}

void ZigZagBlockS16(const int16_t* in, int16_t* out) {
    for (int k = 0; k < 64; ++k) out[k] = in[kH26xZigZag[k]];
}

// The scan reaches the corner (3,3) at position 24, so 25 steps cover the whole 4x4 area. On the
// way it passes through positions outside it, such as position 10 at row 4, column 0, which become
// 0.
void ZigZag4x4BlockS16(const int16_t* in, int16_t* out) {
    for (int k = 0; k < 25; ++k) {
        const int z = kH26xZigZag[k];
        out[k] = (z >> 3) < 4 && (z & 7) < 4 ? in[z] : 0;
    }
}

void IZigZagBlock8x8(const int32_t* in, int32_t* out) {
    Scatter(in, out, 7, 7);
}

void IZigZagBlock8x8S16(const int16_t* in, int16_t* out) {
    Scatter(in, out, 7, 7);
}

// The limits passed are the last row and column included, so eight rows by four columns is 7, 3.
void IZigZagBlock8x4S16(const int16_t* in, int16_t* out) {
    Scatter(in, out, 7, 3);
}

void IZigZagBlock4x8(const int32_t* in, int32_t* out) {
    Scatter(in, out, 3, 7);
}

void IZigZagBlock4x8S16(const int16_t* in, int16_t* out) {
    Scatter(in, out, 3, 7);
}

void IZigZagBlock4x4(const int32_t* in, int32_t* out) {
    Scatter(in, out, 3, 3);
}

// Coefficients outside the corner are dropped silently, so this fits only blocks whose R and C are
// both at most 3.
void IZigZagBlock4x4S16(const int16_t* in, int16_t* out) {
    Scatter(in, out, 3, 3);
}
