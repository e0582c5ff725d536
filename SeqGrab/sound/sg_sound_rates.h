// How the sound channel picks a driver's recording rate for a requested one (SGSetSoundInputRate): from
// the rates the driver offers ('srav'), its preferred rate ('dfrt') and its current one ('srat').
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

struct VYSGSoundRateChoice {
    UInt32 inputRate = 0;       // the driver's rate to record at, unsigned 16.16
    UInt32 outputRate = 0;      // the rate stored
    bool convertFormat = false;  // the two differ by 2 % or more and the sound is converted
};

// `requested` 0 lets the driver choose ('dfrt', else 'srat', else 44100 when offered, else the first rate
// or a range's minimum). A list of exactly the five classic rates is cut to its first three. A range
// keeps a rate inside it and moves one outside to the nearer end; a list gives the nearest entry (the
// first on ties). With `convertsRates` (the host's sound converter resamples), a chosen rate whose whole
// hertz differ from the requested one's by 2 % or more is converted to the requested rate. The driver's
// 'srav' error is returned; kErrSGDeviceCannot when it offers no rate or its handle holds fewer rates than
// it counts (a range needs two).
VYStatus VYSGChooseSoundInputRate(SInt32 driver, UInt32 requested, bool convertsRates, VYSGSoundRateChoice* out);
