#include "codecs/base/raw/transform/transform_entry.h"

#include "codecs/base/raw/transform/pixel_convert.h"
#include "codecs/base/raw/transform/pixel_primitives.h"
#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_ops.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "codecs/base/raw/transform/transform_edges.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace raw {

namespace {

int PixelBytes(uint32_t format) {
    switch (format) {
        case kFXFormat8:
        case kFXFormat40:
            return 1;
        case kFXFormat16:
            return 2;
        case kFXFormat24:
            return 3;
        case kFXFormat32:
            return 4;
        default:
            return 0;
    }
}

bool IsEightBit(uint32_t format) {
    return format == kFXFormat8 || format == kFXFormat40;
}

// Without a conversion table an 8-bit source is read as grey levels (0 white), laid out for the
// destination: the 32-bit pixel, R, G, B in the low 24 bits, or the 5-5-5 pixel in the low 16 bits.
void GreyConversionTable(uint32_t dstFormat, uint8_t table[1024]) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t g = 255 - i;
        uint32_t w = 0xFF000000u | g << 16 | g << 8 | g;
        if (dstFormat == kFXFormat16) {
            const uint32_t p = (g >> 3) << 10 | (g >> 3) << 5 | (g >> 3);
            w = p << 16 | p;
        }
        StoreBE32(table + 4 * i, w);
    }
}

}  // namespace

OSErr FEQTransformImage(const uint8_t* srcBase, int32_t srcRowBytes, const Rect* srcRect, uint32_t srcFormat,
                        uint8_t* dstBase, int32_t dstRowBytes, const Rect* dstRect, uint32_t dstFormat,
                        CTabHandle dstColorTable, uint32_t opWord, const float matrix[9], const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch) {
    if (srcBase == nullptr || dstBase == nullptr || srcRect == nullptr || dstRect == nullptr ||
        matrix == nullptr)
        return kErrParam;
    // A direct-colour source reaches an indexed destination only through the inverse table.
    if (dstFormat == kFXFormat8 && !IsEightBit(srcFormat) && convTable == nullptr) return kErrParam;
    uint8_t greyTable[1024];
    if (IsEightBit(srcFormat) && !IsEightBit(dstFormat) && convTable == nullptr) {
        GreyConversionTable(dstFormat, greyTable);
        convTable = greyTable;
    }
    FXPolygonContext context{};
    FXClipMask clip{};
    FXEdge edges[9]{};
    // 1-2. The span procedure, which may read the conversion table.
    context.params.convTable = convTable;
    if (!GetFXSpanProc(srcFormat, dstFormat, opWord, &context)) return kErrParam;
    // 3. The mask's clip record.
    if (mask != nullptr) {
        if (scratch == nullptr) return kErrParam;
        clip.scratch = scratch;
        clip.mask = mask;
        clip.copyDestinationFirst = FXOpWordOperation(opWord) != kFXOpCopy ? 1 : 0;
        context.clip = &clip;
    }
    // 4-5. The transformed source's edges, clipped to the destination rectangle.
    if (srcRect->right <= srcRect->left || srcRect->bottom <= srcRect->top) return kErrCodecNothingToDraw;
    const int32_t n =
        MakeTransformedFXEdges_Projective(4, nullptr, *srcRect, *dstRect, matrix, &context, edges);
    if (n < 2) return kErrCodecNothingToDraw;
    for (int32_t i = 0; i < n; ++i)
        edges[i].polygon = &context;
    // 6. Buffers.
    context.dstBaseAddr = dstBase;
    context.dstRowBytes = dstRowBytes;
    QXSpanParams& p = context.params;
    p.srcBaseAddr = srcBase;
    p.srcRowBytes = srcRowBytes;
    p.srcPixelBytes = static_cast<uint8_t>(PixelBytes(srcFormat));
    p.dstPixelBytes = static_cast<uint8_t>(PixelBytes(dstFormat));
    // 7. The operation colour, in the layout of the destination for a blend into a direct-colour
    // destination and of the source otherwise: a 24-bit colour in the high 24 bits, the others low.
    const uint32_t colourFormat =
        FXOpWordOperation(opWord) == kFXOpBlend && !IsEightBit(dstFormat) ? dstFormat : srcFormat;
    p.opColor = colourFormat == kFXFormat24 ? opWord & 0xFFFFFF00u : opWord >> 8;
    // 8. The source bounds and the destination's colours.
    p.srcLeft = srcRect->left;
    p.srcRight = srcRect->right;
    p.srcTop = srcRect->top;
    p.srcBottom = srcRect->bottom;
    p.dstColorTable = dstColorTable;
    // 9. Scan conversion.
    FXScanMultiPolygon(
        n, edges, mask != nullptr ? FXTrapezoidClipped_LightningProjective : FXTrapezoid_LightningProjective);
    return noErr;
}

}  // namespace raw
