// Records, codes and procedure types of the movie exporter calls (types 'spit' and 'spt1',
// movieexport_glue.h).
#pragma once

#include <cstddef>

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

// The get-data request a source's data procedure fills: our own record (native, pointer-sized
// pointers), kSourceDataRequestShortSize bytes without the request flags, ...LongSize with them.
struct SourceDataRequest {
    UInt32 recordSize;         // in: kSourceDataRequestShortSize, or ...LongSize with requestFlags
    SInt32 trackID;            // in: the caller's source number, not read
    VYTimeScale sourceTimeScale;  // in: the scale of the requested and actual times and the duration
    TimeValue requestedTime;   // in: relative to the start of the range (text: in/out)
    TimeValue actualTime;      // out
    Ptr dataPtr;               // out: owned by the record, valid until the next call
    UInt32 dataSize;           // out
    Handle description;        // out: owned by the record
    OSType descriptionType;    // out: 'vide', 'soun' or 'text'
    SInt32 descriptionSeed;    // out (text: in/out): changes exactly when the description does; -1 for none
    UInt32 requestedSampleCount;  // in: sound frames wanted, 0 for the default
    UInt32 actualSampleCount;  // out
    TimeValue durationPerSample;  // out
    SInt32 sampleFlags;        // out: media sample flags, 0 for a sync sample
    UInt32 requestFlags;       // in, only in the long form: kSourceRequestTimingOnly
};
inline constexpr UInt32 kSourceDataRequestShortSize = offsetof(SourceDataRequest, requestFlags);
inline constexpr UInt32 kSourceDataRequestLongSize = sizeof(SourceDataRequest);
inline constexpr UInt32 kSourceRequestTimingOnly = 1;  // actual time and duration, no data

// A source's property procedure: answers one export property of the source into `value`
// (0 when answered; the value is written only then).
using SourcePropertyProc = VYStatus (*)(void* refCon, SInt32 trackID, OSType propertyType, void* value);
// A source's data procedure: the next frame, sample or chunk at the request's time; -39 at the end.
using SourceDataProc = VYStatus (*)(void* refCon, SourceDataRequest* request);
