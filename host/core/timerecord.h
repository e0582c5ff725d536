// Time records: a 64-bit time value in a time scale (units per second), optionally tied to a time base.
#pragma once

#include "host/core/types.h"

// A time base is opaque here; the movie toolbox defines the record.
struct TimeBaseRecord;
using TimeBase = TimeBaseRecord*;

struct TimeRecord {
    wide value;       // time in units of scale
    VYTimeScale scale;  // units per second
    TimeBase base;    // time base the value belongs to, or none
};

// Converts the record's value to newScale and sets its scale. The value is rescaled exactly (128-bit
// intermediate) and rounded to the nearest unit, an exact half away from zero, so a time that sits on a
// unit boundary of the new scale lands on that unit however the two scales divide (a frame start at
// 1001/30000 s is frame 100 at scale 2997, not 99). A result beyond 64 bits saturates.
// A newScale of 0 asks for the scale of the record's own time base (see SetTimeBaseScaleProc).
// When the old or new scale is not positive the record is left as it is: there is no unit to convert
// from or to (a scale of -1 marks "no time" in several callers).
void ConvertTimeScale(TimeRecord* time, VYTimeScale newScale);

// The movie toolbox installs this so that ConvertTimeScale can find a time base's own scale.
using TimeBaseScaleProc = VYTimeScale (*)(TimeBase base);
void SetTimeBaseScaleProc(TimeBaseScaleProc proc);
