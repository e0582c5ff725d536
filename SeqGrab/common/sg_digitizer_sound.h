// The sound input drivers a grabber's video digitizers name for the sound of their devices.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/seqgrab_glue.h"

// Calls `take` with each name the digitizers of the grabber's video channels give, in channel order
// (SGGetIndChannel 1, 2, ... until it fails; channels of type 'vide' with a digitizer), until it answers
// true. Channels whose digitizer names no driver are passed over. True when a name was taken.
bool SGForEachDigitizerSoundInput(SeqGrabComponent grabber, bool (*take)(ConstStringPtr name, void* refCon),
                                  void* refCon);
