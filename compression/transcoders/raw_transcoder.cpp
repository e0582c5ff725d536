// The RGB-to-raw transcoder ('imtc'/'raw ' to 'WRAW', and 'imtc'/'WRAW' to 'raw '): uncompressed RGB
// rows turned over, and the bytes of each 16-, 24- or 32-bit pixel reversed. The conversion undoes
// itself, so one entry serves both directions; its own subtype says which type it writes.
#include <algorithm>
#include <cstring>

#include "compression/transcoders/transcoders.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagetranscoder_glue.h"

namespace {

constexpr CodecType kRawType = FourCC("raw ");
constexpr CodecType kWRAWType = FourCC("WRAW");
constexpr size_t kDescriptionCodecType = 4;

struct RawTranscoderGlobals {
    ComponentInstance self;
    int32_t height;
    int32_t width;
    int16_t depth;
};

ComponentResult RawOpen(RawTranscoderGlobals*, ComponentInstance self) {
    RawTranscoderGlobals* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return noErr;
}

ComponentResult RawClose(RawTranscoderGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult RawVersion(RawTranscoderGlobals*) {
    return static_cast<ComponentResult>(kRawTranscoderVersion);
}

ComponentResult RawBeginSequence(RawTranscoderGlobals* g, ImageDescriptionHandle src, ImageDescriptionHandle* dst,
                                 void*, int32_t) {
    if (!dst) return kErrParam;
    *dst = nullptr;
    ComponentDescription own{};
    if (OSErr err = GetComponentInfo(g->self, &own, nullptr, nullptr, nullptr)) return err;
    ImageDescriptionFields fields{};
    if (OSErr err = GetImageDescriptionFields(src, &fields)) return err;
    Handle copy = nullptr;
    if (OSErr err = VYrHandToHand(src, &copy)) return err;
    StoreBE32(*copy + kDescriptionCodecType, own.componentSubType == kRawType ? kWRAWType : kRawType);
    *dst = copy;
    g->height = fields.height;
    g->width = fields.width;
    g->depth = fields.depth;
    return noErr;
}

// One row copied with the bytes of each of its first `pixels` pixels reversed; the bytes after them
// copied as they are.
void CopyRowReversed(uint8_t* d, const uint8_t* s, size_t rowBytes, size_t pixels, size_t bytesPerPixel) {
    size_t done = 0;
    if (bytesPerPixel == 3) {
        for (size_t x = 0; x < pixels; ++x, d += 3, s += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        done = pixels * 3;
    } else if (bytesPerPixel == 4) {
        for (size_t x = 0; x < pixels; ++x, d += 4, s += 4) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v = __builtin_bswap32(v);
            std::memcpy(d, &v, 4);
        }
        done = pixels * 4;
    } else if (bytesPerPixel == 2) {
        for (size_t x = 0; x < pixels; ++x, d += 2, s += 2) {
            uint16_t v;
            std::memcpy(&v, s, 2);
            v = __builtin_bswap16(v);
            std::memcpy(d, &v, 2);
        }
        done = pixels * 2;
    }
    std::memcpy(d, s, rowBytes - done);
}

ComponentResult RawConvert(RawTranscoderGlobals* g, void* srcData, int32_t srcSize, void** dstData,
                           int32_t* dstSize) {
    if (!dstData || !dstSize) return kErrParam;
    *dstData = nullptr;
    *dstSize = 0;
    if (!srcData || srcSize <= 0) return kErrCodecBadData;
    Ptr block = NewPtr(srcSize);
    if (!block) block = NewPtr(srcSize);
    if (!block) return MemErrorOr(kErrMemFull);
    const size_t rowBytes = g->height > 0 ? static_cast<size_t>(srcSize) / static_cast<size_t>(g->height) : 0;
    if (rowBytes == 0) {
        DisposePtr(block);
        return kErrCodecBadData;
    }
    const auto* src = static_cast<const uint8_t*>(srcData);
    auto* out = reinterpret_cast<uint8_t*>(block);
    const size_t rows = static_cast<size_t>(g->height);
    const size_t bytesPerPixel = g->depth == 16 ? 2 : g->depth == 24 ? 3 : g->depth == 32 ? 4 : 0;
    // Only whole pixels inside the row: a width the row cannot hold stops at the row's end.
    const size_t pixels = bytesPerPixel && g->width > 0
                              ? std::min<size_t>(static_cast<size_t>(g->width), rowBytes / bytesPerPixel)
                              : 0;
    for (size_t i = 0; i < rows; ++i)
        CopyRowReversed(out + i * rowBytes, src + (rows - 1 - i) * rowBytes, rowBytes, pixels, bytesPerPixel);
    // The bytes after the last whole row are not part of any row: cleared.
    const size_t whole = rows * rowBytes;
    std::memset(out + whole, 0, static_cast<size_t>(srcSize) - whole);
    *dstData = block;
    *dstSize = srcSize;
    return noErr;
}

ComponentResult RawDisposeData(RawTranscoderGlobals*, void* data) {
    DisposePtr(static_cast<Ptr>(data));
    return noErr;
}

ComponentResult RawEndSequence(RawTranscoderGlobals* g) {
    g->height = g->width = 0;
    g->depth = 0;
    return noErr;
}

// clang-format off
constexpr SelectorEntry kRawSelectors[] = {
    ROW(ComponentVersion, RawVersion),
    CANDO,
    ROW(ComponentClose, RawClose),
    ROW(ComponentOpen, RawOpen),
    ROW(ImageTranscoderBeginSequence, RawBeginSequence),
    ROW(ImageTranscoderConvert, RawConvert),
    ROW(ImageTranscoderDisposeData, RawDisposeData),
    ROW(ImageTranscoderEndSequence, RawEndSequence),
};
// clang-format on
constexpr SelectorRange kRawRanges[] = {{5, kSelectorRefuse}};
constexpr SelectorTable kRawTable{kRawSelectors, 4, kRawRanges};

}  // namespace

ComponentResult RGBUtoRawTranscoderComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRawTable>(params, storage);
}

// Found by source type (subtype) and destination type (manufacturer), as the host looks transcoders up.
constinit const ComponentRegistration kRawToWRAWTranscoderRegistration{
    .description = {kImageTranscoderComponentType, kRawType, kWRAWType, 0, 0},
    .entry = RGBUtoRawTranscoderComponentDispatch,
    .name = "RGB to Raw Transcoder",
    .info = "Turns 'raw ' RGB rows into bottom-up, byte-reversed 'WRAW' rows",
    .version = kRawTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
constinit const ComponentRegistration kWRAWToRawTranscoderRegistration{
    .description = {kImageTranscoderComponentType, kWRAWType, kRawType, 0, 0},
    .entry = RGBUtoRawTranscoderComponentDispatch,
    .name = "Raw to RGB Transcoder",
    .info = "Turns bottom-up, byte-reversed 'WRAW' rows into 'raw ' RGB rows",
    .version = kRawTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
