// Graphics importers (type 'grip'): a still image held in a file, a handle or any data reference, described
// for the image compression manager and drawn through it. The generic importer ('grip'/'grip',
// host/graphicsimport/) reads the data and draws; each format importer (subtype the file type) stands on it
// and answers what only the file can tell: whether it holds that format, its image description, its images
// and their defaults. The selectors and wrappers are in graphicsimport_glue.h; the lookup calls in
// host/graphicsimport/graphics_importers.h.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/colour/colour_space.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct FSSpec;  // host/files/file_manager.h

inline constexpr OSType kGraphicsImporterComponentType = FourCC("grip");
// The generic importer's subtype: the base every format importer opens and delegates to.
inline constexpr OSType kGenericGraphicsImporterSubType = FourCC("grip");

using GraphicsImportComponent = ComponentInstance;

// A colour profile as an importer keeps it: a colour space of the host's colour layer (one reference per
// holder; the setters retain, the getters hand out a new reference or null for none).
using VYHuelinkProfileRef = ZGColorSpaceRef;

// The importer's flags word (Set/GetFlags).
inline constexpr SInt32 kVYGraphicsImportNoGammaCorrection = 1;  // kept and reported; nothing here corrects gamma
inline constexpr SInt32 kVYGraphicsImportNoColorMatching = 8;    // Draw copies the image's colours unmatched

// Flags of the lookup calls (GetGraphicsImporterForFileWithFlags, ...WithFlags).
inline constexpr SInt32 kVYGraphicsImporterNamesItsFile = 1;  // accepted: the reference carries its file's name
