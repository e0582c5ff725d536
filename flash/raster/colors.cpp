/*
 * Turns a fill colour into ready pixels for the rasterizer. SetUp gives a colour its empty state,
 * and BuildCache then picks its slab procedures and, for a solid, lays out a 4 x 4 tile of pixels
 * in the raster's format. The slab writers copy that tile into the current row, while the
 * compositing procedures work from the premultiplied rgb instead. Gradients and bitmaps hand over
 * to their own cache builders and fall back to a flat placeholder colour when those return false.
 * BuildCache has to run before any slab is drawn, and FreeCache before the kind or colour changes.
 */
#include "flash/raster/colors.h"

#include <array>
#include <cstring>

#include "flash/bits/color_table.h"
#include "flash/raster/bitmap_fill.h"
#include "flash/raster/gradient.h"
#include "flash/raster/pixels.h"
#include "flash/raster/raster.h"

namespace flash {

// Entry i has 16 - i set bits, so a higher index gives the second pixel of a 4 x 4 tile one more
// place: entry 0 is all first pixel, entry 8 an even checkerboard, entry 16 all second pixel.
const uint16_t grayPatList[17] = {0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F, 0x5B5E, 0x5A5E, 0x5A5A,
                                  0x1A5A, 0x1A4A, 0x0A4A, 0x0A0A, 0x020A, 0x0208, 0x0008, 0x0000};

namespace {

// Entry k has its top k bits clear. The shift stays at 31 or below, so it is defined throughout;
// entry 24 is 0xFF, the start of the part the indexed writers use as byte masks.
constexpr std::array<uint32_t, 32> MakeMasks() {
    std::array<uint32_t, 32> t{};
    for (int k = 0; k < 32; ++k) t[k] = 0xFFFFFFFFu >> k;
    return t;
}
// Squares are held to 65535 because 256 x 256 = 65536 no longer fits 16 bits; entries 256 and 257
// are therefore equal.
constexpr std::array<uint16_t, 258> MakeSquares() {
    std::array<uint16_t, 258> t{};
    for (uint32_t i = 0; i < 258; ++i) t[i] = static_cast<uint16_t>(i * i > 65535 ? 65535 : i * i);
    return t;
}
constexpr auto kMasks = MakeMasks();
constexpr auto kSquares = MakeSquares();


// Draws nothing: slots of kinds and formats that come with the fills issue, and clip colours.
void DrawNothing(RColor*, int32_t, int32_t) {}

// Bytes are stored one by one, high byte first, so the pixel layout does not depend on the
// processor's byte order and the address needs no alignment.
void WriteBE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void WriteBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The colour's channels for the packing: premultiplied, 0..255.
struct Channels {
    uint32_t red, green, blue, alpha;
};
Channels ChannelsOf(RGBI c) { return Channels{RGBIRed(c), RGBIGreen(c), RGBIBlue(c), RGBIAlpha(c)}; }

// Low bits are cut, not rounded. Red 255, green 128, blue 64 in 565 gives 0xF800 | 0x400 | 8 =
// 0xFC08. The 24-bit case keeps alpha in the top byte, which ExpandPat leaves out. For indexed
// formats BuildCache replaces the 0 with a colour table index.
uint32_t PackPixel(const Channels& c, int format) {
    switch (format) {
        case kVYPixelFormat555: return (c.red & 0xF8) << 7 | (c.green & 0xF8) << 2 | c.blue >> 3;
        case kVYPixelFormat565: return (c.red & 0xF8) << 8 | (c.green & 0xFC) << 3 | c.blue >> 3;
        case kVYPixelFormat24:
        case kVYPixelFormat32:
        case kVYPixelFormat32A: return c.alpha << 24 | c.red << 16 | c.green << 8 | c.blue;
        default: return 0;  // indexed: the fills issue
    }
}

}  // namespace

const uint32_t pixMaskTab[32] = {
#define M(i) kMasks[i]
    M(0),  M(1),  M(2),  M(3),  M(4),  M(5),  M(6),  M(7),  M(8),  M(9),  M(10), M(11), M(12), M(13), M(14), M(15),
    M(16), M(17), M(18), M(19), M(20), M(21), M(22), M(23), M(24), M(25), M(26), M(27), M(28), M(29), M(30), M(31),
#undef M
};

const uint16_t Sq256[258] = {
#define S(i) kSquares[i]
#define S8(i) S(i), S(i + 1), S(i + 2), S(i + 3), S(i + 4), S(i + 5), S(i + 6), S(i + 7)
#define S64(i) S8(i), S8(i + 8), S8(i + 16), S8(i + 24), S8(i + 32), S8(i + 40), S8(i + 48), S8(i + 56)
    S64(0), S64(64), S64(128), S64(192), S(256), S(257),
#undef S64
#undef S8
#undef S
};

// Indexed by colorType, so the order must follow the kind constants; a clip colour shares the
// solid entry, which does nothing.
const CalcPixelProc CalcPixelProcs[4] = {CalcSolidPixel, CalcBitmapPixel, CalcGradientPixel, CalcSolidPixel};

// Indexed by the raster's pixelFormat. 555 and 565 share a writer, as do the two 32-bit formats,
// because their differences are already settled in the tile's bytes.
const DrawSlabProc solidSlabProcTable[9] = {DrawSolidSlab1,  DrawSolidSlab2,  DrawSolidSlab4,  DrawSolidSlab8,
                                            DrawSolidSlab16, DrawSolidSlab16, DrawSolidSlab24, DrawSolidSlab32,
                                            DrawSolidSlab32};

// Leaves rgb, order and the kind's own fields untouched; the creator fills them afterwards. It
// also drops cacheValid without releasing anything, so a colour that holds a cache needs FreeCache
// first.
void RColor::SetUp(CRaster* r) {
    raster = r;
    pattern = 0;
    nextActive = nullptr;
    next = nullptr;
    clipColor = nullptr;
    visible = 0;
    transparent = 0;
    colorType = kVYColorSolid;
    cacheValid = 0;
    drawSlabProc = nullptr;
    compositeSlabProc = nullptr;
    cacheKey = kVYCacheKeyNone;
}

// Scaling by alpha + 1 makes 255 exact and 0 vanish: 200 at alpha 128 becomes 200 x 129 >> 8 =
// 100. No channel ends above alpha, which the compositing sums rely on. An existing cache is not
// dropped here, so call FreeCache before recolouring, while colorType still names the old kind.
void SetSolidColor(RColor* color, SRGB c) {
    const uint32_t a = SRGBAlpha(c);
    uint32_t red = SRGBRed(c), green = SRGBGreen(c), blue = SRGBBlue(c);
    if (a < 255) {
        red = (red * (a + 1)) >> 8;
        green = (green * (a + 1)) >> 8;
        blue = (blue * (a + 1)) >> 8;
    }
    color->rgb = MakeRGBI(red, green, blue, a);
    color->transparent = a < 255;
    color->colorType = kVYColorSolid;
}

// Does nothing while the cache is valid, so changes to rgb, pattern or the raster's format show
// only after FreeCache. A colour without a raster is laid out as 32-bit.
void RColor::BuildCache() {
    if (cacheValid) return;
    if (colorType == kVYColorClip) {
        drawSlabProc = DrawNothing;
        compositeSlabProc = nullptr;
        cacheValid = 1;
        cacheKey = kVYCacheKeyNone;
        return;
    }
    if (colorType == kVYColorGradient) {
        grad.rampCache = nullptr;
        // When the builder returns true nothing more is set here, so the slab procedures and
        // cacheValid are left to it. On false the code goes on to the placeholder.
        if (BuildGradientCache(this)) return;
    }
    if (colorType == kVYColorBitmap && BuildBitmapCache(this)) return;
    const int format = raster ? raster->pixelFormat : kVYPixelFormat32;
    compositeSlabProc = CompositeSolidSlab;
    if (colorType != kVYColorSolid) {
        // Bitmaps, and gradients without stops or a ramp, draw as their placeholder solid colour
        // through the raster's writer (their own fields share the pattern pixels' storage).
        drawSlabProc = raster ? DrawDitherSlab : DrawNothing;
        // With cacheValid at 0 the next BuildCache tries the ramp again, while a bitmap keeps its
        // placeholder until FreeCache.
        cacheValid = colorType == kVYColorGradient ? 0 : 1;  // a gradient's placeholder stays uncached
        cacheKey = kVYCacheKeyNone;
        return;
    }
    drawSlabProc = format >= 0 && format < kVYPixelFormatCount ? solidSlabProcTable[format] : DrawNothing;
    uint32_t patternBits = 0xFFFF;
    const Channels own = ChannelsOf(rgb);
    Channels second = own;
    // Set bits take the colour itself, clear bits the second one. Pattern 1 is a checkerboard with
    // white (A is 1010, 5 is 0101), 2 puts the inverse on two pixels of sixteen, and 3 on all of
    // them. With pattern 0 both are equal, so the tile is uniform.
    switch (pattern) {
        case 1:
            patternBits = 0xA5A5;
            second = Channels{255, 255, 255, 255};
            break;
        case 2:
            patternBits = 0x7FDF;
            second = Channels{255 - own.red, 255 - own.green, 255 - own.blue, 255};
            break;
        case 3:
            patternBits = 0x0000;
            second = Channels{255 - own.red, 255 - own.green, 255 - own.blue, 255};
            break;
        default: break;
    }
    uint32_t p1 = PackPixel(own, format), p0 = PackPixel(second, format);
    if (format <= kVYPixelFormat8) {
        const SColorInfo* info = raster ? raster->colorInfo : nullptr;
        if (!info) {
            drawSlabProc = DrawNothing;
        } else {
            const uint8_t* inv = info->inverseTable;
            // The inverse table is indexed by the top four bits of each channel, red highest:
            // 0x12, 0x34, 0x56 selects cell 0x135.
            const auto cell = [](const Channels& c) { return (c.red >> 4 & 15) << 8 | (c.green >> 4 & 15) << 4 | (c.blue >> 4 & 15); };
            p1 = inv[cell(own)];
            p0 = inv[cell(second)];
            if (pattern < 1 || pattern > 3) {
                if (format == kVYPixelFormat1) {
                    // A luminance dither from full black to none.
                    p1 = inv[0];
                    p0 = inv[kVYInverseTableCells - 1];
                    // The channel sum is brought to 0..16. Black gives 3 / 6 = 0, all first pixel;
                    // grey 128 gives 387 / 6 = 64, >> 3 = 8, half and half; white gives 768 / 6 =
                    // 128, >> 3 = 16, all second pixel.
                    patternBits = grayPatList[((own.red + own.green + own.blue + 3) / 6) >> 3];
                } else {
                    // Between the nearest entry and the one nearest the colour reflected through it,
                    // the nearer covering the larger share.
                    const auto entry = [&](uint32_t i) {
                        const uint32_t e = info->colorTable.colors[i];
                        return Channels{ColorEntryRed(e), ColorEntryGreen(e), ColorEntryBlue(e), 255};
                    };
                    const auto distance = [](const Channels& a, const Channels& b) {
                        const auto d = [](uint32_t u, uint32_t v) { return u > v ? u - v : v - u; };
                        return d(a.red, b.red) + d(a.green, b.green) + d(a.blue, b.blue);
                    };
                    const Channels near = entry(p1);
                    const uint32_t e1 = distance(own, near);
                    // A total channel difference of 7 or less counts as a match: p0 still equals
                    // p1 and the tile stays plain. Past this test e1 is above 0, so the division
                    // below cannot be by zero.
                    if (e1 > 7) {
                        // The point as far beyond the colour as the nearest entry falls short of
                        // it: colour 100 with entry 80 gives 120.
                        const auto reflect = [](uint32_t c, uint32_t n) {
                            const int32_t v = 2 * static_cast<int32_t>(c) - static_cast<int32_t>(n);
                            return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                        };
                        const Channels reflected{reflect(own.red, near.red), reflect(own.green, near.green),
                                                 reflect(own.blue, near.blue), 255};
                        p0 = inv[cell(reflected)];
                        const uint32_t e2 = distance(own, entry(p0));
                        // Sixteenths given to the second entry, by the first one's error: e1 = 30
                        // and e2 = 50 give 480 / 80 = 6, so 10 pixels of 16 keep the nearest
                        // entry. Only e2 = 0 reaches 16, and the cap of 15 then leaves one pixel
                        // of the first entry.
                        const uint32_t share = 16 * e1 / (e1 + e2);
                        patternBits = grayPatList[share > 15 ? 15 : share];
                    }
                }
            }
        }
    }
    // The horizontal phase is fixed into the tile here, whereas the writers add the vertical phase
    // as they draw; a new patternPhaseX therefore needs a rebuild. A stride of 4 words matches the
    // 16-byte rows of patternPixels.
    ExpandPat(patternBits, raster ? raster->patternPhaseX & 3 : 0, p1, p0, format, 4, &solid.patternPixels[0][0]);
    cacheValid = 1;
    cacheKey = kVYCacheKeyNone;
}

// The release goes by the present colorType, so the kind must not change while a cache is held.
// The procedure pointers stay as they were; run BuildCache again before drawing.
void RColor::FreeCache() {
    if (!cacheValid) return;
    if (colorType == kVYColorGradient) FreeGradientCache(this);
    if (colorType == kVYColorBitmap) FreeBitmapCache(this);
    cacheValid = 0;
}

void ExpandPat(uint32_t bits, int phase, uint32_t pixel1, uint32_t pixel0, int format, int rowStride, uint8_t* out) {
    const int rowBytes = rowStride * 4;
    for (int row = 0; row < 4; ++row) {
        uint32_t nibble = bits >> (12 - 4 * row) & 0xF;
        // Phase must be 0..3. Nibble 0111 with phase 1 becomes 1110, so the row's last pixel is
        // the one that takes pixel0.
        nibble = ((nibble << phase) | (nibble >> (4 - phase))) & 0xF;
        uint8_t* p = out + row * rowBytes;
        std::memset(p, 0, static_cast<size_t>(rowBytes));
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = nibble >> (3 - i) & 1 ? pixel1 : pixel0;
            switch (format) {
                case kVYPixelFormat555:
                case kVYPixelFormat565: WriteBE16(p + 2 * i, v); break;
                case kVYPixelFormat24:
                    // The host's 24-bit pixels are red, green, blue.
                    p[3 * i] = static_cast<uint8_t>(v >> 16);
                    p[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                    p[3 * i + 2] = static_cast<uint8_t>(v);
                    break;
                case kVYPixelFormat32:
                case kVYPixelFormat32A: WriteBE32(p + 4 * i, v); break;
                default: break;
            }
        }
        if (format <= kVYPixelFormat8) {
            // Whole periods of four pixels packed from the top bits, the row's first word repeated.
            const int depth = mapPixelFormatToDepth[format];
            const uint32_t mask = (1u << depth) - 1;
            for (int k = 0; k < 32 / depth; ++k) {
                const uint32_t v = (nibble >> (3 - (k & 3)) & 1 ? pixel1 : pixel0) & mask;
                const int bit = k * depth;
                // Pixels are merged with OR, which relies on the row having been zeroed above. At
                // depth 2, pixel 5 starts at bit 10: byte 1, shifted left by 4.
                p[bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
            }
            for (int b = 4; b < rowBytes; ++b) p[b] = p[b & 3];
        }
    }
}

void CompositeSolidSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    const RGBI src = color->rgb;
    // Alpha 0 gives 256 and keeps the buffer as it is; alpha 255 gives 1, which shifts every old
    // channel down to 0. Each multiply scales two channels in one word, and the mask removes what
    // the upper one shifts into the lower. Sums are not clamped: they stay within 255 because a
    // premultiplied source channel never exceeds its alpha.
    const uint32_t k = 256 - (src.redAlpha & 0xFFFF);
    for (int32_t i = 0, n = x1 - x0; i < n; ++i) {
        buffer[i].blueGreen = ((buffer[i].blueGreen * k >> 8) & kVYLaneMask) + src.blueGreen;
        buffer[i].redAlpha = ((buffer[i].redAlpha * k >> 8) & kVYLaneMask) + src.redAlpha;
    }
}

void CompositeRGB(const RGBI* src, RGBI* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = CompositeOver(dst[i], src[i]);
}

void CompositeRGBSolid(const RGBI* c, RGBI* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = CompositeOver(dst[i], *c);
}

void BuildSolidSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    for (int32_t i = 0, n = x1 - x0; i < n; ++i) buffer[i] = color->rgb;
}

