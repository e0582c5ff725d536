// The PNG compressor's instance record and routines: PreCompress, GetMaxCompressionSize and BandCompress
// (png_compress_routines.cpp), the pixel translation and row filters (png_compress_rows.cpp), the chunk
// writer (png_write.cpp), and the settings with their text and panel (png_settings.cpp).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kPNGFilterBest = FourCC("bflt");      // no filter for palettes and depths below 8
inline constexpr OSType kPNGFilterAdaptive = FourCC("aflt");  // a filter chosen for every row
inline constexpr uint32_t kPNGOutputBufferSize = 8192;        // bytes of image data per IDAT chunk

struct PNGCompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance zlib = nullptr;
    // The in-out arguments of the partial compress call.
    void* nextIn = nullptr;
    UInt32 availIn = 0, totalIn = 0;
    void* nextOut = nullptr;
    UInt32 availOut = 0, totalOut = 0;
    Ptr sourceStart = nullptr;
    uint32_t sourceRowBytes = 0;
    uint32_t width = 0, height = 0;
    uint32_t bitDepth = 0, channels = 0, bitsPerPixel = 0, colorType = 0;
    uint32_t compressionMethod = 0, filterMethod = 0;
    uint32_t interlace = 0;
    uint32_t translationMode = 0;
    uint32_t rowPixels = 0, rowBytes = 0;
    OSType filterSetting = kPNGFilterBest;
    uint32_t lastAdaptiveFilter = 0;
    OSType firstSourceFormat = 0;
    uint32_t filterOffset = 1;
    uint32_t fullRowBytes = 0, fullRowBytesPlus1 = 0;
    uint32_t outputBufferSize = kPNGOutputBufferSize;
    uint32_t workAreaSize = 0;
    uint8_t* workArea = nullptr;
    uint8_t* currentRow = nullptr;
    uint8_t* previousRow = nullptr;
    uint8_t* filteredRow = nullptr;
    uint8_t* outputBuffer = nullptr;
    uint32_t bytesPending = 0;
    Handle colorProfile = nullptr;
};

// Where BandCompress writes: the caller's buffer, emptied through the flush procedure when there is one.
struct PNGWriteState {
    Ptr start = nullptr;
    int32_t size = 0;
    Ptr cursor = nullptr;
    int64_t total = 0;
    ICMFlushProcPtr flush = nullptr;
    RefConType flushRefCon = 0;
    PNGCompressorGlobals* g = nullptr;
};

VYStatus PNG_COpen(PNGCompressorGlobals*, ComponentInstance self);
VYStatus PNG_CClose(PNGCompressorGlobals* g, ComponentInstance self);
VYStatus PNG_CVersion(PNGCompressorGlobals*);
VYStatus PNG_CGetCodecInfo(PNGCompressorGlobals* g, CodecInfo* info);
VYStatus PNG_CGetCompressionTime(PNGCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                        CodecQ* spatial, CodecQ* temporal, uint32_t* time);
VYStatus PNG_CGetMaxCompressionSize(PNGCompressorGlobals* g, PixMapHandle src, const Rect* srcRect,
                                           int16_t depth, CodecQ quality, int32_t* size);
VYStatus PNG_CPreCompress(PNGCompressorGlobals* g, CodecCompressParams* p);
VYStatus PNG_CBandCompress(PNGCompressorGlobals* g, CodecCompressParams* p);
VYStatus PNG_CBusy(PNGCompressorGlobals*, ImageSequence);

// Settings (png_settings.cpp).
VYStatus PNG_CGetSettings(PNGCompressorGlobals* g, Handle settings);
VYStatus PNG_CSetSettings(PNGCompressorGlobals* g, Handle settings);
VYStatus PNG_CGetSettingsAsText(PNGCompressorGlobals* g, Handle* text);
VYStatus PNG_CRequestSettings(PNGCompressorGlobals* g, Handle settings, Rect* rect,
                                     ModalFilterProcPtr filterProc);
VYStatus PNG_CGetDITLForSize(PNGCompressorGlobals* g, Handle* ditl, Point* requestedSize);
VYStatus PNG_CDITLInstall(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset);
VYStatus PNG_CDITLEvent(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset,
                               const EventRecord* event, int16_t* itemHit, Boolean* handled);
VYStatus PNG_CDITLItem(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset, int16_t itemNum);
VYStatus PNG_CDITLRemove(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset);
VYStatus PNG_CDITLValidateInput(PNGCompressorGlobals* g, Boolean* ok);
// Appends the length-prefixed string to the text with the substitute (length-prefixed, or none) in place
// of its first "^0" from the second character on, then a carriage return.
VYStatus substituteAndAppend(const unsigned char* string, const unsigned char* substitute, Handle text);
// Reads a settings container into whichever of the three are given (see png_settings.cpp).
VYStatus extractPNGSettings(Handle settings, uint32_t* interlace, OSType* filter, Handle* profile);

// The writer (png_write.cpp). Every byte of the file goes through WriteBytes.
VYStatus WriteBytes(PNGWriteState* w, const void* bytes, size_t count);
VYStatus WriteChunk(PNGWriteState* w, OSType type, const void* first, uint32_t firstLength, const void* second,
                 uint32_t secondLength);
// Writes (with a writer) or measures (without one: *sizeOut) the chunks before the image data.
VYStatus WritePreImageChunks(PNGCompressorGlobals* g, OSType pixelFormat, PNGWriteState* writer,
                          int32_t* sizeOut, ImageDescriptionHandle desc);
// The name an iCCP chunk gives the profile: its 'desc' text when the profile has a usable one, else
// "Profile"; at most 79 bytes.
void PNGProfileName(const uint8_t* profile, size_t size, char name[80], uint32_t* length);
// "Vistrel ", the framework version and a space when the version is known, then "(Orvanix)".
void PNGSoftwareText(bool versionKnown, uint32_t version, char* text, uint32_t* length);

// Rows (png_compress_rows.cpp).
VYStatus TranslateOrvanePixelsToPNGPixels(PNGCompressorGlobals* g, const uint8_t* source, uint32_t firstColumn,
                                       uint32_t columnStep, uint8_t* destination);
VYStatus CompFilterRow(PNGCompressorGlobals* g, const uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t b,
                    uint8_t* out, uint32_t type);
VYStatus ChooseAndApplyFilterToRow(PNGCompressorGlobals* g, const uint8_t* row, const uint8_t* prior,
                                uint8_t* out);
