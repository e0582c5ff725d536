// PNG files of graphics worlds, for a person to look at and for comparing pixels with outside tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/graphics/graphics.h"

namespace vistrel::test {

// 8-bit RGBA rows, top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The pixels of a pixel map (any format the graphics layer draws), as RGBA.
bool PixMapToRgba(PixMapHandle pm, RgbaImage* out);
// Writes an RGBA PNG (8 bits per channel, no interlace).
bool WritePng(const std::string& path, const RgbaImage& image);
bool WritePng(const std::string& path, PixMapHandle pm);
// Reads an 8-bit grey, grey+alpha, RGB or RGBA non-interlaced PNG, with any row filters, into RGBA.
bool ReadPng(const std::string& path, RgbaImage* out, std::string* error = nullptr);

}  // namespace vistrel::test
