// Still image files as vistrel decode draws them: each format's file made into frames of its
// decompressor (the bytes and an image description, as a graphics importer would make them) and drawn
// through the image compression manager into packed rows of a pixel format.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/types.h"
#include "tools/file_bytes.h"
#include "tools/file_kind.h"

struct StillImage {
    UInt8* pixels;  // packed rows of the format
    size_t size;
    int width, height;
    int index;    // 1 the first
    SInt64 time;  // when it is shown, in units of timeScale (frames of an animation)
    SInt64 duration;
    SInt32 timeScale;
    // The block that holds the pixels at its start, when nothing is drawn in it afterwards: the taker
    // may move it out and keep the pixels (null when the rows are drawn over for the next frame).
    ToolBlock* block;
};

using StillTake = std::function<VYStatus(const StillImage& image)>;

// The image's pixels for the taker to keep: its block moved out where it may be, else a copy.
ToolBlock ToolKeepStillPixels(const StillImage& image);

// What a still file holds before any image is drawn: how many images, and when each is shown.
struct StillFacts {
    int count = 0;
    SInt32 timeScale = 1;
    std::vector<std::pair<SInt64, SInt64>> timings;  // time and duration of each
};

// Draws images `first` to `last` (from 1) of the still file in turn: the frames of a GIF or FLI/FLC
// animation each drawn on what the ones before left, the images of a TIFF file each alone, the one
// image of the other formats. *facts (when not null) gets what the file holds; asking for an image
// past its last fails with "no frame N (the file has M)". *why says what failed.
VYStatus ToolDrawStill(const std::string& path, ToolStill kind, OSType format, int first, int last,
                    const StillTake& take, std::string* why, StillFacts* facts = nullptr);
