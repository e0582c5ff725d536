// The image compression manager's registry of video outputs: for each video output component instance
// that has begun, the graphics world drawn for its device and the echo port that mirrors it. Frames that
// a decompression sequence draws into an installed output's world are also drawn into its echo port
// (scaled to the echo port's rectangle) before their completion.
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"

// Installs (or replaces) the output's world and echo port; either may be null. kErrParam for an instance
// that is not a live component instance, an echo port that is not a live port, or a world that another
// output has installed. The two last arguments are reserved (0).
VYStatus ICMInstallVideoOutput(ComponentInstance videoOutput, GWorldPtr world, CGrafPtr echoPort,
                            int32_t reserved1, int32_t reserved2);
// kErrParam when the output is not installed.
VYStatus ICMRemoveVideoOutput(ComponentInstance videoOutput);
// What is installed for the output (either pointer may be null); kErrParam when it is not installed.
VYStatus ICMGetVideoOutputInstallation(ComponentInstance videoOutput, GWorldPtr* world, CGrafPtr* echoPort);

// Draws the world into its echo port when the world is an installed output's (the sequences call it after
// each frame drawn into pm). True when it was an output's world.
bool ICMEchoVideoOutputFrame(PixMapHandle pm);
