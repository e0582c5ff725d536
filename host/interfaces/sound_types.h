// The component types, flags, properties, statuses and records of sound components: the
// audio decoders ('adec') and the sound manager's components; the selectors and wrappers
// are in sound_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

inline constexpr OSType kAudioDecoderComponentType = FourCC("adec");
inline constexpr OSType kAudioEncoderComponentType = FourCC("aenc");
inline constexpr OSType kSoundDecompressorComponentType = FourCC("sdec");
inline constexpr OSType kSoundCompressorComponentType = FourCC("scom");
// A sound compressor's or decompressor's component flag: it hands on stereo as well as mono.
inline constexpr UInt32 kSoundComponentStereoFlag = 0x800;

// Component flags of audio codecs.
inline constexpr UInt32 kSonorelCodecComponentThreadSafe = 0x10000000;  // decodes on any thread
inline constexpr UInt32 kSonorelCodecComponentMissing = 0x20000000;     // registered but not installed

// What ProduceOutputPackets reports beside its status.
inline constexpr UInt32 kSonorelCodecProduceOutputPacketFailure = 1;
inline constexpr UInt32 kSonorelCodecProduceOutputPacketSuccess = 2;  // the frames asked for were written
inline constexpr UInt32 kSonorelCodecProduceOutputPacketNeedsMoreInputData = 4;
inline constexpr UInt32 kSonorelCodecProduceOutputPacketAtEOF = 5;

// Properties of audio codecs.
inline constexpr UInt32 kSonorelCodecPropertyPrimeInfo = FourCC("prim");  // SonorelConverterPrimeInfo
inline constexpr UInt32 kSonorelCodecPropertyRequiresPacketDescription = FourCC("pakd");  // UInt32
inline constexpr UInt32 kSonorelCodecPropertyAC3PassThrough = FourCC("pac3");             // UInt32
inline constexpr UInt32 kSonorelCodecPropertyMaximumFramesPerPacket = FourCC("mfpk");     // UInt32
// Of encoders: frames per packet, the largest packet, the quality (0..0x7F), the bit rate
// (bits per second), the configuration a decoder needs (bytes), the sample rates it takes
// (SonorelValueRange records).
inline constexpr UInt32 kSonorelCodecPropertyPacketFrameSize = FourCC("pakf");             // UInt32
inline constexpr UInt32 kSonorelCodecPropertyMaximumPacketByteSize = FourCC("xops");       // UInt32
inline constexpr UInt32 kSonorelCodecPropertyQuality = FourCC("cdqu");                     // UInt32
inline constexpr UInt32 kSonorelCodecPropertyCurrentTargetBitRate = FourCC("brat");        // UInt32
inline constexpr UInt32 kSonorelCodecPropertyMagicCookie = FourCC("kuki");                 // bytes
inline constexpr UInt32 kSonorelCodecPropertyAvailableSampleRates = FourCC("aesr");        // SonorelValueRange[]

// Statuses of audio codecs: the host's own codes.
inline constexpr VYStatus kSonorelCodecStateError = kErrStateForbids;  // not now (before Initialize)
inline constexpr VYStatus kSonorelCodecUnsupportedFormatError = FourCC("fmt?");
inline constexpr VYStatus kSonorelCodecUnknownPropertyError = kErrPropertyNotSupported;
inline constexpr VYStatus kSonorelCodecBadPropertySizeError = kErrPropertySizeMismatch;
inline constexpr VYStatus kSonorelCodecBadDataError = kErrCodecBadData;  // a packet that does not decode

// Sound components of the sound manager: information by four-char selector.
using SoundSource = void*;
inline constexpr OSType kSoundInfoCompressionInfo = FourCC("cmfa");  // CompressionInfo
inline constexpr OSType kSoundInfoDecompressionParams = FourCC("wave");
inline constexpr OSType kSoundInfoCompressionParams = FourCC("evaw");  // a compressor's 'wave'
inline constexpr OSType kSoundInfoSampleRate = FourCC("cprt");         // UnsignedFixed
inline constexpr OSType kSoundInfoChannelCount = FourCC("cpct");       // SInt16
inline constexpr OSType kSoundInfoOptionsDialog = FourCC("optd");      // SInt16: has one / run it
inline constexpr OSType kSoundInfoRateList = FourCC("crtl");           // SoundInfoRateList
inline constexpr OSType kSoundInfoOutputRate = FourCC("cort");         // UnsignedFixed

