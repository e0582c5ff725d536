// The BMP graphics exporter ('grex'/'BMPf'): the compressor path with the BMP compressor ('imco'/'WRLE'),
// which is asked (its 'bmeh' setting) to write the file header itself. Options: depth (0, 1, 4, 8, 24, 32,
// 33, 36, 40) and resolution.
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"

inline constexpr SInt16 kBMPExporterStringList = -19124;
inline constexpr SInt16 kBMPExporterDialogID = -19123;

struct BMPExporterGlobals : FormatExporterShape {
    SInt32 depth = 0;
    bool resolutionSet = false;
    Fixed hRes = 0x00480000;
    Fixed vRes = 0x00480000;
};

VYStatus ExportBMPOpen(BMPExporterGlobals* unused, ComponentInstance self);
VYStatus ExportBMPClose(BMPExporterGlobals* g, ComponentInstance self);
VYStatus ExportBMPCanUseCompressor(BMPExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportBMPSetSettingsFromAtomContainer(BMPExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportBMPGetSettingsAsAtomContainer(BMPExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportBMPGetSettingsAsText(BMPExporterGlobals* g, Handle* text);
VYStatus ExportBMPSetResolution(BMPExporterGlobals* g, Fixed horizontal, Fixed vertical);
VYStatus ExportBMPGetResolution(BMPExporterGlobals* g, Fixed* horizontal, Fixed* vertical);
VYStatus ExportBMPSetDepth(BMPExporterGlobals* g, SInt32 depth);
VYStatus ExportBMPGetDepth(BMPExporterGlobals* g, SInt32* depth);

extern const ComponentRegistration kBMPGraphicsExporterRegistration;
