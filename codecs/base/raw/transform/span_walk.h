// The span walk every span procedure performs: the source position at the first pixel by exact
// perspective division, then segments chosen by FXComputeQuadraticForwardDifferenceCoefficients, each
// either stepped by quadratic forward differences (no divide per pixel, ending on the exact value at the
// segment's end so that errors do not build up) or by exact division per pixel where a quadratic would
// be too coarse.
//
// Positions: 16.16 in the exact steps; while a quadratic segment is stepped, units of 2^-14 pixel, with
// first and second differences in units of 2^-23 pixel.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"
#include "codecs/base/raw/transform/transform_math.h"

namespace raw {

// The longest quadratic segment.
inline constexpr int32_t kFXMaxQuadraticSegment = 512;

// With uStart, vStart at the current exact source position: 1 when a quadratic segment of segLength
// pixels is ready (du, dv, ddu, ddv, uEnd, vEnd set; U, V, Q moved to its end), 0 when segLength pixels
// are to be stepped by exact division. count becomes the pixels left after the segment.
int32_t FXComputeQuadraticForwardDifferenceCoefficients(QXSpanParams* params);

// The exact source position of the interpolants U, V, Q, with the bias added (16.16).
inline void FXExactPosition(const QXSpanParams* p, Fixed* u, Fixed* v) {
    const Fix24 r = FEFix24Div(kFEFix24One, p->Q);
    *u = static_cast<Fixed>(static_cast<uint32_t>(FEFix24Mul(p->U, r)) + static_cast<uint32_t>(p->coordBias));
    *v = static_cast<Fixed>(static_cast<uint32_t>(FEFix24Mul(p->V, r)) + static_cast<uint32_t>(p->coordBias));
}

// A sample of the walk: the source pixel the position falls in (its integer part kept inside the
// source rectangle, so that a stepped position that strays between segment ends never reads outside the
// source), and the position itself in 16.16 (in the quadratic steps its low two bits are 0).
struct FXSample {
    const uint8_t* src;
    int32_t x;  // integer source column and row, inside the source rectangle
    int32_t y;
    Fixed u;  // the unclamped position
    Fixed v;
};

inline FXSample FXMakeSample(const QXSpanParams* p, Fixed u, Fixed v) {
    int32_t x = u >> 16;
    int32_t y = v >> 16;
    if (x >= p->srcRight) x = p->srcRight - 1;
    if (x < p->srcLeft) x = p->srcLeft;
    if (y >= p->srcBottom) y = p->srcBottom - 1;
    if (y < p->srcTop) y = p->srcTop;
    const uint8_t* src = p->srcBaseAddr + static_cast<intptr_t>(y) * p->srcRowBytes +
                         static_cast<intptr_t>(x) * p->srcPixelBytes;
    return FXSample{src, x, y, u, v};
}

// Walks the span of p: draw(params, sample, dst) once for each of count pixels, dst advancing by
// dstPixelBytes. uStart and vStart hold the sample's position during each call.
template <class Draw>
inline void FXWalkSpan(QXSpanParams* p, Draw&& draw) {
    if (p->count < 1) return;
    uint8_t* dst = p->dstPixel;
    const intptr_t step = p->dstPixelBytes;
    Fixed u;
    Fixed v;
    FXExactPosition(p, &u, &v);
    p->uStart = u;
    p->vStart = v;
    draw(p, FXMakeSample(p, u, v), dst);
    dst += step;
    p->count -= 1;
    while (p->count > 0) {
        p->uStart = u;
        p->vStart = v;
        if (FXComputeQuadraticForwardDifferenceCoefficients(p) != 0) {
            int32_t uq = u >> 2;
            int32_t vq = v >> 2;
            const int32_t n = p->segLength;
            const Fixed uEnd = p->uEnd;
            const Fixed vEnd = p->vEnd;
            for (int32_t i = 0; i < n; ++i) {
                vq = static_cast<int32_t>(static_cast<uint32_t>(vq) + static_cast<uint32_t>(p->dv >> 9));
                uq = static_cast<int32_t>(static_cast<uint32_t>(uq) + static_cast<uint32_t>(p->du >> 9));
                const Fixed su = static_cast<Fixed>(static_cast<uint32_t>(uq) << 2);
                const Fixed sv = static_cast<Fixed>(static_cast<uint32_t>(vq) << 2);
                p->uStart = su;
                p->vStart = sv;
                draw(p, FXMakeSample(p, su, sv), dst);
                dst += step;
                p->du = static_cast<int32_t>(static_cast<uint32_t>(p->du) + static_cast<uint32_t>(p->ddu));
                p->dv = static_cast<int32_t>(static_cast<uint32_t>(p->dv) + static_cast<uint32_t>(p->ddv));
            }
            u = uEnd;
            v = vEnd;
        } else {
            const int32_t n = p->segLength;
            for (int32_t i = 0; i < n; ++i) {
                p->U = static_cast<int32_t>(static_cast<uint32_t>(p->U) + static_cast<uint32_t>(p->dUdx));
                p->V = static_cast<int32_t>(static_cast<uint32_t>(p->V) + static_cast<uint32_t>(p->dVdx));
                p->Q = static_cast<int32_t>(static_cast<uint32_t>(p->Q) + static_cast<uint32_t>(p->dQdx));
                FXExactPosition(p, &u, &v);
                p->uStart = u;
                p->vStart = v;
                draw(p, FXMakeSample(p, u, v), dst);
                dst += step;
            }
        }
    }
}

}  // namespace raw
