// The projective path entry: the band's host matrix turned into the engine's single-precision matrix,
// adjusted so that pixel areas map onto pixel areas (edges of scaled images land on pixel edges).
#include <cmath>

#include "codecs/base/raw/raw_codec_routines.h"
#include "codecs/base/raw/transform/transform_entry.h"
#include "codecs/base/raw/transform/transform_math.h"
#include "host/core/geometry.h"

namespace raw {

namespace {

// Scales a matrix entry so that src pixels span exactly dst pixels edge to edge, unless the scale is 0 or
// +-1 or either length is a single pixel.
double AlignEdge(double v, int32_t src, int32_t dst) {
    if (!(src > 1 && dst > 1) || v == 0 || v == 1 || v == -1) return v;
    const double s = std::fabs(v);
    double n = dst;
    if (std::fabs(s * src - dst) * 43690.666666666664 >= dst) n = src * (s + 1.0 / 65536);
    const double aligned = (n - 1) / (src - 1);
    return v < 0 ? -aligned : aligned;
}

int Sign(double v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

}  // namespace

bool LightningMatrix(const MatrixRecord& matrix, int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH,
                     float out[9]) {
    double M[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M[r][c] = c == 2 ? matrix.matrix[r][c] / 1073741824.0 : matrix.matrix[r][c] / 65536.0;
    const bool scaleOnly = matrix.matrix[0][1] == 0 && matrix.matrix[0][2] == 0 && matrix.matrix[1][0] == 0 &&
                           matrix.matrix[1][2] == 0 && matrix.matrix[2][2] == 0x40000000;
    if (scaleOnly) {
        if (M[0][0] < 0) M[2][0] -= 1;
        M[0][0] = AlignEdge(M[0][0], srcW, dstW);
        if (M[1][1] < 0) M[2][1] -= 1;
        M[1][1] = AlignEdge(M[1][1], srcH, dstH);
    } else {
        const double r = std::sqrt(M[0][0] * M[0][0] + M[0][1] * M[0][1]);
        if (r == 0) return false;  // the first row maps everything to one line: nothing to draw
        const double c = M[0][0] / r, s = M[0][1] / r;
        const double L[4] = {M[0][0], M[0][1], M[1][0], M[1][1]};
        const double unrotate[4] = {c, -s, s, c};
        double U[4];
        DLinearTransform(L, unrotate, U, 2, 2, 2);
        U[1] = 0;
        U[0] = AlignEdge(U[0], srcW, dstW);
        U[1] = AlignEdge(U[1], srcW, dstW);
        U[2] = AlignEdge(U[2], srcH, dstH);
        U[3] = AlignEdge(U[3], srcH, dstH);
        const double rotate[4] = {c, s, -s, c};
        double N[4];
        DLinearTransform(U, rotate, N, 2, 2, 2);
        M[0][0] = N[0];
        M[0][1] = N[1];
        M[1][0] = N[2];
        M[1][1] = N[3];
        const int s00 = Sign(U[0]), s01 = Sign(U[1]), s11 = Sign(U[3]);
        const double k1 = (s00 * c - s * (s01 + s11) - 1) / 2;
        const double k2 = (s00 * s + c * (s01 + s11) - 1) / 2;
        M[0][0] += k1 * M[0][2];
        M[1][0] += k1 * M[1][2];
        M[2][0] += k1 * M[2][2];
        M[0][1] += k2 * M[0][2];
        M[1][1] += k2 * M[1][2];
        M[2][1] += k2 * M[2][2];
        M[2][2] += (M[0][2] + M[1][2]) / 2;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = static_cast<float>(M[r][c]);
    return true;
}

bool RawProjectiveEngineDraws(uint32_t srcFormat, uint32_t dstFormat, int32_t, bool) {
    // The engine draws every operation, with or without a mask, between its five formats. Direct colour
    // into an indexed destination needs the inverse table, which is not in hand when the path is chosen:
    // those bands go through CopyBits.
    if (dstFormat == kFXFormat8 && srcFormat != kFXFormat8 && srcFormat != kFXFormat40) return false;
    FXPolygonContext probe{};
    return GetFXSpanProc(srcFormat, dstFormat, 0, &probe);
}

void LightningRawCodec(RawBandRecord* record) {
    float m[9];
    if (!LightningMatrix(record->matrix, record->srcRect.right - record->srcRect.left,
                         record->srcRect.bottom - record->srcRect.top, record->width, record->height, m))
        return;
    // The mask's bounds are relative to the destination rectangle's top-left; the engine takes them in
    // destination coordinates.
    PixMap mask{};
    const PixMap* maskArg = nullptr;
    if (record->maskBits.baseAddr != nullptr) {
        mask.baseAddr = reinterpret_cast<Ptr>(record->maskBits.baseAddr);
        mask.rowBytes = record->maskBits.rowBytes;
        mask.bounds = record->maskBits.bounds;
        OffsetRect(&mask.bounds, record->dstRect.left, record->dstRect.top);
        maskArg = &mask;
    }
    const uint8_t* table = record->remapData != nullptr ? record->remapData + 12 : nullptr;
    FEQTransformImage(record->srcAddr, record->srcRowBytes, &record->srcRect, record->srcDepth,
                      record->dstBase, record->dstRowBytes, &record->clipRect, record->dstDepth,
                      record->dstColorTable, record->spanOp, m, maskArg, table, record->scratch);
}

}  // namespace raw
