// Choosing the pixels a compressed source is decompressed into on its way to another compressor.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

// The public resource of a compressor listing the pixel formats it takes: big-endian four-character
// codes, one after another.
inline constexpr OSType kVYCompressorPixelFormatsResourceType = FourCC("cpix");
inline constexpr SInt16 kVYCompressorPixelFormatsResourceID = 1;

// Flags of the suggestion: bit 0 (kVYRecompressSourceFormatChosen) is set on return when the source's
// own pixel format was chosen (a decompression that only copies); the caller's other bits are kept.
inline constexpr int32_t kVYRecompressSourceFormatChosen = 1;

// A pixel format that the compressor (a component, or null for the first registered compressor of
// compressorType) takes, for decompressing source into: '2vuy' for a source of Y'CbCr pixels when the
// compressor lists '2vuy' in its 'cpix' resource, else 32-bit ARGB. width, height, depth and
// forPreview describe the destination and do not change the choice here. kErrParam for no
// description or no result pointer.
VYStatus SuggestIntermediatePixelFormatForRecompression(ImageDescriptionHandle source, Component compressor,
                                                        OSType compressorType, int16_t width, int16_t height,
                                                        int16_t depth, int16_t forPreview, int32_t* flags,
                                                        OSType* format);

// True when the compressor (null as above) lists that pixel format in its 'cpix' resource.
bool VYCompressorTakesPixelFormat(Component compressor, OSType compressorType, OSType pixelFormat);
