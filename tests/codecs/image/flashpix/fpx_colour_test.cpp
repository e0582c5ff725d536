// The colour operations: the PhotoYCC tables and clamp, the combined matrices, ColorOperWholeSale over random
// draw places of every colour type against a double-precision model of the same formulas written here (no
// tool reads PhotoYCC this way, so the model is ours: within one step of the tone table), the constant colour,
// and the contrast curve and walks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/image/flashpix/fpx_colour.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// A pixel buffer together with the draw place that describes it. The draw place is built from the
// buffer's address, so pixels must not be resized after construction, and a copied Place would
// still describe the buffer of the one it came from.
struct Place {
    std::vector<UInt8> pixels;
    FPXDrawPlace dp{};
    Place(int width, int height, int bytesPerPixel, int padding) {
        // The padding is counted in bytes, not pixels: 37 pixels of 4 bytes with 12 bytes of
        // padding give rows of 160 bytes.
        const int rowBytes = width * bytesPerPixel + padding;
        pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = rowBytes;
        pm.pixelSize = static_cast<SInt16>(bytesPerPixel * 8);
        // The rectangle lists top, left, bottom, right, which is why height comes before width.
        FPXShlb_UpdateDrawPlace(nullptr, pm, Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)}, &dp);
    }
    // Nothing is range checked. An x equal to the width gives the first padding byte of the row,
    // and the tests use that to look at the padding.
    UInt8* At(int x, int y, int bpp = 4) { return pixels.data() + y * dp.rowBytes + x * bpp; }
};

// Owns the two lookup tables for one test. The constructor uses EXPECT because gtest's ASSERT
// macros return from the function and cannot be used in a constructor.
struct Tables {
    Handle ycc = nullptr, pin = nullptr;
    Tables() {
        EXPECT_EQ(InitYcc2RGBLut(&ycc), kErrNone);
        EXPECT_EQ(InitPinLut(&pin), kErrNone);
    }
    ~Tables() {
        DisposeHandle(ycc);
        DisposeHandle(pin);
    }
};

TEST(FPXColour, PhotoYCCByTables) {
    Tables t;
    Place p(3, 1, 4, 0);
    // Bytes run alpha, luma, first chroma, second chroma. 156 and 137 are the neutral chroma
    // codes, so these three pixels differ only in brightness and alpha.
    const UInt8 in[3][4] = {{0x80, 0, 156, 137}, {0xFF, 255, 156, 137}, {0x11, 128, 156, 137}};
    std::memcpy(p.pixels.data(), in, sizeof in);
    ASSERT_EQ(YCbCrTo32ARGB(t.ycc, t.pin, &p.dp), kErrNone);
    for (int c = 1; c < 4; ++c) {
        EXPECT_LE(p.At(0, 0)[c], 1) << "black";
        EXPECT_EQ(p.At(1, 0)[c], 255) << "white";
    }
    EXPECT_EQ(p.At(0, 0)[0], 0x80) << "alpha kept";
    EXPECT_EQ(p.At(2, 0)[1], p.At(2, 0)[2]) << "neutral chroma stays grey";
    EXPECT_EQ(YCbCrTo32ARGB(nullptr, t.pin, &p.dp), kErrParam);
    const SInt32* ycc = reinterpret_cast<const SInt32*>(*t.ycc);
    // Entries hold eighths of an output level: 247.1 * 0.005498 * 255 is 346.4, and eight times
    // that, rounded down, is 2771.
    EXPECT_EQ(ycc[255], 2771);
    // The same scale for a chroma code of 1 in the green sum: 247.1 * 0.008977 * -0.194 * 8 is
    // -3.44. Rounding goes down, not toward zero, so the entry is -4 and not -3.
    EXPECT_EQ(ycc[2048 * 2 + 1], -4) << "floor of -3.44";
    const UInt8* pin = reinterpret_cast<const UInt8*>(*t.pin);
    EXPECT_EQ(pin[0], 0);
    // Sums can be negative, so the index is offset by 2880, which is 360 * 8. 2875 / 8 is 359.4
    // and rounds to tone entry 359, while 2876 / 8 is exactly 359.5 and already gives 255.
    EXPECT_EQ(pin[2880 + 2875], gPyccToSrgbLUT[359]);
    EXPECT_EQ(pin[2880 + 2876], 255);
}

