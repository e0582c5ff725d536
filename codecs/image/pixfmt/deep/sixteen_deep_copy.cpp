// The sixteen-deep copy procedures: one per source format, destination format and set of flags (mask,
// scale, dither), each a template instance, so that no per-pixel loop tests a flag. The unmasked, unscaled
// reductions of 'b64a' and 'b48r' to ARGB run through the row kernels.
#include <algorithm>

#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "host/core/endian.h"
#include "host/core/status.h"

// Turns rows of big-endian 16-bit components into destination rows, one band a call.
// GetSixteenDeepCopyProc picks an instance of Draw by format pair and flags. Draw walks the
// destination rows, fetches source rows through Load, gathers or interpolates the components of a
// pixel and hands them to Put, which writes them at full depth or through Reduce at 8 bits. Plain
// ARGB rows skip the pixel loop and go to KernelRow. The record's source position is read at the
// start and stored again at the end, so the bands of a frame must be drawn in order.
constexpr auto kPinTable = [] {
    struct T {
        uint8_t v[512];
    } t{};
    // Entry i holds i - 128 pinned to a byte: entry 127 (for -1) gives 0, 128 gives 0, 383 gives
    // 255 and 384 (for 256) gives 255.
    for (int i = 0; i < 512; ++i)
        t.v[i] = static_cast<uint8_t>(std::clamp(i - 128, 0, 255));
    return t;
}();
// The macros spell out all 512 entries as constants, eight groups of 64, so the table needs no
// code at start-up.
const uint8_t gBluePinTable[512] = {
#define P(i) kPinTable.v[i]
#define P8(i) P(i), P(i + 1), P(i + 2), P(i + 3), P(i + 4), P(i + 5), P(i + 6), P(i + 7)
#define P64(i) P8(i), P8(i + 8), P8(i + 16), P8(i + 24), P8(i + 32), P8(i + 40), P8(i + 48), P8(i + 56)
    P64(0),   P64(64),  P64(128), P64(192), P64(256),
    P64(320), P64(384), P64(448)
#undef P64
#undef P8
#undef P
};

