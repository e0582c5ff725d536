/*
 * Fills a zeroed three-component format record, with luma at full resolution and both chroma
 * planes reduced alike, and returns the status of registering it.
 */
#include "codecs/base/transfer/yuv_codec_info.h"

#include "host/graphics/pixel_formats.h"

VYStatus SetPlanarYUVPixelFormat(OSType format, int16_t bitsPerSample, Fixed gamma, int16_t chromaStep) {
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    info.formatFlags = 3;
    info.bitsPerPixel[0] = info.bitsPerPixel[1] = info.bitsPerPixel[2] = bitsPerSample;
    info.defaultGammaLevel = gamma;
    info.horizontalSubsampling[0] = info.verticalSubsampling[0] = 1;
    // A step of 2 halves the chroma planes both ways, as in 4:2:0.
    info.horizontalSubsampling[1] = info.horizontalSubsampling[2] = chromaStep;
    info.verticalSubsampling[1] = info.verticalSubsampling[2] = chromaStep;
    info.cmpCount = 3;
    info.cmpSize = 8;
    return ICMSetPixelFormatInfo(format, &info);
}
