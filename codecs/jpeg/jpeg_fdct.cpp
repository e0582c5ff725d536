// The forward DCT of the compressor: two passes of one eight-point butterfly transform, each
// writing its results transposed, so that a block ends in natural order. The results are
// unnormalised; the quantiser multipliers carry the normalisation. Arithmetic is 16-bit
// throughout, as the vector twin's is, so the two agree on every input.
#include "codecs/jpeg/jpeg_encode.h"

namespace {

inline SInt16 W(SInt32 v) {
    return static_cast<SInt16>(v);
}

// (v x c + 16384) >> 15 on the 32-bit product.
inline SInt16 M(SInt16 v, SInt32 c) {
    return static_cast<SInt16>((static_cast<SInt32>(v) * c + 16384) >> 15);
}

constexpr SInt32 kTan1 = 13573;  // 32768 tan(pi/8)
constexpr SInt32 kCos4 = 23170;  // 32768 cos(pi/4)
constexpr SInt32 kTan3 = 21895;  // 32768 tan(3pi/16)
constexpr SInt32 kTan0 = 6518;   // 32768 tan(pi/16)

// One pass: row r of `in` becomes column r of `out`.
void Pass(const SInt16* in, SInt16* out) {
    for (int r = 0; r < 8; ++r) {
        const SInt16* x = in + 8 * r;
        const SInt16 s07 = W(x[0] + x[7]), d07 = W(x[0] - x[7]);
        const SInt16 s16 = W(x[1] + x[6]), d16 = W(x[1] - x[6]);
        const SInt16 s25 = W(x[2] + x[5]), d25 = W(x[2] - x[5]);
        const SInt16 s34 = W(x[3] + x[4]), d34 = W(x[3] - x[4]);
        const SInt16 a0 = W(s07 + s34), a1 = W(s16 + s25);
        const SInt16 a = W(s25 - s16), b = W(s07 - s34);
        const SInt16 p = M(W(d16 - d25), kCos4), q = M(W(d16 + d25), kCos4);
        const SInt16 e = W(d34 - p), f = W(d34 + p), g = W(d07 + q), h = W(d07 - q);
        out[0 * 8 + r] = W(a0 + a1);
        out[4 * 8 + r] = W(a0 - a1);
        out[2 * 8 + r] = W(b + M(a, -kTan1));
        out[6 * 8 + r] = W(a + M(b, kTan1));
        out[1 * 8 + r] = W(g + M(f, kTan0));
        out[7 * 8 + r] = W(M(g, kTan0) - f);
        out[3 * 8 + r] = W(h + M(e, -kTan3));
        out[5 * 8 + r] = W(e + M(h, kTan3));
    }
}

}  // namespace

void sdct(SInt16* blocks, int count) {
    SInt16 scratch[64];
    for (int i = 0; i < count; ++i) {
        SInt16* block = blocks + 64 * i;
        Pass(block, scratch);
        Pass(scratch, block);
    }
}
