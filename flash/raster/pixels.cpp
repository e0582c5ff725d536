/*
 * Moves runs of RGBI pixels into and out of the bits' bytes, with procedure tables indexed by
 * pixel format so that the raster can choose its writer and reader once. A run covers x0 up to but
 * not including x1 on the raster's current row, so rowAddr must be set before a procedure that
 * touches the bits is called. The 16-bit writers add position-dependent noise when ditherMode is
 * not 0. The packing, expansion and coverage tables are built from constexpr functions, so none
 * needs setting up at run time.
 */
#include "flash/raster/pixels.h"

#include <array>
#include <cstring>

#include "flash/raster/indexed.h"
#include "flash/raster/raster.h"

namespace flash {

const int mapPixelFormatToDepth[kVYPixelFormatCount] = {1, 2, 4, 8, 16, 16, 24, 32, 32};

// Each value 0..7 occurs twice, so rounding up follows the lost bits: a channel 4 above a multiple
// of 8 rounds up at the 8 places of 16 where the noise is 4 or more.
const uint8_t ditherNoise16[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};

namespace {

// There are 33 entries because the highest dithered level is (255 + 7) >> 3 = 32. It packs like
// 31, so white stays white instead of spilling into the next field.
constexpr std::array<uint16_t, 33> MakePack(int shift) {
    std::array<uint16_t, 33> t{};
    for (int l = 0; l <= 32; ++l) t[l] = static_cast<uint16_t>((l > 31 ? 31 : l) << shift);
    return t;
}
constexpr auto kPackR = MakePack(10);
constexpr auto kPackG = MakePack(5);
constexpr auto kPackB = MakePack(0);

// The ends are exact: 0 stays 0 and 31 gives 255, so black and white survive a write and a read
// back.
constexpr uint8_t E(int k) { return static_cast<uint8_t>(k == 0 ? 0 : 8 * k + 7); }

// Bilinear weights in eighths, rounded, the remainder added to the first largest weight.
struct Coverage {
    uint8_t w[64][4];
};
// For fx = 1, fy = 4 the products are 28, 4, 28, 4, which round to 4, 1, 4, 1. That sums to 10, so
// the first weight gives up 2 and the entry is 2, 1, 4, 1.
constexpr Coverage MakeCoverage() {
    Coverage c{};
    for (int fx = 0; fx < 8; ++fx) {
        for (int fy = 0; fy < 8; ++fy) {
            const int raw[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy};
            int w[4], sum = 0, largest = 0;
            for (int k = 0; k < 4; ++k) {
                w[k] = (raw[k] + 4) >> 3;
                sum += w[k];
                // The strict comparison keeps the first of equal weights, which decides where the
                // remainder goes.
                if (w[k] > w[largest]) largest = k;
            }
            w[largest] += 8 - sum;
            for (int k = 0; k < 4; ++k) c.w[fx * 8 + fy][k] = static_cast<uint8_t>(w[k]);
        }
    }
    return c;
}
constexpr Coverage kCoverage = MakeCoverage();
static_assert(kCoverage.w[0][0] == 8 && kCoverage.w[4 * 8 + 4][0] == 2 && kCoverage.w[1 * 8 + 4][2] == 4 &&
              kCoverage.w[1 * 8 + 4][0] == 2 && kCoverage.w[63][3] == 6 && kCoverage.w[63][0] == 0);

// xOffset counts pixels, not bytes, so it is added before the multiplication.
inline uint8_t* Pixel(CRaster* r, int32_t x, int bytes) {
    return r->rowAddr + static_cast<ptrdiff_t>(x + r->xOffset) * bytes;
}

}  // namespace

const uint16_t pix16PackR[33] = {
#define P(t, i) t[i]
#define P8(t, i) P(t, i), P(t, i + 1), P(t, i + 2), P(t, i + 3), P(t, i + 4), P(t, i + 5), P(t, i + 6), P(t, i + 7)
#define P33(t) P8(t, 0), P8(t, 8), P8(t, 16), P8(t, 24), P(t, 32)
    P33(kPackR)};
const uint16_t pix16PackG[33] = {P33(kPackG)};
const uint16_t pix16PackB[33] = {P33(kPackB)};
#undef P33
#undef P8
#undef P

const uint8_t pix16Expand[32] = {E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10),
                                 E(11), E(12), E(13), E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21),
                                 E(22), E(23), E(24), E(25), E(26), E(27), E(28), E(29), E(30), E(31)};

const uint8_t PixCoverage[64][4] = {
#define C(i) {kCoverage.w[i][0], kCoverage.w[i][1], kCoverage.w[i][2], kCoverage.w[i][3]}
#define C8(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
    C8(0), C8(8), C8(16), C8(24), C8(32), C8(40), C8(48), C8(56),
#undef C8
#undef C
};

// The order must follow the kVYPixelFormat constants, which index this table and the next.
const DrawRGBSlabProc DrawRGBSlabProcs[kVYPixelFormatCount] = {
    DrawRGBSlab1,   DrawRGBSlab2,  DrawRGBSlab4,  DrawRGBSlab8,  DrawRGBSlab16,
    DrawRGBSlab16A, DrawRGBSlab24, DrawRGBSlab32, DrawRGBSlab32A};
const GetBackgroundProc GetBackgroundProcs[kVYPixelFormatCount] = {
    GetBackground1,   GetBackground2,  GetBackground4,  GetBackground8,  GetBackground16,
    GetBackground16A, GetBackground24, GetBackground32, GetBackground32};
const DitherRGBSlabProc DitherRGBSlabProcs[3] = {DitherRGBSlabNone, DitherRGBSlabOrdered, DitherRGBSlabErrorDiffusion};

