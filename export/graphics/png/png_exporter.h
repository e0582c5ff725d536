// The PNG graphics exporter ('grex'/'PNGf'): always the compressor path, the base drawing the input and the
// PNG compressor ('imco'/'png ') writing the file with the exporter's options in its 'copa' container:
// interlacing, the row filter choice and the colour profile; depth and resolution travel in 'sptl' and
// 'reso'.
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"

inline constexpr SInt16 kPNGExporterStringList = -19120;
inline constexpr SInt16 kPNGExporterDialogID = -19119;
// Items of the settings dialog.
inline constexpr SInt16 kPNGDialogDepthItem = 3;
inline constexpr SInt16 kPNGDialogInterlaceItem = 4;
inline constexpr SInt16 kPNGDialogFilterItem = 6;
inline constexpr UInt32 kPNGFilterAdaptive = 0x61666C74;     // 'aflt': a filter chosen for each row
inline constexpr UInt32 kPNGFilterAdaptiveBest = 0x62666C74; // 'bflt': as 'aflt', none for palettes and < 8 bits

struct PNGExporterGlobals : FormatExporterShape {
    UInt32 interlaceStyle = 0;  // 0 none, 1 Adam7
    SInt32 depth = 0;           // 0 (as the input), 1, 2, 4, 8, 24, 32, 33, 34, 36 or 40
    UInt32 filterMethod = kPNGFilterAdaptiveBest;
    Boolean resolutionSet = false;
    Fixed hRes = 0x00480000;
    Fixed vRes = 0x00480000;
    Handle profile = nullptr;  // owned
};

VYStatus ExportPNGOpen(PNGExporterGlobals* unused, ComponentInstance self);
VYStatus ExportPNGClose(PNGExporterGlobals* g, ComponentInstance self);
VYStatus ExportPNGCanUseCompressor(PNGExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings);
VYStatus ExportPNGSetSettingsFromAtomContainer(PNGExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportPNGGetSettingsAsAtomContainer(PNGExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportPNGGetSettingsAsText(PNGExporterGlobals* g, Handle* text);
VYStatus ExportPNGSetInterlaceStyle(PNGExporterGlobals* g, UInt32 style);
VYStatus ExportPNGGetInterlaceStyle(PNGExporterGlobals* g, UInt32* style);
VYStatus ExportPNGSetResolution(PNGExporterGlobals* g, Fixed horizontal, Fixed vertical);
VYStatus ExportPNGGetResolution(PNGExporterGlobals* g, Fixed* horizontal, Fixed* vertical);
VYStatus ExportPNGSetDepth(PNGExporterGlobals* g, SInt32 depth);
VYStatus ExportPNGGetDepth(PNGExporterGlobals* g, SInt32* depth);
VYStatus ExportPNGSetHuelinkProfile(PNGExporterGlobals* g, Handle profile);
VYStatus ExportPNGGetHuelinkProfile(PNGExporterGlobals* g, Handle* profile);

// The settings dialog: 0 after OK, -128 after Cancel (nothing changed), or the failure.
VYStatus ExportPNGRequestSettings(PNGExporterGlobals* g, void* filterProc, void* refCon);

extern const ComponentRegistration kPNGGraphicsExporterRegistration;
