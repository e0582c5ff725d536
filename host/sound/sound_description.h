// Sound descriptions: the sample descriptions of sound media, kept in handles in their
// stored big-endian form, and the services over them.
//
// Stored layout (byte offsets): size 0, data format 4, reserved 8..13, data reference
// index 14, version 16, revision 18, vendor 20, channels 24, sample size 26,
// compression ID 28, packet size 30, sample rate (16.16) 32. Version 1 adds samples per
// packet 36, bytes per packet 40 (per channel), bytes per frame 44 (one packet of all
// channels), bytes per sample 48. Version 2 (72 bytes) keeps the first 32 bytes (with
// 3, 16, -2, 0 in the channel, sample size, compression and packet size fields) and
// has 65536 at 32, the size of the fixed part 36, the rate as a 64-bit float 40,
// channels 48, 0x7F000000 at 52, bits per channel 56, format flags 60, bytes per packet
// 64 and frames per packet 68. Extension atoms follow the fixed part: either a 'wave'
// atom holding 'frma', 'enda', the codec's configuration and a terminator, or the
// configuration atoms directly, as MPEG-4 files keep them; 'chan' holds the layout.
//
// Every size and count read from a description is checked before it is used: a
// description or extension whose sizes do not fit the handle gives
// kErrBadPublicMovieAtom; a channel count of 0 or above 64 or a rate outside
// 0 < r <= 10 MHz gives kErrParam.
#pragma once

#include <string>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

using SoundDescriptionHandle = Handle;

inline constexpr size_t kSoundDescriptionV0Size = 36;
inline constexpr size_t kSoundDescriptionV1Size = 52;
inline constexpr size_t kSoundDescriptionV2Size = 72;
inline constexpr double kMaxSoundSampleRate = 10000000.0;

// Compression IDs of version 0 and 1 descriptions.
inline constexpr SInt16 kSoundNotCompressed = 0;
inline constexpr SInt16 kSoundFixedCompression = -1;
inline constexpr SInt16 kSoundVariableCompression = -2;

// Stored data formats (the description's data format field).
inline constexpr OSType kSoundFormatRaw = FourCC("raw ");   // 8-bit offset binary
inline constexpr OSType kSoundFormatTwos = FourCC("twos");  // signed big-endian
inline constexpr OSType kSoundFormatSowt = FourCC("sowt");  // signed little-endian
inline constexpr OSType kSoundFormatNone = FourCC("NONE");  // 'raw ' at 8 bits, else 'twos'
inline constexpr OSType kSoundFormatInt24 = FourCC("in24");
inline constexpr OSType kSoundFormatInt32 = FourCC("in32");
inline constexpr OSType kSoundFormatFloat32 = FourCC("fl32");
inline constexpr OSType kSoundFormatFloat64 = FourCC("fl64");
inline constexpr OSType kSoundFormatLPCM = FourCC("lpcm");  // version 2
inline constexpr OSType kSoundFormatMPEG4Audio = FourCC("mp4a");
inline constexpr OSType kSoundFormatFLAC = FourCC("fLaC");
inline constexpr OSType kSoundFormatVDVAudio = FourCC("vdva");
inline constexpr OSType kSoundFormat3to1 = FourCC("ORV3");
inline constexpr OSType kSoundFormat6to1 = FourCC("ORV6");

// Extension atoms.
inline constexpr OSType kSoundExtensionWave = FourCC("wave");
inline constexpr OSType kSoundExtensionFormat = FourCC("frma");
inline constexpr OSType kSoundExtensionEndian = FourCC("enda");
inline constexpr OSType kSoundExtensionEsds = FourCC("esds");
inline constexpr OSType kSoundExtensionChannelLayout = FourCC("chan");
inline constexpr OSType kSoundExtensionALAC = FourCC("alac");
inline constexpr OSType kSoundExtensionFLAC = FourCC("dfLa");
inline constexpr OSType kSoundExtensionAC3 = FourCC("dac3");
inline constexpr OSType kSoundExtensionBitRate = FourCC("brat");          // 4 bytes: bits per second
inline constexpr OSType kSoundExtensionRecommendedRate = FourCC("reco");  // 1 byte: 1, the encoder picks the rate

