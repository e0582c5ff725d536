// Events without a screen: a queue per thread that the host (or a test standing in for the
// person at the mouse) feeds, and the mouse as those events leave it.
//
// VYPostEvent puts an event at the queue's end (up to kEventQueueCapacity waiting; false when
// full). GetNextEvent takes the first event a mask admits; taking a mouse-down presses the
// button at its point, a mouse-up releases it there, and any taken event with a point other
// than (0, 0) moves the mouse there. A null event of kind kNullEvent that carries a point is
// how a script moves the held mouse.
//
// The windows (host/dialogs/windows.h) add their own events: activate and deactivate events come
// before the queue's, update events after them. With a display, the calls here (GetNextEvent,
// EventAvail, WaitNextEvent and the mouse's) first poll its events into the queue, on the
// user-interface thread.
//
// Points of events are global; GetMouse gives the mouse in the current port's coordinates, which
// for a port that is not a window's are the global ones.
#pragma once

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

enum : uint16_t {
    kNullEvent = 0,
    kMouseDown = 1,
    kMouseUp = 2,
    kKeyDown = 3,
    kKeyUp = 4,
    kAutoKey = 5,
    kUpdateEvt = 6,
    kActivateEvt = 8,
};
inline constexpr SInt16 kEveryEvent = -1;
inline constexpr SInt16 EventMaskOf(uint16_t what) {
    return static_cast<SInt16>(1 << what);
}
inline constexpr size_t kEventQueueCapacity = 64;

bool VYPostEvent(const EventRecord& event);
// The classic form: an event of that kind and message, at the mouse's point, with the keys held.
VYStatus PostEvent(uint16_t what, UInt32 message);
// The first waiting event the mask admits, taken from the queue (true), or a null event (false).
Boolean GetNextEvent(SInt16 mask, EventRecord* event);
// The same without taking it.
Boolean EventAvail(SInt16 mask, EventRecord* event);
// GetNextEvent, waiting up to sleepTicks for an event where one can come (a display); mouseRgn is not
// used.
Boolean WaitNextEvent(SInt16 mask, EventRecord* event, UInt32 sleepTicks, RgnHandle mouseRgn);
// Drops the waiting events the mask admits, up to the first one stopMask admits.
void FlushEvents(SInt16 mask, SInt16 stopMask);

// The keys held: a key down (and an auto-key) taken from the queue holds the key code of its message
// (bits 8-14), a key up releases it; GetKeys answers these keys besides the modifiers. Per thread,
// as the queue is. VYSetKeyDown holds or releases a key code (0-127; others are ignored) by hand;
// VYHeldKeys copies the 128-bit map (key code k is bit k & 7 of byte k >> 3); VYReleaseAllKeys empties it.
void VYSetKeyDown(int keyCode, bool down);
void VYHeldKeys(uint8_t map[16]);
void VYReleaseAllKeys();

// The mouse: where it is, and whether its button is held.
void GetMouse(Point* where);
void GetGlobalMouse(Point* where);
Boolean Button();
// True while the button is held and no mouse-up waits in the queue.
Boolean StillDown();
// Takes the waiting mouse-up (false), or answers true while the button stays held.
Boolean WaitMouseUp();

// Poll mode: the mouse and keys as a tracking loop reads them, one sample a pass. While poll mode is on
// for the calling thread, StillDown, Button, WaitMouseUp, GetMouse and GetKeys read its samples in order
// and not the queue. Taking a sample moves the manual tick count on by its ticks (host/threads/time.h),
// puts the mouse at its point (global) with its button and holds its modifier keys. A call takes the
// next sample when a call of its own kind (the button's three, the mouse, the keys) has already read
// the one taken last, so a loop that reads each once a pass moves on by one sample a pass. Once the
// samples are spent (or when there are none) the button reads up, the mouse and keys staying where the
// last sample left them: every loop ends.
struct VYPollSample {
    UInt32 ticks = 0;      // the manual tick count moves on by this when the sample is taken
    Point where{};         // global
    bool button = false;   // held
    UInt32 modifiers = 0;  // the modifier keys held (GetKeys, GetCurrentKeyModifiers)
};
// Turns poll mode on with these samples (copied), from the first; a null list with count 0 is poll mode
// with none (the button reads up).
void VYSetPollSamples(const VYPollSample* samples, size_t count);
// Turns poll mode off: the calls read the queue again.
void VYEndPollMode();
bool VYInPollMode();
size_t VYPollSamplesTaken();
// For tracking loops: whether the button is still held, the held mouse following what waits first. In
// poll mode, StillDown (the next sample). Otherwise the moves and a release waiting in the queue are
// taken in their order (a release answers false); with none waiting, StillDown, except without a
// display, where nothing more can come and the button reads up.
Boolean VYTrackStillDown();

