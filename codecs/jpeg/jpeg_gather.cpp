// Pixel gathering for the compressor: one MCU of source pixels into blocks of samples equal to
// 2 x (level - 128), luma blocks first, then Cb and Cr; one gatherer per source format and MCU
// shape, chosen once per image (sendBlockSetup), with vector twins where the rows allow them.
#include <array>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_encode_kernels.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Products of each byte value with the conversion weights, scaled by 65536. Chroma columns 0 and 1
// are the green and red weights of Cb, columns 2 and 3 the green and blue weights of Cr. Each
// chroma pair adds up to 65536, so a grey pixel gets exactly zero chroma.
constexpr JPEGRGB2YUVTables MakeRGB2YUV() {
    JPEGRGB2YUVTables t{};
    for (SInt32 v = 0; v < 256; ++v) {
        t.r[v] = v * 19589;
        t.gb[v][0] = v * 38443;
        t.gb[v][1] = v * 7497;
        t.chroma[v][0] = v * 43424;
        t.chroma[v][1] = v * 22112;
        t.chroma[v][2] = v * 54880;
        t.chroma[v][3] = v * 10656;
    }
    return t;
}

// Rounds towards minus infinity for a positive `b`, where plain division would round towards zero:
// FloorDiv(-7, 2) is -4, not -3.
constexpr SInt32 FloorDiv(SInt32 a, SInt32 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Stretches video-range luma to full range: 16 becomes -256 and 235 becomes 254. Bytes outside
// that range are not clamped, so 255 becomes 300.
constexpr std::array<SInt16, 272> MakeLumaMap() {
    std::array<SInt16, 272> t{};
    for (SInt32 v = 0; v < 256; ++v) {
        // Nearest integer of ((v - 16) x 255 - 128 x 219) / 219; no value falls on a half.
        const SInt32 num = (v - 16) * 255 - 128 * 219;
        t[v] = static_cast<SInt16>(2 * FloorDiv(2 * num + 219, 2 * 219));
    }
    // Sixteen extra entries repeat the last one because R408 looks up v + 16, which reaches index
    // 271.
    for (int v = 256; v < 272; ++v)
        t[v] = t[255];
    return t;
}

constexpr std::array<SInt16, 256> MakeChromaMap() {
    std::array<SInt16, 256> t{};
    for (SInt32 v = 0; v < 256; ++v)
        t[v] = static_cast<SInt16>(2 * FloorDiv((v - 128) * 255, 224));
    return t;
}

constexpr auto kLumaMap = MakeLumaMap();
constexpr auto kChromaMap = MakeChromaMap();

const auto& T = rgb2yuvTables;
const SInt16* const kL = kLumaMap.data();
const SInt16* const kC = kChromaMap.data();

// Half-level luma: ((R x 19589 + G x 38443 + B x 7497 + 16384) >> 15) - 256.
inline SInt16 LumaHalf(const UInt8* p) {
    // Shifting by 15 instead of 16 leaves the level doubled, which keeps a half-level of
    // precision. White gives (255 x 65529 + 16384) >> 15 = 510, and less 256 that is 254. Byte 0
    // of the pixel is not read.
    return static_cast<SInt16>(((T.r[p[1]] + T.gb[p[2]][0] + T.gb[p[3]][1] + 16384) >> 15) - 256);
}
// The result is already on the doubled scale, centred on 0: pure blue gives 255 and pure yellow
// -255. No offset or further doubling is needed.
inline SInt32 Cb(SInt32 r, SInt32 g, SInt32 b) {
    return (b * 65536 - T.chroma[g][0] - T.chroma[r][1] + 32768) >> 16;
}
inline SInt32 Cr(SInt32 r, SInt32 g, SInt32 b) {
    return (r * 65536 - T.chroma[g][2] - T.chroma[b][3] + 32768) >> 16;
}

// The luma of an 8 x 8 area of 4-byte pixels into one block, by a per-pixel rule.
template <typename F>
inline void Luma8x8(const UInt8* s, SInt32 rb, SInt16* out, F luma) {
    for (int y = 0; y < 8; ++y, s += rb, out += 8)
        for (int x = 0; x < 8; ++x)
            out[x] = luma(s + 4 * x);
}

}  // namespace

