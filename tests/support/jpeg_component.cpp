/*
 * Feeds JPEG frames to a decompressor instance through two routes. JPEGDecompressor::Decode builds
 * a description, a destination world and a parameter block for each call, optionally prepares the
 * codec, then walks the image band by band. JPEGDirectBands prepares once in its constructor and
 * then lets a test call begin, draw and end for frames it holds itself, all sharing one parameter
 * block. Pixels land in vectors that the worlds merely point into, so those vectors must keep
 * their storage while a world exists.
 */
#include "tests/support/jpeg_component.h"

#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace vistrel::test {

int JPEGTestBytesPerPixel(OSType format) {
    switch (format) {
        case 32:
        case FourCC("AYCC"):
        case FourCC("cmyk"):
        case FourCC("r408"):
        case FourCC("v408"):
            return 4;
        case 16:
        case FourCC("2vuy"):
        case FourCC("yuvs"):
        case FourCC("yuvu"):
            return 2;
        // Any format not listed counts as one byte per pixel. Decode sizes its pixel buffer from
        // this, so a wider format needs a case of its own.
        default:
            return 1;
    }
}

Handle JPEGDescription(const JPEGComponentOptions& o, int16_t width, int16_t height) {
    std::vector<uint8_t> bytes =
        DescriptionBytes({o.subtype, width, height, o.depth, o.clutID, 0}, o.extensions);
    // DescriptionSpec has no quality field, so the value is written big-endian into the stored
    // bytes at offset 28.
    StoreBE32(bytes.data() + 28, o.spatialQuality);
    return HandleOf(bytes);
}

JPEGDecompressor::JPEGDecompressor(OSType subtype) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci_), kErrNone);
}

JPEGDecompressor::~JPEGDecompressor() {
    if (ci_ != nullptr) CloseComponent(ci_);
}

JPEGComponentResult JPEGDecompressor::Decode(const uint8_t* data, size_t size, int16_t width, int16_t height,
                                             const JPEGComponentOptions& o) {
    JPEGComponentResult out;
    Fixed sx = 0x10000, sy = 0x10000;
    if (o.matrix != nullptr) {
        // Only the two scale terms size the destination; for a matrix that rotates or moves the
        // image, the test gives the destination size itself.
        sx = o.matrix->matrix[0][0];
        sy = o.matrix->matrix[1][1];
    }
    auto scaled = [](int16_t n, Fixed s) {
        // Rounds up: 7 pixels at 0x8000 give (229376 + 65535) >> 16 = 4.
        return static_cast<int16_t>((static_cast<int64_t>(n) * s + 0xFFFF) >> 16);
    };
    out.width = o.destinationWidth > 0 ? o.destinationWidth : scaled(width, sx);
    out.height = o.destinationHeight > 0 ? o.destinationHeight : scaled(height, sy);
    const int bpp = JPEGTestBytesPerPixel(o.format);
    // The width is rounded up to even because the 4:2:2 formats store pixels in pairs: 5 pixels of
    // '2vuy' take 6 * 2 = 12 bytes, plus any extra the test wants.
    out.rowBytes = ((out.width + 1) & ~1) * bpp + o.extraRowBytes;
    out.pixels.assign(static_cast<size_t>(out.rowBytes) * out.height, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, out.height, out.width};
    EXPECT_EQ(VYNewGWorldFromPtr(&world, o.format, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(out.pixels.data()), out.rowBytes),
              kErrNone);
    Handle desc = JPEGDescription(o, width, height);
    MatrixRecord identity{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    MatrixRecord matrix = o.matrix != nullptr ? *o.matrix : identity;

    CodecDecompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data));
    p.bufferSize = static_cast<int32_t>(size);
    p.startLine = 0;
    p.stopLine = height;
    p.conditionFlags = kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.srcRect = Rect{0, 0, height, width};
    p.dstRect = bounds;
    p.matrix = &matrix;
    p.matrixType = static_cast<SInt8>(GetMatrixType(&matrix));
    p.accuracy = o.accuracy;
    p.maskRegion = o.mask;
    p.dataProcRecord = o.dataProc;
    p.progressProcRecord = o.progress;
    p.singleFieldRequested = o.singleField;
    // Without a preparation the capabilities stay zero, so the loop below decodes the whole height
    // as one band.
    out.prepare = o.prepare ? ImageCodecPreDecompress(ci_, &p) : kErrNone;
    out.caps = caps;
    out.requestedBufferHeight = p.requestedBufferHeight;
    if (p.wantedDestinationPixelTypes != nullptr && *p.wantedDestinationPixelTypes != nullptr) {
        const OSType* t = *p.wantedDestinationPixelTypes;
        // The list ends at a zero entry or at the end of the handle, whichever comes first.
        for (size_t k = 0;
             k < static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(p.wantedDestinationPixelTypes))) /
                     4 &&
             t[k] != 0;
             ++k)
            out.wanted.push_back(t[k]);
    }
    if (out.prepare == kErrNone && o.decode) {
        // With a band height of 16, an image of 40 lines is drawn as 0-16, 16-32 and 32-40; the
        // last band is cut to the image.
        const int32_t band = caps.bandMin > 0 ? caps.bandMin : height;
        Ptr start = p.data;
        for (int32_t top = 0; top < height; top += band) {
            const int32_t bottom = std::min<int32_t>(top + band, height);
            p.startLine = top;
            p.stopLine = bottom;
            // Every frame draws into a destination of its own.
            p.conditionFlags = (top == 0 ? kCodecConditionFirstBand | kCodecConditionNewDestination : 0) |
                               (bottom >= height ? kCodecConditionLastBand : 0);
            // The codec may move p.data forward as it reads, so each band is told only what
            // remains: after 300 of 1000 bytes, 700.
            const ptrdiff_t used = p.data - start;
            p.bufferSize = static_cast<int32_t>(size) - static_cast<int32_t>(used);
            out.decode = ImageCodecBandDecompress(ci_, &p);
            // Stops at the first failing band, so its status is the one reported.
            if (out.decode != kErrNone) break;
        }
    }
    DisposeHandle(desc);
    DisposeGWorld(world);
    return out;
}

