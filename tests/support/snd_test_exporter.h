// A stand-in for the classic sound-resource exporter ('spt1'/'snd '/'soun', component flags 8): its
// ToHandle writes the sound of the time range as a format-1 'snd ' resource with a standard header
// (unsigned 8-bit mono at the movie's summary rate, mixed by the movie audio extraction), and a
// resource of no frames for a range that starts inside the movie's leading empty edit; Validate
// answers false for a movie of no duration. Registered once, on the first call.
#pragma once

#include "host/components/components.h"

Component RegisterTestSoundResourceExporter();
