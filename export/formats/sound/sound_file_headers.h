// Headers of the sound files the exporters write: AU (".snd"), WAVE and AIFF / AIFF-C, each written
// through a data handler at a file offset that the writer advances to the first byte of sample
// data. The parameter writers take the format values one by one; the V2 writers take them from a
// stored version-2 sound description (64-bit rate, 32-bit channel count, bits per channel, format
// flags, bytes per packet).
//
// Protocol: write the header once with data size 0 and frame count 0, then the samples, then call
// the same writer again at the header's start with the true sizes; a header's length depends only
// on the format and on the description's extensions, so the second one covers the first exactly.
// After AIFF samples of odd length the exporter writes one zero pad byte (the form size counts it).
//
// Layouts (big-endian unless LE):
//   AU, 24 bytes: ".snd", 24, data size, encoding, rate, channels.
//   WAVE, 44 bytes: 'RIFF' size(LE) 'WAVE' 'fmt ' 16(LE) tag 1, channels, rate, byte rate, block
//     align, bits (LE) 'data' size(LE).
//   AIFF: 'FORM' size 'AIFF'|'AIFC'; AIFF-C 'FVER' 4 0xA2805140; 'COMM' size, channels, frames,
//     bits, 80-bit rate [, compression type, name as a length-prefixed string padded to even];
//     'wave' (decompression parameters) and, V2 only, 'CHAN' (the layout), each padded to even
//     with its first byte; 'SSND' data size + 8, 0, 0.
//
// Sizes are 64-bit in: a data size whose header fields (AU data size, RIFF size, form size) cannot
// hold it gives kErrValueTooLargeFor32 and writes nothing. Rates round to whole Hz: (rate +
// 0x8000) >> 16 for 16.16, + 0.5 truncated for the 64-bit rate.
// Statuses: the data handler's write status; kErrParam for a format the file cannot carry (AU) or
// a description that is not of version 2 (V2 writers). The AIFF writers stop at the first failed
// write; the offset has moved past every piece tried, the failed one included.
#pragma once

#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/sound/sound_description.h"

inline constexpr UInt32 kAuFileHeaderSize = 24;
inline constexpr UInt32 kWAVHeaderSize = 44;
inline constexpr UInt32 kAIFCVersion1 = 0xA2805140;
inline constexpr SInt16 kSndBaseNote = 60;  // middle C, the note sampled sound plays at its own rate

// The encodings of an AU file's header.
inline constexpr UInt32 kAuFileMuLaw8 = 1;
inline constexpr UInt32 kAuFileLinear8 = 2;
inline constexpr UInt32 kAuFileLinear16 = 3;
inline constexpr UInt32 kAuFileLinear24 = 4;
inline constexpr UInt32 kAuFileLinear32 = 5;
inline constexpr UInt32 kAuFileFloat32 = 6;
inline constexpr UInt32 kAuFileFloat64 = 7;
inline constexpr UInt32 kAuFileALaw8 = 27;

// Writes the 10-byte IEEE 754 extended (80-bit) form of `value`, as AIFF's 'COMM' holds rates.
void StoreExtended80(uint8_t* out, double value);

// `frameCount` is used only by rSetupAIFFHeader, for a compressed format the host does not know.
VYStatus SetupAUHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                    OSType format, SInt64 dataSize, SInt32 frameCount);
VYStatus SetupWAVHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                     OSType format, SInt64 dataSize, SInt32 frameCount);
// `decompressionParams`: the 'wave' data of a compressed format, or null; written as a 'wave'
// chunk whenever given, and handed to the format's decompressor for its packet shape.
VYStatus rSetupAIFFHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                       OSType format, SInt64 dataSize, SInt32 frameCount, Handle decompressionParams);

VYStatus SetupAUHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize);
VYStatus SetupWAVHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize);
VYStatus SetupAIFFHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize);

// The header of a format-1 'snd ' resource (the host's SetupSndHeader, base note 60) in `sound`
// for a description of any version, taken as version 1: channels, 16.16 rate, sample size and
// format. With a byte count of 0 the handle is cut to the header's length. A format the sound
// manager does not know (kErrSoundInvalidCompression) is no failure with a byte count of 0; with
// bytes but no frames it is returned; with both, the compressed header gets the frame count, the
// format, compression ID -1 and the sample size, and the call succeeds. A byte count past 32 bits
// gives kErrValueTooLargeFor32 and the handle is left alone. `headerLength` may be null.
VYStatus SetupSndHeaderV2(Handle sound, SoundDescriptionHandle description, SInt64 byteCount, SInt32 frameCount,
                       SInt16* headerLength);
