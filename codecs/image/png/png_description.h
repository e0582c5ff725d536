// The image description a graphics importer makes for a PNG file: codec 'png ', the size from IHDR, a
// depth the decompressor draws the file's colour type into, and the palette as the description's colour
// table. The file's bytes are the frame's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/interfaces/imagecodec_types.h"

// kErrCodecBadData when the bytes do not start with a PNG signature and an IHDR chunk of a size the
// description holds (at most 32,767 pixels each way), or a palette image carries no palette before its
// first IDAT; the description's status otherwise.
VYStatus PNGDescriptionFromFile(const uint8_t* bytes, size_t size, ImageDescriptionHandle* desc);