namespace {

// The families: how many 16-bit components a source pixel holds and how a destination pixel is written.
enum class Out { kSame, kGrey8, kAlphaGreyToArgb, kRgbToArgb, kArgbToArgb };

template <int Components, Out Kind>
struct Family {
    static constexpr int kComponents = Components;
    static constexpr Out kOut = Kind;
    static constexpr int kSourceBytes = 2 * Components;
    // True when components keep their 16 bits; nothing is reduced then, so the member table gives
    // such families no dithered variants.
    static constexpr bool kSixteen = Kind == Out::kSame;
};
using Grey16ToGrey16 = Family<1, Out::kSame>;
using AlphaGrey32To32 = Family<2, Out::kSame>;
using Rgb48To48 = Family<3, Out::kSame>;
using Argb64To64 = Family<4, Out::kSame>;
using Grey16ToGrey8 = Family<1, Out::kGrey8>;
using AlphaGrey32ToArgb = Family<2, Out::kAlphaGreyToArgb>;
using Rgb48ToArgb = Family<3, Out::kRgbToArgb>;
using Argb64ToArgb = Family<4, Out::kArgbToArgb>;

template <class F, bool kDither>
inline uint8_t Reduce(uint32_t v, int32_t noise) {
    if constexpr (kDither) {
        // Noise is added before the low byte is dropped: 0x12C0 + 0x64 is 0x1324 and gives 0x13,
        // where the plain shift gives 0x12. At the ends, 0xFFFF + 127 shifts to 256 and 0 - 127
        // shifts to -1, and BluePin brings both back into a byte.
        return BluePin((static_cast<int32_t>(v) + noise) >> 8);
    } else {
        return static_cast<uint8_t>(v >> 8);
    }
}

// One noise value serves all components of a pixel, so equal red, green and blue stay equal after
// dithering and greys pick up no tint.
template <class F, bool kDither>
inline void Put(UInt8* d, const uint32_t* c, int32_t noise) {
    if constexpr (F::kOut == Out::kSame) {
        for (int k = 0; k < F::kComponents; ++k)
            StoreBE16(d + 2 * k, static_cast<UInt16>(c[k]));
    } else if constexpr (F::kOut == Out::kGrey8) {
        // Grey indices run from white to black, so the value is inverted: a full sample of 0xFFFF
        // becomes index 0.
        d[0] = static_cast<UInt8>(255 - Reduce<F, kDither>(c[0], noise));
    } else if constexpr (F::kOut == Out::kAlphaGreyToArgb) {
        // The source order is alpha, then grey, hence component 1 for the three colour bytes and
        // component 0 for the alpha byte.
        const UInt8 grey = Reduce<F, kDither>(c[1], noise);
        d[0] = Reduce<F, kDither>(c[0], noise);
        d[1] = d[2] = d[3] = grey;
    } else if constexpr (F::kOut == Out::kRgbToArgb) {
        // The source has no alpha, so the pixel is written opaque.
        d[0] = 0xFF;
        d[1] = Reduce<F, kDither>(c[0], noise);
        d[2] = Reduce<F, kDither>(c[1], noise);
        d[3] = Reduce<F, kDither>(c[2], noise);
    } else {
        for (int k = 0; k < 4; ++k)
            d[k] = Reduce<F, kDither>(c[k], noise);
    }
}

template <class F>
constexpr int kDestBytes = F::kOut == Out::kSame    ? F::kSourceBytes
                           : F::kOut == Out::kGrey8 ? 1
                                                    : 4;

inline VYStatus Load(SixteenDeepFrameRecord* r, const UInt8** src, int32_t bytes) {
    // Without a loading procedure the source is already in memory and the pointer stands as it is.
    if (r->dataProc == nullptr) return kErrNone;
    Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(*src));
    // The procedure gets the address of the pointer and may move it to where it put the data, so
    // callers must go on from the updated src and not from one they worked out earlier.
    const VYStatus err = r->dataProc(&at, bytes, r->dataRefCon);
    *src = reinterpret_cast<const UInt8*>(at);
    return err;
}

// Row kernels for the reductions that have them: an unmasked, unscaled ARGB row of 'b64a' or 'b48r'.
template <class F, bool kDither>
inline bool KernelRow(const SixteenDeepKernels& k, const UInt8* src, UInt8* dst, size_t count,
                      const int16_t* noise) {
    // The family settles the branch at compile time. True means the whole row has been written;
    // false sends the caller to its pixel loop.
    if constexpr (F::kOut == Out::kArgbToArgb) {
        if constexpr (kDither) {
            k.b64aToArgbDither(src, dst, count, noise);
        } else {
            k.b64aToArgb(src, dst, count);
        }
        return true;
    } else if constexpr (F::kOut == Out::kRgbToArgb) {
        if constexpr (kDither) {
            k.b48rToArgbDither(src, dst, count, noise);
        } else {
            k.b48rToArgb(src, dst, count);
        }
        return true;
    } else {
        return false;
    }
}

