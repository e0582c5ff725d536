// Sample scaling and byte-order helpers of the classic sound media handler. Its sample table
// counts sound samples for uncompressed and fixed-ratio sound while files, chunks and the sound
// channel count bytes: the scaling record of a sound description converts between them. The
// in-place routines reverse chunk data for backward play and narrow it for outputs that cannot
// take its width. Every routine here is a plain function without state of its own; only
// GetSampleToByteScaling fills the per-instance compression-information cache it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/sound/compression_info.h"

// How samples of one sound description become bytes.
struct SampleToByteScaling {
    SInt16 shift;  // 0: a byte per sample; n > 0: a frame is 2^n bytes; -1: packet-based
    SInt32 recordSize;
    OSType format;
    SInt16 compressionID;
    UInt32 samplesPerPacket;
    UInt32 bytesPerPacket;  // per channel
    UInt32 bytesPerFrame;   // a packet of all channels
    UInt32 bytesPerSample;
};

// The last compression information asked of the host, with the key it answers.
struct CompressionInfoCache {
    OSType format;
    SInt16 channels;
    SInt16 sampleSize;
    CompressionInfo info;
};

// Offsets of a stored sound description (big-endian).
inline constexpr size_t kSoundDescFormat = 4;
inline constexpr size_t kSoundDescDataRefIndex = 14;
inline constexpr size_t kSoundDescVersion = 16;
inline constexpr size_t kSoundDescChannels = 24;
inline constexpr size_t kSoundDescSampleSize = 26;
inline constexpr size_t kSoundDescCompressionID = 28;
inline constexpr size_t kSoundDescSampleRate = 32;
inline constexpr size_t kSoundDescSamplesPerPacket = 36;
inline constexpr size_t kSoundDescBytesPerPacket = 40;
inline constexpr size_t kSoundDescBytesPerFrame = 44;
inline constexpr size_t kSoundDescBytesPerSample = 48;
inline constexpr size_t kSoundDescV0Size = 36;
inline constexpr size_t kSoundDescV1Size = 52;

inline constexpr SInt16 kVariableRatioCompression = -2;

// Fills *out for a sound description handle. With useHost the host's compression information
// answers (through the format's sound decompressor for a description that carries a 'wave'
// extension), kept in *cache; without it a fixed table of the classic formats does, and any
// other format is -223. kErrParam for a description too short to read.
VYStatus GetSampleToByteScaling(CompressionInfoCache* cache, Handle description, SampleToByteScaling* out,
                             bool useHost);

UInt32 SamplesToBytes(UInt32 count, const SampleToByteScaling& s);
void SamplesToBytes64(UInt64 count, const SampleToByteScaling& s, UInt64* out);
UInt32 BytesToSamples(UInt32 bytes, const SampleToByteScaling& s);
UInt32 SamplesToFrames(UInt32 count, const SampleToByteScaling& s);

// A 32-bit duration from one time scale to another (the low 32 bits of the host's conversion).
SInt32 ConvertTimeDuration(SInt32 value, SInt32 fromScale, SInt32 toScale);
// Media and track durations through an edit of rate editRate (16.16).
SInt32 MediaDurationToTrackDuration(SInt32 mediaDuration, SInt32 movieScale, SInt32 mediaScale,
                                    Fixed editRate);
SInt32 TrackDurationToMediaDuration(SInt32 trackDuration, SInt32 movieScale, SInt32 mediaScale,
                                    Fixed editRate);

// In place over count bytes.
void FlipBytes(void* p, size_t count);      // reverses the bytes
void FlipWords(void* p, size_t count);      // reverses the 16-bit units
void FlipLongs(void* p, size_t count);      // reverses the 32-bit units
void FlipORVEBytes(void* p, size_t count);  // reverses the bytes and maps each through WilyTable
void ToggleBytes(void* p, size_t count);    // signed 8-bit <-> offset-binary 8-bit
void CrushStereo(void* p, size_t count);    // stereo 8-bit pairs to their mean, packed at the front
void CrushWords(void* p, size_t count);     // big-endian samples to their more significant half

// The kernels behind the routines above: the plain C++ ones, and vector versions (byte for byte
// the same) when this processor has them (null otherwise). The routines use the vector ones
// when there are any.
struct ClassicSampleKernels {
    void (*flipBytes)(void*, size_t);
    void (*flipWords)(void*, size_t);
    void (*flipLongs)(void*, size_t);
    void (*flipORVEBytes)(void*, size_t);
    void (*toggleBytes)(void*, size_t);
    void (*crushStereo)(void*, size_t);
    void (*crushWords)(void*, size_t);
};
const ClassicSampleKernels& ClassicPlainKernels();
const ClassicSampleKernels* ClassicVectorKernels();

// Reverses sample data of a format in place by frames of bytesPerFrame bytes: 'ORV3' and 'ORV6'
// through FlipORVEBytes; 'raw ', 'twos' and 'sowt' with 1-, 2- or 4-byte frames whole (a 4-byte
// frame keeps its two channels in place). Returns false when the data is left as it was.
bool ReverseSampleData(OSType format, UInt32 bytesPerFrame, void* p, size_t count);

// The byte with its fields of 3, 2 and 3 bits (from the least significant end) in reverse order.
extern const UInt8 WilyTable[256];

// Bits 16-47 of the signed 64-bit product.
Fixed rFixMul(Fixed a, Fixed b);
// Unsigned 16.16 division that takes dividends with the top bit set.
Fixed rFixDiv(UInt32 a, Fixed b);
