// Records, codes and procedure types of the movie exporter calls (types 'spit' and 'spt1',
// movieexport_glue.h).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/interfaces/progress_types.h"

inline constexpr OSType kMovieExportType = FourCC("spit");
// The classic-sound movie exporters answer the same calls under their own type.
inline constexpr OSType kClassicMovieExportType = FourCC("spt1");
inline constexpr OSType kMovieExportMovieSubType = FourCC("MooV");
// The standard exporter's component properties.
inline constexpr OSType kMovieExportPropertyClass = FourCC("spit");

// Component flags of movie exporters, as the export session and the format exporters search them.
inline constexpr UInt32 kMovieExportHasDialog = 0x20;
inline constexpr UInt32 kMovieExportFromProcedures = 0x8000;          // can export from procedures
inline constexpr UInt32 kMovieExportValidatesMovies = 0x10000;       // answers MovieExportValidate
inline constexpr UInt32 kMovieExportNeedsResourceFork = 0x20000;
inline constexpr UInt32 kMovieExportMustGetSourceMediaType = 0x80000;  // ask MovieExportGetSourceMediaType

// The get-data parameter record a source's data procedure fills (the source procedures' own
// header declares its fields).
struct SourceDataRequest;

// A source's property procedure: answers one export property of the source into `value`
// (0 when answered; the value is written only then).
using SourcePropertyProc = VYStatus (*)(void* refCon, SInt32 trackID, OSType propertyType, void* value);
// A source's data procedure: the next frame, sample or chunk at the request's time; -39 at the end.
using SourceDataProc = VYStatus (*)(void* refCon, SourceDataRequest* request);
