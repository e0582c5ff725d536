// Binary PPM (P6) pictures as the tests' reference scripts write them, read as rows of RGB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vistrel::test {

struct RGB {
    uint8_t r, g, b;
    bool operator==(const RGB&) const = default;
};

struct PpmImage {
    int w = 0, h = 0;
    std::vector<RGB> px;
    RGB at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// An empty picture when the file is missing or not an 8-bit P6 picture.
inline PpmImage ReadPPM(const std::string& path) {
    PpmImage im;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxv = 0;
    in >> magic >> im.w >> im.h >> maxv;
    in.get();
    if (magic != "P6" || maxv != 255 || im.w <= 0 || im.h <= 0 || im.w > 1 << 14 || im.h > 1 << 14) return {};
    im.px.resize(static_cast<size_t>(im.w) * im.h);
    in.read(reinterpret_cast<char*>(im.px.data()), static_cast<std::streamsize>(im.px.size() * 3));
    if (!in) return {};
    return im;
}

}  // namespace vistrel::test
