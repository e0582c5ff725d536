// The SGI decompressor ('imdc'/'.SGI'): draws the channel data of an SGI image file (the file from its
// byte 512 on), one byte per channel, grey, RGB or RGBA, verbatim or run-length coded; bit 0 of the image
// description's version says run-length.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kSGICodecVersion = 0x00020017;
inline constexpr OSType kSGICodecSubType = FourCC(".SGI");
inline constexpr SInt16 kSGIDecompressorInfoID = -19115;

extern const ComponentRegistration kSGIDecompressorRegistration;

VYStatus SGI_CDComponentDispatch(ComponentParameters* params, void* storage);
