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
OSErr GetMoviesError();
void SetMoviesError(OSErr err);  // for the host's own managers
