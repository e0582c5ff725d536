// G.711 levels, which its encoder and decoder share: each code byte expanded to 16-bit
// linear (mu-law: the byte inverted, A-law: every other bit inverted), and the code bytes
// of magnitude index 0..127 of either sign.
#pragma once

#include <cstdint>

namespace g711 {

inline int16_t ExpandULaw(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

inline int16_t ExpandALaw(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t += 0x108;
        if (segment > 1) t <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// The byte of magnitude index i (0 = the smallest level): positive and negative.
inline constexpr uint8_t kULawPositive = 0xFF, kULawNegative = 0x7F;
inline constexpr uint8_t kALawPositive = 0xD5, kALawNegative = 0x55;

}  // namespace g711
