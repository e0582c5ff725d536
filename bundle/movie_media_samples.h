// What the bundle tells its tools of a movie media sample: the child's data reference and every
// setting of the sample, with the movie media handler's defaults filled in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

struct VistrelMovieMediaSampleFacts {
    SInt32 dataRefID = 1;  // 'ddri'
    bool hasDataRef = false;
    OSType dataRefType = 0;
    char dataRef[256] = {};  // a 'url ' reference's text (at most 255 bytes); empty for other kinds
    SInt32 dataRefSize = 0;
    SInt32 dataRefCount = 0;  // 'mmdr' atoms in the sample
    UInt8 slaveTime = 0, slaveAudio = 0, slaveGraphics = 0, adoptDuration = 0, autoPlay = 0, loop = 0;
    UInt8 enableFrameStepping = 0;
    SInt32 prerollSeconds = 15;
    bool hasClipBegin = false, hasClipDuration = false;
    SInt64 clipBegin = 0, clipDuration = 0;
    SInt32 clipBeginScale = 0, clipDurationScale = 0;
    bool hasPosition = false, hasSize = false;
    SInt32 regionTop = 0, regionLeft = 0, regionHeight = 0, regionWidth = 0;
    OSType fit = 0;  // 0: fill
    UInt16 background[3] = {0xC000, 0xC000, 0xC000};
    char mimeType[256] = {};
    char altText[256] = {};
    bool wrapper = false;  // 'dmbd'
};

// sample: the sample's bytes (an atom container). kErrParam without facts; kErrMalformedAtom for
// bytes that are not a well-formed container.
VYStatus VistrelReadMovieMediaSample(const uint8_t* sample, size_t size, VistrelMovieMediaSampleFacts* facts);
