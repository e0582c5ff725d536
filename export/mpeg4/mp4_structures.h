// MPEG-4 structures the export engine, the MPEG-4 exporter and the atom translators share: the
// elementary stream descriptor ('esds') with its record, reader and writer and the operations on
// the descriptions that carry it; the MPEG-4 visual configuration headers ('mp4v'): their
// extraction, the stream's header and trailer bytes, the profile-and-level check of a picture size
// and the parser that finds the picture size and reports what cannot be decoded; the H.264 ('avc1')
// sample entries in both directions with the colour and aspect the H.264 decompressor derives, the
// best frame rate of an H.264 level and the H.264 and MPEG-4 visual compressor settings; and the
// MPEG-4 audio sample entries in both directions.
//
// Descriptions, entries and atoms stay in their stored big-endian form; every size read from them
// is checked against the handle that holds them before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/icm/image_description.h"
#include "host/movies/movie_errors.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

// ---- ES descriptor -------------------------------------------------------------------------

// The in-memory form of an ES descriptor (our own record, native order).
struct ESDescriptorRecord {
    UInt16 esID;
    UInt16 flags;                 // 0x80 stream dependence, 0x40 URL, 0x20 OCR stream; low 5 bits: priority
    UInt8 objectTypeIndication;
    UInt8 streamType;             // stream type (6 bits), upstream, reserved, as one byte
    UInt32 bufferSizeDB;          // 24 bits used
    UInt32 maxBitrate;
    UInt32 avgBitrate;
    Handle decoderSpecificInfo;   // owned by the record's user; the reader makes a new one
    UInt8 slPredefined;
};

inline constexpr VYStatus kErrESDescriptorMalformed = -1;  // what the reader and writer answer
inline constexpr UInt32 kESDescriptorMaxSize = 0x0FFFFFFF;  // the largest size four 7-bit groups hold
inline constexpr UInt16 kESFlagStreamDependence = 0x80;
inline constexpr UInt16 kESFlagURL = 0x40;
inline constexpr UInt16 kESFlagOCRStream = 0x20;
inline constexpr UInt16 kESPriorityMask = 0x1F;
inline constexpr UInt16 kESLowerPriority = 16;
inline constexpr UInt8 kESStreamTypeAudio = 0x15;
inline constexpr UInt8 kESStreamTypeVisual = 0x11;
inline constexpr OSType kEsdsAtomType = FourCC("esds");
inline constexpr size_t kEsdsHeaderSize = 12;  // size, 'esds', version and flags
inline constexpr size_t kAudioSampleEntrySize = 36;

// Parses an ES descriptor (tag 3 with its decoder configuration, decoder specific info and SL
// configuration) from `length` bytes. kErrNone with every field and a new handle of the decoder
// specific info in the record; kErrESDescriptorMalformed otherwise (no handle is left behind).
VYStatus rReadES_Descriptor(const void* bytes, size_t length, ESDescriptorRecord* record);
// Writes the record in the smallest size encodings, no optional fields, an SL configuration of
// size 1. kErrESDescriptorMalformed when a size passes kESDescriptorMaxSize or the buffer is too
// small. *written (when given) gets the bytes used.
VYStatus rWriteES_Descriptor(const ESDescriptorRecord* record, void* buffer, size_t capacity,
                             size_t* written = nullptr);
// The bytes rWriteES_Descriptor takes for a decoder specific info of that size; 0 past the limit.
size_t ESDescriptorWrittenSize(size_t decoderSpecificInfoSize);
// 1 to 4 bytes of a descriptor's size field; 0 past kESDescriptorMaxSize.
size_t ESDescriptorSizeFieldLength(size_t size);

void ISOUtils_InitAudioESD(ESDescriptorRecord* record, UInt8 objectType);
void ISOUtils_InitVideoESD(ESDescriptorRecord* record, UInt8 objectType);

