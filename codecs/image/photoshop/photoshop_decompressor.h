// The Photoshop decompressor ('imdc'/'8BPS'): draws the image data of a Photoshop document (planar
// channels, raw or PackBits-coded, with one table of row counts or as per-channel blocks), the layout given
// by bits 0 and 1 of the image description's version and its 'rgbs', 'cspc' and 'chct' extensions.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kPhotoshopCodecVersion = 0x00020017;
inline constexpr OSType kPhotoshopCodecSubType = FourCC("8BPS");
inline constexpr SInt16 kPhotoshopCodecInfoID = -19114;

// Bits of the image description's version field.
inline constexpr int16_t kPhotoshopVersionCompressed = 1;  // rows PackBits-coded, after row byte counts
inline constexpr int16_t kPhotoshopVersionBlocks = 2;      // with bit 0: one block per channel

extern const ComponentRegistration kPhotoshopDecompressorRegistration;

VYStatus PhotoShop_DComponentDispatch(ComponentParameters* params, void* storage);
