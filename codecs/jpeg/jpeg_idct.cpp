#include "codecs/jpeg/jpeg_idct.h"

#include <bit>
#include <cstring>

namespace {

// (a * k + 2^14) >> 15 in 32-bit arithmetic. The product wraps as 32-bit arithmetic does
// (unsigned, so hostile coefficients that take the column pass's intermediates that far give
// garbage rather than undefined behaviour); after the shift every value stays below 2^17 in
// magnitude, so the sums never overflow.
inline SInt32 M(SInt32 a, SInt32 k) {
    return static_cast<SInt32>(static_cast<UInt32>(a) * static_cast<UInt32>(k) + 16384u) >> 15;
}

// One-dimensional transform of x[0], x[s], ..., x[7s] into y[0], y[d], ..., y[7d], of
// which only the first N inputs are read: the others are taken as zero. A zero input adds
// nothing to any sum and gives zero products (M(0, k) is 0), so the results equal those of
// the whole transform over inputs that are zero there; the compiler drops the dead terms.
template <int N, typename In, typename Out>
inline void Transform(const In* x, int s, Out* y, int d) {
    const SInt32 x0 = x[0];
    const SInt32 x1 = N > 1 ? SInt32{x[s]} : 0, x2 = N > 2 ? SInt32{x[2 * s]} : 0;
    const SInt32 x3 = N > 3 ? SInt32{x[3 * s]} : 0, x4 = N > 4 ? SInt32{x[4 * s]} : 0;
    const SInt32 x5 = N > 5 ? SInt32{x[5 * s]} : 0, x6 = N > 6 ? SInt32{x[6 * s]} : 0;
    const SInt32 x7 = N > 7 ? SInt32{x[7 * s]} : 0;
    // Odd part.
    const SInt32 a = x1 + M(x7, kJPEGTan1);
    const SInt32 b = M(x1, kJPEGTan1) - x7;
    const SInt32 c = x3 + M(x5, kJPEGTan3);
    const SInt32 dd = x5 + M(x3, -kJPEGTan3);
    const SInt32 e = a - c;
    const SInt32 f = dd + b;
    const SInt32 g = c + a;
    const SInt32 h = M(e + dd - b, kJPEGCos4);
    const SInt32 i = M(e + b - dd, kJPEGCos4);
    // Even part.
    const SInt32 p = M(x2, kJPEGTan2);
    const SInt32 q = x2 + M(x6, kJPEGTan2);
    const SInt32 s0 = x0 + x4;
    const SInt32 s1 = x0 - x4;
    const SInt32 u = s1 + (x6 - p);
    const SInt32 w = s1 + (p - x6);
    const SInt32 m = s0 - q;
    const SInt32 n = s0 + q;
    y[0] = static_cast<Out>(g + n);
    y[d] = static_cast<Out>(i + w);
    y[2 * d] = static_cast<Out>(u + h);
    y[3 * d] = static_cast<Out>(f + m);
    y[4 * d] = static_cast<Out>(m - f);
    y[5 * d] = static_cast<Out>(u - h);
    y[6 * d] = static_cast<Out>(w - i);
    y[7 * d] = static_cast<Out>(n - g);
}

template <typename In, typename Out>
inline void Transform8(const In* x, int s, Out* y, int d) {
    Transform<8>(x, s, y, d);
}

inline int ClampRows(int k) {
    return k < 0 ? 0 : k > 8 ? 8 : k;
}

}  // namespace

void IDCTRows(const SInt16* block, SInt32* work, int rowCount) {
    const int k = ClampRows(rowCount);
    for (int r = 0; r < k; ++r)
        Transform8(block + 8 * r, 1, work + r, 8);
    for (int j = 0; j < 8; ++j) {
        for (int r = k; r < 8; ++r)
            work[8 * j + r] = 0;
    }
}

