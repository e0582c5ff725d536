// The TIFF graphics exporter ('grex'/'TIFF'): always the compressor path, the base drawing the input and the
// TIFF compressor ('imco'/'tiff') writing the file with the exporter's options in its 'copa' container:
// depth, compression (none or PackBits), byte order, resolution, metadata, colour profile, Exif and an
// uncompressed RGB thumbnail. While Exif is on, depth is 24 and compression none.
#pragma once

#include "export/graphics/common/exporter_options.h"
#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"

inline constexpr SInt16 kTIFFExporterStringList = -19119;
inline constexpr SInt16 kTIFFExporterDialogID = -19118;
// Items of the settings dialog.
inline constexpr SInt16 kTIFFDialogDepthItem = 3;
inline constexpr SInt16 kTIFFDialogByteOrderItem = 4;
inline constexpr SInt16 kTIFFDialogCompressionItem = 6;
inline constexpr SInt32 kTIFFCompressionNone = 1;
inline constexpr SInt32 kTIFFCompressionPackBits = 32773;

struct TIFFExporterGlobals : FormatExporterShape {
    SInt32 depth = 0;  // 0 (as the input), 1, 2, 4, 8, 24, 32, 33, 34, 36 or 40
    SInt32 compressionMethod = kTIFFCompressionPackBits;
    Boolean littleEndian = false;
    Boolean resolutionSet = false;
    Boolean thumbnailEnabled = false;
    Boolean exifEnabled = false;
    Fixed hRes = 0x00480000;
    Fixed vRes = 0x00480000;
    Handle profile = nullptr;     // owned
    UserData metaData = nullptr;  // owned
    SInt32 thumbnailMaxWidth = 0;
    SInt32 thumbnailMaxHeight = 0;
};

VYStatus ExportTIFFOpen(TIFFExporterGlobals* unused, ComponentInstance self);
VYStatus ExportTIFFClose(TIFFExporterGlobals* g, ComponentInstance self);
VYStatus ExportTIFFCanUseCompressor(TIFFExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportTIFFSetSettingsFromAtomContainer(TIFFExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportTIFFGetSettingsAsAtomContainer(TIFFExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportTIFFGetSettingsAsText(TIFFExporterGlobals* g, Handle* text);
VYStatus ExportTIFFSetMetaData(TIFFExporterGlobals* g, void* userData);
VYStatus ExportTIFFGetMetaData(TIFFExporterGlobals* g, void* userData);
VYStatus ExportTIFFSetCompressionMethod(TIFFExporterGlobals* g, SInt32 method);
VYStatus ExportTIFFGetCompressionMethod(TIFFExporterGlobals* g, SInt32* method);
VYStatus ExportTIFFSetResolution(TIFFExporterGlobals* g, Fixed horizontal, Fixed vertical);
VYStatus ExportTIFFGetResolution(TIFFExporterGlobals* g, Fixed* horizontal, Fixed* vertical);
VYStatus ExportTIFFSetDepth(TIFFExporterGlobals* g, SInt32 depth);
VYStatus ExportTIFFGetDepth(TIFFExporterGlobals* g, SInt32* depth);
VYStatus ExportTIFFSetHuelinkProfile(TIFFExporterGlobals* g, Handle profile);
VYStatus ExportTIFFGetHuelinkProfile(TIFFExporterGlobals* g, Handle* profile);
VYStatus ExportTIFFSetThumbnailEnabled(TIFFExporterGlobals* g, Boolean enable, SInt32 maxWidth, SInt32 maxHeight);
VYStatus ExportTIFFGetThumbnailEnabled(TIFFExporterGlobals* g, Boolean* enabled, SInt32* maxWidth,
                                       SInt32* maxHeight);
VYStatus ExportTIFFSetExifEnabled(TIFFExporterGlobals* g, Boolean enable);
VYStatus ExportTIFFGetExifEnabled(TIFFExporterGlobals* g, Boolean* enabled);

// The settings dialog: 0 after OK, -128 after Cancel (nothing changed), or the failure.
VYStatus ExportTIFFRequestSettings(TIFFExporterGlobals* g, void* filterProc, void* refCon);

extern const ComponentRegistration kTIFFGraphicsExporterRegistration;
