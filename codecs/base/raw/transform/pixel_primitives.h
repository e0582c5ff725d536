// Single-pixel primitives of the pixel engine: bilinear and bicubic sampling, blend over a given alpha,
// tint blends, the source-alpha blends (straight, premultiplied against black or white, tinted) and the
// accumulation of samples. Exact integer arithmetic, meant to be inlined per pixel.
//
// Layouts are those of pixel_convert.h. A32 is a 32-bit pixel with alpha in its most significant byte
// (32ARGB, 32ABGR), 32A one with alpha in its least (32RGBA, 32BGRA); the other three bytes are colours,
// whatever their order. 24 is a three-byte pixel (by value: its bytes in the top 24 bits of a word, see
// FELoad24), 8G a grey index. Pixels in memory are read and written big-endian.
//
// Bilinear fractions fx, fy are 4-bit (0 to 15: weight 16 - f for the near pixel, f for the far one).
// The four pixels are p00 at the address, p01 the next in the row, p10 one row below, p11 below p01; a
// neighbour whose fraction is 0 is not read, so a sample on the last column or row reads nothing beyond
// it. Bicubic phases are 6-bit (0 to 63).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/pixel_convert.h"
#include "host/core/endian.h"

namespace raw {

// 64 rows (one per phase p, f = p / 64) of four taps for the pixels at distances 1 + f, f, 1 - f and
// 2 - f: the weights of the Lanczos kernel with a = 2, L(x) = sinc(x) sinc(x / 2), scaled to a sum of
// 128 and rounded, the rounding residue added to the second, all four stored negated (each row sums to
// -128).
extern const int8_t Lanczos2[64][4];

namespace fe {

// Two 8-bit channels at once, in the 16-bit lanes 0x00FF00FF: no lane can carry into the next (at most
// 16 * 16 * 255 + 128).
inline uint32_t BiLerpLanes(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t fx,
                            uint32_t fy) {
    const uint32_t h0 = (16 - fx) * c00 + fx * c01;
    const uint32_t h1 = (16 - fx) * c10 + fx * c11;
    return (((16 - fy) * h0 + fy * h1 + 0x00800080) >> 8) & 0x00FF00FF;
}

// The four bytes of four 32-bit words, interpolated.
inline uint32_t BiLerpWords(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                            uint32_t fy) {
    constexpr uint32_t m = 0x00FF00FF;
    const uint32_t lo = BiLerpLanes(p00 & m, p01 & m, p10 & m, p11 & m, fx, fy);
    const uint32_t hi = BiLerpLanes((p00 >> 8) & m, (p01 >> 8) & m, (p10 >> 8) & m, (p11 >> 8) & m, fx, fy);
    return lo | (hi << 8);
}

struct Quad {
    uint32_t p00, p01, p10, p11;
};

// The 2 x 2 neighbourhood of 32-bit pixels; a neighbour of fraction 0 is p00 again, unread.
inline Quad Neighbours32(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    Quad q;
    q.p00 = LoadBE32(p);
    q.p01 = fx ? LoadBE32(p + 4) : q.p00;
    q.p10 = fy ? LoadBE32(p + rowBytes) : q.p00;
    q.p11 = fx && fy ? LoadBE32(p + rowBytes + 4) : q.p00;
    return q;
}
inline Quad Neighbours24(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    Quad q;
    q.p00 = FELoad24(p);
    q.p01 = fx ? FELoad24(p + 3) : q.p00;
    q.p10 = fy ? FELoad24(p + rowBytes) : q.p00;
    q.p11 = fx && fy ? FELoad24(p + rowBytes + 3) : q.p00;
    return q;
}
inline Quad Neighbours16(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    Quad q;
    q.p00 = LoadBE16(p);
    q.p01 = fx ? LoadBE16(p + 2) : q.p00;
    q.p10 = fy ? LoadBE16(p + rowBytes) : q.p00;
    q.p11 = fx && fy ? LoadBE16(p + rowBytes + 2) : q.p00;
    return q;
}
inline Quad Swapped(Quad q) {
    return {Swap16(q.p00), Swap16(q.p01), Swap16(q.p10), Swap16(q.p11)};
}

// 16-bit channels spread into the 16-bit lanes of a 64-bit word (blue at bit 0, green at 16, red at 32),
// so that one multiply forms all three products: h = ((16 - fx) c00 + fx c01) >> 3 per lane, then
// ((16 - fy) h0 + fy h1 + 16) >> 5.
inline constexpr uint64_t kLane8 = 0x000000FF00FF00FFull;
inline constexpr uint64_t kLane6 = 0x0000003F003F003Full;
inline constexpr uint64_t kLaneRound16 = 0x0000001000100010ull;
inline uint64_t Spread555(uint32_t p) {
    return (p & 0x1F) | (static_cast<uint64_t>(p & 0x3E0) << 11) | (static_cast<uint64_t>(p & 0x7C00) << 22);
}
inline uint64_t Spread565(uint32_t p) {
    return (p & 0x1F) | (static_cast<uint64_t>(p & 0x7E0) << 11) | (static_cast<uint64_t>(p & 0xF800) << 21);
}
inline uint64_t BiLerpSpread(uint64_t s00, uint64_t s01, uint64_t s10, uint64_t s11, uint32_t fx,
                             uint32_t fy) {
    const uint64_t h0 = (((16 - fx) * s00 + fx * s01) >> 3) & kLane8;
    const uint64_t h1 = (((16 - fx) * s10 + fx * s11) >> 3) & kLane8;
    return (((16 - fy) * h0 + fy * h1 + kLaneRound16) >> 5) & kLane6;
}
inline uint32_t BiLerp555S(Quad q, uint32_t fx, uint32_t fy) {
    const uint64_t r =
        BiLerpSpread(Spread555(q.p00), Spread555(q.p01), Spread555(q.p10), Spread555(q.p11), fx, fy);
    return static_cast<uint32_t>(((r >> 22) & 0x7C00) | ((r >> 11) & 0x3E0) | (r & 0x1F));
}
inline uint32_t BiLerp565S(Quad q, uint32_t fx, uint32_t fy) {
    const uint64_t r =
        BiLerpSpread(Spread565(q.p00), Spread565(q.p01), Spread565(q.p10), Spread565(q.p11), fx, fy);
    return static_cast<uint32_t>(((r >> 21) & 0xF800) | ((r >> 11) & 0x7E0) | (r & 0x1F));
}

inline uint32_t BiLerpByte(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t fx, uint32_t fy) {
    return ((16 - fy) * ((16 - fx) * c00 + fx * c01) + fy * ((16 - fx) * c10 + fx * c11) + 128) >> 8;
}
inline uint32_t BiLerpAlphaByte(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes, int offset) {
    const uint32_t a00 = p[offset];
    const uint32_t a01 = fx ? p[4 + offset] : a00;
    const uint32_t a10 = fy ? p[rowBytes + offset] : a00;
    const uint32_t a11 = fx && fy ? p[rowBytes + 4 + offset] : a00;
    return BiLerpByte(a00, a01, a10, a11, fx, fy);
}

// d + div255(w (s - d)) on one channel of the given shift and width (mask).
inline uint32_t Mix(uint32_t d, uint32_t s, uint32_t w, int shift, uint32_t mask) {
    const int32_t dc = static_cast<int32_t>((d >> shift) & mask);
    const int32_t sc = static_cast<int32_t>((s >> shift) & mask);
    return static_cast<uint32_t>(dc + div255(static_cast<int32_t>(w) * (sc - dc))) << shift;
}
// Over three 8-bit colour channels at shifts c0..c2, every one with weight w.
inline uint32_t Mix3(uint32_t d, uint32_t s, uint32_t w, int c0, int c1, int c2) {
    return Mix(d, s, w, c0, 0xFF) | Mix(d, s, w, c1, 0xFF) | Mix(d, s, w, c2, 0xFF);
}
// Each channel with the weight of the same channel of t.
inline uint32_t Tint3(uint32_t d, uint32_t s, uint32_t t, int c0, int c1, int c2) {
    return Mix(d, s, (t >> c0) & 0xFF, c0, 0xFF) | Mix(d, s, (t >> c1) & 0xFF, c1, 0xFF) |
           Mix(d, s, (t >> c2) & 0xFF, c2, 0xFF);
}
// a + div255((255 - a) dA): the alpha of a over a destination alpha dA.
inline uint32_t OverAlpha(uint32_t a, uint32_t dA) {
    return static_cast<uint32_t>(static_cast<int32_t>(a) + div255(static_cast<int32_t>((255 - a) * dA)));
}

inline uint32_t Blend555S(uint32_t d, uint32_t s, uint32_t a) {
    return Mix(d, s, a, 10, 31) | Mix(d, s, a, 5, 31) | Mix(d, s, a, 0, 31);
}
inline uint32_t Blend565S(uint32_t d, uint32_t s, uint32_t a) {
    return Mix(d, s, a, 11, 31) | Mix(d, s, a, 5, 63) | Mix(d, s, a, 0, 31);
}
inline uint32_t Tint555S(uint32_t d, uint32_t s, uint32_t t) {
    return Mix(d, s, Widen5((t >> 10) & 31), 10, 31) | Mix(d, s, Widen5((t >> 5) & 31), 5, 31) |
           Mix(d, s, Widen5(t & 31), 0, 31);
}
inline uint32_t Tint565S(uint32_t d, uint32_t s, uint32_t t) {
    return Mix(d, s, Widen5((t >> 11) & 31), 11, 31) | Mix(d, s, Widen6((t >> 5) & 63), 5, 63) |
           Mix(d, s, Widen5(t & 31), 0, 31);
}

// Premultiplied over: every byte s + div255((255 - a) d), kept to its low 8 bits (premultiplied colours
// never exceed their alpha, so a valid source never goes past 255).
inline uint32_t PreOver(uint32_t d, uint32_t s, uint32_t a) {
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t dc = static_cast<int32_t>((d >> shift) & 0xFF);
        const int32_t sc = static_cast<int32_t>((s >> shift) & 0xFF);
        r |= (static_cast<uint32_t>(sc + div255(static_cast<int32_t>(255 - a) * dc)) & 0xFF) << shift;
    }
    return r;
}
// Colours premultiplied against white: 255 - a off every colour byte first (alpha byte at alphaShift).
inline uint32_t PreWhiteOver(uint32_t d, uint32_t s, uint32_t a, int alphaShift) {
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t dc = static_cast<int32_t>((d >> shift) & 0xFF);
        int32_t sc = static_cast<int32_t>((s >> shift) & 0xFF);
        if (shift != alphaShift) sc -= static_cast<int32_t>(255 - a);
        r |= (static_cast<uint32_t>(sc + div255(static_cast<int32_t>(255 - a) * dc)) & 0xFF) << shift;
    }
    return r;
}
// d + ((x + (x >> 7) + 32768) >> 16), x = a (s - d) t, on one 8-bit channel.
inline uint32_t TintAlphaChannel(uint32_t d, uint32_t s, uint32_t t, uint32_t a, int shift) {
    const int32_t dc = static_cast<int32_t>((d >> shift) & 0xFF);
    const int32_t sc = static_cast<int32_t>((s >> shift) & 0xFF);
    const int32_t x = static_cast<int32_t>(a) * (sc - dc) * static_cast<int32_t>((t >> shift) & 0xFF);
    return static_cast<uint32_t>(dc + ((x + (x >> 7) + 32768) >> 16)) << shift;
}
inline uint32_t Accumulate(uint32_t d, uint32_t s, int alphaShift) {
    const uint32_t n = (256 - ((d >> alphaShift) & 0xFF)) & 0xFF;
    const uint32_t colourMask = ~(0xFFu << alphaShift);
    if (n == 0) return (s & colourMask) | (0xFFu << alphaShift);
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        if (shift == alphaShift) continue;
        const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        const uint32_t c = n == 1 ? (dc + sc) >> 1 : (n * dc + sc + (n + 1) / 2) / (n + 1);
        r |= c << shift;
    }
    return r | (((256 - (n + 1)) & 0xFF) << alphaShift);
}

