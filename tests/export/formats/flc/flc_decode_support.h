// FLC files and frame chunks read back with the landed FLC decompressor's frame decoder: each frame
// drawn into 32-bit ARGB through the palette its colour chunks carried, as RGB bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/image/fli/flc_decompressor.h"
#include "host/core/endian.h"

namespace flc_test {

struct DecodedFrames {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rgb;  // width x height x 3 per frame
    std::vector<uint16_t> chunkTypes;       // each frame's image chunk
    bool ok = true;
};

// One frame chunk (16-byte header and chunks) drawn over `argb` (width x height x 4, kept from frame to
// frame as the decompressor's destination is); `table` carries the palette over.
inline bool DecodeFrame(const uint8_t* frame, int32_t size, int width, int height, std::vector<uint8_t>& argb,
                        std::vector<UInt32>& table, uint16_t* imageType) {
    FLCDecompressorGlobals instance;
    FLCFrameState s{};
    s.instance = &instance;
    s.data = frame;
    s.rowBytes = width * 4;
    s.width = static_cast<int16_t>(width);
    s.pixelFormat = 32;
    s.bandHeight = height;
    s.argbTable = table.data();
    if (PrepareFrameDecompressState(&s, size) != 0) return false;
    s.image = s.data + s.imageOffset;
    s.color = s.colorType != 0 ? s.data + s.colorOffset : nullptr;
    UInt16 table555[256] = {};
    if (s.color) UpdateFrameColorMap(&s, table.data(), table555);
    s.destination = argb.data();
    if (s.skip(&s) != 0) return false;
    s.decode(&s);
    if (imageType) *imageType = s.imageType;
    return true;
}

inline std::vector<uint8_t> ToRGB(const std::vector<uint8_t>& argb) {
    std::vector<uint8_t> rgb;
    rgb.reserve(argb.size() / 4 * 3);
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
        rgb.push_back(argb[i + 1]);
        rgb.push_back(argb[i + 2]);
        rgb.push_back(argb[i + 3]);
    }
    return rgb;
}

// Every frame of an FLC file, from the header's frame count and the frames' own sizes.
inline DecodedFrames DecodeFile(const std::vector<uint8_t>& file) {
    DecodedFrames out;
    if (file.size() < 128) {
        out.ok = false;
        return out;
    }
    out.width = LoadLE16(&file[8]);
    out.height = LoadLE16(&file[10]);
    const unsigned frames = LoadLE16(&file[6]);
    std::vector<uint8_t> argb(static_cast<size_t>(out.width) * out.height * 4);
    std::vector<UInt32> table(256);
    size_t at = LoadLE32(&file[80]);
    for (unsigned n = 0; n < frames; ++n) {
        if (at + 16 > file.size()) {
            out.ok = false;
            break;
        }
        const uint32_t size = LoadLE32(&file[at]);
        if (size < 16 || size > file.size() - at) {
            out.ok = false;
            break;
        }
        uint16_t type = 0;
        if (!DecodeFrame(&file[at], static_cast<int32_t>(size), out.width, out.height, argb, table, &type)) {
            out.ok = false;
            break;
        }
        out.chunkTypes.push_back(type);
        out.rgb.push_back(ToRGB(argb));
        at += size;
    }
    return out;
}

}  // namespace flc_test