// Audio sample entries: a 36-byte entry with the 'esds' atom right after it.
VYStatus ISOUtils_AddAudioESD(Handle entry, const ESDescriptorRecord* record);
VYStatus ISOUtils_GetAudioESD(Handle entry, ESDescriptorRecord* record);
UInt8 ISOUtils_GetAudioObjectType(Handle entry);
VYStatus ISOUtils_GetAudioDecoderSpecificInfo(Handle entry, Handle info);
VYStatus ISOUtils_GetAudioDecoderSpecificInfoAndDecoderConfigDescParams(Handle entry, Handle info,
                                                                     UInt32* averageBitRate,
                                                                     UInt32* maximumBitRate, UInt32* bufferSize);
VYStatus ISOUtils_AddAudioDecoderSpecificInfo(Handle entry, UInt8 objectType, Handle info, Boolean lowerPriority);
VYStatus ISOUtils_AddAudioDecoderSpecificInfoAndDecoderConfigDescParams(Handle entry, UInt8 objectType,
                                                                     Handle info, UInt32 averageBitRate,
                                                                     UInt32 maximumBitRate, UInt32 bufferSize,
                                                                     Boolean lowerPriority);
VYStatus ISOUtils_AdjustAudioESDStreamPriority(Handle entry);

// Image descriptions: the 'esds' extension (version and flags, then the descriptor).
VYStatus ISOUtils_AddVideoESD(ImageDescriptionHandle description, const ESDescriptorRecord* record);
VYStatus ISOUtils_GetVideoESD(ImageDescriptionHandle description, ESDescriptorRecord* record);
VYStatus ISOUtils_GetImaeDescriptionESD(ImageDescriptionHandle description, ESDescriptorRecord* record);
VYStatus ISOUtils_GetVideoDecoderSpecificInfo(ImageDescriptionHandle description, Handle info);
VYStatus ISOUtils_GetVideoDecoderSpecificInfoAndDecoderConfigDescParams(ImageDescriptionHandle description,
                                                                     Handle info, UInt32* averageBitRate,
                                                                     UInt32* maximumBitRate, UInt32* bufferSize);
VYStatus ISOUtils_AddVideoDecoderSpecificInfo(ImageDescriptionHandle description, UInt8 objectType, Handle info,
                                           Boolean lowerPriority);
VYStatus ISOUtils_AddVideoDecoderSpecificInfoAndDecoderConfigDescParams(ImageDescriptionHandle description,
                                                                     UInt8 objectType, Handle info,
                                                                     UInt32 averageBitRate, UInt32 maximumBitRate,
                                                                     UInt32 bufferSize, Boolean lowerPriority);
VYStatus ISOUtils_AdjustVideoESDStreamPriority(ImageDescriptionHandle description);

// ---- MPEG-4 visual --------------------------------------------------------------------------

inline constexpr OSType kMP4VCodecType = FourCC("mp4v");

// A new handle with the decoder specific info of the 'esds' extension (empty when there is none);
// its size to *size. The handle goes to *headers when given, else it is freed. kErrParam for a
// description that is not 'mp4v'.
VYStatus getMP4VHeaders(ImageDescriptionHandle description, Handle* headers, SInt32* size);
// A 4-byte handle holding the visual object sequence end code 00 00 01 B1.
VYStatus getMP4VTrailers(ImageDescriptionHandle description, Handle* trailers, SInt32* size);
// The decoder specific info into `info` (resized); kErrNone but for a null handle (kErrParam).
VYStatus MP4V_GetDecoderSpecificInfo(ImageDescriptionHandle description, Handle info);
// The profile-and-level indication a picture size, frame rate (16.16) and data rate (kbit/s) fit,
// starting at `profileLevel`, among the rows not excluded by `excludedMask`; 0 when none. A level of
// 0 gives the first row that fits.
UInt8 MP4VCheckImageSizeForProfileLevel(UInt8 profileLevel, SInt32 width, SInt32 height, Fixed frameRate,
                                        SInt32 dataRate, UInt32 excludedMask);

