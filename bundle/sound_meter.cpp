/*
 * Reads a sound driver's levels, preferring the stereo meter over the plain one, and turns them
 * into lit segments. Peak times persist in the meter between calls, so the same meter must be
 * passed each time.
 */
#include "bundle/sound_meter.h"

#include "SeqGrab/sound/sg_sound_internal.h"
#include "host/sound/sound_input.h"

void VistrelReadSoundMeter(SInt32 driver, UInt32 now, VistrelSoundMeter* meter) {
    meter->rows = 0;
    SInt16 channels = 0;
    if (!driver || SPBGetDeviceInfo(driver, kVYSINumberChannels, &channels) != kErrNone || channels >= 6) return;
    SInt16 levels[2] = {0, 0};
    if (SPBGetDeviceInfo(driver, kVYSIStereoLevelMeter, levels) == kErrNone) {
        meter->rows = channels >= 2 ? 2 : 1;
    } else {
        SInt16 state[2] = {0, 0};
        if (SPBGetDeviceInfo(driver, kVYSILevelMeter, state) != kErrNone) return;
        meter->rows = 1;
        // The plain meter's level is its second value.
        levels[0] = state[1];
    }
    for (int c = 0; c < meter->rows; ++c) meter->lit[c] = SGSoundMeterLit(levels[c], &meter->peakTimes[c], now);
}
