// The record of a window (and of a dialog, which is a window with items), shared by the dialog layer,
// the window manager and the backends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/dialogs/controls_internal.h"
#include "host/dialogs/window_backend.h"
#include "host/dialogs/windows.h"

struct DialogItem {
    uint8_t kind = 0;
    Rect box{};
    std::string text;
    VYControlRecord control;
    bool hidden = false;     // HideDialogItem: neither drawn nor clickable
    bool hiddenWithEmbedder = false;  // hidden because the item its control is embedded in was
    bool framed = false;     // a user item drawn as a plain frame
    bool smallFont = false;  // drawn in the small system font
    SInt16 selStart = 0, selEnd = 0;  // an edit text's selection
    UserItemProcPtr userProc = nullptr;  // a user item's drawing procedure
};

struct VYDialogRecord {
    // The dialog's part.
    std::vector<std::unique_ptr<DialogItem>> items;  // stable addresses: controls are handed out
    RefConType refCon = 0;
    bool visible = false;
    SInt16 kind = 0;
    SInt16 focusItem = 0;  // the edit text taking the keys; 0 for none
    bool controlHierarchy = false;  // VYSetDialogControlHierarchy: every item has a control
    VYEditKeyFilterProcPtr keyFilter = nullptr;
    RefConType keyFilterRefCon = 0;
    VYDialogEventProcPtr eventProc = nullptr;  // VYInstallDialogEventHandlers
    void* eventRefCon = nullptr;
    WindowRef sheetParent = nullptr;  // shown as a sheet of that window
    OSType modalCommand = 0;          // the command that ended its modal loop
    bool quitModal = false;
    // The window's part.
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = 0;
    GWorldPtr port = nullptr;  // the content's pixels, local (0, 0) at the content's top-left
    Rect content{};            // global
    std::string title;
    bool hilited = false;
    bool inList = false;
    RgnHandle savedVisible = nullptr;  // between BeginUpdate and EndUpdate
    VYNativeWindow* native = nullptr;  // the backend's, while it has one for this window
};

namespace vistrel::windows {

// The mouse is now at that global point: tracking regions it crossed are told (window_groups.cpp).
void MouseMovedForTracking(Point global);

// Makes the window part of a record: its port and its place in the list (in front of its layer). False
// (with the status) when the port cannot be made.
VYStatus AttachWindow(WindowRef window, WindowClass windowClass, WindowAttributes attributes,
                      const Rect& content, WindowRef behind);
// Takes it out of the list and frees the port (the record stays the caller's).
void DetachWindow(WindowRef window);

Rect StructureOf(WindowRef window);  // global
// The visible windows, front to back.
std::vector<WindowRef> VisibleWindows();
// What of the window's content (local coordinates) no window in front of it covers, into rgn.
void UncoveredContent(WindowRef window, RgnHandle rgn);

// Called by the backends: native damage to a window (local), a close request from the window system, a
// window's native counterpart gone, a size the window system gave it. The window's lock is not held by the caller.
void NativeExposed(WindowRef window, const Rect& local);
void NativeCloseRequested(WindowRef window);
// The native window took another size: the window's content and port follow it (as SizeWindow, with
// the part gained to update).
void NativeResized(WindowRef window, int width, int height);

// Headless composition: draws the global region of the screens anew from the desk and the visible
// windows, back to front.
void ComposeScreens(RgnHandle area);

// Shows or hides a window the manager holds (ShowWindow, HideWindow).
void ShowOrHide(WindowRef window, bool show);
// The dialog layer's note of the dialog shown last on this thread (ModalDialog answers it).
void NoteDialogShown(WindowRef window, bool shown);
// A point of a port between its coordinates and the global plane (unchanged for a port that is not a
// window's).
Point PortToGlobal(CGrafPtr port, Point local);
Point GlobalToPort(CGrafPtr port, Point global);
// The events the window manager makes: the activations (before the queue's events) and the update
// event of the front window waiting to be drawn (after them). False when none is due or the mask
// refuses it.
bool NextActivateEvent(SInt16 mask, EventRecord* event, bool take);
bool NextUpdateEvent(SInt16 mask, EventRecord* event);

// The cursor set last, for the backend's windows (ui_services.cpp).
void SetBackendCursor(UInt32 theme, const uint8_t* data, const uint8_t* mask, Point hotSpot);
// Runs the backend's event poll and the presents that follow drawing (from the event calls).
void PollWindows();
// The mouse's global place moved by the window system while its button is held (events.cpp).
void MoveHeldMouse(Point global);
// Takes the first event of this thread's queue that match accepts, wherever it waits (events.cpp).
bool TakeQueuedEvent(bool (*match)(const EventRecord&), EventRecord* event);
// Takes the first event the mask admits, a null event of the queue included (true), or none (false).
bool TakeEvent(SInt16 mask, EventRecord* event);
// The mouse follows an event delivered without the queue (a scripted step).
void FollowEvent(const EventRecord& event);
// In poll mode, GetKeys's read of the samples (events.cpp); nothing otherwise.
void PollKeysSample();
// The dialog shown last on this thread.
DialogRef FrontDialog();

}  // namespace vistrel::windows
