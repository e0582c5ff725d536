// The building blocks of the engine's span and per-pixel procedures: where a sample lies, how each
// source kind is sampled (nearest, bilinear, bicubic) into the layout a procedure combines in, the chroma
// key comparison of each source layout, and how a combined colour reaches each destination kind
// (dithered to 5-5-5 or to an indexed destination, through the grey formula, or combined with the
// destination by the blend primitives). Procedures are instantiated from these templates, one per
// source, destination, sampler and operation.
//
// Combining layouts (F below): 32 a 32-bit ARGB word; 24 the three bytes R, G, B in the top 24 bits of a
// word (FELoad24); 16 a 5-5-5 pixel.
//
// Every sample stays inside the source rectangle: the integer position is clamped to it (the stepped
// position between exact segment ends may stray), and a bilinear neighbour beyond the rectangle's last
// column or row gets weight 0 and is not read; a clamped position samples its edge pixel alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/engine_records.h"
#include "codecs/base/raw/transform/pixel_convert.h"
#include "codecs/base/raw/transform/pixel_primitives.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"

namespace raw::fx {

// Source kinds: 8-bit indexed or grey (through convTable), 5-5-5, 24-bit RGB, 32-bit ARGB.
enum class Src { k8, k16, k24, k32 };
// Destination kinds: 8-bit grey, 8-bit indexed, 5-5-5, 24-bit RGB, 32-bit ARGB.
enum class Dst { k8G, k8C, k16, k24, k32 };
enum class Smp { kNearest, kBilinear, kBicubic };
enum class Op {
    kCopy,
    kChromaKey,
    kBlend,
    kAccumulate,
    kOver,
    kPreBlackOver,
    kPreWhiteOver,
    kTintOver,
    kDither
};

// The clamped integer position of a sample and its bilinear fractions.
struct Pos {
    int32_t x;
    int32_t y;
    uint32_t fx;
    uint32_t fy;
};

inline Pos Position(const QXSpanParams* p, Fixed u, Fixed v) {
    const int32_t ux = u >> 16;
    const int32_t vy = v >> 16;
    Pos q;
    q.x = ux >= p->srcRight ? p->srcRight - 1 : ux;
    if (q.x < p->srcLeft) q.x = p->srcLeft;
    q.y = vy >= p->srcBottom ? p->srcBottom - 1 : vy;
    if (q.y < p->srcTop) q.y = p->srcTop;
    q.fx = ux == q.x && q.x + 1 < p->srcRight ? (static_cast<uint32_t>(u) >> 12) & 15 : 0;
    q.fy = vy == q.y && q.y + 1 < p->srcBottom ? (static_cast<uint32_t>(v) >> 12) & 15 : 0;
    return q;
}

// The bicubic neighbourhood (one pixel before, two after) lies inside the source rectangle.
inline bool InBicubicArea(const QXSpanParams* p, const Pos& q) {
    return p->srcLeft + 1 <= q.x && q.x < p->srcRight - 2 && p->srcTop + 1 <= q.y && q.y < p->srcBottom - 2;
}

inline uint32_t ConvWord(const QXSpanParams* p, uint32_t index) {
    return LoadBE32(p->convTable + 4 * static_cast<size_t>(index & 0xFF));
}

inline uint32_t Expand555(uint32_t p) {
    return FEConvert555S32ARGB(p);
}

// A sample of source kind S at s (the pixel at the clamped position) in combining layout F.
template <Src S, int F, Smp Q>
inline uint32_t Sample(const uint8_t* s, const QXSpanParams* p, const Pos& q) {
    const int32_t rb = p->srcRowBytes;
    if constexpr (S == Src::k32) {
        static_assert(F == 32);
        if constexpr (Q == Smp::kNearest) {
            return LoadBE32(s);
        } else if constexpr (Q == Smp::kBicubic) {
            if (InBicubicArea(p, q)) {
                const uint32_t u = static_cast<uint32_t>(p->uStart), v = static_cast<uint32_t>(p->vStart);
                return FEBiCubicPixA32((u >> 10) & 63, (v >> 10) & 63, s, rb);
            }
            return FEBiLerpPix32(q.fx, q.fy, s, rb);
        } else {
            return FEBiLerpPix32(q.fx, q.fy, s, rb);
        }
    } else if constexpr (S == Src::k24) {
        uint32_t c;
        if constexpr (Q == Smp::kNearest) {
            c = FELoad24(s);
        } else {
            const fe::Quad n = fe::Neighbours24(q.fx, q.fy, s, rb);
            c = fe::BiLerpWords(n.p00, n.p01, n.p10, n.p11, q.fx, q.fy);
        }
        if constexpr (F == 24) return c;
        if constexpr (F == 32) return FEConvert24RGB32ARGB(c);
        if constexpr (F == 16) return FEConvert24RGB555S(c);
    } else if constexpr (S == Src::k16) {
        if constexpr (F == 32) {
            // Expanded to 32 bits before interpolation.
            if constexpr (Q == Smp::kNearest) {
                return Expand555(LoadBE16(s));
            } else {
                const fe::Quad n = fe::Neighbours16(q.fx, q.fy, s, rb);
                return fe::BiLerpWords(Expand555(n.p00), Expand555(n.p01), Expand555(n.p10), Expand555(n.p11),
                                       q.fx, q.fy) |
                       0xFF000000u;
            }
        } else {
            const uint32_t c = Q == Smp::kNearest ? LoadBE16(s) : FEBiLerpPix555S(q.fx, q.fy, s, rb);
            if constexpr (F == 16) return c;
            if constexpr (F == 24) return fe::Pack24(fe::From555S(c), fe::k24RGB);
        }
    } else {
        // Through the conversion table: a word whose whole is the 32-bit pixel, whose low 24 bits are R, G,
        // B and whose low 16 bits are the 5-5-5 pixel.
        auto colour = [p](uint32_t index) {
            const uint32_t w = ConvWord(p, index);
            if constexpr (F == 24) return w << 8;
            if constexpr (F == 16) return w & 0xFFFF;
            return w;
        };
        const uint32_t c00 = colour(s[0]);
        if constexpr (Q == Smp::kNearest) {
            return c00;
        } else {
            const uint32_t c01 = q.fx ? colour(s[1]) : c00;
            const uint32_t c10 = q.fy ? colour(s[rb]) : c00;
            const uint32_t c11 = q.fx && q.fy ? colour(s[rb + 1]) : c00;
            if constexpr (F == 16) return fe::BiLerp555S(fe::Quad{c00, c01, c10, c11}, q.fx, q.fy);
            if constexpr (F == 24) return fe::BiLerpWords(c00, c01, c10, c11, q.fx, q.fy);
            if constexpr (F == 32) return fe::BiLerpWords(c00, c01, c10, c11, q.fx, q.fy) | 0xFF000000u;
        }
    }
}

// The handed source pixel (before any interpolation) against the key, in the source's own layout.
template <Src S>
inline bool Keyed(const uint8_t* s, const QXSpanParams* p) {
    if constexpr (S == Src::k32) return (LoadBE32(s) & 0xFFFFFF) == p->opColor;
    if constexpr (S == Src::k24) return FELoad24(s) == (p->opColor & 0xFFFFFF00u);
    if constexpr (S == Src::k16) return (LoadBE16(s) & 0x7FFFu) == (p->opColor & 0xFFFF);
    if constexpr (S == Src::k8) return s[0] == (p->opColor & 0xFF);
}

// --- Towards the destination ------------------------------------------------------------------------

// The byte offset of a colour's entry in the inverse table.
template <int F>
inline uint32_t InverseOffset(uint32_t c) {
    if constexpr (F == 32) return fe::KeyOffset(fe::Channels(c, fe::kARGB));
    if constexpr (F == 24) return fe::KeyOffset(fe::Channels(c, fe::k24RGB));
    if constexpr (F == 16) return fe::KeyOffset555S(c);
}
template <int F>
inline uint32_t GreyOf(uint32_t c) {
    if constexpr (F == 32) return FEConvert32ARGB8G(c);
    if constexpr (F == 24) return FEConvert24RGB8G(c);
    if constexpr (F == 16) return FEConvert555S8G(c);
}
// The undithered index: the entry's first byte.
template <int F>
inline uint8_t PlainIndex(uint32_t c, const QXSpanParams* p) {
    return p->convTable[InverseOffset<F>(c)];
}
// The dithered index: the phase's column bit toggles first, then byte 3 - (phase & 3) of the entry.
template <int F>
inline uint8_t DitheredIndex(uint32_t c, QXSpanParams* p) {
    p->ditherPhase = static_cast<int16_t>(p->ditherPhase ^ 1);
    return p->convTable[InverseOffset<F>(c) + 3 - (static_cast<uint32_t>(p->ditherPhase) & 3)];
}

// Ordered dither of 8-bit channels to a 5-5-5 pixel; the phase's column then advances.
inline uint32_t Dither555(uint32_t r, uint32_t g, uint32_t b, QXSpanParams* p) {
    const int32_t d = p->ditherTable[p->ditherPhase & 15];
    const uint8_t* peg = p->pegTable;
    const uint32_t v = (static_cast<uint32_t>(peg[d + static_cast<int32_t>(r)] >> 3) << 10) |
                       (static_cast<uint32_t>(peg[d + static_cast<int32_t>(g)] >> 3) << 5) |
                       (peg[d + static_cast<int32_t>(b)] >> 3);
    p->ditherPhase = static_cast<int16_t>((p->ditherPhase & ~3) | ((p->ditherPhase + 1) & 3));
    return v;
}

// The colour of an 8-bit destination index, 0xFFRRGGBB, from the destination's colour table; without a
// table (or past its end) the index is taken as a grey level, 0 white.
inline uint32_t DestinationColour(uint32_t index, const QXSpanParams* p) {
    const CTabHandle t = p->dstColorTable;
    if (t != nullptr && *t != nullptr && static_cast<int32_t>(index) <= (*t)->ctSize) {
        const RGBColor& c = (*t)->ctTable[index].rgb;
        return 0xFF000000u | (static_cast<uint32_t>(c.red >> 8) << 16) |
               (static_cast<uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
    }
    const uint32_t g = 255 - (index & 0xFF);
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// The 32-bit combining primitives on a destination pixel in memory.
template <Op O>
inline void Combine32(uint8_t* d, uint32_t s, const QXSpanParams* p) {
    if constexpr (O == Op::kBlend) FETintBlendOverPixA32(d, s, p->opColor);
    if constexpr (O == Op::kAccumulate) FEAccumulatePixelA32(d, s);
    if constexpr (O == Op::kOver) FEAlphaBlendPixA32(d, s);
    if constexpr (O == Op::kPreBlackOver) FEAlphaPreBlackBlendPixA32(d, s);
    if constexpr (O == Op::kPreWhiteOver) FEAlphaPreWhiteBlendPixA32(d, s);
    if constexpr (O == Op::kTintOver) FETintAlphaBlendPixA32(d, s, p->opColor);
}

// Writes the sample c (layout F) to destination kind D by operation O. The chroma key test has been
// made before. dither8C: a chroma key or copy into an indexed destination takes the dithered byte.
template <Dst D, int F, Op O, bool kDither8C = false>
inline void Put(uint8_t* d, uint32_t c, QXSpanParams* p) {
    constexpr bool kPlain = O == Op::kCopy || O == Op::kChromaKey;
    if constexpr (D == Dst::k32) {
        static_assert(F == 32);
        if constexpr (kPlain) {
            StoreBE32(d, c);
        } else {
            Combine32<O>(d, c, p);
        }
    } else if constexpr (D == Dst::k24) {
        if constexpr (F == 24) {
            if constexpr (kPlain) FEStore24(d, c);
            if constexpr (O == Op::kBlend) FETintBlendOverPix24(d, c, p->opColor);
        } else {
            static_assert(F == 32);
            if constexpr (kPlain) {
                FEConvert32ARGB24RGB(d, c);
            } else if constexpr (O == Op::kBlend) {
                FETintBlendOverPix24(d, c << 8, p->opColor);
            } else if constexpr (O == Op::kOver) {
                FEBlendOverPix24(d, c << 8, c >> 24);
            } else {
                uint8_t t[4];
                StoreBE32(t, FEConvert24RGB32ARGB(FELoad24(d)));
                Combine32<O>(t, c, p);
                FEConvert32ARGB24RGB(d, LoadBE32(t));
            }
        }
    } else if constexpr (D == Dst::k16) {
        if constexpr (F == 16 || F == 24) {
            // From 8-, 16- and 24-bit sources: copy, key, blend in 16 bits, or a 24-bit dither.
            if constexpr (O == Op::kDither) {
                static_assert(F == 24);
                StoreBE16(d, static_cast<uint16_t>(Dither555(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, p)));
            } else {
                static_assert(F == 16);
                if constexpr (kPlain) StoreBE16(d, static_cast<uint16_t>(c));
                if constexpr (O == Op::kBlend) FETintBlendOverPix555S(d, c, p->opColor & 0xFFFF);
            }
        } else {
            static_assert(F == 32);
            if constexpr (kPlain) {
                StoreBE16(d, static_cast<uint16_t>(FEConvert32ARGB555S(c)));
            } else if constexpr (O == Op::kDither) {
                StoreBE16(d,
                          static_cast<uint16_t>(Dither555((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, p)));
            } else if constexpr (O == Op::kBlend) {
                FETintBlendOverPix555S(d, FEConvert32ARGB555S(c), p->opColor & 0xFFFF);
            } else if constexpr (O == Op::kOver) {
                FEBlendOverPix555S(d, FEConvert32ARGB555S(c), c >> 24);
            } else {
                uint8_t t[4];
                StoreBE32(t, Expand555(LoadBE16(d)));
                Combine32<O>(t, c, p);
                StoreBE16(d, static_cast<uint16_t>(FEConvert32ARGB555S(LoadBE32(t))));
            }
        }
    } else {
        // 8-bit grey or indexed.
        uint32_t r = c;
        if constexpr (!kPlain && O != Op::kDither) {
            // Combined with the destination's colour in the layout of the source.
            const uint32_t dc = DestinationColour(*d, p);
            if constexpr (F == 32) {
                uint8_t t[4];
                StoreBE32(t, dc);
                if constexpr (O == Op::kOver) {
                    FEBlendOverPixA32(t, c, c >> 24);
                } else {
                    Combine32<O>(t, c, p);
                }
                r = LoadBE32(t);
            } else if constexpr (F == 24) {
                static_assert(O == Op::kBlend);
                uint8_t t[3];
                FEStore24(t, dc << 8);
                FETintBlendOverPix24(t, c, p->opColor);
                r = FELoad24(t);
            } else {
                static_assert(O == Op::kBlend);
                uint8_t t[2];
                StoreBE16(t, static_cast<uint16_t>(FEConvert32ARGB555S(dc)));
                FETintBlendOverPix555S(t, c, p->opColor & 0xFFFF);
                r = LoadBE16(t);
            }
        }
        if constexpr (D == Dst::k8G) {
            *d = static_cast<uint8_t>(GreyOf<F>(r));
        } else if constexpr (kPlain && !kDither8C) {
            *d = PlainIndex<F>(r, p);
        } else {
            *d = DitheredIndex<F>(r, p);
        }
    }
}

// Stores two 32-bit pixels with one 8-byte store (d 8-byte aligned), or two 16-bit ones with a 4-byte
// store; the bytes equal two single stores.
inline void StorePair32(uint8_t* d, uint32_t first, uint32_t second) {
    uint8_t b[8];
    StoreBE32(b, first);
    StoreBE32(b + 4, second);
    uint64_t w;
    std::memcpy(&w, b, 8);
    std::memcpy(__builtin_assume_aligned(d, 8), &w, 8);
}
inline void StorePair16(uint8_t* d, uint32_t first, uint32_t second) {
    uint8_t b[4];
    StoreBE16(b, static_cast<uint16_t>(first));
    StoreBE16(b + 2, static_cast<uint16_t>(second));
    uint32_t w;
    std::memcpy(&w, b, 4);
    std::memcpy(__builtin_assume_aligned(d, 4), &w, 4);
}

}  // namespace raw::fx
