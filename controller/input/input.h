// The controller's keyboard, mouse and event input: MCIsPlayerEvent's routing of the application's
// events, the key-down handling of action 6 (the focused wired object first, then the controller's
// own key commands), the public entries that wrap raw input into actions, and the clicks in the bar
// and the movie (action 5) with their tracking loops.
#pragma once

#include "controller/common/std_player.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"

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
// The application event handler for menu tracking ('menu' 1 begins it, 2 ends it: `menuTracking`),
// installed at Open on the application event target with the record as its data and removed at Close.
VYStatus StdPlayerEventHandler(EventRef event, void* userData);
void InputInstallAppEventHandler(StdPlayerInstance* r);
void InputRemoveAppEventHandler(StdPlayerInstance* r);
// Makes the port the mouse is read in current: the host window's when one is set, else the graphics
// world of the outermost movie (the movie's parent tracks followed up to the root movie).
void SetPortToMovieMousePort(StdPlayerInstance* r);
// The routes of actions 5 and 6, installed at Open.
void InputInstallRoutes();
void InputInstallMouseRoutes();

// ---- Public entries (the component's table rows) ----
SInt32 StdClick(StdPlayerInstance* r, GrafPort* window, Point where, UInt32 when, SInt32 modifiers);
SInt32 StdKey(StdPlayerInstance* r, UInt32 key, SInt32 modifiers);
VYStatus StdAdjustCursor(StdPlayerInstance* r, GrafPort* window, Point where, SInt32 modifiers);
VYStatus StdHandleEvent(StdPlayerInstance* r, OSType kind, void* event, UInt32 viewCode);
VYStatus StdSetViewTranslationCallback(StdPlayerInstance* r, MCViewTranslationProcPtr proc, RefConType refCon);
VYStatus StdTranslatePointInView(StdPlayerInstance* r, SInt32 selector, SInt32* viewKind, Point* point);
VYStatus StdSetMouseStateCallback(StdPlayerInstance* r, MCMouseStateProcPtr proc, RefConType refCon);

// ---- The mouse ----

// The mouse in the view's local coordinates: through the view translation callback (the movie's view
// for a purpose below 100, else the controller's), else in the current port; (0, 0) without user
// input.
void GetViewMouse(StdPlayerInstance* r, SInt32 purpose, Point* out);
// The button (query 1 still down after a tick's pass, 2 down) through the mouse state callback, else
// the host's.
bool GetViewMouseState(StdPlayerInstance* r, SInt32 query);
// Tracks a bar part until the button is released: the inside action when the pointer enters (and,
// with `repeat`, again every 2 ticks, or every double-click time less 7 with `slowRepeat`), the
// outside action when it leaves (0: none), the two exchanged with `swap`; idle time every pass.
// True when released inside. Returns at once when the controller was closed meanwhile.
bool trackPtInRect(StdPlayerInstance* r, SInt16 part, SInt16 insideAction, void* insideParam, SInt16 outsideAction,
                   void* outsideParam, Point start, bool repeat, bool swap, bool slowRepeat);
// Action 5 in the bar (the point in the controller port): true when the bar took the click.
bool doControllerClick(StdPlayerInstance* r, const EventRecord* event);
// Action 5 in the movie: 0 not handled, 1 handled, 9 handled with the key focus moved (8: not
// handled, the focus moved).
UInt32 doMovieClick(StdPlayerInstance* r, const EventRecord* event);
// A mouse-down offered to the nested movies' controllers, the track drawn on top first: the first
// non-zero answer (bit 0x8: that controller took the key focus, which moves to the object it names).
SInt32 passEventToNestedControllers(StdPlayerInstance* r, const EventRecord* event);
// Follows a link: MC action 81 to the root controller with a container of the text, the click point
// (when given, in the object's own coordinates) and the movie's 'url ' anchor as the base.
VYStatus linkToURLExtended(StdPlayerInstance* r, Handle linkText, const Point* where);
// The sound pop-up of the volume button (the point in the controller port).
void doVolumePopUp(StdPlayerInstance* r, Point where, UInt32 modifiers);
// The grow box's tracking, and the scratcher of a control-clicked step button.
void trackAndGrowController(StdPlayerInstance* r, Point where, UInt32 modifiers);
// The grow outline of the rectangle (the controller port's coordinates) and the bar's height under
// it, exclusive-or over the desktop (pen 3 when it is the natural-size rectangle): drawn twice, gone.
void drawGrowRect(StdPlayerInstance* r, const Rect& rect, const Rect& natural);
void trackScratcher(StdPlayerInstance* r, SInt16 part, Point where);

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
