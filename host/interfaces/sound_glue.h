// Calls on sound components: the audio decoders (type 'adec', subtype = the format
// they decode) that the audio converter drives, and the get-info and set-info calls of
// the sound manager's components ('sdec' decompressors and their kin).
//
// An audio decoder is initialized with its input stream description, the output (the
// engine's canonical float format, non-interleaved) and the format's configuration (the
// magic cookie), is fed packets with AppendInputData and hands decoded frames out with
// ProduceOutputPackets. An append of no data and no packets marks the end of the input;
// the decoder then hands out what it still holds and answers "at end".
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

// Selectors of 'adec' components.
inline constexpr SInt16 kAudioCodecGetPropertyInfoSelect = 0x01;
inline constexpr SInt16 kAudioCodecGetPropertySelect = 0x02;
inline constexpr SInt16 kAudioCodecSetPropertySelect = 0x03;
inline constexpr SInt16 kAudioCodecInitializeSelect = 0x04;
inline constexpr SInt16 kAudioCodecUninitializeSelect = 0x05;
inline constexpr SInt16 kAudioCodecAppendInputDataSelect = 0x06;
inline constexpr SInt16 kAudioCodecProduceOutputPacketsSelect = 0x07;
inline constexpr SInt16 kAudioCodecResetSelect = 0x08;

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
inline constexpr OSStatus kAudioCodecStateError = kErrStateForbids;        // not now (before Initialize)
inline constexpr OSStatus kAudioCodecUnsupportedFormatError = 0x666D743F;  // 'fmt?'
inline constexpr OSStatus kAudioCodecUnknownPropertyError = kErrPropertyNotSupported;
inline constexpr OSStatus kAudioCodecBadPropertySizeError = kErrPropertySizeMismatch;
inline constexpr OSStatus kAudioCodecBadDataError = kErrCodecBadData;  // a packet that does not decode

inline ComponentResult AudioCodecGetPropertyInfo(ComponentInstance codec, UInt32 propertyID, UInt32* outSize,
                                                 Boolean* outWritable) {
    return CallComponent(codec, kAudioCodecGetPropertyInfoSelect, propertyID, outSize, outWritable);
}
inline ComponentResult AudioCodecGetProperty(ComponentInstance codec, UInt32 propertyID, UInt32* ioSize,
                                             void* value) {
    return CallComponent(codec, kAudioCodecGetPropertySelect, propertyID, ioSize, value);
}
inline ComponentResult AudioCodecSetProperty(ComponentInstance codec, UInt32 propertyID, UInt32 size,
                                             const void* value) {
    return CallComponent(codec, kAudioCodecSetPropertySelect, propertyID, size, value);
}
inline ComponentResult AudioCodecInitialize(ComponentInstance codec, const AudioStreamBasicDescription* input,
                                            const AudioStreamBasicDescription* output, const void* cookie,
                                            UInt32 cookieSize) {
    return CallComponent(codec, kAudioCodecInitializeSelect, input, output, cookie, cookieSize);
}
inline ComponentResult AudioCodecUninitialize(ComponentInstance codec) {
    return CallComponent(codec, kAudioCodecUninitializeSelect);
}
// `data` holds *ioBytes bytes; the packets are described by `descriptions` (offsets from
// `data`) or, when null, follow one another at the input's fixed packet size. On
// return *ioPackets and *ioBytes are what the codec took (all of it or a first part).
inline ComponentResult AudioCodecAppendInputData(ComponentInstance codec, const void* data, UInt32* ioBytes,
                                                 UInt32* ioPackets,
                                                 const AudioStreamPacketDescription* descriptions) {
    return CallComponent(codec, kAudioCodecAppendInputDataSelect, data, ioBytes, ioPackets, descriptions);
}
// Writes up to *ioFrames frames into the buffers (one per channel) and sets *ioFrames
// to the frames written; *outStatus is one of the kAudioCodecProduceOutputPacket codes.
inline ComponentResult AudioCodecProduceOutputPackets(ComponentInstance codec, AudioBufferList* output,
                                                      UInt32* ioFrames, UInt32* outStatus) {
    return CallComponent(codec, kAudioCodecProduceOutputPacketsSelect, output, ioFrames, outStatus);
}
inline ComponentResult AudioCodecReset(ComponentInstance codec) {
    return CallComponent(codec, kAudioCodecResetSelect);
}

// Sound components of the sound manager: information by four-char selector.
using SoundSource = void*;
inline constexpr SInt16 kSoundComponentGetInfoSelect = 0x0106;
inline constexpr SInt16 kSoundComponentSetInfoSelect = 0x0107;
inline constexpr OSType kSoundInfoCompressionInfo = FourCC("cmfa");  // CompressionInfo
inline constexpr OSType kSoundInfoDecompressionParams = FourCC("wave");

inline ComponentResult SoundComponentGetInfo(ComponentInstance ti, SoundSource sourceID, OSType selector,
                                             void* infoPtr) {
    return CallComponent(ti, kSoundComponentGetInfoSelect, sourceID, selector, infoPtr);
}
inline ComponentResult SoundComponentSetInfo(ComponentInstance ti, SoundSource sourceID, OSType selector,
                                             void* infoPtr) {
    return CallComponent(ti, kSoundComponentSetInfoSelect, sourceID, selector, infoPtr);
}
