// The JPEG 2000 graphics exporter ('grex'/'jp2 '): the compressor path with the JPEG 2000 compressor
// ('imco'/'mjp2'), its own compressor step letting the base compress into memory and then writing the JP2
// signature, file-type and header boxes before the compressed data. Options: depth (0, 24, 32, 40),
// quality, lossless or lossy coding, a code-stream option carried to the compressor and a target size;
// resolution, profile, metadata and the settings text are the base's.
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"
#include "host/icm/image_description.h"

inline constexpr SInt32 kJP2CompressionLossless = 0;
inline constexpr SInt32 kJP2CompressionLossy = 1;
inline constexpr SInt16 kJP2ExporterDialogID = -19111;
// Items of the settings dialog.
inline constexpr SInt16 kJP2DialogOKItem = 1;
inline constexpr SInt16 kJP2DialogCancelItem = 2;
inline constexpr SInt16 kJP2DialogDepthItem = 3;
inline constexpr SInt16 kJP2DialogQualityItem = 4;
inline constexpr SInt16 kJP2DialogOptionItem = 12;
inline constexpr SInt16 kJP2DialogLosslessItem = 13;
inline constexpr SInt16 kJP2DialogLimitItem = 14;
inline constexpr SInt16 kJP2DialogSizeItem = 15;

struct JP2ExporterGlobals : FormatExporterShape {
    SInt16 depth = 0;       // 0 (as the input), 24, 32 or 40
    UInt16 quality = 512;   // 0 to 1024
    SInt32 compressionMethod = kJP2CompressionLossy;
    SInt32 codestreamOption = 0;
    UInt32 targetDataSize = 0;  // 0: none
};

VYStatus ExportJP2Open(JP2ExporterGlobals* unused, ComponentInstance self);
VYStatus ExportJP2Close(JP2ExporterGlobals* g, ComponentInstance self);
VYStatus ExportJP2CanUseCompressor(JP2ExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportJP2DoUseCompressor(JP2ExporterGlobals* g, void* settingsContainer, ImageDescriptionHandle* outDesc);
VYStatus ExportJP2SetSettingsFromAtomContainer(JP2ExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportJP2GetSettingsAsAtomContainer(JP2ExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportJP2SetTargetDataSize(JP2ExporterGlobals* g, UInt32 size);
VYStatus ExportJP2GetTargetDataSize(JP2ExporterGlobals* g, UInt32* size);
VYStatus ExportJP2SetCompressionMethod(JP2ExporterGlobals* g, SInt32 method);
VYStatus ExportJP2GetCompressionMethod(JP2ExporterGlobals* g, SInt32* method);
VYStatus ExportJP2SetCompressionQuality(JP2ExporterGlobals* g, CodecQ quality);
VYStatus ExportJP2GetCompressionQuality(JP2ExporterGlobals* g, CodecQ* quality);
VYStatus ExportJP2SetDepth(JP2ExporterGlobals* g, SInt32 depth);
VYStatus ExportJP2GetDepth(JP2ExporterGlobals* g, SInt32* depth);

// The settings dialog: 0 after OK, -128 after Cancel (nothing changed), or the failure.
VYStatus ExportJP2RequestSettings(JP2ExporterGlobals* g, void* filterProc, void* refCon);

extern const ComponentRegistration kJP2GraphicsExporterRegistration;
