// The TIFF compressor's instance record and routines: Open, Close, PreCompress, GetMaxCompressionSize,
// BandCompress and the Exif directory call (tiff_compress_band.cpp); the directories, their layout and the
// header writer (tiff_compress_directory.cpp); the strip writers, the PackBits packer and the output cursor
// (tiff_compress_strips.cpp); the settings, their text and the settings dialog (tiff_compress_settings.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr SInt16 kTIFFSettingsID = -19116;         // dialog, item list and 'STR#' of the settings
inline constexpr SInt16 kTIFFCompressionMenuID = -19116;  // the compression pop-up's menu
inline constexpr SInt16 kTIFFCompressorInfoID = -19092;

// Depth codes that are four-char pixel formats.
inline constexpr uint32_t kTIFFDepthB16G = FourCC("b16g");
inline constexpr uint32_t kTIFFDepthB32A = FourCC("b32a");
inline constexpr uint32_t kTIFFDepthB48R = FourCC("b48r");
inline constexpr uint32_t kTIFFDepthB64A = FourCC("b64a");

// The alpha mode of the metadata that makes ExtraSamples associated alpha (1).
inline constexpr uint32_t kTIFFAssociatedAlphaMode = 258;

// Bytes of header and directories the writer can need beyond the strips, before metadata, profile and
// thumbnails.
inline constexpr uint32_t kTIFFDirectoryOverheadBase = 8000;

// One directory entry. The value is kept in big-endian order until it is written.
struct TIFFField {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // count x type size bytes
    uint32_t valueOffset = 0;    // file offset of a value longer than 4 bytes, 0 until the layout
    uint32_t byteSize = 0;
};

// One image file directory.
struct TIFFDirectory {
    uint16_t entryCount = 0;
    std::vector<TIFFField> entries;      // sorted by tag
    TIFFDirectory* next = nullptr;       // the directory whose offset is written in the next-IFD field
    TIFFDirectory* chainLink = nullptr;  // the next directory in write order
    uint32_t fileOffset = 0;
    uint32_t size = 0;                // 12 x entries + 6
    TIFFDirectory* parent = nullptr;  // the Exif and GPS directories: where their offset goes
    uint16_t parentTag = 0;
};

// Where the file goes: the caller's buffer, emptied through the flush procedure when there is one.
struct TIFFOutputCursor {
    Ptr bufferStart = nullptr;
    int32_t bufferSize = 0;
    Ptr writePointer = nullptr;
    uint32_t position = 0;      // file position
    uint32_t bytesWritten = 0;  // the highest position reached
    ICMFlushProcPtr flushProc = nullptr;
    RefConType flushRefCon = 0;
};

// Thumbnail information: version (1), width, height, depth (24), row bytes.
struct TIFFThumbnailInfo {
    uint32_t version = 0, width = 0, height = 0, depth = 0, rowBytes = 0;
};

struct TIFFCompressorGlobals {
    ComponentInstance self = nullptr;
    uint32_t compressionSetting = 32773;
    uint32_t compression = 0;
    uint32_t width = 0, height = 0;
    uint32_t depthCode = 0;
    uint32_t bitsPerPixel = 0, samplesPerPixel = 0, bitsPerSample = 0, photometric = 0;
    uint32_t rowsPerStrip = 0, stripsPerImage = 0, rowBytes = 0;
    TIFFDirectory* mainDirectory = nullptr;
    uint32_t rowBufferSize = 0;
    uint8_t* rowBuffer = nullptr;
    uint32_t packedBufferSize = 0;
    uint8_t* packedBuffer = nullptr;
    TIFFDirectory* directoryChain = nullptr;
    TIFFDirectory* firstDirectory = nullptr;
    uint32_t layoutFrozen = 0;
    uint32_t bigEndian = 1;
    Handle trailingData = nullptr;  // not owned: one of the thumbnails
    uint32_t trailingDataOffset = 0;
    uint32_t outputMode = 0;
    uint32_t layoutEnd = 0;
    uint32_t stripCursor = 0;
    TIFFOutputCursor output;
    Handle colorProfile = nullptr;
    UserData metadata = nullptr;
    uint32_t metadataSize = 0;
    uint32_t exifEnabled = 0;
    Handle thumbnail = nullptr;
    TIFFThumbnailInfo thumbnailInfo;
    Handle jpegThumbnail = nullptr;
    uint32_t jpegThumbnailKind = 0;
};

