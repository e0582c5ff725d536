/*
 * Reads codec, size and depth from a stored image description, derives the packed row length, and
 * strips the row padding from samples. The layout must be filled first, since both the pixel
 * format name and the unpacking depend on it.
 */
#include "tests/support/raw_video.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Offsets of the stored image description.
constexpr size_t kCodecType = 4;
constexpr size_t kWidth = 32;
constexpr size_t kHeight = 34;
constexpr size_t kDepth = 82;
constexpr size_t kDescriptionSize = 86;

}  // namespace

// The result is cleared first and filled only on success, so after an error it holds zeros, which
// UnpackRawFrame refuses with kErrParam.
VYStatus RawFrameLayoutFromDescription(const uint8_t* d, size_t size, RawFrameLayout* layout) {
    *layout = RawFrameLayout{};
    if (d == nullptr || size < kDescriptionSize) return kErrCodecBadData;
    RawFrameLayout l;
    l.codec = LoadBE32(d + kCodecType);
    l.width = LoadBES16(d + kWidth);
    l.height = LoadBES16(d + kHeight);
    l.depth = LoadBES16(d + kDepth);
    // The pixel limit is 67,108,864: 8192 by 8192 passes, 8193 by 8192 does not.
    if (l.width <= 0 || l.height <= 0 || int64_t{l.width} * l.height > kRawFrameMaxPixels)
        return kErrCodecBadData;
    const size_t w = static_cast<size_t>(l.width);
    if (l.codec == FourCC("2vuy")) {
        // An odd width still takes a whole last pair: 5 pixels need 3 pairs, 12 bytes.
        l.packedRowBytes = (w + 1) / 2 * 4;  // a pair of pixels in four bytes
    } else if (l.codec == FourCC("raw ") && (l.depth == 16 || l.depth == 24 || l.depth == 32)) {
        l.packedRowBytes = w * static_cast<size_t>(l.depth / 8);
    } else {
        return kErrCodecUnimplemented;
    }
    *layout = l;
    return kErrNone;
}

const char* RawFramePixelFormat(const RawFrameLayout& l) {
    if (l.codec == FourCC("2vuy")) return "uyvy422";
    switch (l.depth) {
        case 16:
            return "rgb555be";
        case 24:
            return "rgb24";
        case 32:
            return "argb";
        default:
            return "";
    }
}

VYStatus UnpackRawFrame(const RawFrameLayout& l, const uint8_t* sample, size_t size,
                     std::vector<uint8_t>* frame) {
    frame->clear();
    if (l.height <= 0 || l.packedRowBytes == 0) return kErrParam;
    const size_t rows = static_cast<size_t>(l.height);
    if (size % rows != 0) return kErrCodecBadData;
    const size_t rowBytes = size / rows;
    // At 24 bits and width 5 a packed row is 15 bytes: stored rows of 15 to 30 pass, 31 fails.
    // Testing for short rows first keeps the unsigned subtraction from wrapping.
    if (rowBytes < l.packedRowBytes || rowBytes - l.packedRowBytes >= 16) return kErrCodecBadData;
    frame->resize(l.packedRowBytes * rows);
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(frame->data() + y * l.packedRowBytes, sample + y * rowBytes, l.packedRowBytes);
    return kErrNone;
}
