// SWF sounds: the format byte every sound and the mixer carry, and the sound record.
//
// Format byte: bits 4-7 the coding (0 uncompressed in the stored byte order, 1 ADPCM, 2 MP3,
// 3 uncompressed little-endian), bits 2-3 the rate index (5512, 11025, 22050, 44100 Hz), bit 1
// 16-bit samples (else 8-bit unsigned, 128 silence), bit 0 stereo (left then right).
#pragma once

#include <cstdint>

namespace flash {

inline constexpr int kVYSoundCodingMask = 0xF0;
inline constexpr int kVYSoundRateMask = 0x0C;
inline constexpr int kVYSoundRateShift = 2;
inline constexpr int kVYSound16Bit = 0x02;
inline constexpr int kVYSoundStereo = 0x01;
inline constexpr int kVYSoundCodingRaw = 0x00;
inline constexpr int kVYSoundCodingADPCM = 0x10;
inline constexpr int kVYSoundCodingMP3 = 0x20;
inline constexpr int kVYSoundCodingRawLE = 0x30;

extern const int32_t kRateTable[4];
// A count of 44.1 kHz frames shifted right by the entry of a rate index is the count at that rate.
extern const int kRateShiftTable[4];

constexpr int SoundRateIndex(uint32_t format) { return static_cast<int>(format >> kVYSoundRateShift & 3); }
constexpr int SoundBytesPerFrame(uint32_t format) {
    return ((format & kVYSound16Bit) ? 2 : 1) * ((format & kVYSoundStereo) ? 2 : 1);
}
constexpr int SoundChannels(uint32_t format) { return (format & kVYSoundStereo) ? 2 : 1; }

// One sound character or one timeline's stream.
struct CSound {
    uint32_t format;       // the format byte
    int32_t sampleCount;   // frames; for a stream, frames per movie frame
    uint8_t* samples;      // the stored data (not owned)
    int32_t dataLength;    // bytes of stored data
    int32_t seekSamples;   // MP3: frames to discard at the start

    void Init() {
        format = 0;
        sampleCount = 0;
        samples = nullptr;
        dataLength = 0;
        seekSamples = 0;
    }
    void SetSamples(uint8_t* s) { samples = s; }
};

}  // namespace flash