void DrawRGBSlab16(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    uint8_t* p = Pixel(r, x0, 2);
    if (r->ditherMode == 0) {
        for (int32_t x = x0; x < x1; ++x, ++px, p += 2) {
            // Each shift brings a channel's top five bits to its field and the mask drops the
            // rest: red 255 << 7 is 0x7F80, masked to 0x7C00.
            const uint32_t v = (RGBIRed(*px) << 7 & 0x7C00) | (RGBIGreen(*px) << 2 & 0x3E0) | RGBIBlue(*px) >> 3;
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = static_cast<uint8_t>(v);
        }
        return;
    }
    // Chosen by absolute row and column, so neighbouring runs drawn separately continue the same
    // pattern.
    const uint8_t* noise = ditherNoise16[r->pixelY & 3];
    for (int32_t x = x0; x < x1; ++x, ++px, p += 2) {
        const uint32_t n = noise[x & 3];
        uint32_t lr = (RGBIRed(*px) + n) >> 3, lg = (RGBIGreen(*px) + n) >> 3, lb = (RGBIBlue(*px) + n) >> 3;
        // 32 is the packing tables' last index. The clamp keeps a channel value above 255 inside
        // them: 257 with noise 7 would give 33.
        if (lr > 32) lr = 32;
        if (lg > 32) lg = 32;
        if (lb > 32) lb = 32;
        const uint32_t v = pix16PackR[lr] | pix16PackG[lg] | pix16PackB[lb];
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

void DrawRGBSlab16A(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    uint8_t* p = Pixel(r, x0, 2);
    if (r->ditherMode == 0) {
        for (int32_t x = x0; x < x1; ++x, ++px, p += 2) {
            const uint32_t v = (RGBIRed(*px) << 8 & 0xF800) | (RGBIGreen(*px) << 3 & 0x7E0) | RGBIBlue(*px) >> 3;
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = static_cast<uint8_t>(v);
        }
        return;
    }
    const uint8_t* noise = ditherNoise16[r->pixelY & 3];
    for (int32_t x = x0; x < x1; ++x, ++px, p += 2) {
        const uint32_t n = noise[x & 3];
        // Green has six bits, so its step is 4 rather than 8 and its noise is halved to 0..3.
        const uint32_t sr = RGBIRed(*px) + n, sg = RGBIGreen(*px) + (n >> 1), sb = RGBIBlue(*px) + n;
        // Saturates before shifting: blue 252 with noise 7 is 259, and 259 >> 3 = 32 would carry
        // into the green field.
        const uint32_t lr = sr >= 255 ? 31 : sr >> 3, lg = sg >= 255 ? 63 : sg >> 2, lb = sb >= 255 ? 31 : sb >> 3;
        const uint32_t v = lr << 11 | lg << 5 | lb;
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

void DrawRGBSlab24(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    uint8_t* p = Pixel(r, x0, 3);
    for (int32_t x = x0; x < x1; ++x, ++px, p += 3) {
        // Each RGBI word holds two channels: red above alpha, and blue above green. The alpha is
        // dropped here.
        p[0] = static_cast<uint8_t>(px->redAlpha >> 16);
        p[1] = static_cast<uint8_t>(px->blueGreen);
        p[2] = static_cast<uint8_t>(px->blueGreen >> 16);
    }
}

void DrawRGBSlab32(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    uint8_t* p = Pixel(r, x0, 4);
    for (int32_t x = x0; x < x1; ++x, ++px, p += 4) {
        p[0] = static_cast<uint8_t>(px->redAlpha);
        p[1] = static_cast<uint8_t>(px->redAlpha >> 16);
        p[2] = static_cast<uint8_t>(px->blueGreen);
        p[3] = static_cast<uint8_t>(px->blueGreen >> 16);
    }
}

void DrawRGBSlab32A(CRaster* r, int32_t x0, int32_t x1, RGBI* px) { DrawRGBSlab32(r, x0, x1, px); }

void GetBackground16(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const uint8_t* p = Pixel(r, x0, 2);
    for (int32_t x = x0; x < x1; ++x, ++out, p += 2) {
        // The word's top bit is ignored, and the pixel reads as opaque because the format stores
        // no alpha.
        const uint32_t v = uint32_t{p[0]} << 8 | p[1];
        *out = MakeRGBI(pix16Expand[v >> 10 & 31], pix16Expand[v >> 5 & 31], pix16Expand[v & 31], 255);
    }
}

void GetBackground16A(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const uint8_t* p = Pixel(r, x0, 2);
    for (int32_t x = x0; x < x1; ++x, ++out, p += 2) {
        const uint32_t v = uint32_t{p[0]} << 8 | p[1];
        *out = MakeRGBI(pix16Expand[v >> 11 & 31], Expand6(v >> 5 & 63), pix16Expand[v & 31], 255);
    }
}

void GetBackground24(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const uint8_t* p = Pixel(r, x0, 3);
    for (int32_t x = x0; x < x1; ++x, ++out, p += 3) *out = MakeRGBI(p[0], p[1], p[2], 255);
}

void GetBackground32(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const uint8_t* p = Pixel(r, x0, 4);
    for (int32_t x = x0; x < x1; ++x, ++out, p += 4) *out = MakeRGBI(p[1], p[2], p[3], p[0]);
}

// Does not read the bits, so it works without a valid row address.
void GetBackgroundWhite(CRaster*, int32_t x0, int32_t x1, RGBI* out) {
    const RGBI white = MakeRGBI(255, 255, 255, 0);
    for (int32_t x = x0; x < x1; ++x) *out++ = white;
}

}  // namespace flash
