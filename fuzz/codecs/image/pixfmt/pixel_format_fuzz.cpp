// libFuzzer target of the pixel-format codecs (CMYK, the four sixteen-deep formats, r408, v408 and RGB to
// '2vuy'), driven by their own band calls with hostile descriptions, sizes and records. The input:
//     byte 0      the codec (of eight)
//     bytes 1-4   image width and height (1-200 each, big-endian 16-bit)
//     bytes 5-8   the description's data size (signed, big-endian)
//     byte 9      the destination (of the formats the codec offers, and one it does not)
//     byte 10     flags: 1 mask, 2 scale, 4 dither, 8 a data-loading procedure, 16 one band a row,
//                 32 a 'rowb' row length (bytes 11-12), 64 a source rectangle (bytes 13-16)
//     bytes 11-16 the row length and the rectangle's top, left, height, width
//     bytes 17-20 destination width and height (1-400 each)
//     the rest    the frame
// Every buffer is exactly as large as it says, so a read or write past one is a finding.
//
//     make fuzz && build/asan/fuzz/pixel_format_fuzz -max_total_time=60 fuzz/corpus/pixel_format
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

struct Codec {
    OSType subtype;
    OSType formats[3];  // destinations: pixel format and bits, three candidates
    int16_t bits[3];
};
const Codec kCodecs[] = {
    {FourCC("cmyk"), {32, FourCC("cmyk"), 16}, {32, 32, 16}},
    {FourCC("b16g"), {40, FourCC("b16g"), 32}, {8, 16, 32}},
    {FourCC("b32a"), {32, FourCC("b32a"), 16}, {32, 32, 16}},
    {FourCC("b48r"), {32, FourCC("b48r"), 24}, {32, 48, 24}},
    {FourCC("b64a"), {32, FourCC("b64a"), 16}, {32, 64, 16}},
    {FourCC("r408"), {32, 16, FourCC("r408")}, {32, 16, 32}},
    {FourCC("v408"), {FourCC("r408"), 16, 32}, {32, 16, 32}},
    {32, {FourCC("2vuy"), 32, FourCC("2vuy")}, {16, 32, 16}},
};

struct Feed {
    const uint8_t* end;
    static VYStatus Proc(Ptr* data, int32_t bytes, RefConType refCon) {
        // Refuses to make bytes available past the frame: the codec must stop there.
        auto* f = reinterpret_cast<Feed*>(refCon);
        if (data == nullptr || bytes < 0) return kErrNone;
        const auto* at = reinterpret_cast<const uint8_t*>(*data);
        return at > f->end || bytes > f->end - at ? VYStatus{-39} : kErrNone;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 21) return 0;
    const Codec& c = kCodecs[in[0] % 8];
    const int16_t width = static_cast<int16_t>(LoadBE16(in + 1) % 200 + 1);
    const int16_t height = static_cast<int16_t>(LoadBE16(in + 3) % 200 + 1);
    const int32_t dataSize = static_cast<int32_t>(LoadBE32(in + 5));
    const int which = in[9] % 3;
    const uint8_t flags = in[10];
    const int16_t dstW = static_cast<int16_t>(LoadBE16(in + 17) % 400 + 1);
    const int16_t dstH = static_cast<int16_t>(LoadBE16(in + 19) % 400 + 1);
    std::vector<uint8_t> frame(in + 21, in + size);

    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, c.subtype, &codec) != kErrNone) return 0;
    BaseCodecCapabilities base{};
    base.recordSize = sizeof base;
    ImageCodecInitialize(codec, &base);
    std::vector<uint64_t> storage(static_cast<size_t>(std::clamp(base.frameStorageSize, 0, 1 << 16) + 7) / 8);
    ImageDescriptionFields f{};
    f.cType = c.subtype;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = dataSize;
    f.depth = 32;
    f.clutID = -1;
    f.version = 2;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    if (flags & 32) {
        const int32_t rowb = static_cast<int16_t>(LoadBE16(in + 11));
        ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("rowb"), 4, &rowb);
    }
    const int16_t bits = c.bits[which];
    const int32_t rowBytes = (dstW * bits + 7) / 8;
    std::vector<uint8_t> dst(static_cast<size_t>(rowBytes) * static_cast<size_t>(dstH));
    std::vector<uint8_t> maskBits(static_cast<size_t>((dstW + 7) / 8) * static_cast<size_t>(dstH), 0xA5);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = (dstW + 7) / 8;
    mask.bounds = Rect{0, 0, dstH, dstW};
    mask.pixelSize = 1;
    MatrixRecord matrix;
    SetIdentityMatrix(&matrix);
    if (flags & 2) ScaleMatrix(&matrix, FixRatio(dstW, width), FixRatio(dstH, height), 0, 0);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.matrix = &matrix;
    p.transferMode = (flags & 4) ? kDitherCopyMode : kSrcCopyMode;
    p.maskBits = (flags & 1) ? &mask : nullptr;
    p.srcRect = (flags & 64) ? Rect{static_cast<int16_t>(in[13] - 8), static_cast<int16_t>(in[14] - 8),
                                    static_cast<int16_t>(in[13] - 8 + in[15]),
                                    static_cast<int16_t>(in[14] - 8 + in[16])}
                             : Rect{0, 0, height, width};
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(dst.data());
    p.dstPixMap.rowBytes = rowBytes;
    p.dstPixMap.bounds = Rect{0, 0, dstH, dstW};
    p.dstPixMap.pixelSize = bits;
    p.dstPixMap.pixelFormat = c.formats[which];
    p.dstRect = p.dstPixMap.bounds;
    Feed feed{frame.data() + frame.size()};
    if (flags & 8) p.dataProcRecord = {Feed::Proc, reinterpret_cast<RefConType>(&feed)};
    p.data = reinterpret_cast<Ptr>(frame.data());
    p.bufferSize = static_cast<int32_t>(frame.size());
    if (ImageCodecPreflight(codec, &p) == kErrNone) {
        const int32_t band = (flags & 16) ? 1 : height;
        for (int32_t top = 0; top < height; top += band) {
            BaseCodecBandRecord r{};
            r.baseAddr = p.dstPixMap.baseAddr;
            r.rowBytes = rowBytes;
            r.codecData = p.data;
            r.dataProcRecord = p.dataProcRecord;
            r.frameStorage = storage.data();
            p.startLine = top;
            p.stopLine = std::min<int32_t>(top + band, height);
            p.conditionFlags = top == 0 ? 1 : 0;
            if (ImageCodecBeginBand(codec, &p, &r, 0) != kErrNone) break;
            if (ImageCodecDrawBand(codec, &r) != kErrNone) break;
        }
    }
    DisposeHandle(desc);
    CloseComponent(codec);
    return 0;
}
