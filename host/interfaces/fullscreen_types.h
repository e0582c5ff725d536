// Codes of the full-screen presentation component ('fscn', fullscreen_glue.h): its property class
// and IDs, scaling modes and states, and the events its handlers take (classes, kinds and the
// parameters they read), for clients that build those events.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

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

// Event classes, kinds and parameters.
inline constexpr OSType kVYEventClassKeyboard = FourCC("keyb");
inline constexpr OSType kVYEventClassWindow = FourCC("wind");
inline constexpr OSType kVYEventClassCommand = FourCC("cmds");
inline constexpr OSType kVYEventClassApplication = FourCC("VYap");
enum : UInt32 {
    kVYMouseDown = 1, kVYMouseUp = 2, kVYMouseMoved = 5, kVYMouseDragged = 6, kVYMouseWheel = 10,
    kVYRawKeyDown = 1, kVYRawKeyRepeat = 2, kVYRawKeyUp = 3, kVYModifiersChanged = 4,
    kVYWindowActivated = 5, kVYWindowDeactivated = 6, kVYWindowGetClickActivation = 7,
    kVYAppActivated = 1, kVYAppDeactivated = 2,
    kVYProcessCommand = 1,
};
inline constexpr OSType kVYParamWheelAxis = FourCC("axis");       // SInt16 ('shor')
inline constexpr OSType kVYParamWheelDelta = FourCC("dlta");      // SInt32 ('long')
inline constexpr OSType kVYParamCharCode = FourCC("char");        // 1 byte ('TEXT')
inline constexpr OSType kVYParamModifiers = FourCC("kmod");       // UInt32 ('long')
inline constexpr OSType kVYParamClickActivation = FourCC("clac");  // UInt32 ('long')
inline constexpr OSType kVYParamDirectObject = FourCC("drct");    // VYCommand ('hcmd')
inline constexpr OSType kVYTypeShort = FourCC("shor");
inline constexpr OSType kVYTypeLong = FourCC("long");
inline constexpr OSType kVYTypeText = FourCC("TEXT");
inline constexpr OSType kVYTypeCommand = FourCC("hcmd");
inline constexpr OSType kVYHideCommand = FourCC("hide");
inline constexpr UInt32 kVYClickActivationAnswer = 2;
inline constexpr UInt32 kVYCommandKeyModifier = 0x100;
// A menu command as the command event carries it.
struct VYCommand {
    UInt32 attributes;
    UInt32 commandID;
    void* menu;
    UInt16 itemIndex;
};

