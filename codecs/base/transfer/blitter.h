// The blitter transfer codec: an image decompressor ('imdc', subtype 'blit') whose frames are uncompressed
// pixels in the format named by the image description's 'pxfm' extension. It moves them to the
// destination, optionally only in the blocks a 'mask' source marks, optionally over a 'back' image, with
// the alpha control of an 'alfc' source for 32-bit destinations, or paints the marked blocks with one
// colour when the frame is a 6-byte colour. It stands alone: it opens no base codec.
//
// Sources it reads from the decompress parameters' source-data list (descriptions and mask words are
// native in-memory values):
//  'mask'  description: block size (32-bit, low 16 bits used; a multiple of 16, at least 16) and block-row
//          count (32-bit); data: one 32-bit word per block row, bit 31 the leftmost block.
//  'back'  description: an image description ('raw ', the destination's depth, the image's size); data: the
//          background pixels, row bytes its data size / its height.
//  'alfc'  description: alpha mode (32-bit: 0 set, 1 merge, 2 copy, 3 opaque) and alpha value (32-bit).
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kBlitterCodecSubType = FourCC("blit");
inline constexpr UInt32 kBlitterCodecVersion = 0x0020001F;

extern const ComponentRegistration kBlitterCodecRegistration;
VYStatus Blit_CDComponentDispatch(ComponentParameters* params, void* storage);
