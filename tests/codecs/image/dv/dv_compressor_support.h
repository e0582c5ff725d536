// What the DV compressor's tests share: an instance of a system with its record at hand, a picture in a
// world of the test's own memory, one frame through the image compression manager, and PreCompress and
// BandCompress driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/dv/dv_test_support.h"

namespace dvcomp {

// Any format other than these two counts as four bytes, which fits ARGB, 'v408' and 'r408'. A
// format of another size must be added here, or the buffers and row bytes built from this come out
// wrong.
inline int BytesPerPixel(OSType format) { return format == FourCC("2vuy") || format == FourCC("yuvs") ? 2 : 4; }

// Pixels of a format in memory of the test's own, with a world over them.
struct Picture {
    // Rows are packed without padding: 720 pixels of '2vuy' give 1440 row bytes, and 480 rows
    // 691200 bytes. The default fill is a flat mid grey in the 4:2:2 formats.
    Picture(OSType f, int w, int h, UInt8 fill = 0x80) : format(f), width(w), height(h) {
        rowBytes = static_cast<ptrdiff_t>(w) * BytesPerPixel(f);
        pixels.assign(static_cast<size_t>(rowBytes) * h, fill);
    }
    // The source must hold at least height * rowBytes bytes in the same packed layout, since that
    // many are copied unchecked.
    Picture(OSType f, int w, int h, const UInt8* from) : Picture(f, w, h) {
        std::memcpy(pixels.data(), from, pixels.size());
    }
    // The destructor's body runs before the members are destroyed, so the world goes while the
    // pixels it points to still exist.
    ~Picture() {
        if (world) DisposeGWorld(world);
    }
    // A copy would hold the same world and dispose it a second time, and that world would still
    // point at the first picture's pixels.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    // The world is made on the first call and kept for later ones. The handle belongs to the
    // world, so it is good only as long as the picture lives; it is null when the world could not
    // be made.
    PixMapHandle PixMap() {
        if (!world) {
            const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
            EXPECT_EQ(kErrNone, VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                                   reinterpret_cast<Ptr>(pixels.data()),
                                                   static_cast<int32_t>(rowBytes)));
        }
        return world ? GetGWorldPixMap(world) : nullptr;
    }
    OSType format;
    int width, height;
    ptrdiff_t rowBytes = 0;
    // Must not be resized once PixMap() has been called, because the world keeps the address of
    // these bytes.
    std::vector<UInt8> pixels;
    GWorldPtr world = nullptr;
};

// An open compressor of a system.
class Compressor {
  public:
    // A constructor cannot use ASSERT, so a failed open is recorded and leaves both pointers null.
    // The record is the instance's own storage and is not freed separately.
    explicit Compressor(OSType subtype) {
        EXPECT_EQ(kErrNone, VistrelInitialize());
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, subtype, &ci_));
        g_ = ci_ ? static_cast<DVCCompressorGlobals*>(GetComponentInstanceStorage(ci_)) : nullptr;
    }
    ~Compressor() { Close(); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    // May be called more than once, as the destructor calls it again. The record pointer is
    // cleared too because the storage goes with the instance.
    void Close() {
        if (ci_) CloseComponent(ci_);
        ci_ = nullptr;
        g_ = nullptr;
    }
    ComponentInstance Instance() const { return ci_; }
    DVCCompressorGlobals* Record() const { return g_; }

  private:
    ComponentInstance ci_ = nullptr;
    DVCCompressorGlobals* g_ = nullptr;
};

// Look at description, not at status, to know whether there is a handle to dispose: it is handed
// over once FCompressImage has been called, also when that call failed.
struct Compressed {
    VYStatus status = kErrNone;
    std::vector<UInt8> frame;
    ImageDescriptionFields fields{};
    Handle description = nullptr;  // the caller disposes it
};

// One frame of the picture through FCompressImage with the instance, at depth 24.
inline Compressed CompressImage(ComponentInstance ci, Picture& picture, CodecQ quality) {
    Compressed c;
    PixMapHandle pm = picture.PixMap();
    int32_t max = 0;
    const Rect bounds = (*pm)->bounds;
    // The largest possible size is asked first, so the buffer can take whatever the codec
    // produces. An error here returns before any handle is made.
    if ((c.status = ImageCodecGetMaxCompressionSize(ci, pm, &bounds, 24, quality, &max))) return c;
    std::vector<UInt8> buffer(static_cast<size_t>(max), 0xEE);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    ComponentDescription d{};
    GetComponentInfo(ci, &d, nullptr, nullptr, nullptr);
    // The instance takes the place of a component, so the compressor the caller has set up does
    // the work, with its properties, instead of a newly opened one.
    c.status = FCompressImage(pm, nullptr, 24, quality, d.componentSubType, reinterpret_cast<CompressorComponent>(ci),
                              nullptr, 0, max, nullptr, nullptr, desc, reinterpret_cast<Ptr>(buffer.data()));
    c.description = reinterpret_cast<Handle>(desc);
    if (c.status) return c;
    if ((c.status = GetImageDescriptionFields(desc, &c.fields))) return c;
    // Cuts the buffer from the largest size down to the bytes the description says were coded.
    buffer.resize(static_cast<size_t>(c.fields.dataSize));
    c.frame = std::move(buffer);
    return c;
}

// PreCompress and BandCompress by hand: a description of the source's size, the source's pixel map as
// the band.
struct DirectRun {
    // PreCompress stores the address of caps in params, so a DirectRun has to stay where it is
    // between its two calls.
    CodecCompressParams params{};
    CodecCapabilities caps{};
    ImageDescriptionHandle desc = nullptr;
    ~DirectRun() {
        if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    VYStatus PreCompress(ComponentInstance ci, OSType subtype, const PixMap& source, int width, int height) {
        ImageDescriptionFields f{};
        f.cType = subtype;
        f.width = static_cast<int16_t>(width);
        f.height = static_cast<int16_t>(height);
        // Resolutions are 16.16 fixed point: 72 << 16 is 72 dots per inch.
        f.hRes = f.vRes = 72 << 16;
        f.depth = 24;
        f.clutID = -1;
        f.version = 2;
        if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
        // Cleared at once, so that a failing NewImageDescription leaves nothing for the destructor
        // to dispose twice.
        desc = nullptr;
        if (VYStatus err = NewImageDescription(f, &desc)) return err;
        // Starting from empty parameters also drops the progress and flush procedures of an
        // earlier run. A test installs them after PreCompress and before Band.
        params = CodecCompressParams{};
        caps = CodecCapabilities{};
        params.imageDescription = desc;
        params.capabilities = &caps;
        params.srcPixMap = source;
        params.spatialQuality = 1023;
        return ImageCodecPreCompress(ci, &params);
    }
    // Needs a successful PreCompress first, as it goes on with the same parameters. The pixel map
    // may differ from the one given there.
    VYStatus Band(ComponentInstance ci, const PixMap& source, UInt8* data, int32_t bufferSize) {
        params.srcPixMap = source;
        params.data = reinterpret_cast<Ptr>(data);
        params.bufferSize = bufferSize;
        // The whole picture is passed as a single band, so it is the first and the last at once.
        params.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        return ImageCodecBandCompress(ci, &params);
    }
};

}  // namespace dvcomp
