// The zlib data codecs: the decompressor ('ddec'/'zlib') and the compressor ('dcom'/'zlib'), over one zlib
// stream per instance, for byte streams in the zlib format (a deflate stream with its two-byte header and
// Adler-32 trailer).
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kZlibDataCodecVersion = 0x00010013;

extern const ComponentRegistration kZlibDecompressorRegistration;
extern const ComponentRegistration kZlibCompressorRegistration;

VYStatus zlibDecompressorComponentDispatch(ComponentParameters* params, void* storage);
VYStatus zlibCompressorComponentDispatch(ComponentParameters* params, void* storage);
