// Rectangle copy procedures onto 32ARGB and 555S destinations.
#include "codecs/base/raw/rect_copy_direct.h"
#include <algorithm>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/rect_copy.h"
#include "codecs/base/raw/rect_copy_loops.h"
#include "codecs/base/raw/row_kernels.h"

namespace raw {

namespace copy_detail {

// The low two bits of the row and column select one offset, which is added to all three channels.
// gPegTable is centred on 3, so an offset of 3 changes nothing and byte 100 becomes level 100 >> 3
// = 12. The table also clamps the sum to a byte before it is cut to five bits.
uint32_t Dither555(uint32_t argb, int32_t i, int32_t j) {
    const int32_t d = gDitherTable[4 * (i & 3) + (j & 3)];
    const uint32_t r = gPegTable[((argb >> 16) & 0xFF) + d] >> 3;
    const uint32_t g = gPegTable[((argb >> 8) & 0xFF) + d] >> 3;
    const uint32_t b = gPegTable[(argb & 0xFF) + d] >> 3;
    return r << 10 | g << 5 | b;
}

}  // namespace copy_detail

namespace {

using namespace copy_detail;

// --- Source pixels in 32ARGB space -------------------------------------------------------------------
struct From32 {
    static constexpr int kSrcBytes = 4;
    // The source alpha is kept, so a copy onto 32ARGB carries it over; the other converters here
    // that produce 32ARGB set it to 0xFF.
    static uint32_t Load(const uint8_t* s, const RawBandRecord*) { return LoadBE32(s); }
};
struct From24 {
    static constexpr int kSrcBytes = 3;
    static uint32_t Load(const uint8_t* s, const RawBandRecord*) {
        return 0xFF000000u | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
    }
};
struct From555 {
    static constexpr int kSrcBytes = 2;
    static uint32_t Load(const uint8_t* s, const RawBandRecord*) { return Expand555(LoadBE16(s)); }
};
struct From8C {
    static constexpr int kSrcBytes = 1;
    static uint32_t Load(const uint8_t* s, const RawBandRecord* r) {
        // The top byte of the remap entry is overridden to make the pixel opaque. Without remap
        // data the entry is 0, and the pixel comes out as opaque black.
        return RemapEntry8(r, s[0]) | 0xFF000000u;
    }
};

// --- Source pixels in 555S space ---------------------------------------------------------------------
template <class From>
struct Truncated {
    static constexpr int kSrcBytes = From::kSrcBytes;
    // Truncation happens on loading, so an interpolating enlargement built on this averages 5-bit
    // channels, whereas DitherOp averages whole bytes and reduces them last.
    static uint32_t Load(const uint8_t* s, const RawBandRecord* r) { return Truncate555(From::Load(s, r)); }
};
struct Raw555 {
    static constexpr int kSrcBytes = 2;
    // Bit 15 is not masked off, so the plain, Clip and Scale copies pass it through as it is.
    static uint32_t Load(const uint8_t* s, const RawBandRecord*) { return LoadBE16(s); }
};
struct From8CTo555 {
    static constexpr int kSrcBytes = 1;
    // The low half of the remap entry is used directly as the 555S pixel, so the remap data must
    // have been prepared for a 555S destination; From8C reads the same entry as a 32ARGB colour.
    static uint32_t Load(const uint8_t* s, const RawBandRecord* r) { return RemapEntry8(r, s[0]) & 0xFFFF; }
};

// --- Pixel operations for the shared row walks -------------------------------------------------------
template <class Conv, int kDst>
struct CopyOp {
    static constexpr int kSrcBytes = Conv::kSrcBytes;
    static constexpr int kDstBytes = kDst;
    static uint32_t Make(const uint8_t* s, const RawBandRecord* r, int32_t, int32_t, Variant) {
        return Conv::Load(s, r);
    }
    static void Store(uint8_t* d, uint32_t v) {
        if constexpr (kDst == 4)
            Store32(d, v);
        else
            Store16(d, v);
    }
    static void Put(uint8_t* d, uint32_t v, int32_t, int32_t) { Store(d, v); }
};

template <class From>
struct DitherOp {
    static constexpr int kSrcBytes = From::kSrcBytes;
    static constexpr int kDstBytes = 2;
    static uint32_t Make(const uint8_t* s, const RawBandRecord* r, int32_t i, int32_t j, Variant) {
        return Dither555(From::Load(s, r), i, j);
    }
    static void Store(uint8_t* d, uint32_t v) { Store16(d, v); }
    // Dithering comes after the averaging, at the position of each enlarged pixel, so two
    // destination pixels made from one source value can still get different offsets.
    static void Put(uint8_t* d, uint32_t v, int32_t i, int32_t j) { Store16(d, Dither555(v, i, j)); }
};

// --- Averages ----------------------------------------------------------------------------------------
struct PackedAverage32 {
    static uint32_t Of(uint32_t a, uint32_t b) {
        // Halving before adding keeps the sum within 32 bits. Where the low bits of two bytes
        // differ, the halves leave a stray 0x80 in the byte below, which the last term removes:
        // red 1 and 2 add up to 0x18000, and taking off 0x8000 leaves red 1 and green 0.
        const uint32_t v = (a >> 1) + (b >> 1) - (((a ^ b) & 0x01010100u) >> 1);
        // The halving lost bit 0 of both inputs; it is set again when both had it, so equal inputs
        // come back unchanged: 3 and 3 give 2, then 3.
        return (v & ~1u) | (a & b & 1u);
    }
};
struct Average16 {
    // 0x8420 marks the lowest bit of red, of green and of bit 15's field. Where those bits differ
    // the sum is odd in that field, and its half would drop into the field below. Green 1 and 2
    // add up to 0x60; less 0x20 and halved that is 0x20, green 1, where 0x30 would have put 16
    // into blue.
    static uint32_t Of(uint32_t a, uint32_t b) { return ((a + b - ((a ^ b) & 0x8420u)) >> 1) & 0xFFFF; }
};
struct FloorAverage32 {
    static uint32_t Of(uint32_t a, uint32_t b) {
        // Whole-word floor average of each byte; only the colour bytes are used (a carry out of alpha is
        // lost).
        return static_cast<uint32_t>((uint64_t{a} + b - ((a ^ b) & 0x01010100u)) >> 1);
    }
};

// Plain rows written byte by byte, in forms the compiler turns into vector code; the same pixels as the
// shared walk.
void Rows24To32(const RawBandRecord* r) {
    // The width is cast to size_t for the row kernel, where a negative value would turn into a
    // huge count.
    if (r->width <= 0) return;
    // The kernel is looked up once, before the loop, and then converts a whole row per call.
    const auto convert = RawRows().rgb24ToArgb;
    const uint8_t* srcRow = r->srcAddr;
    uint8_t* dstRow = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i, srcRow += r->srcRowBytes, dstRow += r->dstRowBytes)
        convert(srcRow, dstRow, static_cast<size_t>(r->width));
}

template <int kSrcBytes, bool kDither>
void RowsTo555(const RawBandRecord* r) {
    const uint8_t* srcRow = r->srcAddr;
    uint8_t* dstRow = r->dstAddr;
    const int32_t w = r->width;
    constexpr int o = kSrcBytes == 4 ? 1 : 0;  // offset of red in the pixel
    for (int32_t i = 0; i < r->height; ++i, srcRow += r->srcRowBytes, dstRow += r->dstRowBytes) {
        // __restrict promises that the two rows do not overlap, so these procedures need separate
        // source and destination memory, unlike the memmove copies.
        const uint8_t* __restrict s = srcRow;
        uint8_t* __restrict d = dstRow;
        // The dither offsets of this row less gPegTable's centre of 3: gPegTable[c + t] = clamp(c + t - 3).
        int32_t t[4] = {0, 0, 0, 0};
        // Undithered copies leave the four offsets at zero, and pixel ignores them.
        if constexpr (kDither)
            for (int k = 0; k < 4; ++k)
                t[k] = gDitherTable[4 * (i & 3) + k] - 3;
        auto pixel = [s, d](int32_t j, int32_t off) {
            auto ch = [off](int32_t c) -> uint32_t {
                if constexpr (kDither) {
                    // Gives the same value as the gPegTable lookup in Dither555, so a plain
                    // dithered copy matches the Clip one pixel for pixel. With offset 4, byte 254
                    // is held at 255 instead of wrapping to 2.
                    c = std::min(std::max(c + off, 0), 255);
                } else {
                    (void)off;
                }
                return static_cast<uint32_t>(c) >> 3;
            };
            const uint32_t v = ch(s[kSrcBytes * j + o]) << 10 | ch(s[kSrcBytes * j + o + 1]) << 5 |
                               ch(s[kSrcBytes * j + o + 2]);
            // Writes the high byte first, which is big-endian order on any host and needs no
            // alignment.
            d[2 * j] = static_cast<uint8_t>(v >> 8);
            d[2 * j + 1] = static_cast<uint8_t>(v);
        };
        int32_t j = 0;
        // Four pixels a step, each with its own column's offset.
        for (; j + 4 <= w; j += 4) {
            pixel(j, t[0]);
            pixel(j + 1, t[1]);
            pixel(j + 2, t[2]);
            pixel(j + 3, t[3]);
        }
        // The last one to three pixels go singly, and j & 3 continues the same column pattern.
        for (; j < w; ++j)
            pixel(j, t[j & 3]);
    }
}

}  // namespace