const JPEGRGB2YUVTables rgb2yuvTables = MakeRGB2YUV();
// A plain array cannot be initialised from a std::array, so the macros spell out the entries of
// kLumaMap: four runs of 64, then the 16 repeated ones.
const SInt16 mapFromITU601LumaToCoefficient[272] = {
#define L(i) kLumaMap[i]
#define L8(i) L(i), L(i + 1), L(i + 2), L(i + 3), L(i + 4), L(i + 5), L(i + 6), L(i + 7)
#define L64(i) L8(i), L8(i + 8), L8(i + 16), L8(i + 24), L8(i + 32), L8(i + 40), L8(i + 48), L8(i + 56)
    L64(0), L64(64), L64(128), L64(192), L8(256), L8(264)};
// L8 and L64 expand L where they are used, so redefining L alone makes them read kChromaMap.
const SInt16 mapFromITU601ChromaToCoefficient[256] = {
#undef L
#define L(i) kChromaMap[i]
    L64(0), L64(64), L64(128), L64(192)};
#undef L
#undef L8
#undef L64

// ---- 32-bit sources ---------------------------------------------------------------------------

void PixelsToY_grey_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    // Grey bytes run from white to black here: 0 becomes 254 and 255 becomes -256.
    for (int y = 0; y < 8; ++y, s += rb, b += 8)
        for (int x = 0; x < 8; ++x)
            b[x] = static_cast<SInt16>(2 * (127 - s[x]));
}

void PixelsToY_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Luma8x8(s, rb, b, [](const UInt8* p) {
        // Rounds to a whole level before doubling, so the samples are always even, unlike those of
        // LumaHalf. For R = 2, G = B = 0 this gives -254 where LumaHalf gives -255. A grey and a
        // colour encoding of the same pixels can therefore differ slightly in luma.
        SInt32 y = (T.r[p[1]] + T.gb[p[2]][0] + T.gb[p[3]][1] + 32768) >> 16;
        y = y > 255 ? 255 : y;
        return static_cast<SInt16>(2 * y - 256);
    });
}

void PixelsToYUV_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 64;
    SInt16* cr = b + 128;
    for (int y = 0; y < 8; ++y, s += rb) {
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 4 * x;
            b[8 * y + x] = LumaHalf(p);
            cb[8 * y + x] = static_cast<SInt16>(Cb(p[1], p[2], p[3]));
            cr[8 * y + x] = static_cast<SInt16>(Cr(p[1], p[2], p[3]));
        }
    }
}

void PixelsToYUV_argb_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 128;
    SInt16* cr = b + 192;
    for (int y = 0; y < 8; ++y, s += rb) {
        // x >> 3 picks the left or right luma block and x & 7 the column in it: x = 11, y = 2
        // lands at 64 + 16 + 3 = 83.
        for (int x = 0; x < 16; ++x)
            b[(x >> 3) * 64 + 8 * y + (x & 7)] = LumaHalf(s + 4 * x);
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 8 * x;
            // Chroma is computed and rounded for each of the two pixels and then averaged with
            // halves going up. The 16 x 16 gatherer averages the colours first, so the two are not
            // interchangeable bit for bit.
            const SInt32 b0 = Cb(p[1], p[2], p[3]), b1 = Cb(p[5], p[6], p[7]);
            const SInt32 r0 = Cr(p[1], p[2], p[3]), r1 = Cr(p[5], p[6], p[7]);
            cb[8 * y + x] = static_cast<SInt16>((b0 + b1 + 1) >> 1);
            cr[8 * y + x] = static_cast<SInt16>((r0 + r1 + 1) >> 1);
        }
    }
}