// The model: the factor matrices in double precision, applied per pixel; its tone-table index may differ
// from ours by one.
void ModelMatrix(bool ycc, const double t[16], double out[16]) {
    auto mul = [](const double a[16], const double b[16], double r[16]) {
        // The product is gathered in a local array because the calls below pass the same matrix as
        // operand and result.
        double m[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                m[4 * i + j] = 0;
                for (int k = 0; k < 4; ++k) m[4 * i + j] += a[4 * i + k] * b[4 * k + j];
            }
        std::memcpy(r, m, sizeof m);
    };
    const double n8[16] = {247.1, 0, 0, 0, 0, 247.1, 0, 0, 0, 0, 247.1, 0, 0, 0, 0, 1};
    // Red is luma plus the second chroma, blue is luma plus the first, and green subtracts a share
    // of both.
    const double y2r[16] = {1, 0, 1, 0, 1, -0.194, -0.509, 0, 1, 1, 0, 0, 0, 0, 0, 1};
    // The offsets cancel the neutral codes: 156 * 0.008977 is about 1.4 and 137 * 0.007373 is
    // about 1.01, so neutral chroma comes out as nearly zero.
    const double in[16] = {0.005498, 0, 0, 0, 0, 0.008977, 0, -1.4, 0, 0, 0.007373, -1.01, 0, 0, 0, 1};
    // The twist works on luma and chroma, so RGB input is first taken there: the second row is
    // blue minus luma, the third is red minus luma.
    const double r2y[16] = {0.299, 0.587, 0.114, 0, -0.299, -0.587, 0.886, 0, 0.701, -0.587, -0.114, 0, 0, 0, 0, 1};
    const double rgbIn[16] = {0.004047, 0, 0, 0, 0, 0.004047, 0, 0, 0, 0, 0.004047, 0, 0, 0, 0, 1};
    double tt[16];
    std::memcpy(tt, t, sizeof tt);
    // The twist's fourth row is replaced by 0, 0, 0, 1, so whatever the caller puts there cannot
    // affect the model.
    tt[12] = tt[13] = tt[14] = 0;
    tt[15] = 1;
    // Pixels are column vectors, so the factor multiplied in last is the first one applied to a
    // pixel: input scaling, then the twist, then conversion to RGB and scaling to levels.
    mul(n8, y2r, out);
    mul(out, tt, out);
    if (ycc) {
        mul(out, in, out);
    } else {
        mul(out, r2y, out);
        mul(out, rgbIn, out);
    }
}

// Compares before converting, since casting a double outside the range of int is undefined and a
// twist can produce such levels.
int Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

