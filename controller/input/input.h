// The controller's keyboard and event input: MCIsPlayerEvent's routing of the application's events
// and the key-down handling of action 6 (the focused wired object first, then the controller's own
// key commands).
#pragma once

#include "controller/common/std_player.h"
#include "host/dialogs/dialogs.h"

// Characters of the key commands.
inline constexpr UInt8 kKeyReturn = 0x0D;
inline constexpr UInt8 kKeyTab = 0x09;
inline constexpr UInt8 kKeyEscape = 0x1B;
inline constexpr UInt8 kKeyLeftArrow = 0x1C;
inline constexpr UInt8 kKeyRightArrow = 0x1D;
inline constexpr UInt8 kKeyUpArrow = 0x1E;
inline constexpr UInt8 kKeyDownArrow = 0x1F;
inline constexpr UInt8 kKeySpace = 0x20;
inline constexpr UInt8 kKeyPeriod = 0x2E;
inline constexpr UInt8 kKeyOptionSpace = 0xCA;

// MCIsPlayerEvent: nonzero when the controller took the event.
SInt32 StdIsPlayerEvent(StdPlayerInstance* r, const EventRecord* event);
// Action 6: 1 when the key was handled.
UInt32 doKeyDown(StdPlayerInstance* r, const EventRecord* event);
// The option-arrow targets: from the movie time to the next (direction above 0) or previous
// chapter start or selection edge, in the controller's time scale (comparisons unsigned).
void tabbingSetup(StdPlayerInstance* r, SInt32 direction, TimeRecord* from, TimeRecord* to);
// The route of action 6, installed at Open.
void InputInstallRoutes();

// ---- Grow box and scratcher mappings ----

// The size the grow box gives for a wanted width and height (Fixed, from the box's top-left corner)
// on a movie of natural size nw x nh: the aspect held without shift (or with shift and option),
// with option the scale snapped to a whole number from 1.0 up, to 0.25 below 0.25 and down to a
// quarter between; rounded to pixels and limited by `growBounds` (top and bottom the height's
// minimum and maximum, left and right the width's). A movie without natural size has height 0.
struct GrowSize {
    SInt16 width;
    SInt16 height;
};
GrowSize growSizeFor(Fixed w, Fixed h, SInt16 nw, SInt16 nh, bool shift, bool option, const Rect& growBounds);
// The scratcher's rate (Fixed, -3.0 to 3.0) for x on the rectangle, 0 inside the dead zone of
// 2 pixels about the centre; and back.
Fixed scratcherPositionToRate(const Rect& rect, SInt16 x);
SInt16 scratcherRateToPosition(Fixed rate, const Rect& rect);
