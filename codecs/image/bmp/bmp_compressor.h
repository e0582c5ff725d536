// The BMP compressor ('imco'/'WRLE'): one frame as an uncompressed BMP pixel array (rows bottom-up, each
// padded to 4 bytes), which the BMP decompressor reads back, or, with its emit-header switch on, as a
// whole BMP file (file header, 40-byte information header, palette, pixel array).
#pragma once

#include "host/components/components.h"

inline constexpr SInt16 kBMPCompressorInfoID = -19066;

extern const ComponentRegistration kBMPCompressorRegistration;

VYStatus BMPCompressor_CDComponentDispatch(ComponentParameters* params, void* storage);