TEST(FPXColour, WholeSaleAgainstTheModel) {
    // A fixed seed gives the same pixels on each run, so a reported coordinate can be reproduced.
    std::mt19937 rng(228);
    const float twist[16] = {1.1f, 0.05f, -0.02f, 0.01f, 0.0f, 0.9f, 0.1f, -0.03f, 0.02f, -0.1f, 1.05f, 0.02f,
                             0.3f, 0.3f, 0.3f, 7.0f};  // a fourth row that is ignored
    // The cases use the twist and the contrast alone, together and not at all. A contrast of 1.0
    // means that no contrast handle or table is passed.
    const struct {
        OSType type;
        bool withTwist;
        float contrast;
    } cases[] = {{kVYFPXColourPhotoYCC, false, 1.0f}, {kVYFPXColourPhotoYCC, true, 1.0f},
                 {kVYFPXColourPhotoYCCA, true, 1.0f}, {kVYFPXColourPhotoYCCA, false, 1.6f},
                 {24, true, 1.0f},                    {kVYFPXColourRGBA, true, 0.7f},
                 {24, false, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.withTwist ? " twisted" : "") + " contrast " + std::to_string(c.contrast));
        Place p(37, 5, 4, 12);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 37; ++x)
                for (int k = 0; k < 4; ++k) p.At(x, y)[k] = static_cast<UInt8>(rng());
        // The operation works in place, so the input has to be kept for the model.
        const std::vector<UInt8> before = p.pixels;
        Handle twistH = nullptr, contrastH = nullptr;
        if (c.withTwist) {
            twistH = NewHandle(sizeof twist);
            std::memcpy(*twistH, twist, sizeof twist);
        }
        FPXContrastState state;
        if (c.contrast != 1.0f) {
            contrastH = NewHandle(sizeof(float));
            std::memcpy(*contrastH, &c.contrast, sizeof(float));
            ASSERT_EQ(SetContrastLUT(&state, c.contrast), kErrNone);
        }
        ASSERT_EQ(ColorOperWholeSale(c.type, contrastH, twistH, state.table, &p.dp), kErrNone);
        double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (c.withTwist)
            for (int i = 0; i < 16; ++i) t[i] = twist[i];
        const bool ycc = c.type == kVYFPXColourPhotoYCC || c.type == kVYFPXColourPhotoYCCA;
        double m[16];
        ModelMatrix(ycc, t, m);
        const UInt8* lut = state.table ? reinterpret_cast<const UInt8*>(*state.table) : nullptr;
        int off = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 37; ++x) {
                // The offset of the pixel in the live buffer is reused in the copy, which has the
                // same layout.
                const UInt8* was = before.data() + (p.At(x, y) - p.pixels.data());
                const UInt8* now = p.At(x, y);
                ASSERT_EQ(now[0], was[0]) << "alpha kept";
                const double a = was[0];
                for (int i = 0; i < 3; ++i) {
                    // The candidates: the model's level, one step either side, through the tone table and contrast.
                    std::vector<int> allowed;
                    // RGB without a twist skips the matrix, so the input level itself is the
                    // expected level before contrast.
                    double level = was[1 + i];
                    if (ycc || c.withTwist) {
                        double q[3] = {double(was[1]), double(was[2]), double(was[3])};
                        // Channels of this type are premultiplied, so alpha is divided out before
                        // the matrix: with alpha 51 each channel is multiplied by 5. Alpha 0 is
                        // excluded to avoid dividing by zero.
                        if (c.type == kVYFPXColourPhotoYCCA && a != 0)
                            for (double& v : q) v *= 255.0 / a;
                        level = q[0] * m[4 * i] + q[1] * m[4 * i + 1] + q[2] * m[4 * i + 2] + m[4 * i + 3];
                    }
                    // The tolerance is applied to the index, before the tone table and contrast,
                    // because a step of one there may become a larger step in the final byte.
                    for (int d = -1; d <= 1; ++d) {
                        int o = Clamp255(std::trunc(level) + d);
                        if (c.type == kVYFPXColourPhotoYCC) o = gPyccToSrgbLUT[o];
                        if (c.type == kVYFPXColourPhotoYCCA) {
                            // Alpha is multiplied back in before the tone lookup, not after it:
                            // alpha 128 and level 200 give 100.4, so entry 100 is used.
                            const double pa = a / 255.0 * o;
                            o = gPyccToSrgbLUT[pa >= 360 ? 360 : pa > 0 ? static_cast<int>(pa) : 0];
                        }
                        if (lut) o = lut[o];
                        allowed.push_back(o);
                    }
                    const bool near = std::find(allowed.begin(), allowed.end(), now[1 + i]) != allowed.end();
                    if (!near) ++off;
                    EXPECT_TRUE(near) << "pixel " << x << "," << y << " channel " << i << ": " << int(now[1 + i]);
                }
            }
        EXPECT_EQ(off, 0);
        // The row padding is never written.
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(0, std::memcmp(p.At(37, y), before.data() + (p.At(37, y) - p.pixels.data()), 12));
        DisposeHandle(twistH);
        DisposeHandle(contrastH);
        DisposeHandle(state.table);
    }
}

