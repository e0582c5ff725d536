// Drag and drop without a window server: drags with numbered items, each holding flavours (typed
// data, or a promise the drag's send procedure keeps when the data is asked for), tracking and
// receive handlers installed per window, and TrackDrag delivering a drag to the drop target a test
// or a tool has scripted: one of our windows (the handlers hear the drag enter, move along the
// scripted path and be dropped) or a folder (the promised flavours are asked for, with the folder as
// the drop location).
//
// Threads: the drag calls run on the thread of the user interface; nothing here is shared with
// another thread.
#pragma once

#include <cstddef>

#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"

struct OpaqueDragRef;
using DragRef = OpaqueDragRef*;
using DragItemRef = UInt32;
using FlavorType = OSType;
using FlavorFlags = UInt32;

inline constexpr VYStatus kErrDragNotAccepted = -1857;        // the drag's items cannot be taken there
inline constexpr VYStatus kErrDragImageUnavailable = -1858;   // no translucent drag images
inline constexpr VYStatus kErrNoSuchDragItem = -1852;         // no item of that reference
inline constexpr VYStatus kErrNoSuchFlavor = -1854;           // the item has no flavour of that type

// Flavour flags.
inline constexpr FlavorFlags kFlavorSenderOnly = 0x1;
inline constexpr FlavorFlags kFlavorSenderTranslated = 0x2;
inline constexpr FlavorFlags kFlavorNotSaved = 0x4;

// Tracking messages.
using DragTrackingMessage = SInt16;
inline constexpr DragTrackingMessage kDragTrackingEnterHandler = 1;
inline constexpr DragTrackingMessage kDragTrackingEnterWindow = 2;
inline constexpr DragTrackingMessage kDragTrackingInWindow = 3;
inline constexpr DragTrackingMessage kDragTrackingLeaveWindow = 4;
inline constexpr DragTrackingMessage kDragTrackingLeaveHandler = 5;

using DragTrackingHandlerProcPtr = VYStatus (*)(DragTrackingMessage message, WindowRef window, void* refCon,
                                                DragRef drag);
using DragReceiveHandlerProcPtr = VYStatus (*)(WindowRef window, void* refCon, DragRef drag);
// Asked for a flavour's data when a receiver wants a flavour added without data; it sets the data
// (SetDragItemFlavorData) and answers its status.
using DragSendDataProcPtr = VYStatus (*)(FlavorType type, void* refCon, DragItemRef item, DragRef drag);

VYStatus NewDrag(DragRef* drag);
VYStatus DisposeDrag(DragRef drag);  // null passes

// A flavour of the item (made with its first flavour); null data: none yet, the send procedure's
// to give. kErrParam for a flavour the item already has or a negative size.
VYStatus AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                           FlavorFlags flags);
// The flavour's data from `offset` replaced (the data grows to hold it).
VYStatus SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                               UInt32 offset);
VYStatus SetDragSendProc(DragRef drag, DragSendDataProcPtr proc, void* refCon);
VYStatus SetDragItemBounds(DragRef drag, DragItemRef item, const Rect* bounds);
VYStatus GetDragItemBounds(DragRef drag, DragItemRef item, Rect* bounds);

VYStatus CountDragItems(DragRef drag, UInt16* count);
// Items by index, from 1.
VYStatus GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* item);
VYStatus CountDragItemFlavors(DragRef drag, DragItemRef item, UInt16* count);
VYStatus GetFlavorType(DragRef drag, DragItemRef item, UInt16 index, FlavorType* type);
VYStatus GetFlavorFlags(DragRef drag, DragItemRef item, FlavorType type, FlavorFlags* flags);
// A flavour without data yet is asked of the send procedure first (its failure is answered).
VYStatus GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, Size* size);
// Up to *size bytes from `offset`; *size becomes the count copied.
VYStatus GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* buffer, Size* size, UInt32 offset);

