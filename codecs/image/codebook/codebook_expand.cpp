// Codebook expansion: every entry a codebook chunk updates is turned once into the destination's pixels
// and laid out as the tile the drawing copies. Entry pixels p0..p3 are top-left, top-right, bottom-left and
// bottom-right of the entry's 2x2 patch; pa is the entry's average pixel (the mean luminance, rounded down,
// with the entry's chroma).
#include <algorithm>
#include <cstring>

#include "codecs/image/codebook/codebook_decode.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/fourcc.h"

namespace {

using Expander = void (*)(const UInt8** src, UInt8** dst, int count, const UInt8* tables);

// One cell for each index Cell can form: 5 bits of red, 5 of green and 4 of blue make 14 bits,
// hence 16384 cells and 65536 bytes.
constexpr size_t kDitherCells = 16384;  // the remap table's cell form: 4 bytes per cell
constexpr size_t kColourTableEntries = 256;

int Clamp(int x, int hi = 255) {
    return std::clamp(x, 0, hi);
}

// One colour entry's pixels as 8-bit R, G, B (k = 4: the average pixel).
struct EntryRGB {
    // Values are kept unclamped: red and blue can run from -256 to 509, so each user clamps before
    // packing or indexing.
    int r[5], g[5], b[5];
};
// Chroma bytes are signed and shared by all five pixels; only the luminance differs. With y = 100,
// u = 10, v = -20 the result is r = 60, b = 120 and g = 100 - (-30 >> 1) = 115.
EntryRGB Colours(const UInt8* e) {
    EntryRGB c;
    const int u = static_cast<int8_t>(e[4]), v = static_cast<int8_t>(e[5]);
    const int ya = (e[0] + e[1] + e[2] + e[3]) >> 2;
    for (int k = 0; k < 5; ++k) {
        const int y = k < 4 ? e[k] : ya;
        c.r[k] = y + 2 * v;
        c.g[k] = y - ((u + 2 * v) >> 1);
        c.b[k] = y + 2 * u;
    }
    return c;
}

// ---- 8-bit indexed: ordered dither through the remap table's cell form ----

const UInt8* Cell(const EntryRGB& c, int k, const UInt8* remap) {
    const int r = Clamp(c.r[k]), g = Clamp(c.g[k]), b = Clamp(c.b[k]);
    // Red fills bits 9-13, green bits 4-8 and blue bits 0-3, blue losing one more bit than the
    // others. White gives 31 << 9 | 31 << 4 | 15 = 16383, the last cell, so clamped input cannot
    // index past the table.
    const size_t index = static_cast<size_t>((r >> 3) << 9 | (g >> 3) << 4 | (b >> 3) >> 1);
    return remap + 4 * index;
}

// Calls layout once per entry, then moves the caller's own src and dst on, so a later call
// continues where this one stopped. `bytes` has to equal the Choice::bytes listed for the same
// expander, because ExpandCodeBook uses that figure for its bounds and for skipping entries. A
// count of zero moves nothing.
template <class Layout>
void EachColourEntry(const UInt8** src, UInt8** dst, int count, size_t bytes, Layout&& layout) {
    for (int i = 0; i < count; ++i) {
        layout(*src, *dst);
        *src += kVQColourEntryBytes;
        *dst += bytes;
    }
}
template <class Layout>
void EachIndexedEntry(const UInt8** src, UInt8** dst, int count, size_t bytes, Layout&& layout) {
    for (int i = 0; i < count; ++i) {
        layout(*src, *dst);
        *src += kVQIndexedEntryBytes;
        *dst += bytes;
    }
}

// Each pixel takes the cell byte of its own position in the patch, so a flat entry comes out as
// one complete cell and the dither pattern joins up across the 2x2 tile.
void Dither8Normal(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachColourEntry(src, dst, count, 4, [&](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        o[0] = Cell(c, 0, remap)[0];
        o[1] = Cell(c, 1, remap)[1];
        o[2] = Cell(c, 2, remap)[2];
        o[3] = Cell(c, 3, remap)[3];
    });
}

// Each entry pixel becomes a 2x2 block of a 4x4 tile stored row by row.
void Dither8Double(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachColourEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        const UInt8 *c0 = Cell(c, 0, remap), *c1 = Cell(c, 1, remap), *c2 = Cell(c, 2, remap),
                    *c3 = Cell(c, 3, remap);
        // The cell byte numbers read 0 1 2 3, 3 0 1 2, 1 2 3 0 and 2 3 0 1 down the rows, so every
        // row and column uses each number once. Changing one index breaks that balance and makes
        // the pattern visible in flat areas.
        const UInt8 t[16] = {c0[0], c0[1], c1[2], c1[3], c0[3], c0[0], c1[1], c1[2],
                             c2[1], c2[2], c3[3], c3[0], c2[2], c2[3], c3[0], c3[1]};
        std::memcpy(o, t, 16);
    });
}