// A body with a comma in its template arguments has to be passed in parentheses, or the
// preprocessor would split it into two macro arguments; the parenthesised name is still callable.
#define RAW_DEFINE(name, body)         \
    void name(RawBandRecord* record) { \
        body(record);                  \
    }

// 32ARGB destinations.
RAW_DEFINE(Copy32ARGB32ARGB, Copy32To32Rows)
RAW_DEFINE(Copy32ARGB32ARGBClip, (ClipRows<CopyOp<From32, 4>>))
RAW_DEFINE(Copy32ARGB32ARGBScale, (ScaleRows<CopyOp<From32, 4>>))
RAW_DEFINE(Copy32ARGB32ARGBDoubleInterp, (DoubleInterpRows<From32, PackedAverage32, CopyOp<From32, 4>>))
RAW_DEFINE(Copy24RGB32ARGB, Rows24To32)
RAW_DEFINE(Copy24RGB32ARGBClip, (ClipRows<CopyOp<From24, 4>>))
RAW_DEFINE(Copy24RGB32ARGBScale, (ScaleRows<CopyOp<From24, 4>>))
RAW_DEFINE(Copy24RGB32ARGBDoubleInterp, (DoubleInterpRows<From24, PackedAverage32, CopyOp<From24, 4>>))
RAW_DEFINE(Copy555S32ARGB, (PlainRows<CopyOp<From555, 4>>))
RAW_DEFINE(Copy555S32ARGBClip, (ClipRows<CopyOp<From555, 4>>))
RAW_DEFINE(Copy555S32ARGBScale, (ScaleRows<CopyOp<From555, 4>>))
RAW_DEFINE(Copy555S32ARGBDoubleInterp, (DoubleInterpRows<From555, PackedAverage32, CopyOp<From555, 4>>))
RAW_DEFINE(Copy8C32ARGB, (PlainRows<CopyOp<From8C, 4>>))
RAW_DEFINE(Copy8C32ARGBClip, (ClipRows<CopyOp<From8C, 4>>))
RAW_DEFINE(Copy8C32ARGBScale, (ScaleRows<CopyOp<From8C, 4>>))
RAW_DEFINE(Copy8C32ARGBDoubleInterp, (DoubleInterpRows<From8C, PackedAverage32, CopyOp<From8C, 4>>))

