/*
 * Turns the PhotoYCC or RGB pixels of a filled draw place into display RGB, in place, along two
 * routes. The table route needs InitYcc2RGBLut and InitPinLut to have built its two handles, which
 * YCbCrTo32ARGB then uses with integer sums alone. The matrix route, ColorOperWholeSale,
 * multiplies the factor matrices once per call and runs the pixels through the product, the tone
 * table and the contrast table. One contrast curve serves both the table builder and the
 * constant-colour version, so the two agree. The only state kept between calls is the caller's
 * FPXContrastState.
 */
#include "codecs/image/flashpix/fpx_colour.h"

#include <cmath>
#include <cstring>

#include "host/core/status.h"
#include "host/memory/memory.h"

// Indexed by levels 0 to 360, not 0 to 255, because luma scaled by about 1.3586 runs past 255: a
// stored 255 becomes about 346. Whoever looks a level up must bound the index first.
const UInt8 gPyccToSrgbLUT[kVYToneEntries] = {
    0,   1,   1,   2,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
    18,  19,  20,  22,  23,  24,  25,  26,  28,  29,  30,  31,  33,  34,  35,  36,  38,  39,  40,  41,
    43,  44,  45,  47,  48,  49,  51,  52,  53,  55,  56,  57,  59,  60,  61,  63,  64,  65,  67,  68,
    70,  71,  72,  74,  75,  76,  78,  79,  81,  82,  83,  85,  86,  88,  89,  91,  92,  93,  95,  96,
    98,  99,  101, 102, 103, 105, 106, 108, 109, 111, 112, 113, 115, 116, 118, 119, 121, 122, 123, 125,
    126, 128, 129, 130, 132, 133, 134, 136, 137, 138, 140, 141, 142, 144, 145, 146, 148, 149, 150, 152,
    153, 154, 155, 157, 158, 159, 160, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 174, 175, 176,
    177, 178, 179, 180, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 194, 195, 196, 197, 198,
    199, 200, 201, 202, 203, 204, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 213, 214, 215, 216,
    217, 217, 218, 219, 220, 221, 221, 222, 223, 223, 224, 225, 225, 226, 227, 227, 228, 229, 229, 230,
    230, 231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 236, 237, 237, 238, 238, 238, 239, 239,
    240, 240, 240, 241, 241, 241, 242, 242, 242, 242, 243, 243, 243, 244, 244, 244, 244, 245, 245, 245,
    245, 245, 246, 246, 246, 246, 246, 247, 247, 247, 247, 247, 247, 248, 248, 248, 248, 248, 248, 249,
    249, 249, 249, 249, 249, 249, 249, 249, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 251, 251,
    251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255,
};

