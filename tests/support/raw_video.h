// Uncompressed video frames as movies store them: '2vuy' (4:2:2, Cb Y0 Cr Y1) and 'raw '
// at 16 (555, big-endian), 24 (RGB) and 32 (ARGB) bits per pixel. For the golden-frame
// tests and the codec fuzz target until the raw codec can be driven through the image
// compression manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/types.h"

struct RawFrameLayout {
    OSType codec = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    size_t packedRowBytes = 0;  // one row without padding
};

// Largest frame accepted: the graphics layer's cap.
inline constexpr int kRawFrameMaxSide = 32767;
inline constexpr int64_t kRawFrameMaxPixels = int64_t{1} << 26;

// The layout a stored (big-endian) image description gives. kErrCodecUnimplemented for
// another codec or depth, kErrCodecBadData for a description too short or a size out of
// range.
VYStatus RawFrameLayoutFromDescription(const uint8_t* description, size_t size, RawFrameLayout* layout);

// ffmpeg's name of the layout's pixel format ("uyvy422", "rgb555be", "rgb24", "argb").
const char* RawFramePixelFormat(const RawFrameLayout& layout);

// One sample's rows, packed. A sample holds `height` rows of equal size, each a packed row
// plus fewer than 16 bytes of padding (writers align rows to 2, 4 or 16 bytes); any other
// size is kErrCodecBadData.
VYStatus UnpackRawFrame(const RawFrameLayout& layout, const uint8_t* sample, size_t size,
                     std::vector<uint8_t>* frame);