// 555S destinations.
RAW_DEFINE(Copy32ARGB555S, (RowsTo555<4, false>))
RAW_DEFINE(Copy32ARGB555SClip, (ClipRows<CopyOp<Truncated<From32>, 2>>))
RAW_DEFINE(Copy32ARGB555SScale, (ScaleRows<CopyOp<Truncated<From32>, 2>>))
RAW_DEFINE(Copy32ARGB555SDoubleInterp,
           (DoubleInterpRows<Truncated<From32>, Average16, CopyOp<Truncated<From32>, 2>>))
RAW_DEFINE(Dither32ARGB555S, (RowsTo555<4, true>))
RAW_DEFINE(Dither32ARGB555SClip, (ClipRows<DitherOp<From32>>))
RAW_DEFINE(Dither32ARGB555SScale, (ScaleRows<DitherOp<From32>>))
RAW_DEFINE(Dither32ARGB555SDoubleInterp, (DoubleInterpRows<From32, FloorAverage32, DitherOp<From32>>))
RAW_DEFINE(Copy24RGB555S, (RowsTo555<3, false>))
RAW_DEFINE(Copy24RGB555SClip, (ClipRows<CopyOp<Truncated<From24>, 2>>))
RAW_DEFINE(Copy24RGB555SScale, (ScaleRows<CopyOp<Truncated<From24>, 2>>))
RAW_DEFINE(Copy24RGB555SDoubleInterp,
           (DoubleInterpRows<Truncated<From24>, Average16, CopyOp<Truncated<From24>, 2>>))
RAW_DEFINE(Dither24RGB555S, (RowsTo555<3, true>))
RAW_DEFINE(Dither24RGB555SClip, (ClipRows<DitherOp<From24>>))
RAW_DEFINE(Dither24RGB555SScale, (ScaleRows<DitherOp<From24>>))
RAW_DEFINE(Dither24RGB555SDoubleInterp, (DoubleInterpRows<From24, FloorAverage32, DitherOp<From24>>))
RAW_DEFINE(Copy555S555S, (PlainRows<CopyOp<Raw555, 2>>))
RAW_DEFINE(Copy555S555SClip, (ClipRows<CopyOp<Raw555, 2>>))
RAW_DEFINE(Copy555S555SScale, (ScaleRows<CopyOp<Raw555, 2>>))
RAW_DEFINE(Copy555S555SDoubleInterp, (DoubleInterpRows<Raw555, Average16, CopyOp<Raw555, 2>>))
RAW_DEFINE(Copy8C555S, (PlainRows<CopyOp<From8CTo555, 2>>))
RAW_DEFINE(Copy8C555SClip, (ClipRows<CopyOp<From8CTo555, 2>>))
RAW_DEFINE(Copy8C555SScale, (ScaleRows<CopyOp<From8CTo555, 2>>))
RAW_DEFINE(Copy8C555SDouble, (DoubleRows<CopyOp<From8CTo555, 2>>))

#undef RAW_DEFINE

}  // namespace raw
