// The RGB-to-raw transcoder ('imtc'/'raw ' to 'WRAW', and 'imtc'/'WRAW' to 'raw '): uncompressed RGB
// rows turned over, and the bytes of each 16-, 24- or 32-bit pixel reversed. The conversion undoes
// itself, so one entry serves both directions; its own subtype says which type it writes.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "compression/transcoders/transcoders.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/processor.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagetranscoder_glue.h"

namespace raw_transcode {

// One row copied with the bytes of each of its first `pixels` pixels reversed; the bytes after them
// copied as they are. The plain form, and the tail of the shuffling one.
void CopyRowReversedPlain(uint8_t* d, const uint8_t* s, size_t rowBytes, size_t pixels, size_t bytesPerPixel) {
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

#if defined(__x86_64__) || defined(__i386__)
// The same sixteen bytes at a time with one byte shuffle: five 24-bit pixels (the sixteenth byte is
// the next pixel's first, written again by the next step or the tail), four 32-bit or eight 16-bit
// ones. Only steps whose sixteen bytes lie inside the row are taken.
__attribute__((target("ssse3"))) void CopyRowReversedSSSE3(uint8_t* d, const uint8_t* s, size_t rowBytes,
                                                           size_t pixels, size_t bytesPerPixel) {
    const __m128i swap3 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const __m128i swap4 = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i swap2 = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m128i mask = bytesPerPixel == 3 ? swap3 : bytesPerPixel == 4 ? swap4 : swap2;
    const size_t step = bytesPerPixel == 3 ? 5 : 16 / bytesPerPixel;  // pixels a step
    size_t x = 0;
    while (x + step <= pixels && x * bytesPerPixel + 16 <= rowBytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * bytesPerPixel));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * bytesPerPixel), _mm_shuffle_epi8(v, mask));
        x += step;
    }
    CopyRowReversedPlain(d + x * bytesPerPixel, s + x * bytesPerPixel, rowBytes - x * bytesPerPixel, pixels - x,
                         bytesPerPixel);
}
#endif

RowReverser RowReverserSSSE3() {
#if defined(__x86_64__) || defined(__i386__)
    return CopyRowReversedSSSE3;
#else
    return nullptr;
#endif
}

}  // namespace raw_transcode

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

VYStatus RawOpen(RawTranscoderGlobals*, ComponentInstance self) {
    RawTranscoderGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus RawClose(RawTranscoderGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RawVersion(RawTranscoderGlobals*) {
    return static_cast<VYStatus>(kRawTranscoderVersion);
}

VYStatus RawBeginSequence(RawTranscoderGlobals* g, ImageDescriptionHandle src, ImageDescriptionHandle* dst,
                                 void*, int32_t) {
    if (!dst) return kErrParam;
    *dst = nullptr;
    ComponentDescription own{};
    if (VYStatus err = GetComponentInfo(g->self, &own, nullptr, nullptr, nullptr)) return err;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(src, &fields)) return err;
    Handle copy = nullptr;
    if (VYStatus err = VYrHandToHand(src, &copy)) return err;
    StoreBE32(*copy + kDescriptionCodecType, own.componentSubType == kRawType ? kWRAWType : kRawType);
    *dst = copy;
    g->height = fields.height;
    g->width = fields.width;
    g->depth = fields.depth;
    return kErrNone;
}

using raw_transcode::CopyRowReversedPlain;
using raw_transcode::RowReverser;

RowReverser ChooseRowReverser() {
    if (VYProcessorFeatures() & kVYProcessorSSSE3)
        if (RowReverser r = raw_transcode::RowReverserSSSE3()) return r;
    return CopyRowReversedPlain;
}

VYStatus RawConvert(RawTranscoderGlobals* g, void* srcData, int32_t srcSize, void** dstData,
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
    static const RowReverser reverse = ChooseRowReverser();
    for (size_t i = 0; i < rows; ++i)
        (bytesPerPixel ? reverse : CopyRowReversedPlain)(out + i * rowBytes, src + (rows - 1 - i) * rowBytes, rowBytes, pixels, bytesPerPixel);
    // The bytes after the last whole row are not part of any row: cleared.
    const size_t whole = rows * rowBytes;
    std::memset(out + whole, 0, static_cast<size_t>(srcSize) - whole);
    *dstData = block;
    *dstSize = srcSize;
    return kErrNone;
}

VYStatus RawDisposeData(RawTranscoderGlobals*, void* data) {
    DisposePtr(static_cast<Ptr>(data));
    return kErrNone;
}

VYStatus RawEndSequence(RawTranscoderGlobals* g) {
    g->height = g->width = 0;
    g->depth = 0;
    return kErrNone;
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

VYStatus RGBUtoRawTranscoderComponentDispatch(ComponentParameters* params, void* storage) {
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
