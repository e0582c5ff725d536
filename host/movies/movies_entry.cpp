/*
 * Keeps a per-thread entry count and judges a movie's end from its time, rate and duration.
 */
#include "host/movies/movies_entry.h"

#include "host/core/status.h"
#include "host/movies/movie_playback.h"

namespace {

thread_local int tEntered = 0;

}  // namespace

VYStatus EnterMovies() {
    ++tEntered;
    return kErrNone;
}

// An unmatched exit leaves the count at 0.
void ExitMovies() {
    if (tEntered > 0) --tEntered;
}

int VYMoviesEnterCount() {
    return tEntered;
}

void GoToBeginningOfMovie(Movie movie) {
    SetMovieTimeValue(movie, 0);
}

// With duration 600, time 0 is done at a negative rate but not when stopped.
Boolean IsMovieDone(Movie movie) {
    const TimeValue64 duration = GetMovieDuration64(movie);
    if (duration <= 0) return true;
    const TimeValue now = GetMovieTime(movie, nullptr);
    if (GetMovieRate(movie) < 0) return now <= 0;
    return now >= duration;
}
