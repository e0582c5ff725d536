// The Targa graphics exporter ('grex'/'TPIC'): the compressor path with the Targa compressor ('imco'/'tga '),
// whose compressed data is the whole file. Option: depth (0, 8, 16, 24, 32, 40).
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"

// Adds a depth to the common exporter state and declares the routines the selector table binds to
// it. Open creates that state, and the later calls receive it as g.
inline constexpr SInt16 kTargaExporterStringList = -19114;
inline constexpr SInt16 kTargaExporterDialogID = -19112;

// Deriving from the common shape lets the base's open and close helpers work on the same globals.
struct TargaExporterGlobals : FormatExporterShape {
    // 0 takes the depth from the image.
    SInt32 depth = 0;
};

// The first parameter goes unused because the globals don't exist until this call makes them.
VYStatus ExportTargaOpen(TargaExporterGlobals* unused, ComponentInstance self);
VYStatus ExportTargaClose(TargaExporterGlobals* g, ComponentInstance self);
VYStatus ExportTargaCanUseCompressor(TargaExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportTargaSetSettingsFromAtomContainer(TargaExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportTargaGetSettingsAsAtomContainer(TargaExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportTargaGetSettingsAsText(TargaExporterGlobals* g, Handle* text);
VYStatus ExportTargaSetDepth(TargaExporterGlobals* g, SInt32 depth);
VYStatus ExportTargaGetDepth(TargaExporterGlobals* g, SInt32* depth);

extern const ComponentRegistration kTargaGraphicsExporterRegistration;
