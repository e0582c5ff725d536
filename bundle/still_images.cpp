/*
 * Passes the tools' PNG requests straight to the codec's own functions and returns their answers
 * unchanged.
 */
#include "bundle/still_images.h"

#include "codecs/image/png/png_compressor.h"
#include "codecs/image/png/png_description.h"

VYStatus VistrelDescribePNGFile(const uint8_t* bytes, size_t size, ImageDescriptionHandle* desc) {
    return PNGDescriptionFromFile(bytes, size, desc);
}

unsigned VistrelSetPNGCompressThreads(unsigned threads) {
    return PNGSetCompressThreads(threads);
}
