// Codes and procedures of the movie controller calls (type 'play', moviecontroller_glue.h).
#pragma once

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"

struct GrafPort;                 // host/graphics/graphics.h
struct ComponentInstanceRecord;  // host/components/components.h

inline constexpr OSType kMovieControllerComponentType = FourCC("play");
// The standard controller's subtype: 0x00 's' 't' 'd'.
inline constexpr OSType kStandardMovieControllerSubType = 0x00737464;

// Creation flags of NewMovieController (host/movies/movie_controllers.h).
inline constexpr SInt32 kMCCreateNotVisible = 0x8;  // the controller starts invisible

// Action codes (the parameter is a value or a pointer, per action).
enum : SInt16 {
    kMCActionSetLooping = 21,                // Boolean by value
    kMCActionGetLooping = 22,                // Boolean* out
    kMCActionSetLoopIsPalindrome = 23,       // Boolean by value
    kMCActionGetLoopIsPalindrome = 24,       // Boolean* out
    kMCActionSetKeysEnabled = 32,            // Boolean by value
    kMCActionSetFlags = 38,                  // SInt32 by value
    kMCActionGetFlags = 39,                  // SInt32* out
    kMCActionSetControllerKeysEnabled = 48,  // Boolean by value
    kMCActionSetDragEnabled = 52,            // Boolean by value
    kMCActionKeyFocus = 93,                  // key-focus query record
};

// Controller flags (actions 38/39).
inline constexpr SInt32 kMCFlagsChildOfTrack = 0x200;   // the movie plays inside a parent's movie track
inline constexpr SInt32 kMCFlagsNoSegment = 0x100;      // the controller leaves the active segment alone

// Controller info flags (MCGetControllerInfo).
inline constexpr SInt32 kMCInfoMovieHasActions = 0x400;

// The filter of every action: nonzero when it took the action (the controller then stops).
using MCActionFilterWithRefConProcPtr = Boolean (*)(ComponentInstanceRecord* mc, SInt16 action, void* params,
                                                    RefConType refCon);

// Action kMCActionKeyFocus: asks for the key focus (mode 2) or the next focus target in a
// direction (mode 1); the controller writes `result` and `mode`.
struct MCKeyFocusQuery {
    UInt32 refCon;
    SInt32 navigation;
    UInt32 result;
    UInt16 mode;
};
