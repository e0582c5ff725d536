#include "codecs/base/raw/transform/transform_entry.h"

#include "codecs/base/raw/transform/pixel_convert.h"
#include "codecs/base/raw/transform/pixel_primitives.h"
#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "codecs/base/raw/transform/transform_edges.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace raw {

namespace {

constexpr Fixed kNearestBias = 0x8000;
constexpr Fixed kBilinearBias = 0x800;

// A source pixel as 32-bit ARGB.
template <uint32_t kFormat>
uint32_t ReadARGB(const uint8_t* s, const QXSpanParams* p) {
    if constexpr (kFormat == kFXFormat32) {
        return LoadBE32(s);
    } else if constexpr (kFormat == kFXFormat24) {
        return 0xFF000000u | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
    } else if constexpr (kFormat == kFXFormat16) {
        return 0xFF000000u | FEConvert555S32ARGB(LoadBE16(s));
    } else if constexpr (kFormat == kFXFormat40) {
        const uint32_t g = 255u - s[0];
        return 0xFF000000u | g << 16 | g << 8 | g;
    } else {
        return p->convTable != nullptr ? LoadBE32(p->convTable + 4 * static_cast<size_t>(s[0])) : 0xFF000000u;
    }
}

template <uint32_t kFormat>
void WriteARGB(uint8_t* d, uint32_t argb) {
    if constexpr (kFormat == kFXFormat32) {
        StoreBE32(d, argb);
    } else {
        StoreBE16(d, static_cast<uint16_t>(FEConvert32ARGB555S(argb)));
    }
}

template <uint32_t kSrc, uint32_t kDst>
void SpanCopyNearest(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        if constexpr (kSrc == kFXFormat8 && kDst == kFXFormat16) {
            // The table holds the 5-5-5 pixel itself.
            const uint8_t* e =
                p->convTable != nullptr ? p->convTable + 4 * static_cast<size_t>(s.src[0]) : nullptr;
            StoreBE16(dst, e != nullptr ? LoadBE16(e) : 0);
        } else {
            WriteARGB<kDst>(dst, ReadARGB<kSrc>(s.src, p));
        }
    });
}

// 32-bit ARGB sampled between its four neighbours (4-bit fractions); a neighbour past the source
// rectangle's last column or row is not read.
void SpanCopyBilinear32(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        uint32_t fx = (static_cast<uint32_t>(s.u) >> 12) & 15;
        uint32_t fy = (static_cast<uint32_t>(s.v) >> 12) & 15;
        if (s.x + 1 >= p->srcRight || s.u < (p->srcLeft << 16)) fx = 0;
        if (s.y + 1 >= p->srcBottom || s.v < (p->srcTop << 16)) fy = 0;
        const fe::Quad q = fe::Neighbours32(fx, fy, s.src, p->srcRowBytes);
        StoreBE32(dst, fe::BiLerpWords(q.p00, q.p01, q.p10, q.p11, fx, fy));
    });
}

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

}  // namespace

bool GetFXSpanProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, FXPolygonContext* context) {
    if (FXOpWordOperation(opWord) != kFXOpCopy || FXOpWordDithers(opWord)) return false;
    const bool filtered = FXOpWordQuality(opWord) != kFXQualityNearest;
    QXSpanProc proc = nullptr;
    Fixed bias = kNearestBias;
    if (dstFormat == kFXFormat32) {
        switch (srcFormat) {
            case kFXFormat32:
                proc = filtered ? SpanCopyBilinear32 : SpanCopyNearest<kFXFormat32, kFXFormat32>;
                bias = filtered ? kBilinearBias : kNearestBias;
                break;
            case kFXFormat24:
                proc = SpanCopyNearest<kFXFormat24, kFXFormat32>;
                break;
            case kFXFormat16:
                proc = SpanCopyNearest<kFXFormat16, kFXFormat32>;
                break;
            case kFXFormat40:
                proc = SpanCopyNearest<kFXFormat40, kFXFormat32>;
                break;
            case kFXFormat8:
                proc = SpanCopyNearest<kFXFormat8, kFXFormat32>;
                break;
            default:
                break;
        }
    } else if (dstFormat == kFXFormat16) {
        switch (srcFormat) {
            case kFXFormat32:
                proc = SpanCopyNearest<kFXFormat32, kFXFormat16>;
                break;
            case kFXFormat24:
                proc = SpanCopyNearest<kFXFormat24, kFXFormat16>;
                break;
            case kFXFormat16:
                proc = SpanCopyNearest<kFXFormat16, kFXFormat16>;
                break;
            case kFXFormat40:
                proc = SpanCopyNearest<kFXFormat40, kFXFormat16>;
                break;
            case kFXFormat8:
                proc = SpanCopyNearest<kFXFormat8, kFXFormat16>;
                break;
            default:
                break;
        }
    }
    if (proc == nullptr) return false;
    context->spanProc = proc;
    context->params.coordBias = bias;
    return true;
}

OSErr FEQTransformImage(const uint8_t* srcBase, int32_t srcRowBytes, const Rect* srcRect, uint32_t srcFormat,
                        uint8_t* dstBase, int32_t dstRowBytes, const Rect* dstRect, uint32_t dstFormat,
                        CTabHandle dstColorTable, uint32_t opWord, const float matrix[9], const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch) {
    if (srcBase == nullptr || dstBase == nullptr || srcRect == nullptr || dstRect == nullptr ||
        matrix == nullptr)
        return kErrParam;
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
    const int32_t n =
        MakeTransformedFXEdges_Projective(4, nullptr, *srcRect, *dstRect, matrix, &context, edges);
    if (n < 2) return kErrCodecNothingToDraw;
    for (int32_t i = 0; i < n; ++i)
        edges[i].polygon = &context;
    // 6-8. Buffers, the operation colour and the source bounds.
    context.dstBaseAddr = dstBase;
    context.dstRowBytes = dstRowBytes;
    QXSpanParams& p = context.params;
    p.srcBaseAddr = srcBase;
    p.srcRowBytes = srcRowBytes;
    p.srcPixelBytes = static_cast<uint8_t>(PixelBytes(srcFormat));
    p.dstPixelBytes = static_cast<uint8_t>(PixelBytes(dstFormat));
    p.opColor = opWord >> 8;
    p.srcLeft = srcRect->left;
    p.srcRight = srcRect->right;
    p.srcTop = srcRect->top;
    p.srcBottom = srcRect->bottom;
    p.dstColorTable = dstColorTable;
    if (p.srcRight <= p.srcLeft || p.srcBottom <= p.srcTop) return kErrCodecNothingToDraw;
    // 9. Scan conversion.
    FXScanMultiPolygon(
        n, edges, mask != nullptr ? FXTrapezoidClipped_LightningProjective : FXTrapezoid_LightningProjective);
    return noErr;
}

}  // namespace raw
