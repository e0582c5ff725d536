// The picture-data decompressor ('imdc'/'pwrw'): images whose data is a picture of the 2-D graphics library,
// drawn by the library's DrawPicture into a port over the destination, the picture's bytes fed through
// a get-picture procedure of the codec's own.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kPictureCodecVersion = 0x00020018;
inline constexpr OSType kPictureCodecSubType = FourCC("pwrw");
inline constexpr SInt16 kPictureCodecInfoID = -19103;

extern const ComponentRegistration kPictureDecompressorRegistration;

VYStatus Penwright_CDComponentDispatch(ComponentParameters* params, void* storage);