// Nothing to compute, since rgb already holds the colour for every x.
void CalcSolidPixel(RColor*, int32_t) {}

void DrawDitherSlab(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    if (!r->drawRGBSlab) return;
    RGBI buffer[256];
    for (int32_t a = x0; a < x1; a += 256) {
        // Chunks fit the stack buffer: 10 to 600 is drawn as 10..266, 266..522 and 522..600, ends
        // excluded. The buffer is refilled for each chunk because the pattern step alters it in
        // place.
        const int32_t b = x1 - a > 256 ? a + 256 : x1;
        for (int32_t i = 0; i < b - a; ++i) buffer[i] = color->rgb;
        ApplyRGBPattern(color->pattern, r->pixelY, a, b, buffer);
        r->drawRGBSlab(r, a, b, buffer);
    }
}

void ApplyRGBPattern(int32_t pattern, int32_t y, int32_t x0, int32_t x1, RGBI* buffer) {
    if (pattern < 1 || pattern > 3) return;
    // Set bits mark the pixels pattern 2 lightens, counted from the low bit by x & 3: column 1
    // when y & 3 is 1, column 3 when it is 3, none in the other two rows.
    const uint32_t rowBits = ~(0x7FDFu >> ((y & 3) * 4));
    for (int32_t x = x0; x < x1; ++x) {
        RGBI& c = buffer[x - x0];
        uint32_t b = RGBIBlue(c), g = RGBIGreen(c), r = RGBIRed(c);
        if (pattern == 1) {
            // Half the channel plus 128 maps 0..255 to 128..255; the stronger form below maps it
            // to 191..254. Changed pixels become opaque, the others keep their alpha.
            b = (b >> 1) + 128, g = (g >> 1) + 128, r = (r >> 1) + 128;
        } else if (pattern == 3 || (rowBits >> (x & 3) & 1)) {
            b = (b >> 2) + 191, g = (g >> 2) + 191, r = (r >> 2) + 191;
        } else {
            continue;
        }
        c = MakeRGBI(r, g, b, 255);
    }
}

