// Single-pixel converters of the pixel engine, FEConvert<source><destination>: pure functions with fixed
// truncation and bit-replication rules, the engine's grey weights and the conversion-table lookups.
//
// Layouts (16- and 32-bit pixels are values, big-endian in memory on every machine):
//  - 32ARGB, 32BGRA, 32RGBA, 32ABGR: bytes named from the most significant; 32WXYZ any 32-bit layout.
//  - 555S: bit 15 ignored, red 10-14, green 5-9, blue 0-4; 555D: 555S with its bytes swapped.
//  - 565S: red 11-15, green 5-10, blue 0-4.
//  - 24RGB, 24BGR: three bytes in memory order. Passed by value as a 32-bit word holding them in its top
//    24 bits (the first byte most significant, the low byte ignored), the way a 24-bit operation colour
//    sits in its word; FELoad24 and FEStore24 move them.
//  - 8C: an index into a colour table; 8G: a grey index, 0 white and 255 black.
//
// Truncation keeps each channel's top bits (no rounding, no dither). Expansion replicates the top bits
// into the freed low bits (five bits: the top three; six: the top two), so 0 stays 0 and full scale
// becomes 255. A 555 result has its ignored bit 0, except that FEConvert555S555D swaps the bytes and
// nothing else (it serves both ways and is its own inverse).
//
// The conversion table (QXSpanParams::convTable): to 8C, the index of a colour is the byte at offset 4K,
// K = (R >> 3) << 9 | (G >> 3) << 4 | (B >> 4) of its 8-bit channels (the first of the four bytes of
// entry K); from 8C, entry k (at 4k) is a big-endian 32-bit colour 0x00RRGGBB.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"

namespace raw {

inline uint32_t FELoad24(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8);
}
inline void FEStore24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
}