// The mouse during tracking and at the drop (global coordinates; the pinned point is the same).
VYStatus GetDragMouse(DragRef drag, Point* mouse, Point* globalPinnedMouse);
// The folder the drag was dropped on (a path, NUL-terminated in `capacity` bytes); kErrParam when it
// was not dropped on a folder or the path does not fit.
VYStatus VYGetDropFolder(DragRef drag, char* path, size_t capacity);
// The image shown under the pointer while dragging: kErrDragImageUnavailable unless translucent
// drags were made available (VYSetDragTranslucencyAvailable).
VYStatus SetDragImage(DragRef drag, PixMapHandle image, RgnHandle mask, Point offset, UInt32 flags);
void VYSetDragTranslucencyAvailable(bool available);
// What the last accepted SetDragImage was given, for tests: the image's bounds and a copy of its
// pixels (32 bits a pixel, rows top to bottom), the mask's bounds, the offset and the flags.
struct VYDragImageRecord {
    Rect imageBounds{};
    Rect maskBounds{};
    Point offset{};
    UInt32 flags = 0;
    bool set = false;
};
VYDragImageRecord VYLastDragImage();

// The drag's attributes: kDragHasLeftSenderWindow once the drag has been over a window other than the
// one it was started from (VYSetDragSenderWindow; a drag without one comes from outside, so it has left
// it from the start).
using DragAttributes = UInt32;
inline constexpr DragAttributes kDragHasLeftSenderWindow = 0x1;
inline constexpr DragAttributes kDragInsideSenderApplication = 0x2;
inline constexpr DragAttributes kDragInsideSenderWindow = 0x4;
VYStatus GetDragAttributes(DragRef drag, DragAttributes* flags);
VYStatus VYSetDragSenderWindow(DragRef drag, WindowRef window);

// The highlight a receiver shows around where the drop would go: recorded, not drawn (no screen). Show
// gives the region's bounds (local to the port current then) and whether it is drawn inside it.
VYStatus ShowDragHilite(DragRef drag, RgnHandle hiliteFrame, Boolean inside);
VYStatus HideDragHilite(DragRef drag);
struct VYDragHiliteRecord {
    bool shown = false;
    Rect bounds{};
    bool inside = false;
    UInt32 shows = 0;  // how often Show was called since the drag was made
    UInt32 hides = 0;
};
VYDragHiliteRecord VYGetDragHilite(DragRef drag);

// The 'hfs ' flavour of a file: its type, creator and Finder flags, then its file record (a
// native record of this host; a shorter flavour holds no file).
inline constexpr FlavorType kDragFlavorTypeHFS = FourCC("hfs ");
struct HFSFlavor {
    OSType fileType;
    OSType fileCreator;
    UInt16 fdFlags;
    FSSpec fileSpec;
};

VYStatus InstallTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window, void* refCon);
VYStatus RemoveTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window);
VYStatus InstallReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window, void* refCon);
VYStatus RemoveReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window);

// Where the next TrackDrag goes (until set again): a window, moved over along `path` (global
// points, at least one; the drop at the last), or a folder (window null). Nothing set: the drag is
// dropped nowhere and TrackDrag answers kErrUserCanceled.
VYStatus VYSetDragTarget(WindowRef window, const Point* path, size_t count, const char* folder);
// Clears the target and the last outline kept (VYLastDragOutline).
void VYClearDragTarget();
// Tracks the drag to the scripted target. On a window: every tracking handler of the window hears
// enter handler and enter window, in window at each point of the path, then the receive handlers
// are asked in turn until one answers 0, then leave window and leave handler; the answer is the
// last receive handler's status (kErrDragNotAccepted without one). On a folder: each item's promise
// ('pkfs', its promised flavour at offset 10) is asked for. The outline is kept for the test to read
// (VYLastDragOutline).
VYStatus TrackDrag(DragRef drag, const EventRecord* event, RgnHandle outline);
// A copy of the last outline TrackDrag was given (the caller disposes it); null when none.
RgnHandle VYLastDragOutline();

// Whether the mouse moves from `initialGlobal` before the button goes up: headless, whether a drag
// target is scripted whose path starts somewhere else.
Boolean WaitMouseMoved(Point initialGlobal);