// Bytes 4k to 4k+3 are the whole cell of entry pixel k. This is not the row-by-row 4x4 order of
// Dither8Double, although both tiles are 16 bytes, so the two cannot be swapped.
void Dither8Quad(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachColourEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        for (int k = 0; k < 4; ++k)
            std::memcpy(o + 4 * k, Cell(c, k, remap), 4);
    });
}

// At half size the whole patch shrinks to its average pixel (k = 4), whose four cell bytes form
// the tile.
void Dither8Half(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachColourEntry(src, dst, count, 4, [&](const UInt8* e, UInt8* o) { std::memcpy(o, Cell(Colours(e), 4, remap), 4); });
}

// ---- 8-bit grey: index 255 - Y ----

void Gray40Normal(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 4, [](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k)
            o[k] = static_cast<UInt8>(255 - e[k]);
    });
}

void Gray40Double(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 16, [](const UInt8* e, UInt8* o) {
        for (int row = 0; row < 4; ++row) {
            // Rows 0 and 1 read entry pixels 0 and 1, rows 2 and 3 read pixels 2 and 3, which
            // doubles the patch vertically; {a, a, b, b} doubles it horizontally.
            const int k = (row >> 1) * 2;
            const UInt8 a = static_cast<UInt8>(255 - e[k]), b = static_cast<UInt8>(255 - e[k + 1]);
            const UInt8 t[4] = {a, a, b, b};
            std::memcpy(o + 4 * row, t, 4);
        }
    });
}

void Gray40Quad(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 16, [](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k)
            std::memset(o + 4 * k, 255 - e[k], 4);
    });
}

void Gray40Half(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 4, [](const UInt8* e, UInt8* o) {
        // The average is taken before the inversion: luminances 10, 20, 30 and 41 sum to 101,
        // average 25 and give index 230.
        std::memset(o, 255 - ((e[0] + e[1] + e[2] + e[3]) >> 2), 4);
    });
}

// ---- Indexed entries through the remap table's colour-table form ----

void ColorMap8Normal(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    // In this form the remap table has 4 bytes per colour index, and the first of them is the
    // 8-bit destination pixel. The largest offset is 4 * 255 = 1020, inside the 1024 bytes
    // ExpandCodeBook asks for.
    EachIndexedEntry(src, dst, count, 4, [&](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k)
            o[k] = remap[4 * e[k]];
    });
}

void ColorMap8Double(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachIndexedEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        for (int row = 0; row < 4; ++row) {
            const int k = (row >> 1) * 2;
            const UInt8 a = remap[4 * e[k]], b = remap[4 * e[k + 1]];
            const UInt8 t[4] = {a, a, b, b};
            std::memcpy(o + 4 * row, t, 4);
        }
    });
}

void ColorMap8Quad(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachIndexedEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k)
            std::memset(o + 4 * k, remap[4 * e[k]], 4);
    });
}

// ---- 16-bit big-endian 5-5-5: T truncates, D biases up ----

