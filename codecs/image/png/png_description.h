// The image description a graphics importer makes for a PNG file: codec 'png ', the size from IHDR, a
// depth the decompressor draws the file's colour type into, and the palette as the description's colour
// table. The file's bytes are the frame's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// kErrCodecBadData when the bytes do not start with a PNG signature and an IHDR chunk of a size the
// description holds (at most 32,767 pixels each way), or a palette image carries no palette before its
// first IDAT; the description's status otherwise.
VYStatus PNGDescriptionFromFile(const uint8_t* bytes, size_t size, ImageDescriptionHandle* desc);

// The colours the indices of a palette file (one without a transparency key) stand for as drawn: its PLTE
// entries, corrected by its gAMA when `gamma` is set, as the decompressor corrects them into ARGB. The
// number of entries (at most 256), or 0 for any other file.
int PNGIndexColours(const uint8_t* bytes, size_t size, bool gamma, RGBColor colours[256]);
