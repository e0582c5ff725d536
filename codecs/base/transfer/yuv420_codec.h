// The 4:2:0 YUV transfer codec ('imdc', subtypes 'y420' and 'j420'): a client of the scaling codec for
// planar 4:2:0 frames. 'y420' frames begin with a header of big-endian 32-bit plane offsets and row bytes
// (luma offset, luma row bytes, Cb offset, Cb row bytes, Cr offset, Cr row bytes; offsets from the header);
// 'j420' frames are the luma plane (row bytes = width) followed by the Cb and then the Cr plane, each of
// (width + 1) / 2 bytes by (height + 1) / 2 rows. It opens the scaling codec, makes itself its target and
// answers its client calls with its planes procedure and, per destination format, its converter kernel;
// 'y420' also makes image buffers of its format for the host. Everything else goes to the scaling codec.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kYUV420CodecSubType = FourCC("y420");
inline constexpr OSType kJ420CodecSubType = FourCC("j420");
inline constexpr SInt16 kYUV420CodecInfoID = -19056;

extern const ComponentRegistration kYUV420CodecRegistration;
extern const ComponentRegistration kJ420CodecRegistration;
VYStatus YUV420CodecComponentDispatch(ComponentParameters* params, void* storage);