// One row of four pixels (at p0 - 4, p0, p0 + 4, p0 + 8) through the taps of a phase, colours at the three
// shifts, alpha 0.
inline uint32_t CubicRow(const int8_t* t, uint32_t pm, uint32_t p0, uint32_t p1, uint32_t p2, int c0, int c1,
                         int c2) {
    uint32_t r = 0;
    for (int shift : {c0, c1, c2}) {
        const int32_t sum = t[0] * static_cast<int32_t>((pm >> shift) & 0xFF) +
                            t[1] * static_cast<int32_t>((p0 >> shift) & 0xFF) +
                            t[2] * static_cast<int32_t>((p1 >> shift) & 0xFF) +
                            t[3] * static_cast<int32_t>((p2 >> shift) & 0xFF);
        r |= static_cast<uint32_t>(std::clamp((-sum + 64) >> 7, 0, 255)) << shift;
    }
    return r;
}
inline uint32_t CubicAt(uint32_t phase, const uint8_t* p0, int c0, int c1, int c2) {
    return CubicRow(Lanczos2[phase & 63], LoadBE32(p0 - 4), LoadBE32(p0), LoadBE32(p0 + 4), LoadBE32(p0 + 8),
                    c0, c1, c2);
}
inline uint32_t BiCubic(uint32_t xPhase, uint32_t yPhase, const uint8_t* p, int32_t rowBytes, int c0, int c1,
                        int c2, int alphaShift) {
    xPhase &= 63;
    yPhase &= 63;
    uint32_t colour;
    if (yPhase == 0) {
        colour = CubicAt(xPhase, p, c0, c1, c2);
    } else {
        const uint32_t rm = CubicAt(xPhase, p - rowBytes, c0, c1, c2);
        const uint32_t r0 = CubicAt(xPhase, p, c0, c1, c2);
        const uint32_t r1 = CubicAt(xPhase, p + rowBytes, c0, c1, c2);
        const uint32_t r2 = CubicAt(xPhase, p + 2 * rowBytes, c0, c1, c2);
        colour = CubicRow(Lanczos2[yPhase], rm, r0, r1, r2, c0, c1, c2);
    }
    const int alphaOffset = alphaShift == 24 ? 0 : 3;
    return colour | (BiLerpAlphaByte(xPhase >> 2, yPhase >> 2, p, rowBytes, alphaOffset) << alphaShift);
}

}  // namespace fe

