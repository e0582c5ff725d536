// The sequence grabber's sound channel ('sgch'/'soun'/'brnk'): it records from one sound input driver
// (host/sound/sound_input.h) into two alternating buffers, plays the sound back while previewing or
// recording (through the driver's own play-through or a sound channel), converts it to the stored format
// with the sound converter when the driver cannot deliver that format, hands the buffers to the grabber
// and builds the movie's sound track from the grabber's frame references. It answers the calls of
// host/interfaces/sgchannel_glue.h and sgsound_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

inline constexpr UInt32 kSGSoundChannelVersion = 0x00030018;

extern const ComponentRegistration kSGSoundChannelRegistration;

VYStatus SGSoundComponentDispatch(ComponentParameters* params, void* storage);

// The system's sound volume, 0 to 7 (7 until set): a hardware play-through level is never turned to
// silence by it (a level it would scale to 0 is sent as 1).
void VYSGSetSystemSoundVolume(SInt16 volume);
SInt16 VYSGSystemSoundVolume();
