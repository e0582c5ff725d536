// The RPZA block coder.
#include "codecs/image/rpza/rpza_block_coder.h"

#include <algorithm>

#include "host/core/endian.h"

namespace {

// Codes an image as RPZA, one 4x4 block at a time, choosing for each block a skip, a solid colour,
// four colours with 2-bit indices, or sixteen separate colours. The quality mappings use Pack to
// put two thresholds into one word, and Code takes them apart again. Code reads pixels through
// Read32 or Read16 and keeps the open skip and run in a RowState, whose bytes in the output it
// rewrites as they grow.
UInt16 Pack(int32_t solid, int32_t tolerance) {
    return static_cast<UInt16>(std::clamp(solid, 0, 255) << 8 | std::clamp(tolerance, 0, 255));
}

// Lower quality widens the limit for solid blocks; higher quality tightens the fit tolerance.
// Quality 0 gives (150, 255) and 512 gives (23, 255). From 603 the solid limit is 1 and the
// tolerance falls from 127 to 54 at 1023 with a scale of 105. In Code a solid limit below 2 and a
// tolerance of 255 each switch their test off.
UInt16 Map(int32_t quality, int32_t toleranceScale) {
    const int32_t q = static_cast<int16_t>(quality & 0xFFFF);
    const int32_t qq = q - ((q * 77) >> 9);
    if (qq == 512) return Pack(1, 255);
    if (qq < 512) return Pack((((512 - qq) * 149) >> 9) + 1, 255);
    return Pack(1, (((1023 - qq) * toleranceScale) >> 9) + 23);
}

// 16.16 reciprocals: the mean of n values with sum s is (kReciprocal[n] * s + 32768) >> 16.
constexpr UInt32 kReciprocal[16] = {0,          65535,      65536 / 2,  65536 / 3, 65536 / 4,  65536 / 5,
                                    65536 / 6,  65536 / 7,  65536 / 8,  65536 / 9, 65536 / 10, 65536 / 11,
                                    65536 / 12, 65536 / 13, 65536 / 14, 65536 / 15};

// n must be 1 to 15, which holds because both luma groups have a member when this is called. Sum
// 100 over 3 gives (21845 * 100 + 32768) >> 16 = 33.
int32_t Mean(int32_t sum, int32_t n) {
    return static_cast<int32_t>((kReciprocal[n] * static_cast<UInt32>(sum) + 32768) >> 16);
}

// A negative difference counts one less than its magnitude.
inline int32_t Diff(int32_t a, int32_t b) {
    return a >= b ? a - b : b - a - 1;
}

// Channels are full ints because the same type holds sums over up to 16 pixels.
struct RGB {
    int32_t r, g, b;
};

// Weighted sum left undivided, 0 to 1785; it is compared only with other lumas on the same scale.
inline int32_t Luma(const RGB& c) {
    return 2 * c.r + 4 * c.g + c.b;
}
// The order of arguments matters: a channel pair of 13 and 10 counts 3, but 10 and 13 counts 2,
// and a channel one lower counts 0.
inline int32_t PixelDiff(const RGB& a, const RGB& b) {
    return Diff(a.r, b.r) + Diff(a.g, b.g) + Diff(a.b, b.b);
}
// Drops the low three bits of each channel and leaves bit 15 clear, which the block codes depend
// on. (255, 128, 8) becomes 0x7E01.
inline UInt16 To555(const RGB& c) {
    return static_cast<UInt16>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
}

// Byte 0 of the ARGB pixel is ignored.
struct Read32 {
    static constexpr int kBytes = 4;
    static RGB At(const UInt8* p) { return {p[1], p[2], p[3]}; }
};
// Places each 5-bit channel in the high bits of a byte, so To555 gives back the same 15 bits.
struct Read16 {
    static constexpr int kBytes = 2;
    static RGB At(const UInt8* p) {
        const int32_t v = LoadBE16(p);
        return {(v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8};
    }
};

// The open skip and run of a block row.
struct RowState {
    // Both pointers aim at bytes already written, so a further block lengthens a code by rewriting
    // its count. A new RowState for each block row keeps codes from crossing rows.
    UInt8* skip = nullptr;  // the open skip code
    UInt8* run = nullptr;   // the open solid run's code
    UInt16 runColour = 0;

