// Audio devices on the capture clock: a hand-stepped audio device that follows the clock is stepped by
// the frames that became due each time the clock moves, so sound and pictures captured together stay in
// step however fast the machine is.
#pragma once

#include "host/audio/audio_device.h"

// Makes the device hand-stepped and moves it with the capture clock from now on: after the clock has
// moved by t microseconds since this call, the device has been stepped by floor(t x rate / 1e6) frames
// (its nominal rate now), each step rendering its buffers before VYCaptureClockStep returns.
VYStatus VYCaptureClockFollowAudioDevice(SonorelDeviceID device);
// After it returns the device is not stepped by the clock again. Removing a device that does not follow
// does nothing.
void VYCaptureClockUnfollowAudioDevice(SonorelDeviceID device);
