// Opaque references to the objects of the higher managers (movies, tracks, media, user
// data, time-base callbacks, idle managers), and the calling thread's movie error.
// They are declared here so that lower layers and the interface headers can pass them
// along without including the managers that define them.
#pragma once

#include "host/core/types.h"

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using UserData = UserDataRecord*;

struct CallBackRecord;
using TimeBaseCallBack = CallBackRecord*;

struct IdleManagerRecord;
using IdleManager = IdleManagerRecord*;

// The movie error of the calling thread: the status of its last movie-toolbox call.
// Time-base calls set it too.
VYStatus GetMoviesError();
void SetMoviesError(VYStatus err);  // for the host's own managers

// Where the calling thread's last failure to read a movie arose, for messages that say where:
// the track (its ID, or its place among the movie's 'trak' atoms while its ID is not yet read;
// 0 when the failure is not in a track), the atom at fault (0 when none), the 1-based entry of
// the atom's table (0 when none) and what the status means there. The readers record the
// innermost failure first; the movie toolbox clears the record when it starts reading a movie.
struct VYMovieErrorPlace {
    UInt32 trackID = 0;
    UInt32 trackIndex = 0;
    OSType atom = 0;
    UInt32 entry = 0;
    char meaning[160] = {};
};
void VYClearMovieErrorPlace();
// Records the atom, the entry and the meaning (printf-style), unless a place is already
// recorded since the last clear: the first, innermost one stands.
void VYNoteMovieErrorPlace(OSType atom, UInt32 entry, const char* meaning, ...)
    __attribute__((format(printf, 3, 4)));
// Adds the track to the recorded place, or records a place of only the track. A track ID or
// index already recorded stays.
void VYNoteMovieErrorTrack(UInt32 trackID, UInt32 trackIndex);
// False when nothing was recorded since the last clear.
bool VYGetMovieErrorPlace(VYMovieErrorPlace* place);
