// Wired events: delivering one event to one object of a track (a sprite, a text link, a child
// movie), the event records the controller makes, finding the object under a point and turning
// the mouse's moves and button changes into 'entr', 'exit', 'move', 'cend' and 'trig' events.
//
// Objects are named by their media handler's target ref-cons. The rollover and mouse-down
// ref-cons are the controller's: each was made by a hit test and is disposed exactly once (when
// the object is left unless it is also the pending mouse-down object, at mouse-up unless it holds
// the key focus, when found to duplicate the stored one, or when the movie goes).
#pragma once

#include "controller/common/std_player.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/types.h"

// Event types of wired events.
inline constexpr OSType kVYEventMouseClick = FourCC("clik");
inline constexpr OSType kVYEventMouseClickEnd = FourCC("cend");
inline constexpr OSType kVYEventMouseClickEndTriggerButton = FourCC("trig");
inline constexpr OSType kVYEventMouseEnter = FourCC("entr");
inline constexpr OSType kVYEventMouseExit = FourCC("exit");
inline constexpr OSType kVYEventMouseMoved = FourCC("move");
inline constexpr OSType kVYEventKey = FourCC("key ");
inline constexpr OSType kVYEventKeyUp = FourCC("keyU");
inline constexpr OSType kVYEventFrameLoaded = FourCC("fram");
inline constexpr OSType kVYEventIdle = FourCC("idle");

// The hit-test flags every target hit test is asked with.
inline constexpr SInt32 kWiredHitTestFlags = 0x16;
// The ref-con preflightMouseEvent answers for a child movie under the point.
inline constexpr RefConType kWiredChildMovieRefCon = 0xFFFF;
// The status of an event that an action or its handler consumed.
inline constexpr VYStatus kErrEventConsumed = -2129;

// Version 2, the type, the point (movie port coordinates), the modifier keys held; zeros elsewhere.
void stuffVYEventRecord(StdPlayerInstance* r, VYEventRecord* event, OSType type, Point where);
// Runs the object's actions for the event inside a frame of the variable stack (WiredStackFrame,
// pushed and popped here): 0, kErrEventConsumed, or a failure. The frame's list is the delivery's
// and is disposed here, also an event's own list handed in as payload.
VYStatus sendVYEventToRefCon(StdPlayerInstance* r, Track track, RefConType refCon, VYEventRecord* event);
// A new element reference to the root of the running event's list (made on first use and kept in
// the top frame until the delivery ends) with `forEvent`, else of the track's list, else of the
// movie's; null when there is none.
VYListElementRef getRootElementForTarget(StdPlayerInstance* r, Movie movie, Track track, bool forEvent);

// Whether the point (movie port coordinates), taken to the track's own coordinates through the
// inverse movie and track matrices, lies inside the track's dimensions.
bool PointInTrack(Movie movie, Track track, Point where);
// The object under the point (movie port coordinates), tracks from front to back; both 0 when none.
// The ref-con is new and the caller's.
void resolveRefConForLocation(StdPlayerInstance* r, Point where, Track* outTrack, RefConType* outRefCon);
// The same, but a movie track under the point answers kWiredChildMovieRefCon without asking.
void preflightMouseEvent(StdPlayerInstance* r, Point where, Track* outTrack, RefConType* outRefCon);
// Rollover tracking for one idle at the mouse point (movie port coordinates).
void doRefConMouseIdle(StdPlayerInstance* r, Point where);
// Ends the pending mouse-down: 'cend', then 'trig' when the object is still under the point.
void doRefConMouseUp(StdPlayerInstance* r);
// The idle work: a missed mouse-up ended, then the rollover tracking at the mouse.
void doRefConIdle(StdPlayerInstance* r);
// The movie goes: the rollover and mouse-down ref-cons are disposed (a focused one is left to the
// key focus).
void WiredEventsMovieDetached(StdPlayerInstance* r);
// Lets go of the rollover without telling its object (the movie changed): its ref-con is disposed
// unless the press or the focus still holds that very one.
void WiredEventsDropRollover(StdPlayerInstance* r);
// The actions callback given to wired tracks' media handlers: (the controller, the track, the
// object's 32-bit ref-con, the event record).
VYStatus WiredActionsCallback(void* refCon, Track track, RefConType targetRefCon, const void* event);

// The routes of actions 1 (through 65's idle road) and 67.
void WiredEventsInstallRoutes();

