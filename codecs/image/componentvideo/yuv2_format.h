// Component video ('yuv2') frames: 4:2:2 macropixels Y0 Cb Y1 Cr with full-range luma and signed chroma,
// rows of the width rounded up to even times two bytes; and the exact integer arithmetic between them and
// 32-bit RGB, in its arithmetic and table forms.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/icm/image_description.h"

namespace yuv2 {

inline constexpr OSType kComponentVideoCodecType = FourCC("yuv2");
inline constexpr OSType kGammaExtensionType = FourCC("gama");
inline constexpr Fixed kFixedOne = 0x10000;

// Bytes of one frame row: 4 x ceil(width / 2).
inline int64_t RowBytes(int64_t width) {
    return ((width + 1) / 2) * 4;
}

// ---- RGB to Y'CbCr ----

// The encode table: seven 256-entry 16-bit tables, R, G, B to Y, R and G to Cb, B and G to Cr.
inline constexpr size_t kEncodeTableBytes = 3584;
void FillEncodeTable(uint16_t* table);  // 1792 entries

// Two 32-bit pixels (alpha ignored, then R, G, B) to one macropixel word Y0 Cb Y1 Cr (stored big-endian
// it gives the frame's byte order). With a null table the arithmetic form runs.
uint32_t EncodePair(uint32_t p0, uint32_t p1, const uint16_t* table);

// ---- Y'CbCr to RGB ----

// The row decode table: 16-bit Cr to R and Cb to B, signed 8-bit Cr to G and Cb to G, each indexed by the
// chroma byte as unsigned; then 512 16-bit clamp entries.
inline constexpr size_t kRowDecodeTableBytes = 2560;
void FillRowDecodeTable(uint8_t* table);

// One pixel: R << 16 | G << 8 | B (top byte 0). Cb and Cr are the signed chroma values.
uint32_t YUVU_MakePixel(int32_t y, int32_t cb, int32_t cr);
uint32_t YUVU_MakePixelTab(int32_t y, int32_t cb, int32_t cr, const uint8_t* rowDecodeTable);

// ---- Gamma ----

// The source gamma of a description's 'gama' extension (16.16), 1.0 when it has none or it is 3 bytes or
// shorter.
Fixed SourceGamma(ImageDescriptionHandle desc);
// curve[i] = trunc(255 x (i / 255)^g) in double precision.
void FillGammaCurve(Fixed gamma, uint8_t* curve);
// FixDiv(source, destination), held within 0.25 ... 4.0.
Fixed ClampedGammaRatio(Fixed source, Fixed destination);

}  // namespace yuv2
