// The records every audio service speaks: stream descriptions, buffer lists, packet
// descriptions and channel layouts. These are in-memory records in this machine's byte
// order; their stored forms (sound descriptions, 'chan' atoms) are big-endian and are
// read and written only by host/audio/.
#pragma once

#include <bit>
#include <cstddef>

#include "host/core/fourcc.h"
#include "host/core/types.h"

using Float32 = float;
using Float64 = double;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;
using AudioChannelLabel = UInt32;
using AudioChannelLayoutTag = UInt32;
using AudioChannelBitmap = UInt32;
using AudioChannelFlags = UInt32;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioStreamPacketDescription {
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
};

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers buffers follow; AudioBufferListSize gives the bytes.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
inline constexpr size_t AudioBufferListSize(UInt32 buffers) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
static_assert(sizeof(AudioChannelDescription) == 20);

// Variable length: mNumberChannelDescriptions descriptions follow (at least room for
// one is declared); its size is 12 + 20 x the count.
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
inline constexpr UInt32 kAudioChannelLayoutHeaderSize = 12;
inline constexpr UInt32 kAudioChannelDescriptionSize = 20;
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == kAudioChannelLayoutHeaderSize);
inline constexpr UInt32 AudioChannelLayoutSize(UInt32 descriptions) {
    return kAudioChannelLayoutHeaderSize + kAudioChannelDescriptionSize * descriptions;
}

// A moment on an audio time line: a sample time, a host time (nanoseconds of the host's
// monotonic clock) or both, as the flags say.
inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1;
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 2;
inline constexpr UInt32 kAudioTimeStampRateScalarValid = 4;

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;  // host seconds per nominal sample second
    UInt64 mWordClockTime;
    UInt32 mFlags;
};

// A range of values (sample rates, bit rates): a single value when both ends are equal.
struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};

// Leading and trailing frames a decoder adds around the stream ('prim').
struct AudioConverterPrimeInfo {
    UInt32 leadingFrames;
    UInt32 trailingFrames;
};

// Format IDs.
inline constexpr AudioFormatID kAudioFormatLinearPCM = FourCC("lpcm");
inline constexpr AudioFormatID kAudioFormatULaw = FourCC("ulaw");
inline constexpr AudioFormatID kAudioFormatALaw = FourCC("alaw");
inline constexpr AudioFormatID kAudioFormatIMA4 = FourCC("ima4");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = FourCC("aac ");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE = FourCC("aach");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE_V2 = FourCC("aacp");
inline constexpr AudioFormatID kAudioFormatLossless = FourCC("alac");
inline constexpr AudioFormatID kAudioFormatFLAC = FourCC("flac");
inline constexpr AudioFormatID kAudioFormatAC3 = FourCC("ac-3");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = FourCC(".mp3");
inline constexpr AudioFormatID kAudioFormatDVAudio = FourCC("dvca");
inline constexpr AudioFormatID kAudioFormatMSADPCM = 0x6D730002;      // 'ms', 0, 2
inline constexpr AudioFormatID kAudioFormatDVIIntelIMA = 0x6D730011;  // 'ms', 0, 0x11
inline constexpr AudioFormatID kAudioFormatMP3InWave = 0x6D730055;    // 'ms', 0, 'U'

// Format flags.
inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 0x1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 0x2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 0x4;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 0x8;
inline constexpr AudioFormatFlags kAudioFormatFlagIsAlignedHigh = 0x10;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 0x20;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonMixable = 0x40;
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeEndian =
    std::endian::native == std::endian::big ? kAudioFormatFlagIsBigEndian : 0;

// The engine's sample format: 32-bit float in this machine's byte order, packed,
// one frame per packet. The big-endian bit follows the machine: the value is 0x0B and
// 0x2B (non-interleaved) on a big-endian machine and 0x09 and 0x29 on this one. Every
// place that means "the canonical flags" uses these names, never the number.
inline constexpr AudioFormatFlags kAudioFormatFlagsCanonical =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;
inline constexpr AudioFormatFlags kAudioFormatFlagsCanonicalNonInterleaved =
    kAudioFormatFlagsCanonical | kAudioFormatFlagIsNonInterleaved;

// Lossless formats ('alac', 'flac') carry their source bit depth in the flags.
inline constexpr AudioFormatFlags kLosslessSourceBitDepth16 = 1;
inline constexpr AudioFormatFlags kLosslessSourceBitDepth20 = 2;
inline constexpr AudioFormatFlags kLosslessSourceBitDepth24 = 3;
inline constexpr AudioFormatFlags kLosslessSourceBitDepth32 = 4;

// Channel labels.
inline constexpr AudioChannelLabel kAudioChannelLabel_Unknown = 0xFFFFFFFF;
inline constexpr AudioChannelLabel kAudioChannelLabel_Unused = 0;
inline constexpr AudioChannelLabel kAudioChannelLabel_Left = 1;
inline constexpr AudioChannelLabel kAudioChannelLabel_Right = 2;
inline constexpr AudioChannelLabel kAudioChannelLabel_Center = 3;
inline constexpr AudioChannelLabel kAudioChannelLabel_LFEScreen = 4;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftSurround = 5;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightSurround = 6;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftCenter = 7;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightCenter = 8;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterSurround = 9;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftSurroundDirect = 10;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightSurroundDirect = 11;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopCenterSurround = 12;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightLeft = 13;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightCenter = 14;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightRight = 15;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackLeft = 16;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackCenter = 17;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackRight = 18;
inline constexpr AudioChannelLabel kAudioChannelLabel_RearSurroundLeft = 33;
inline constexpr AudioChannelLabel kAudioChannelLabel_RearSurroundRight = 34;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftWide = 35;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightWide = 36;
inline constexpr AudioChannelLabel kAudioChannelLabel_LFE2 = 37;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTotal = 38;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTotal = 39;
inline constexpr AudioChannelLabel kAudioChannelLabel_Mono = 42;
inline constexpr AudioChannelLabel kAudioChannelLabel_UseCoordinates = 100;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete = 400;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_0 = 0x10000;  // + N: discrete channel N
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_65535 = 0x1FFFF;

// Channel flags: how the coordinates are given.
inline constexpr AudioChannelFlags kAudioChannelFlags_RectangularCoordinates = 1;
inline constexpr AudioChannelFlags kAudioChannelFlags_SphericalCoordinates = 2;
inline constexpr AudioChannelFlags kAudioChannelFlags_Meters = 4;

// Layout tags: the high 16 bits name the layout, the low 16 bits its channel count.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = 0x10000;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DiscreteInOrder = (147u << 16);
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Unknown = 0xFFFF0000;
inline constexpr UInt32 AudioChannelLayoutTag_GetNumberOfChannels(AudioChannelLayoutTag tag) {
    return tag & 0xFFFF;
}