void PixelsToYUV_argb_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 256;
    SInt16* cr = b + 320;
    for (int y = 0; y < 16; ++y) {
        // Widened before the multiplication so that a large row stride cannot overflow 32 bits.
        const UInt8* row = s + static_cast<SInt64>(y) * rb;
        // The four luma blocks lie in the order top left, top right, bottom left, bottom right. x
        // = 9, y = 10 falls in block 3, at 192 + 16 + 1 = 209.
        for (int x = 0; x < 16; ++x)
            b[((y >> 3) * 2 + (x >> 3)) * 64 + 8 * (y & 7) + (x & 7)] = LumaHalf(row + 4 * x);
    }
    for (int y = 0; y < 8; ++y) {
        const UInt8* r0 = s + static_cast<SInt64>(2 * y) * rb;
        const UInt8* r1 = r0 + rb;
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = r0 + 8 * x;
            const UInt8* q = r1 + 8 * x;
            const SInt32 sr = p[1] + p[5] + q[1] + q[5];
            const SInt32 sg = p[2] + p[6] + q[2] + q[6];
            const SInt32 sb = p[3] + p[7] + q[3] + q[7];
            // The weight tables have 256 entries, so a sum of four bytes must be brought back to a
            // rounded mean before it can index them; the largest, (1020 + 2) >> 2, is 255.
            const SInt32 ar = (sr + 2) >> 2, ag = (sg + 2) >> 2, ab = (sb + 2) >> 2;
            // The leading colour needs no table and keeps its fraction: a blue sum of 10 times
            // 16384 equals 2.5 x 65536. The other two colours enter as rounded means.
            cb[8 * y + x] =
                static_cast<SInt16>((sb * 16384 - T.chroma[ag][0] - T.chroma[ar][1] + 32768) >> 16);
            cr[8 * y + x] =
                static_cast<SInt16>((sr * 16384 - T.chroma[ag][2] - T.chroma[ab][3] + 32768) >> 16);
        }
    }
}

// ---- 2-byte YUV sources ---------------------------------------------------------------------

namespace {

// Byte positions of Y0, Cb, Y1, Cr in a pixel pair, and the luma and chroma rules.
struct YUVS {
    static constexpr int y0 = 0, cb = 1, y1 = 2, cr = 3;
    static SInt16 Y(UInt8 v) { return kL[v]; }
    static SInt32 C(UInt8 v) { return v; }
    static SInt16 CMap(SInt32 v) { return kC[v]; }
    // Mean of two chroma bytes from neighbouring rows, halves up, taken before the range map: 100
    // and 103 give 102, which maps to -60.
    static SInt32 Pair(SInt32 a, SInt32 b) { return (a + b + 1) >> 1; }
};
// Only the byte positions are redeclared. They hide those of the base when reached through F::,
// while the luma and chroma rules are inherited.
struct TWOVUY : YUVS {
    static constexpr int cb = 0, y0 = 1, cr = 2, y1 = 3;
};
// Luma is taken as full range and chroma as signed bytes, so neither goes through the maps. A
// chroma byte of 0xF0 is -16.
struct YUVU {
    static constexpr int y0 = 0, cb = 1, y1 = 2, cr = 3;
    static SInt16 Y(UInt8 v) { return static_cast<SInt16>(2 * v - 256); }
    static SInt32 C(UInt8 v) { return static_cast<SInt8>(v); }
    static SInt16 CMap(SInt32 v) { return static_cast<SInt16>(v); }
    // The sum already has the doubled scale of the samples, which is why CMap has nothing left to
    // do but cast.
    static SInt32 Pair(SInt32 a, SInt32 b) { return a + b; }  // twice the mean of the signed values
};

template <typename F>
void Pairs16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 128;
    SInt16* cr = b + 192;
    for (int y = 0; y < 8; ++y, s += rb) {
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 4 * x;
            // x counts pixel pairs, so four of them fill one block row. Pair 5 holds pixels 10 and
            // 11, which go to columns 2 and 3 of the second luma block.
            SInt16* luma = b + (x >> 2) * 64 + 8 * y + 2 * (x & 3);
            luma[0] = F::Y(p[F::y0]);
            luma[1] = F::Y(p[F::y1]);
            // The two pixels of a pair share one Cb and one Cr, so this shape needs no averaging.
            cb[8 * y + x] = F::CMap(F::C(p[F::cb]));
            cr[8 * y + x] = F::CMap(F::C(p[F::cr]));
        }
    }
}

// YUVU keeps its chroma at twice the signed byte.
template <>
void Pairs16x8<YUVU>(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 128;
    SInt16* cr = b + 192;
    for (int y = 0; y < 8; ++y, s += rb) {
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 4 * x;
            SInt16* luma = b + (x >> 2) * 64 + 8 * y + 2 * (x & 3);
            luma[0] = YUVU::Y(p[0]);
            luma[1] = YUVU::Y(p[2]);
            // Doubled here because YUVU gets its scale from Pair, which a single row never calls;
            // the generic body would store half the value. The byte 0xF0 is stored as -32.
            cb[8 * y + x] = static_cast<SInt16>(2 * YUVU::C(p[1]));
            cr[8 * y + x] = static_cast<SInt16>(2 * YUVU::C(p[3]));
        }
    }
}