namespace fe {

// Where each 8-bit channel sits in a 32-bit pixel, as a right shift.
struct Layout32 {
    int a, r, g, b;
};
inline constexpr Layout32 kARGB{24, 16, 8, 0};
inline constexpr Layout32 kBGRA{0, 8, 16, 24};
inline constexpr Layout32 kRGBA{0, 24, 16, 8};
inline constexpr Layout32 kABGR{24, 0, 8, 16};
// 24-bit values: the three bytes in the top 24 bits, alpha nowhere (its shift is unused).
inline constexpr Layout32 k24RGB{0, 24, 16, 8};
inline constexpr Layout32 k24BGR{0, 8, 16, 24};

struct RGB {
    uint32_t r, g, b;  // 8-bit channels
};

constexpr RGB Channels(uint32_t p, Layout32 l) {
    return {(p >> l.r) & 0xFF, (p >> l.g) & 0xFF, (p >> l.b) & 0xFF};
}
constexpr uint32_t Pack32(RGB c, Layout32 l) {
    return (0xFFu << l.a) | (c.r << l.r) | (c.g << l.g) | (c.b << l.b);
}
constexpr uint32_t Pack24(RGB c, Layout32 l) {
    return (c.r << l.r) | (c.g << l.g) | (c.b << l.b);
}
constexpr uint32_t Swap16(uint32_t v) {
    return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
constexpr uint32_t To555S(RGB c) {
    return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
}
constexpr uint32_t To565S(RGB c) {
    return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
}
constexpr uint32_t Widen5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
constexpr uint32_t Widen6(uint32_t c) {
    return (c << 2) | (c >> 4);
}
constexpr RGB From555S(uint32_t p) {
    return {Widen5((p >> 10) & 31), Widen5((p >> 5) & 31), Widen5(p & 31)};
}
constexpr RGB From565S(uint32_t p) {
    return {Widen5((p >> 11) & 31), Widen6((p >> 5) & 63), Widen5(p & 31)};
}
constexpr uint32_t Grey(RGB c) {
    return 255 - ((c.r * 19589 + c.g * 38450 + c.b * 7497 + 32768) >> 16);
}
constexpr uint32_t Grey555S(uint32_t p) {
    return 255 - ((((p >> 10) & 31) * 161135 + ((p >> 5) & 31) * 316282 + (p & 31) * 61668 + 32768) >> 16);
}
constexpr uint32_t Grey565S(uint32_t p) {
    return 255 - ((((p >> 11) & 31) * 161135 + ((p >> 5) & 63) * 155630 + (p & 31) * 61668 + 32768) >> 16);
}
// Byte offset 4K of a colour's entry in a to-8C conversion table.
constexpr uint32_t KeyOffset(RGB c) {
    return (((c.r >> 3) << 9) | ((c.g >> 3) << 4) | (c.b >> 4)) << 2;
}
constexpr uint32_t KeyOffset555S(uint32_t p) {
    return (p << 1) & 0xFFFC;
}
constexpr uint32_t KeyOffset565S(uint32_t p) {
    return (((p >> 2) & 0x3FF0) | ((p >> 1) & 0xF)) * 4;
}
inline uint32_t TableColor(uint32_t index, const QXSpanParams* params) {
    const uint8_t* e = params->convTable + 4 * (index & 0xFF);
    return (static_cast<uint32_t>(e[0]) << 24) | (static_cast<uint32_t>(e[1]) << 16) |
           (static_cast<uint32_t>(e[2]) << 8) | e[3];
}
inline void Store24(uint8_t* dst, RGB c, bool bgr) {
    dst[0] = static_cast<uint8_t>(bgr ? c.b : c.r);
    dst[1] = static_cast<uint8_t>(c.g);
    dst[2] = static_cast<uint8_t>(bgr ? c.r : c.b);
}

}  // namespace fe

// --- 32-bit reorders ---------------------------------------------------------------------------------

constexpr uint32_t FEConvert32WXYZ32ZYXW(uint32_t p) {
    return (p >> 24) | ((p >> 8) & 0xFF00) | ((p << 8) & 0xFF0000) | (p << 24);
}
constexpr uint32_t FEConvert32WXYZ32XYZW(uint32_t p) {
    return (p << 8) | (p >> 24);
}
constexpr uint32_t FEConvert32WXYZ32ZWXY(uint32_t p) {
    return (p << 24) | (p >> 8);
}
constexpr uint32_t FEConvert32WXYZ32WZYX(uint32_t p) {
    return (p & 0xFF00FF00) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
}
constexpr uint32_t FEConvert32WXYZ32YXWZ(uint32_t p) {
    return (p & 0x00FF00FF) | ((p >> 16) & 0xFF00) | ((p & 0xFF00) << 16);
}

// --- 32-bit to 16-bit ----------------------------------------------------------------------------------

constexpr uint32_t FEConvert32ARGB555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::kARGB));
}
constexpr uint32_t FEConvert32BGRA555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::kBGRA));
}
constexpr uint32_t FEConvert32RGBA555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::kRGBA));
}
constexpr uint32_t FEConvert32ABGR555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::kABGR));
}
constexpr uint32_t FEConvert32ARGB565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::kARGB));
}
constexpr uint32_t FEConvert32BGRA565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::kBGRA));
}
constexpr uint32_t FEConvert32RGBA565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::kRGBA));
}
constexpr uint32_t FEConvert32ABGR565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::kABGR));
}
constexpr uint32_t FEConvert32ARGB555D(uint32_t p) {
    return fe::Swap16(FEConvert32ARGB555S(p));
}
constexpr uint32_t FEConvert32BGRA555D(uint32_t p) {
    return fe::Swap16(FEConvert32BGRA555S(p));
}
constexpr uint32_t FEConvert32RGBA555D(uint32_t p) {
    return fe::Swap16(FEConvert32RGBA555S(p));
}
constexpr uint32_t FEConvert32ABGR555D(uint32_t p) {
    return fe::Swap16(FEConvert32ABGR555S(p));
}

// --- 16-bit to 16-bit ----------------------------------------------------------------------------------