TEST(FPXColour, IdentityTwistAndOtherTypes) {
    Handle id = NewHandle(16 * sizeof(float));
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(*id, m, sizeof m);
    EXPECT_TRUE(ColorMatrixIsIdentity(id));
    Place rgb(4, 2, 4, 0);
    // Multiplying by 37 and wrapping at 256 varies all four bytes, alpha included, so a changed
    // channel shows up.
    for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<UInt8>(i * 37);
    const std::vector<UInt8> before = rgb.pixels;
    ASSERT_EQ(ColorOperWholeSale(kVYFPXColourRGBA, nullptr, id, nullptr, &rgb.dp), kErrNone);
    EXPECT_EQ(rgb.pixels, before) << "an identity twist on RGB changes nothing";
    Place ycc(1, 1, 4, 0);
    // This luma maps to about level 346. The table route in the first test yields 255 for the same
    // pixel, but this route clamps to 255 before the lookup and so ends at entry 255.
    const UInt8 white[4] = {0xFF, 255, 156, 137};
    std::memcpy(ycc.pixels.data(), white, 4);
    ASSERT_EQ(ColorOperWholeSale(kVYFPXColourPhotoYCC, nullptr, id, nullptr, &ycc.dp), kErrNone);
    EXPECT_EQ(ycc.pixels[1], gPyccToSrgbLUT[255]) << "PhotoYCC still converts: clamped, then the tone table";
    const UInt8 transparent[4] = {0, 60, 156, 137};
    std::memcpy(ycc.pixels.data(), transparent, 4);
    ASSERT_EQ(ColorOperWholeSale(kVYFPXColourPhotoYCCA, nullptr, nullptr, nullptr, &ycc.dp), kErrNone);
    EXPECT_EQ(ycc.pixels[0], 0);
    EXPECT_EQ(ycc.pixels[1], gPyccToSrgbLUT[0]) << "alpha 0: converted from its channels, then premultiplied";
    // Grey types are accepted but have no colour to convert, so the call succeeds and leaves the
    // buffer as it was.
    for (OSType grey : {OSType{8}, kVYFPXColour8Alpha, kVYFPXColourGreyAlpha})
        EXPECT_EQ(ColorOperWholeSale(grey, nullptr, nullptr, nullptr, &rgb.dp), kErrNone);
    EXPECT_EQ(rgb.pixels, before);
    EXPECT_EQ(ColorOperWholeSale(FourCC("CMYK"), nullptr, nullptr, nullptr, &rgb.dp), kVYFPXErrNoColourOperation);
    EXPECT_EQ(ColorOperWholeSale(24, nullptr, nullptr, nullptr, nullptr), kErrParam);
    float two = 2.0f;
    Handle contrast = NewHandle(sizeof two);
    std::memcpy(*contrast, &two, sizeof two);
    EXPECT_EQ(ColorOperWholeSale(24, contrast, nullptr, nullptr, &rgb.dp), kErrParam) << "contrast without a table";
    DisposeHandle(contrast);
    // Element 5 is on the diagonal; a deviation of 0.0001 is already enough to stop the matrix
    // counting as identity.
    reinterpret_cast<float*>(*id)[5] = 1.0001f;
    EXPECT_FALSE(ColorMatrixIsIdentity(id));
    EXPECT_FALSE(ColorMatrixIsIdentity(nullptr));
    DisposeHandle(id);
    // A wild twist: levels far outside 16 bits clamp instead of overflowing.
    Handle wild = NewHandle(16 * sizeof(float));
    float w[16] = {1e9f, 0, 0, -1e9f, 0, -1e12f, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, 1};
    std::memcpy(*wild, w, sizeof w);
    // Runs after the comparisons with the saved pixels, because it overwrites the buffer they
    // share.
    ASSERT_EQ(ColorOperWholeSale(24, nullptr, wild, nullptr, &rgb.dp), kErrNone);
    DisposeHandle(wild);
}