void IDCTCols(const SInt32* work, SInt16* output) {
    for (int g = 0; g < 16; ++g) {
        // Group g: column g of the first block, then of the second (64 work values on).
        const SInt32* group = work + (g < 8 ? 8 * g : 64 + 8 * (g - 8));
        Transform8(group, 1, output + g, 16);
    }
}

void IDCTFlexCols(const SInt32* work, SInt16* output) {
    for (int g = 0; g < 8; ++g)
        Transform8(work + 8 * g, 1, output + g, 8);
}

namespace {

// The column pass of one block when only the first K work rows can be non-zero: the rows
// beyond are zero, so the shortened transform gives what the whole one would.
template <int K>
inline void ColumnsOf(const SInt32* work, SInt16* out, int pitch) {
    for (int g = 0; g < 8; ++g)
        Transform<K>(work + 8 * g, 1, out + g, pitch);
}

// Which of a row's coefficients can be non-zero, from two 8-byte loads: 1 (the DC alone),
// 2 (the first two), 4 (the first four) or 8.
inline int RowReach(const SInt16* row) {
    UInt64 low, high;
    std::memcpy(&low, row, 8);
    std::memcpy(&high, row + 4, 8);
    if (high != 0) return 8;
    // The bits of the values after the first one and after the first two.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr UInt64 kBeyondOne = kLittle ? ~UInt64{0xFFFF} : ~(UInt64{0xFFFF} << 48);
    constexpr UInt64 kBeyondTwo = kLittle ? ~UInt64{0xFFFFFFFF} : ~(UInt64{0xFFFFFFFF} << 32);
    return (low & kBeyondTwo) != 0 ? 4 : (low & kBeyondOne) != 0 ? 2 : 1;
}

// The transform of one coefficient row, shortened to the inputs that can be non-zero.
template <typename Out>
inline void RowTransform(const SInt16* x, Out* y, int d) {
    switch (RowReach(x)) {
    case 1:
        Transform<1>(x, 1, y, d);
        break;
    case 2:
        Transform<2>(x, 1, y, d);
        break;
    case 4:
        Transform<4>(x, 1, y, d);
        break;
    default:
        Transform<8>(x, 1, y, d);
        break;
    }
}

// One block into 8 rows of `pitch` samples. A block whose non-zero coefficients all lie in
// its first row has every output row equal to that row's transform.
inline void Block(const SInt16* block, int rowCount, SInt16* out, int pitch) {
    const int k = ClampRows(rowCount);
    if (k <= 1) {
        SInt16 row[8] = {};
        if (k == 1) RowTransform(block, row, 1);
        for (int r = 0; r < 8; ++r)
            std::memcpy(out + pitch * r, row, sizeof row);
        return;
    }
    SInt32 work[64];
    for (int r = 0; r < k; ++r)
        RowTransform(block + 8 * r, work + r, 8);
    // The column pass reads the k rows transformed.
    switch (k) {
    case 2:
        ColumnsOf<2>(work, out, pitch);
        break;
    case 3:
        ColumnsOf<3>(work, out, pitch);
        break;
    case 4:
        ColumnsOf<4>(work, out, pitch);
        break;
    case 5:
        ColumnsOf<5>(work, out, pitch);
        break;
    case 6:
        ColumnsOf<6>(work, out, pitch);
        break;
    case 7:
        ColumnsOf<7>(work, out, pitch);
        break;
    default:
        ColumnsOf<8>(work, out, pitch);
        break;
    }
}

}  // namespace

void IDCT(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts) {
    bool listed = true;
    for (int b = 0; b < 6; ++b) {
        listed = listed && rowCounts[b] != 0;
        Block(coefficients + 64 * b, listed ? rowCounts[b] : 0, output + (b >> 1) * 128 + (b & 1) * 8, 16);
    }
}

void IDCTFlex(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts) {
    for (int b = 0; rowCounts[b] != 0; ++b)
        Block(coefficients + 64 * b, rowCounts[b], output + 64 * b, 8);
}
