// Drives the JPEG decoder engine over one whole frame the way a decompressor does: headers
// parsed into an engine record, a converter chosen, then every MCU decoded row by row into
// a buffer padded out to whole MCUs. For the JPEG tests, benchmark and fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/jpeg/jpeg_globals.h"
#include "host/core/types.h"

// The largest frame Decode draws (in pixels, padded to whole MCUs).
inline constexpr SInt64 kJPEGEngineFrameMaxPixels = SInt64{1} << 22;

class JPEGEngineFrame {
  public:
    // An engine record set up as Open sets it up; processorFeatures is the 'ppcf' word.
    explicit JPEGEngineFrame(OSType subtype, UInt32 processorFeatures);
    ~JPEGEngineFrame();
    JPEGEngineFrame(const JPEGEngineFrame&) = delete;
    JPEGEngineFrame& operator=(const JPEGEngineFrame&) = delete;

    JPEGDGlobals* globals() { return g_.get(); }

    // SetDefaultTables, then the headers of the frame in data (jpegpredecompress in full
    // mode). The data must stay alive while the frame decodes.
    VYStatus Parse(const uint8_t* data, size_t size, int tableMode = 0);

    struct Output {
        OSType format = 32;
        Fixed scale = 0x10000;
        UInt32 tableFlag = 1;
        OSType colourSpace = 0;
        size_t misalign = 0;       // bytes the first pixel lies after a 16-byte boundary
        SInt32 extraRowBytes = 0;  // added to the packed row bytes
    };
    // Decodes every MCU of the parsed frame (kErrParam for frames above kJPEGEngineFrameMaxPixels). `pixels`
    // receives rows of whole MCUs (mcuColumns * MCU width pixels, at the scale), `rowBytes` their pitch.
    VYStatus Decode(const Output& out, std::vector<uint8_t>* pixels, SInt32* rowBytes);

    UInt16 width() const { return width_; }
    UInt16 height() const { return height_; }
    int mcuWidth() const { return mcuWidth_; }
    int mcuHeight() const { return mcuHeight_; }
    int mcuColumns() const { return (width_ + mcuWidth_ - 1) / mcuWidth_; }
    int mcuRows() const { return (height_ + mcuHeight_ - 1) / mcuHeight_; }

  private:
    std::unique_ptr<JPEGDGlobals> g_;
    UInt16 width_ = 0, height_ = 0;
    int mcuWidth_ = 8, mcuHeight_ = 8;
};

// The packed image (width x height pixels) from a decoded buffer of whole MCUs.
std::vector<uint8_t> JPEGCropToImage(const std::vector<uint8_t>& pixels, SInt32 rowBytes, int width,
                                     int height, int bytesPerPixel, size_t misalign = 0);
