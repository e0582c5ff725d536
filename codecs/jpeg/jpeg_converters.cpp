// The plain converter members: the reference every vector twin is held to.
#include "codecs/jpeg/jpeg_converters.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "host/core/endian.h"

namespace {

// ---- Table lookups ------------------------------------------------------------------
// A sample indexes a 1280-entry table with s >> 4; indexes beyond the ends take the end.

// One unsigned comparison for the usual index inside the table; the ends only when outside.
inline UInt8 Pin(const UInt8* table, int s) {
    // The shift rounds down for negative samples too: -1 gives index -1, not 0. With
    // pinTableUnsigned a sample of 0 finds (0 + 257) >> 1 = 128, and 4064 gives index 254 and byte
    // 255.
    const int k = s >> 4;
    // Subtracting the low end and comparing as unsigned tests both ends at once: an index below
    // -640 wraps to a huge value and fails just as one above 639 does. A sum of 20000 gives 1250
    // and takes entry 639.
    if (__builtin_expect(static_cast<unsigned>(k - kJPEGPinLow) <= kJPEGPinHigh - kJPEGPinLow, 1))
        return table[k];
    return table[k < kJPEGPinLow ? kJPEGPinLow : kJPEGPinHigh];
}

// Counterpart of Pin for the table centred on entry 641, so both bounds are one lower. The pairing
// matters: Pin on that table could reach index 639, which is entry 1280, one past the end.
inline UInt8 PinChroma(const UInt8* table, int s) {
    const int k = s >> 4;
    if (__builtin_expect(
            static_cast<unsigned>(k - kJPEGChromaPinLow) <= kJPEGChromaPinHigh - kJPEGChromaPinLow, 1))
        return table[k];
    return table[k < kJPEGChromaPinLow ? kJPEGChromaPinLow : kJPEGChromaPinHigh];
}

inline int ChromaLevel(int c) {
    // Adding half a level before the shift rounds to the nearest level: 47 gives 1, 48 gives 2,
    // -4096 gives -128.
    const int m = (c + 16) >> 5;
    // A sub-table holds 512 levels. Without the clamp a larger level would run into the
    // neighbouring sub-table and pick up another coefficient's term, or leave the array at either
    // end.
    if (__builtin_expect(static_cast<unsigned>(m + 256) <= 511, 1)) return m;
    return m < -256 ? -256 : 255;
}

// R, G, B sums at 32x scale.
template <bool Tab>
inline void RGBSums(const ConversionTables* t, int y, int u, int v, int* r, int* g, int* b) {
    // The sums come back unclamped, so callers look them up through Pin. The table form first
    // rounds chroma to a whole level; the direct form uses the full sample.
    if constexpr (Tab) {
        // cd sits on the centre of the first sub-table, so adding 512, 1024 or 1536 reaches the
        // centres of the next three, and a negative level stays inside its own sub-table.
        const SInt16* cd = t->colourDifference;
        const int mu = ChromaLevel(u), mv = ChromaLevel(v);
        *r = y + cd[1536 + mv];
        *g = y + cd[mu] + cd[512 + mv];
        *b = y + cd[1024 + mu];
    } else {
        *r = y + v + ((v * 13173) >> 15);
        *g = y + ((u * -11262 + v * -23406) >> 15);
        *b = y + u + ((u * 25231) >> 15);
    }
}

// ---- Shapes: where a pixel's samples are ----------------------------------------------
// The converters copy the component pointers into locals first: a byte store may alias any
// object, so pointers read through the record would be read again after every store.

struct Planes {
    // Four pointers are copied whatever the component count, but a converter follows just those
    // that its shape reads.
    const SInt16* c[4];
    explicit Planes(const ComponentBlocks* b)
        : c{b->component[0], b->component[1], b->component[2], b->component[3]} {}
};

// The shapes offer the same static accessors, taking a pixel's row and column within the MCU, so
// one converter template serves several layouts. In this one every component has full resolution,
// and a pixel's position is also its sample's position.
struct ShapeOne {
    static constexpr int W = 8, H = 8;
    static int Y(const Planes& k, int r, int c) { return k.c[0][r * 8 + c]; }
    static int U(const Planes& k, int r, int c) { return k.c[1][r * 8 + c]; }
    static int V(const Planes& k, int r, int c) { return k.c[2][r * 8 + c]; }
    static int A(const Planes& k, int r, int c) { return k.c[3][r * 8 + c]; }
    // The chroma of the pixel pair starting at column c: the two averaged.
    static int PairU(const Planes& k, int r, int c) { return (U(k, r, c) + U(k, r, c + 1)) >> 1; }
    // The callers step c by two from 0, so c + 1 stays inside the row of eight. The shift rounds
    // the average down: -3 and 0 give -2.
    static int PairV(const Planes& k, int r, int c) { return (V(k, r, c) + V(k, r, c + 1)) >> 1; }
};

// Luma is two 8x8 blocks side by side, and one 8x8 block of each chroma component is stretched
// over both, a sample serving two columns.
struct Shape2111 {
    static constexpr int W = 16, H = 8;
    // c >> 3 picks the block and c & 7 the column in it: row 2, column 10 reads 64 + 16 + 2 = 82,
    // while its chroma is sample 16 + 5 = 21.
    static int Y(const Planes& k, int r, int c) { return k.c[0][(c >> 3) * 64 + r * 8 + (c & 7)]; }
    static int U(const Planes& k, int r, int c) { return k.c[1][r * 8 + (c >> 1)]; }
    static int V(const Planes& k, int r, int c) { return k.c[2][r * 8 + (c >> 1)]; }
    // A pair that starts on an even column lies over a single chroma sample, so there is nothing
    // to average.
    static int PairU(const Planes& k, int r, int c) { return U(k, r, c); }
    static int PairV(const Planes& k, int r, int c) { return V(k, r, c); }
};

// Reads the combined 4:2:0 rasters: both chroma components come through pointer 1, and pointer 2
// is not used.
struct Shape411 {
    static constexpr int W = 16, H = 16;
    static int Y(const Planes& k, int r, int c) { return k.c[0][r * 16 + c]; }
    // Chroma rows are 16 samples apart although Cb fills eight of them. Row 5, column 9 reads luma
    // 89, Cb 2 * 16 + 4 = 36, and Cr eight further on at 44.
    static int U(const Planes& k, int r, int c) { return k.c[1][(r >> 1) * 16 + (c >> 1)]; }
    static int V(const Planes& k, int r, int c) { return k.c[1][(r >> 1) * 16 + 8 + (c >> 1)]; }
    static int PairU(const Planes& k, int r, int c) { return U(k, r, c); }
    static int PairV(const Planes& k, int r, int c) { return V(k, r, c); }
};

// The same sampling as Shape411 but held in separate blocks, with a fourth component at luma
// resolution. The two are not interchangeable: the shape must match the layout in which the
// inverse DCT left the samples.
struct Shape4114 {
    static constexpr int W = 16, H = 16;
    static int Quad(const SInt16* p, int r, int c) {
        // The block number is twice the lower-half flag plus the right-half flag: row 9, column 3
        // falls in block 2 and reads 2 * 64 + 8 + 3 = 139.
        return p[((r >> 3) * 2 + (c >> 3)) * 64 + (r & 7) * 8 + (c & 7)];
    }
    static int Y(const Planes& k, int r, int c) { return Quad(k.c[0], r, c); }
    static int U(const Planes& k, int r, int c) { return k.c[1][(r >> 1) * 8 + (c >> 1)]; }
    static int V(const Planes& k, int r, int c) { return k.c[2][(r >> 1) * 8 + (c >> 1)]; }
    static int A(const Planes& k, int r, int c) { return Quad(k.c[3], r, c); }
};

// ---- Pixel writers ---------------------------------------------------------------------

enum class Order { ARGB, ABGR, BGRA, RGBA };

// Put takes alpha, red, green and blue in that order for every writer; the template argument alone
// decides where they land. Writing single bytes makes the result independent of host byte order
// and of the alignment of p.
template <Order O>
struct Put32 {
    static constexpr int Bytes = 4;
    static void Put(UInt8* p, UInt8 a, UInt8 r, UInt8 g, UInt8 b) {
        if constexpr (O == Order::ARGB) p[0] = a, p[1] = r, p[2] = g, p[3] = b;
        if constexpr (O == Order::ABGR) p[0] = a, p[1] = b, p[2] = g, p[3] = r;
        if constexpr (O == Order::BGRA) p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        if constexpr (O == Order::RGBA) p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

// Alpha is dropped and the top bit of the pixel stays 0.
struct Put16 {
    static constexpr int Bytes = 2;
    static void Put(UInt8* p, UInt8, UInt8 r, UInt8 g, UInt8 b) {
        // Keeps the top five bits of each channel, without rounding: red 255, green 128, blue 8
        // become 0x7C00 | 0x0200 | 0x0001 = 0x7E01.
        StoreBE16(p, static_cast<UInt16>(((r << 7) & 0x7C00) | ((g << 2) & 0x03E0) | (b >> 3)));
    }
};

// Writes one pixel as an S x S square.
template <class W, int S>
inline void PutScaled(UInt8* d, SInt32 rowBytes, int r, int c, UInt8 a, UInt8 red, UInt8 g, UInt8 b) {
    // r and c count unscaled pixels, so both are multiplied by S. Widening before the
    // multiplication by rowBytes keeps the offset from overflowing 32 bits. With S = 2 and
    // two-byte pixels, row 1, column 3 starts at 2 * rowBytes + 12.
    UInt8* p = d + static_cast<SInt64>(r) * S * rowBytes + c * S * W::Bytes;
    for (int i = 0; i < S; ++i) {
        for (int j = 0; j < S; ++j)
            W::Put(p + static_cast<SInt64>(i) * rowBytes + j * W::Bytes, a, red, g, b);
    }
}

// ---- Families ----------------------------------------------------------------------

// The chroma terms of the R, G and B sums (each sum is Y plus its term), computed once per
// chroma sample.
template <bool Tab>
inline void ChromaTerms(const SInt16* cd, int u, int v, int* r, int* g, int* b) {
    // The arithmetic of RGBSums without Y. Y stands outside the shifts there, so adding it
    // afterwards gives identical sums. In the direct form v = 1000 gives a red term of 1000 + 402
    // = 1402.
    if constexpr (Tab) {
        const int mu = ChromaLevel(u), mv = ChromaLevel(v);
        *r = cd[1536 + mv];
        *g = cd[mu] + cd[512 + mv];
        *b = cd[1024 + mu];
    } else {
        *r = v + ((v * 13173) >> 15);
        *g = (u * -11262 + v * -23406) >> 15;
        *b = u + ((u * 25231) >> 15);
    }
}

// The largest chroma terms of the colour equations in magnitude, direct form (16-bit chroma
// samples) and table form (levels -256..255).
constexpr int kLargestDirectTerm = 32768 + ((32768 * 25231) >> 15);
// A table entry is 32 m times a coefficient, with m at most 256 in magnitude. The factor 2 bounds
// the coefficients: the largest single one is about 1.77 (blue), and the two that green adds come
// to about 1.06.
constexpr int kLargestTableTerm = 32 * 256 * 2;

// 4:2:0 at full size: two rows at a time, a 2x2 square per chroma sample, walking pointers
// (few enough values for the registers). Every sum of a 16-bit sample and a chroma term
// indexes inside the padded derived table, so the bytes are looked up without end checks;
// the table form takes its chroma terms from the padded pairs, without the level clamp.
template <bool Tab, class W>
void ColourToRGB420(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    // Keeps the unchecked lookups below in bounds: the direct form reaches (32768 + 57999) >> 4 =
    // 5672 and the table form 49152 >> 4 = 3072, both under 6144. A larger term or a shorter
    // padding stops the build here.
    static_assert(((32768 + (Tab ? kLargestTableTerm : kLargestDirectTerm)) >> 4) < kJPEGDerivedReach);
    // This has to be the padded derived table; the unchecked indexes would run off a plain
    // 1280-entry one.
    const UInt8* const T = t->fullRange;
    const SInt16* const cd = t->colourDifference;
    // Pointing at the centre lets the signed level be the index. Sample -32768 rounds to level
    // -1024 and 32767 to 1024, the first and last entries, so no sample can miss the table.
    const JPEGChromaTerms* const cbTerms = sJPEGCbTerms.data() + kJPEGChromaTermsCentre;
    const JPEGChromaTerms* const crTerms = sJPEGCrTerms.data() + kJPEGChromaTermsCentre;
    const SInt16* luma = blocks->component[0];
    const SInt16* chroma = blocks->component[1];  // Cb in columns 0-7, Cr in 8-15
    constexpr int B = W::Bytes;
    // Eight passes cover 16 rows: luma moves on by two rows of 16, chroma by one combined row of
    // Cb and Cr.
    for (int row = 0; row < 8; ++row, luma += 32, chroma += 16) {
        UInt8* p0 = d + static_cast<SInt64>(2 * row) * rowBytes;
        UInt8* p1 = p0 + rowBytes;
        const SInt16* y = luma;
        for (int c = 0; c < 8; ++c, y += 2, p0 += 2 * B, p1 += 2 * B) {
            // Pointer-wide, so the sums below serve directly as indexes. They must stay signed,
            // because a negative sum looks up an entry below the centre of T.
            intptr_t cr, cg, cb;
            if constexpr (Tab) {
                const JPEGChromaTerms& u = cbTerms[(intptr_t{chroma[c]} + 16) >> 5];
                const JPEGChromaTerms& v = crTerms[(intptr_t{chroma[c + 8]} + 16) >> 5];
                cr = v.other, cg = u.green + v.green, cb = u.other;
            } else {
                // ChromaTerms writes through int pointers, hence the temporaries. Its direct form
                // does not read cd.
                int tr, tg, tb;
                ChromaTerms<false>(cd, chroma[c], chroma[c + 8], &tr, &tg, &tb);
                cr = tr, cg = tg, cb = tb;
            }
            // The luma raster is 16 wide, so offsets 16 and 17 are the two pixels straight below.
            const intptr_t y00 = y[0], y01 = y[1], y10 = y[16], y11 = y[17];
            W::Put(p0, 255, T[(y00 + cr) >> 4], T[(y00 + cg) >> 4], T[(y00 + cb) >> 4]);
            W::Put(p0 + B, 255, T[(y01 + cr) >> 4], T[(y01 + cg) >> 4], T[(y01 + cb) >> 4]);
            W::Put(p1, 255, T[(y10 + cr) >> 4], T[(y10 + cg) >> 4], T[(y10 + cb) >> 4]);
            W::Put(p1 + B, 255, T[(y11 + cr) >> 4], T[(y11 + cg) >> 4], T[(y11 + cb) >> 4]);
        }
    }
}

// S = 2 doubles the area written in both directions: a 4:2:0 MCU then fills 32x32 destination
// pixels.
template <class Shape, bool Tab, class W, int S = 1>
void ColourToRGB(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    // Full-size 4:2:0 leaves for the specialised loop, while doubled 4:2:0 stays in the general
    // one. Both use the same equations, so a change to either has to be made in the other to keep
    // the two sizes alike.
    if constexpr (std::is_same_v<Shape, Shape411> && S == 1) {
        ColourToRGB420<Tab, W>(d, blocks, rowBytes, t);
        return;
    }
    const UInt8* const T = t->fullRange;
    const SInt16* const cd = t->colourDifference;
    const Planes k(blocks);
    // Chroma is shared by a 2x2 square (4:2:0), a pixel pair (4:2:2) or not at all.
    constexpr int kAcross = Shape::W == 16 ? 2 : 1;
    // With kAcross this gives 1 by 1 for an 8x8 MCU, 2 across and 1 down for 16x8, and 2 by 2 for
    // 16x16.
    constexpr int kDown = Shape::H == 16 ? 2 : 1;
    for (int r = 0; r < Shape::H; r += kDown) {
        for (int c = 0; c < Shape::W; c += kAcross) {
            int cr, cg, cb;
            // Reading chroma at the group's top-left pixel is enough, since the accessors halve
            // the coordinates wherever chroma is subsampled.
            ChromaTerms<Tab>(cd, Shape::U(k, r, c), Shape::V(k, r, c), &cr, &cg, &cb);
            for (int i = 0; i < kDown; ++i) {
                for (int j = 0; j < kAcross; ++j) {
                    const int y = Shape::Y(k, r + i, c + j);
                    // Pin checks the ends itself, so this loop does not lean on the table's
                    // padding.
                    PutScaled<W, S>(d, rowBytes, r + i, c + j, 255, Pin(T, y + cr), Pin(T, y + cg),
                                    Pin(T, y + cb));
                }
            }
        }
    }
}

// Follows component 0 alone. One lookup serves all three channels, which is what the colour
// converters produce for chroma samples of 0, where every term is 0.
template <class W, int S = 1>
void GreyToRGB(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const UInt8* const T = t->fullRange;
    const Planes k(blocks);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const UInt8 g = Pin(T, ShapeOne::Y(k, r, c));
            PutScaled<W, S>(d, rowBytes, r, c, 255, g, g, g);
        }
    }
}

// The 4:2:2 pixel formats: a pair of pixels per 4 bytes.
enum class YUV422 { TwoVuy, Yuvs, Yuvu };

// The tables of one 4:2:2 format, read once per call.
template <YUV422 F>
struct Tables422 {
    // Yuvu is the full-range format: luma through the derived table, chroma through the plain
    // clamp. The other two take both from the video-range tables.
    const UInt8* luma;
    const UInt8* chroma;
    explicit Tables422(const ConversionTables* t)
        : luma(F == YUV422::Yuvu ? t->fullRange : t->videoLuma),
          chroma(F == YUV422::Yuvu ? t->unsignedClamp : t->videoChroma) {}
    UInt8 Luma(int y) const { return Pin(luma, y); }
    UInt8 Chroma(int c) const {
        // Flipping the top bit turns a byte centred on 128 into a signed one centred on 0: 128
        // becomes 0, 0 becomes 0x80 (-128), 255 becomes 0x7F (127). Pin matches the centre of
        // unsignedClamp as PinChroma matches that of videoChroma.
        if constexpr (F == YUV422::Yuvu) return Pin(chroma, c) ^ 0x80;
        return PinChroma(chroma, c);
    }
};

template <YUV422 F>
inline void PutPair(UInt8* p, UInt8 y0, UInt8 y1, UInt8 cb, UInt8 cr) {
    // Yuvs and Yuvu share the second byte order and differ just in the values placed there.
    if constexpr (F == YUV422::TwoVuy) {
        const UInt8 px[4] = {cb, y0, cr, y1};
        // Copying a finished group of four bytes puts no alignment demand on p.
        std::memcpy(p, px, 4);
    } else {
        const UInt8 px[4] = {y0, cb, y1, cr};
        std::memcpy(p, px, 4);
    }
}

template <class Shape, YUV422 F>
void ColourTo422(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const Tables422<F> tab(t);
    const Planes k(blocks);
    // Rows are handled singly, so with 4:2:0 two successive rows repeat the same chroma row;
    // nothing is averaged vertically.
    for (int r = 0; r < Shape::H; ++r) {
        UInt8* p = d + static_cast<SInt64>(r) * rowBytes;
        // Stepping by two keeps c even, which PairU and PairV depend on.
        for (int c = 0; c < Shape::W; c += 2, p += 4)
            PutPair<F>(p, tab.Luma(Shape::Y(k, r, c)), tab.Luma(Shape::Y(k, r, c + 1)),
                       tab.Chroma(Shape::PairU(k, r, c)), tab.Chroma(Shape::PairV(k, r, c)));
    }
}

// Grey to 4:2:2: neutral chroma (0x80, or 0 in the signed form).
template <YUV422 F>
void GreyTo422(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const Tables422<F> tab(t);
    const Planes k(blocks);
    // These are the bytes that Tables422::Chroma yields for a sample of 0; in the signed form, 128
    // ^ 0x80 = 0.
    const UInt8 neutral = F == YUV422::Yuvu ? 0 : 0x80;
    for (int r = 0; r < 8; ++r) {
        UInt8* p = d + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; c += 2, p += 4)
            PutPair<F>(p, tab.Luma(ShapeOne::Y(k, r, c)), tab.Luma(ShapeOne::Y(k, r, c + 1)), neutral,
                       neutral);
    }
}