// Appends the extension (the atom's payload, without its 8-byte header) after the
// fixed part, replacing an existing extension of that type wherever it is (at the top
// or inside 'wave'). The description's size field follows.
VYStatus AddSoundDescriptionExtension(SoundDescriptionHandle description, Handle extension, OSType idType);
// A new handle with the payload of the first extension of that type: the top level
// first, then inside 'wave'. kErrAtomNotFound when there is none.
VYStatus GetSoundDescriptionExtension(SoundDescriptionHandle description, Handle* extension, OSType idType);
VYStatus RemoveSoundDescriptionExtension(SoundDescriptionHandle description, OSType idType);

// Properties of class 'sdes'.
inline constexpr OSType kSoundDescriptionPropertyClass = FourCC("sdes");
inline constexpr OSType kVYSoundDescStoredStreamDescription = FourCC("asbd");
inline constexpr OSType kVYSoundDescDecodeStreamDescription = FourCC("prsd");
inline constexpr OSType kVYSoundDescCodecMagicCookie = FourCC("kuki");
inline constexpr OSType kVYSoundDescChannelLayout = FourCC("clay");
inline constexpr OSType kVYSoundDescDataRate = FourCC("brat");     // UInt32
inline constexpr OSType kVYSoundDescSummaryText = FourCC("smtx");  // BKStringRef

// Properties of class 'audi': the description in words, each a BKStringRef the caller releases.
inline constexpr OSType kSoundDescriptionAudioPropertyClass = FourCC("audi");
inline constexpr OSType kSoundDescriptionText_Format = FourCC("fstr");         // the format service's name
inline constexpr OSType kSoundDescriptionText_ChannelLayout = FourCC("lstr");  // the layout's name
inline constexpr OSType kSoundDescriptionText_SampleRate = FourCC("rstr");     // "44.1 kHz"
inline constexpr OSType kSoundDescriptionText_SampleSize = FourCC("sstr");     // "16-bit Integer", linear PCM only
inline constexpr OSType kSoundDescriptionText_BitRate = FourCC("bstr");        // "128 kbit/s"
inline constexpr OSType kSoundDescriptionText_Summary = FourCC("asum");        // the four above joined

// Component-property style flags of the answers.
inline constexpr UInt32 kSoundDescriptionPropertyReadable = 0x8;
inline constexpr UInt32 kSoundDescriptionPropertyWritable = 0x2;

// 'asbd': the stored stream (40 bytes). 'prsd': the stream the decoder is fed, with
// the rate and channel count it decodes to (SBR doubles the rate, PS makes stereo).
// 'kuki': the codec's configuration as stored (the 'esds', 'alac', 'dfLa' or 'dac3'
// payload; 0 bytes when there is none, and for MPEG audio, which its frame headers
// configure). 'clay': the channel layout of the 'chan' extension; without one, the layout the
// decoder's configuration gives (the default layout of an AAC channel configuration, or of
// an AC-3 coding mode and LFE flag, in the order the host's decoders hand the channels out),
// else 0 bytes; set writes or replaces the 'chan' atom.
// 'brat': the 'brat' extension's rate, else that of packets of one size (bytes x 8 x rate /
// frames per packet), else 0 (packets that vary). 'smtx': the summary, as 'audi'/'asum'.
// 'audi' strings: 'rstr' is "Recommended Sample Rate" when a 'reco' extension holds 1 (or the
// rate is 0); the layout without a 'chan' atom or configuration is that of unmarked audio of
// the channel count; 'sstr' (for other formats than linear PCM) and 'bstr' (without a bit
// rate) are not readable (flags 0, get kErrPropertyNotGettable); 'asum' joins the format, the
// layout, the rate and the sample size (linear PCM) or the bit rate with ", ".
// An unknown class or ID gives kErrPropertyNotSupported; set of a read-only property
// kErrPropertyReadOnly; a buffer smaller than the value kErrPropertySizeMismatch.
VYStatus VYSoundDescriptionGetPropertyInfo(SoundDescriptionHandle description, OSType propertyClass,
                                           OSType propertyID, UInt32* outSize, UInt32* outFlags);