// The rates a compressor codes ('crtl'): a count (0: any rate) and a handle of UnsignedFixed
// rates the caller disposes.
struct SoundInfoRateList {
    SInt16 count;
    Handle rates;
};

// Compressed formats of sound components (the linear ones are in host/sound/sound_description.h).
inline constexpr OSType kSoundFormatMSADPCM = kSonorelFormatMSADPCM;       // 'ms' 0 2
inline constexpr OSType kSoundFormatIMAADPCM = kSonorelFormatDVIIntelIMA;  // 'ms' 0 0x11
inline constexpr OSType kSoundFormatMP3InWave = kSonorelFormatMP3InWave;   // 'ms' 0 'U'
inline constexpr OSType kSoundFormatMP3 = FourCC(".mp3");
inline constexpr OSType kSoundFormatDV = FourCC("dvca");
inline constexpr OSType kSoundFormatQDesign1 = FourCC("QDMC");
inline constexpr OSType kSoundFormatQDesign2 = FourCC("QDM2");

// The record sound components hand each other (native byte order in memory).
struct SoundComponentData {
    UInt32 flags;   // kExtendedSoundData, kSoundDataFromEnd; other bits passed on
    OSType format;  // 'twos', 'raw ' or a compressed format
    SInt16 numChannels;
    SInt16 sampleSize;  // bits per decoded sample
    UnsignedFixed sampleRate;
    SInt32 sampleCount;  // sample frames the buffer holds or yields; 0: the source is exhausted
    UInt8* buffer;
    SInt32 reserved;
};
using SoundComponentDataPtr = SoundComponentData*;

inline constexpr UInt32 kExtendedSoundData = 0x4000;  // the record is an ExtendedSoundComponentData
inline constexpr UInt32 kSoundDataFromEnd = 0x10000;  // take the buffer's packets from its end
inline constexpr SInt32 kExtendedSoundBufferSizeValid = 2;

// The record with the bytes its buffer holds, when extendedFlags has kExtendedSoundBufferSizeValid.
struct ExtendedSoundComponentData {
    SoundComponentData desc;
    SInt32 recordSize;  // sizeof(ExtendedSoundComponentData)
    SInt32 extendedFlags;
    SInt32 bufferSize;
};

// The valid byte count of a record's buffer, or -1 when the record does not say.
inline SInt32 SoundDataBufferSize(const SoundComponentData* data) {
    if (!data || !(data->flags & kExtendedSoundData)) return -1;
    const auto* ext = reinterpret_cast<const ExtendedSoundComponentData*>(data);
    return (ext->extendedFlags & kExtendedSoundBufferSizeValid) ? ext->bufferSize : -1;
}

// The sound manager's play request, handed to a mixer source with PlaySourceBuffer: its sound
// data, rate multiplier and 8.8 volumes, and the routines the mixer calls for the next buffer
// (more: a variable-packet source's; completion: every source's) with a pointer to the block
// pointer; each answers true when it put a new buffer in the block. Native in memory.
struct SoundParamBlock;
using SoundParamBlockPtr = SoundParamBlock*;
using SoundParamProcPtr = Boolean (*)(SoundParamBlockPtr* pb);

struct SoundParamBlock {
    SInt32 recordSize;  // sizeof(ExtendedSoundParamBlock) when extended
    SoundComponentData desc;
    UnsignedFixed rateMultiplier;
    UInt16 leftVolume;   // 8.8
    UInt16 rightVolume;  // 8.8
    SInt32 quality;
    ComponentInstance filter;
    SoundParamProcPtr moreRtn;
    SoundParamProcPtr completionRtn;
    void* refCon;
    SInt16 result;
};

inline constexpr SInt32 kExtendedSoundFrameSizesValid = 4;      // frameSizesArray holds frameCount sizes

struct ExtendedSoundParamBlock {
    SoundParamBlock pb;
    SInt16 reserved;
    SInt32 extendedFlags;
    SInt32 bufferSize;
    SInt32 frameCount;
    SInt32* frameSizesArray;
    SInt32 commonFrameSize;
    void* extensionsPtr;
    SInt32 extensionsSize;
    UInt32 bufferFlags;
    UInt32 bufferFlagsMask;
};

// A sound compressor's component flags: the sample forms it takes from its source.
inline constexpr UInt32 kSoundCompressor8BitRawIn = 1 << 0;
inline constexpr UInt32 kSoundCompressor8BitTwosIn = 1 << 1;
inline constexpr UInt32 kSoundCompressor16BitIn = 1 << 2;
