// The Photoshop graphics exporter ('grex'/'8BPS'): writes the document's structure itself (header, colour
// table, image resources with the resolution and colour profile, an empty layer section) around the image
// data the Photoshop compressor ('imco'/'8BPS') writes, then patches the header, the colour planes, the
// compression field and the resolution from the compressed description. Options: depth (0, 8, 24, 32,
// 40), resolution, colour profile.
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"
#include "host/interfaces/graphicsexport_types.h"

inline constexpr SInt16 kPhotoshopExporterStringList = -19124;
inline constexpr SInt16 kPhotoshopExporterDialogID = -19122;
// The largest side a version 1 document holds.
inline constexpr SInt32 kVYPhotoshopMaxSide = 30000;

struct PhotoshopExporterGlobals : FormatExporterShape {
    SInt32 depth = 0;
    bool resolutionSet = false;
    Fixed hRes = 0x00480000;
    Fixed vRes = 0x00480000;
    Handle profile = nullptr;  // owned
};

VYStatus ExportPhotoshopOpen(PhotoshopExporterGlobals* unused, ComponentInstance self);
VYStatus ExportPhotoshopClose(PhotoshopExporterGlobals* g, ComponentInstance self);
VYStatus ExportPhotoshopCanUseCompressor(PhotoshopExporterGlobals* g, Boolean* canUseCompressor,
                                         void* compressorSettings);
VYStatus ExportPhotoshopDoUseCompressor(PhotoshopExporterGlobals* g, void* settings, ImageDescriptionHandle* outDesc);
VYStatus ExportPhotoshopSetSettingsFromAtomContainer(PhotoshopExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportPhotoshopGetSettingsAsAtomContainer(PhotoshopExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportPhotoshopGetSettingsAsText(PhotoshopExporterGlobals* g, Handle* text);
VYStatus ExportPhotoshopSetResolution(PhotoshopExporterGlobals* g, Fixed horizontal, Fixed vertical);
VYStatus ExportPhotoshopGetResolution(PhotoshopExporterGlobals* g, Fixed* horizontal, Fixed* vertical);
VYStatus ExportPhotoshopSetDepth(PhotoshopExporterGlobals* g, SInt32 depth);
VYStatus ExportPhotoshopGetDepth(PhotoshopExporterGlobals* g, SInt32* depth);
VYStatus ExportPhotoshopSetHuelinkProfile(PhotoshopExporterGlobals* g, Handle profile);
VYStatus ExportPhotoshopGetHuelinkProfile(PhotoshopExporterGlobals* g, Handle* profile);

extern const ComponentRegistration kPhotoshopGraphicsExporterRegistration;
