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

namespace misc::fullscreen {

inline constexpr OSType kVYFullScreenComponentType = FourCC("fscn");
inline constexpr OSType kVYFullScreenComponentSubType = FourCC("1mov");
inline constexpr UInt32 kVYFullScreenVersion = 0x00010003;

// The property class and IDs.
inline constexpr OSType kVYPresentationPropertyClass = FourCC("przt");
inline constexpr OSType kVYPresentationVolume = FourCC("volm");      // SInt16; negative while muted
inline constexpr OSType kVYPresentationMute = FourCC("mute");        // Boolean
inline constexpr OSType kVYPresentationPaused = FourCC("paws");      // Boolean
inline constexpr OSType kVYPresentationScreen = FourCC("scrn");      // GDHandle
inline constexpr OSType kVYPresentationMode = FourCC("mode");        // SInt16, kVYPresentMode...
inline constexpr OSType kVYPresentationLayout = FourCC("layt");      // OSType, '1mov'
inline constexpr OSType kVYPresentationBackColor = FourCC("bclr");   // RGBColor
inline constexpr OSType kVYPresentationSlideShow = FourCC("slid");   // Boolean
inline constexpr OSType kVYPresentationIdle = FourCC("idle");        // Boolean: controllers get idle time
inline constexpr OSType kVYPresentationLevel = FourCC("levl");       // SInt32 window level (0: none)
inline constexpr OSType kVYPresentationController = FourCC("pzmc");  // movie controller
inline constexpr OSType kVYPresentationWindow = FourCC("pwin");      // WindowRef
inline constexpr OSType kVYPresentationState = FourCC("stat");       // UInt32, read only
inline constexpr OSType kVYPropertyInfoClass = FourCC("pnfo");
inline constexpr OSType kVYPropertyInfoList = FourCC("list");
inline constexpr OSType kVYOneMovieLayout = FourCC("1mov");

// Scaling modes.
enum : SInt16 {
    kVYPresentModeNatural = 0,
    kVYPresentModeDouble = 1,
    kVYPresentModeHalf = 2,
    kVYPresentModeFit = 3,
    kVYPresentModeBefore = 4,  // the movie box the movie had before
};

// States ('stat').
enum : UInt32 {
    kVYPresentationIdleState = 0,
    kVYPresentationStarting = 1,
    kVYPresentationPresenting = 2,
    kVYPresentationEnding = 3,
    kVYPresentationClosing = 4,
};

// A known property asked for with another class.
inline constexpr VYStatus kVYErrPropertyClassMismatch = -2099;
// What an event handler answers for an event it leaves to the next handler.
inline constexpr VYStatus kVYEventNotHandled = -9874;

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