VYStatus TIFF_COpen(TIFFCompressorGlobals*, ComponentInstance self);
VYStatus TIFF_CClose(TIFFCompressorGlobals* g, ComponentInstance self);
VYStatus TIFF_CVersion(TIFFCompressorGlobals*);
VYStatus TIFF_CGetCodecInfo(TIFFCompressorGlobals* g, CodecInfo* info);
VYStatus TIFF_CGetCompressionTime(TIFFCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                         CodecQ* spatial, CodecQ* temporal, uint32_t* time);
VYStatus TIFF_CGetMaxCompressionSize(TIFFCompressorGlobals* g, PixMapHandle src, const Rect* srcRect,
                                            int16_t depth, CodecQ quality, int32_t* size);
VYStatus TIFF_CPreCompress(TIFFCompressorGlobals* g, CodecCompressParams* p);
VYStatus TIFF_CBandCompress(TIFFCompressorGlobals* g, CodecCompressParams* p);
VYStatus TIFF_CBusy(TIFFCompressorGlobals*, ImageSequence);
VYStatus TIFF_CBuildExifDirectory(TIFFCompressorGlobals* g, ImageDescriptionHandle desc,
                                         Handle* directory);

// Settings (tiff_compress_settings.cpp).
VYStatus TIFF_CGetSettings(TIFFCompressorGlobals* g, Handle settings);
VYStatus TIFF_CSetSettings(TIFFCompressorGlobals* g, Handle settings);
VYStatus TIFF_CGetSettingsAsText(TIFFCompressorGlobals* g, Handle* text);
VYStatus TIFF_CRequestSettings(TIFFCompressorGlobals* g, Handle settings, Rect* rect,
                                      ModalFilterProcPtr filterProc);

// Reads a settings container into whichever of the arguments are given (null: not read). The profile is
// replaced in place; the others are working copies the caller applies.
VYStatus extractTIFFSettings(Handle settings, uint32_t* littleEndian, uint32_t* compression, Handle* profile,
                          UserData* metadata, uint32_t* metadataSize, uint32_t* exifEnabled,
                          Handle* thumbnail, TIFFThumbnailInfo* thumbnailInfo, Handle* jpegThumbnail,
                          uint32_t* jpegThumbnailKind);

// ---- Directories (tiff_compress_directory.cpp) ----

// Builds the directories of one image (or, in Exif-directory mode, of an Exif block) and computes the
// layout. Pixel description and strip geometry come first unless in Exif-directory mode.
VYStatus PrepareTIFF(TIFFCompressorGlobals* g, ImageDescriptionHandle desc, uint32_t depthCode,
                  bool flushPresent, bool notLastBand, bool exifMode);
// Adds a field, keeping the directory sorted by tag (after the last field whose tag is not greater).
VYStatus NewField(TIFFCompressorGlobals* g, TIFFDirectory* dir, uint16_t tag, uint16_t type, uint32_t count,
               const void* data);
TIFFField* FindField(TIFFDirectory* dir, uint16_t tag);
// Emits the header, every directory with its values, and the trailing data.
VYStatus WriteHeaderAndDirectories(TIFFCompressorGlobals* g);
// Disposes of every directory and unfreezes the layout.
void DisposeDirectories(TIFFCompressorGlobals* g);
VYStatus getMaxTIFFDirectoryOverhead(TIFFCompressorGlobals* g, uint32_t* size);
// The texts of Software and HostComputer, with their zero byte.
std::vector<uint8_t> TIFFSoftwareText();
std::vector<uint8_t> TIFFHostComputerText();
// Stores a big-endian 16- or 32-bit value into a field's value at element `index`.
void SetFieldLong(TIFFField* field, uint32_t index, uint32_t value);

// ---- Strips and output (tiff_compress_strips.cpp) ----

VYStatus OutputWrite(TIFFCompressorGlobals* g, const void* bytes, uint32_t count);
VYStatus OutputMove(TIFFCompressorGlobals* g, int32_t distance);
VYStatus OutputFlush(TIFFCompressorGlobals* g);
// Writes (or, with write clear, measures) the strips of rows startLine to stopLine; with record set their
// offsets and byte counts go into StripOffsets and StripByteCounts.
VYStatus WriteStrips(TIFFCompressorGlobals* g, const uint8_t* firstRow, int32_t sourceRowBytes,
                  int32_t startLine, int32_t stopLine, bool write, bool record);
// One source row in the file's form: converted into `out` (row bytes), or the source itself when it needs no
// change (RowNeedsConversion false).
const uint8_t* ConvertRow(TIFFCompressorGlobals* g, const uint8_t* source, uint8_t* out);
bool RowNeedsConversion(const TIFFCompressorGlobals* g);
// PackBits of one row into out (room for n + (n + 127) / 128 bytes); the packed length.
uint32_t PackBitsRow(const uint8_t* row, uint32_t n, uint8_t* out);