// The codes the visual parser reports to the movie error list.
inline constexpr VYStatus kMP4VReportHeaderData = -1;         // header data ended or malformed
inline constexpr VYStatus kMP4VReportUnsupportedTool = -3;    // followed by the tool's code
inline constexpr VYStatus kMP4VReportNotVideo = -4;
inline constexpr VYStatus kMP4VReportShortHeader = -5;
inline constexpr VYStatus kMP4VReportInvalidHeader = -6;
inline constexpr VYStatus kMP4VReportFineGranularity = -7;
inline constexpr VYStatus kMP4VReportShape = -8;
inline constexpr VYStatus kMP4VReportInterlaced = -9;
inline constexpr VYStatus kMP4VReportOBMC = -10;
inline constexpr VYStatus kMP4VReportSprite = -11;
inline constexpr VYStatus kMP4VReportSADCT = -12;
inline constexpr VYStatus kMP4VReportNot8Bit = -13;
inline constexpr VYStatus kMP4VReportMPEGQuant = -14;
inline constexpr VYStatus kMP4VReportNewPred = -15;
inline constexpr VYStatus kMP4VReportReducedResolution = -16;
inline constexpr VYStatus kMP4VReportScalability = -17;
inline constexpr VYStatus kMP4VReportProfileLevel = -18;
inline constexpr VYStatus kMP4VReportSignalType = -19;
inline constexpr VYStatus kMP4VReportLayerVersion = -20;

// The host's movie error call, called directly.
inline VYStatus WeakVYAddMovieError(SInt32 flags, VYMovieErrorTarget target, VYStatus code, SInt32 reserved) {
    return VYAddMovieError(flags, target, code, reserved);
}

// A big-endian bit reader over a block: most significant bit first, a 32-bit word loaded at a time;
// reads past the block's end give zero bits.
struct BitBuffer {
    const UInt8* start;
    size_t length;
    const UInt8* next;     // the next word to load
    const UInt8* end;
    UInt32 word;           // the current word, its unread bits at the top
    UInt32 bitsLeft;       // unread bits of `word`
    UInt64 consumed;       // bits read so far
};
void BitBuffer_Init(BitBuffer* buffer, const void* data, size_t length);
UInt32 BitBuffer_GetBits(BitBuffer* buffer, UInt32 count);  // count 0 to 32
UInt32 BitBuffer_PeekBits(BitBuffer* buffer, UInt32 count);
void BitBuffer_SkipBits(BitBuffer* buffer, UInt64 count);
// Skips to the next byte boundary.
void BitBuffer_ByteAlign(BitBuffer* buffer);
// Bits not yet read.
UInt64 BitBuffer_BitsLeft(const BitBuffer* buffer);

// The decoder specific info of the description's first 'esds' extension into `info` (resized).
// kErrInvalidMovie for a malformed descriptor, after reporting -1 and -6 to the target (when one
// is given); the extension query's and memory statuses as they are.
VYStatus MP4GetVideoDecoderSpecificInfo(ImageDescriptionHandle description, Handle info,
                                        VYMovieErrorTarget errorTarget);
// The video object layer's width and height from a block of visual configuration headers.
// kErrInvalidMovie after reporting the reason.
VYStatus MP4VParseVisualHeaders(Handle headers, VYMovieErrorTarget errorTarget, UInt32* width, UInt32* height);
// The same parse, with what else it read on the way, for tools that show it.
struct MP4VVisualHeaderInfo {
    UInt32 profileLevel;      // of the visual object sequence; 0 without one
    UInt32 aspectRatioInfo;   // of the video object layer; 15: parWidth:parHeight
    UInt32 parWidth, parHeight;
    UInt32 verid;             // the layer's version (1 without an identifier; 0 when no layer was read)
    Boolean hasSize;          // a rectangular layer's size was read
    UInt32 width, height;
};
VYStatus MP4VParseVisualHeadersInfo(Handle headers, VYMovieErrorTarget errorTarget, MP4VVisualHeaderInfo* info);

// ---- H.264 sample entries and compressor settings ---------------------------------------------

inline constexpr OSType kAVCSampleEntryType = FourCC("avc1");
inline constexpr OSType kAVCSampleEntryTypeJvt3 = FourCC("Jvt3");