// --- Bilinear interpolation ----------------------------------------------------------------------------

// All four bytes interpolated.
inline uint32_t FEBiLerpPix32(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    fx &= 15;
    fy &= 15;
    const fe::Quad q = fe::Neighbours32(fx, fy, p, rowBytes);
    return fe::BiLerpWords(q.p00, q.p01, q.p10, q.p11, fx, fy);
}
// The three colour bytes interpolated, alpha 0xFF.
inline uint32_t FEBiLerpPixA32(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    return FEBiLerpPix32(fx, fy, p, rowBytes) | 0xFF000000u;
}
inline uint32_t FEBiLerpPix32A(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    return FEBiLerpPix32(fx, fy, p, rowBytes) | 0xFFu;
}
inline uint32_t FEBiLerpPix555S(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    fx &= 15;
    fy &= 15;
    return fe::BiLerp555S(fe::Neighbours16(fx, fy, p, rowBytes), fx, fy);
}
inline uint32_t FEBiLerpPix565S(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    fx &= 15;
    fy &= 15;
    return fe::BiLerp565S(fe::Neighbours16(fx, fy, p, rowBytes), fx, fy);
}
// The S form on byte-swapped pixels, byte-swapped back.
inline uint32_t FEBiLerpPix555D(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    fx &= 15;
    fy &= 15;
    return fe::Swap16(fe::BiLerp555S(fe::Swapped(fe::Neighbours16(fx, fy, p, rowBytes)), fx, fy));
}
inline uint32_t FEBiLerpPix565D(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes) {
    fx &= 15;
    fy &= 15;
    return fe::Swap16(fe::BiLerp565S(fe::Swapped(fe::Neighbours16(fx, fy, p, rowBytes)), fx, fy));
}
inline void FEBiLerpPix24(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes, uint8_t* out) {
    fx &= 15;
    fy &= 15;
    const fe::Quad q = fe::Neighbours24(fx, fy, p, rowBytes);
    FEStore24(out, fe::BiLerpWords(q.p00, q.p01, q.p10, q.p11, fx, fy));
}
// The alpha bytes of the four pixels interpolated into the output pixel's alpha byte (its first byte for
// A32, its last for 32A); the other bytes are left.
inline void FEBiLerpAlphaA32(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes, uint8_t* out) {
    out[0] = static_cast<uint8_t>(fe::BiLerpAlphaByte(fx & 15, fy & 15, p, rowBytes, 0));
}
inline void FEBiLerpAlpha32A(uint32_t fx, uint32_t fy, const uint8_t* p, int32_t rowBytes, uint8_t* out) {
    out[3] = static_cast<uint8_t>(fe::BiLerpAlphaByte(fx & 15, fy & 15, p, rowBytes, 3));
}

