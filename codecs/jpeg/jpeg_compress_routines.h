// The JPEG compressor's routines (the selector table is in jpeg_compressor.cpp): the component front
// (jpeg_compress_component.cpp), band compression (jpeg_compress_band.cpp), field extraction
// (jpeg_compress_fields.cpp) and the settings (jpeg_compress_settings.cpp, jpeg_compress_dialog.cpp).
#pragma once

#include "codecs/jpeg/jpeg_globals.h"
#include "host/interfaces/imagecodec_types.h"

VYStatus JPEG_COpen(JPEGDGlobals*, ComponentInstance self);
VYStatus JPEG_CClose(JPEGDGlobals* g, ComponentInstance self);
VYStatus JPEG_CVersion(JPEGDGlobals*);
VYStatus JPEG_CUnregister(JPEGDGlobals*);
VYStatus JPEG_CGetCodecInfo(JPEGDGlobals* g, CodecInfo* info);
VYStatus JPEG_CGetCompressionTime(JPEGDGlobals* g, PixMapHandle src, const Rect* srcRect,
                                         int16_t depth, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                         uint32_t* time);
VYStatus JPEG_CGetMaxCompressionSize(JPEGDGlobals* g, PixMapHandle src, const Rect* srcRect,
                                            int16_t depth, CodecQ quality, int32_t* size);
VYStatus JPEG_CPreCompress(JPEGDGlobals* g, CodecCompressParams* params);
VYStatus JPEG_CBandCompress(JPEGDGlobals* g, CodecCompressParams* params);
VYStatus JPEG_CBusy(JPEGDGlobals*, ImageSequence);
VYStatus JPEG_CRequestSettings(JPEGDGlobals* g, Handle settings, Rect* parentRect,
                                      ModalFilterProcPtr filterProc);
VYStatus JPEG_CGetSettings(JPEGDGlobals* g, Handle settings);
VYStatus JPEG_CSetSettings(JPEGDGlobals* g, Handle settings);
VYStatus JPEG_CExtractAndCombineFields(JPEGDGlobals* g, int32_t fieldFlags, void* data1,
                                              int32_t dataSize1, ImageDescriptionHandle desc1, void* data2,
                                              int32_t dataSize2, ImageDescriptionHandle desc2,
                                              void* outputData, int32_t* outDataSize,
                                              ImageDescriptionHandle descOut);
VYStatus JPEG_CGetSettingsAsText(JPEGDGlobals* g, Handle* text);
VYStatus JPEG_CSetSampling(JPEGDGlobals* g, int16_t yH, int16_t yV, int16_t cbH, int16_t cbV,
                                  int16_t crH, int16_t crV);
VYStatus JPEG_CSetRestartInterval(JPEGDGlobals* g, uint16_t interval);
VYStatus JPEG_CDefineHuffmanTable(JPEGDGlobals* g, int16_t componentNumber, int16_t isDC,
                                         const uint8_t* counts, const uint8_t* values);
VYStatus JPEG_CDefineQuantizationTable(JPEGDGlobals* g, int16_t componentNumber, const uint8_t* table);

// The most bytes a frame of width x height (one field's height for Motion-JPEG) can take at
// depth and quality, the instance's ICC profile and Exif data included; kErrParam for a depth
// other than 24, 32 and 40.
VYStatus JPEGMaxCompressionSize(JPEGDGlobals* g, SInt32 width, SInt32 height, int depth, SInt32 quality,
                             SInt64* size);

// The settings atoms of a container: the field count and order, the 'rtpj' mode and the ICC,
// Exif and 'jpqt' data, as the instance's type reads them. A container shorter than 20 bytes or
// whose root is not 'sean' is ignored.
VYStatus extractSettings(JPEGDGlobals* g, Handle settings, UInt8* fieldCount, UInt8* topFirst, UInt8* rtpjMode,
                      bool storeData);
// Checks a sequence of DQT segments and defines the tables it holds. kErrCodecBadData (before
// any table is defined) for a malformed sequence.
VYStatus JPEGDefineQuantTablesFromSegments(JPEGDGlobals* g, const UInt8* data, SInt64 size);
