#include "host/dialogs/events.h"

#include <deque>

#include "host/core/status.h"
#include "host/threads/time.h"

namespace {

struct Mouse {
    Point where{};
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

}  // namespace

bool VYPostEvent(const EventRecord& event) {
    if (tQueue.size() >= kEventQueueCapacity) return false;
    tQueue.push_back(event);
    return true;
}

OSErr PostEvent(uint16_t what, UInt32 message) {
    EventRecord e{};
    e.what = what;
    e.message = message;
    e.when = TickCount();
    e.where = tMouse.where;
    e.modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers());
    return VYPostEvent(e) ? noErr : kErrQueueFull;
}

Boolean EventAvail(SInt16 mask, EventRecord* event) {
    for (const EventRecord& e : tQueue)
        if (Admits(mask, e.what)) {
            if (event) *event = e;
            return true;
        }
    if (event) *event = EventRecord{kNullEvent, 0, TickCount(), tMouse.where, 0};
    return false;
}

Boolean GetNextEvent(SInt16 mask, EventRecord* event) {
    for (auto it = tQueue.begin(); it != tQueue.end(); ++it)
        if (Admits(mask, it->what)) {
            const EventRecord e = *it;
            tQueue.erase(it);
            Follow(e);
            if (event) *event = e;
            return e.what != kNullEvent;
        }
    if (event) *event = EventRecord{kNullEvent, 0, TickCount(), tMouse.where, 0};
    return false;
}

void FlushEvents(SInt16 mask, SInt16 stopMask) {
    for (auto it = tQueue.begin(); it != tQueue.end();) {
        if (Admits(stopMask, it->what)) break;
        it = Admits(mask, it->what) ? tQueue.erase(it) : it + 1;
    }
}

void GetMouse(Point* where) {
    if (where) *where = tMouse.where;
}

Boolean Button() {
    return tMouse.down;
}

Boolean StillDown() {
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
