/*
 * Converts runs of RGBI pixels to palette indices and back for 1-, 2-, 4- and 8-bit rows. A writer
 * calls the raster's ditherRGBSlab, which reduces each channel to 4 bits and looks the 12-bit cell
 * up in the inverse table, then stores the indices at column x + xOffset of rowAddr. The readers
 * take the same columns and expand them through the colour table. Error diffusion also keeps state
 * on the raster between calls, its two error rows, so its result depends on the runs dithered
 * before.
 */
#include "flash/raster/indexed.h"

#include <array>
#include <cstring>
#include <new>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/color_table.h"
#include "flash/raster/raster.h"

namespace flash {

const uint8_t ditherNoise8[8][8] = {{0, 8, 0, 8, 1, 9, 15, 7},   {10, 6, 2, 14, 11, 7, 3, 13}, {4, 14, 10, 2, 5, 15, 11, 1},
                                    {12, 4, 12, 6, 13, 3, 5, 9}, {1, 9, 15, 7, 2, 10, 0, 6},   {11, 7, 3, 13, 12, 8, 4, 12},
                                    {5, 15, 9, 1, 6, 14, 10, 0}, {13, 3, 11, 5, 14, 2, 4, 8}};
const uint8_t ditherNoise[8][8] = {{7, 0, 0, 7, 0, 7, 7, 0}, {0, 7, 0, 7, 0, 7, 0, 7}, {0, 7, 7, 0, 7, 0, 7, 7},
                                   {0, 7, 7, 0, 7, 0, 7, 7}, {7, 0, 7, 0, 0, 7, 0, 7}, {0, 7, 0, 7, 7, 0, 7, 0},
                                   {7, 7, 0, 7, 0, 7, 0, 0}, {0, 7, 7, 0, 7, 0, 7, 7}};

namespace {

// There are 19 entries because a level may exceed 15 after noise is added: 255 + 15 = 270 gives
// level 16, which is held to 15. The shifts 8, 4 and 0 place red, green and blue side by side, so
// levels 15, 3 and 0 make cell 0xF30.
constexpr std::array<uint16_t, 19> MakeTab(int shift) {
    std::array<uint16_t, 19> t{};
    for (int l = 0; l < 19; ++l) t[l] = static_cast<uint16_t>((l > 15 ? 15 : l) << shift);
    return t;
}
constexpr auto kTabR = MakeTab(8), kTabG = MakeTab(4), kTabB = MakeTab(0);

// Diffused error can push a channel below 0 or above 255. Without the clamp the level would spill
// into another channel's field or outside the table.
inline int Level(int32_t v) { return v < 0 ? 0 : v > 255 ? 15 : v >> 4; }

// Ordered: levels min(15, (c + n) >> 4), n from the 8 x 8 noise.
void Ordered(const CRaster* r, const uint8_t* inv, int32_t x0, int32_t x1, const RGBI* px, uint8_t* out) {
    // Row and column come from the absolute position, so the noise lines up between separate runs
    // on a row.
    const uint8_t* noise = ditherNoise8[r->pixelY & 7];
    for (int32_t x = x0; x < x1; ++x, ++px) {
        const uint32_t n = noise[x & 7];
        // The noise decides which pixels round up: a flat 100 becomes level 7 where n is 12 or
        // more (112 >> 4) and level 6 elsewhere.
        const uint32_t red = (RGBIRed(*px) + n) >> 4, green = (RGBIGreen(*px) + n) >> 4, blue = (RGBIBlue(*px) + n) >> 4;
        *out++ = inv[ditherTabR[red > 18 ? 18 : red] | ditherTabG[green > 18 ? 18 : green] | ditherTabB[blue > 18 ? 18 : blue]];
    }
}

const SColorInfo* InfoOf(const CRaster* r) { return r->colorInfo; }

// Indices of pixels x0..x1-1 into out (at most 256 a call from the writers below).
void Dither(CRaster* r, int32_t x0, int32_t x1, RGBI* px, uint8_t* out) {
    r->ditherRGBSlab(r, x0, x1, px, out);
}

template <int kBits>
void DrawSubByte(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    // The ditherers write nothing without a colour info, so going on would store uninitialised
    // indices.
    if (!InfoOf(r) || !r->ditherRGBSlab) return;
    // One chunk of indices, which is why the run is cut into pieces of 256.
    uint8_t index[256];
    constexpr int kPerByte = 8 / kBits;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (int32_t a = x0; a < x1; a += 256) {
        const int32_t b = x1 - a > 256 ? a + 256 : x1;
        Dither(r, a, b, px + (a - x0), index);
        for (int32_t x = a; x < b; ++x) {
            const int32_t c = x + r->xOffset;
            uint8_t* p = r->rowAddr + c / kPerByte;
            // The leftmost pixel sits in the highest bits. With 2 bits, column 5 is in byte 1 at
            // position 1, so the shift is 8 - 2 - 2 = 4. The column must not be negative, as / and
            // % truncate toward zero. The store below keeps the other pixels of the byte and drops
            // index bits that do not fit.
            const int shift = 8 - kBits - (c % kPerByte) * kBits;
            *p = static_cast<uint8_t>((*p & ~(kMask << shift)) | (index[x - a] & kMask) << shift);
        }
    }
}

template <int kBits>
void ReadSubByte(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const SColorInfo* info = InfoOf(r);
    constexpr int kPerByte = 8 / kBits;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (int32_t x = x0; x < x1; ++x, ++out) {
        // The output is still filled, so the caller gets defined pixels, and the row is not read.
        if (!info) {
            *out = RGBI{0, 0};
            continue;
        }
        const int32_t c = x + r->xOffset;
        // The same byte and shift as in DrawSubByte; the two must change together.
        const uint32_t index = static_cast<uint32_t>(r->rowAddr[c / kPerByte] >> (8 - kBits - (c % kPerByte) * kBits)) & kMask;
        const uint32_t e = info->colorTable.colors[index];
        *out = MakeRGBI(ColorEntryRed(e), ColorEntryGreen(e), ColorEntryBlue(e), ColorEntryAlpha(e));
    }
}

}  // namespace

// A plain array cannot be initialised from a std::array, so the entries are copied one by one.
const uint16_t ditherTabR[19] = {kTabR[0],  kTabR[1],  kTabR[2],  kTabR[3],  kTabR[4],  kTabR[5],  kTabR[6],
                                 kTabR[7],  kTabR[8],  kTabR[9],  kTabR[10], kTabR[11], kTabR[12], kTabR[13],
                                 kTabR[14], kTabR[15], kTabR[16], kTabR[17], kTabR[18]};
const uint16_t ditherTabG[19] = {kTabG[0],  kTabG[1],  kTabG[2],  kTabG[3],  kTabG[4],  kTabG[5],  kTabG[6],
                                 kTabG[7],  kTabG[8],  kTabG[9],  kTabG[10], kTabG[11], kTabG[12], kTabG[13],
                                 kTabG[14], kTabG[15], kTabG[16], kTabG[17], kTabG[18]};
const uint16_t ditherTabB[19] = {kTabB[0],  kTabB[1],  kTabB[2],  kTabB[3],  kTabB[4],  kTabB[5],  kTabB[6],
                                 kTabB[7],  kTabB[8],  kTabB[9],  kTabB[10], kTabB[11], kTabB[12], kTabB[13],
                                 kTabB[14], kTabB[15], kTabB[16], kTabB[17], kTabB[18]};

// Keeps the top four bits of each channel, so 200 becomes level 12. Without a colour info out is
// left unwritten.
void DitherRGBSlabNone(CRaster* r, int32_t x0, int32_t x1, RGBI* px, uint8_t* out) {
    const SColorInfo* info = InfoOf(r);
    if (!info) return;
    for (int32_t x = x0; x < x1; ++x, ++px) {
        *out++ = info->inverseTable[(RGBIRed(*px) >> 4 & 15) << 8 | (RGBIGreen(*px) >> 4 & 15) << 4 | (RGBIBlue(*px) >> 4 & 15)];
    }
}

void DitherRGBSlabOrdered(CRaster* r, int32_t x0, int32_t x1, RGBI* px, uint8_t* out) {
    const SColorInfo* info = InfoOf(r);
    if (info) Ordered(r, info->inverseTable, x0, x1, px, out);
}

void DitherRGBSlabErrorDiffusion(CRaster* r, int32_t x0, int32_t x1, RGBI* px, uint8_t* out) {
    const SColorInfo* info = InfoOf(r);
    if (!info) return;
    // A null buffer with a size of 0 or more means not tried yet; -1 records a failure, so later
    // runs do not try again.
    if (!r->errorBuffer && r->errorBufferSize >= 0) {
        // Two rows of red, green, blue terms with one spare pixel at each end, made once a paint.
        const int32_t width = r->bits ? r->bits->width : 0;
        // Widened before negating, because the lowest 32-bit value has no 32-bit negative.
        const int64_t off = r->xOffset < 0 ? -int64_t{r->xOffset} : r->xOffset;
        // 12 bytes are three 32-bit terms and 24 are the two spare pixels. Width 100 at offset 0
        // needs 1224 bytes, or 102 entries a row.
        const int64_t rowBytes = (off + width) * 12 + 24;
        // The limit of 2^28 bytes a row keeps both rows together at 2^29, which fits the 32-bit
        // size fields.
        uint8_t* buffer = rowBytes > 0 && rowBytes <= (int64_t{1} << 28) ? new (std::nothrow) uint8_t[2 * rowBytes] : nullptr;
        if (!buffer) {
            r->errorBufferSize = -1;  // this paint dithers ordered
        } else {
            // The terms are only added to below, so they have to start at zero.
            std::memset(buffer, 0, static_cast<size_t>(2 * rowBytes));
            r->errorBuffer = buffer;
            r->errorBufferSize = static_cast<int32_t>(2 * rowBytes);
            r->errorRowBytes = static_cast<int32_t>(rowBytes);
            r->errorRow = reinterpret_cast<int32_t*>(buffer);
            r->nextErrorRow = reinterpret_cast<int32_t*>(buffer + rowBytes);
        }
    }
    if (!r->errorBuffer) {
        Ordered(r, info->inverseTable, x0, x1, px, out);
        return;
    }
    const int32_t entries = r->errorRowBytes / 12;
    int32_t* row = r->errorRow;
    int32_t* next = r->nextErrorRow;
    const uint8_t* noise = ditherNoise[r->pixelY & 7];
    for (int32_t x = x0; x < x1; ++x, ++px) {
        const int32_t e = x + r->xOffset + 1;  // the spare pixel 0 is left of column 0
        // Leaves out both spare pixels, so the writes to e - 1 and e + 1 stay within the row. A
        // pixel outside still gets an index, but neither takes nor passes on error.
        const bool inside = e >= 1 && e < entries - 1;
        int32_t c[3] = {static_cast<int32_t>(RGBIRed(*px)), static_cast<int32_t>(RGBIGreen(*px)),
                        static_cast<int32_t>(RGBIBlue(*px))};
        if (inside) {
            for (int k = 0; k < 3; ++k) c[k] += row[3 * e + k];
        }
        const int32_t n = noise[x & 7];
        // Noise goes into the lookup only. The error below is measured from c without it, so noise
        // is not carried to the neighbours.
        const uint8_t index = info->inverseTable[Level(c[0] + n) << 8 | Level(c[1] + n) << 4 | Level(c[2] + n)];
        *out++ = index;
        if (!inside) continue;
        const uint32_t entry = info->colorTable.colors[index];
        const int32_t got[3] = {static_cast<int32_t>(ColorEntryRed(entry)), static_cast<int32_t>(ColorEntryGreen(entry)),
                                static_cast<int32_t>(ColorEntryBlue(entry))};
        for (int k = 0; k < 3; ++k) {
            const int32_t err = c[k] - got[k];
            // Half the error goes right, a quarter below left and a quarter below. Shifts round
            // down, so the parts need not add up: 15 gives 7, 3 and 3, while -15 gives -8, -4 and
            // -4. The term on the right is read by the next pixel, or by a later run that starts
            // at x1, so runs should go left to right.
            row[3 * (e + 1) + k] += err >> 1;
            next[3 * (e - 1) + k] += err >> 2;
            next[3 * e + k] += err >> 2;
        }
    }
}

void DrawRGBSlab1(CRaster* r, int32_t x0, int32_t x1, RGBI* px) { DrawSubByte<1>(r, x0, x1, px); }
void DrawRGBSlab2(CRaster* r, int32_t x0, int32_t x1, RGBI* px) { DrawSubByte<2>(r, x0, x1, px); }
void DrawRGBSlab4(CRaster* r, int32_t x0, int32_t x1, RGBI* px) { DrawSubByte<4>(r, x0, x1, px); }
void DrawRGBSlab8(CRaster* r, int32_t x0, int32_t x1, RGBI* px) {
    if (!InfoOf(r) || !r->ditherRGBSlab || x1 <= x0) return;
    // One byte a pixel lets the ditherer write straight into the row, with no index buffer and no
    // chunks.
    Dither(r, x0, x1, px, r->rowAddr + x0 + r->xOffset);
}
void GetBackground1(CRaster* r, int32_t x0, int32_t x1, RGBI* out) { ReadSubByte<1>(r, x0, x1, out); }
void GetBackground2(CRaster* r, int32_t x0, int32_t x1, RGBI* out) { ReadSubByte<2>(r, x0, x1, out); }
void GetBackground4(CRaster* r, int32_t x0, int32_t x1, RGBI* out) { ReadSubByte<4>(r, x0, x1, out); }
// Each byte is a whole index, so no shift or mask is needed, and columns follow the same xOffset
// rule as DrawRGBSlab8.
void GetBackground8(CRaster* r, int32_t x0, int32_t x1, RGBI* out) {
    const SColorInfo* info = InfoOf(r);
    const uint8_t* p = r->rowAddr + x0 + r->xOffset;
    for (int32_t x = x0; x < x1; ++x, ++out, ++p) {
        if (!info) {
            *out = RGBI{0, 0};
            continue;
        }
        const uint32_t e = info->colorTable.colors[*p];
        *out = MakeRGBI(ColorEntryRed(e), ColorEntryGreen(e), ColorEntryBlue(e), ColorEntryAlpha(e));
    }
}

}  // namespace flash
