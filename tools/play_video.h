// vistrel play's video: the movie drawn through its handlers, one framemd5 line or PNG file per frame.
#pragma once

#include <functional>
#include <string>

#include "host/movies/movies.h"
#include "tools/codec_frames.h"

class ToolArgs;

struct VideoPlayOptions {
    const ToolArgs* args = nullptr;  // for --progress and --quiet
    const char* path = nullptr;
    bool framemd5 = false;
    std::string pngDir;
    double start = -1;  // seconds; -1: the beginning (the end in reverse)
    double duration = -1;
    double rate = 1.0;
    // Steps a second (0: a frame of the first video track a step, 30 a second without one).
    double fps = 0;
    bool realtime = false;
    bool reportFrames = true;  // in real time: the frames drawn and due told at the end
    // Into a window's port (shown on the display, or composed headless) until the movie ends or the
    // window is closed; frames written are the main screen's.
    bool window = false;
    // Through the second video handler into a pixel-buffer visual context: each frame is the image
    // the context hands out at the host time of the task (the hand-stepped clock's).
    bool visualContext = false;
    // Visual units between the handler and the context: the deinterlacer (every frame taken as
    // interlaced, top field first) and then the adjustment unit.
    VistrelVisualUnits units;
    // Moves the movie's clock on by the microseconds of a step (the hand clock by default): the sound
    // of the same play renders them. A non-zero result is the exit status, the reason told.
    std::function<int(SInt64 micros)> advance;
    // Played in real time beside the sound: called after each task (a non-zero result ends the play with
    // that exit status, the reason told), and once the stretch is played, before the movie stops (the
    // sound's last buffers are heard).
    std::function<int()> task;
    std::function<void()> played;
};

// The command's exit status.
int VistrelPlayVideo(const VideoPlayOptions& options, Movie movie);
