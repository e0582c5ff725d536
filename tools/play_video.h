// vistrel play's video: the movie drawn through its handlers, one framemd5 line or PNG file per frame.
#pragma once

#include <string>

#include "host/movies/movies.h"

struct VideoPlayOptions {
    const char* path = nullptr;
    bool framemd5 = false;
    std::string pngDir;
    double start = -1;  // seconds; -1: the beginning (the end in reverse)
    double duration = -1;
    double rate = 1.0;
    bool realtime = false;
    // Through the second video handler into a pixel-buffer visual context: each frame is the image
    // the context hands out at the host time of the task (the hand-stepped clock's).
    bool visualContext = false;
};

// The command's exit status.
int VistrelPlayVideo(const VideoPlayOptions& options, Movie movie);
