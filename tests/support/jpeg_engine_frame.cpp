/*
 * Runs one JPEG frame through the decoder engine. The constructor prepares the engine record,
 * Parse reads the headers into it and works out the MCU size, and Decode chooses a converter and
 * draws the MCU rows into a padded buffer. Parse has to succeed before Decode, which takes its
 * geometry and component layout from what Parse left behind. JPEGCropToImage then cuts the padding
 * away.
 */
#include "tests/support/jpeg_engine_frame.h"

#include <cstring>

#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

JPEGEngineFrame::JPEGEngineFrame(OSType subtype, UInt32 processorFeatures)
    : g_(std::make_unique<JPEGDGlobals>()) {
    JPEGDInitEngine(g_.get(), subtype, processorFeatures);
    g_->scale = 0x10000;
}

JPEGEngineFrame::~JPEGEngineFrame() {
    JPEGDDisposeEngine(g_.get());
}

VYStatus JPEGEngineFrame::Parse(const uint8_t* data, size_t size, int tableMode) {
    // The defaults go in before the headers are read, so that they cannot overwrite anything the
    // headers load.
    SetDefaultTables(g_.get());
    reset_DC_pred(g_.get());
    Ptr p = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data));
    const VYStatus err = jpegpredecompress(g_.get(), &g_->reader, 512, &width_, &height_, &p,
                                        static_cast<SInt32>(size), nullptr, tableMode, kJPEGFullParse);
    if (err != kErrNone) return err;
    if (!JPEGMCUSize(g_->mcuShape, &mcuWidth_, &mcuHeight_)) return kErrParam;
    return kErrNone;
}

VYStatus JPEGEngineFrame::Decode(const Output& out, std::vector<uint8_t>* pixels, SInt32* rowBytes) {
    const int bpp = DestinationBytesPerPixel(out.format);
    const int s = out.scale == 0x20000 ? 2 : 1;
    // Both counts round up: a frame 17 pixels wide with 16-pixel MCUs has 2 columns, so its rows
    // are 32 pixels wide.
    const int columns = mcuColumns(), rows = mcuRows();
    // Frames larger than the tests and the fuzz target need are refused before any allocation.
    if (static_cast<SInt64>(columns) * mcuWidth_ * rows * mcuHeight_ > kJPEGEngineFrameMaxPixels)
        return kErrParam;
    const SInt32 packed = columns * mcuWidth_ * s * bpp;
    *rowBytes = packed + out.extraRowBytes;
    const size_t lines = static_cast<size_t>(rows) * mcuHeight_ * s;
    // Aligned storage with the image starting `misalign` bytes after a 16-byte boundary.
    pixels->assign(static_cast<size_t>(*rowBytes) * lines + 16 + out.misalign, 0);
    // If the storage starts 8 bytes past a boundary and misalign is 3, lead is 8 + 3 = 11. The
    // outer remainder turns 16 into 0 when the storage is already aligned. The 16 + misalign spare
    // bytes cover the largest lead, 15 + misalign.
    const size_t lead = (16 - reinterpret_cast<uintptr_t>(pixels->data()) % 16) % 16 + out.misalign;
    UInt8* base = pixels->data() + lead;
    JPEGDGlobals* g = g_.get();
    g->destinationEnd = base + static_cast<size_t>(*rowBytes) * lines;
    JPEGConverterProc converter;
    VYStatus err = GetConversionRoutine(g, &converter, &g->conversionTables, base, *rowBytes, g->componentCount,
                                     g->sampling, out.colourSpace, out.format, out.tableFlag, out.scale);
    if (err != kErrNone) return err;
    const SInt32 step = mcuWidth_ * s * bpp;
    // Rows go from top to bottom, because each one continues in the compressed data where the one
    // before stopped.
    for (int row = 0; row < rows; ++row) {
        UInt8* line = base + static_cast<size_t>(row) * mcuHeight_ * s * *rowBytes;
        if (getyuvMB(g, line, *rowBytes, 0, step, columns) != 0) return kErrCodecBadData;
    }
    // Hand back the pixels from the aligned start.
    pixels->erase(pixels->begin(), pixels->begin() + static_cast<long>(lead - out.misalign));
    // The image now starts misalign bytes into the vector, which is where JPEGCropToImage looks
    // when given the same misalign.
    pixels->resize(static_cast<size_t>(*rowBytes) * lines + out.misalign);
    return kErrNone;
}

// Copies the left part of each of the first height rows. rowBytes and misalign must be those of
// the Decode call that filled pixels, and width and height must fit within its padded image.
std::vector<uint8_t> JPEGCropToImage(const std::vector<uint8_t>& pixels, SInt32 rowBytes, int width,
                                     int height, int bytesPerPixel, size_t misalign) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * bytesPerPixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.data() + static_cast<size_t>(y) * width * bytesPerPixel,
                    pixels.data() + misalign + static_cast<size_t>(y) * rowBytes,
                    static_cast<size_t>(width) * bytesPerPixel);
    return image;
}
