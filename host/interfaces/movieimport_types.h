// Records and flags of the movie importer calls (type 'eat ', movieimport_glue.h).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"

inline constexpr OSType kMovieImportType = FourCC("eat ");
// An import's progress procedure (MovieImportSetProgressProc): a message, the operation and
// how much is done (16.16, 1.0 = all).
using MovieImportProgressProcPtr = VYStatus (*)(Movie movie, SInt16 message, SInt16 operation, Fixed percentDone,
                                             RefConType refcon);

// Import flags (inFlags).
inline constexpr SInt32 kMovieImportCreateTrack = 1;
inline constexpr SInt32 kMovieImportInParallel = 2;
inline constexpr SInt32 kMovieImportMustUseTrack = 4;
inline constexpr SInt32 kMovieImportWithIdle = 16;

// Result flags (outFlags).
inline constexpr SInt32 kMovieImportResultUsedMultipleTracks = 8;
inline constexpr SInt32 kMovieImportResultNeedIdles = 0x20;
inline constexpr SInt32 kMovieImportResultComplete = 64;
inline constexpr SInt32 kMovieImportResultTrackCreated = 1;

// Load states (MovieImportGetLoadState, GetMovieLoadState).
inline constexpr SInt32 kMovieLoadStateError = -1;
inline constexpr SInt32 kMovieLoadStateLoading = 1000;
inline constexpr SInt32 kMovieLoadStateLoaded = 2000;
inline constexpr SInt32 kMovieLoadStatePlayable = 10000;
inline constexpr SInt32 kMovieLoadStatePlaythroughOK = 20000;
inline constexpr SInt32 kMovieLoadStateComplete = 100000;

// The importer component property class and its properties ('bool', one byte each).
inline constexpr OSType kMovieImportPropertyClass = FourCC("eat ");
