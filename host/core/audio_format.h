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
using SonorelFormatID = UInt32;
using SonorelFormatFlags = UInt32;
using SonorelChannelLabel = UInt32;
using AudioChannelLayoutTag = UInt32;
using SonorelChannelBitmap = UInt32;
using SonorelChannelFlags = UInt32;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    SonorelFormatID mFormatID;
    SonorelFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct SonorelStreamPacketDescription {
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
};

struct SonorelBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers buffers follow; SonorelBufferListSize gives the bytes.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    SonorelBuffer mBuffers[1];
};
inline constexpr size_t SonorelBufferListSize(UInt32 buffers) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(SonorelBuffer) * (buffers ? buffers : 1);
}

struct SonorelChannelDescription {
    SonorelChannelLabel mChannelLabel;
    SonorelChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
static_assert(sizeof(SonorelChannelDescription) == 20);

// Variable length: mNumberChannelDescriptions descriptions follow (at least room for
// one is declared); its size is 12 + 20 x the count.
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    SonorelChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    SonorelChannelDescription mChannelDescriptions[1];
};
inline constexpr UInt32 kSonorelChannelLayoutHeaderSize = 12;
inline constexpr UInt32 kSonorelChannelDescriptionSize = 20;
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == kSonorelChannelLayoutHeaderSize);
inline constexpr UInt32 SonorelChannelLayoutSize(UInt32 descriptions) {
    return kSonorelChannelLayoutHeaderSize + kSonorelChannelDescriptionSize * descriptions;
}

// A moment on an audio time line: a sample time, a host time (nanoseconds of the host's
// monotonic clock) or both, as the flags say.
inline constexpr UInt32 kSonorelTimeStampSampleTimeValid = 1;
inline constexpr UInt32 kSonorelTimeStampHostTimeValid = 2;
inline constexpr UInt32 kSonorelTimeStampRateScalarValid = 4;

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;  // host seconds per nominal sample second
    UInt64 mWordClockTime;
    UInt32 mFlags;
};

// A range of values (sample rates, bit rates): a single value when both ends are equal.
struct SonorelValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};

// Leading and trailing frames a decoder adds around the stream ('prim').
struct SonorelConverterPrimeInfo {
    UInt32 leadingFrames;
    UInt32 trailingFrames;
};

// Format IDs.
inline constexpr SonorelFormatID kSonorelFormatLinearPCM = FourCC("lpcm");
inline constexpr SonorelFormatID kSonorelFormatULaw = FourCC("ulaw");
inline constexpr SonorelFormatID kSonorelFormatALaw = FourCC("alaw");
inline constexpr SonorelFormatID kSonorelFormatIMA4 = FourCC("ima4");
inline constexpr SonorelFormatID kSonorelFormatMPEG4AAC = FourCC("aac ");
inline constexpr SonorelFormatID kSonorelFormatMPEG4AAC_HE = FourCC("aach");
inline constexpr SonorelFormatID kSonorelFormatMPEG4AAC_HE_V2 = FourCC("aacp");
inline constexpr SonorelFormatID kSonorelFormatLossless = FourCC("alac");
inline constexpr SonorelFormatID kSonorelFormatFLAC = FourCC("flac");
inline constexpr SonorelFormatID kSonorelFormatAC3 = FourCC("ac-3");
inline constexpr SonorelFormatID kSonorelFormatAMR = FourCC("samr");
inline constexpr SonorelFormatID kSonorelFormatPureVoice = FourCC("Qclp");  // QCELP speech, 8 kHz mono
inline constexpr SonorelFormatID kSonorelFormatMPEGLayer3 = FourCC(".mp3");
inline constexpr SonorelFormatID kSonorelFormatDVAudio = FourCC("dvca");
inline constexpr SonorelFormatID kSonorelFormatMSADPCM = 0x6D730002;      // 'ms', 0, 2
inline constexpr SonorelFormatID kSonorelFormatDVIIntelIMA = 0x6D730011;  // 'ms', 0, 0x11
inline constexpr SonorelFormatID kSonorelFormatMP3InWave = 0x6D730055;    // 'ms', 0, 'U'

// Format flags.
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsFloat = 0x1;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsBigEndian = 0x2;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsSignedInteger = 0x4;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsPacked = 0x8;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsAlignedHigh = 0x10;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsNonInterleaved = 0x20;
inline constexpr SonorelFormatFlags kSonorelFormatFlagIsNonMixable = 0x40;
inline constexpr SonorelFormatFlags kSonorelFormatFlagsNativeEndian =
    std::endian::native == std::endian::big ? kSonorelFormatFlagIsBigEndian : 0;

// The engine's sample format: 32-bit float in this machine's byte order, packed,
// one frame per packet. The big-endian bit follows the machine: the value is 0x0B and
// 0x2B (non-interleaved) on a big-endian machine and 0x09 and 0x29 on this one. Every
// place that means "the canonical flags" uses these names, never the number.
inline constexpr SonorelFormatFlags kSonorelFormatFlagsCanonical =
    kSonorelFormatFlagIsFloat | kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsPacked;
inline constexpr SonorelFormatFlags kSonorelFormatFlagsCanonicalNonInterleaved =
    kSonorelFormatFlagsCanonical | kSonorelFormatFlagIsNonInterleaved;

// Lossless formats ('alac', 'flac') carry their source bit depth in the flags.
inline constexpr SonorelFormatFlags kLosslessSourceBitDepth16 = 1;
inline constexpr SonorelFormatFlags kLosslessSourceBitDepth20 = 2;
inline constexpr SonorelFormatFlags kLosslessSourceBitDepth24 = 3;
inline constexpr SonorelFormatFlags kLosslessSourceBitDepth32 = 4;

// Channel labels.
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Unknown = 0xFFFFFFFF;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Unused = 0;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Left = 1;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Right = 2;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Center = 3;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LFEScreen = 4;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LeftSurround = 5;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RightSurround = 6;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LeftCenter = 7;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RightCenter = 8;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_CenterSurround = 9;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LeftSurroundDirect = 10;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RightSurroundDirect = 11;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_TopCenterSurround = 12;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_VerticalHeightLeft = 13;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_VerticalHeightCenter = 14;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_VerticalHeightRight = 15;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_TopBackLeft = 16;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_TopBackCenter = 17;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_TopBackRight = 18;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RearSurroundLeft = 33;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RearSurroundRight = 34;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LeftWide = 35;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RightWide = 36;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LFE2 = 37;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_LeftTotal = 38;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_RightTotal = 39;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Mono = 42;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_UseCoordinates = 100;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Discrete = 400;
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Discrete_0 = 0x10000;  // + N: discrete channel N
inline constexpr SonorelChannelLabel kSonorelChannelLabel_Discrete_65535 = 0x1FFFF;

// Channel flags: how the coordinates are given.
inline constexpr SonorelChannelFlags kSonorelChannelFlags_RectangularCoordinates = 1;
inline constexpr SonorelChannelFlags kSonorelChannelFlags_SphericalCoordinates = 2;
inline constexpr SonorelChannelFlags kSonorelChannelFlags_Meters = 4;

// Layout tags: the high 16 bits name the layout, the low 16 bits its channel count.
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_UseChannelDescriptions = 0;
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_UseChannelBitmap = 0x10000;
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_Stereo = (101u << 16) | 2;
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_DiscreteInOrder = (147u << 16);
inline constexpr AudioChannelLayoutTag kSonorelChannelLayoutTag_Unknown = 0xFFFF0000;
inline constexpr UInt32 SonorelChannelLayoutTag_GetNumberOfChannels(AudioChannelLayoutTag tag) {
    return tag & 0xFFFF;
}