    void CloseRun() { run = nullptr; }
    void CloseSkip() { skip = nullptr; }
};

// A run is one code byte, 0xA0 plus the block count minus one, then the colour. Three equal blocks
// turn 0xA0 into 0xA2 and still take 3 bytes.
void Solid(RowState& s, UInt8*& out, UInt16 c) {
    s.CloseSkip();
    if (s.run != nullptr && s.runColour == c) {
        const int count = (*s.run & 0x1F) + 1;
        *s.run = static_cast<UInt8>(0xA0 | count);
        // Count 31 means 32 blocks, the most five bits can express, so the next block starts a new
        // code.
        if (count == 31) s.CloseRun();
        return;
    }
    s.run = out;
    s.runColour = c;
    out[0] = 0xA0;
    StoreBE16(out + 1, c);
    out += 3;
}

template <class R>
int32_t Code(const UInt8* src, int32_t srcRowBytes, int32_t height, int32_t width, UInt16 thresholds,
             UInt8** outp, const UInt8* prev, int32_t prevRowBytes, int32_t meanSkip, int32_t pixelSkip) {
    if (height < 1) return 0;
    const int32_t solidThreshold = thresholds >> 8, tolerance = thresholds & 0xFF;
    // Partial blocks are rounded up and read whole: a height of 6 gives two block rows and reads
    // eight lines.
    const int32_t across = (width + 3) / 4, rows = (height + 3) / 4;
    UInt8* out = *outp;
    int32_t skipped = 0;
    for (int32_t br = 0; br < rows; ++br) {
        RowState state;
        for (int32_t bc = 0; bc < across; ++bc) {
            RGB px[16];
            int32_t y[16];
            int32_t sum = 0;
            const UInt8* block = src + static_cast<intptr_t>(4 * br) * srcRowBytes + 4 * bc * R::kBytes;
            for (int i = 0; i < 16; ++i) {
                px[i] = R::At(block + (i >> 2) * srcRowBytes + (i & 3) * R::kBytes);
                y[i] = Luma(px[i]);
                sum += y[i];
            }
            // Rounding down means the largest luma is never below the mean, so the bright group
            // always has a member.
            const int32_t mean = sum >> 4;
            // 1. Close enough to the previous frame: a skip.
            if (prev != nullptr) {
                const UInt8* old = prev + static_cast<intptr_t>(4 * br) * prevRowBytes + 4 * bc * R::kBytes;
                int32_t total = 0;
                bool close = true;
                for (int i = 0; i < 16 && close; ++i) {
                    const int32_t d =
                        PixelDiff(px[i], R::At(old + (i >> 2) * prevRowBytes + (i & 3) * R::kBytes));
                    if (d > pixelSkip) close = false;
                    total += d;
                }
                // One pixel beyond pixelSkip rules the skip out, while the average must be
                // strictly below meanSkip. With meanSkip at eight times a positive pixelSkip, the
                // per-pixel limit decides.
                if (close && (total >> 4) < meanSkip) {
                    ++skipped;
                    state.CloseRun();
                    // The low five bits are the count minus one, so 33 skips in a row give 0x9F
                    // and then 0x80.
                    if (state.skip != nullptr && (*state.skip & 0x1F) < 31) {
                        *state.skip = static_cast<UInt8>(0x80 | ((*state.skip & 0x1F) + 1));
                    } else {
                        state.skip = out;
                        *out++ = 0x80;
                    }
                    continue;
                }
                state.CloseSkip();
            }
            // 2. Split by luma.
            int32_t darkN = 0, brightN = 0;
            RGB darkSum{0, 0, 0}, brightSum{0, 0, 0};
            int darkest = -1, brightest = -1;
            int32_t darkMax = 0, brightMin = 0;
            for (int i = 0; i < 16; ++i) {
                if (y[i] < mean) {
                    if (darkest < 0 || y[i] <= y[darkest]) darkest = i;  // the last of equal lumas
                    if (darkN == 0 || y[i] > darkMax) darkMax = y[i];
                    darkSum = {darkSum.r + px[i].r, darkSum.g + px[i].g, darkSum.b + px[i].b};
                    ++darkN;
                } else {
                    if (brightest < 0 || y[i] > y[brightest]) brightest = i;  // the first of equal lumas
                    if (brightN == 0 || y[i] < brightMin) brightMin = y[i];
                    brightSum = {brightSum.r + px[i].r, brightSum.g + px[i].g, brightSum.b + px[i].b};
                    ++brightN;
                }
            }
            // The lumas need not be equal here: fifteen of 100 and one of 115 have a mean of 100,
            // so none is below it. The brightest pixel supplies the colour.
            if (darkN == 0) {
                Solid(state, out, To555(px[brightest]));
                continue;
            }
            RGB dark, bright;
            const int32_t range = y[brightest] - y[darkest];
            const int32_t gap = brightMin - darkMax;
            bool fit = true;
            // A gap of exactly a quarter, half, three quarters or all of the range takes the
            // extreme pixels themselves as end colours. For a range of 40 these gaps are 10, 20,
            // 30 and 40.
            if (gap == range || gap == range >> 2 || gap == range >> 1 ||
                gap == (range >> 2) + (range >> 1)) {
                dark = px[darkest];
                bright = px[brightest];
                if (To555(dark) == To555(bright)) {
                    Solid(state, out, To555(dark));
                    continue;
                }
                // Skips the error test below, so such a block never becomes sixteen colours.
                fit = false;
            } else {
                const RGB& d = px[darkest];
                const RGB& b = px[brightest];
                // Each end colour lies halfway between its group's mean and its extreme pixel: a
                // mean of 100 and an extreme of 81 give 91.
                dark = {(Mean(darkSum.r, darkN) + d.r + 1) >> 1, (Mean(darkSum.g, darkN) + d.g + 1) >> 1,
                        (Mean(darkSum.b, darkN) + d.b + 1) >> 1};
                bright = {(Mean(brightSum.r, brightN) + b.r + 1) >> 1,
                          (Mean(brightSum.g, brightN) + b.g + 1) >> 1,
                          (Mean(brightSum.b, brightN) + b.b + 1) >> 1};
                // The shift by 4 averages and reduces to five bits in one step: 100 and 120 give
                // 221 >> 4 = 13.
                if (solidThreshold >= 2 && PixelDiff(bright, dark) < solidThreshold) {
                    Solid(state, out,
                          static_cast<UInt16>(((dark.r + bright.r + 1) >> 4) << 10 |
                                              ((dark.g + bright.g + 1) >> 4) << 5 |
                                              ((dark.b + bright.b + 1) >> 4)));
                    continue;
                }
                // End colours that agree in 555 would make four equal entries; a solid block says
                // the same in 3 bytes or fewer instead of 8.
                if (To555(dark) == To555(bright)) {
                    Solid(state, out, To555(dark));
                    continue;
                }
            }
            const int32_t yd = Luma(dark), yb = Luma(bright);
            // The limits lie midway between neighbouring palette entries. For end lumas 100 and
            // 180, mid is 140, low 110 and high 170, so 110 maps to index 0, 111 to 1, 141 to 2
            // and 171 to 3.
            const int32_t mid = (yd + yb + 1) >> 1;
            const int32_t low = (3 * yd + mid + 2) >> 2, high = (mid + 3 * yb + 2) >> 2;
            int idx[16];
            for (int i = 0; i < 16; ++i)
                idx[i] = y[i] > mid ? (y[i] > high ? 3 : 2) : (y[i] > low ? 1 : 0);
            if (fit && tolerance < 255) {
                const RGB pal[4] = {dark,
                                    {(3 * dark.r + bright.r + 2) >> 2, (3 * dark.g + bright.g + 2) >> 2,
                                     (3 * dark.b + bright.b + 2) >> 2},
                                    {(dark.r + 3 * bright.r + 2) >> 2, (dark.g + 3 * bright.g + 2) >> 2,
                                     (dark.b + 3 * bright.b + 2) >> 2},
                                    bright};
                int32_t total = 0;
                bool fits = true;
                for (int i = 0; i < 16; ++i) {
                    const int32_t e = PixelDiff(px[i], pal[idx[i]]);
                    if (e > tolerance) fits = false;
                    total += e;
                }
                // Sixteen colours are used when one pixel exceeds the tolerance or the errors
                // together exceed six times it: with 54, a total above 324, about 20 per pixel.
                if (!fits || total > 6 * tolerance) {
                    state.CloseRun();
                    for (int i = 0; i < 16; ++i)
                        StoreBE16(out + 2 * i, To555(px[i]));
                    out += 32;
                    continue;
                }
            }
            state.CloseRun();
            StoreBE16(out, To555(bright));
            // The set top bit of the second word tells this block from a sixteen-colour one, whose
            // words all have it clear. Indices follow with the leftmost pixel in the high bits, so
            // 3, 2, 1, 0 packs to 0xE4.
            StoreBE16(out + 2, static_cast<UInt16>(To555(dark) | 0x8000));
            for (int r = 0; r < 4; ++r)
                out[4 + r] = static_cast<UInt8>(idx[4 * r] << 6 | idx[4 * r + 1] << 4 | idx[4 * r + 2] << 2 |
                                                idx[4 * r + 3]);
            out += 8;
        }
    }
    *outp = out;
    return skipped;
}

}  // namespace

UInt16 MapQuality(int32_t spatialQuality) {
    return Map(spatialQuality, 105);
}

// Differs from MapQuality only from quality 603 up, where the tolerance is larger: 71 instead of
// 54 at 1023.
UInt16 MapQuality8(int32_t spatialQuality) {
    return Map(spatialQuality, 162);
}

// Falls from 70 at quality 0 to 39 at 512, then from 38 at 513 to 15 at 1023, so a higher temporal
// quality skips fewer blocks.
int32_t MapTolerance(int32_t temporalQuality) {
    const int32_t t = static_cast<int16_t>(temporalQuality & 0xFFFF);
    return t <= 512 ? (((512 - t) * 31) >> 9) + 39 : (((1023 - t) * 24) >> 9) + 15;
}

int32_t CompressRPZA(const UInt8* src, int32_t srcRowBytes, int32_t height, int32_t width, UInt16 thresholds,
                     UInt8** out, const UInt8* prev, int32_t prevRowBytes, int32_t meanSkip,
                     int32_t pixelSkip) {
    return Code<Read32>(src, srcRowBytes, height, width, thresholds, out, prev, prevRowBytes, meanSkip,
                        pixelSkip);
}

int32_t CompressRPZA16(const UInt8* src, int32_t srcRowBytes, int32_t height, int32_t width,
                       UInt16 thresholds, UInt8** out, const UInt8* prev, int32_t prevRowBytes,
                       int32_t meanSkip, int32_t pixelSkip) {
    return Code<Read16>(src, srcRowBytes, height, width, thresholds, out, prev, prevRowBytes, meanSkip,
                        pixelSkip);
}
