/*
 * Builds scan-converter edges from a source polygon and a 3 x 3 matrix. Points go through the
 * matrix into homogeneous destination space, are clipped there and divided by W; the adjugate then
 * gives the source coordinates at the clipped vertices. The work stays in doubles until the
 * largest magnitude is known, since one common scale has to fit the gradients and the vertices
 * alike. The last loop walks the sides from the top vertex and writes an edge for each side that
 * crosses a scanline.
 */
#include "codecs/base/raw/transform/transform_edges.h"

#include <cmath>
#include <cstdint>

#include "codecs/base/raw/transform/poly_clip.h"
#include "codecs/base/raw/transform/transform_math.h"

namespace raw {

namespace {

// 16.16 positions and interpolant differences wrap as the engine's 32-bit arithmetic does.
int32_t WrapSub(int32_t a, int32_t b) {
    // Goes through unsigned because signed overflow is undefined in C++, while unsigned arithmetic
    // wraps.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t SaturateTrunc(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast. NaN needs its own test because it fails both comparisons.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A clipped vertex: its 16.16 destination position and the scaled homogeneous source coordinates
// there.
struct Vertex {
    Fixed x;
    Fixed y;
    int32_t U;
    int32_t V;
    int32_t Q;
};

}  // namespace

int32_t FXRoundSigned(double value) {
    // The half takes the value's sign: 2.5 becomes 3 and -2.5 becomes -3.
    return SaturateTrunc(value + std::copysign(0.5, value));
}

double FXSegmentLengthFactor(double a, double b, double c) {
    if (c == 0.0) return 1073741824.0;
    double r = a * a + b * b;
    if (c < 0.0) r += 100.0 * c * c;
    double y = 0.8 / (c * c * std::sqrt(r));
    // A tiny c can push y to infinity; the mapping is then treated like the case c = 0.
    if (!std::isfinite(y) || y <= 0.0) return 1073741824.0;
    int e = 0;
    double f = std::frexp(y, &e);
    int rem = e % 3;  // the sign of e
    // Brings rem into -2..0, so that e - rem divides by 3 and the cube root splits into that of x
    // times 2^k. With e = 4, rem goes from 1 to -2 and k = 2: y = x * 2^6, whose root is cbrt(x) *
    // 4.
    if (rem > 0) rem -= 3;
    int k = (e - rem) / 3;
    double x = std::ldexp(f, rem);  // in [1/8, 1)
    double p =
        (((-0.8849431618229662 * x + 2.4534589457086065) * x - 2.6808033338005988) * x + 1.796775094118555) *
            x +
        0.313647354531531;
    double L = std::ldexp(p, k);
    if (c < 0.0) L = L / (1.0 - L * c);
    return L;
}

int32_t MakeTransformedFXEdges_Projective(int32_t pointCount, const double* points, const Rect& srcRect,
                                          const Rect& dstRect, const float matrix[9],
                                          FXPolygonContext* context, FXEdge* edgesOut) {
    double M[9];
    for (int i = 0; i < 9; ++i) {
        // No edges are built from a matrix with an infinity or NaN.
        if (!std::isfinite(matrix[i])) return 0;
        M[i] = matrix[i];
    }

    double corners[8];
    if (points == nullptr) {
        // Pushes the corner pixel centres outward by 1/4096 pixel. For columns 0 to 8 the corners
        // lie at -1/4096 and 7 + 1/4096, just beyond centres 0 and 7.
        const double near = 1.0 / 4096.0;
        const double far = 4095.0 / 4096.0;
        corners[0] = srcRect.left - near;
        corners[1] = srcRect.top - near;
        corners[2] = srcRect.left - near;
        corners[3] = srcRect.bottom - far;
        corners[4] = srcRect.right - far;
        corners[5] = srcRect.bottom - far;
        corners[6] = srcRect.right - far;
        corners[7] = srcRect.top - near;
        points = corners;
        pointCount = 4;
    }
    // Also keeps the fixed-size arrays below within bounds.
    if (pointCount < 3 || pointCount > kFXMaxPolygonPoints) return 0;

    // Homogeneous destination points, clipped before anything is divided by W.
    FEHPoint h[kFXMaxPolygonPoints + 4];
    FEHPoint work[kFXMaxPolygonPoints + 4];
    // Writes three doubles per point straight into h, so FEHPoint must stay a packed X, Y, W
    // triple.
    DAffineTransform(points, M, &h[0].X, pointCount, 2, 3);
    int32_t count = pointCount;
    FEClipPolyH2D(&count, h, work, dstRect);
    if (count <= 2) return 0;

    double D[kFXMaxPolygonPoints + 4][2];
    for (int32_t i = 0; i < count; ++i) {
        D[i][0] = h[i].X / h[i].W;
        D[i][1] = h[i].Y / h[i].W;
    }

    // (x, y, 1) times the adjugate is proportional to the source point of destination point (x, y).
    double A[9];
    // The adjugate replaces the inverse without dividing by the determinant; the common factor
    // cancels in U / Q and V / Q.
    DAdjointMatrix3x3(M, A);
    double mUV = 0.0;
    double mQ = 0.0;
    for (int r = 0; r < 3; ++r) {
        mUV = std::fmax(mUV, std::fmax(std::fabs(A[3 * r]), std::fabs(A[3 * r + 1])));
        mQ = std::fmax(mQ, std::fabs(A[3 * r + 2]));
    }
    double S[kFXMaxPolygonPoints + 4][3];
    DAffineTransform(&D[0][0], A, &S[0][0], count, 2, 3);
    for (int32_t i = 0; i < count; ++i) {
        mUV = std::fmax(mUV, std::fmax(std::fabs(S[i][0]), std::fabs(S[i][1])));
        mQ = std::fmax(mQ, std::fabs(S[i][2]));
    }

    // Q is stored with a further factor of 256, so it counts 256 times here.
    const double m = std::fmax(mUV, 256.0 * mQ);
    if (!std::isfinite(m)) return 0;
    int e = 0;
    // For m = 1000, e is 10 and s is 2^20, giving 1,048,576,000, just under 2^30. An m of 0 leaves
    // e at 0.
    if (m != 0.0) std::frexp(m, &e);
    const double s = std::ldexp(1.0, 30 - e);

    for (int r = 0; r < 3; ++r) {
        context->fixedAdjugate[r][0] = FXRoundSigned(s * A[3 * r]);
        context->fixedAdjugate[r][1] = FXRoundSigned(s * A[3 * r + 1]);
        // The extra 256 makes the quotient come out in 16.16: source x = 3 gives U / Q = 3/256,
        // which in 8.24 is 196608, or 3 * 65536.
        context->fixedAdjugate[r][2] = FXRoundSigned(256.0 * s * A[3 * r + 2]);
    }
    // A step of one pixel in x adds row 0 of the adjugate to (U, V, Q).
    context->params.dUdx = context->fixedAdjugate[0][0];
    context->params.dVdx = context->fixedAdjugate[0][1];
    context->params.dQdx = context->fixedAdjugate[0][2];

    Vertex v[kFXMaxPolygonPoints + 4];
    for (int32_t i = 0; i < count; ++i) {
        v[i].U = FXRoundSigned(s * S[i][0]);
        v[i].V = FXRoundSigned(s * S[i][1]);
        v[i].Q = FXRoundSigned(256.0 * s * S[i][2]);
        // Truncated toward zero after adding a half: negative positions are not rounded symmetrically.
        v[i].x = SaturateTrunc(D[i][0] * 65536.0 + 0.5);
        v[i].y = SaturateTrunc(D[i][1] * 65536.0 + 0.5);
    }

    const double L = FXSegmentLengthFactor(A[0], A[1], A[2]);
    // Dividing by 256 s cancels the scale in the stored Q, so Q times segmentScale gives a length
    // in pixels.
    context->params.segmentScale = static_cast<float>(L / (256.0 * s));

    // Sides from the top vertex (smallest y, then smallest x, the first such), each once.
    int32_t top = 0;
    for (int32_t i = 1; i < count; ++i) {
        if (v[i].y < v[top].y || (v[i].y == v[top].y && v[i].x < v[top].x)) top = i;
    }
    int32_t edgeCount = 0;
    for (int32_t k = 0; k < count; ++k) {
        const Vertex* upper = &v[(top + k) % count];
        const Vertex* lower = &v[(top + k + 1) % count];
        // Orients the side downward, so either winding of the polygon works.
        if (lower->y < upper->y) {
            const Vertex* t = upper;
            upper = lower;
            lower = t;
        }
        const int32_t dy = WrapSub(lower->y, upper->y);
        // A horizontal side crosses no scanline, and its zero height could not be divided by
        // below.
        if (dy == 0) continue;
        const int32_t firstLine = static_cast<int32_t>((static_cast<int64_t>(upper->y) + 0xFFFF) >> 16);
        const int32_t endLine = static_cast<int32_t>((static_cast<int64_t>(lower->y) + 0xFFFF) >> 16);
        if (firstLine == endLine) continue;
        // How far down the side its first scanline lies, as a 2.30 fraction: for y from 2.25 to
        // 5.0 it is 0.75 / 2.75, about 0.27.
        const Fract t =
            FEFracDiv(WrapSub(static_cast<int32_t>(static_cast<uint32_t>(firstLine) << 16), upper->y), dy);

        int32_t dx = WrapSub(lower->x, upper->x);
        int32_t dU = WrapSub(lower->U, upper->U);
        int32_t dV = WrapSub(lower->V, upper->V);
        int32_t dQ = WrapSub(lower->Q, upper->Q);
        // A slot is taken after the skip tests, so the edges are packed without gaps.
        FXEdge& edge = edgesOut[edgeCount++];
        edge.firstLine = firstLine;
        edge.endLine = endLine;
        // The start values are moved from the vertex to the first scanline.
        edge.x = WrapAdd(upper->x, FEFracMul(dx, t));
        edge.U = WrapAdd(upper->U, FEFracMul(dU, t));
        edge.V = WrapAdd(upper->V, FEFracMul(dV, t));
        edge.Q = WrapAdd(upper->Q, FEFracMul(dQ, t));
        // A side of at most half a pixel covers one scanline: its deltas stay whole and are never added.
        if (dy > 0x8000) {
            // The reciprocal of the height in 2.30: a height of 2.0 gives 0x20000000, or 0.5. At
            // half a pixel it would reach 2.0, which 2.30 cannot hold, hence the test above.
            const Fract r = FEFixDiv(0x40000000, dy);
            dx = FEFracMul(dx, r);
            dU = FEFracMul(dU, r);
            dV = FEFracMul(dV, r);
            dQ = FEFracMul(dQ, r);
        }
        edge.dxdy = dx;
        edge.dUdy = dU;
        edge.dVdy = dV;
        edge.dQdy = dQ;
    }
    return edgeCount;
}

}  // namespace raw
