// Records and codes of the progress component ('prog'); its selectors and wrappers are in
// progress_glue.h.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kProgressComponentType = FourCC("prog");

// The messages of both progress procedures.
inline constexpr int16_t kProgressOpen = 0;
inline constexpr int16_t kProgressUpdatePercent = 1;
inline constexpr int16_t kProgressClose = 2;

// The movie operations, by the number that picks their prompt (string list -19183 of 'prog').
inline constexpr int16_t kProgressOpFlatten = 1;
inline constexpr int16_t kProgressOpImportMovie = 11;
inline constexpr int16_t kProgressOpExportMovie = 12;

// A movie operation's progress: the movie, the message, the operation (its number picks the prompt),
// the fraction done (16.16) and the client's reference value.
using MovieProgressProcPtr = VYStatus (*)(Movie movie, int16_t message, int16_t whatOperation, Fixed percentDone,
                                          RefConType refCon);
// The movie procedure's record form, with -1 for "the standard progress dialog".
inline const MovieProgressProcPtr kDefaultMovieProgressProc = reinterpret_cast<MovieProgressProcPtr>(intptr_t{-1});