JPEGDirectBands::JPEGDirectBands() : codec_(FourCC("jpeg")), pixels_(64 * 48 * 4) {
    const Rect bounds{0, 0, 48, 64};
    EXPECT_EQ(VYNewGWorldFromPtr(&world_, 32, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels_.data()), 64 * 4),
              kErrNone);
    JPEGComponentOptions o;
    desc_ = JPEGDescription(o, 64, 48);
    p_.imageDescription = desc_;
    p_.capabilities = &caps_;
    p_.dstPixMap = **GetGWorldPixMap(world_);
    p_.srcRect = p_.dstRect = bounds;
    p_.accuracy = 512;
    p_.startLine = 0;
    p_.stopLine = 48;
    // The only preparation; later Begin calls reuse these parameters and change just the data,
    // flags and frame time.
    EXPECT_EQ(ImageCodecPreDecompress(codec_.instance(), &p_), kErrNone);
    t_.recordSize = kVYFrameTimeRecordBytes;
    t_.rate = 0x10000;
    t_.scale = 600;
}

JPEGDirectBands::~JPEGDirectBands() {
    DisposeHandle(desc_);
    DisposeGWorld(world_);
}

// The band keeps pointers into the frame's data, record and pixels, so the frame must not move or
// resize them until its End call.
VYStatus JPEGDirectBands::Begin(Frame* f, bool timed) {
    p_.data = reinterpret_cast<Ptr>(f->data.data());
    p_.bufferSize = static_cast<int32_t>(f->data.size());
    p_.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    p_.frameTime = timed ? &t_ : nullptr;
    f->band.frameStorage = &f->record;
    f->band.baseAddr = reinterpret_cast<Ptr>(f->ownPixels ? f->pixels.data() : pixels_.data());
    f->band.rowBytes = 64 * 4;
    f->band.codecData = p_.data;
    return ImageCodecBeginBand(codec_.instance(), &p_, &f->band, 0);
}

VYStatus JPEGDirectBands::Draw(Frame* f) {
    // Clearing first keeps an earlier frame's pixels from passing for this one's. It also means
    // shared-pixel frames must be drawn one at a time, and Pixels() read before the next draw.
    if (!f->ownPixels) std::fill(pixels_.begin(), pixels_.end(), 0);
    return ImageCodecDrawBand(codec_.instance(), &f->band);
}

void JPEGDirectBands::End(Frame* f, VYStatus status) {
    ImageCodecEndBand(codec_.instance(), &f->band, status, 0);
}

}  // namespace vistrel::test