struct Pixel16 {
    // The bytes are kept apart in memory order, so the stored pixel is big-endian whatever the
    // host's byte order.
    UInt8 hi, lo;
};
// Each component must already be 0 to 31. Nothing is masked here, so a 32 in blue would carry into
// green. The top bit stays clear.
Pixel16 Pack555(int r, int g, int b) {
    const unsigned p = static_cast<unsigned>(r << 10 | g << 5 | b);
    return {static_cast<UInt8>(p >> 8), static_cast<UInt8>(p)};
}
Pixel16 T(const EntryRGB& c, int k) {
    return Pack555(Clamp(c.r[k]) >> 3, Clamp(c.g[k]) >> 3, Clamp(c.b[k]) >> 3);
}
// Adding 4 before the shift rounds to the nearest step, while T rounds down: 100 gives 12 from T
// and 13 from D, and side by side they average 12.5, which is 100 / 8. The limit of 251 keeps the
// sum at 255 or less; 252 + 4 would give 32 and overflow the 5-bit field.
Pixel16 D(const EntryRGB& c, int k) {
    return Pack555((Clamp(c.r[k], 251) + 4) >> 3, (Clamp(c.g[k], 251) + 4) >> 3, (Clamp(c.b[k], 251) + 4) >> 3);
}
void Put16(UInt8* o, Pixel16 p) {
    o[0] = p.hi;
    o[1] = p.lo;
}

// T and D form a checkerboard: T D on the top row, D T on the bottom.
void Expand16BERGBNormal(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 8, [](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        Put16(o, T(c, 0));
        Put16(o + 2, D(c, 1));
        Put16(o + 4, D(c, 2));
        Put16(o + 6, T(c, 3));
    });
}

// Every entry pixel becomes a T, D pair, so pixel k takes bytes 4k to 4k+3 of the tile.
void Expand16BERGBDouble(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 16, [](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        for (int k = 0; k < 4; ++k) {
            Put16(o + 4 * k, T(c, k));
            Put16(o + 4 * k + 2, D(c, k));
        }
    });
}

// The average pixel fills the tile as two identical T, D pairs.
void Expand16BERGBHalf(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 8, [](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        for (int k = 0; k < 2; ++k) {
            Put16(o + 4 * k, T(c, 4));
            Put16(o + 4 * k + 2, D(c, 4));
        }
    });
}

// The first two bytes of a colour's table slot are copied as they stand, so the table must already
// hold them in the destination's byte order. No T or D rounding applies to indexed entries.
void ColorMap16BERGBNormal(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachIndexedEntry(src, dst, count, 8, [&](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(o + 2 * k, remap + 4 * e[k], 2);
    });
}

void ColorMap16BERGBDouble(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachIndexedEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(o + 4 * k, remap + 4 * e[k], 2);
            std::memcpy(o + 4 * k + 2, remap + 4 * e[k], 2);
        }
    });
}

// ---- 32-bit ARGB ----

void Put32(UInt8* o, const EntryRGB& c, int k) {
    o[0] = 0xFF;
    o[1] = static_cast<UInt8>(Clamp(c.r[k]));
    o[2] = static_cast<UInt8>(Clamp(c.g[k]));
    o[3] = static_cast<UInt8>(Clamp(c.b[k]));
}

// The tile holds one ARGB pixel per entry pixel. It also serves the doubled columns of
// ExpandCodeBook32AR, so the 16 bytes do not grow with the scale.
void Expand32ARNormal(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 16, [](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        for (int k = 0; k < 4; ++k)
            Put32(o + 4 * k, c, k);
    });
}

void Expand32ARHalf(const UInt8** src, UInt8** dst, int count, const UInt8*) {
    EachColourEntry(src, dst, count, 16, [](const UInt8* e, UInt8* o) {
        const EntryRGB c = Colours(e);
        for (int k = 0; k < 4; ++k)
            Put32(o + 4 * k, c, 4);
    });
}

