// The pixel-format registry: what the host knows of every pixel format, the classic depths and the
// four-char formats alike. Graphics worlds are made over memory in any format known here (those this
// layer cannot draw are only containers: CopyBits refuses them), and the image compression manager
// answers its pixel-format questions from it. Codecs register their own formats when they open.
//
// A format code below 0x100 is a classic depth: 1, 2, 4, 8 (indexed), 16 (big-endian 5-5-5), 24 (three
// bytes R, G, B), 32 (A, R, G, B), and 33, 34, 36, 40 for 1-, 2-, 4- and 8-bit grey (index 0 white).
// Everything else is a four-char code. The registry is shared by every thread (one lock).
#pragma once

#include "host/core/types.h"

// Bits of ICMPixelFormatInfo::formatFlags.
inline constexpr uint32_t kVYFormatInfoPlaneMask = 0x0F;  // planes, for a planar format (else 0)
inline constexpr uint32_t kVYFormatInfoIndexed = 0x10;
inline constexpr uint32_t kVYFormatInfoDrawable = 0x20;  // graphics worlds draw it (CopyBits)
inline constexpr uint32_t kVYFormatInfoMonochrome = 0x40;
inline constexpr uint32_t kVYFormatInfoAlpha = 0x80;

inline constexpr int kVYFormatInfoMaxPlanes = 14;

// The 100-byte pixel-format record, fields in their published order (our own copy is native).
struct ICMPixelFormatInfo {
    int32_t size;  // 100
    uint32_t formatFlags;
    int16_t bitsPerPixel[kVYFormatInfoMaxPlanes];  // per plane; plane 0 for a packed format
    Fixed defaultGammaLevel;                         // 0: none
    int16_t horizontalSubsampling[kVYFormatInfoMaxPlanes];
    int16_t verticalSubsampling[kVYFormatInfoMaxPlanes];
    int16_t cmpCount;
    int16_t cmpSize;
};
static_assert(sizeof(ICMPixelFormatInfo) == 100, "the pixel-format record is 100 bytes");

// Registers or replaces a format's record. info->size must be at least the 36 bytes up to the bits of
// the planes (what older callers fill); bytes past info->size read as 0. Refused with kErrParam: a null
// record, format 0, a plane count above 14, bits per pixel of plane 0 not in 1..128, and any change to
// a format this layer draws (the classic depths keep their meaning).
VYStatus ICMSetPixelFormatInfo(OSType pixelFormat, const ICMPixelFormatInfo* info);
// Copies the format's record into info, at most info->size bytes (the caller sets it; 100 for the whole
// record). kErrParam for a null record, a size below 8 or an unknown format.
VYStatus ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* info);

// Bits per pixel of the format (of its first plane when planar); 0 for an unknown format. The grey depths
// count as 1, 2, 4 and 8 bits.
int16_t VYGetPixelSize(OSType pixelFormat);
// True for a format this layer draws from and into.
bool VYPixelFormatIsDrawable(OSType pixelFormat);
