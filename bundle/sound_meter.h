// The sound channel's level meter for the vistrel tool: the segments a sound input driver's levels light,
// as the channel's pane lights them (red-zone hold included).
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

struct VistrelSoundMeter {
    int rows = 0;         // 0: the driver gives no levels (or 6 or more channels)
    int lit[2] = {0, 0};  // segments lit per row, 0 to 13 (12 shown)
    UInt32 peakTimes[2] = {0, 0};
};
// Reads the driver's 'chan' and 'lmac' (else 'lmet') at tick count `now` into the meter.
void VistrelReadSoundMeter(SInt32 driver, UInt32 now, VistrelSoundMeter* meter);
