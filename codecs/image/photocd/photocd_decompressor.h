// The Photo CD decompressor ('imdc'/'pcd '): draws the Base/16, Base/4 and Base images of a Photo CD
// image pack, and rebuilds 4Base and 16Base from Base and the pack's Huffman-coded residuals, into 32-bit,
// 16-bit and 8-bit grey destinations, picking the cheapest stored resolution a requested scaling needs.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kPhotoCDCodecVersion = 0x0002001E;
inline constexpr OSType kPhotoCDCodecSubType = FourCC("pcd ");
inline constexpr SInt16 kPhotoCDInfoID = -19123;

extern const ComponentRegistration kPhotoCDDecompressorRegistration;

VYStatus PhotoCD_CDComponentDispatch(ComponentParameters* params, void* storage);
