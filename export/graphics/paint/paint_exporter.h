// The OrvanePaint graphics exporter ('grex'/'PNTG'): the stand-alone path, a 576 x 720 1-bit page of 720 PackBits-packed rows
// after a 512-byte zero header, the input drawn at its own bounds into a page erased white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"

using OrvanePaintExporterGlobals = FormatExporterShape;

VYStatus ExportOrvanePaintOpen(OrvanePaintExporterGlobals* unused, ComponentInstance self);
VYStatus ExportOrvanePaintClose(OrvanePaintExporterGlobals* g, ComponentInstance self);
VYStatus ExportOrvanePaintDoStandaloneExport(OrvanePaintExporterGlobals* g);

extern const ComponentRegistration kOrvanePaintGraphicsExporterRegistration;