void Expand32ARColorMap(const UInt8** src, UInt8** dst, int count, const UInt8* remap) {
    EachIndexedEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(o + 4 * k, remap + 4 * e[k], 4);
            // The copy brings in all four bytes of the table slot; the first is then overwritten
            // so that the pixel is opaque whatever the table holds there.
            o[4 * k] = 0xFF;
        }
    });
}

// ---- Packed 4:2:2 ----

constexpr int kCbs = 0, kCrs = 256, kLv = 512, kCbv = 768, kCrv = 1024;

struct YUVEntry {
    UInt8 y[4], cb, cr;
};
// The video-range values of an entry; signed chroma flips the top bit (Cbv - 128 as a signed byte).
YUVEntry VideoRange(const UInt8* e, const UInt8* t, bool signedChroma) {
    YUVEntry o;
    for (int k = 0; k < 4; ++k)
        o.y[k] = t[kLv + e[k]];
    // The chroma tables are ordered from -128 up, so the signed byte is shifted by 128: chroma 0
    // reads index 128 and yields 128, neutral. Luminance is unsigned and indexes its table
    // directly.
    o.cb = t[kCbv + 128 + static_cast<int8_t>(e[4])];
    o.cr = t[kCrv + 128 + static_cast<int8_t>(e[5])];
    if (signedChroma) {
        o.cb ^= 0x80;
        o.cr ^= 0x80;
    }
    return o;
}

// Each row of the patch is one 4-byte group of two pixels, Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 when chroma
// comes first. Both rows repeat the entry's single chroma pair.
template <bool kSignedChroma, bool kChromaFirst>
void YUVNormal(const UInt8** src, UInt8** dst, int count, const UInt8* tables) {
    EachColourEntry(src, dst, count, 8, [&](const UInt8* e, UInt8* o) {
        const YUVEntry v = VideoRange(e, tables, kSignedChroma);
        for (int row = 0; row < 2; ++row) {
            const UInt8 y0 = v.y[2 * row], y1 = v.y[2 * row + 1];
            const UInt8 w[4] = {kChromaFirst ? v.cb : y0, kChromaFirst ? y0 : v.cb, kChromaFirst ? v.cr : y1,
                                kChromaFirst ? y1 : v.cr};
            std::memcpy(o + 4 * row, w, 4);
        }
    });
}
// Each entry pixel widens to a full two-pixel group with its luminance written twice, so the tile
// is four groups in entry pixel order.
template <bool kSignedChroma, bool kChromaFirst>
void YUVDouble(const UInt8** src, UInt8** dst, int count, const UInt8* tables) {
    EachColourEntry(src, dst, count, 16, [&](const UInt8* e, UInt8* o) {
        const YUVEntry v = VideoRange(e, tables, kSignedChroma);
        for (int k = 0; k < 4; ++k) {
            const UInt8 y = v.y[k];
            const UInt8 w[4] = {kChromaFirst ? v.cb : y, kChromaFirst ? y : v.cb, kChromaFirst ? v.cr : y,
                                kChromaFirst ? y : v.cr};
            std::memcpy(o + 4 * k, w, 4);
        }
    });
}

// These wrappers fix the two template flags: yuvs has unsigned chroma after luminance, yuvu the
// same order with signed chroma, and 2vuy unsigned chroma before luminance.
void ExpandNormal_yuvs(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVNormal<false, false>(s, d, n, t);
}
void ExpandDouble_yuvs(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVDouble<false, false>(s, d, n, t);
}
void ExpandNormal_yuvu(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVNormal<true, false>(s, d, n, t);
}
void ExpandDouble_yuvu(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVDouble<true, false>(s, d, n, t);
}
void ExpandNormal_2vuy(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVNormal<false, true>(s, d, n, t);
}
void ExpandDouble_2vuy(const UInt8** s, UInt8** d, int n, const UInt8* t) {
    YUVDouble<false, true>(s, d, n, t);
}

// ---- The choice ----