// --- Blend over a given alpha a (0-255) ---------------------------------------------------------------
//
// Each colour channel becomes d + div255(a (s - d)) in its own units (8, 5 or 6 bits); the A32 and 32A
// forms set alpha to a + div255((255 - a) dA), from a, not from the source's alpha.

inline void FEBlendOverPixA32(uint8_t* dst, uint32_t s, uint32_t a) {
    const uint32_t d = LoadBE32(dst);
    StoreBE32(dst, fe::Mix3(d, s, a, 16, 8, 0) | (fe::OverAlpha(a, d >> 24) << 24));
}
inline void FEBlendOverPix32A(uint8_t* dst, uint32_t s, uint32_t a) {
    const uint32_t d = LoadBE32(dst);
    StoreBE32(dst, fe::Mix3(d, s, a, 24, 16, 8) | fe::OverAlpha(a, d & 0xFF));
}
inline void FEBlendOverPix24(uint8_t* dst, uint32_t s, uint32_t a) {
    FEStore24(dst, fe::Mix3(FELoad24(dst), s, a, 24, 16, 8));
}
inline void FEBlendOverPix555S(uint8_t* dst, uint32_t s, uint32_t a) {
    StoreBE16(dst, static_cast<uint16_t>(fe::Blend555S(LoadBE16(dst), s, a)));
}
inline void FEBlendOverPix555D(uint8_t* dst, uint32_t s, uint32_t a) {
    StoreBE16(dst,
              static_cast<uint16_t>(fe::Swap16(fe::Blend555S(fe::Swap16(LoadBE16(dst)), fe::Swap16(s), a))));
}
inline void FEBlendOverPix565S(uint8_t* dst, uint32_t s, uint32_t a) {
    StoreBE16(dst, static_cast<uint16_t>(fe::Blend565S(LoadBE16(dst), s, a)));
}
inline void FEBlendOverPix565D(uint8_t* dst, uint32_t s, uint32_t a) {
    StoreBE16(dst,
              static_cast<uint16_t>(fe::Swap16(fe::Blend565S(fe::Swap16(LoadBE16(dst)), fe::Swap16(s), a))));
}
// The grey index itself.
inline void FEBlendOverPix8G(uint8_t* dst, uint32_t s, uint32_t a) {
    *dst = static_cast<uint8_t>(fe::Mix(*dst, s, a, 0, 0xFF));
}

