// Helpers of the pixel-format codec tests: a codec driven by its own band calls (Initialize, Preflight,
// BeginBand, DrawBand) with records the test shapes (masks, matrices, data-loading procedures, bands), a
// frame drawn through the image compression manager into a world of a format, and the fixtures of
// tests/data/pixfmt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

using PixBytes = std::vector<uint8_t>;

std::string PixfmtFixturePath(const std::string& name);
PixBytes ReadPixfmtFixture(const std::string& name);

// One codec instance ('imdc'/subtype) and the records its band calls take. The destination is a buffer of
// the harness (filled with `fill`), `format` with pixelSize bits a pixel.
struct BandHarness {
    explicit BandHarness(OSType subtype);
    ~BandHarness();
    BandHarness(const BandHarness&) = delete;
    BandHarness& operator=(const BandHarness&) = delete;

    // The image description: its size and data size (clutID for 'b16g').
    void Describe(int16_t width, int16_t height, int32_t dataSize = 0, int16_t clutID = -1);
    // The destination of width x height pixels, rows rowBytes apart (0: packed).
    void Destination(OSType format, int16_t pixelSize, int16_t width, int16_t height, int32_t rowBytes = 0,
                     uint8_t fill = 0xEE);
    VYStatus Preflight();
    // BeginBand then DrawBand over data for source lines [start, stop).
    VYStatus Band(const PixBytes& data, int32_t start, int32_t stop, int32_t conditions,
               VYStatus* beginStatus = nullptr);
    // Preflight, then the whole image in one band (first and last).
    VYStatus Frame(const PixBytes& data);
    // Preflight, then one band a row as the host does for a codec whose band minimum is 1.
    VYStatus FrameInRows(const PixBytes& data);
    std::vector<OSType> Wanted() const;
    uint8_t* Row(int y) { return dst.data() + static_cast<size_t>(y) * static_cast<size_t>(dstRowBytes); }

    ComponentInstance codec = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    CodecDecompressParams params{};
    BaseCodecBandRecord band{};
    std::vector<uint64_t> storage;
    MatrixRecord matrix{};
    PixBytes dst;
    int32_t dstRowBytes = 0;
    int16_t height = 0;
};

// The frame drawn with DecompressImage (the real image compression manager and codec base) into a world
// of `format` (bytes per pixel bpp) of the description's size; packed rows. *status gets the call's status.
PixBytes DrawThroughManager(const PixBytes& description, const PixBytes& frame, OSType format, int bpp,
                            VYStatus* status);

}  // namespace vistrel::test
