// A movie's frame as a picture.
#pragma once

#include "host/graphics/pictures.h"
#include "host/movies/movies.h"

// The movie's image at a time, drawn offscreen over its movie box and recorded as a picture (one
// 32-bit direct image, its frame the movie box) that DrawPicture draws; the caller disposes of it
// (KillPicture). The movie's time and destination are as they were afterwards. Null (GetMoviesError
// says why) for a movie with an empty box or when memory runs out.
PicHandle GetMoviePict(Movie movie, TimeValue time);

// The track's image at a time: the movie's picture (as GetMoviePict makes it) drawn with every
// other track switched off for the moment; the tracks are as they were afterwards. Null (GetMoviesError
// says why) for a track not in a live movie, or as GetMoviePict fails.
PicHandle GetTrackPict(Track track, TimeValue time);
// The movie's image at its poster time, as GetMoviePict makes it; null with no error for a movie with
// nothing to see (an empty movie box).
PicHandle GetMoviePosterPict(Movie movie);