// ---- Indexed solid slabs: the row's first word over every covered byte, the ends merged ----

template <int kDepth>
void DrawSolidSlabIndexed(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    if (x1 <= x0) return;
    const uint8_t* row = color->solid.patternPixels[(r->pixelY + r->patternPhaseY) & 3];
    constexpr int kPerByte = 8 / kDepth;
    // Widened to 64 bits before adding, so the offset cannot overflow. The columns must not be
    // negative, as the byte index is found by a division that rounds toward zero.
    const int64_t c0 = int64_t{x0} + r->xOffset, c1 = int64_t{x1} + r->xOffset;  // columns [c0, c1)
    for (int64_t b = c0 / kPerByte, last = (c1 - 1) / kPerByte; b <= last; ++b) {
        const int64_t first = b * kPerByte;
        const int lo = c0 > first ? static_cast<int>(c0 - first) : 0;
        // At depth 1, columns 3 to 10 (end excluded) cover byte 0 from pixel 3, mask 0x1F, and
        // byte 1 up to pixel 2, mask 0xFF & ~0x3F = 0xC0. A full byte has hi x depth = 8, which
        // would index past the mask table, hence the separate 0 in the mask.
        const int hi = c1 < first + kPerByte ? static_cast<int>(c1 - first) : kPerByte;
        // Bits of pixels lo..hi-1 of the byte (first pixel in the top bits).
        const uint32_t mask = (pixMaskTab[lo * kDepth + 24] & ~(hi * kDepth >= 8 ? 0u : pixMaskTab[hi * kDepth + 24])) & 0xFF;
        uint8_t& dst = r->rowAddr[b];
        // Bits outside the mask are written back unchanged, so neighbouring pixels that share an
        // end byte survive.
        dst = static_cast<uint8_t>((dst & ~mask) | (row[b & 3] & mask));
    }
}