VYStatus VYSoundDescriptionGetProperty(SoundDescriptionHandle description, OSType propertyClass,
                                       OSType propertyID, UInt32 size, void* value, UInt32* outSizeUsed);
VYStatus VYSoundDescriptionSetProperty(SoundDescriptionHandle description, OSType propertyClass,
                                       OSType propertyID, UInt32 size, const void* value);

// The bit rate and the words of the properties above, for callers inside the host.
VYStatus SoundDescriptionBitRate(SoundDescriptionHandle description, UInt32* outBitRate);
VYStatus SoundDescriptionText(SoundDescriptionHandle description, OSType textID, std::string* out);

// Conversion kinds of VYConvertSoundDescription and description kinds of VYSoundDescriptionCreate.
inline constexpr OSType kSoundDescriptionKind = FourCC("sdny");   // a description of any version
inline constexpr OSType kStreamDescriptionKind = FourCC("asbd");  // the 40-byte stream record
inline constexpr OSType kMagicCookieKind = FourCC("mgck");        // the cookie, as a handle
inline constexpr OSType kSoundDescriptionKindVersion1 = FourCC("sdv1");
inline constexpr OSType kSoundDescriptionKindVersion2 = FourCC("sdv2");
inline constexpr OSType kSoundDescriptionKindLowest = FourCC("sdlo");  // the lowest version that can tell it
inline constexpr OSType kSoundDescriptionKindMovieAny = FourCC("mvny");
inline constexpr OSType kSoundDescriptionKindMovieLowest = FourCC("mvlo");
inline constexpr OSType kSoundDescriptionKindMovieVersion2 = FourCC("mvv2");

// Converts the description that `input` points at (a SoundDescriptionHandle, inputSize its size):
//   'asbd': into its stored stream description; *ioOutputSize at least 40, back as 40;
//   'sdv1', 'sdv2', 'sdlo' (and the movie kinds 'mvny', 'mvlo', 'mvv2'): `output` points at a
//     SoundDescriptionHandle that receives a new description of that version, made from the
//     stream description, with the extensions of the input kept as they are;
//   'mgck': `output` points at a Handle that receives the magic cookie (0 bytes for none).
// For the handle kinds *ioOutputSize is at least the size of a handle and comes back as it.
VYStatus VYConvertSoundDescription(const void* input, void* output, OSType inputKind, OSType outputKind,
                                   UInt32 inputSize, UInt32* ioOutputSize);

// A new stored description of a stream, with its channel layout (null or size 0 for none: a 'chan'
// extension otherwise) and magic cookie (kept in the format's configuration atom: 'esds' for AAC,
// 'alac', 'dfLa', 'dac3', the wave header of the WAVE formats). Kinds:
//   'sdv1': version 1; kErrFormatUnsupported when version 1 cannot tell the stream (more than two
//     channels, a rate from 65536 Hz, linear PCM that is not interleaved, packed and 8, 16, 24, 32
//     or 64 bits wide);
//   'sdv2', 'mvv2': version 2;
//   'sdlo', 'sdny', 'mvlo', 'mvny': the lowest version that can tell it: 0 for 8-bit unsigned ('raw
//     '), big-endian signed 8 or 16-bit ('twos'), little-endian signed 8 or 16-bit ('sowt'), mu-law, A-law and
//     the 3:1 and 6:1 types; 1 for other linear PCM ('in24', 'in32', 'fl32', 'fl64', with an 'enda'
//     extension when little-endian) and compressed formats; else 2.
// Linear PCM in version 0 and 1 is named by those codes; AAC (plain, HE and HE v2) as 'mp4a', FLAC
// as 'fLaC'; other formats by their format ID. kErrParam for a rate outside 0 < r <= 10 MHz, a
// channel count of 0 or above 64, or a layout that does not check out.
VYStatus VYSoundDescriptionCreate(const AudioStreamBasicDescription* format, const AudioChannelLayout* layout,
                                  UInt32 layoutSize, const void* cookie, UInt32 cookieSize, OSType kind,
                                  SoundDescriptionHandle* description);

// The stream descriptions of a stored description, for callers inside the host.
VYStatus SoundDescriptionStreamFormats(SoundDescriptionHandle description,
                                       AudioStreamBasicDescription* stored,
                                       AudioStreamBasicDescription* decoded);
