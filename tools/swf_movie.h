// A bare SWF file played as a movie: the framework has no SWF importer, so the tool wraps the file
// into a movie in memory of one Flash track whose one sample is the whole file.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// True when the file begins as a SWF movie does ("FWS", or "CWS" for a compressed one).
bool ToolIsSwfFile(const std::string& path);

struct ToolSwfMovie {
    Movie movie = nullptr;
    Handle data = nullptr;  // the file's bytes, the track's data (kept until the movie is gone)
};
// The movie of one 'flsh' track of the stage's size lasting the movie's frames at its rate (a
// rate of 0 as 12 frames a second; a header that counts no frames by its ShowFrame tags); *why
// says what stopped it.
VYStatus ToolWrapSwf(const std::string& path, ToolSwfMovie* out, std::string* why);
void ToolDisposeSwfMovie(ToolSwfMovie* swf);

// The header of a Flash track's first sample (as stored, or a 'zlib' sample's stream past its
// four-byte prefix): version, length, stage rectangle (twips), rate and frame count.
struct ToolSwfHeader {
    int version = 0;
    uint32_t length = 0;
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double rate = 0;  // frames a second
    int frames = 0;
    bool zlibSample = false;
};
// False with *why when there is no readable header.
bool ToolFlashTrackHeader(Media media, ToolSwfHeader* out, std::string* why);
