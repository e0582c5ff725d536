// A client's use of the movie toolbox: entering and leaving it, and the small playing calls a
// client without a controller makes (to the start, is it done).
#pragma once

#include <vector>

#include "host/core/types.h"
#include "host/movies/movies.h"

// Counts the calling thread in as a user of the toolbox (0); each EnterMovies is matched by one
// ExitMovies. VYMoviesEnterCount tells how many are open on the calling thread.
VYStatus EnterMovies();
void ExitMovies();
int VYMoviesEnterCount();

// Moves the movie to its start (time 0).
void GoToBeginningOfMovie(Movie movie);
// True when the movie played past its end in the direction of its rate (at or past its duration
// going forwards or stopped, at or before 0 going backwards); a movie of no duration is done.
Boolean IsMovieDone(Movie movie);

// Every movie of the process that is still open, oldest first (a host's list of what plays,
// whoever made it). Only for a host whose movies all belong to the calling thread.
std::vector<Movie> VYGetLiveMovies();