constexpr uint32_t FEConvert555S555D(uint32_t p) {
    return fe::Swap16(p);
}
constexpr uint32_t FEConvert555D555S(uint32_t p) {
    return fe::Swap16(p);
}
constexpr uint32_t FEConvert555S565S(uint32_t p) {
    const uint32_t g5 = (p >> 5) & 31;
    return ((p & 0x7C00) << 1) | (((g5 << 1) | (g5 >> 4)) << 5) | (p & 31);
}
constexpr uint32_t FEConvert565S555S(uint32_t p) {
    return ((p >> 1) & 0x7C00) | (((p >> 6) & 31) << 5) | (p & 31);
}
constexpr uint32_t FEConvert555D565S(uint32_t p) {
    return FEConvert555S565S(fe::Swap16(p));
}
constexpr uint32_t FEConvert565S555D(uint32_t p) {
    return fe::Swap16(FEConvert565S555S(p));
}

// --- 16-bit to 32-bit (alpha 0xFF) ---------------------------------------------------------------------

constexpr uint32_t FEConvert555S32ARGB(uint32_t p) {
    return fe::Pack32(fe::From555S(p), fe::kARGB);
}
constexpr uint32_t FEConvert555S32BGRA(uint32_t p) {
    return fe::Pack32(fe::From555S(p), fe::kBGRA);
}
constexpr uint32_t FEConvert555S32RGBA(uint32_t p) {
    return fe::Pack32(fe::From555S(p), fe::kRGBA);
}
constexpr uint32_t FEConvert555S32ABGR(uint32_t p) {
    return fe::Pack32(fe::From555S(p), fe::kABGR);
}
constexpr uint32_t FEConvert555D32ARGB(uint32_t p) {
    return FEConvert555S32ARGB(fe::Swap16(p));
}
constexpr uint32_t FEConvert555D32BGRA(uint32_t p) {
    return FEConvert555S32BGRA(fe::Swap16(p));
}
constexpr uint32_t FEConvert555D32RGBA(uint32_t p) {
    return FEConvert555S32RGBA(fe::Swap16(p));
}
constexpr uint32_t FEConvert555D32ABGR(uint32_t p) {
    return FEConvert555S32ABGR(fe::Swap16(p));
}
constexpr uint32_t FEConvert565S32ARGB(uint32_t p) {
    return fe::Pack32(fe::From565S(p), fe::kARGB);
}
constexpr uint32_t FEConvert565S32BGRA(uint32_t p) {
    return fe::Pack32(fe::From565S(p), fe::kBGRA);
}
constexpr uint32_t FEConvert565S32RGBA(uint32_t p) {
    return fe::Pack32(fe::From565S(p), fe::kRGBA);
}
constexpr uint32_t FEConvert565S32ABGR(uint32_t p) {
    return fe::Pack32(fe::From565S(p), fe::kABGR);
}

// --- To 8C, through the conversion table ---------------------------------------------------------------

inline uint32_t FEConvert32ARGB8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::kARGB))];
}
inline uint32_t FEConvert32ABGR8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::kABGR))];
}
inline uint32_t FEConvert32RGBA8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::kRGBA))];
}
inline uint32_t FEConvert32BGRA8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::kBGRA))];
}
inline uint32_t FEConvert555S8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset555S(p)];
}
inline uint32_t FEConvert565S8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset565S(p)];
}
inline uint32_t FEConvert555D8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset555S(fe::Swap16(p))];
}
inline uint32_t FEConvert24RGB8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::k24RGB))];
}
inline uint32_t FEConvert24BGR8C(uint32_t p, const QXSpanParams* params) {
    return params->convTable[fe::KeyOffset(fe::Channels(p, fe::k24BGR))];
}

// --- To 8G ---------------------------------------------------------------------------------------------

