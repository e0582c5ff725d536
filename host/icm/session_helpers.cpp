// Pixel-buffer helpers of the decompression sessions: buffers over uncompressed frames, descriptions of
// buffers, and conversions between buffer formats through a sequence.
#include <cstring>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Compressor type under which 32-bit ARGB frames are described; UncompressedFormat turns it into
// k32ARGBPixelFormat, and ICMUpdateImageDescriptionForFWPixelBuffer turns it back.
constexpr OSType kRawCodecType = FourCC("raw ");

// Bytes per row of a packed format the registry knows with whole bytes per pixel (0 otherwise).
size_t PackedRowBytes(OSType format, int32_t width) {
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    if (ICMGetPixelFormatInfo(format, &info) != kErrNone) return 0;
    // A planar format has no single row size, so it is answered with 0 like an unknown one.
    if ((info.formatFlags & kVYFormatInfoPlaneMask) != 0) return 0;
    const int bits = info.bitsPerPixel[0];
    // 16 bits gives 2 bytes a pixel, so a width of 5 gives 10; 12 bits does not divide into bytes
    // and gives 0. The result has no row padding.
    if (bits <= 0 || bits % 8 != 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
}

// The buffer format of an uncompressed description: 'raw ' of depth 32, or a packed format's own code.
OSType UncompressedFormat(const ImageDescriptionFields& f) {
    if (f.cType == kRawCodecType) return f.depth == 32 ? k32ARGBPixelFormat : 0;
    if (f.cType <= 0xFF) return 0;  // a classic depth is not a codec type
    // A width of 1 is only a probe: the result is non-zero exactly when the format is packed with
    // whole bytes per pixel.
    return PackedRowBytes(f.cType, 1) > 0 ? f.cType : 0;
}

}  // namespace

// The buffer is made over the caller's own bytes. No copy is taken here, so the data has to stay
// in place for as long as the buffer is used.
VYStatus ICMCreateFWPixelBufferForImageData(ImageDescriptionHandle desc, const void* data, ByteCount dataSize,
                                            FWPixelBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    ImageDescriptionFields f{};
    if (data == nullptr || GetImageDescriptionFields(desc, &f) != kErrNone || f.width <= 0 || f.height <= 0)
        return kErrParam;
    const OSType format = UncompressedFormat(f);
    if (format == 0) return kErrParam;
    const size_t rowBytes = PackedRowBytes(format, f.width);
    // Dividing instead of multiplying avoids overflow, and the zero test must come first to keep
    // the division valid. For 10 x 4 pixels of 32 bits a row is 40 bytes: 160 bytes pass, while
    // 159 / 40 gives 3 and is refused.
    if (rowBytes == 0 || dataSize / rowBytes < static_cast<size_t>(f.height)) return kErrParam;
    return FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(f.width), static_cast<size_t>(f.height),
                                        format, const_cast<void*>(data), rowBytes, nullptr, nullptr, nullptr,
                                        out);
}

// Rewrites the type, size, data size and depth in place and leaves the description's other fields
// alone. The checks all come before the first store, so a refused buffer leaves the description
// unchanged.
VYStatus ICMUpdateImageDescriptionForFWPixelBuffer(ImageDescriptionHandle desc, FWPixelBufferRef buffer) {
    if (ImageDescriptionValidate(desc) != kErrNone || buffer == nullptr || !FWBufferIsPixelBuffer(buffer))
        return kErrParam;
    const size_t width = FWPixelBufferGetWidth(buffer), height = FWPixelBufferGetHeight(buffer);
    const OSType format = FWPixelBufferGetPixelFormatType(buffer);
    const int16_t depth = VYGetPixelSize(format);
    // For a packed buffer this counts whole rows, padding included: 10 rows of 64 bytes give 640
    // even if the pixels fill only 40 bytes of each.
    const size_t bytes = FWPixelBufferIsPlanar(buffer) ? FWPixelBufferGetDataSize(buffer)
                                                       : FWPixelBufferGetBytesPerRow(buffer) * height;
    // These limits come before the narrowing stores below: the sides go into 16-bit fields, and
    // the byte count must fit a signed 32-bit value.
    if (width > static_cast<size_t>(kGWorldMaxSide) || height > static_cast<size_t>(kGWorldMaxSide) ||
        depth <= 0 || bytes > 0x7FFFFFFF)
        return kErrParam;
    auto* p = reinterpret_cast<uint8_t*>(*reinterpret_cast<Handle>(desc));
    StoreBE32(p + kIDCodecType, format == k32ARGBPixelFormat ? kRawCodecType : format);
    StoreBE16(p + kIDWidth, static_cast<uint16_t>(width));
    StoreBE16(p + kIDHeight, static_cast<uint16_t>(height));
    StoreBE32(p + kIDDataSize, static_cast<uint32_t>(bytes));
    StoreBE16(p + kIDDepth, static_cast<uint16_t>(depth));
    return kErrNone;
}