template <typename F>
void Pairs16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    SInt16* cb = b + 256;
    SInt16* cr = b + 320;
    for (int y = 0; y < 16; ++y) {
        const UInt8* row = s + static_cast<SInt64>(y) * rb;
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = row + 4 * x;
            SInt16* luma = b + ((y >> 3) * 2 + (x >> 2)) * 64 + 8 * (y & 7) + 2 * (x & 3);
            luma[0] = F::Y(p[F::y0]);
            luma[1] = F::Y(p[F::y1]);
        }
    }
    // Chroma is already halved across in the source, so only rows 2y and 2y + 1 are combined.
    for (int y = 0; y < 8; ++y) {
        const UInt8* r0 = s + static_cast<SInt64>(2 * y) * rb;
        const UInt8* r1 = r0 + rb;
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = r0 + 4 * x;
            const UInt8* q = r1 + 4 * x;
            cb[8 * y + x] = F::CMap(F::Pair(F::C(p[F::cb]), F::C(q[F::cb])));
            cr[8 * y + x] = F::CMap(F::Pair(F::C(p[F::cr]), F::C(q[F::cr])));
        }
    }
}

// ---- 4-byte YUV sources -----------------------------------------------------------------------

struct R408 {
    static constexpr int y = 1, cb = 2, cr = 3;
    // This luma has its black at 0, and adding 16 moves it to where the map expects it: 0 reads
    // entry 16 (-256) and 219 reads entry 235 (254). Bytes above 239 read the repeated tail.
    static SInt16 Y(UInt8 v) { return kL[v + 16]; }
};
// Uses video-range luma as it stands. Byte 3 of the pixel is not read.
struct V408 {
    static constexpr int cb = 0, y = 1, cr = 2;
    static SInt16 Y(UInt8 v) { return kL[v]; }
};

template <typename F>
void Quad8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 4 * x;
            b[8 * y + x] = F::Y(p[F::y]);
            b[64 + 8 * y + x] = kC[p[F::cb]];
            b[128 + 8 * y + x] = kC[p[F::cr]];
        }
    }
}

template <typename F>
void Quad16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        for (int x = 0; x < 16; ++x)
            b[(x >> 3) * 64 + 8 * y + (x & 7)] = F::Y(s[4 * x + F::y]);
        for (int x = 0; x < 8; ++x) {
            const UInt8* p = s + 8 * x;
            // The raw bytes are averaged first and mapped once, so the map's rounding is applied a
            // single time.
            b[128 + 8 * y + x] = kC[(p[F::cb] + p[4 + F::cb] + 1) >> 1];
            b[192 + 8 * y + x] = kC[(p[F::cr] + p[4 + F::cr] + 1) >> 1];
        }
    }
}

template <typename F>
void Quad16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 16; ++y) {
        const UInt8* row = s + static_cast<SInt64>(y) * rb;
        for (int x = 0; x < 16; ++x)
            b[((y >> 3) * 2 + (x >> 3)) * 64 + 8 * (y & 7) + (x & 7)] = F::Y(row[4 * x + F::y]);
    }
    for (int y = 0; y < 8; ++y) {
        const UInt8* p = s + static_cast<SInt64>(2 * y) * rb;
        const UInt8* q = p + rb;
        // Both row pointers advance by two pixels, and each 2 x 2 square yields one Cb and one Cr.
        // Bytes 128, 128, 129 and 129 average to (514 + 2) >> 2 = 129, which maps to 2.
        for (int x = 0; x < 8; ++x, p += 8, q += 8) {
            b[256 + 8 * y + x] = kC[(p[F::cb] + p[4 + F::cb] + q[F::cb] + q[4 + F::cb] + 2) >> 2];
            b[320 + 8 * y + x] = kC[(p[F::cr] + p[4 + F::cr] + q[F::cr] + q[4 + F::cr] + 2) >> 2];
        }
    }
}

}  // namespace

