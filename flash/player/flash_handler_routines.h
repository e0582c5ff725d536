// What the Flash media handler's selectors ask of its player: host events delivered to the engine
// with the wired actions they make, hit tests, ref-con properties, tab navigation, IDs and
// bounds of display objects, and a button's actions run on request.
//
// A ref-con is a display object of the player's tree or kFlashTrackRefCon, the track as a whole.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/player/flash_media_globals.h"
#include "host/atoms/atom_container.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr RefConType kFlashTrackRefCon = 0x72746D20;  // 'rtm '

// The host's event record, read by its fields.
struct FlashHostEvent {
    UInt32 version = 2;
    OSType eventType = 0;
    UInt32 where = 0;  // vertical in the high 16 bits, horizontal in the low 16
    UInt32 flags = 0;
    void* payload = nullptr;
    UInt32 param1 = 0;  // keys: the character
    UInt32 param2 = 0;  // the modifier keys
    UInt32 param3 = 0;  // keys: the host key code
};

// A host point in the player's pixels: through the track matrix under hint 0x1000, else less the
// display rectangle's corner. False when the matrix cannot be inverted.
bool mapDisplayPointToOffscreen(FlashMediaGlobals* g, Point host, flash::SPOINT* out);

// Delivers the event ('key ', 'keyU', 'clik', 'cend', 'trig', 'move', 'entr', 'exit') with the
// player collecting; a copy of the actions it made (null when none) for the caller. -2129 when the
// engine consumed a key down; -50 for a null event or output; 0 and nothing without a player.
VYStatus FlashGetActionsForVYEvent(FlashMediaGlobals* g, const FlashHostEvent* event, RefConType target,
                                   VYAtomContainer* container, VYAtom* atom);

VYStatus FlashHitTestTargetRefCon(FlashMediaGlobals* g, RefConType refCon, SInt32 flags, Point where, Boolean* hit);
VYStatus FlashHitTestForTargetRefCon(FlashMediaGlobals* g, SInt32 flags, Point where, RefConType* refCon);

// Set: 2 the focus (on an object), 5 the whole-track hit flag. Get: 1 (one byte: 1 for the track,
// else whether the object is an edit text), 5 (one byte), 'swfV' (16 bits: level 0's version).
// Others -50; both -50 without a player.
VYStatus FlashRefConSetProperty(FlashMediaGlobals* g, RefConType refCon, OSType property, const void* value);
VYStatus FlashRefConGetProperty(FlashMediaGlobals* g, RefConType refCon, OSType property, void* value);

// Direction 0 the next tab stop, 1 the previous one (0 when none); any other 0 and -50.
VYStatus FlashNavigateTargetRefCon(FlashMediaGlobals* g, SInt32 direction, RefConType* refCon);

VYStatus FlashIDToRefCon(FlashMediaGlobals* g, SInt32 id, RefConType* refCon);
VYStatus FlashGetRefConID(FlashMediaGlobals* g, RefConType refCon, SInt32* id);
// The object's device bounds quartered, then through the track matrix (a simple one: offset by
// its rounded translation). Unchanged outputs when the object is not found.
VYStatus FlashGetRefConBounds(FlashMediaGlobals* g, RefConType refCon, SInt32* left, SInt32* top, SInt32* right,
                              SInt32* bottom);

// Runs the transition's actions of the button with that character ID under the target path's
// timeline, collected, then gives them to the controller (message 72). -50 when the target or
// the button is missing.
VYStatus FlashDoButtonActions(FlashMediaGlobals* g, const char* path, SInt32 buttonID, SInt32 transition);
