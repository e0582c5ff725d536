// The application's own events the controller listens to (menu tracking beginning and ending), and
// the port the controller reads the mouse in.
#include "controller/input/input.h"
#include "host/dialogs/events.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"

namespace {

constexpr EventTypeSpec kMenuTrackingEvents[] = {{kEventClassMenu, kEventMenuBeginTracking},
                                                 {kEventClassMenu, kEventMenuEndTracking}};

}  // namespace

VYStatus StdPlayerEventHandler(EventRef event, void* userData) {
    auto* r = static_cast<StdPlayerInstance*>(userData);
    if (!StdPlayerValid(r) || GetEventClass(event) != kEventClassMenu) return kErrNone;
    if (GetEventKind(event) == kEventMenuBeginTracking)
        r->menuTracking = 1;
    else if (GetEventKind(event) == kEventMenuEndTracking)
        r->menuTracking = 0;
    return kErrNone;
}

void InputInstallAppEventHandler(StdPlayerInstance* r) {
    if (r->appEventHandler) return;
    EventHandlerRef handler = nullptr;
    if (InstallApplicationEventHandler(StdPlayerEventHandler, 2, kMenuTrackingEvents, r, &handler) == kErrNone)
        r->appEventHandler = handler;
}

void InputRemoveAppEventHandler(StdPlayerInstance* r) {
    if (!r->appEventHandler) return;
    RemoveEventHandler(static_cast<EventHandlerRef>(r->appEventHandler));
    r->appEventHandler = nullptr;
}

void SetPortToMovieMousePort(StdPlayerInstance* r) {
    if (r->hostWindow) {
        SetPort(r->hostWindow);
        return;
    }
    Movie m = r->movie;
    // A parent chain is finite; the bound only guards against a loop in a broken one.
    for (int guard = 0; m && guard < 1024; ++guard) {
        Track parent = GetMovieParentTrack(m);
        Movie up = parent ? GetTrackMovie(parent) : nullptr;
        if (!up) break;
        m = up;
    }
    if (!m) return;
    CGrafPtr port = nullptr;
    GetMovieGWorld(m, &port, nullptr);
    if (port) SetPort(port);
}
