// What the bundle offers its tools for still-image files: the image description a graphics importer makes
// of a file for the codec that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/interfaces/imagecodec_types.h"

// A PNG file's description for the PNG decompressor (codecs/image/png/png_description.h).
VYStatus VistrelDescribePNGFile(const uint8_t* bytes, size_t size, ImageDescriptionHandle* desc);

// How many threads the PNG compressor, called on this thread, spreads one large image's rows over
// (codecs/image/png/png_compressor.h); answers the count set before.
unsigned VistrelSetPNGCompressThreads(unsigned threads);
