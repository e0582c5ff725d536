// The BMP decompressor ('imdc'/'WRLE'): draws a Windows bitmap's pixel array (rows of 1, 4, 8, 16, 24 or 32
// bits, RLE8 and RLE4, 5-6-5 bit fields, either row order) into the destination. The facts of the file's
// headers come in the image description and its 'bmp ', 'bmp1' and 'bmp2' extensions.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kBMPCodecVersion = 0x0002001A;
inline constexpr OSType kBMPCodecSubType = FourCC("WRLE");
inline constexpr SInt16 kBMPDecompressorInfoID = -19111;

extern const ComponentRegistration kBMPDecompressorRegistration;

VYStatus BMP_CDComponentDispatch(ComponentParameters* params, void* storage);