namespace {

// Each pixel of the draw place, from the buffer start, height rows of width pixels with the row padding
// skipped after each row.
template <class F>
void Walk(FPXDrawPlace* dp, UInt32 height, UInt32 width, UInt32 bytesPerPixel, F&& f) {
    // The padding must be the bytes left after width pixels, since p already stands at the end of
    // the row when it is added; FPX_CDDrawBand computes it that way.
    UInt8* p = reinterpret_cast<UInt8*>(dp->bufferStart);
    for (UInt32 y = 0; y < height; ++y) {
        for (UInt32 x = 0; x < width; ++x, p += bytesPerPixel) f(p);
        p += dp->rowPadding;
    }
}

// A negative size becomes 0, so Walk does nothing instead of counting up to a huge unsigned
// number.
UInt32 Count(SInt32 v) { return v > 0 ? static_cast<UInt32>(v) : 0; }

// floor(a / b) for b > 0.
SInt32 FloorDiv(SInt64 a, SInt64 b) {
    SInt64 q = a / b;
    // Integer division truncates toward zero, so an inexact negative quotient is one too high:
    // -28202 / 8192 gives -3 and has to become -4.
    if ((a % b != 0) && (a < 0)) --q;
    return static_cast<SInt32>(q);
}

void Identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// out = a . b in single precision.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built in a local array because callers pass the same matrix as an operand and
    // as out.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Makes the matrix affine, whatever a file's twist holds in its last row, so the pixel loop needs
// only the first three rows.
void FourthRow(float m[16]) {
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// A single truncated toward zero into 16 bits (clamped first: a wild matrix gives values far outside), then
// to 0-255.
SInt32 Level(float v) {
    // A NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (!(v == v)) return 0;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    const SInt32 t = static_cast<SInt16>(v);
    return t < 0 ? 0 : t > 255 ? 255 : t;
}

constexpr double kToneKnee = static_cast<double>(0.43f);

// Returns a fraction of 256 that may exceed 1, so callers cap it. The level 0.43 * 256, about 110,
// stays put at any contrast; levels above and below move away from it when contrast exceeds 1.
// With contrast 2, level 128 gives about 0.581, or 148, and level 64 gives about 0.145, or 37.
double ContrastCurve(double level, double contrast) {
    return kToneKnee * std::pow(level / 256.0 / kToneKnee, contrast);
}

}  // namespace

// Entries are in eighths of a level: 89034 / 8192 is about 10.868, eight times the luma factor
// 1.3586. The five tables lie back to back in one handle: luma, c2 to red, c1 to green, c2 to
// green, c1 to blue. YCbCrTo32ARGB finds them by that order.
VYStatus InitYcc2RGBLut(Handle* tables) {
    *tables = NewHandle(5 * kVYYccTableEntries * sizeof(SInt32));
    if (!*tables) return kErrMemFull;
    SInt32* t = reinterpret_cast<SInt32*>(**tables);
    for (SInt64 i = 0; i < kVYYccTableEntries; ++i) {
        t[i] = FloorDiv(i * 89034, 8192);
        t[kVYYccTableEntries + i] = FloorDiv(i * 119398, 8192);
        t[2 * kVYYccTableEntries + i] = FloorDiv(-i * 28202, 8192);
        t[3 * kVYYccTableEntries + i] = FloorDiv(-i * 60774, 8192);
        t[4 * kVYYccTableEntries + i] = FloorDiv(i * 145373, 8192);
    }
    return kErrNone;
}

VYStatus InitPinLut(Handle* clamp) {
    *clamp = NewHandle(kVYPinEntries);
    if (!*clamp) return kErrMemFull;
    UInt8* p = reinterpret_cast<UInt8*>(**clamp);
    for (int i = 0; i < kVYPinEntries; ++i) {
        const int k = i + kVYPinFirst;
        // Adding 4 before the shift rounds eighths to the nearest level: 1085 becomes 1089 >> 3 =
        // 136. From 2876 on the rounded level would be 360 or more, so the table's last value,
        // 255, is stored without a lookup.
        p[i] = k < 0 ? 0 : k < 2876 ? gPyccToSrgbLUT[(k + 4) >> 3] : 255;
    }
    return kErrNone;
}

VYStatus YCbCrTo32ARGB(Handle tables, Handle clamp, FPXDrawPlace* dp) {
    if (!tables || !*tables || !clamp || !*clamp || !dp) return kErrParam;
    const SInt32* t = reinterpret_cast<const SInt32*>(*tables);
    const SInt32 *t0 = t, *t1 = t + kVYYccTableEntries, *t2 = t + 2 * kVYYccTableEntries,
                 *t3 = t + 3 * kVYYccTableEntries, *t4 = t + 4 * kVYYccTableEntries;
    const UInt8* pin = reinterpret_cast<const UInt8*>(*clamp) - kVYPinFirst;  // indexed from -2880
    Walk(dp, Count(dp->height), Count(dp->width), 4, [&](UInt8* px) {
        const SInt32 y8 = t0[px[1]];
        const UInt8 c1 = px[2], c2 = px[3];
        // The constants cancel the chroma terms at c1 = 156 and c2 = 137, where a pixel is
        // neutral: luma 100 gives 1086 + 1996 - 1997 = 1085 for red. Byte inputs keep all three
        // sums between -2768 and 4528, inside the clamp table, so no bounds test is needed. Alpha
        // in px[0] is left as it is.
        px[1] = pin[y8 + t1[c2] - 1997];
        px[2] = pin[y8 + t3[c2] + t2[c1] + 1553];
        px[3] = pin[y8 + t4[c1] - 2768];
    });
    return kErrNone;
}

// The offsets put zero chroma at the stored neutral values: 1.4 / 0.008977 is about 156 and 1.01 /
// 0.007373 about 137. Setycc2YCC is the inverse to within rounding, so the two must change
// together.
void SetYCC2ycc(float m[16]) {
    Identity(m);
    m[0] = 0.005498f;
    m[5] = 0.008977f;
    m[7] = -1.4f;
    m[10] = 0.007373f;
    m[11] = -1.01f;
}

void Setycc2rgb(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 1.0f;  // r = y + c2
    m[2] = 1.0f;
    m[4] = 1.0f;  // g = y - 0.194 c1 - 0.509 c2
    m[5] = -0.194f;
    m[6] = -0.509f;
    m[8] = 1.0f;  // b = y + c1
    m[9] = 1.0f;
    m[15] = 1.0f;
}

// Normalised 1.0 becomes 247.1, not 255; SetRGBN82rgb undoes it, 0.004047 being about 1 / 247.1.
void Setrgb2RGBN8(float m[16]) {
    Identity(m);
    m[0] = m[5] = m[10] = 247.1f;
}

void Setycc2YCC(float m[16]) {
    Identity(m);
    m[0] = 181.9f;
    m[5] = 111.4f;
    m[7] = 156.0f;
    m[10] = 135.64f;
    m[11] = 137.0f;
}

void SetRGBN82rgb(float m[16]) {
    Identity(m);
    m[0] = m[5] = m[10] = 0.004047f;
}

// The second row is b - y and the third r - y, which is what Setycc2rgb adds back to y.
void Setrgb2ycc(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    const float rows[3][3] = {{0.299f, 0.587f, 0.114f}, {-0.299f, -0.587f, 0.886f}, {0.701f, -0.587f, -0.114f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = rows[i][j];
    m[15] = 1.0f;
}

// Factors apply from right to left: stored YCC to ycc, the twist, ycc to rgb, then the 8-bit
// scale. With an identity twist the luma factor is 247.1 * 0.005498, about 1.3586, the same as in
// the table route.
VYStatus SetYCC_ColorTwist_RGBN8(const float twist[16], float out[16]) {
    if (!out || !twist) return kErrParam;
    float n8[16], y2r[16], t[16], in[16];
    Setrgb2RGBN8(n8);
    Setycc2rgb(y2r);
    // The twist is copied before out is first written, so both may be the same array.
    std::memcpy(t, twist, sizeof t);
    FourthRow(t);
    SetYCC2ycc(in);
    Multiply(n8, y2r, out);
    Multiply(out, t, out);
    Multiply(out, in, out);
    FourthRow(out);
    return kErrNone;
}

// The twist is defined on ycc, so RGB is taken there by two extra factors at the right end and
// brought back afterwards.
VYStatus SetRGB_ColorTwist_RGBN8(const float twist[16], float out[16]) {
    if (!out || !twist) return kErrParam;
    float n8[16], y2r[16], t[16], r2y[16], in[16];
    Setrgb2RGBN8(n8);
    Setycc2rgb(y2r);
    std::memcpy(t, twist, sizeof t);
    FourthRow(t);
    Setrgb2ycc(r2y);
    SetRGBN82rgb(in);
    Multiply(n8, y2r, out);
    Multiply(out, t, out);
    Multiply(out, r2y, out);
    Multiply(out, in, out);
    FourthRow(out);
    return kErrNone;
}

// Converts a constant in normalised ycc to stored YCC levels: (0.5, 0, 0) gives 90, 156, 137.
// Negative and NaN values give 0, but nothing caps the result at 255.
VYStatus SetYCC_ColorConstant_YCC(Handle constant, UInt32* c1, UInt32* c2, UInt32* c3) {
    if (!constant || !*constant) return kErrParam;
    const float* k = reinterpret_cast<const float*>(*constant);
    const float v[3] = {181.9f * k[0], 111.4f * k[1] + 156.0f, 135.64f * k[2] + 137.0f};
    UInt32* out[3] = {c1, c2, c3};
    for (int i = 0; i < 3; ++i) *out[i] = v[i] > 0 ? static_cast<UInt32>(static_cast<SInt64>(std::fmin(v[i], 4e9f))) : 0;
    return kErrNone;
}

// The same constant taken through the Setycc2rgb sums and the 247.1 scale, written out by hand:
// (0.5, 0, 0) gives 123 in all three.
VYStatus SetRGB_ColorConstant_RGBN8(Handle constant, UInt32* c1, UInt32* c2, UInt32* c3) {
    if (!constant || !*constant) return kErrParam;
    const float* k = reinterpret_cast<const float*>(*constant);
    const float v[3] = {247.1f * (k[0] + k[2]), 247.1f * (k[0] - 0.194f * k[1] - 0.509f * k[2]),
                        247.1f * (k[0] + k[1])};
    UInt32* out[3] = {c1, c2, c3};
    for (int i = 0; i < 3; ++i) *out[i] = v[i] > 0 ? static_cast<UInt32>(static_cast<SInt64>(std::fmin(v[i], 4e9f))) : 0;
    return kErrNone;
}

// The comparison is exact, and a missing matrix answers 0 here, although ColorOperWholeSale treats
// a missing twist as the identity.
Boolean ColorMatrixIsIdentity(Handle matrix) {
    if (!matrix || !*matrix) return 0;
    float id[16];
    Identity(id);
    const float* m = reinterpret_cast<const float*>(*matrix);
    for (int i = 0; i < 16; ++i) {
        if (m[i] != id[i]) return 0;
    }
    return 1;
}

Boolean GetColorMatrixConstant(const float t[16], Handle* constant) {
    *constant = nullptr;
    if (!t) return 0;
    // With the first three columns zero, the input colour drops out and only the last column, the
    // offsets, is left; those three become the constant. A failed allocation also answers 0, so
    // the caller cannot tell it from an ordinary twist.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            if (t[4 * i + j] != 0.0f) return 0;
        }
    if (t[15] != 1.0f) return 0;
    *constant = NewHandle(3 * sizeof(float));
    if (!*constant) return 0;
    float* k = reinterpret_cast<float*>(**constant);
    k[0] = t[3];
    k[1] = t[7];
    k[2] = t[11];
    return 1;
}

VYStatus ColorOperWholeSale(OSType type, Handle contrast, Handle twist, Handle table, FPXDrawPlace* dp) {
    if (!dp) return kErrParam;
    float t[16];
    if (twist && *twist) std::memcpy(t, *twist, sizeof t);
    else Identity(t);
    float id[16];
    Identity(id);
    bool twisting = false;  // exactly the identity or not (0.0 and -0.0 alike)
    for (int i = 0; i < 16; ++i) twisting = twisting || t[i] != id[i];
    const bool contrasting = contrast && *contrast && *reinterpret_cast<const float*>(*contrast) != 1.0f;
    if (contrasting && (!table || !*table)) return kErrParam;
    const UInt8* lut = contrasting ? reinterpret_cast<const UInt8*>(*table) : nullptr;
    float m[16];
    switch (type) {
        // Alpha and grey have no colour to twist, so they succeed with the pixels untouched,
        // contrast included.
        case kVYFPXColour8Alpha: case kVYFPXColourGreyAlpha: case 8:
            return kErrNone;
        case kVYFPXColourPhotoYCC: case kVYFPXColourPhotoYCCA:
            // PhotoYCC goes through the matrix even for an identity twist, because the same
            // product converts it to RGB.
            SetYCC_ColorTwist_RGBN8(t, m);
            break;
        case 24: case kVYFPXColourRGBA:
            if (twisting) SetRGB_ColorTwist_RGBN8(t, m);
            else Identity(m);
            break;
        default:
            return kVYFPXErrNoColourOperation;
    }
    const bool rgb = type == 24 || type == kVYFPXColourRGBA;
    Walk(dp, Count(dp->height), Count(dp->width), 4, [&](UInt8* px) {
        const UInt8 a = px[0];
        SInt32 o[3] = {px[1], px[2], px[3]};
        if (!rgb || twisting) {
            float x[3] = {static_cast<float>(px[1]), static_cast<float>(px[2]), static_cast<float>(px[3])};
            // The twist's offsets would be wrong on colour scaled by alpha, so the scaling is
            // undone first: 64 at alpha 128 becomes 127.5. Alpha 0 would divide by zero and is
            // skipped; its pixel ends at table entry 0 anyway.
            if (type == kVYFPXColourPhotoYCCA && a != 0) {
                const float undo = 255.0f / static_cast<float>(a);
                for (float& c : x) c = undo * c;
            }
            for (int i = 0; i < 3; ++i) {
                float s = x[0] * m[4 * i];
                // Level truncates, so a different rounding in the last bit can move a result by
                // one; the order and the fused steps matter.
                s = std::fmaf(x[1], m[4 * i + 1], s);
                s = std::fmaf(x[2], m[4 * i + 2], s);
                o[i] = Level(s + m[4 * i + 3]);
            }
        }
        if (type == kVYFPXColourPhotoYCC) {
            for (SInt32& c : o) c = gPyccToSrgbLUT[c];
        } else if (type == kVYFPXColourPhotoYCCA) {
            for (SInt32& c : o) {
                const float p = (static_cast<float>(a) / 255.0f) * static_cast<float>(c);
                const SInt32 q = p >= 360.0f ? 360 : p > 0.0f ? static_cast<SInt32>(p) : 0;
                c = gPyccToSrgbLUT[q];
            }
        }
        if (lut) {
            for (SInt32& c : o) c = lut[c];
        }
        px[1] = static_cast<UInt8>(o[0]);
        px[2] = static_cast<UInt8>(o[1]);
        px[3] = static_cast<UInt8>(o[2]);
    });
    return kErrNone;
}

VYStatus SetContrastLUT(FPXContrastState* state, float c) {
    if (!state) return kErrParam;
    if (!state->table) {
        state->table = NewHandleClear(256);
        if (!state->table) return kErrMemFull;
        state->contrast = 1.0f;
    }
    // The table is rebuilt only when the contrast changes. A new one starts at 1.0 with zeros in
    // it, so asking for 1.0 first fills nothing; ColorOperWholeSale does not read the table at
    // 1.0.
    if (state->contrast == c) return kErrNone;
    state->contrast = c;
    UInt8* t = reinterpret_cast<UInt8*>(*state->table);
    for (int i = 0; i < 256; ++i) {
        const double v = ContrastCurve(i, c);
        t[i] = v >= 1.0 ? 255 : static_cast<UInt8>(v * 256.0);
    }
    return kErrNone;
}

VYStatus SetConstantColorContrast(Handle constant, float c) {
    if (!constant || !*constant) return kErrParam;
    float* k = reinterpret_cast<float*>(*constant);
    for (int i = 0; i < 3; ++i) {
        // 2147483520 is the largest single below 2^31, so the cast to 32 bits stays defined.
        const float clamped = std::fmax(-2147483648.0f, std::fmin(k[i], 2147483520.0f));
        const SInt16 n = static_cast<SInt16>(static_cast<SInt32>(clamped == clamped ? clamped : 0.0f));
        // A negative level has no power of its own: it maps to 0.
        const double v = n <= 0 ? 0.0 : ContrastCurve(n, c);
        // Truncates to 255, the same cap SetContrastLUT uses, so a constant colour matches pixels
        // of the same level: 128 at contrast 2 gives 148 in both.
        const double r = v >= 1.0 ? 255.744 : v * 256.0;
        k[i] = static_cast<float>(static_cast<UInt8>(static_cast<SInt32>(r)));
    }
    return kErrNone;
}

VYStatus GrayContrast(Handle table, FPXDrawPlace* dp) {
    if (!table || !*table || !dp) return kErrParam;
    const UInt8* t = reinterpret_cast<const UInt8*>(*table);
    // The grey is stored inverted, so it is turned over, looked up and turned back: at contrast 2
    // a stored 127 is level 128, maps to 148 and is stored as 107.
    Walk(dp, static_cast<UInt16>(dp->height), static_cast<UInt16>(dp->width), 1,
         [&](UInt8* px) { *px = static_cast<UInt8>(255 - t[255 - *px]); });
    return kErrNone;
}

VYStatus ARGBContrast(Handle table, FPXDrawPlace* dp) {
    if (!table || !*table || !dp) return kErrParam;
    const UInt8* t = reinterpret_cast<const UInt8*>(*table);
    Walk(dp, static_cast<UInt16>(dp->height), static_cast<UInt16>(dp->width), 4, [&](UInt8* px) {
        px[1] = t[px[1]];
        px[2] = t[px[2]];
        px[3] = t[px[3]];
    });
    return kErrNone;
}
