/*
 * Builds the factor tables that turn coefficient levels into transform input, and applies them to
 * 8x8 blocks and to the luma DC. A table depends on the weights, the scan and QP % 6; the
 * remaining power of two, from QP / 6, is applied when levels are scaled, which is why each table
 * carries its QP. Flat lists are served from tables filled at start-up, weighted ones from
 * per-thread slots that are rebuilt when a key changes. Scans are recognised by address, so
 * callers must pass the shared scan arrays and not copies.
 */
#include "codecs/h264/recon/dequant.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

#include "codecs/h264/decode/header_wrappers.h"

namespace h264 {

namespace {

// Rows go by QP % 6, columns by the class NormClass4x4 gives a position.
constexpr int kNorm4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rows go by QP % 6, columns by the class NormClass8x8 gives a position.
constexpr int kNorm8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

}  // namespace

// Entries are 4 x row + column: scan position 2 holds 4, which is row 1, column 0.
const uint8_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t kFieldScan4x4[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
const uint8_t kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The function-local static is built on first use, so initialisers that run before main can call
// this in any order. The address returned stays the same, which the look-ups' pointer comparison
// needs.
const uint8_t* FieldScan8x8() {
    // The field scan puts zig-zag position k at kFieldScanMap8x8[k].
    static const std::array<uint8_t, 64> scan = [] {
        std::array<uint8_t, 64> s{};
        for (int k = 0; k < 64; ++k)
            s[kFieldScanMap8x8[k]] = kZigZag8x8[k];
        return s;
    }();
    return scan.data();
}

// Example: QP 30 with offset 2 gives index 32 and chroma QP 31, stored as 5 x 8 + 1 = 41.
void MyScaleInvGetQPcFromQPy(uint8_t* out, int qp, int chromaQpIndexOffset) {
    *out = ExpandQP(ScaleInvGetQPcFromQPy(qp, chromaQpIndexOffset));
}

namespace {

// Class 0 is both coordinates even, 1 both odd, 2 mixed: position 5 (row 1, column 1) is class 1,
// position 6 (row 1, column 2) class 2.
constexpr int NormClass4x4(int pos) {
    const int i = pos >> 2, j = pos & 3;
    if ((i & 1) == 0 && (j & 1) == 0) return 0;
    if ((i & 1) == 1 && (j & 1) == 1) return 1;
    return 2;
}

// The classes follow the coordinates modulo 4, and what no test catches is class 5: position 10
// (row 1, column 2) falls through to it and takes the factor 24 at QP % 6 = 0.
constexpr int NormClass8x8(int pos) {
    const int i = pos >> 3, j = pos & 7;
    if ((i & 3) == 0 && (j & 3) == 0) return 0;
    if ((i & 1) == 1 && (j & 1) == 1) return 1;
    if ((i & 3) == 2 && (j & 3) == 2) return 2;
    if (((i & 3) == 0 && (j & 1) == 1) || ((i & 1) == 1 && (j & 3) == 0)) return 3;
    if (((i & 3) == 0 && (j & 3) == 2) || ((i & 3) == 2 && (j & 3) == 0)) return 4;
    return 5;
}

// The factors by QP % 6 and raster position, worked out once.
struct NormTables {
    int16_t n4[6][16];
    int16_t n8[6][64];
};
constexpr NormTables MakeNormTables() {
    NormTables t{};
    for (int m = 0; m < 6; ++m) {
        for (int p = 0; p < 16; ++p)
            t.n4[m][p] = static_cast<int16_t>(kNorm4x4[m][NormClass4x4(p)]);
        for (int p = 0; p < 64; ++p)
            t.n8[m][p] = static_cast<int16_t>(kNorm8x8[m][NormClass8x8(p)]);
    }
    return t;
}
// Computed at compile time, so the tables are ready when MakeFlatScales runs during static
// initialisation.
constexpr NormTables kNormTables = MakeNormTables();

// The last LevelScale tables made on this thread, by slot: a macroblock after the next
// mostly asks for the same list at the same QP.
template <typename Scale, int N>
struct ScaleCache {
    // The weights are kept as a copy, so a list rewritten at the same address is still noticed.
    uint8_t weights[N];
    const uint8_t* scan = nullptr;
    // -1 matches no real QP, so the first look-up in a slot builds its table.
    int qp = -1;
    Scale scale;
};
// The library is loaded with the programs that use it, never opened later, so its thread
// storage sits in the static block: initial-exec access is one load, where the default
// model of a shared library calls __tls_get_addr on every look-up.
[[gnu::tls_model("initial-exec")]] thread_local ScaleCache<LevelScale4x4, 16> tCache4x4[kLevelScaleSlots];
[[gnu::tls_model("initial-exec")]] thread_local ScaleCache<LevelScale8x8, 64> tCache8x8[kLevelScaleSlots];

}  // namespace

int NormAdjust4x4(int m, int pos) {
    return kNormTables.n4[m][pos];
}

int NormAdjust8x8(int m, int pos) {
    return kNormTables.n8[m][pos];
}

namespace {

// Flat lists (every weight 16: the lists of streams without scaling matrices) give tables
// that depend on the scan and the QP alone: those of both scans at every QP, made once.
constexpr int kQPs = kFlatLevelScaleQPs;
// The first index, 0 for zig-zag and 1 for field scan, must agree with the one the look-ups derive
// from the scan pointer. The 4x4 tables read just the first 16 of the 64 weights.
FlatLevelScales MakeFlatScales() {
    FlatLevelScales t;
    uint8_t flat[64];
    std::memset(flat, 16, sizeof flat);
    for (int qp = 0; qp < kQPs; ++qp) {
        MakeLevelScale4x4(flat, kZigZag4x4, qp, &t.s4[0][qp]);
        MakeLevelScale4x4(flat, kFieldScan4x4, qp, &t.s4[1][qp]);
        MakeLevelScale8x8(flat, kZigZag8x8, qp, &t.s8[0][qp]);
        MakeLevelScale8x8(flat, FieldScan8x8(), qp, &t.s8[1][qp]);
    }
    return t;
}
const uint8_t* const kFieldScan8x8 = FieldScan8x8();

}  // namespace

// Filled during static initialisation, so initialisers in other source files must not rely on it.
const FlatLevelScales kFlatLevelScales = MakeFlatScales();

// The slot is not range-checked and must be below kLevelScaleSlots. The reference points into this
// thread's slot: a later call with the same slot and another list, scan or QP overwrites what it
// refers to.
const LevelScale4x4& CachedWeightedLevelScale4x4(int slot, const uint8_t* weights, const uint8_t* scan, int qp) {
    ScaleCache<LevelScale4x4, 16>& c = tCache4x4[slot];
    if (c.qp != qp || c.scan != scan || std::memcmp(c.weights, weights, 16) != 0) {
        MakeLevelScale4x4(weights, scan, qp, &c.scale);
        std::memcpy(c.weights, weights, 16);
        c.scan = scan;
        c.qp = qp;
    }
    return c.scale;
}

const LevelScale8x8& CachedLevelScale8x8(int slot, const uint8_t* weights, const uint8_t* scan, int qp) {
    // The unsigned cast rejects negative QPs together with those above 51. A flat hit leaves the
    // slot alone, so a weighted table kept there survives it.
    if (static_cast<unsigned>(qp) < kQPs && (scan == kZigZag8x8 || scan == kFieldScan8x8) &&
        IsFlatScalingList(weights, 64))
        return kFlatLevelScales.s8[scan == kFieldScan8x8][qp];
    ScaleCache<LevelScale8x8, 64>& c = tCache8x8[slot];
    if (c.qp != qp || c.scan != scan || std::memcmp(c.weights, weights, 64) != 0) {
        MakeLevelScale8x8(weights, scan, qp, &c.scale);
        std::memcpy(c.weights, weights, 64);
        c.scan = scan;
        c.qp = qp;
    }
    return c.scale;
}

// Example: QP 28 gives m = 4, so a weight of 16 at position 0 makes 16 x 16 = 256.
void MakeLevelScale4x4(const uint8_t* weights, const uint8_t* scan, int qp, LevelScale4x4* out) {
    const int m = qp % 6;
    for (int k = 0; k < 16; ++k)
        out->ls[k] = static_cast<int16_t>(weights[k] * NormAdjust4x4(m, scan[k]));
    out->qp = qp;
}

void MakeLevelScale8x8(const uint8_t* weights, const uint8_t* scan, int qp, LevelScale8x8* out) {
    const int m = qp % 6;
    for (int k = 0; k < 64; ++k)
        out->ls[k] = static_cast<int16_t>(weights[k] * NormAdjust8x8(m, scan[k]));
    out->qp = qp;
}

int DequantBlock8x8(const int16_t* levels, const LevelScale8x8& scale, const uint8_t* scan, int16_t* out) {
    // The mask of non-zero levels chooses the path: blocks that Sparse<6> accepts reuse it in
    // DequantSparse, the others go to the kernel DequantFamily supplies. Both get the same levels,
    // factors, QP and scan.
    const uint64_t bits = NonZeroLevels<64>(levels);
    if (Sparse<6>(bits)) return DequantSparse<64, 6>(bits, levels, scale.ls, scale.qp, scan, out);
    return DequantFamily().Get().dequant8x8(levels, scale.ls, scale.qp, scan, 0, out);
}

void DequantLumaDC(const int16_t* levels, const uint8_t* scan, int qp, int32_t ls00, int16_t* dc) {
    int c[16] = {};
    for (int k = 0; k < 16; ++k)
        c[scan[k]] = levels[k];
    // f = H c H with H the 4x4 Hadamard matrix (rows 1 1 1 1, 1 1 -1 -1, 1 -1 -1 1, 1 -1 1 -1).
    int t[16];
    // This pass works along the rows; the next one takes the columns of t and scales each result
    // at once.
    for (int i = 0; i < 4; ++i) {
        const int* r = c + 4 * i;
        const int s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        t[4 * i + 0] = s01 + s23;
        t[4 * i + 1] = s01 - s23;
        t[4 * i + 2] = d01 - d23;
        t[4 * i + 3] = d01 + d23;
    }
    const int qbits = qp / 6;
    for (int j = 0; j < 4; ++j) {
        const int s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j], s23 = t[8 + j] + t[12 + j],
                  d23 = t[8 + j] - t[12 + j];
        const int f[4] = {s01 + s23, s01 - s23, d01 - d23, d01 + d23};
        for (int i = 0; i < 4; ++i) {
            // Example: a lone first level of 3 makes all sixteen f equal 3; at QP 28 with ls00 256
            // the product is 768, and (768 + 2) >> 2 gives 192 for each block.
            const int32_t product = f[i] * ls00;
            int32_t v;
            if (qbits >= 6) {
                // From QP 36 on the scaling is a left shift. It is done unsigned because shifting
                // a negative int left is undefined before C++20.
                v = static_cast<int32_t>(static_cast<uint32_t>(product) << (qbits - 6));
            } else {
                // Below QP 36 half the divisor is added first, so the right shift rounds to
                // nearest.
                v = (product + (1 << (5 - qbits))) >> (6 - qbits);
            }
            dc[4 * i + j] = static_cast<int16_t>(v);
        }
    }
}

}  // namespace h264