struct Choice {
    // Null means that the combination of format, scale and entry kind cannot be drawn; `bytes` is
    // then 0.
    Expander expand = nullptr;
    int bytes = 0;  // of one expanded entry
    // Names the table handed to the expander, which ExpandCodeBook checks for presence and size
    // before any entry is expanded.
    enum Needs { kNothing, kCells, kColourTable, kYUVTables } needs = kNothing;
};

// Column of the choice table: V4 at the scale, V1 at normal or half size, V1 doubled.
int Column(VQScale scale, bool v4) {
    if (v4) return scale == VQScale::kNormal ? 0 : scale == VQScale::kDouble ? 1 : 2;
    return scale == VQScale::kDouble ? 4 : 3;
}

// The row arrays are indexed by Column: V4 normal, V4 double, V4 half, V1 normal or half, V1
// double. Columns 0 and 2 hold the 4-byte expanders and the rest the 16-byte ones, so a changed
// row needs its size condition changed with it.
Choice ExpandCodeBook8(bool grey, bool indexed, int column) {
    if (indexed) {
        // Colour indices cannot be averaged like luminance, so the half-size column uses the
        // normal layout and keeps all four pixels.
        constexpr Expander kRow[] = {ColorMap8Normal, ColorMap8Double, ColorMap8Normal, ColorMap8Double,
                                     ColorMap8Quad};
        return {kRow[column], column == 0 || column == 2 ? 4 : 16, Choice::kColourTable};
    }
    if (grey) {
        constexpr Expander kRow[] = {Gray40Normal, Gray40Double, Gray40Half, Gray40Double, Gray40Quad};
        return {kRow[column], column == 0 || column == 2 ? 4 : 16, Choice::kNothing};
    }
    constexpr Expander kRow[] = {Dither8Normal, Dither8Double, Dither8Half, Dither8Double, Dither8Quad};
    return {kRow[column], column == 0 || column == 2 ? 4 : 16, Choice::kCells};
}

Choice ExpandCodeBook16BE555(bool indexed, int column) {
    if (indexed) {
        constexpr Expander kRow[] = {ColorMap16BERGBNormal, ColorMap16BERGBDouble, ColorMap16BERGBNormal,
                                     ColorMap16BERGBDouble, ColorMap16BERGBDouble};
        return {kRow[column], column == 0 || column == 2 ? 8 : 16, Choice::kColourTable};
    }
    // Both V1 columns use the double layout, so a V1 tile is the same at every scale.
    constexpr Expander kRow[] = {Expand16BERGBNormal, Expand16BERGBDouble, Expand16BERGBHalf, Expand16BERGBDouble,
                                 Expand16BERGBDouble};
    return {kRow[column], column == 0 || column == 2 ? 8 : 16, Choice::kNothing};
}

Choice ExpandCodeBook32AR(bool indexed, int column) {
    if (indexed) return {Expand32ARColorMap, 16, Choice::kColourTable};
    return {column == 2 ? Expand32ARHalf : Expand32ARNormal, 16, Choice::kNothing};
}

Choice ExpandCodeBook_yuvs(int column) {
    return column == 0 ? Choice{ExpandNormal_yuvs, 8, Choice::kYUVTables}
                       : Choice{ExpandDouble_yuvs, 16, Choice::kYUVTables};
}
Choice ExpandCodeBook_yuvu(int column) {
    return column == 0 ? Choice{ExpandNormal_yuvu, 8, Choice::kYUVTables}
                       : Choice{ExpandDouble_yuvu, 16, Choice::kYUVTables};
}
Choice ExpandCodeBook_2vuy(int column) {
    return column == 0 ? Choice{ExpandNormal_2vuy, 8, Choice::kYUVTables}
                       : Choice{ExpandDouble_2vuy, 16, Choice::kYUVTables};
}