// --- Conversion helpers ---------------------------------------------------------------------------------

struct ICMPixelConversionHelper {
    OSType srcFormat = 0;
    OSType dstFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    size_t srcRowBytes = 0;  // rows as the sequence's codec reads them (packed)
    // Owned by the helper, as are the pool and the sequence; ICMDisposePixelConversionHelper gives
    // them back.
    ImageDescriptionHandle desc = nullptr;
    FWPixelBufferPoolRef pool = nullptr;
    // 0 means that no sequence was begun, which is how disposal knows whether there is one to end.
    ImageSequence seq = 0;
    std::vector<uint8_t> packed;  // a source whose rows are padded is packed here first
};

// Builds the description, the buffer attributes, the pool and the sequence in that order, since
// each step uses what came before. After a failure the later steps are skipped and one exit cleans
// up. On success the caller owns the helper.
VYStatus ICMCreatePixelConversionHelper(OSType srcFormat, OSType dstFormat, int32_t width, int32_t height,
                                        ICMPixelConversionHelperRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    // Checked before the sides are narrowed to int16_t for the description.
    if (!VYWorldHolds(width, height) ||
        VYGetPixelSize(dstFormat) <= 0)
        return kErrParam;
    ImageDescriptionFields f{};
    f.cType = srcFormat == k32ARGBPixelFormat ? kRawCodecType : srcFormat;
    f.depth = srcFormat == k32ARGBPixelFormat ? 32 : VYGetPixelSize(srcFormat);
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // 72 in 16.16 fixed point, that is 72 x 65536 = 4718592.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.clutID = -1;
    // Must run while cType still holds 'raw ' for ARGB, before the '2vuy' case below replaces it.
    // Planar sources and those without whole bytes per pixel end here, before anything is
    // allocated.
    if (UncompressedFormat(f) == 0) return kErrParam;
    // The raw codec draws 32-bit ARGB into RGB destinations only: into '2vuy' the frames go as the RGB-to-YUV
    // transfer decompressor's own type (the ARGB format's code), which it draws.
    if (srcFormat == k32ARGBPixelFormat && dstFormat == FourCC("2vuy")) f.cType = k32ARGBPixelFormat;
    auto* h = new ICMPixelConversionHelper;
    h->srcFormat = srcFormat;
    h->dstFormat = dstFormat;
    h->width = width;
    h->height = height;
    h->srcRowBytes = PackedRowBytes(srcFormat, width);
    f.dataSize = static_cast<int32_t>(h->srcRowBytes * static_cast<size_t>(height));
    VYStatus err = NewImageDescription(f, &h->desc);
    BKDictionaryRef attrs = nullptr;
    if (err == kErrNone) {
        BKMutableDictionaryRef wanted = BKDictionaryCreateMutable(nullptr, 0);
        const int32_t fmt = static_cast<int32_t>(dstFormat);
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &fmt);
        // The order matters: the value is set only once both objects are known to exist.
        if (wanted == nullptr || n == nullptr ||
            !BKDictionarySetValue(wanted, kFWPixelBufferPixelFormatTypeKey, n))
            err = kErrMemFull;
        if (err == kErrNone)
            err = ICMCreateUsablePixelBufferAttributes(nullptr, width, height, wanted, nullptr, &attrs);
        BKRelease(n);
        BKRelease(wanted);
    }
    if (err == kErrNone) err = static_cast<VYStatus>(FWPixelBufferPoolCreate(nullptr, nullptr, attrs, &h->pool));
    BKRelease(attrs);
    if (err == kErrNone)
        err = ICMDecompressSequenceBeginForPool(&h->seq, h->desc, nullptr, 0, h->pool, dstFormat, width,
                                                height, 0, kCodecLosslessQuality, AnyCodec(), nullptr, 0);
    // Members not reached yet still hold their null or 0 defaults, so the ordinary disposal also
    // handles a half-built helper.
    if (err != kErrNone) {
        ICMDisposePixelConversionHelper(h);
        return err;
    }
    *out = h;
    return kErrNone;
}

