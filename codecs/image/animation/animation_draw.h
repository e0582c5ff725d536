// The animation drawing procedures: one per image depth, destination form, doubling, clipping, dithering
// and alpha blend, all made from one line walker (animation_draw.cpp). Each reads the scratch record's
// dstBase, dstRowBytes, startLine, lineCount, width, unitsPerLine, bitsPerLine, remap entries and run mask.
//
// Limits every procedure keeps: nothing is written past the row's last pixel (the image width; twice that
// doubled) or below the call's last line; the units of a run past the row's end are read, not written; no
// byte is read past the budget (a run is cut to the whole units within it and the call ends there).
#pragma once

#include <cstddef>

#include "codecs/image/animation/animation_globals.h"

void Decompress1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress248(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress8to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress8to16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress8to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16BE555x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Clip16to16x1BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Clip16to32x1AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to8x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Clip16to8x1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress16to8x2dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Clip16to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to16BE555x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to8x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress24to8x2dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32ARStraightAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32ARPreWhiteAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32ARPreBlackAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void Decompress32To16BE555StraightAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);

// The walk alone over byte lines of 4-, 2-, 3- and 4-byte units, and over word lines.
void RLESkip8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void RLESkip16(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void RLESkip24(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void RLESkip32(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);
void RLESkip1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);

// Bytes of remap entries a procedure reads (0: none): 256 entries for an 8-bit image drawn through the
// table, 16384 for 16- and 24-bit images on 8-bit destinations.
size_t RLERemapBytesNeeded(RLEDecompressProc proc);
// Destination pixel bytes of a procedure (0 for the depths below 8, drawn in bits) and its scale (1 or 2).
int RLEDestinationBytes(RLEDecompressProc proc);
int RLEScale(RLEDecompressProc proc);

// The 16-bit 5-5-5 form of a 24-bit colour, and the 32-bit ARGB form of a 16-bit pixel (bit 15 ignored).
constexpr UInt16 RLE24To555(UInt8 r, UInt8 g, UInt8 b) {
    return static_cast<UInt16>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
constexpr UInt32 RLE555To32(UInt16 p) {
    const UInt32 r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}
// The alpha blends of one colour component (a the source alpha, 1 to 254).
constexpr UInt32 RLEStraightAlpha(UInt32 s, UInt32 d, UInt32 a) {
    return (s * a + d * (255 - a)) / 255;
}
constexpr UInt32 RLEPreWhiteAlpha(UInt32 s, UInt32 d, UInt32 a) {
    const int32_t lifted = static_cast<int32_t>(s) - static_cast<int32_t>(255 - a);
    return (d * (255 - a) + static_cast<UInt32>(lifted > 0 ? lifted * 255 : 0)) / 255;
}
constexpr UInt32 RLEPreBlackAlpha(UInt32 s, UInt32 d, UInt32 a) {
    const UInt32 v = (d * (255 - a) + s * 255) / 255;
    return v > 255 ? 255 : v;  // a source component above its alpha
}