// These plain functions give each template instance a name of its own, which sendBlockSetup
// selects and kJPEGGatherers lists.
void PixelsToYUV_yuvs_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x8<YUVS>(s, b, rb);
}
void PixelsToYUV_yuvs_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x16<YUVS>(s, b, rb);
}
void PixelsToYUV_yuvu_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x8<YUVU>(s, b, rb);
}
void PixelsToYUV_yuvu_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x16<YUVU>(s, b, rb);
}
void PixelsToYUV_2vuy_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x8<TWOVUY>(s, b, rb);
}
void PixelsToYUV_2vuy_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Pairs16x16<TWOVUY>(s, b, rb);
}
void PixelsToYUV_r408_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad8x8<R408>(s, b, rb);
}
void PixelsToYUV_r408_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x8<R408>(s, b, rb);
}
void PixelsToYUV_r408_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x16<R408>(s, b, rb);
}
void PixelsToYUV_v408_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad8x8<V408>(s, b, rb);
}
void PixelsToYUV_v408_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x8<V408>(s, b, rb);
}
void PixelsToYUV_v408_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x16<V408>(s, b, rb);
}

#if !(defined(__x86_64__) || defined(__i386__))
// The twins exist for x86 alone; elsewhere the table holds null in their place.
#define VEC(name) nullptr
#else
#define VEC(name) vec_##name
#endif
// Each row gives the name, the scalar gatherer, its vector twin or null, the MCU width and height,
// the bytes per pixel and the blocks written. AcceleratePixelsToYUV uses the row number as the
// index into the kernels' own gatherer list, so the order of rows must match that list.
const JPEGGathererTwin kJPEGGatherers[kJPEGGathererCount] = {
    {"grey_8x8", PixelsToY_grey_8x8, nullptr, 8, 8, 1, 1},
    {"Y_argb_8x8", PixelsToY_argb_8x8, VEC(PixelsToY_argb_8x8), 8, 8, 4, 1},
    {"argb_8x8", PixelsToYUV_argb_8x8, VEC(PixelsToYUV_argb_8x8), 8, 8, 4, 3},
    {"argb_16x8", PixelsToYUV_argb_16x8, VEC(PixelsToYUV_argb_16x8), 16, 8, 4, 4},
    {"argb_16x16", PixelsToYUV_argb_16x16, VEC(PixelsToYUV_argb_16x16), 16, 16, 4, 6},
    {"yuvs_16x8", PixelsToYUV_yuvs_16x8, nullptr, 16, 8, 2, 4},
    {"yuvs_16x16", PixelsToYUV_yuvs_16x16, nullptr, 16, 16, 2, 6},
    {"yuvu_16x8", PixelsToYUV_yuvu_16x8, nullptr, 16, 8, 2, 4},
    {"yuvu_16x16", PixelsToYUV_yuvu_16x16, nullptr, 16, 16, 2, 6},
    {"2vuy_16x8", PixelsToYUV_2vuy_16x8, VEC(PixelsToYUV_2vuy_16x8), 16, 8, 2, 4},
    {"2vuy_16x16", PixelsToYUV_2vuy_16x16, VEC(PixelsToYUV_2vuy_16x16), 16, 16, 2, 6},
    {"r408_8x8", PixelsToYUV_r408_8x8, VEC(PixelsToYUV_r408_8x8), 8, 8, 4, 3},
    {"r408_16x8", PixelsToYUV_r408_16x8, VEC(PixelsToYUV_r408_16x8), 16, 8, 4, 4},
    {"r408_16x16", PixelsToYUV_r408_16x16, VEC(PixelsToYUV_r408_16x16), 16, 16, 4, 6},
    {"v408_8x8", PixelsToYUV_v408_8x8, VEC(PixelsToYUV_v408_8x8), 8, 8, 4, 3},
    {"v408_16x8", PixelsToYUV_v408_16x8, VEC(PixelsToYUV_v408_16x8), 16, 8, 4, 4},
    {"v408_16x16", PixelsToYUV_v408_16x16, VEC(PixelsToYUV_v408_16x16), 16, 16, 4, 6},
};
#undef VEC

// Any format not named here counts as one byte per pixel, so sendBlockSetup treats it as grey
// samples, or refuses it for a colour image.
int JPEGSourceBytesPerPixel(OSType f) {
    if (f == 32 || f == FourCC("r408") || f == FourCC("v408")) return 4;
    if (f == FourCC("yuvs") || f == FourCC("yuvu") || f == FourCC("2vuy")) return 2;
    return 1;
}