// Accepts null and partly built helpers. The sequence ends first because it was begun with the
// pool and the description released after it.
void ICMDisposePixelConversionHelper(ICMPixelConversionHelperRef helper) {
    if (helper == nullptr) return;
    if (helper->seq != 0) CDSequenceEnd(helper->seq);
    FWPixelBufferPoolRelease(helper->pool);
    if (helper->desc != nullptr) DisposeHandle(reinterpret_cast<Handle>(helper->desc));
    delete helper;
}

// Converts one frame. Both buffers must match the helper's formats and size exactly; nothing is
// scaled or cropped here.
VYStatus ICMCopyFromPixelBufferToPixelBufferWithHelper(ICMPixelConversionHelperRef helper,
                                                       FWPixelBufferRef src, FWPixelBufferRef dst) {
    if (helper == nullptr || src == nullptr || dst == nullptr || !FWBufferIsPixelBuffer(src) ||
        !FWBufferIsPixelBuffer(dst))
        return kErrParam;
    const auto w = static_cast<size_t>(helper->width), h = static_cast<size_t>(helper->height);
    if (FWPixelBufferGetPixelFormatType(src) != helper->srcFormat ||
        FWPixelBufferGetPixelFormatType(dst) != helper->dstFormat || FWPixelBufferGetWidth(src) != w ||
        FWPixelBufferGetHeight(src) != h || FWPixelBufferGetWidth(dst) != w ||
        FWPixelBufferGetHeight(dst) != h)
        return kErrParam;
    // The base address is read only after the lock. No path returns between here and the unlock,
    // so a successful lock is always paired.
    if (VYStatus st = FWPixelBufferLockBaseAddress(src, kFWPixelBufferLock_ReadOnly)) return st;
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(src));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(src);
    const uint8_t* data = base;
    // The sequence was described with packed rows. For 5 ARGB pixels a packed row is 20 bytes; if
    // the buffer's rows are 32 bytes, row 1 is copied from offset 32 to offset 20.
    if (rowBytes != helper->srcRowBytes) {
        // The size is the same for each frame of a helper, so the storage is allocated once and
        // then reused.
        helper->packed.resize(helper->srcRowBytes * h);
        for (size_t v = 0; v < h; ++v)
            std::memcpy(helper->packed.data() + v * helper->srcRowBytes, base + v * rowBytes,
                        helper->srcRowBytes);
        data = helper->packed.data();
    }
    // The data may point straight into the source buffer, so the status is held until the source
    // has been unlocked.
    const VYStatus err = DecompressSequenceFrameWithBuffer(
        helper->seq, reinterpret_cast<Ptr>(const_cast<uint8_t*>(data)),
        static_cast<int32_t>(helper->srcRowBytes * h), 0, nullptr, nullptr, nullptr, dst);
    FWPixelBufferUnlockBaseAddress(src, kFWPixelBufferLock_ReadOnly);
    return err;
}
