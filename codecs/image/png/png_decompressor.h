// The PNG decompressor ('imdc'/'png '): draws one PNG file, held as a frame's compressed data, into the
// destination: every colour type and bit depth, Adam7 interlacing, transparency keys and gamma correction.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kPNGCodecVersion = 0x00020019;
inline constexpr OSType kPNGCodecSubType = FourCC("png ");
inline constexpr SInt16 kPNGCodecInfoID = -19092;

extern const ComponentRegistration kPNGDecompressorRegistration;

VYStatus PNG_DComponentDispatch(ComponentParameters* params, void* storage);
