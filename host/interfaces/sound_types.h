// The component types, flags, properties, statuses and records of sound components: the
// audio decoders ('adec') and the sound manager's components; the selectors and wrappers
// are in sound_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

inline constexpr OSType kAudioDecoderComponentType = FourCC("adec");
inline constexpr OSType kSoundDecompressorComponentType = FourCC("sdec");
inline constexpr OSType kSoundCompressorComponentType = FourCC("scom");

// Component flags of audio codecs.
inline constexpr UInt32 kAudioCodecComponentThreadSafe = 0x10000000;  // decodes on any thread
inline constexpr UInt32 kAudioCodecComponentMissing = 0x20000000;     // registered but not installed

// What ProduceOutputPackets reports beside its status.
inline constexpr UInt32 kAudioCodecProduceOutputPacketFailure = 1;
inline constexpr UInt32 kAudioCodecProduceOutputPacketSuccess = 2;  // the frames asked for were written
inline constexpr UInt32 kAudioCodecProduceOutputPacketNeedsMoreInputData = 4;
inline constexpr UInt32 kAudioCodecProduceOutputPacketAtEOF = 5;

// Properties of audio codecs.
inline constexpr UInt32 kAudioCodecPropertyPrimeInfo = FourCC("prim");  // AudioConverterPrimeInfo
inline constexpr UInt32 kAudioCodecPropertyRequiresPacketDescription = FourCC("pakd");  // UInt32
inline constexpr UInt32 kAudioCodecPropertyAC3PassThrough = FourCC("pac3");             // UInt32
inline constexpr UInt32 kAudioCodecPropertyMaximumFramesPerPacket = FourCC("mfpk");     // UInt32

// Statuses of audio codecs: the host's own codes.
inline constexpr OSStatus kAudioCodecStateError = kErrStateForbids;  // not now (before Initialize)
inline constexpr OSStatus kAudioCodecUnsupportedFormatError = FourCC("fmt?");
inline constexpr OSStatus kAudioCodecUnknownPropertyError = kErrPropertyNotSupported;
inline constexpr OSStatus kAudioCodecBadPropertySizeError = kErrPropertySizeMismatch;
inline constexpr OSStatus kAudioCodecBadDataError = kErrCodecBadData;  // a packet that does not decode

// Sound components of the sound manager: information by four-char selector.
using SoundSource = void*;
inline constexpr OSType kSoundInfoCompressionInfo = FourCC("cmfa");  // CompressionInfo
inline constexpr OSType kSoundInfoDecompressionParams = FourCC("wave");