// The packed formats are drawn at the image's size only, from colour entries.
Choice ExpandCodeBookYUV422(OSType format, bool indexed, VQScale scale, int column) {
    // Only normal scale gets past this test, so the column is 0 (V4) or 3 (V1), and the builders
    // below need only compare it with 0.
    if (indexed || scale != VQScale::kNormal) return {};
    if (format == FourCC("yuvs")) return ExpandCodeBook_yuvs(column);
    if (format == FourCC("yuvu")) return ExpandCodeBook_yuvu(column);
    // Any other format would end up here too; Choose calls this only for formats VQIsYUVFormat
    // accepts.
    return ExpandCodeBook_2vuy(column);
}

Choice Choose(OSType format, VQScale scale, bool v4, bool indexed) {
    const int column = Column(scale, v4);
    switch (format) {
        case 8:
        case 40:
            return ExpandCodeBook8(format == 40, indexed, column);
        case 16:
            return ExpandCodeBook16BE555(indexed, column);
        case 32:
            return ExpandCodeBook32AR(indexed, column);
        default:
            if (VQIsYUVFormat(format)) return ExpandCodeBookYUV422(format, indexed, scale, column);
            return {};
    }
}

}  // namespace

bool VQIsYUVFormat(OSType format) {
    return format == FourCC("yuvs") || format == FourCC("yuvu") || format == FourCC("2vuy");
}

// Returns 0 for a format that is not handled.
int VQBytesPerPixel(OSType format) {
    switch (format) {
        case 8:
        case 40:
            return 1;
        case 16:
            return 2;
        case 32:
            return 4;
        default:
            return VQIsYUVFormat(format) ? 2 : 0;
    }
}

// Asks the same Choose as ExpandCodeBook, so the entry stride reported here matches the one
// written to the slot. The result is 0 for an unsupported combination.
int VQExpandedEntryBytes(OSType format, VQScale scale, bool v4, bool indexed) {
    return Choose(format, scale, v4, indexed).bytes;
}

// Fills five 256-byte tables laid end to end: signed Cb and Cr, luminance, then video-range Cb and
// Cr.
void VQBuildYUVTables(UInt8 t[kVQYUVTableBytes]) {
    for (int i = -128; i < 128; ++i) {
        // The casts truncate towards zero, and the results can leave the signed byte range: i =
        // 127 gives cb = 149, which the clamps below bring to 127.
        const int cb = static_cast<int>(2.0 * i / 1.7), cr = static_cast<int>(2.0 * i / 1.4);
        t[kCbs + 128 + i] = static_cast<UInt8>(static_cast<int8_t>(std::clamp(cb, -128, 127)));
        t[kCrs + 128 + i] = static_cast<UInt8>(static_cast<int8_t>(std::clamp(cr, -128, 127)));
        auto video = [](int v) {
            // Recentres to 0-255 with saturation, then scales to 16-240. For i = 100, cb is 117, u
            // is 245 and the entry is 16 + 215 = 231.
            const int u = v > 127 ? 255 : v < -128 ? 0 : v + 128;
            return static_cast<UInt8>(16 + 224 * u / 255);
        };
        t[kCbv + 128 + i] = video(cb);
        t[kCrv + 128 + i] = video(cr);
    }
    for (int j = 0; j < 256; ++j)
        t[kLv + j] = static_cast<UInt8>(16 + 219 * j / 255);
}