// 'r408' (A Y Cb Cr) and 'v408' (Cb Y Cr A) keep each pixel's own chroma.
template <bool R408>
inline void Put408(UInt8* p, const ConversionTables* t, int y, int cb, int cr, bool grey) {
    const UInt8 Y = Pin(t->videoLuma, y);
    // With grey set, cb and cr are ignored, so callers may pass anything for them.
    const UInt8 Cb = grey ? 0x80 : PinChroma(t->videoChroma, cb);
    const UInt8 Cr = grey ? 0x80 : PinChroma(t->videoChroma, cr);
    // The alpha byte is a constant in both layouts: 255 in front or 235 at the end. No component
    // supplies it.
    if constexpr (R408) {
        p[0] = 255, p[1] = Y, p[2] = Cb, p[3] = Cr;
    } else {
        p[0] = Cb, p[1] = Y, p[2] = Cr, p[3] = 235;
    }
}

// There is no pairing as in 4:2:2: chroma is asked for at every pixel, and the shape repeats a
// subsampled value over the two or four pixels it covers.
template <class Shape, bool R408>
void ColourTo408(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const Planes k(blocks);
    for (int r = 0; r < Shape::H; ++r) {
        UInt8* p = d + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < Shape::W; ++c, p += 4)
            Put408<R408>(p, t, Shape::Y(k, r, c), Shape::U(k, r, c), Shape::V(k, r, c), false);
    }
}

