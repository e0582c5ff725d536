/*
 * Combines and applies colour transforms that scale each channel, with 256 standing for one, and
 * then add an offset. The flags sum up which terms differ from neutral, and both Concat and the
 * Apply functions treat flags of 0 as no change. Code that sets terms directly must therefore call
 * CalcFlags before using them.
 */
#include "flash/raster/color_transform.h"

#include "flash/raster/colors.h"

namespace flash {

void ColorTransform::Clear() {
    flags = 0;
    alphaMul = redMul = greenMul = blueMul = 256;
    alphaAdd = redAdd = greenAdd = blueAdd = 0;
}

void ColorTransform::CalcFlags() {
    flags = 0;
    if (alphaMul != 256 || redMul != 256 || greenMul != 256 || blueMul != 256) flags |= kVYColorTransformMul;
    if (alphaAdd != 0 || redAdd != 0 || greenAdd != 0 || blueAdd != 0) flags |= kVYColorTransformAdd;
}

// Flags are compared too, so two transforms with the same terms differ if one has out-of-date
// flags.
bool Equal(const ColorTransform* a, const ColorTransform* b) {
    return a->flags == b->flags && a->alphaMul == b->alphaMul && a->alphaAdd == b->alphaAdd &&
           a->redMul == b->redMul && a->redAdd == b->redAdd && a->greenMul == b->greenMul &&
           a->greenAdd == b->greenAdd && a->blueMul == b->blueMul && a->blueAdd == b->blueAdd;
}

namespace {

// Both terms kept to 16 bits without clamping.
void ConcatChannel(int16_t& mul, int16_t& add, int16_t innerMul, int16_t innerAdd) {
    // The inner offset is scaled by the outer multiplier. Outer 128 and 10 with inner 512 and 20
    // give multiplier 256 and offset 20, so 100 becomes 120 either way.
    const int32_t m = mul;
    add = static_cast<int16_t>(((m * innerAdd) >> 8) + add);
    mul = static_cast<int16_t>((m * innerMul) >> 8);
}

}  // namespace

// The result applies inner first, then this transform.
void ColorTransform::Concat(const ColorTransform* inner) {
    if (inner->flags == 0) return;
    if (flags == 0) {
        *this = *inner;
        return;
    }
    ConcatChannel(alphaMul, alphaAdd, inner->alphaMul, inner->alphaAdd);
    ConcatChannel(redMul, redAdd, inner->redMul, inner->redAdd);
    ConcatChannel(greenMul, greenAdd, inner->greenMul, inner->greenAdd);
    ConcatChannel(blueMul, blueAdd, inner->blueMul, inner->blueAdd);
    // Recomputed because terms can cancel out: multipliers 128 and 512 combine to a neutral 256.
    CalcFlags();
}

// Channels are transformed as stored, without the un-premultiplying that ApplyColorMap can do.
void ColorTransform::Apply(RGBI* pixels, int n) const {
    if (flags == 0 || !pixels) return;
    const bool full = flags & kVYColorTransformMul;
    for (int i = 0; i < n; ++i) {
        RGBI& p = pixels[i];
        int32_t a = static_cast<int32_t>(RGBIAlpha(p)), r = static_cast<int32_t>(RGBIRed(p));
        int32_t g = static_cast<int32_t>(RGBIGreen(p)), b = static_cast<int32_t>(RGBIBlue(p));
        if (full) {
            a = ApplyChannel(a, alphaMul, alphaAdd);
            r = ApplyChannel(r, redMul, redAdd);
            g = ApplyChannel(g, greenMul, greenAdd);
            b = ApplyChannel(b, blueMul, blueAdd);
        } else {
            a = ApplyChannelB(a, alphaMul, alphaAdd);
            r = ApplyChannelB(r, redMul, redAdd);
            g = ApplyChannelB(g, greenMul, greenAdd);
            b = ApplyChannelB(b, blueMul, blueAdd);
        }
        p = MakeRGBI(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b),
                     static_cast<uint32_t>(a));
    }
}

SRGB ColorTransform::Apply(SRGB c) const {
    if (flags == 0) return c;
    return MakeSRGB(static_cast<uint32_t>(ApplyChannel(static_cast<int32_t>(SRGBRed(c)), redMul, redAdd)),
                    static_cast<uint32_t>(ApplyChannel(static_cast<int32_t>(SRGBGreen(c)), greenMul, greenAdd)),
                    static_cast<uint32_t>(ApplyChannel(static_cast<int32_t>(SRGBBlue(c)), blueMul, blueAdd)),
                    static_cast<uint32_t>(ApplyChannel(static_cast<int32_t>(SRGBAlpha(c)), alphaMul, alphaAdd)));
}

void ColorTransform::Apply(GradColorRamp* ramp) const {
    if (flags == 0 || !ramp) return;
    // At most the first 8 entries are changed.
    const int n = ramp->nColors > 8 ? 8 : ramp->nColors;
    for (int i = 0; i < n; ++i) ramp->colors[i] = Apply(ramp->colors[i]);
}

}  // namespace flash
