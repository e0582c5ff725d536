// The rectangle copy procedures: each copies `height` rows of `width` destination pixels of one source
// layout into one destination layout, in one variant (plain, clipped by a 1-bit mask, axis-scaled,
// doubled with or without interpolation, dithered, remapped, alpha-blended, transparent). Row i of the
// source starts at srcAddr + i * srcRowBytes, row i of the destination at dstAddr + i * dstRowBytes.
// The procedures write destination pixels only; they change no field of the record.
//
// Shared rules:
//  - Clip: destination pixel j of row i is written when bit j of mask row i is set (mask rows at
//    maskBits.baseAddr + i * maskBits.rowBytes, bits read from big-endian 32-bit words, most significant
//    first). Source and destination advance whatever the bit.
//  - Scale: destination pixel (i, j) takes source row (yStart + 0x8000 + i * yStep) >> 16 and column
//    (xStart + 0x8000 + j * xStep) >> 16 from srcAddr; a row or column past the source rectangle's last
//    one is read as that last one.
//  - 8-bit sources look their colours up in the 256 entries after the remap data's 12-byte header;
//    direct-colour sources onto 8-bit destinations read four candidate indices per 14-bit colour key.
#pragma once

#include <cstdint>

#include "codecs/base/raw/band_record.h"

namespace raw {

#define RAW_COPY_DIRECT_PROCS(X)                                                                           \
    X(Copy32ARGB32ARGB)                                                                                    \
    X(Copy32ARGB32ARGBClip)                                                                                \
    X(Copy32ARGB32ARGBScale)                                                                               \
    X(Copy32ARGB32ARGBDoubleInterp) X(Copy24RGB32ARGB) X(Copy24RGB32ARGBClip) X(Copy24RGB32ARGBScale)      \
        X(Copy24RGB32ARGBDoubleInterp) X(Copy555S32ARGB) X(Copy555S32ARGBClip) X(Copy555S32ARGBScale)      \
            X(Copy555S32ARGBDoubleInterp) X(Copy8C32ARGB) X(Copy8C32ARGBClip) X(Copy8C32ARGBScale)         \
                X(Copy8C32ARGBDoubleInterp) X(Copy32ARGB555S) X(Copy32ARGB555SClip) X(Copy32ARGB555SScale) \
                    X(Copy32ARGB555SDoubleInterp) X(Dither32ARGB555S) X(Dither32ARGB555SClip)              \
                        X(Dither32ARGB555SScale) X(Dither32ARGB555SDoubleInterp) X(Copy24RGB555S)          \
                            X(Copy24RGB555SClip) X(Copy24RGB555SScale) X(Copy24RGB555SDoubleInterp)        \
                                X(Dither24RGB555S) X(Dither24RGB555SClip) X(Dither24RGB555SScale)          \
                                    X(Dither24RGB555SDoubleInterp) X(Copy555S555S) X(Copy555S555SClip)     \
                                        X(Copy555S555SScale) X(Copy555S555SDoubleInterp) X(Copy8C555S)     \
                                            X(Copy8C555SClip) X(Copy8C555SScale) X(Copy8C555SDouble)

#define RAW_COPY_8BIT_PROCS(X)                                                                              \
    X(Copy32ARGB8C)                                                                                         \
    X(Copy24RGB8C)                                                                                          \
    X(Copy555S8C)                                                                                           \
    X(Copy32ARGB8CClip) X(Copy24RGB8CClip) X(Copy555S8CClip) X(Copy32ARGB8CScale) X(Copy24RGB8CScale)       \
        X(Copy555S8CScale) X(Copy32ARGB8CDouble) X(Copy24RGB8CDouble) X(Copy555S8CDouble) X(Dither32ARGB8C) \
            X(Dither24RGB8C) X(Dither555S8C) X(Dither32ARGB8CClip) X(Dither24RGB8CClip) X(Dither555S8CClip) \
                X(Dither32ARGB8CScale) X(Dither24RGB8CScale) X(Dither555S8CScale) X(Dither32ARGB8CDouble)   \
                    X(Dither24RGB8CDouble) X(Dither555S8CDouble) X(Copy32ARGB8G) X(Copy24RGB8G)             \
                        X(Copy555S8G) X(Copy8C8C) X(Copy8C8CClip) X(Copy8C8CScale) X(Copy8C8CDouble)        \
                            X(Remap8C8C) X(Remap8C8CClip) X(Remap8C8CScale) X(Remap8C8CDouble)

#define RAW_COPY_ALPHA_PROCS(X)                                                             \
    X(StraightAlpha32ARGB32ARGB)                                                            \
    X(PreBlackAlpha32ARGB32ARGB)                                                            \
    X(PreWhiteAlpha32ARGB32ARGB)                                                            \
    X(StraightAlphaBlend32ARGB32ARGB) X(StraightAlpha32ARGB555S) X(PreBlackAlpha32ARGB555S) \
        X(PreWhiteAlpha32ARGB555S) X(StraightAlpha32ARGB8G) X(StraightAlpha32ARGB8C)        \
            X(PreBlackAlpha32ARGB8C) X(PreWhiteAlpha32ARGB8C) X(Transparent32ARGB32ARGB)    \
                X(Transparent555S555S)

#define RAW_COPY_DECLARE(name) void name(RawBandRecord* record);
RAW_COPY_DIRECT_PROCS(RAW_COPY_DECLARE)
RAW_COPY_8BIT_PROCS(RAW_COPY_DECLARE)
RAW_COPY_ALPHA_PROCS(RAW_COPY_DECLARE)
#undef RAW_COPY_DECLARE

// Every copy procedure by name, for diagnostics and the tables' own checks.
struct RawCopyProcName {
    const char* name;
    RawCopyProc proc;
};
extern const RawCopyProcName kRawCopyProcNames[];
extern const int kRawCopyProcCount;
const char* RawCopyProcNameOf(RawCopyProc proc);  // null when proc is no copy procedure

// The 14-bit colour key of 8-bit channels.
constexpr uint32_t RawColorKey(uint32_t r, uint32_t g, uint32_t b) {
    return (r >> 3) << 9 | (g >> 3) << 4 | (b >> 4);
}
// Grey index (0 white, 255 black) of 8-bit channels.
constexpr uint32_t RawGreyIndex(uint32_t r, uint32_t g, uint32_t b) {
    return 255 - ((r * 19589 + g * 38450 + b * 7497 + 32768) >> 16);
}

}  // namespace raw
