// The TIFF decompressor ('imdc'/'tiff'): draws one image of a TIFF file (either byte order; uncompressed,
// PackBits, LZW and CCITT fax strips or tiles) into the destination. The facts a graphics importer learned
// from the file come in the image description's 'cspc', 'plnr', 'tile', 'strp' and 'indx' extensions.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kTIFFCodecVersion = 0x0002001F;
inline constexpr OSType kTIFFCodecSubType = FourCC("tiff");
inline constexpr SInt16 kTIFFDecompressorInfoID = -19093;

extern const ComponentRegistration kTIFFDecompressorRegistration;

VYStatus TIFF_DComponentDispatch(ComponentParameters* params, void* storage);
