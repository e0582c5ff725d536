// What the tools do with caption tracks: show or hide their captions, hand them to a callback that
// writes each message as a line, and play the caption tracks by themselves on the clock stepped by hand.
#pragma once

#include <cstdio>

#include "host/core/status.h"
#include "host/movies/movies.h"

struct VistrelCaptionLog {
    FILE* out = nullptr;  // null: no log
    Movie movie = nullptr;  // whose time each line gives
};

// display: 1 shows, 0 hides, -1 keeps each track's default. A log is used until the movie goes; each
// line: time in seconds, message (0 begin, 1 end, 2 erase, 3 draw; "subtitle" or "none"), row,
// column, text, the first run's attributes, separated by tabs.
VYStatus VistrelSetUpCaptions(Movie movie, int display, VistrelCaptionLog* log);
// Steps the movie a frame at 30000/1001 from start (seconds) for duration (negative: to the end),
// asking each caption track's handler whether its captions changed and having it draw them when they
// did. 1 when the movie has no enabled caption or subtitle track.
int VistrelPlayCaptions(Movie movie, double start, double duration);