void DrawSolidSlab1(RColor* color, int32_t x0, int32_t x1) { DrawSolidSlabIndexed<1>(color, x0, x1); }
void DrawSolidSlab2(RColor* color, int32_t x0, int32_t x1) { DrawSolidSlabIndexed<2>(color, x0, x1); }
void DrawSolidSlab4(RColor* color, int32_t x0, int32_t x1) { DrawSolidSlabIndexed<4>(color, x0, x1); }
void DrawSolidSlab8(RColor* color, int32_t x0, int32_t x1) { DrawSolidSlabIndexed<8>(color, x0, x1); }

// ---- Solid slabs: the pattern row (pixelY + patternPhaseY) & 3, pixel x from entry x & 3 ----

void DrawSolidSlab16(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    const uint8_t* row = color->solid.patternPixels[(r->pixelY + r->patternPhaseY) & 3];
    uint8_t* p = r->rowAddr + 2 * static_cast<ptrdiff_t>(x0 + r->xOffset);
    if (color->pattern) {
        // The tile entry follows x, not the distance from x0, so slabs that meet on a row continue
        // the same pattern.
        for (int32_t x = x0; x < x1; ++x, p += 2) std::memcpy(p, row + 2 * (x & 3), 2);
        return;
    }
    // Without a pattern all four pixels of the row are alike, so the first one serves for the
    // whole slab.
    const uint8_t hi = row[0], lo = row[1];
    for (int32_t x = x0; x < x1; ++x, p += 2) {
        p[0] = hi;
        p[1] = lo;
    }
}

void DrawSolidSlab24(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    const uint8_t* row = color->solid.patternPixels[(r->pixelY + r->patternPhaseY) & 3];
    uint8_t* p = r->rowAddr + 3 * static_cast<ptrdiff_t>(x0 + r->xOffset);
    // Plain and patterned colours share this loop; a plain tile simply has four equal 3-byte
    // entries.
    for (int32_t x = x0; x < x1; ++x, p += 3) std::memcpy(p, row + 3 * (x & 3), 3);
}

void DrawSolidSlab32(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    const uint8_t* row = color->solid.patternPixels[(r->pixelY + r->patternPhaseY) & 3];
    uint8_t* p = r->rowAddr + 4 * static_cast<ptrdiff_t>(x0 + r->xOffset);
    if (color->pattern) {
        for (int32_t x = x0; x < x1; ++x, p += 4) std::memcpy(p, row + 4 * (x & 3), 4);
        return;
    }
    uint32_t word;
    // Copied as raw bytes, so the order laid down by ExpandPat is kept on any processor and
    // neither address needs alignment.
    std::memcpy(&word, row, 4);
    for (int32_t x = x0; x < x1; ++x, p += 4) std::memcpy(p, &word, 4);
}

}  // namespace flash
