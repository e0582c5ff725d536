// The host's graphics importers: the generic importer ('grip'/'grip', generic_importer.cpp) and one format
// importer for each still format the framework decodes (subtype its file type, graphics_importers.cpp),
// each standing on the generic one; and the lookup calls that find the importer for a file or a data
// reference. Calls on an importer are in host/interfaces/graphicsimport_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/interfaces/graphicsimport_types.h"

struct FSSpec;

// Registers the generic importer and the format importers, once per process (later calls return the first
// result). VistrelInitialize calls it before the bundle's table.
VYStatus VYRegisterHostGraphicsImporters();

// The importer for a file or data reference, with its data set: the format importer of the data's file type
// (DataHGetOrvaneOSFileType), else of its name's extension (the MIME table), else the first whose Validate
// takes the bytes, in registration order. An importer a type or extension names but that does not validate
// is passed over. kErrCantFindHandler (-2003) when none takes the data (also when no data handler reads the
// reference); *importer is null after any failure. flags: kVYGraphicsImporterNamesItsFile is accepted.
VYStatus GetGraphicsImporterForFile(const FSSpec* file, GraphicsImportComponent* importer);
VYStatus GetGraphicsImporterForFileWithFlags(const FSSpec* file, GraphicsImportComponent* importer, SInt32 flags);
VYStatus GetGraphicsImporterForDataRef(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer);
VYStatus GetGraphicsImporterForDataRefWithFlags(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer,
                                                SInt32 flags);

// How the last lookup on this thread found its importer: by the data's file type, by its name's extension,
// or by the bytes (Validate); none when it failed.
enum class VYGraphicsImporterFoundBy { kNone, kFileType, kExtension, kContent };
VYGraphicsImporterFoundBy VYLastGraphicsImporterLookup();

// The importer's image as a new picture (the caller disposes it): the image drawn at its natural bounds
// into a 32-bit world with the importer's graphics mode, recorded as one direct-pixel image of those
// bounds. *picture is null after a failure: the importer's status, kErrMemFull, or the recording's
// PWError.
VYStatus GraphicsImportGetAsPicture(GraphicsImportComponent importer, PicHandle* picture);

// Closes an importer; null passes.
VYStatus CloseGraphicsImporter(GraphicsImportComponent importer);

// The generic importer's dispatch entry (registered by VYRegisterHostGraphicsImporters).
VYStatus VYGenericGraphicsImporterDispatch(ComponentParameters* params, void* storage);
