#include "host/dialogs/events.h"

#include <unistd.h>

#include <deque>

#include "host/core/status.h"
#include "host/dialogs/window_internal.h"
#include "host/threads/time.h"

namespace {

struct Mouse {
    Point where{};  // global
    bool down = false;
};

thread_local std::deque<EventRecord> tQueue;
thread_local Mouse tMouse;

bool Admits(SInt16 mask, uint16_t what) {
    return what < 16 && (static_cast<uint16_t>(mask) & (1u << what)) != 0;
}

void Follow(const EventRecord& e) {
    if (e.where.h != 0 || e.where.v != 0) tMouse.where = e.where;
    if (e.what == kMouseDown) tMouse.down = true;
    if (e.what == kMouseUp) tMouse.down = false;
}

// Native events reach the queue only on the user-interface thread, where the windows are.
void Poll() {
    if (VYUserInterfaceAllowed()) vistrel::windows::PollWindows();
}

EventRecord NullEvent() {
    return EventRecord{kNullEvent, 0, TickCount(), tMouse.where, static_cast<uint16_t>(GetCurrentKeyModifiers())};
}

bool MouseEventWaits() {
    for (const EventRecord& e : tQueue)
        if (e.what == kMouseDown || e.what == kMouseUp) return true;
    return false;
}

}  // namespace

namespace vistrel::windows {

void MoveHeldMouse(Point global) {
    // Behind a waiting press or release the move waits its turn, as a null event with the point (one
    // such move is kept: the latest).
    if (!MouseEventWaits()) {
        tMouse.where = global;
        return;
    }
    if (!tQueue.empty() && tQueue.back().what == kNullEvent) {
        tQueue.back().where = global;
        return;
    }
    EventRecord e = NullEvent();
    e.where = global;
    VYPostEvent(e);
}

}  // namespace vistrel::windows

bool VYPostEvent(const EventRecord& event) {
    if (tQueue.size() >= kEventQueueCapacity) return false;
    tQueue.push_back(event);
    return true;
}

VYStatus PostEvent(uint16_t what, UInt32 message) {
    EventRecord e{};
    e.what = what;
    e.message = message;
    e.when = TickCount();
    e.where = tMouse.where;
    e.modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers());
    return VYPostEvent(e) ? kErrNone : kErrQueueFull;
}

Boolean EventAvail(SInt16 mask, EventRecord* event) {
    Poll();
    if (vistrel::windows::NextActivateEvent(mask, event, false)) return true;
    for (const EventRecord& e : tQueue)
        if (Admits(mask, e.what)) {
            if (event) *event = e;
            return true;
        }
    if (vistrel::windows::NextUpdateEvent(mask, event)) return true;
    if (event) *event = NullEvent();
    return false;
}

Boolean GetNextEvent(SInt16 mask, EventRecord* event) {
    Poll();
    if (vistrel::windows::NextActivateEvent(mask, event, true)) return true;
    for (auto it = tQueue.begin(); it != tQueue.end(); ++it)
        if (Admits(mask, it->what)) {
            const EventRecord e = *it;
            tQueue.erase(it);
            Follow(e);
            if (event) *event = e;
            return e.what != kNullEvent;
        }
    if (vistrel::windows::NextUpdateEvent(mask, event)) return true;
    if (event) *event = NullEvent();
    return false;
}

namespace vistrel::windows {

bool TakeEvent(SInt16 mask, EventRecord* event) {
    Poll();
    if (NextActivateEvent(mask, event, true)) return true;
    for (auto it = tQueue.begin(); it != tQueue.end(); ++it)
        if (Admits(mask, it->what)) {
            const EventRecord e = *it;
            tQueue.erase(it);
            Follow(e);
            if (event) *event = e;
            return true;
        }
    return NextUpdateEvent(mask, event);
}

void FollowEvent(const EventRecord& event) {
    Follow(event);
}

}  // namespace vistrel::windows

Boolean WaitNextEvent(SInt16 mask, EventRecord* event, UInt32 sleepTicks, RgnHandle) {
    // Headless, nothing arrives while this thread waits: the answer is at once. With a display the
    // wait is bounded by sleepTicks, polled every few milliseconds.
    const UInt32 start = TickCount();
    for (;;) {
        if (GetNextEvent(mask, event)) return true;
        if (VYGetWindowDisplay()[0] == 0 || TickCount() - start >= sleepTicks) return false;
        usleep(2000);
    }
}

void FlushEvents(SInt16 mask, SInt16 stopMask) {
    for (auto it = tQueue.begin(); it != tQueue.end();) {
        if (Admits(stopMask, it->what)) break;
        it = Admits(mask, it->what) ? tQueue.erase(it) : it + 1;
    }
}

void GetMouse(Point* where) {
    Poll();
    if (!where) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    *where = vistrel::windows::GlobalToPort(port, tMouse.where);
}

void GetGlobalMouse(Point* where) {
    if (where) *where = tMouse.where;
}

Boolean Button() {
    Poll();
    return tMouse.down;
}

Boolean StillDown() {
    Poll();
    if (!tMouse.down) return false;
    for (const EventRecord& e : tQueue)
        if (e.what == kMouseUp) return false;
    return true;
}

Boolean WaitMouseUp() {
    if (StillDown()) return true;
    GetNextEvent(EventMaskOf(kMouseUp), nullptr);
    return false;
}

namespace vistrel::windows {

bool TakeQueuedEvent(bool (*match)(const EventRecord&), EventRecord* event) {
    for (auto it = tQueue.begin(); it != tQueue.end(); ++it)
        if (match(*it)) {
            if (event) *event = *it;
            tQueue.erase(it);
            return true;
        }
    return false;
}

}  // namespace vistrel::windows