// Returns false only when the target cannot be served: no expander, or a table that is absent or
// too small. Chunks with other ids, empty payloads and payloads that end early return true, with
// whatever complete entries they held expanded.
bool ExpandCodeBook(const UInt8* chunk, uint32_t size, UInt8* slot, const VQDrawTarget& target) {
    const UInt8 id = chunk[0];
    if (id < kVQCodeBookFirst || id > kVQCodeBookLast) return true;
    const bool shortEntries = (id & kVQCodeBookIndexed) != 0, v1 = (id & kVQCodeBookV1) != 0,
               partial = (id & kVQCodeBookPartial) != 0;
    // Grey entries are expanded as colour entries without chroma, one at a time through a 6-byte copy.
    const bool grey = shortEntries && target.greyEntries, indexed = shortEntries && !grey;
    // Signed 64-bit arithmetic lets a size below the header length go negative and be caught by
    // the next test instead of wrapping to a huge payload.
    int64_t payload = static_cast<int64_t>(size) - kVQChunkHeaderSize;
    if (payload <= 0) return true;
    const Choice c = Choose(target.format, target.scale, !v1, indexed);
    if (c.expand == nullptr) return false;
    const UInt8* tables = nullptr;
    switch (c.needs) {
        case Choice::kCells:
            // This check covers the whole table once, because Cell does no bounds check of its
            // own.
            if (target.remapData == nullptr || target.remapBytes < 4 * kDitherCells) return false;
            tables = target.remapData;
            break;
        case Choice::kColourTable:
            if (target.remapData == nullptr || target.remapBytes < 4 * kColourTableEntries) return false;
            tables = target.remapData;
            break;
        case Choice::kYUVTables:
            if (target.yuvTables == nullptr) return false;
            tables = target.yuvTables;
            // A partial update of colour entries needs at most 8 * 4 + 256 * 6 = 1568 bytes, so
            // this cap does not shorten one.
            payload = std::min<int64_t>(payload, 4096);
            break;
        case Choice::kNothing:
            break;
    }
    const int start = v1 ? kVQV1Offset : 0;
    // Depends on shortEntries, not on indexed, because grey entries also occupy the short form in
    // the chunk even though a colour expander draws them.
    const int entryBytes = shortEntries ? kVQIndexedEntryBytes : kVQColourEntryBytes;
    const UInt8* src = chunk + kVQChunkHeaderSize;
    const UInt8* const end = src + payload;
    UInt8* dst = slot + start;
    // Expands `count` entries at src, moving both positions on.
    auto expand = [&](int count) {
        if (!grey) return c.expand(&src, &dst, count, tables);
        // The loop moves src by the short entry size, while the expander moves dst. The advance of
        // `from` is discarded, since it only steps through the temporary copy.
        for (int k = 0; k < count; ++k, src += kVQIndexedEntryBytes) {
            const UInt8 entry[kVQColourEntryBytes] = {src[0], src[1], src[2], src[3], 0, 0};
            const UInt8* from = entry;
            c.expand(&from, &dst, 1, tables);
        }
    };
    if (!partial) {
        // The count is limited by the complete entries in the payload and by the tiles left in the
        // slot. A trailing fragment is dropped by the division: 20 bytes of 6-byte entries give 3.
        const int64_t n = std::min<int64_t>(payload / entryBytes, (kVQSlotBytes - start) / c.bytes);
        expand(static_cast<int>(n));
        return true;
    }
    // Eight groups of a flag word and an entry for each set bit; a payload that ends early ends the update
    // there (the groups not reached count as clear).
    UInt8* const slotEnd = slot + kVQSlotBytes;
    for (int group = 0; group < 8; ++group) {
        if (end - src < 4) return true;
        // The flag word is big-endian. The casts come before the shifts because a byte promoted to
        // int could overflow when shifted left by 24.
        const uint32_t flags = static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
                               static_cast<uint32_t>(src[2]) << 8 | src[3];
        src += 4;
        // Bit 31 stands for the first entry of the group. Flags of 0xA0000000 with 16-byte tiles
        // write entry 0 at offset 0, skip entry 1 and write entry 2 at offset 32, using two
        // entries of payload.
        for (int bit = 31; bit >= 0; --bit) {
            // Tested for clear bits as well as set ones, so dst never moves past the end of the
            // slot.
            if (slotEnd - dst < c.bytes) return true;
            if (flags >> bit & 1) {
                if (end - src < entryBytes) return true;
                expand(1);
            } else {
                // A skipped entry uses no payload and keeps the pixels its tile already has, so
                // the slot must persist between partial updates.
                dst += c.bytes;
            }
        }
    }
    return true;
}