// --- Tint blend over ----------------------------------------------------------------------------------
//
// Each colour channel becomes d + div255(t (s - d)), t the tint's value for that channel: its byte, or for
// the 16-bit forms its field widened to 8 bits. The A32 and 32A forms keep the source's alpha.

inline void FETintBlendOverPixA32(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE32(dst, fe::Tint3(LoadBE32(dst), s, tint, 16, 8, 0) | (s & 0xFF000000u));
}
inline void FETintBlendOverPix32A(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE32(dst, fe::Tint3(LoadBE32(dst), s, tint, 24, 16, 8) | (s & 0xFFu));
}
inline void FETintBlendOverPix24(uint8_t* dst, uint32_t s, uint32_t tint) {
    FEStore24(dst, fe::Tint3(FELoad24(dst), s, tint, 24, 16, 8));
}
inline void FETintBlendOverPix555S(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE16(dst, static_cast<uint16_t>(fe::Tint555S(LoadBE16(dst), s, tint)));
}
inline void FETintBlendOverPix555D(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE16(dst, static_cast<uint16_t>(
                       fe::Swap16(fe::Tint555S(fe::Swap16(LoadBE16(dst)), fe::Swap16(s), fe::Swap16(tint)))));
}
inline void FETintBlendOverPix565S(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE16(dst, static_cast<uint16_t>(fe::Tint565S(LoadBE16(dst), s, tint)));
}
inline void FETintBlendOverPix565D(uint8_t* dst, uint32_t s, uint32_t tint) {
    StoreBE16(dst, static_cast<uint16_t>(
                       fe::Swap16(fe::Tint565S(fe::Swap16(LoadBE16(dst)), fe::Swap16(s), fe::Swap16(tint)))));
}

