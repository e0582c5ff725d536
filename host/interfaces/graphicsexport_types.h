// The component type of graphics exporters ('grex', subtype the image format they write); their
// selectors and wrappers are in graphicsexport_glue.h.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"

struct FSSpec;  // host/files/file_manager.h
// host/drawing/slatework.h
struct ZGImage;
using ZGImageRef = ZGImage*;
struct ZGContext;
using ZGContextRef = ZGContext*;

inline constexpr OSType kGraphicsExporterComponentType = FourCC("grex");
// Component flag of the base graphics exporter, which is never offered as a format.
inline constexpr UInt32 kGraphicsExporterIsBaseExporter = 1;
inline constexpr OSType kPNGGraphicsExporterSubType = FourCC("PNGf");
