// The progress procedure of a movie: told how many bytes a load into memory has brought in.
// A movie without one ignores the reports.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/progress_types.h"
#include "host/movies/movies.h"

using VYProgressProcPtr = void (*)(Movie movie, SInt32 bytes, RefConType refCon);

// Installs (or, with a null procedure, removes) the movie's procedure. Remove it before the
// movie is disposed.
void VYSetMovieProgressProc(Movie movie, VYProgressProcPtr proc, RefConType refCon);
// Calls the movie's procedure, when it has one, on the calling thread.
void CallVYProgressProc(Movie movie, SInt32 bytes);

// The movie's progress procedure for long operations (flattening): open, updates of the fraction
// done and close, a non-zero answer cancelling. Null removes it; remove it before the movie is
// disposed. GetMovieProgressProc answers null when the movie has none.
void SetMovieProgressProc(Movie movie, MovieProgressProcPtr proc, RefConType refCon);
void GetMovieProgressProc(Movie movie, MovieProgressProcPtr* proc, RefConType* refCon);
