// The full-screen component's records and the routines its files share.
#pragma once

#include <vector>

#include "host/bedrock/bkrunloop.h"
#include "host/components/component_properties.h"
#include "host/core/geometry.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_groups.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"
#include "misc/fullscreen/fullscreen.h"

namespace misc::fullscreen {

// One presented controller.
struct MovieDoc {
    Movie movie = nullptr;
    ComponentInstance controller = nullptr;
    UInt8 ownsMovie = 0;       // a private copy, disposed with the document
    UInt8 ownsController = 0;  // made for the copy, disposed with the document
    UInt8 autoPlay = 0;        // the component starts, stops and ends the movie itself
    UInt8 streaming = 0;       // a track of media type 'strm'
    UInt8 skin = 0;            // a track with the characteristic 'skin'
    RgnHandle skinRegion = nullptr;
    UInt8 ptvs = 0;            // the movie's 'ptvs' item refuses the accelerated window
    Rect naturalRect{};        // natural bounds at the origin
    Fixed savedRate = 0;
    CGrafPtr savedPort = nullptr;
    GrafPtr savedControllerPort = nullptr;
    GDHandle savedDevice = nullptr;
    MatrixRecord savedMatrix{};
    Rect savedBox{};
    UInt8 rateFromController = 0;
    UInt8 looping = 0;
    UInt8 palindrome = 0;
    UInt8 wasChanged = 0;
    TimeValue playStart = 0;
    TimeValue playEnd = 0;
    Rect presentationRect{};
    UInt8 ended = 0;
    bool skinTried = false;  // the skin region is built once
};

struct NotifyEntry {
    OSType propClass;
    OSType propID;
};

struct FSPInstance {
    ComponentInstance self = nullptr;
    OSType layout = kVYOneMovieLayout;
    SInt16 mode = kVYPresentModeFit;
    UInt8 slideShow = 0;
    UInt8 idle = 0;
    UInt8 mute = 0;
    UInt8 paused = 0;
    RGBColor background{0, 0, 0};
    UInt32 state = kVYPresentationIdleState;
    BKRunLoopTimerRef hideCursorTimer = nullptr;
    SInt32 level = 0;
    WindowGroupRef group = nullptr;
    MouseTrackingRef trackingRegion = nullptr;
    EventHandlerRef windowHandler = nullptr;
    WindowRef window = nullptr;
    std::vector<MovieDoc*> docs;
    std::vector<GDHandle> screens;
    Ptr fullScreenState = nullptr;
    SInt32 notifyDepth = 0;
    std::vector<NotifyEntry> notifyQueue;
    VYComponentPropertyListenersRef listeners = nullptr;
};

// The process's state, made by the first Open and freed with the last Close.
struct FSPShared {
    std::vector<FSPInstance*> instances;  // in opening order
    BKRunLoopTimerRef idleTimer = nullptr;
    EventHandlerRef appHandler = nullptr;
    EventHandlerRef menuHandler = nullptr;
};

FSPShared* Shared();
bool IsRegistered(const FSPInstance* g);

// Announcements: queue a change once; announce the queue when no set is in progress.
void AppendPropertyToNotifyArray(FSPInstance* g, OSType propClass, OSType propID);
void DoBulkPropertyNotification(FSPInstance* g);
void Announce(FSPInstance* g, OSType propID);  // queue and announce a 'przt' property

VYStatus SetProperty(FSPInstance* g, OSType propClass, OSType propID, ByteCount size, const void* value);
void DisposeMovieDoc(MovieDoc* doc);

// The presentation (fullscreen_present.cpp).
VYStatus BeginPresentation(FSPInstance* g);
VYStatus EndPresentation(FSPInstance* g);
VYStatus GetMovieBoundsRectForSimplePresentation(FSPInstance* g, Rect* movieRect, Rect* windowRect);
VYStatus DynamicallyResizePresentation(FSPInstance* g, SInt16 mode);
VYStatus PrerollAndPlayMovieDoc(MovieDoc* doc, bool usePlayHints, bool usePreferredRate);
void SetUpHideCursorTimer(FSPInstance* g, bool on);
// The fit of w x h into the screen sw x sh, as the layout does it.
void FitInto(SInt32 w, SInt32 h, SInt32 sw, SInt32 sh, SInt32* outW, SInt32* outH);

// The event handlers (fullscreen_events.cpp) and the types they are installed for.
VYStatus WindowEventHandler(EventRef event, void* instance);
VYStatus AppEventHandler(EventRef event, void* instance);
VYStatus MenuEventHandler(EventRef event, void* instance);
extern const EventTypeSpec kWindowEventTypes[12];
extern const EventTypeSpec kAppEventTypes[4];
extern const EventTypeSpec kMenuEventTypes[1];

}  // namespace misc::fullscreen