// --- Source-alpha blends (a = the source's alpha byte) ------------------------------------------------

// Straight alpha: colours d + div255(a (s - d)), alpha a + div255((255 - a) dA), for every a.
inline void FEAlphaBlendPixA32(uint8_t* dst, uint32_t s) {
    const uint32_t d = LoadBE32(dst), a = s >> 24;
    StoreBE32(dst, fe::Mix3(d, s, a, 16, 8, 0) | (fe::OverAlpha(a, d >> 24) << 24));
}
// a = 0 leaves the destination; a = 255 stores the source with alpha byte 0; otherwise the colours blend
// and the alpha byte is 0.
inline void FEAlphaBlendPix32A(uint8_t* dst, uint32_t s) {
    const uint32_t a = s & 0xFF;
    if (a == 0) return;
    if (a == 255) {
        StoreBE32(dst, s & 0xFFFFFF00u);
        return;
    }
    StoreBE32(dst, fe::Mix3(LoadBE32(dst), s, a, 24, 16, 8));
}
// Premultiplied against black: a = 0 leaves the destination, a = 255 stores s, otherwise every byte
// (alpha too) becomes s + div255((255 - a) d).
inline void FEAlphaPreBlackBlendPixA32(uint8_t* dst, uint32_t s) {
    const uint32_t a = s >> 24;
    if (a == 0) return;
    StoreBE32(dst, a == 255 ? s : fe::PreOver(LoadBE32(dst), s, a));
}
inline void FEAlphaPreBlackBlendPix32A(uint8_t* dst, uint32_t s) {
    const uint32_t a = s & 0xFF;
    if (a == 0) return;
    StoreBE32(dst, a == 255 ? s : fe::PreOver(LoadBE32(dst), s, a));
}
// Premultiplied against white: as against black, after taking 255 - a off each colour byte of s.
inline void FEAlphaPreWhiteBlendPixA32(uint8_t* dst, uint32_t s) {
    const uint32_t a = s >> 24;
    if (a == 0) return;
    StoreBE32(dst, a == 255 ? s : fe::PreWhiteOver(LoadBE32(dst), s, a, 24));
}
inline void FEAlphaPreWhiteBlendPix32A(uint8_t* dst, uint32_t s) {
    const uint32_t a = s & 0xFF;
    if (a == 0) return;
    StoreBE32(dst, a == 255 ? s : fe::PreWhiteOver(LoadBE32(dst), s, a, 0));
}
// Straight alpha with each colour's step also scaled by the tint's byte for it: a = 0 leaves the
// destination; otherwise colours d + ((x + (x >> 7) + 32768) >> 16), x = a (s - d) t, and alpha
// a + div255((255 - a) dA).
inline void FETintAlphaBlendPixA32(uint8_t* dst, uint32_t s, uint32_t tint) {
    const uint32_t a = s >> 24;
    if (a == 0) return;
    const uint32_t d = LoadBE32(dst);
    StoreBE32(dst, fe::TintAlphaChannel(d, s, tint, a, 16) | fe::TintAlphaChannel(d, s, tint, a, 8) |
                       fe::TintAlphaChannel(d, s, tint, a, 0) | (fe::OverAlpha(a, d >> 24) << 24));
}
inline void FETintAlphaBlendPix32A(uint8_t* dst, uint32_t s, uint32_t tint) {
    const uint32_t a = s & 0xFF;
    if (a == 0) return;
    const uint32_t d = LoadBE32(dst);
    StoreBE32(dst, fe::TintAlphaChannel(d, s, tint, a, 24) | fe::TintAlphaChannel(d, s, tint, a, 16) |
                       fe::TintAlphaChannel(d, s, tint, a, 8) | fe::OverAlpha(a, d & 0xFF));
}

