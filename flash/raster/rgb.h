// The two colour values of the Flash display engine.
//   RGBI: four 16-bit channels blue, green, red, alpha held as two 32-bit words,
//         blueGreen = blue << 16 | green and redAlpha = red << 16 | alpha; channels 0..255 with the
//         colour channels premultiplied by alpha. Sums (at most 16 values of a pixel) and scalings
//         are formed on both words at once, each channel in its own lane, masked with 0x00FF00FF.
//   SRGB: a packed colour, red in bits 0..7, green 8..15, blue 16..23, alpha 24..31, not
//         premultiplied (the form shapes carry).
#pragma once

#include <cstdint>

namespace flash {

struct RGBI {
    uint32_t blueGreen;
    uint32_t redAlpha;
};

struct SRGB {
    uint32_t all;
};

constexpr uint32_t kVYLaneMask = 0x00FF00FFu;

constexpr RGBI MakeRGBI(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return RGBI{blue << 16 | green, red << 16 | alpha};
}
constexpr uint32_t RGBIBlue(RGBI c) { return c.blueGreen >> 16; }
constexpr uint32_t RGBIGreen(RGBI c) { return c.blueGreen & 0xFFFF; }
constexpr uint32_t RGBIRed(RGBI c) { return c.redAlpha >> 16; }
constexpr uint32_t RGBIAlpha(RGBI c) { return c.redAlpha & 0xFFFF; }

constexpr SRGB MakeSRGB(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return SRGB{(red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24};
}
constexpr uint32_t SRGBRed(SRGB c) { return c.all & 0xFF; }
constexpr uint32_t SRGBGreen(SRGB c) { return c.all >> 8 & 0xFF; }
constexpr uint32_t SRGBBlue(SRGB c) { return c.all >> 16 & 0xFF; }
constexpr uint32_t SRGBAlpha(SRGB c) { return c.all >> 24; }

}  // namespace flash