// Event references: an event held by reference, as a host view hands its events on. A reference
// made from a record converts back to the same record; ReleaseEvent frees it (null is ignored).
struct VYEventRefRecord;
using EventRef = VYEventRefRecord*;
EventRef VYCreateEventRefWithRecord(const EventRecord& event);
void ReleaseEvent(EventRef event);
// The reference's classic record (true), or false for none or a reference without one.
Boolean ConvertEventRefToEventRecord(EventRef event, EventRecord* out);
// A reference to an event of a class and kind (the application's own events, such as 'menu' 1 when
// the application begins tracking a menu and 'menu' 2 when it ends), without a classic record.
EventRef VYCreateEventRef(OSType eventClass, UInt32 eventKind);
// The reference's class and kind (0 for none and for a reference made from a record).
OSType GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);

// The application event target: handlers installed for event classes and kinds, called in the order
// they were installed for each event sent to the target that one of their kinds matches. The target
// is the process's; its lock is held while a handler runs, so a handler may install and remove
// handlers (a removed one is not called again, also within the send that removes it) but must not
// wait on another thread that uses the target.
inline constexpr OSType kEventClassMenu = 0x6D656E75;  // 'menu'
inline constexpr UInt32 kEventMenuBeginTracking = 1;
inline constexpr UInt32 kEventMenuEndTracking = 2;
struct EventTypeSpec {
    OSType eventClass;
    UInt32 eventKind;
};
struct VYEventHandlerRecord;
using EventHandlerRef = VYEventHandlerRecord*;
using EventHandlerProcPtr = VYStatus (*)(EventRef event, void* userData);
// -50 without a procedure, a type list or an out pointer.
VYStatus InstallApplicationEventHandler(EventHandlerProcPtr proc, UInt32 typeCount, const EventTypeSpec* types,
                                        void* userData, EventHandlerRef* out);
// -50 for none or a handler not installed (already removed).
VYStatus RemoveEventHandler(EventHandlerRef handler);
// Sends the event to the handlers of the application target: kErrNone when one of them handled it
// (answered kErrNone), else -9874 (not handled).
VYStatus SendEventToApplication(EventRef event);

// Other targets: each window and each menu has one of its own (made on first use; a window's goes
// with the window), which behaves as the application's. GetApplicationEventTarget is the target that
// InstallApplicationEventHandler and SendEventToApplication use.
struct VYEventTargetRecord;
using EventTargetRef = VYEventTargetRecord*;
EventTargetRef GetApplicationEventTarget();
EventTargetRef GetWindowEventTarget(WindowRef window);  // null for no window
EventTargetRef GetMenuEventTarget(VYMenuHandle menu);   // null for no menu
// -50 for an unknown target, without a procedure, a type list or an out pointer.
VYStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr proc, UInt32 typeCount,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out);
// As SendEventToApplication, to that target's handlers; -50 for no event or an unknown target.
VYStatus SendEventToEventTarget(EventRef event, EventTargetRef target);
// Drops the target of that window or menu with its handlers (DisposeWindow calls it).
void VYForgetEventTarget(const void* owner);

// An event of a class and kind that also converts to a classic record (as a host view's mouse and key
// events do).
EventRef VYCreateEventRefWithClassAndRecord(OSType eventClass, UInt32 eventKind, const EventRecord& event);

// Event parameters: named, typed values an event carries (copied in). Get answers the value of the
// name when its type is the desired one (or kVYEventParamTypeAny); the type and size out may be null,
// and a null data pointer asks only for them. kErrParam when the event has no such parameter, it has
// another type, or the buffer is smaller than the value.
inline constexpr OSType kVYEventParamTypeAny = 0x2A2A2A2A;  // '****'
VYStatus SetEventParameter(EventRef event, OSType name, OSType type, UInt32 size, const void* data);
VYStatus GetEventParameter(EventRef event, OSType name, OSType desiredType, OSType* actualType, UInt32 bufferSize,
                           UInt32* actualSize, void* data);
