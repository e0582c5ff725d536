// Colour conversion between the renderer's colour spaces and packed pixel formats.
#include <algorithm>
#include <cmath>

#include "effects/path/render/transfer.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

// Indexed by BaseOf, so the order must follow the numbering of the kVYPathSpace constants. Alpha
// is not counted: PackedLayout and LookUpEntry add one when the alpha flag is set.
const uint8_t kVYPathSpaceComponentCounts[kVYPathSpaceCount] = {4, 3, 4, 3, 3, 3, 3, 3, 3, 3, 1, 1};

namespace {

enum Family { kRGBFamily, kCMYKFamily, kXYZFamily };

uint32_t BaseOf(uint32_t space) {
    return space & 0x7F;
}
bool HasAlpha(uint32_t space) {
    return (space & kVYPathSpaceAlphaFlag) != 0;
}
// The width in bits of one field of a packed pixel; 0 means that the colour is held as separate
// 16-bit components.
uint32_t PackBits(uint32_t space) {
    return (space & kVYPathSpacePackingMask) >> 8;
}
// CountOf reads its table without a check and the base can be as high as 127, so a space from a
// caller or a colour set must pass here first. The packing bits are not tested; PackedLayout does
// that.
bool ValidSpace(uint32_t space) {
    return BaseOf(space) < kVYPathSpaceCount;
}
int CountOf(uint32_t space) {
    return kVYPathSpaceComponentCounts[BaseOf(space)];
}
// The range test relies on the constants from Yxy to YIQ being contiguous. Gray, HSV, HLS and the
// four-component space fall through to RGB.
Family FamilyOf(uint32_t base) {
    if (base == kVYPathSpaceCMYK) return kCMYKFamily;
    if (base >= kVYPathSpaceYxy && base <= kVYPathSpaceYIQ) return kXYZFamily;
    return kRGBFamily;
}

// 65535 stands for 1.0. Values round to nearest and clip at both ends, so 0.5 becomes 32768 and a
// slightly negative matrix result becomes 0.
uint16_t To16(double v) {
    const double r = std::floor(v * 65535.0 + 0.5);
    return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
}
double From16(uint16_t v) {
    return v / 65535.0;
}
uint16_t Clamp16(int64_t v) {
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}
// A 16.16 product, rounded.
int64_t FixProduct(int64_t a, int64_t b) {
    // 0x8000 times 0x8000 gives 0x4000. Full scale falls one short: 0xFFFF times 0xFFFF gives
    // 0xFFFE, because the shift divides by 0x10000 and not by 0xFFFF.
    return (a * b + 0x8000) >> 16;
}

// A field of `bits` bits widened to 16 by repeating its bits downward.
uint16_t Widen(uint32_t v, uint32_t bits) {
    if (bits >= 16) return static_cast<uint16_t>(v);
    uint32_t r = 0;
    // The five bits 10110 are placed at shifts 11, 6, 1 and -4, which gives 1011010110101101 =
    // 0xB5AD; a field of all ones reaches 0xFFFF exactly. `bits` must not be 0 or the loop would
    // never advance; PackedLayout rejects that width.
    for (int shift = 16 - static_cast<int>(bits); shift > -static_cast<int>(bits); shift -= static_cast<int>(bits)) {
        r |= shift >= 0 ? v << shift : v >> -shift;
    }
    return static_cast<uint16_t>(r);
}

// The working form of a colour: its family's base components and an alpha.
struct Work {
    // Decides how v[3] is read, black in CMYK and alpha in the other two, so code that changes the
    // family has to settle v[3] as well.
    Family family;
    uint16_t v[4];  // RGB: r, g, b, alpha; XYZ: X, Y, Z, alpha; CMYK: c, m, y, k
};

// --- CIE -------------------------------------------------------------------------------------------------

constexpr double kXn = 0.9642, kYn = 1.0, kZn = 0.8249;  // D50 (0xF6D4, 1.0, 0xD32B)

// Both are rows times a column vector, as ApplyMatrix takes them. The RGB side is linear light: a
// decoding curve must come before toXYZ and the matching encoding after fromXYZ.
struct SRGBMatrices {
    double toXYZ[3][3];
    double fromXYZ[3][3];
};

// The adjugate over the determinant. The determinant is not tested, so `m` must be invertible, and
// `out` must be a different array because `m` is read until the last entry is written.
void Invert3(const double m[3][3], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // j picks the rows and i the columns, which gives the transpose that an inverse needs.
            // Stepping cyclically also supplies the cofactor's sign: for i = 0, j = 1 the
            // difference is m[2][1] * m[0][2] - m[2][2] * m[0][1], already negated.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            out[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    }
}

// Applying the product to a vector applies `b` first and then `a`. `out` must be neither of them.
void Multiply3(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
}

// sRGB's primaries and D65 white, adapted to D50 by the Bradford transform.
SRGBMatrices MakeSRGB() {
    const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const double wx = 0.3127, wy = 0.3290;
    double P[3][3];
    for (int c = 0; c < 3; ++c) {
        // Each column is a primary's XYZ at Y = 1: red becomes (0.64 / 0.33, 1, 0.03 / 0.33),
        // about (1.939, 1, 0.091).
        P[0][c] = xy[c][0] / xy[c][1];
        P[1][c] = 1.0;
        P[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double W[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
    double Pi[3][3];
    Invert3(P, Pi);
    double S[3];
    // Solves P * S = W, so that full amounts of the three primaries add up to the white point. As
    // the middle row of P is all ones, the factors are the primaries' shares of the luminance and
    // sum to 1.
    for (int i = 0; i < 3; ++i) S[i] = Pi[i][0] * W[0] + Pi[i][1] * W[1] + Pi[i][2] * W[2];
    double M65[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) M65[i][j] = P[i][j] * S[j];
    }
    const double B[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    double Bi[3][3];
    Invert3(B, Bi);
    const double D50[3] = {kXn, kYn, kZn};
    double cs[3], cd[3];
    for (int i = 0; i < 3; ++i) {
        // Both whites are taken into Bradford's cone responses; the ratios of the two become the
        // gains on D's diagonal.
        cs[i] = B[i][0] * W[0] + B[i][1] * W[1] + B[i][2] * W[2];
        cd[i] = B[i][0] * D50[0] + B[i][1] * D50[1] + B[i][2] * D50[2];
    }
    double D[3][3] = {{cd[0] / cs[0], 0, 0}, {0, cd[1] / cs[1], 0}, {0, 0, cd[2] / cs[2]}};
    double t1[3][3], A[3][3];
    // A = Bi * D * B: into cone responses, scaled, and back, in that order. RGB (1, 1, 1)
    // therefore lands on (0.9642, 1.0, 0.8249), the same white that the Lab and Luv cases use.
    Multiply3(D, B, t1);
    Multiply3(Bi, t1, A);
    SRGBMatrices m;
    Multiply3(A, M65, m.toXYZ);
    Invert3(m.toXYZ, m.fromXYZ);
    return m;
}

const SRGBMatrices& SRGB() {
    // Built at the first call and shared from then on; the language runs the initialisation of a
    // local static once, even with several threads.
    static const SRGBMatrices m = MakeSRGB();
    return m;
}

double SRGBDecode(double v) {
    // Straight near black and a power curve above it: 0.5 decodes to about 0.214, which SRGBEncode
    // takes back to 0.5.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double SRGBEncode(double v) {
    // Colours outside the sRGB gamut leave the matrix below 0 or above 1. They are clipped one
    // component at a time, which can shift the hue.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

double LabF(double t) {
    // The straight part replaces the cube root near 0 and gives 16 / 116 at t = 0, which makes L =
    // 116 * f - 16 come to 0 for black.
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}
double LabFInverse(double f) {
    const double t = f * f * f;
    // The branch is chosen on the cube, so the threshold is LabF's own and both directions switch
    // at the same place.
    return t > 0.008856 ? t : (f - 16.0 / 116.0) / 7.787;
}

// Stores a signed value in steps of 1/256 around 0x8000: -10 becomes 0x7600, and values outside
// -128 to just under 128 saturate. CIEToXYZ undoes it with (c - 0x8000) / 256.
uint16_t Offset256(double v) {
    return Clamp16(static_cast<int64_t>(std::floor(0x8000 + 256.0 * v + 0.5)));
}

// `out` must not be `in`, because the whole input is needed again for the next row.
void ApplyMatrix(const double m[3][3], const double in[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

constexpr double kNTSC[3][3] = {{0.299, 0.587, 0.114}, {0.596, -0.274, -0.322}, {0.211, -0.523, 0.312}};

// Into XYZ (0..1) from a space of the XYZ family.
void CIEToXYZ(uint32_t base, const uint16_t* c, double xyz[3]) {
    switch (base) {
        case kVYPathSpaceYxy: {
            const double Y = From16(c[0]), x = From16(c[1]), y = From16(c[2]);
            // y is the divisor. XYZToCIE stores black with y = 0, and this reads it back as black.
            if (y == 0) {
                xyz[0] = xyz[1] = xyz[2] = 0;
            } else {
                xyz[0] = x * Y / y;
                xyz[1] = Y;
                xyz[2] = (1 - x - y) * Y / y;
            }
            return;
        }
        case kVYPathSpaceLab: {
            const double L = From16(c[0]) * 100.0;
            const double a = (c[1] - 0x8000) / 256.0, b = (c[2] - 0x8000) / 256.0;
            // L = 100 with a = b = 0 gives fy = 1, and so the D50 white itself.
            const double fy = (L + 16) / 116.0;
            xyz[0] = kXn * LabFInverse(fy + a / 500.0);
            xyz[1] = kYn * LabFInverse(fy);
            xyz[2] = kZn * LabFInverse(fy - b / 200.0);
            return;
        }
        case kVYPathSpaceLuv: {
            const double L = From16(c[0]) * 100.0;
            const double u = (c[1] - 0x8000) / 256.0, v = (c[2] - 0x8000) / 256.0;
            // u and v are divided by 13 * L further down, which black would make a division by
            // zero.
            if (L <= 0) {
                xyz[0] = xyz[1] = xyz[2] = 0;
                return;
            }
            const double dn = kXn + 15 * kYn + 3 * kZn;
            // The white's own chromaticity, about 0.2092 and 0.4881. u and v are distances from
            // it, so XYZToCIE has to work from the same white.
            const double un = 4 * kXn / dn, vn = 9 * kYn / dn;
            const double Y = LabFInverse((L + 16) / 116.0);
            const double up = u / (13 * L) + un, vp = v / (13 * L) + vn;
            xyz[1] = Y;
            xyz[0] = vp == 0 ? 0 : Y * 9 * up / (4 * vp);
            xyz[2] = vp == 0 ? 0 : Y * (12 - 3 * up - 20 * vp) / (4 * vp);
            return;
        }
        case kVYPathSpaceYIQ: {
            const double yiq[3] = {From16(c[0]), (c[1] - 0x8000) / 65535.0, (c[2] - 0x8000) / 65535.0};
            double inv[3][3];
            Invert3(kNTSC, inv);
            double rgb[3];
            ApplyMatrix(inv, yiq, rgb);
            // YIQ is taken as RGB with a plain 2.2 power, not the sRGB curve; XYZToCIE applies 1 /
            // 2.2 in return. Clipping comes first because pow gives NaN for a negative base with a
            // fractional exponent.
            for (double& v : rgb) v = std::pow(std::clamp(v, 0.0, 1.0), 2.2);
            ApplyMatrix(SRGB().toXYZ, rgb, xyz);
            return;
        }
        default:  // XYZ
            for (int i = 0; i < 3; ++i) xyz[i] = From16(c[i]);
            return;
    }
}

// The counterpart of CIEToXYZ: a scale or offset changed in one has to change in the other. It
// writes three components; FromBase adds the alpha afterwards.
void XYZToCIE(uint32_t base, const double xyz[3], uint16_t* c) {
    switch (base) {
        case kVYPathSpaceYxy: {
            const double sum = xyz[0] + xyz[1] + xyz[2];
            c[0] = To16(xyz[1]);
            c[1] = sum > 0 ? To16(xyz[0] / sum) : 0;
            c[2] = sum > 0 ? To16(xyz[1] / sum) : 0;
            return;
        }
        case kVYPathSpaceLab: {
            if (xyz[1] <= 0) {
                c[0] = c[1] = c[2] = 0;
                return;
            }
            const double fx = LabF(xyz[0] / kXn), fy = LabF(xyz[1] / kYn), fz = LabF(xyz[2] / kZn);
            // This is (116 * fy - 16) / 100 multiplied out. White has fy = 1 and stores 0xFFFF.
            c[0] = To16(1.16 * fy - 0.16);
            c[1] = Offset256(500 * (fx - fy));
            c[2] = Offset256(200 * (fy - fz));
            return;
        }
        case kVYPathSpaceLuv: {
            // For Y = 0 this comes to 0 apart from rounding, so u and v settle at 0x8000 however
            // far `up` and `vp` are from the white.
            const double L = 116 * LabF(xyz[1] / kYn) - 16;
            const double d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
            const double dn = kXn + 15 * kYn + 3 * kZn;
            const double up = d > 0 ? 4 * xyz[0] / d : 0, vp = d > 0 ? 9 * xyz[1] / d : 0;
            c[0] = To16(std::max(L, 0.0) / 100.0);
            c[1] = Offset256(13 * L * (up - 4 * kXn / dn));
            c[2] = Offset256(13 * L * (vp - 9 * kYn / dn));
            return;
        }
        case kVYPathSpaceYIQ: {
            double rgb[3];
            ApplyMatrix(SRGB().fromXYZ, xyz, rgb);
            for (double& v : rgb) v = std::pow(std::clamp(v, 0.0, 1.0), 1 / 2.2);
            double yiq[3];
            ApplyMatrix(kNTSC, rgb, yiq);
            c[0] = To16(yiq[0]);
            c[1] = Clamp16(static_cast<int64_t>(std::floor(0x8000 + yiq[1] * 65535.0 + 0.5)));
            c[2] = Clamp16(static_cast<int64_t>(std::floor(0x8000 + yiq[2] * 65535.0 + 0.5)));
            return;
        }
        default:
            for (int i = 0; i < 3; ++i) c[i] = To16(xyz[i]);
            return;
    }
}

// --- Packing ---------------------------------------------------------------------------------------------

// The fields of a packed space: their count, their width and the pixel's total width; false when they
// would not fit 32 bits.
bool PackedLayout(uint32_t space, int* fields, uint32_t* bits) {
    *bits = PackBits(space);
    *fields = CountOf(space) + (HasAlpha(space) ? 1 : 0);
    // Three fields of 5 bits (15) or four of 8 (32) pass; four of 10 (40) fail, and so does a
    // width of 0. The outputs are set in either case.
    return *bits > 0 && static_cast<uint32_t>(*fields) * *bits <= 32;
}

// A pixel of up to 16 bits lies whole in the first component, a wider one is fetched by
// PathColorPixel. Pack and LookUpEntry store by the same limit, so the three must agree.
uint32_t PixelOf(const PathColor& c, int fields, uint32_t bits) {
    return static_cast<uint32_t>(fields) * bits <= 16 ? c.components[0] : PathColorPixel(c);
}

// Unpacks a packed colour into the components of its unpacked space.
void Unpack(PathColor* c, int fields, uint32_t bits) {
    const uint32_t pixel = PixelOf(*c, fields, bits);
    const bool alpha = HasAlpha(c->space);
    const bool alphaFirst = (c->space & kVYPathSpaceAlphaFirstFlag) != 0;
    const int n = CountOf(c->space);
    uint16_t out[4] = {0, 0, 0, 0};
    // Shifting a 32-bit 1 by 32 is undefined, so a field of 32 bits gets its mask directly.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (int f = 0; f < fields; ++f) {
        // Field f counted from the most significant.
        const uint32_t v = (pixel >> (bits * static_cast<uint32_t>(fields - 1 - f))) & mask;
        int comp;
        if (alpha && alphaFirst) {
            // With alpha first, field 0 goes to the slot after the colour components and the rest
            // move down one: for RGB with alpha, field 0 fills component 3 and fields 1 to 3 fill
            // components 0 to 2.
            comp = f == 0 ? n : f - 1;
        } else {
            comp = f;  // the alpha, when there is one, is the last (lowest) field
        }
        if (comp < 4) out[comp] = Widen(v, bits);
    }
    for (int i = 0; i < 4; ++i) c->components[i] = out[i];
    // Keeps the low byte alone, so PackBits now gives 0 and the later steps read plain components.
    c->space &= 0xFF;
}

void Pack(PathColor* c, uint32_t target, int fields, uint32_t bits) {
    const bool alpha = HasAlpha(target);
    const bool alphaFirst = (target & kVYPathSpaceAlphaFirstFlag) != 0;
    const int n = CountOf(target);
    uint32_t pixel = 0;
    for (int f = 0; f < fields; ++f) {
        const int comp = (alpha && alphaFirst) ? (f == 0 ? n : f - 1) : f;
        // Keeps the high bits without rounding. Widen puts the field itself on top, so unpacking
        // and packing at the same width restores it: 0x16 in five bits widens to 0xB5AD, and
        // 0xB5AD >> 11 is 0x16.
        const uint32_t v = comp < 4 ? c->components[comp] >> (16 - bits) : 0;
        pixel = (pixel << bits) | v;
    }
    if (static_cast<uint32_t>(fields) * bits <= 16) {
        c->components[0] = static_cast<uint16_t>(pixel);
        c->components[1] = c->components[2] = c->components[3] = 0;
    } else {
        SetPathColorPixel(c, pixel);
    }
    c->space = target;
}

void PackRGB16(PathColor* c) {
    // (0xFFFF, 0x8000, 0) becomes 31 << 10 | 16 << 5 = 0x7E00; the top bit stays 0.
    const uint16_t p = static_cast<uint16_t>(((c->components[0] >> 11) << 10) | ((c->components[1] >> 11) << 5) |
                                             (c->components[2] >> 11));
    c->components[0] = p;
    c->components[1] = c->components[2] = c->components[3] = 0;
    c->space = kVYPathSpaceRGB16;
}

// --- Family bases ----------------------------------------------------------------------------------------

void ToBase(const PathColor& c, Work* w) {
    const uint32_t base = BaseOf(c.space);
    const int n = CountOf(c.space);
    const uint16_t alpha = HasAlpha(c.space) && n < 4 ? c.components[n] : 0xFFFF;
    w->family = FamilyOf(base);
    // Stored before the switch because the two four-component cases overwrite it with their own
    // fourth value, while the others fill just the first three. A colour without alpha counts as
    // opaque.
    w->v[3] = alpha;
    switch (base) {
        case kVYPathSpaceFourComponent:
            for (int i = 0; i < 4; ++i) w->v[i] = c.components[i];
            return;
        case kVYPathSpaceCMYK:
            for (int i = 0; i < 4; ++i) w->v[i] = c.components[i];
            return;
        case kVYPathSpaceHSV:
            hsv_to_rgb(c.components, w->v);
            return;
        case kVYPathSpaceHLS: {
            const int64_t h = c.components[0], L = c.components[1], S = c.components[2];
            // HLS goes by way of HSV: V = L + S * min(L, 1 - L), and the HSV saturation is 2 * (V
            // - L) / V. With L = 0x8000 and S = 0xFFFF, V comes to 0x10000 and so does the
            // saturation; both are cut to 0xFFFF.
            const int64_t V = L <= 0x8000 ? L + FixProduct(S, L) : L + FixProduct(S, 0xFFFF - L);
            const int64_t Sv = V == 0 ? 0 : std::min<int64_t>((2 * (V - L) << 16) / V, 0xFFFF);
            const uint16_t hsv[3] = {static_cast<uint16_t>(h), Clamp16(Sv), Clamp16(V)};
            hsv_to_rgb(hsv, w->v);
            return;
        }
        case kVYPathSpaceGray:
        case kVYPathSpaceIndexed:
            w->v[0] = w->v[1] = w->v[2] = c.components[0];
            return;
        case kVYPathSpaceRGB:
            for (int i = 0; i < 3; ++i) w->v[i] = c.components[i];
            return;
        default: {
            double xyz[3];
            CIEToXYZ(base, c.components, xyz);
            // An X, Y or Z above 1.0 is cut here, since Work holds 16-bit components.
            for (int i = 0; i < 3; ++i) w->v[i] = To16(xyz[i]);
            return;
        }
    }
}

// RGB is the hub, so CMYK to XYZ runs through the first block and then the XYZ one. A block has to
// update `family` when it is done, because the tests after it depend on that.
void ChangeFamily(Work* w, Family to) {
    if (w->family == to) return;
    if (w->family == kCMYKFamily) {
        // To RGB first.
        const int64_t k = w->v[3];
        uint16_t rgb[3];
        for (int i = 0; i < 3; ++i) {
            // One less ink less black, stopping at 0: an ink of 0x4000 with k = 0x8000 gives
            // 0xBFFF - 0x8000 = 0x3FFF.
            const int64_t inv = 0xFFFF - w->v[i];
            rgb[i] = k < inv ? static_cast<uint16_t>(inv - k) : 0;
        }
        for (int i = 0; i < 3; ++i) w->v[i] = rgb[i];
        // The slot held black until now and would otherwise be taken for an alpha.
        w->v[3] = 0xFFFF;
        w->family = kRGBFamily;
    }
    if (w->family == kXYZFamily) {
        const double xyz[3] = {From16(w->v[0]), From16(w->v[1]), From16(w->v[2])};
        double rgb[3];
        ApplyMatrix(SRGB().fromXYZ, xyz, rgb);
        for (int i = 0; i < 3; ++i) w->v[i] = To16(SRGBEncode(rgb[i]));
        w->family = kRGBFamily;
    }
    if (to == kRGBFamily) return;
    if (to == kXYZFamily) {
        const double rgb[3] = {SRGBDecode(From16(w->v[0])), SRGBDecode(From16(w->v[1])), SRGBDecode(From16(w->v[2]))};
        double xyz[3];
        ApplyMatrix(SRGB().toXYZ, rgb, xyz);
        for (int i = 0; i < 3; ++i) w->v[i] = To16(xyz[i]);
        w->family = kXYZFamily;
        return;
    }
    // RGB to CMYK.
    const uint16_t m = std::max({w->v[0], w->v[1], w->v[2]});
    // The largest component decides the black: (0xC000, 0x8000, 0x4000) becomes inks 0, 0x4000,
    // 0x8000 with k = 0x3FFF, which the CMYK block above turns back into exactly the same RGB.
    for (int i = 0; i < 3; ++i) w->v[i] = static_cast<uint16_t>(m - w->v[i]);
    // Black takes over the fourth slot, so the alpha ends here.
    w->v[3] = static_cast<uint16_t>(0xFFFF - m);
    w->family = kCMYKFamily;
}

void FromBase(const Work& w, uint32_t target, PathColor* c) {
    const uint32_t base = BaseOf(target);
    const int n = CountOf(target);
    uint16_t out[4] = {0, 0, 0, 0};
    switch (base) {
        case kVYPathSpaceFourComponent:
        case kVYPathSpaceCMYK:
            for (int i = 0; i < 4; ++i) out[i] = w.v[i];
            break;
        case kVYPathSpaceHSV:
            rgb_to_hsv(w.v, out);
            break;
        case kVYPathSpaceHLS: {
            uint16_t hsv[3];
            rgb_to_hsv(w.v, hsv);
            // m = v - v * s is the smallest component: taken exactly from the colour.
            const int64_t v = hsv[2];
            const int64_t m = std::min({w.v[0], w.v[1], w.v[2]});
            const int64_t L = (v + m) / 2;
            // The saturation as a component (0xFFFF = 1.0): the denominator of the upper half is 2.0 less
            // v + m, 2.0 being 2 * 0xFFFF.
            int64_t S = 0;
            if (v + m > 0) {
                // Pure red has v = 0xFFFF, m = 0 and L = 0x7FFF, so S is 0xFFFF. White would
                // divide by 0 and takes 0xFFFF instead; ToBase multiplies that by 0xFFFF - L = 0,
                // so it still reads back as white.
                S = L <= 0x8000 ? ((v - m) * 0xFFFF) / (v + m)
                                : (0x1FFFE - v - m > 0 ? ((v - m) * 0xFFFF) / (0x1FFFE - v - m) : 0xFFFF);
            }
            out[0] = hsv[0];
            out[1] = Clamp16(L);
            out[2] = Clamp16(S);
            break;
        }
        case kVYPathSpaceGray:
        case kVYPathSpaceIndexed: {
            const uint32_t r = w.v[0], g = w.v[1], b = w.v[2];
            // Amounts to (5r + 9g + 2b) / 16, rounded down. The weights total 16, so white stays
            // 0xFFFF.
            out[0] = static_cast<uint16_t>((((2 * b + r + g) >> 2) + r + 2 * g) >> 2);
            break;
        }
        case kVYPathSpaceRGB:
            for (int i = 0; i < 3; ++i) out[i] = w.v[i];
            break;
        default: {
            const double xyz[3] = {From16(w.v[0]), From16(w.v[1]), From16(w.v[2])};
            XYZToCIE(base, xyz, out);
            break;
        }
    }
    // The alpha follows the last colour component: slot 3 for RGB, slot 1 for gray.
    if (HasAlpha(target) && n < 4) out[n] = w.v[3];
    for (int i = 0; i < 4; ++i) c->components[i] = out[i];
    // The components are still unpacked, so the packing bits are left out; Pack and PackRGB16 set
    // the final space.
    c->space = target & 0xFF;
}

// The entry (1-based) of an indexed colour's set into `c`; false when the set or the entry is missing.
bool LookUpEntry(PathColor* c) {
    const Handle set = c->colorSet;
    if (set == nullptr || *set == nullptr) return false;
    const Size size = GetHandleSize(set);
    if (size < 8) return false;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(*set);
    // Of the set's first eight bytes the space at 4 and the signed count at 6 are read; the
    // entries start at 8.
    const uint32_t space = LoadBE16(b + 4);
    const int32_t count = LoadBES16(b + 6);
    // An entry that was itself an index would need another lookup, so a set in the indexed space
    // is refused.
    if (!ValidSpace(space) || BaseOf(space) == kVYPathSpaceIndexed || count <= 0) return false;
    int fields = 0;
    uint32_t bits = 0;
    const bool packed = PackBits(space) != 0;
    if (packed && !PackedLayout(space, &fields, &bits)) return false;
    // A packed entry takes four bytes whatever its pixel's width. Otherwise it is two bytes a
    // component, so RGB with alpha takes 8.
    const size_t entryBytes = packed ? 4 : 2 * static_cast<size_t>(CountOf(space) + (HasAlpha(space) ? 1 : 0));
    // All the entries that the count claims must fit in the handle, not just the one asked for.
    // The size test above keeps the subtraction from wrapping.
    if (static_cast<size_t>(count) > (static_cast<size_t>(size) - 8) / entryBytes) return false;
    const uint32_t index = c->components[0];
    if (index < 1 || index > static_cast<uint32_t>(count)) return false;
    const uint8_t* e = b + 8 + (index - 1) * entryBytes;
    // Carries no set, so the result stands on its own. The caller's colour is replaced after the
    // last check, and a failed lookup leaves it as it was.
    PathColor entry{space, nullptr, {0, 0, 0, 0}};
    if (packed) {
        const uint32_t pixel = LoadBE32(e);
        if (static_cast<uint32_t>(fields) * bits <= 16) {
            entry.components[0] = static_cast<uint16_t>(pixel);
        } else {
            SetPathColorPixel(&entry, pixel);
        }
    } else {
        for (size_t i = 0; i < entryBytes / 2 && i < 4; ++i) entry.components[i] = LoadBE16(e + 2 * i);
    }
    *c = entry;
    return true;
}

}  // namespace

void hsv_to_rgb(const uint16_t hsv[3], uint16_t rgb[3]) {
    const int64_t h = hsv[0], s = hsv[1], v = hsv[2];
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(v);
        return;
    }
    // A full circle is 0x10000. Hue 0x5555 gives h * 6 = 0x1FFFE, which is sector 1 with f =
    // 0xFFFE: `q` has fallen almost to `p`, and the colour is green.
    const int64_t sector = (h * 6) >> 16;
    const int64_t f = (h * 6) & 0xFFFF;
    const int64_t sv = FixProduct(s, v);
    const uint16_t p = Clamp16(v - sv);
    // Within a sector one component stays at V, one at `p`, and the third moves: `q` falls from V
    // towards `p`, `t` rises from `p` towards V.
    const uint16_t q = Clamp16(v - FixProduct(sv, f));
    const uint16_t t = Clamp16(p + FixProduct(sv, f));
    const uint16_t V = static_cast<uint16_t>(v);
    uint16_t r, g, b;
    switch (sector) {
        case 1: r = q; g = V; b = p; break;
        case 2: r = p; g = V; b = t; break;
        case 3: r = p; g = q; b = V; break;
        case 4: r = t; g = p; b = V; break;
        case 5: r = V; g = p; b = q; break;
        default: r = V; g = t; b = p; break;  // sectors 0 and 6
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

void rgb_to_hsv(const uint16_t rgb[3], uint16_t hsv[3]) {
    const int64_t r = rgb[0], g = rgb[1], b = rgb[2];
    const int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    hsv[2] = static_cast<uint16_t>(mx);
    int64_t s = mx == 0 ? 0 : ((mx - mn) << 16) / mx;
    // A colour with a component of 0 gives exactly 0x10000, one more than 16 bits hold.
    if (s >= 0x10000) s = 0xFFFF;
    // Gray has no hue, and D would be 0 below. `s` is 0 just when all three components are equal,
    // since a difference of 1 already gives at least 1.
    if (mx == 0 || s == 0) {
        hsv[0] = hsv[1] = 0;
        return;
    }
    hsv[1] = static_cast<uint16_t>(s);
    // Six times the spread, so that the quotients come out as up to a sixth of the circle on
    // either side of red, green (0x5555) or blue (-0x5555).
    const int64_t D = 6 * (mx - mn);
    int64_t h;
    if (mx == r) {
        h = ((g - b) << 16) / D;
    } else if (mx == g) {
        h = ((b - r) << 16) / D + 0x5555;
    } else {
        h = ((r - g) << 16) / D - 0x5555;
    }
    // Negative hues wrap round the circle: magenta gives -10922, stored as 0xD556.
    hsv[0] = static_cast<uint16_t>(h & 0xFFFF);
}

// Converts in place but works on a copy, so on a nullptr return the caller's colour is unchanged.
// An indexed source is first replaced by its entry; then come Unpack, ToBase, ChangeFamily,
// FromBase and the packing for the target.
PathColor* ConvertColor(PathColor* color, uint32_t targetSpace, Handle targetSet) {
    if (color == nullptr || !ValidSpace(color->space) || !ValidSpace(targetSpace)) return nullptr;
    PathColor c = *color;
    // An RGB colour without a set packs straight into 5-5-5.
    if (c.space == kVYPathSpaceRGB && c.colorSet == nullptr && targetSpace == kVYPathSpaceRGB16) {
        PackRGB16(&c);
        *color = c;
        return color;
    }
    // Two indices in different sets can mean different colours, so equal spaces are not enough for
    // the indexed one.
    if (c.space == targetSpace && (BaseOf(c.space) != kVYPathSpaceIndexed || c.colorSet == targetSet)) {
        return color;
    }
    if (BaseOf(c.space) == kVYPathSpaceIndexed && !LookUpEntry(&c)) return nullptr;
    if (c.space == targetSpace) {
        *color = c;
        return color;
    }
    if (PackBits(c.space) != 0) {
        int fields;
        uint32_t bits;
        if (!PackedLayout(c.space, &fields, &bits)) return nullptr;
        // Noted before Unpack, which takes the packing bits out of c.space.
        const bool rgb16 = c.space == kVYPathSpaceRGB16;
        Unpack(&c, fields, bits);
        if (rgb16) {
            // The 5-5-5 pixel unpacks as RGB with an alpha of 0.
            c.space = kVYPathSpaceRGBA;
            c.components[3] = 0;
        }
    }
    int tFields = 0;
    uint32_t tBits = 0;
    // A target that cannot be packed fails before anything is converted. `tFields` stays 0 for an
    // unpacked target, which the choice after FromBase relies on.
    if (PackBits(targetSpace) != 0 && !PackedLayout(targetSpace, &tFields, &tBits)) return nullptr;
    Work w;
    ToBase(c, &w);
    const Family to = FamilyOf(BaseOf(targetSpace));
    ChangeFamily(&w, to);
    if (BaseOf(targetSpace) == kVYPathSpaceIndexed) {
        // Into the indexed space the components stay; the set is recorded.
        c.space = targetSpace;
        c.colorSet = targetSet;
        *color = c;
        return color;
    }
    FromBase(w, targetSpace, &c);
    // The colour now holds its own components and no longer refers to a set.
    c.colorSet = nullptr;
    if (targetSpace == kVYPathSpaceRGB16) {
        PackRGB16(&c);
    } else if (tFields != 0) {
        Pack(&c, targetSpace, tFields, tBits);
    }
    *color = c;
    return color;
}
