// The Targa decompressor ('imdc'/'tga '): draws a Truevision Targa file (verbatim or run-length pixels,
// either row order, rows stored right to left) into the destination at the depth the image description
// gives: 8-bit indices, 8-bit grey, 16-bit, 24-bit and 32-bit pixels.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kTargaCodecVersion = 0x00020017;
inline constexpr OSType kTargaCodecSubType = FourCC("tga ");
inline constexpr SInt16 kTargaDecompressorInfoID = -19105;

extern const ComponentRegistration kTargaDecompressorRegistration;

VYStatus Targa_DComponentDispatch(ComponentParameters* params, void* storage);
