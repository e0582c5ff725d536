// Drives the JPEG decompressor component the way the image compression manager does (a
// preparation, then one band call per band of the height the codec asks for), straight on
// an instance, so that tests control the matrix, the mask, the procedures and frame times.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/jpeg/jpeg_decompressor.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

struct JPEGComponentOptions {
    OSType subtype = FourCC("jpeg");
    OSType format = 32;  // destination pixel format
    int16_t depth = 24;  // the description's
    int16_t clutID = -1;
    CodecQ spatialQuality = 512;
    CodecQ accuracy = 512;
    std::vector<uint8_t> extensions;  // extension atoms after the description's fixed part
    const MatrixRecord* matrix = nullptr;
    RgnHandle mask = nullptr;
    ICMDataProcRecord dataProc{};
    ICMProgressProcRecord progress{};
    int32_t extraRowBytes = 0;
    int16_t destinationWidth = 0, destinationHeight = 0;  // 0: the image's (scaled)
    bool singleField = false;                             // the caller asks for one field of two
    bool prepare = true;                                  // false: the instance keeps its last preparation
    bool decode = true;                                   // false: the preparation only
};

struct JPEGComponentResult {
    VYStatus prepare = 0;
    VYStatus decode = 0;
    CodecCapabilities caps{};
    std::vector<OSType> wanted;  // the offered destination formats
    int32_t requestedBufferHeight = 0;
    std::vector<uint8_t> pixels;
    int32_t rowBytes = 0;
    int16_t width = 0, height = 0;  // of the destination
};

// An open instance of the component of a subtype (closed with the object).
class JPEGDecompressor {
  public:
    explicit JPEGDecompressor(OSType subtype);
    ~JPEGDecompressor();
    JPEGDecompressor(const JPEGDecompressor&) = delete;
    JPEGDecompressor& operator=(const JPEGDecompressor&) = delete;
    ComponentInstance instance() const { return ci_; }

    // One frame of width x height through a preparation and the codec's bands.
    JPEGComponentResult Decode(const std::vector<uint8_t>& data, int16_t width, int16_t height,
                               const JPEGComponentOptions& options) {
        return Decode(data.data(), data.size(), width, height, options);
    }
    // The same for data the caller holds (a data-loading procedure's window).
    JPEGComponentResult Decode(const uint8_t* data, size_t size, int16_t width, int16_t height,
                               const JPEGComponentOptions& options);

  private:
    ComponentInstance ci_ = nullptr;
};

// Band calls straight on a 'jpeg' instance, as the codec base makes them, for frames of
// 64 x 48 into one 32-bit destination (or each frame into pixels of its own).
class JPEGDirectBands {
  public:
    JPEGDirectBands();
    ~JPEGDirectBands();
    JPEGDirectBands(const JPEGDirectBands&) = delete;
    JPEGDirectBands& operator=(const JPEGDirectBands&) = delete;

    struct Frame {
        std::vector<uint8_t> data;
        std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4);  // used when ownPixels
        bool ownPixels = false;
        JPEGFrameRecord record{};  // the frame record the base would keep
        BaseCodecBandRecord band{};
    };
    // BeginBand with (timed) or without a frame time. Call from one thread at a time.
    VYStatus Begin(Frame* f, bool timed);
    // DrawBand (into the shared pixels, cleared first, unless the frame has its own).
    VYStatus Draw(Frame* f);
    void End(Frame* f, VYStatus status);
    // The shared pixels, packed.
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    ComponentInstance instance() const { return codec_.instance(); }

  private:
    JPEGDecompressor codec_;
    std::vector<uint8_t> pixels_;
    GWorldPtr world_ = nullptr;
    Handle desc_ = nullptr;
    CodecCapabilities caps_{};
    CodecDecompressParams p_{};
    ICMFrameTimeRecord t_{};
};

// The stored image description of a frame.
Handle JPEGDescription(const JPEGComponentOptions& options, int16_t width, int16_t height);

// Bytes per pixel of the destination formats the tests draw.
int JPEGTestBytesPerPixel(OSType format);

}  // namespace vistrel::test
