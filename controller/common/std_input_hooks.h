// The standard controller's routines that its input unit (controller/input/) calls: play state,
// the selection a shift-held play extends, the modifier keys and the play button.
#pragma once

#include "controller/common/std_player.h"

void setupNextIdleTimeStdPlayer(StdPlayerInstance* r);
// Whether the movie may be edited from the controller.
bool EditingAllowed(StdPlayerInstance* r);
void RedrawPlayButton(StdPlayerInstance* r);
// With shift held and editing allowed: the anchor of the selection a play extends.
void checkPlayAndSelect(StdPlayerInstance* r, UInt32 modifiers);
// The scrubbing loop of the thumb and the time slider (the point in the controller port).
void trackCurrentTime(StdPlayerInstance* r, Point where, UInt32 modifiers);
// The modifier keys held, in the event record's bits (0 without user input).
UInt32 CurrentModifiers(StdPlayerInstance* r);
// The time range the controller plays (the active segment, the selection or the whole movie).
void getControllerTimeBounds(StdPlayerInstance* r, TimeValue* start, TimeValue* end);
