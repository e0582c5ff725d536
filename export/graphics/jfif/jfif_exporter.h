// The JFIF graphics exporter ('grex'/'JPEG'): writes JPEG files two ways.
//  - Transcode: with don't-recompress on and JPEG data the exporter may read as its input, the stream is
//    copied segment by segment without decoding, its header segments replaced by a fresh JFIF (APP0) or
//    Exif (APP1) header, a mark comment and, when a profile is set, the profile (APP2).
//  - Compressor: the base draws the input and the JPEG compressor codes it, with a 'copa' container of the
//    profile, the metadata, the Exif flag and directory and the quantization tables.
// Exif directories are built by the TIFF compressor ('imco'/'tiff'), with an optional JPEG thumbnail made
// by a second JFIF exporter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/graphics/common/exporter_options.h"
#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"

inline constexpr SInt16 kJFIFExporterStringList = -19125;
inline constexpr SInt16 kJFIFExporterDialogID = -19124;
// Items of the settings dialog.
inline constexpr SInt16 kJFIFDialogDontRecompressItem = 3;
inline constexpr SInt16 kJFIFDialogDepthItem = 4;
inline constexpr SInt16 kJFIFDialogQualityItem = 5;
inline constexpr SInt16 kJFIFDialogLimitItem = 6;
inline constexpr SInt16 kJFIFDialogSizeItem = 7;
inline constexpr SInt16 kJFIFDialogGreyBoxItem = 9;
inline constexpr UInt32 kJFIFDefaultQuality = 512;
// The thumbnail's box when none is given, and what the second exporter is asked for.
inline constexpr SInt32 kJFIFThumbnailDefaultSide = 160;
inline constexpr UInt32 kJFIFThumbnailTargetSize = 32000;
// The comment the transcode writes after the header: nine characters and a line feed.
inline constexpr char kJFIFCommentMark[10] = {'V', 'i', 's', 't', 'r', 'e', 'l', ' ', '7', '\n'};
// The most segments a transcode walks before it ends as at the end of the image.
inline constexpr UInt32 kJFIFMaxSegments = 9999;
// The most profile bytes one APP2 segment carries.
inline constexpr size_t kJFIFProfilePiece = 32000;
// The largest APP1 segment length (the directory's size plus 8).
inline constexpr size_t kJFIFMaxExifSegment = 65530;

struct JFIFExporterGlobals : FormatExporterShape {
    Boolean dontRecompress = false;
    Boolean resolutionSet = false;
    Boolean thumbnailEnabled = false;
    Boolean exifEnabled = false;
    Boolean exifLittleEndian = false;
    Boolean keepOtherMarkers = false;
    UserData metaData = nullptr;  // owned
    SInt32 depth = 0;             // 0 (as the input), 24 or 40; 24 while Exif is on
    UInt32 quality = kJFIFDefaultQuality;
    Fixed hRes = 0x00480000;
    Fixed vRes = 0x00480000;
    UInt32 targetDataSize = 0;
    Handle profile = nullptr;  // owned
    SInt32 thumbnailMaxWidth = 0;
    SInt32 thumbnailMaxHeight = 0;
    Handle quantTables = nullptr;  // owned, handed to the compressor as they are
};

VYStatus ExportJFIFOpen(JFIFExporterGlobals* unused, ComponentInstance self);
VYStatus ExportJFIFClose(JFIFExporterGlobals* g, ComponentInstance self);
VYStatus ExportJFIFCanTranscode(JFIFExporterGlobals* g, Boolean* canTranscode);
VYStatus ExportJFIFDoTranscode(JFIFExporterGlobals* g);
VYStatus ExportJFIFCanUseCompressor(JFIFExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportJFIFSetSettingsFromAtomContainer(JFIFExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportJFIFGetSettingsAsAtomContainer(JFIFExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportJFIFGetSettingsAsText(JFIFExporterGlobals* g, Handle* text);
VYStatus ExportJFIFSetDontRecompress(JFIFExporterGlobals* g, Boolean dontRecompress);
VYStatus ExportJFIFGetDontRecompress(JFIFExporterGlobals* g, Boolean* dontRecompress);
VYStatus ExportJFIFSetMetaData(JFIFExporterGlobals* g, void* userData);
VYStatus ExportJFIFGetMetaData(JFIFExporterGlobals* g, void* userData);
VYStatus ExportJFIFSetTargetDataSize(JFIFExporterGlobals* g, UInt32 targetDataSize);
VYStatus ExportJFIFGetTargetDataSize(JFIFExporterGlobals* g, UInt32* targetDataSize);
VYStatus ExportJFIFSetCompressionQuality(JFIFExporterGlobals* g, CodecQ quality);
VYStatus ExportJFIFGetCompressionQuality(JFIFExporterGlobals* g, CodecQ* quality);
VYStatus ExportJFIFSetResolution(JFIFExporterGlobals* g, Fixed horizontal, Fixed vertical);
VYStatus ExportJFIFGetResolution(JFIFExporterGlobals* g, Fixed* horizontal, Fixed* vertical);
VYStatus ExportJFIFSetDepth(JFIFExporterGlobals* g, SInt32 depth);
VYStatus ExportJFIFGetDepth(JFIFExporterGlobals* g, SInt32* depth);
VYStatus ExportJFIFSetHuelinkProfile(JFIFExporterGlobals* g, Handle profile);
VYStatus ExportJFIFGetHuelinkProfile(JFIFExporterGlobals* g, Handle* profile);
VYStatus ExportJFIFSetThumbnailEnabled(JFIFExporterGlobals* g, Boolean enable, SInt32 maxWidth, SInt32 maxHeight);
VYStatus ExportJFIFGetThumbnailEnabled(JFIFExporterGlobals* g, Boolean* enabled, SInt32* maxWidth,
                                       SInt32* maxHeight);
VYStatus ExportJFIFSetExifEnabled(JFIFExporterGlobals* g, Boolean enable);
VYStatus ExportJFIFGetExifEnabled(JFIFExporterGlobals* g, Boolean* enabled);

// The Exif directory the TIFF compressor builds from the exporter's settings (and thumbnail): a new handle
// in *directory, the caller's. -50 when Exif is off, -1856 when the TIFF compressor is missing.
VYStatus VYJFIFMakeExifDirectory(JFIFExporterGlobals* g, Handle* directory);

// The settings dialog: 0 after OK, -128 after Cancel (nothing changed), or the failure.
VYStatus ExportJFIFRequestSettings(JFIFExporterGlobals* g, void* filterProc, void* refCon);

extern const ComponentRegistration kJFIFGraphicsExporterRegistration;