constexpr uint32_t FEConvert32ARGB8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::kARGB));
}
constexpr uint32_t FEConvert32ABGR8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::kABGR));
}
constexpr uint32_t FEConvert32RGBA8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::kRGBA));
}
constexpr uint32_t FEConvert32BGRA8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::kBGRA));
}
constexpr uint32_t FEConvert555S8G(uint32_t p) {
    return fe::Grey555S(p);
}
constexpr uint32_t FEConvert565S8G(uint32_t p) {
    return fe::Grey565S(p);
}
constexpr uint32_t FEConvert555D8G(uint32_t p) {
    return fe::Grey555S(fe::Swap16(p));
}
constexpr uint32_t FEConvert24RGB8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::k24RGB));
}
constexpr uint32_t FEConvert24BGR8G(uint32_t p) {
    return fe::Grey(fe::Channels(p, fe::k24BGR));
}

// --- 32-bit to 24-bit (alpha dropped) ------------------------------------------------------------------

inline void FEConvert32ARGB24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kARGB), false);
}
inline void FEConvert32ARGB24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kARGB), true);
}
inline void FEConvert32ABGR24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kABGR), false);
}
inline void FEConvert32ABGR24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kABGR), true);
}
inline void FEConvert32RGBA24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kRGBA), false);
}
inline void FEConvert32RGBA24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kRGBA), true);
}
inline void FEConvert32BGRA24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kBGRA), false);
}
inline void FEConvert32BGRA24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::Channels(p, fe::kBGRA), true);
}

// --- 24-bit to 32-bit (alpha 0xFF) ---------------------------------------------------------------------

constexpr uint32_t FEConvert24RGB32ARGB(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24RGB), fe::kARGB);
}
constexpr uint32_t FEConvert24RGB32ABGR(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24RGB), fe::kABGR);
}
constexpr uint32_t FEConvert24RGB32RGBA(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24RGB), fe::kRGBA);
}
constexpr uint32_t FEConvert24RGB32BGRA(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24RGB), fe::kBGRA);
}
constexpr uint32_t FEConvert24BGR32ARGB(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24BGR), fe::kARGB);
}
constexpr uint32_t FEConvert24BGR32ABGR(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24BGR), fe::kABGR);
}
constexpr uint32_t FEConvert24BGR32RGBA(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24BGR), fe::kRGBA);
}
constexpr uint32_t FEConvert24BGR32BGRA(uint32_t p) {
    return fe::Pack32(fe::Channels(p, fe::k24BGR), fe::kBGRA);
}

// --- 16-bit to 24-bit ----------------------------------------------------------------------------------

inline void FEConvert555S24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From555S(p), false);
}
inline void FEConvert555S24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From555S(p), true);
}
inline void FEConvert565S24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From565S(p), false);
}
inline void FEConvert565S24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From565S(p), true);
}
inline void FEConvert555D24RGB(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From555S(fe::Swap16(p)), false);
}
inline void FEConvert555D24BGR(uint8_t* dst, uint32_t p) {
    fe::Store24(dst, fe::From555S(fe::Swap16(p)), true);
}

// --- 24-bit to 16-bit ----------------------------------------------------------------------------------

constexpr uint32_t FEConvert24RGB555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::k24RGB));
}
constexpr uint32_t FEConvert24RGB565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::k24RGB));
}
constexpr uint32_t FEConvert24RGB555D(uint32_t p) {
    return fe::Swap16(FEConvert24RGB555S(p));
}
constexpr uint32_t FEConvert24BGR555S(uint32_t p) {
    return fe::To555S(fe::Channels(p, fe::k24BGR));
}
constexpr uint32_t FEConvert24BGR565S(uint32_t p) {
    return fe::To565S(fe::Channels(p, fe::k24BGR));
}
constexpr uint32_t FEConvert24BGR555D(uint32_t p) {
    return fe::Swap16(FEConvert24BGR555S(p));
}

// --- 8C to 24-bit, through the conversion table --------------------------------------------------------

inline void FEConvert8C24RGB(uint8_t* dst, uint32_t index, const QXSpanParams* params) {
    fe::Store24(dst, fe::Channels(fe::TableColor(index, params), fe::kARGB), false);
}
inline void FEConvert8C24BGR(uint8_t* dst, uint32_t index, const QXSpanParams* params) {
    fe::Store24(dst, fe::Channels(fe::TableColor(index, params), fe::kARGB), true);
}

}  // namespace raw