// Chooses the gatherer, block counts and multipliers of one image. For colour, mcuSampling must be
// set beforehand. On an error some of these fields have already changed but `gatherer` keeps its
// old value, so the state must not be used to encode.
VYStatus sendBlockSetup(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, OSType f, bool grey) {
    JPEGEncoderState& e = g->enc;
    const int bpp = JPEGSourceBytesPerPixel(f);
    const bool twoByte = bpp == 2;
    const bool r408 = f == FourCC("r408"), v408 = f == FourCC("v408");
    JPEGGatherProc proc = nullptr;
    e.lumaMultipliers = &g->quantTables[0];
    e.chromaMultipliers = &g->quantTables[1];
    if (grey) {
        // Grey output ignores mcuSampling and uses one 8 x 8 block per MCU. The YUV formats,
        // 2-byte or 4-byte, match neither case and end in kErrParam.
        proc = bpp == 4 && !r408 && !v408 ? PixelsToY_argb_8x8 : bpp == 1 ? PixelsToY_grey_8x8 : nullptr;
        e.lumaBlocks = 1;
        e.chromaBlocks = 0;
        e.chromaMultipliers = nullptr;
        if (proc == nullptr) return kErrParam;
    } else {
        // The colour gatherers read 4-byte pixels, or 2-byte pairs for the 4:2:x shapes.
        if (bpp == 1) return kErrParam;
        switch (e.mcuSampling) {
            case 0x11:
                // A 2-byte pixel pair shares its chroma, so there is no gatherer with a chroma
                // sample for every pixel.
                if (twoByte) return kErrCodecUnsupportedSampling;
                proc = r408 ? PixelsToYUV_r408_8x8 : v408 ? PixelsToYUV_v408_8x8 : PixelsToYUV_argb_8x8;
                e.lumaBlocks = 1;
                break;
            case 0x21:
                // The last choice is reached by 32-bit pixels only, since one-byte formats were
                // refused above and the others are named.
                proc = f == FourCC("yuvs")   ? PixelsToYUV_yuvs_16x8
                       : f == FourCC("yuvu") ? PixelsToYUV_yuvu_16x8
                       : f == FourCC("2vuy") ? PixelsToYUV_2vuy_16x8
                       : v408                ? PixelsToYUV_v408_16x8
                       : r408                ? PixelsToYUV_r408_16x8
                                             : PixelsToYUV_argb_16x8;
                e.lumaBlocks = 2;
                break;
            case 0x22:
                proc = f == FourCC("yuvs")   ? PixelsToYUV_yuvs_16x16
                       : f == FourCC("yuvu") ? PixelsToYUV_yuvu_16x16
                       : f == FourCC("2vuy") ? PixelsToYUV_2vuy_16x16
                       : v408                ? PixelsToYUV_v408_16x16
                       : r408                ? PixelsToYUV_r408_16x16
                                             : PixelsToYUV_argb_16x16;
                e.lumaBlocks = 4;
                break;
            default:
                return kErrCodecUnsupportedSampling;
        }
        // With at most four luma blocks this makes six, exactly what the encoder state's `blocks`
        // array holds.
        e.chromaBlocks = 2;
    }
    e.gatherer = (g->processorFeatures & kJPEGVectorUnitFlag)
                     ? AcceleratePixelsToYUV(g, proc, source, rowBytes)
                     : proc;
    return kErrNone;
}

// Looks for the scalar gatherer's row and returns the kernel at the same index; a gatherer not in
// the table comes back unchanged.
JPEGGatherProc AcceleratePixelsToYUV(JPEGDGlobals* g, JPEGGatherProc gatherer, const UInt8*,
                                     SInt32 rowBytes) {
    // The stride must be a multiple of 16 bytes: 2560 qualifies, while 2568 stays with the scalar
    // routine. The source address plays no part in the choice.
    if (!(g->processorFeatures & kJPEGVectorUnitFlag) || rowBytes % 16 != 0) return gatherer;
    const JPEGEncodeKernels& k = JPEGEncodeKernelsFor(g->processorFeatures);
    for (int i = 0; i < kJPEGGathererCount; ++i)
        if (kJPEGGatherers[i].scalar == gatherer) return k.gatherers[i];
    return gatherer;
}