VYStatus AVCUtilsVerifyAVCSampleEntryType(OSType type, Boolean* isAVC);
VYStatus AVCUtilsVerifyAVCSampleEntry(Handle entry, Boolean* isAVC);
VYStatus AVCUtilsVerifyImageDescriptionType(OSType type, Boolean* isAVC);
VYStatus AVCUtilsVerifyImageDescription(ImageDescriptionHandle description, Boolean* isAVC);
// A new 'avc1' sample entry of the description (the caller owns it): the 86-byte header, then the
// 'avcC' (required), 'uuid', 'pasp' and 'clap' extensions as atoms.
VYStatus AVCUtilsMapImageDescriptionToAVCSampleEntry(ImageDescriptionHandle description, Handle* entry);
// A new image description of an 'avc1' or 'Jvt3' entry (the caller owns it), with 'colr' and
// 'pasp' derived from its 'avcC'.
VYStatus AVCUtilsMapAVCSampleEntryToImageDescription(Handle entry, ImageDescriptionHandle* description);
// Appends extension `extensionType` number `index` to `destination` as an atom of `atomType`.
VYStatus AVCUtilsTransferImageDescriptionExtension(ImageDescriptionHandle description, Handle destination,
                                                   OSType extensionType, OSType atomType, long index,
                                                   UInt32* atomSize);
// Adds 'colr' (and 'pasp' when there is none) from the H.264 decompressor's reading of 'avcC'.
VYStatus AVCUtilsConvertCodecConfigurations(ImageDescriptionHandle description);
// The largest frame rate (16.16) an H.264 level allows for the picture size; 0 when it does not fit.
Fixed AVCUtilsCalculateBestFrameRate(UInt32 level, UInt32 width, UInt32 height);
inline constexpr UInt32 kAVCLevel1b = 0x1000B;
VYStatus AVCCodecManufactureSettingsExtended(UInt32 profile, UInt32 level, SInt32 usage, Handle* settings);
VYStatus AVCCodecManufactureSettings(UInt32 profile, Handle* settings);

// The MPEG-4 visual compressor's options, each stored when its bit of `flags` is set.
struct MP4VCodecOptions {
    UInt8 profile;               // 0x01 'prof'
    UInt8 profileLevel;          // 0x02 'm4pl'
    UInt8 mode;                  // 0x04 'mode'
    UInt8 resyncMarker;          // 0x08 'rsmk'
    UInt32 maxPacketDuration;    // 0x10 'pdur'
    UInt32 maxPacketSize;        // 0x20 'psiz'
    float dataRateLimit;       // 0x40 'drlm', with the next
    UInt32 dataRateLimitWindow;
    UInt32 bufferLimit;          // 0x80 'cblm', with the next
    UInt32 bufferLimitWindow;
    float relax;                 // 0x100 'rlax'
    UInt8 drop;                  // 0x200 'drop'
};
VYStatus MP4VCodecManufactureSettings(const MP4VCodecOptions* options, UInt32 flags, VYAtomContainer* container);

// ---- MPEG-4 audio sample entries ------------------------------------------------------------

inline constexpr VYStatus kErrUnsupportedDataFormat = FourCC("!dat");

VYStatus MP4UtilsMapSoundDescriptionToAudioSampleEntry(SoundDescriptionHandle description, Handle* entry);
VYStatus MP4UtilsMapAudioSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description);
VYStatus MP4UtilsMapMP4AAudioSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description);
VYStatus MP4UtilsMapALACSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description);
VYStatus MP4UtilsMapAC3SampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description);
VYStatus IsALACSampleEntry(Handle entry, Boolean* isALAC);
VYStatus IsAC3SampleEntry(Handle entry, Boolean* isAC3);
// The first atom of `type` in a list of `length` bytes, or null.
const UInt8* FindAtomInAtomList(const void* list, size_t length, OSType type);
Boolean IsPCMSoundFormat(OSType format);

// Counts through the host's sound compression information (its samples per packet and bytes per
// frame), in unsigned 32 bits, each division made before the multiplication; a zero divisor gives 0.
UInt32 CompressionInfoSamplesToBytes(UInt32 samples, const CompressionInfo* info);
UInt32 CompressionInfoBytesToSamples(UInt32 bytes, const CompressionInfo* info);
UInt32 CompressionInfoSamplesToPackets(UInt32 samples, const CompressionInfo* info);
UInt32 CompressionInfoPacketsToSamples(UInt32 packets, const CompressionInfo* info);