TEST(FPXColour, ConstantColourFromATwist) {
    // The first three columns are zero, so the result does not depend on the pixel; the constant
    // is the fourth column of the first three rows.
    const float constant[16] = {0, 0, 0, 0.5f, 0, 0, 0, 0.1f, 0, 0, 0, -0.2f, 0, 0, 0, 1.0f};
    Handle k = nullptr;
    ASSERT_TRUE(GetColorMatrixConstant(constant, &k));
    const float* v = reinterpret_cast<const float*>(*k);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[2], -0.2f);
    UInt32 c1 = 0, c2 = 0, c3 = 0;
    ASSERT_EQ(SetYCC_ColorConstant_YCC(k, &c1, &c2, &c3), kErrNone);
    // The constant is scaled back to a code and truncated: 90.95 becomes 90. The chroma codes also
    // add their neutral offsets, so 167.14 becomes 167 and 109.87 becomes 109.
    EXPECT_EQ(c1, static_cast<UInt32>(181.9f * 0.5f));
    EXPECT_EQ(c2, static_cast<UInt32>(111.4f * 0.1f + 156.0f));
    EXPECT_EQ(c3, static_cast<UInt32>(135.64f * -0.2f + 137.0f));
    ASSERT_EQ(SetRGB_ColorConstant_RGBN8(k, &c1, &c2, &c3), kErrNone);
    // Red is luma plus the second chroma: 247.1 * 0.3 is 74.13, stored as 74.
    EXPECT_EQ(c1, static_cast<UInt32>(247.1f * (0.5f + -0.2f)));
    EXPECT_EQ(SetYCC_ColorConstant_YCC(nullptr, &c1, &c2, &c3), kErrParam);
    // The contrast of the constant colour; a negative value gives 0.
    float* mutable_v = reinterpret_cast<float*>(*k);
    mutable_v[0] = 110.0f;
    mutable_v[1] = -5.0f;
    mutable_v[2] = 200.0f;
    // The values are changed in place and agree with the contrast table checked in the next test:
    // 110 becomes 109 and 200 becomes 255.
    ASSERT_EQ(SetConstantColorContrast(k, 2.0f), kErrNone);
    EXPECT_EQ(mutable_v[0], 109.0f);
    EXPECT_EQ(mutable_v[1], 0.0f);
    EXPECT_EQ(mutable_v[2], 255.0f);
    DisposeHandle(k);
    float notConstant[16];
    std::memcpy(notConstant, constant, sizeof notConstant);
    notConstant[15] = 0.5f;
    // Starts as a non-null dummy, so the null check below proves that the failing call cleared it.
    Handle none = reinterpret_cast<Handle>(1);
    EXPECT_FALSE(GetColorMatrixConstant(notConstant, &none));
    EXPECT_EQ(none, nullptr);
}

TEST(FPXColour, ContrastTableAndWalks) {
    FPXContrastState state;
    ASSERT_EQ(SetContrastLUT(&state, 1.0f), kErrNone);
    ASSERT_NE(state.table, nullptr);
    // The table is allocated even for 1.0 but not filled, so it is not an identity curve and must
    // not be applied as one.
    EXPECT_EQ(reinterpret_cast<const UInt8*>(*state.table)[200], 0) << "1.0 builds no curve";
    ASSERT_EQ(SetContrastLUT(&state, 2.0f), kErrNone);
    const UInt8* t = reinterpret_cast<const UInt8*>(*state.table);
    EXPECT_EQ(t[110], 109);
    EXPECT_EQ(t[64], 37);
    EXPECT_EQ(t[200], 255);
    // Plants a value the curve would not produce; a rebuild would overwrite it with 37.
    reinterpret_cast<UInt8*>(*state.table)[64] = 99;
    ASSERT_EQ(SetContrastLUT(&state, 2.0f), kErrNone);
    EXPECT_EQ(t[64], 99) << "the same contrast rebuilds nothing";
    EXPECT_EQ(SetContrastLUT(nullptr, 2.0f), kErrParam);
    // Restores the real entry, which the ARGB walk below depends on.
    reinterpret_cast<UInt8*>(*state.table)[64] = 37;

    Place grey(3, 2, 1, 5);
    grey.dp.rowPadding = 5;
    grey.dp.pixelSize = 8;
    // The stored byte is 145. The walk inverts it to 110, looks up 109 and inverts again, so 146
    // is expected.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) grey.At(x, y, 1)[0] = static_cast<UInt8>(255 - 110);
    ASSERT_EQ(GrayContrast(state.table, &grey.dp), kErrNone);
    EXPECT_EQ(grey.At(2, 1, 1)[0], 255 - 109) << "inverted levels";
    EXPECT_EQ(grey.At(3, 0, 1)[0], 0) << "padding untouched";

    Place argb(2, 1, 4, 0);
    // The first byte of each pixel is alpha and must pass through unchanged, here 7 and 8; the
    // other bytes go straight through the table without inversion, so 64 becomes 37.
    const UInt8 px[8] = {7, 110, 64, 200, 8, 0, 255, 64};
    std::memcpy(argb.pixels.data(), px, 8);
    ASSERT_EQ(ARGBContrast(state.table, &argb.dp), kErrNone);
    const UInt8 want[8] = {7, 109, 37, 255, 8, 0, 255, 37};
    EXPECT_EQ(0, std::memcmp(argb.pixels.data(), want, 8));
    EXPECT_EQ(ARGBContrast(nullptr, &argb.dp), kErrParam);
    DisposeHandle(state.table);
}

}  // namespace
