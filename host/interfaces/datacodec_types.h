// Data codec components: their types and the zlib subtype.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kDataDecompressorComponentType = FourCC("ddec");
inline constexpr OSType kDataCompressorComponentType = FourCC("dcom");
inline constexpr OSType kZlibDataCodecSubType = FourCC("zlib");