// Scaled and unscaled rows move the source differently: unscaled, it steps on after each row,
// while scaled, it steps before a row and only as far as that row needs.
template <class F, bool kMask, bool kScale, bool kDither>
VYStatus Draw(SixteenDeepFrameRecord* r) {
    constexpr int kC = F::kComponents, kSB = F::kSourceBytes, kDB = kDestBytes<F>;
    const UInt8* src = r->sourcePtr;
    int32_t line = r->sourceLine;
    const int32_t rowBytes = r->sourceRowBytes;
    // Catch-up: the frame's position goes on to the band's first source line.
    if (r->catchUp && r->bandStartLine > 0) {
        // Rows are passed one at a time so that a loading procedure sees each in turn. Load runs
        // after a step, so the row at the starting position must already be in the buffer.
        while (line < r->bandStartLine) {
            ++line;
            src += rowBytes;
            if (VYStatus err = Load(r, &src, rowBytes)) return err;
        }
    }
    const int32_t width = r->imageWidth, lastColumn = width - 1, lastRow = r->imageHeight - 1;
    // Without scaling a row converts at most the image's width.
    const int32_t columns = kScale ? r->dstWidth : std::min(r->dstWidth, width);
    // With nothing to draw the position is still stored, so the next band does not repeat the
    // catch-up.
    if (columns <= 0 || width <= 0 || lastRow < 0) {
        r->sourcePtr = src;
        r->sourceLine = line;
        r->catchUp = false;
        return kErrNone;
    }
    const SixteenDeepKernels& kernels = SixteenDeepKernelFamily().Get();
    for (int32_t y = r->dstStartLine; y < r->dstStopLine; ++y) {
        UInt8* dst = reinterpret_cast<UInt8*>(r->dstBaseAddr) + static_cast<intptr_t>(y) * r->dstRowBytes;
        const UInt8* maskRow = nullptr;
        if constexpr (kMask)
            maskRow = reinterpret_cast<const UInt8*>(r->mask.baseAddr) +
                      static_cast<intptr_t>(y) * r->mask.rowBytes;
        // The pattern repeats every 64 rows and columns of the destination: row 70 uses pattern
        // row 6.
        const int16_t* noise = gBlueNoiseTable[y & 63];
        const UInt8* upper = src;
        const UInt8* lower = src;
        uint32_t fy = 0;
        if constexpr (kScale) {
            // Unsigned arithmetic keeps an overflowing product defined. With a step of 0x8000, row
            // 3 gives 0x18000: source row 1 and a fraction of one half.
            const int32_t sy =
                static_cast<int32_t>(static_cast<uint32_t>(y) * static_cast<uint32_t>(r->vInverseStep));
            const int32_t row = std::min(sy >> 16, lastRow);
            fy = static_cast<uint32_t>(sy) & 0xFFFF;
            // The source only moves forward. Enlarging can use one row for several destination
            // rows, while reducing steps over rows but still loads each of them.
            while (line < row) {
                ++line;
                src += rowBytes;
                // Two rows are requested because the blend also reads the row below.
                if (VYStatus err = Load(r, &src, 2 * rowBytes)) return err;
            }
            upper = src;
            // The row below the position, unless the position is the last row (a catch-up can leave it past
            // row).
            lower = line < lastRow ? src + rowBytes : src;
        }
        // A row drawn by a kernel must advance the source here, since the continue skips the step
        // at the foot of the loop.
        if constexpr (!kMask && !kScale) {
            if (KernelRow<F, kDither>(kernels, src, dst, static_cast<size_t>(columns), noise)) {
                ++line;
                src += rowBytes;
                if (VYStatus err = Load(r, &src, rowBytes)) return err;
                continue;
            }
        }
        int32_t x0 = 0;
        uint32_t fx = 0;
        for (int32_t x = 0; x < columns; ++x) {
            bool draw = true;
            // The leftmost pixel is the high bit of its mask byte: column 10 is bit 5 of byte 1.
            if constexpr (kMask) draw = ((maskRow[x >> 3] >> (7 - (x & 7))) & 1) != 0;
            if (draw) {
                uint32_t c[4] = {};
                if constexpr (kScale) {
                    // Both columns stop at the last one, so the right edge blends a pixel with
                    // itself rather than reading past the row.
                    const int32_t a = std::min(x0, lastColumn), b = std::min(x0 + 1, lastColumn);
                    for (int k = 0; k < kC; ++k) {
                        const uint32_t u0 = LoadBE16(upper + a * kSB + 2 * k),
                                       u1 = LoadBE16(upper + b * kSB + 2 * k);
                        const uint32_t l0 = LoadBE16(lower + a * kSB + 2 * k),
                                       l1 = LoadBE16(lower + b * kSB + 2 * k);
                        // The two weights add up to 65536, so the sum is at most 65535 x 65536 and
                        // fits 32 bits. Samples 1000 and 2000 with fx at 16384, a quarter, give
                        // 1250.
                        const uint32_t top = (u0 * (65536 - fx) + u1 * fx) >> 16;
                        const uint32_t bottom = (l0 * (65536 - fx) + l1 * fx) >> 16;
                        c[k] = (top * (65536 - fy) + bottom * fy) >> 16;
                    }
                } else {
                    for (int k = 0; k < kC; ++k)
                        c[k] = LoadBE16(src + x * kSB + 2 * k);
                }
                Put<F, kDither>(dst + x * kDB, c, noise[x & 63]);
            }
            if constexpr (kScale) {
                // The step is taken for masked-out pixels too; otherwise the pixels after a hole
                // would sample columns too far left.
                fx += static_cast<uint32_t>(r->hInverseStep);
                if ((fx >> 16) != 0) {
                    // Whole columns move from the fraction into x0: fx 0x8000 plus a step of
                    // 0x18000 is 0x20000, so x0 grows by 2 and fx returns to 0.
                    x0 += static_cast<int32_t>(fx >> 16);
                    fx &= 0xFFFF;
                }
            }
        }
        if constexpr (!kScale) {
            // The step follows the last row as well, which leaves the position on the first row of
            // the next band.
            ++line;
            src += rowBytes;
            if (VYStatus err = Load(r, &src, rowBytes)) return err;
        }
    }
    // The position is stored only when the band succeeds; a loading error returns earlier and
    // leaves the record's position and catch-up flag unchanged.
    r->sourcePtr = src;
    r->sourceLine = line;
    r->catchUp = false;
    return kErrNone;
}