template <bool R408>
void GreyTo408(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const Planes k(blocks);
    for (int r = 0; r < 8; ++r) {
        UInt8* p = d + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c, p += 4)
            Put408<R408>(p, t, ShapeOne::Y(k, r, c), 0, 0, true);
    }
}

// A, Y, Cb, Cr at full range; alpha from the fourth component, or 0 without one.
template <class Shape, bool Alpha>
void ColourToAYCC(UInt8* d, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t) {
    const Planes k(blocks);
    const UInt8* T = t->fullRange;
    for (int r = 0; r < Shape::H; ++r) {
        UInt8* p = d + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < Shape::W; ++c, p += 4) {
            if constexpr (Alpha) {
                // Alpha goes through the plain clamp instead of the derived table, so gamma
                // correction never alters it.
                p[0] = Pin(t->unsignedClamp, Shape::A(k, r, c));
            } else {
                // The fourth pointer is not followed in this form, so three components suffice.
                p[0] = 0;
            }
            p[1] = Pin(T, Shape::Y(k, r, c)), p[2] = Pin(T, Shape::U(k, r, c)),
            p[3] = Pin(T, Shape::V(k, r, c));
        }
    }
}

}  // namespace

// Gives a template instance a named function with the JPEGConverterProc signature. The macro is
// variadic because the commas between template arguments would otherwise split them into separate
// macro arguments; __VA_ARGS__ joins them again.
#define JPEG_MEMBER(name, ...)                                                    \
    void name(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes, \
              const ConversionTables* t) {                                        \
        __VA_ARGS__(destination, blocks, rowBytes, t);                            \
    }

