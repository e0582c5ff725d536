// The IEC 61834 audio layout of DV frames: where each sample position of a row lies in the
// frame (the audio shuffling), the samples per frame by rate and system, and the 12-bit
// non-linear code's 16-bit values.
#pragma once

#include <array>

#include "host/core/types.h"

inline constexpr UInt32 kDVDIFSequenceBytes = 12000;
inline constexpr UInt32 kDVFrameBytes525 = 120000;  // 10 DIF sequences
inline constexpr UInt32 kDVFrameBytes625 = 144000;  // 12
inline constexpr UInt32 kDVHalfBytes525 = 60000;    // the second channel pair begins here
inline constexpr UInt32 kDVHalfBytes625 = 72000;
inline constexpr UInt32 kDVAudioDataBytes = 72;  // of each audio DIF block
inline constexpr SInt16 kDVAudio12BitError = -32705;

// Sequences per half: 5 (525/60) or 6 (625/50); a row holds 9 positions per sequence.
constexpr std::array<UInt32, 45> MakeDVBlockOffsets525() {
    std::array<UInt32, 45> t{};
    for (UInt32 n = 0; n < 45; ++n) {
        const UInt32 sequence = (n / 3 + 2 * (n % 3)) % 5;
        const UInt32 block = 3 * (n % 3) + n / 15;
        t[n] = sequence * kDVDIFSequenceBytes + (6 + 16 * block) * 80 + 8;
    }
    return t;
}
constexpr std::array<UInt32, 54> MakeDVBlockOffsets625() {
    std::array<UInt32, 54> t{};
    for (UInt32 n = 0; n < 54; ++n) {
        const UInt32 sequence = (n / 3 + 2 * (n % 3)) % 6;
        const UInt32 block = 3 * (n % 3) + n / 18;
        t[n] = sequence * kDVDIFSequenceBytes + (6 + 16 * block) * 80 + 8;
    }
    return t;
}
inline constexpr std::array<UInt32, 45> kAudioBlockOffsets_525_60 = MakeDVBlockOffsets525();
inline constexpr std::array<UInt32, 54> kAudioBlockOffsets_625_50 = MakeDVBlockOffsets625();

constexpr SInt32 DVCode12Value(SInt32 y) {
    if (y < 0) return -DVCode12Value(-y - 1) - 1;
    if (y < 512) return y;
    if (y < 768) return 2 * y - 512;
    if (y < 1024) return 4 * y - 2048;
    if (y < 1280) return 8 * y - 6144;
    if (y < 1536) return 16 * y - 16384;
    if (y < 1792) return 32 * y - 40960;
    return 64 * y - 98304;
}
constexpr std::array<SInt16, 4096> MakeDVU12ToS16() {
    std::array<SInt16, 4096> t{};
    for (SInt32 code = 0; code < 4096; ++code)
        t[code] = static_cast<SInt16>(DVCode12Value(code < 2048 ? code : code - 4096));
    return t;
}
inline constexpr std::array<SInt16, 4096> kAudioU12ToS16Table = MakeDVU12ToS16();

struct DVSampleCounts {
    UInt32 minimum;
    UInt32 nominal;
};
// By SMP (0 = 48 kHz, 1 = 44.1 kHz, 2 = 32 kHz) and system.
inline constexpr DVSampleCounts kDVSampleCounts525[3] = {{1580, 1602}, {1452, 1472}, {1053, 1068}};
inline constexpr DVSampleCounts kDVSampleCounts625[3] = {{1896, 1920}, {1742, 1764}, {1264, 1280}};