// A family's members, indexed by mask + 2 x scale + 4 x dither; the 16-bit families have the first four.
template <class F>
constexpr SixteenDeepCopyProc kMembers[8] = {
    Draw<F, false, false, false>,        Draw<F, true, false, false>,
    Draw<F, false, true, false>,         Draw<F, true, true, false>,
    Draw<F, false, false, !F::kSixteen>, Draw<F, true, false, !F::kSixteen>,
    Draw<F, false, true, !F::kSixteen>,  Draw<F, true, true, !F::kSixteen>,
};

}  // namespace

SixteenDeepCopyProc GetSixteenDeepCopyProc(OSType subtype, OSType dstFormat, bool mask, bool scale,
                                           bool dither) {
    // The index must follow the order of kMembers: mask with dither is 1 + 4 = 5, the masked,
    // unscaled, dithered member.
    const int member = (mask ? 1 : 0) + (scale ? 2 : 0) + (dither ? 4 : 0);
    const SixteenDeepCopyProc* family = nullptr;
    if (subtype == kB16gPixelFormat) {
        if (dstFormat == kB16gPixelFormat) family = kMembers<Grey16ToGrey16>;
        // Both 8-bit formats get the same grey indices; Preflight offers the plain indexed one
        // only for the standard grey table.
        if (dstFormat == 40 || dstFormat == 8) family = kMembers<Grey16ToGrey8>;
    } else if (subtype == kB32aPixelFormat) {
        if (dstFormat == kB32aPixelFormat) family = kMembers<AlphaGrey32To32>;
        if (dstFormat == 32) family = kMembers<AlphaGrey32ToArgb>;
    } else if (subtype == kB48rPixelFormat) {
        if (dstFormat == kB48rPixelFormat) family = kMembers<Rgb48To48>;
        if (dstFormat == 32) family = kMembers<Rgb48ToArgb>;
    } else if (subtype == kB64aPixelFormat) {
        if (dstFormat == kB64aPixelFormat) family = kMembers<Argb64To64>;
        if (dstFormat == 32) family = kMembers<Argb64ToArgb>;
    }
    // For the same-format families entries 4 to 7 repeat 0 to 3, so a dither request is accepted
    // there and changes nothing.
    return family != nullptr ? family[member] : nullptr;
}