// What a member does is fixed by its template arguments: the shape, table or direct chroma terms,
// the pixel writer, and the scale, which is 1 when left out. Members without a shape read luma
// alone.
JPEG_MEMBER(yto16BERGBOne, GreyToRGB<Put16>)
JPEG_MEMBER(yuvto16BERGBOne, ColourToRGB<ShapeOne, false, Put16>)
JPEG_MEMBER(yuvto16BERGBTabOne, ColourToRGB<ShapeOne, true, Put16>)
JPEG_MEMBER(yuvto16BERGBOne2x, ColourToRGB<ShapeOne, false, Put16, 2>)
JPEG_MEMBER(yuvto16BERGB2111Tab, ColourToRGB<Shape2111, true, Put16>)
JPEG_MEMBER(yuvto16BERGB2111Tab2x, ColourToRGB<Shape2111, true, Put16, 2>)
JPEG_MEMBER(yuvto16BERGB, ColourToRGB<Shape411, false, Put16>)
JPEG_MEMBER(yuvto16BERGBTab, ColourToRGB<Shape411, true, Put16>)
JPEG_MEMBER(yuvto16BERGB2x, ColourToRGB<Shape411, false, Put16, 2>)
JPEG_MEMBER(yuvto16BERGBTab2x, ColourToRGB<Shape411, true, Put16, 2>)