// --- Accumulation --------------------------------------------------------------------------------------
//
// The destination's alpha byte A holds the negated count of samples accumulated: n = (256 - A) & 255
// (0 none, 255 one, 254 two ...). With none the source's colour is stored with alpha 0xFF; with one each
// colour becomes (d + s) >> 1 and alpha 0xFE; with n each colour becomes (n d + s + (n + 1) / 2) / (n + 1)
// and alpha (256 - (n + 1)) & 255. After 255 samples the count starts again.

inline void FEAccumulatePixelA32(uint8_t* dst, uint32_t s) {
    StoreBE32(dst, fe::Accumulate(LoadBE32(dst), s, 24));
}
inline void FEAccumulatePixel32A(uint8_t* dst, uint32_t s) {
    StoreBE32(dst, fe::Accumulate(LoadBE32(dst), s, 0));
}

// --- Cubic interpolation -------------------------------------------------------------------------------

// Along a row: the pixels at p0 - 4, p0, p0 + 4 and p0 + 8 through Lanczos2[phase], each colour clamped to
// 0..255; alpha 0.
inline uint32_t FECubicInterpolatePixelA32(uint32_t phase, const uint8_t* p0) {
    return fe::CubicAt(phase, p0, 16, 8, 0);
}
inline uint32_t FECubicInterpolatePixel32A(uint32_t phase, const uint8_t* p0) {
    return fe::CubicAt(phase, p0, 24, 16, 8);
}
// Over the 4 x 4 pixels around (0, 0), which must all lie inside the source: with y phase 0 the row at p
// alone, otherwise the rows at p - rowBytes .. p + 2 rowBytes along x (each clamped) and then those four
// along y. Alpha is the bilinear alpha of the pixel and its right, lower and lower-right neighbours with
// fractions x phase >> 2 and y phase >> 2.
inline uint32_t FEBiCubicPixA32(uint32_t xPhase, uint32_t yPhase, const uint8_t* p, int32_t rowBytes) {
    return fe::BiCubic(xPhase, yPhase, p, rowBytes, 16, 8, 0, 24);
}
inline uint32_t FEBiCubicPix32A(uint32_t xPhase, uint32_t yPhase, const uint8_t* p, int32_t rowBytes) {
    return fe::BiCubic(xPhase, yPhase, p, rowBytes, 24, 16, 8, 0);
}

}  // namespace raw
