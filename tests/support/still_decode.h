// Drives a still-image decompressor directly, as a decompression sequence would: PreDecompress, then
// BandDecompress band by band (the first band with the first-band flag, the last with the last-band flag),
// the data in memory or handed out by a data-loading procedure; and image descriptions with extensions.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

// A data-loading procedure over a byte stream: each request of n bytes is handed out as a block of
// exactly n bytes of its own (a read past it is an out-of-bounds read), the stream's position then moving
// on by n; a move (null address) shifts the position. Requests past the stream's end fail with -39.
struct WindowLoader {
    explicit WindowLoader(const std::vector<uint8_t>& stream) : bytes(&stream) {}
    ICMDataProcRecord Record() { return {Load, reinterpret_cast<RefConType>(this)}; }
    static VYStatus Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon);
    const std::vector<uint8_t>* bytes;
    int64_t position = 0;
    std::vector<uint8_t> window;
    std::vector<std::pair<bool, int32_t>> calls;  // (with an address, count)
};

struct StillDecodeRun {
    int32_t band = 0;         // rows a band; 0: the image in one band
    int32_t bufferSize = -1;  // -1: the data's size
    bool loader = false;      // the data through a WindowLoader instead of in memory
    int16_t transferMode = 0;
    RgnHandle mask = nullptr;
    MatrixRecord* matrix = nullptr;
    SInt8 matrixType = 0;
    ICMProgressProcRecord progress{};
    ICMCompletionProcRecord completion{};
    // What PreDecompress left.
    CodecCapabilities caps{};
    std::vector<OSType> wanted;  // the wanted destination formats, without the ending 0
    int bands = 0;               // bands decoded
};

// Opens the decompressor ('imdc'/subtype) and decodes the data into dst (its bounds the destination
// rectangle). The first failing status, PreDecompress's or a band's.
VYStatus DecodeStill(OSType subtype, ImageDescriptionHandle desc, const std::vector<uint8_t>& data,
                  PixMapHandle dst, StillDecodeRun* run);

struct DescriptionExtension {
    OSType type;
    std::vector<uint8_t> bytes;
};
// A new image description of the codec type (the caller disposes it).
ImageDescriptionHandle StillDescription(OSType type, int16_t width, int16_t height, int16_t depth,
                                        int16_t version, int32_t dataSize,
                                        const std::vector<DescriptionExtension>& extensions = {});

// Rows of width x bytesPerPixel bytes of the pixel map, packed.
std::vector<uint8_t> PackedPixels(PixMapHandle pm, int width, int height, int bytesPerPixel);

}  // namespace vistrel::test
