// The MLZ data codecs: the decompressor ('ddec'/'mlz ') and the compressor ('dcom'/'mlz ') of the MLZ byte
// stream (mlz_format.h), for whole buffers.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kMLZDataCodecVersion = 0x00010013;
inline constexpr OSType kMLZDataCodecSubType = FourCC("mlz ");

extern const ComponentRegistration kMLZDecompressorRegistration;
extern const ComponentRegistration kMLZCompressorRegistration;

VYStatus MLZDecompressorComponentDispatch(ComponentParameters* params, void* storage);
VYStatus MLZCompressorComponentDispatch(ComponentParameters* params, void* storage);
