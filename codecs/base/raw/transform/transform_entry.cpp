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

VYStatus FXSetUpPolygon(const FXPolygonSource& src, uint8_t* dstBase, int32_t dstRowBytes, const Rect& dstRect,
                     uint32_t dstFormat, CTabHandle dstColorTable, uint32_t opWord, const float matrix[9],
                     FXPolygonContext* context, FXEdge* edges, int32_t* edgeCount, uint8_t greyTable[1024]) {
    *edgeCount = 0;
    if (src.base == nullptr || dstBase == nullptr || matrix == nullptr) return kErrParam;
    const uint32_t srcFormat = src.format;
    const uint8_t* convTable = src.convTable;
    // A direct-colour source reaches an indexed destination only through the inverse table.
    if (dstFormat == kFXFormat8 && !IsEightBit(srcFormat) && convTable == nullptr) return kErrParam;
    if (IsEightBit(srcFormat) && !IsEightBit(dstFormat) && convTable == nullptr) {
        GreyConversionTable(dstFormat, greyTable);
        convTable = greyTable;
    }
    // 1-2. The span procedure, which may read the conversion table.
    context->params.convTable = convTable;
    if (!GetFXSpanProc(srcFormat, dstFormat, opWord, context)) return kErrParam;
    // 4-5. The transformed source's edges, clipped to the destination rectangle.
    if (src.rect.right <= src.rect.left || src.rect.bottom <= src.rect.top) return kErrNone;
    if (dstRect.right <= dstRect.left || dstRect.bottom <= dstRect.top) return kErrNone;
    const int32_t n =
        MakeTransformedFXEdges_Projective(src.pointCount, src.points, src.rect, dstRect, matrix, context, edges);
    if (n < 2) return kErrNone;
    for (int32_t i = 0; i < n; ++i)
        edges[i].polygon = context;
    // 6. Buffers.
    context->dstBaseAddr = dstBase;
    context->dstRowBytes = dstRowBytes;
    QXSpanParams& p = context->params;
    p.srcBaseAddr = src.base;
    p.srcRowBytes = src.rowBytes;
    p.srcPixelBytes = static_cast<uint8_t>(PixelBytes(srcFormat));
    p.dstPixelBytes = static_cast<uint8_t>(PixelBytes(dstFormat));
    // 7. The operation colour, in the layout of the destination for a blend into a direct-colour
    // destination and of the source otherwise: a 24-bit colour in the high 24 bits, the others low.
    const uint32_t colourFormat =
        FXOpWordOperation(opWord) == kFXOpBlend && !IsEightBit(dstFormat) ? dstFormat : srcFormat;
    p.opColor = colourFormat == kFXFormat24 ? opWord & 0xFFFFFF00u : opWord >> 8;
    // 8. The source bounds and the destination's colours.
    p.srcLeft = src.rect.left;
    p.srcRight = src.rect.right;
    p.srcTop = src.rect.top;
    p.srcBottom = src.rect.bottom;
    p.dstColorTable = dstColorTable;
    *edgeCount = n;
    return kErrNone;
}

VYStatus FEQTransformImage(const uint8_t* srcBase, int32_t srcRowBytes, const Rect* srcRect, uint32_t srcFormat,
                        uint8_t* dstBase, int32_t dstRowBytes, const Rect* dstRect, uint32_t dstFormat,
                        CTabHandle dstColorTable, uint32_t opWord, const float matrix[9], const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch) {
    if (srcRect == nullptr || dstRect == nullptr) return kErrParam;
    if (mask != nullptr && scratch == nullptr) return kErrParam;
    FXPolygonContext context{};
    FXClipMask clip{};
    FXEdge edges[9]{};
    uint8_t greyTable[1024];
    const FXPolygonSource src{srcBase, srcRowBytes, *srcRect, srcFormat, convTable, 4, nullptr};
    int32_t n = 0;
    const VYStatus err = FXSetUpPolygon(src, dstBase, dstRowBytes, *dstRect, dstFormat, dstColorTable, opWord, matrix,
                                     &context, edges, &n, greyTable);
    if (err != kErrNone) return err;
    if (n < 2) return kErrCodecNothingToDraw;
    // 3. The mask's clip record.
    if (mask != nullptr) {
        clip.scratch = scratch;
        clip.mask = mask;
        clip.copyDestinationFirst = FXOpWordOperation(opWord) != kFXOpCopy ? 1 : 0;
        context.clip = &clip;
    }
    // 9. Scan conversion.
    FXScanMultiPolygon(
        n, edges, mask != nullptr ? FXTrapezoidClipped_LightningProjective : FXTrapezoid_LightningProjective);
    return kErrNone;
}

}  // namespace raw
