// Codes of the movie export session (exportsession_glue.h): its component type, its property class
// and IDs, and the statuses it answers of its own.
#pragma once

#include "host/bedrock/bkdata.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/progress_types.h"

inline constexpr OSType kMovieExportSessionType = FourCC("exse");
inline constexpr OSType kMovieExportSessionSubType = FourCC("base");

// The session's component properties (class 'exse').
inline constexpr OSType kMovieExportSessionPropertyClass = FourCC("exse");
inline constexpr OSType kMovieExportSessionPropertyMovie = FourCC("moov");          // Movie
inline constexpr OSType kMovieExportSessionPropertyExporter = FourCC("cmpt");       // instance or save mode
inline constexpr OSType kMovieExportSessionPropertySearchFlags = FourCC("cflg");    // UInt32
inline constexpr OSType kMovieExportSessionPropertySearchMask = FourCC("cfmk");     // UInt32
inline constexpr OSType kMovieExportSessionPropertyStartTime = FourCC("strt");      // TimeValue
inline constexpr OSType kMovieExportSessionPropertyDuration = FourCC("dura");       // TimeValue
inline constexpr OSType kMovieExportSessionPropertyOnlyTrack = FourCC("trak");      // Track
inline constexpr OSType kMovieExportSessionPropertyTarget = FourCC("tdrf");         // VYMovieExportSessionTarget
inline constexpr OSType kMovieExportSessionPropertySettings = FourCC("sttg");       // VYAtomContainer
inline constexpr OSType kMovieExportSessionPropertyLocation = FourCC("udfl");       // 80-byte FSRef block
inline constexpr OSType kMovieExportSessionPropertyFileName = FourCC("udfn");       // BKStringRef
inline constexpr OSType kMovieExportSessionPropertyExtension = FourCC("eext");      // declared, no value

// The value of 'tdrf': the data-reference type, then the reference (a handle).
struct VYMovieExportSessionTarget {
    OSType dataRefType;
    Handle dataRef;
};

// The plain movie-save modes, held where an exporter instance would be.
inline constexpr uintptr_t kMovieExportSessionSaveReferenceMovie = 1;     // refers to the source's media
inline constexpr uintptr_t kMovieExportSessionSaveSelfContained = 2;      // the media flattened into the file

// Session flags.
inline constexpr UInt32 kMovieExportSessionReplaceExisting = 0x80000000u;  // replace a target, safe save
inline constexpr UInt32 kMovieExportSessionNoSaveModes = 0x4;             // the dialog lists exporters only
inline constexpr UInt32 kMovieExportSessionDefaultFlags = 0x80000006u;

// The exporter cannot be serialized (an embedded or 'MPEG' exporter, or one without settings).
inline constexpr VYStatus kErrCannotSerializeExporter = -2201;
