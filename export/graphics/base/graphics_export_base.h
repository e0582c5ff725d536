// The base graphics exporter ('grex'/'base', component flag 1 so that it is never offered as a format).
// A format exporter opens one in its Open, makes itself the base's target (ComponentSetTarget) and passes
// every selector it does not implement on to it. The base holds:
//  - the input: one image source (a data reference, file, handle or pointer with the description of the
//    compressed data it holds, a graphics importer, a picture, a graphics world, a pixel map, a Slatework
//    image or a Slatework bitmap context, each of the last two with a reference held), with the
//    services that read its bytes (-39 with what was there at the end), describe it and tell its depth;
//  - the output: one data reference written through a data handler found with the write flag, with an
//    offset, a maximum size (-2046 past it) and a mark; the file is created with the target's default type
//    and creator at the first write, an existing one cut at the offset when truncation is on;
//  - the export driver (GraphicsExportDoExport): transcode when the target's don't-recompress setting is on
//    and it can, else the compressor path, else the target's stand-alone writer; an importer input's colour
//    profile is handed to the exporter for the export and set back after it.
// Every operation a format exporter may override is asked of the target through the component manager.
// The selectors are in host/interfaces/graphicsexport_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kGraphicsExportBaseSubType = FourCC("base");
inline constexpr SInt32 kVYGraphicsExportBaseVersion = 0x00010011;

extern const ComponentRegistration kGraphicsExportBaseRegistration;
