// The butterflies of the DV inverse transform on 32-bit integers (products wrap, as the
// transform's arithmetic is defined), shared by the scalar transforms and the reference
// the vector ones are checked against.
#pragma once

#include <cstdint>

#include "host/core/types.h"

using Int32x8 = SInt32[8];

namespace dv_idct {

inline constexpr SInt32 T1 = 6518;   // tan(pi/16), Q15
inline constexpr SInt32 T2 = 13573;  // tan(pi/8)
inline constexpr SInt32 T3 = 21895;  // tan(3pi/16)
inline constexpr SInt32 C4 = 23170;  // cos(pi/4)

inline SInt32 Wrap(SInt32 a, SInt32 b) {
    return static_cast<SInt32>(static_cast<UInt32>(a) + static_cast<UInt32>(b));
}
inline SInt32 Sub(SInt32 a, SInt32 b) {
    return static_cast<SInt32>(static_cast<UInt32>(a) - static_cast<UInt32>(b));
}
// R(k x), rounded half up, with the 32-bit product wrapping.
inline SInt32 R(SInt32 x, SInt32 k) {
    return static_cast<SInt32>(static_cast<UInt32>(x) * static_cast<UInt32>(k) + 16384u) >> 15;
}

// Frequencies x0..x7 to positions y0..y7.
inline void Butterfly8(const Int32x8 x, Int32x8 y) {
    const SInt32 e0 = Wrap(x[0], x[4]), e1 = Sub(x[0], x[4]);
    const SInt32 p17 = Wrap(x[1], R(x[7], T1)), p35 = Wrap(x[3], R(x[5], T3));
    const SInt32 a = Wrap(p17, p35), d = Sub(p17, p35);
    const SInt32 q17 = Sub(R(x[1], T1), x[7]), q53 = Wrap(x[5], R(x[3], -T3));
    const SInt32 b = Wrap(q17, q53), c = Sub(q17, q53);
    const SInt32 p26 = Wrap(x[2], R(x[6], T2)), q26 = Sub(R(x[2], T2), x[6]);
    const SInt32 g = Wrap(p26, e0), h = Sub(e0, p26), e = Wrap(q26, e1), f = Sub(e1, q26);
    const SInt32 m = R(Wrap(c, d), C4), n = R(Sub(d, c), C4);
    y[0] = Wrap(a, g);
    y[1] = Wrap(e, m);
    y[2] = Wrap(f, n);
    y[3] = Wrap(b, h);
    y[4] = Sub(h, b);
    y[5] = Sub(f, n);
    y[6] = Sub(e, m);
    y[7] = Sub(g, a);
}

// Rows 0..3 (sums) and 4..7 (differences) of one column to frame lines 0..7.
inline void Butterfly248(const Int32x8 x, Int32x8 y) {
    const SInt32 d04 = Sub(x[0], x[4]), d26 = Sub(x[2], x[6]);
    const SInt32 p = Wrap(d04, d26), q = Sub(d04, d26);
    const SInt32 s15 = Wrap(x[1], x[5]), s37 = Wrap(x[3], x[7]);
    const SInt32 r = Wrap(s15, s37), s = Sub(s15, s37);
    const SInt32 d15 = Sub(x[1], x[5]), d37 = Sub(x[3], x[7]);
    const SInt32 u = Wrap(d15, d37), t = Sub(d15, d37);
    const SInt32 s04 = Wrap(x[0], x[4]), s26 = Wrap(x[2], x[6]);
    const SInt32 v = Wrap(s04, s26), w = Sub(s04, s26);
    const SInt32 s2 = Wrap(s, R(s, T2)), t2 = Wrap(t, R(t, T2));
    y[0] = Wrap(v, r);
    y[1] = Wrap(p, u);
    y[2] = Wrap(Sub(w, r), s2);
    y[3] = Wrap(Sub(q, u), t2);
    y[4] = Sub(Wrap(w, r), s2);
    y[5] = Sub(Wrap(q, u), t2);
    y[6] = Sub(v, r);
    y[7] = Sub(p, u);
}

// The positions the one-pass decoder can fill: 8-8 column 0 rows 0-2, column 1 rows 0-1,
// column 2 row 0; 2-4-8 the same in both halves (rows 0-2 and 4-6).
inline void CopyLowWindow(const SInt16* from, SInt16* to, bool mode248) {
    static constexpr int k8[6] = {0, 8, 16, 1, 9, 2};
    for (int p : k8) to[p] = from[p];
    if (mode248)
        for (int p : k8) to[p + 32] = from[p + 32];
}

}  // namespace dv_idct
