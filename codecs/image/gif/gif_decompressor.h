// The GIF decompressor ('imdc'/'gif '): draws one GIF image, whole file or an animation frame stored
// without the file header, into an 8-, 16- or 32-bit destination through the host's remap table, with the
// frame's transparent colour, its disposal (keep or revert) and the host's mask of drawn pixels.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kGIFCodecVersion = 0x00020019;
inline constexpr OSType kGIFCodecSubType = FourCC("gif ");
inline constexpr SInt16 kGIFDecompressorInfoID = -19117;

extern const ComponentRegistration kGIFDecompressorRegistration;

VYStatus GIF_CDComponentDispatch(ComponentParameters* params, void* storage);
