// The picture files a paths text's bitmap fills name: PAM (P7) images of 8-bit samples and palette
// files. Both readers are bounded: every size and count in a header is checked against the bytes
// that hold it before any sample is read.
//
// PAM: the header's WIDTH and HEIGHT 1..32767, DEPTH 1..4 matching TUPLTYPE (GRAYSCALE 1,
// GRAYSCALE_ALPHA 2, RGB 3, RGB_ALPHA 4), MAXVAL 255, ended by ENDHDR; at most 4,096 header bytes.
// A palette file: entries of three bytes (red, green, blue), 1 to 256 of them, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flash/bits/color_table.h"

namespace flash {

struct PamImage {
    int width = 0, height = 0, depth = 0;
    std::string tupleType;
    std::vector<uint8_t> samples;  // width x height x depth, rows top first
};

// False with *why (what is wrong) for anything the reader refuses.
bool ReadPam(const uint8_t* data, size_t size, PamImage* out, std::string* why);
// Entries opaque (alpha 255). False with *why for a size that is not whole entries, or none, or
// more than 256.
bool ReadPaletteFile(const uint8_t* data, size_t size, SColorTable* out, std::string* why);

}  // namespace flash
