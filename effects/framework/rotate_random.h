// The effects' shared pseudo-random step: a 32-bit state rotated right by one bit and, when its top bit
// is then set, XORed with 0x23000000. The lens flare, the random wipe choice and the fire effect draw
// from it, so their patterns repeat from a given seed.
#pragma once

#include <cstdint>

inline constexpr uint32_t kVYRotateRandomTaps = 0x23000000u;

constexpr uint32_t RotateRandomStep(uint32_t state) {
    const uint32_t rotated = (state >> 1) | (state << 31);
    return (rotated & 0x80000000u) ? rotated ^ kVYRotateRandomTaps : rotated;
}

// The lens flare's seeding: the seed times 0x130075 (32 bits), then one step.
inline constexpr uint32_t kVYLensFlareSeedFactor = 0x130075u;
constexpr uint32_t RotateRandomSeed(uint32_t seed) {
    return RotateRandomStep(seed * kVYLensFlareSeedFactor);
}
