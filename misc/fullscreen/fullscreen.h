// The full-screen presentation component ('fscn'): one movie, through its movie controller, alone on
// a screen, in a window the full-screen service makes over the whole screen (or one the client gives),
// scaled by a mode, on a background colour, the cursor hidden after a few seconds without input, and
// keyboard, mouse, application and menu events handled while it runs. A client configures it through
// the component properties of class 'przt' below, listens for their changes, and calls
// FullScreenBeginPresentation and FullScreenEndPresentation (host/interfaces/fullscreen_glue.h).
//
// Everything runs on the thread whose run loop began the presentation (host/bedrock/bkrunloop.h): the
// idle and hide-cursor timers fire there, and the event handlers are called there. The state shared
// by the instances of a process is not locked: every instance must be used from that one thread.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/fullscreen_types.h"

namespace misc::fullscreen {

// The device-driver framework whose accelerator lookup tells whether a screen is accelerated: its
// bundle identifier and the two functions looked up in it by name (once per process).
inline constexpr char kVYDeviceDriverBundleIdentifier[] = "vistrel.devicedriver";
inline constexpr char kVYAcceleratorFindFunction[] = "IOAccelFindAccelerator";
inline constexpr char kVYObjectReleaseFunction[] = "IOObjectRelease";
// Their forms: the accelerator of a window-server service (0 with a status of 0: none), and the
// release of what the first gave.
using VYAcceleratorFindProc = VYStatus (*)(UInt32 service, UInt32* accelerator, UInt32* index);
using VYObjectReleaseProc = VYStatus (*)(UInt32 object);

// The window the full-screen service makes is asked for with these flags: kVYFullScreenPlain always,
// with kVYFullScreenAccelerated added on an accelerated screen for a movie that does not refuse it.
inline constexpr SInt32 kVYFullScreenPlain = 2;
inline constexpr SInt32 kVYFullScreenAccelerated = 16;

}  // namespace misc::fullscreen

extern const ComponentRegistration kFullScreenPresentationRegistration;
VYStatus FSPComponentDispatch(ComponentParameters* params, void* storage);