#define JPEG_32_MEMBERS(O)                                                        \
    JPEG_MEMBER(yto32##O##One, GreyToRGB<Put32<Order::O>>)                        \
    JPEG_MEMBER(yuvto32##O##One, ColourToRGB<ShapeOne, false, Put32<Order::O>>)   \
    JPEG_MEMBER(yuvto32##O##2111, ColourToRGB<Shape2111, false, Put32<Order::O>>) \
    JPEG_MEMBER(yuvto32##O, ColourToRGB<Shape411, false, Put32<Order::O>>)        \
    JPEG_MEMBER(yuvto32##O##Tab, ColourToRGB<Shape411, true, Put32<Order::O>>)
JPEG_32_MEMBERS(ARGB)
JPEG_32_MEMBERS(ABGR)
JPEG_32_MEMBERS(BGRA)
JPEG_32_MEMBERS(RGBA)
#undef JPEG_32_MEMBERS

void ytogreyOnePin(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                   const ConversionTables* t) {
    // One byte per pixel, stored inverted: a table value of 0 is written as 255 and 200 as 55.
    const Planes k(blocks);
    for (int r = 0; r < 8; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c)
            p[c] = static_cast<UInt8>(255 - Pin(t->fullRange, ShapeOne::Y(k, r, c)));
    }
}

// In the YUV422 names a final U or UOne selects Yuvs, with chroma centred on 128, and S or SOne
// selects Yuvu, with signed chroma and full-range luma.
JPEG_MEMBER(yto2vuyOne, GreyTo422<YUV422::TwoVuy>)
JPEG_MEMBER(ytoYUV422UOne, GreyTo422<YUV422::Yuvs>)
JPEG_MEMBER(ytoYUV422SOne, GreyTo422<YUV422::Yuvu>)
JPEG_MEMBER(yuvto2vuyOne, ColourTo422<ShapeOne, YUV422::TwoVuy>)
JPEG_MEMBER(yuvtoYUV422UOne, ColourTo422<ShapeOne, YUV422::Yuvs>)
JPEG_MEMBER(yuvtoYUV422SOne, ColourTo422<ShapeOne, YUV422::Yuvu>)
JPEG_MEMBER(yuv422to2vuy, ColourTo422<Shape2111, YUV422::TwoVuy>)
JPEG_MEMBER(yuv422toYUV422U, ColourTo422<Shape2111, YUV422::Yuvs>)
JPEG_MEMBER(yuv422toYUV422S, ColourTo422<Shape2111, YUV422::Yuvu>)
JPEG_MEMBER(yuv411to2vuy, ColourTo422<Shape411, YUV422::TwoVuy>)
JPEG_MEMBER(yuv411toYUV422U, ColourTo422<Shape411, YUV422::Yuvs>)
JPEG_MEMBER(yuv411toYUV422S, ColourTo422<Shape411, YUV422::Yuvu>)

JPEG_MEMBER(ytoR408One, GreyTo408<true>)
JPEG_MEMBER(ytoV408One, GreyTo408<false>)
JPEG_MEMBER(yuvtoR408One, ColourTo408<ShapeOne, true>)
JPEG_MEMBER(yuvtoV408One, ColourTo408<ShapeOne, false>)
JPEG_MEMBER(yuv422toR408, ColourTo408<Shape2111, true>)
JPEG_MEMBER(yuv422toV408, ColourTo408<Shape2111, false>)
JPEG_MEMBER(yuv411toR408, ColourTo408<Shape411, true>)
JPEG_MEMBER(yuv411toV408, ColourTo408<Shape411, false>)

JPEG_MEMBER(YCbCr411To32AYCbCrTabB, ColourToAYCC<Shape411, false>)
JPEG_MEMBER(YCbCrA4114To32AYCbCrTabB, ColourToAYCC<Shape4114, true>)
JPEG_MEMBER(YCbCrATo32AYCbCrTabB, ColourToAYCC<ShapeOne, true>)

#undef JPEG_MEMBER

void YCbCrA4114To32ARGBTabAB(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                             const ConversionTables* t) {
    // The separate-block 4:2:0 shape supplies the samples, so all four components must be present,
    // the fourth at luma resolution.
    const Planes k(blocks);
    const UInt8* T = t->fullRange;
    for (int r = 0; r < 16; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 16; ++c, p += 4) {
            int R, G, B;
            // Chroma is looked up again for every pixel, although four neighbours share the same
            // samples.
            RGBSums<true>(t, Shape4114::Y(k, r, c), Shape4114::U(k, r, c), Shape4114::V(k, r, c), &R, &G, &B);
            p[0] = Pin(t->unsignedClamp, Shape4114::A(k, r, c));
            // The complement is taken after the lookup, so clamping and gamma act on the
            // uninverted sum: 200 from the table is stored as 55. The alpha byte above is not
            // inverted.
            p[1] = static_cast<UInt8>(255 - Pin(T, R));
            p[2] = static_cast<UInt8>(255 - Pin(T, G));
            p[3] = static_cast<UInt8>(255 - Pin(T, B));
        }
    }
}

// Only the fourth byte is inverted. If the table gives 200 for all three sums and for the fourth
// sample, the pixel is 200, 200, 200, 55.
void YCbCrKto32CMYK(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                    const ConversionTables* t) {
    const Planes k(blocks);
    const UInt8* T = t->fullRange;
    for (int r = 0; r < 8; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c, p += 4) {
            int R, G, B;
            RGBSums<true>(t, ShapeOne::Y(k, r, c), ShapeOne::U(k, r, c), ShapeOne::V(k, r, c), &R, &G, &B);
            p[0] = Pin(T, R), p[1] = Pin(T, G), p[2] = Pin(T, B);
            p[3] = static_cast<UInt8>(255 - Pin(T, ShapeOne::A(k, r, c)));
        }
    }
}

// Plain CMYK as 'cmyk' holds it, as the YCCK member writes it: each stored value inverted.
void CMYKto32CMYK(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                  const ConversionTables* t) {
    const Planes k(blocks);
    const UInt8* T = t->fullRange;
    for (int r = 0; r < 8; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c, p += 4) {
            // No colour equations are involved: all four planes go through the same table and
            // complement, so each of the four pointers must be valid.
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<UInt8>(255 - Pin(T, k.c[i][r * 8 + c]));
        }
    }
}

void GrayATo32ARGBTabB(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                       const ConversionTables* t) {
    const Planes k(blocks);
    for (int r = 0; r < 8; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c, p += 4) {
            const UInt8 g = Pin(t->fullRange, ShapeOne::Y(k, r, c));
            // Alpha is the second component of a two-component image, so it is read from plane 1
            // and not through ShapeOne::A, which reads plane 3. It bypasses the derived table, and
            // with it gamma.
            p[0] = Pin(t->unsignedClamp, k.c[1][r * 8 + c]);
            p[1] = p[2] = p[3] = g;
        }
    }
}

void RGBTo32ARGBTabB(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                     const ConversionTables* t) {
    const Planes k(blocks);
    const UInt8* T = t->fullRange;
    for (int r = 0; r < 8; ++r) {
        UInt8* p = destination + static_cast<SInt64>(r) * rowBytes;
        for (int c = 0; c < 8; ++c, p += 4) {
            p[0] = 255;
            // The accessors Y, U and V merely fetch planes 0, 1 and 2, which hold red, green and
            // blue here, so the samples go to the table without any chroma terms.
            p[1] = Pin(T, ShapeOne::Y(k, r, c));
            p[2] = Pin(T, ShapeOne::U(k, r, c));
            p[3] = Pin(T, ShapeOne::V(k, r, c));
        }
    }
}
