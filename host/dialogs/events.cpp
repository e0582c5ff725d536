/*
 * Turns waiting events into the state of the mouse and keys that tracking loops read. Each thread
 * has its own queue, mouse and key map: posting only queues an event, and taking it runs Follow,
 * which moves the mouse, presses or releases the button and marks the keys. Poll mode puts
 * scripted samples in front of that state, so the button calls and GetMouse move through the
 * samples instead of looking at queued events. The second half sends event references to handlers
 * installed on targets, which are shared by the whole process under one recursive lock. Handlers
 * may install, remove or send again while a send runs, so freeing waits for the outermost send.
 */
#include "host/dialogs/events.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/cursor_notify.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/window_internal.h"
#include "host/threads/time.h"

namespace {

// The mouse as the events taken so far leave it, not the ones still waiting: a posted press does
// not show in `down` until it is taken.
struct Mouse {
    Point where{};  // global
    bool down = false;
};

// Being per thread, an event posted on one thread is not seen by a GetNextEvent on another.
thread_local std::deque<EventRecord> tQueue;
thread_local Mouse tMouse;
thread_local uint8_t tHeldKeys[16];

// The kinds of call that read a poll sample.
enum : uint8_t { kReadButton = 1, kReadMouse = 2, kReadKeys = 4 };

struct PollMode {
    bool on = false;
    std::vector<VYPollSample> samples;
    size_t next = 0;     // the sample taken next
    bool holding = false;  // samples[next - 1] is the current one (false before the first and once spent)
    uint8_t readBy = 0;  // the kinds of call that have read the current one
};
thread_local PollMode tPoll;

// Poll mode: the sample a call of this kind reads, taken now when its kind read the current one.
void PollSample(uint8_t kind) {
    if (!tPoll.on) return;
    // A kind that has not read the current sample shares it. Example: Button takes sample 0
    // (readBy 1), GetMouse reads the same one (readBy 3), and the next Button finds its bit set
    // and takes sample 1.
    if (tPoll.holding && !(tPoll.readBy & kind)) {
        tPoll.readBy = static_cast<uint8_t>(tPoll.readBy | kind);
        return;
    }
    // Past the last sample `next` stays at the count, so every later call ends here again and
    // reads the button as up; the point and modifiers are left alone.
    if (tPoll.next >= tPoll.samples.size()) {
        tPoll.holding = false;
        tMouse.down = false;
        return;
    }
    const VYPollSample& s = tPoll.samples[tPoll.next++];
    tPoll.holding = true;
    tPoll.readBy = kind;
    VYAdvanceManualTickCount(s.ticks);
    tMouse.where = s.where;
    tMouse.down = s.button;
    VYSetCurrentKeyModifiers(s.modifiers);
}

// The mask is made unsigned first, so kEveryEvent (-1) becomes 0xFFFF and admits kinds 0 to 15.
// The bound on `what` keeps the shift within the mask's bits.
bool Admits(SInt16 mask, uint16_t what) {
    return what < 16 && (static_cast<uint16_t>(mask) & (1u << what)) != 0;
}

// Applies a taken event to the mouse and key state. It must run once for each event taken and not
// for one merely looked at, or the button would change before its event is handled.
void Follow(const EventRecord& e) {
    if (e.where.h != 0 || e.where.v != 0) {
        tMouse.where = e.where;
        vistrel::windows::MouseMovedForTracking(e.where);
        VYCursorNotifyMouseAt(e.where);
    }
    if (e.what == kMouseDown) tMouse.down = true;
    if (e.what == kMouseUp) tMouse.down = false;
    // The key code is bits 8 to 14 of the message: 0x2461 gives 0x24, key 36. An auto-key counts
    // as held, so a repeat keeps its key down.
    if (e.what == kKeyDown || e.what == kAutoKey || e.what == kKeyUp)
        VYSetKeyDown(static_cast<int>(e.message >> 8 & 0x7F), e.what != kKeyUp);
}

// Native events reach the queue only on the user-interface thread, where the windows are.
void Poll() {
    if (VYUserInterfaceAllowed()) vistrel::windows::PollWindows();
}

// What a caller gets when nothing waits: a null event that still carries the current time, mouse
// point and modifiers.
EventRecord NullEvent() {
    return EventRecord{kNullEvent, 0, TickCount(), tMouse.where, static_cast<uint16_t>(GetCurrentKeyModifiers())};
}

bool MouseEventWaits() {
    for (const EventRecord& e : tQueue)
        if (e.what == kMouseDown || e.what == kMouseUp) return true;
    return false;
}

}  // namespace

// Key code 57 is byte 7 (57 >> 3), bit 1 (57 & 7). The range check keeps the index within the 16
// bytes.
void VYSetKeyDown(int keyCode, bool down) {
    if (keyCode < 0 || keyCode > 127) return;
    const uint8_t bit = static_cast<uint8_t>(1u << (keyCode & 7));
    uint8_t& byte = tHeldKeys[keyCode >> 3];
    byte = static_cast<uint8_t>(down ? byte | bit : byte & ~bit);
}

void VYHeldKeys(uint8_t map[16]) {
    for (int i = 0; i < 16; ++i) map[i] = tHeldKeys[i];
}

void VYReleaseAllKeys() {
    for (uint8_t& b : tHeldKeys) b = 0;
}

namespace vistrel::windows {

void MoveHeldMouse(Point global) {
    // Behind a waiting press or release the move waits its turn, as a null event with the point (one
    // such move is kept: the latest).
    if (!MouseEventWaits()) {
        tMouse.where = global;
        MouseMovedForTracking(global);
        VYCursorNotifyMouseAt(global);
        return;
    }
    // Only a move at the very end is overwritten. With a press waiting, moves to A and then B
    // leave press, B; once a release is posted behind them, the next move is queued after the
    // release, so the order of moves and clicks holds.
    if (!tQueue.empty() && tQueue.back().what == kNullEvent) {
        tQueue.back().where = global;
        return;
    }
    EventRecord e = NullEvent();
    e.where = global;
    VYPostEvent(e);
}

}  // namespace vistrel::windows

// Unlike MoveHeldMouse this takes effect at once, whatever waits in the queue.
void VYMoveMouse(Point global) {
    tMouse.where = global;
    vistrel::windows::MouseMovedForTracking(global);
    VYCursorNotifyMouseAt(global);
}

bool VYPostEvent(const EventRecord& event) {
    if (tQueue.size() >= kEventQueueCapacity) return false;
    tQueue.push_back(event);
    return true;
}

// The point and modifiers are fixed now, not when the event is taken. Posted at (5, 5) with the
// mouse then moved to (9, 9), taking the event puts the mouse back at (5, 5).
VYStatus PostEvent(uint16_t what, UInt32 message) {
    EventRecord e{};
    e.what = what;
    e.message = message;
    e.when = TickCount();
    e.where = tMouse.where;
    e.modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers());
    return VYPostEvent(e) ? kErrNone : kErrQueueFull;
}

// Looks without taking: Follow is not called and the activate event is asked for with false, so
// the mouse, button and keys stay as they were.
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
            // Copied before the erase, which destroys the queued element. Follow runs even when
            // the caller passes no event, and WaitMouseUp relies on that.
            const EventRecord e = *it;
            tQueue.erase(it);
            Follow(e);
            if (event) *event = e;
            // A queued null event is a move of the mouse: it has been taken and followed, but the
            // answer is false as for any null event.
            return e.what != kNullEvent;
        }
    if (vistrel::windows::NextUpdateEvent(mask, event)) return true;
    if (event) *event = NullEvent();
    return false;
}

namespace vistrel::windows {

// Differs from GetNextEvent in two ways that VYTrackStillDown needs: a queued move answers true,
// so it can be told from an empty queue, and with nothing to take no null event is written.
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
        // The unsigned difference holds when the tick count wraps: from 0xFFFFFFFE to 3 is 5
        // ticks. With sleepTicks 0 the events are looked at once.
        if (VYGetWindowDisplay()[0] == 0 || TickCount() - start >= sleepTicks) return false;
        usleep(2000);
    }
}

// Dropped events are not followed, so flushing a press does not press the button. The stop mask is
// tested first: an event both masks admit stays, with all behind it.
void FlushEvents(SInt16 mask, SInt16 stopMask) {
    for (auto it = tQueue.begin(); it != tQueue.end();) {
        if (Admits(stopMask, it->what)) break;
        it = Admits(mask, it->what) ? tQueue.erase(it) : it + 1;
    }
}

void GetMouse(Point* where) {
    Poll();
    // The sample is read before the null check, so a call without a point still counts as the
    // mouse's read of this pass.
    PollSample(kReadMouse);
    if (!where) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    *where = vistrel::windows::GlobalToPort(port, tMouse.where);
}

// Gives the last known point as it is: no display events are polled and no sample is taken.
void GetGlobalMouse(Point* where) {
    if (where) *where = tMouse.where;
}

Boolean Button() {
    Poll();
    PollSample(kReadButton);
    return tMouse.down;
}

Boolean StillDown() {
    Poll();
    if (tPoll.on) {
        PollSample(kReadButton);
        return tMouse.down;
    }
    if (!tMouse.down) return false;
    // A waiting release ends the hold although tMouse.down stays true until that release is taken.
    for (const EventRecord& e : tQueue)
        if (e.what == kMouseUp) return false;
    return true;
}

Boolean WaitMouseUp() {
    if (StillDown()) return true;
    // In poll mode the queue is left alone, so a release posted there still waits afterwards.
    if (tPoll.on) return false;
    // Takes the release that made StillDown answer false, so it does not reach the event loop
    // later. If the button was already up and none waits, nothing is taken.
    GetNextEvent(EventMaskOf(kMouseUp), nullptr);
    return false;
}

namespace vistrel::windows {

// Neither polls nor follows: a caller that wants the mouse and keys to change passes the event to
// FollowEvent. `match` runs while the queue is walked, so it must not post or take events.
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

void VYSetPollSamples(const VYPollSample* samples, size_t count) {
    // Starting from a fresh PollMode resets the position and the read marks, so a second call
    // begins at its own first sample.
    tPoll = PollMode{};
    tPoll.on = true;
    if (samples && count) tPoll.samples.assign(samples, samples + count);
}

void VYEndPollMode() {
    tPoll = PollMode{};
}

bool VYInPollMode() {
    return tPoll.on;
}

// Ending poll mode resets this to 0, so read it before VYEndPollMode.
size_t VYPollSamplesTaken() {
    return tPoll.next;
}

Boolean VYTrackStillDown() {
    if (tPoll.on) return StillDown();
    Poll();
    EventRecord e{};
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
    // Takes one event a call. With a move and then a release waiting, the first call moves the
    // mouse and answers true, the second answers false; StillDown would have answered false at
    // once and the move would be missed. A waiting press is not in the mask and stays queued.
    if (vistrel::windows::TakeEvent(mask, &e)) return e.what != kMouseUp && tMouse.down;
    if (VYGetWindowDisplay()[0] == 0) return false;
    return StillDown();
}

namespace vistrel::windows {

void PollKeysSample() {
    PollSample(kReadKeys);
}

}  // namespace vistrel::windows

// One event held by reference, freed by ReleaseEvent. `hasRecord` tells a record that was given
// from the zeroed default, and SetEventParameter keeps parameter names unique.
struct VYEventRefRecord {
    EventRecord record{};
    bool hasRecord = false;
    OSType eventClass = 0;
    UInt32 eventKind = 0;
    struct Parameter {
        OSType name;
        OSType type;
        std::vector<uint8_t> data;
    };
    std::vector<Parameter> parameters;
};

EventRef VYCreateEventRefWithRecord(const EventRecord& event) {
    auto* ref = new VYEventRefRecord;
    ref->record = event;
    ref->hasRecord = true;
    return ref;
}

EventRef VYCreateEventRef(OSType eventClass, UInt32 eventKind) {
    auto* ref = new VYEventRefRecord;
    ref->eventClass = eventClass;
    ref->eventKind = eventKind;
    return ref;
}

EventRef VYCreateEventRefWithClassAndRecord(OSType eventClass, UInt32 eventKind, const EventRecord& event) {
    EventRef ref = VYCreateEventRef(eventClass, eventKind);
    ref->record = event;
    ref->hasRecord = true;
    return ref;
}

OSType GetEventClass(EventRef event) {
    return event ? event->eventClass : 0;
}

UInt32 GetEventKind(EventRef event) {
    return event ? event->eventKind : 0;
}

VYStatus SetEventParameter(EventRef event, OSType name, OSType type, UInt32 size, const void* data) {
    // Null data is accepted with size 0, which stores an empty value.
    if (!event || (size && !data)) return kErrParam;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Setting a name again replaces both its type and its bytes.
    for (auto& p : event->parameters)
        if (p.name == name) {
            p.type = type;
            p.data.assign(bytes, bytes + size);
            return kErrNone;
        }
    event->parameters.push_back({name, type, std::vector<uint8_t>(bytes, bytes + size)});
    return kErrNone;
}

VYStatus GetEventParameter(EventRef event, OSType name, OSType desiredType, OSType* actualType, UInt32 bufferSize,
                           UInt32* actualSize, void* data) {
    if (!event) return kErrParam;
    for (const auto& p : event->parameters) {
        if (p.name != name) continue;
        if (desiredType != kVYEventParamTypeAny && desiredType != p.type) return kErrParam;
        const UInt32 size = static_cast<UInt32>(p.data.size());
        // Type and size are written before the buffer is checked, so a caller whose buffer is too
        // small still learns the size: for an 8-byte value and a 4-byte buffer, actualSize is 8,
        // nothing is copied and kErrParam is answered.
        if (actualType) *actualType = p.type;
        if (actualSize) *actualSize = size;
        if (data) {
            if (bufferSize < size) return kErrParam;
            std::copy(p.data.begin(), p.data.end(), static_cast<uint8_t*>(data));
        }
        return kErrNone;
    }
    return kErrParam;
}

struct VYEventHandlerRecord {
    EventHandlerProcPtr proc = nullptr;
    void* userData = nullptr;
    std::vector<EventTypeSpec> types;
    bool removed = false;
    EventTargetRef target = nullptr;
};

// A target: its handlers in installation order. A handler removed while a send runs is only marked,
// and freed when the outermost send ends.
struct VYEventTargetRecord {
    std::vector<VYEventHandlerRecord*> handlers;
    // How many sends to this target are nested now; above 0, no handler record may be freed.
    int sending = 0;
};

namespace {

constexpr VYStatus kEventNotHandled = -9874;

// Every target, by the object it belongs to (the application's is keyed by null), under one lock, held
// while a handler runs.
struct Targets {
    // Recursive because a handler runs with it held and may itself install, remove or send on the
    // same thread.
    std::recursive_mutex lock;
    std::vector<std::pair<const void*, VYEventTargetRecord*>> byOwner;
};

Targets& T() {
    static Targets* t = new Targets;  // used until the process ends
    return *t;
}

// Finds or makes: asking for a target the first time adds it to the list.
EventTargetRef TargetOf(const void* owner) {
    Targets& t = T();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    for (auto& [o, target] : t.byOwner)
        if (o == owner) return target;
    auto* target = new VYEventTargetRecord;
    t.byOwner.emplace_back(owner, target);
    return target;
}

// The caller holds the lock. The pointer is only compared, so one no longer listed is answered
// false without being followed.
bool KnownTarget(EventTargetRef target) {
    for (auto& entry : T().byOwner)
        if (entry.second == target) return true;
    return false;
}

}  // namespace

EventTargetRef GetApplicationEventTarget() {
    return TargetOf(nullptr);
}

EventTargetRef GetWindowEventTarget(WindowRef window) {
    return window ? TargetOf(window) : nullptr;
}

EventTargetRef GetMenuEventTarget(VYMenuHandle menu) {
    return menu ? TargetOf(menu) : nullptr;
}

void VYForgetEventTarget(const void* owner) {
    // Null is the key of the application's target, which is not dropped.
    if (!owner) return;
    Targets& t = T();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    for (auto it = t.byOwner.begin(); it != t.byOwner.end(); ++it) {
        if (it->first != owner) continue;
        VYEventTargetRecord* target = it->second;
        // The lock is held for the whole of a send, so a count above 0 means this very thread is
        // inside one. Its loop still uses the target and its list, so neither may be freed here.
        if (target->sending) {
            // A handler of its own is disposing of the owner: the handlers go, the target stays.
            for (VYEventHandlerRecord* h : target->handlers) h->removed = true;
            return;
        }
        for (VYEventHandlerRecord* h : target->handlers) delete h;
        delete target;
        t.byOwner.erase(it);
        return;
    }
}

VYStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr proc, UInt32 typeCount,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out) {
    if (!target || !proc || !types || !typeCount || !out) return kErrParam;
    Targets& t = T();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    if (!KnownTarget(target)) return kErrParam;
    auto* h = new VYEventHandlerRecord;
    h->proc = proc;
    h->userData = userData;
    // The types are copied, so the caller's array need not outlive the call.
    h->types.assign(types, types + typeCount);
    h->target = target;
    target->handlers.push_back(h);
    *out = h;
    return kErrNone;
}

VYStatus InstallApplicationEventHandler(EventHandlerProcPtr proc, UInt32 typeCount, const EventTypeSpec* types,
                                        void* userData, EventHandlerRef* out) {
    return InstallEventHandler(GetApplicationEventTarget(), proc, typeCount, types, userData, out);
}

VYStatus RemoveEventHandler(EventHandlerRef handler) {
    if (!handler) return kErrParam;
    Targets& t = T();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    for (auto& entry : t.byOwner) {
        VYEventTargetRecord* target = entry.second;
        // The handler is searched for by address before it is read, so one that is already freed
        // and no longer listed ends in kErrParam.
        auto it = std::find(target->handlers.begin(), target->handlers.end(), handler);
        if (it == target->handlers.end()) continue;
        // During a send a removed handler stays listed until the outermost send ends; this makes a
        // second removal fail as it does afterwards.
        if (handler->removed) return kErrParam;
        handler->removed = true;
        if (!target->sending) {
            target->handlers.erase(it);
            delete handler;
        }
        return kErrNone;
    }
    return kErrParam;
}

// Every matching handler is called, not just up to the first that handles the event, and one
// kErrNone decides the answer. Since the event is read again for each handler, a handler must not
// release it.
VYStatus SendEventToEventTarget(EventRef event, EventTargetRef target) {
    if (!event || !target) return kErrParam;
    Targets& t = T();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    if (!KnownTarget(target)) return kErrParam;
    ++target->sending;
    VYStatus result = kEventNotHandled;
    // By index: a handler may install others (appended, and called for this event too).
    for (size_t i = 0; i < target->handlers.size(); ++i) {
        // The pointer is taken afresh each time, as an install may move the list. The record
        // itself stays put, even when its procedure removes its own handler.
        VYEventHandlerRecord* h = target->handlers[i];
        if (h->removed) continue;
        const bool wanted = std::any_of(h->types.begin(), h->types.end(), [event](const EventTypeSpec& ts) {
            return ts.eventClass == event->eventClass && ts.eventKind == event->eventKind;
        });
        if (wanted && h->proc(event, h->userData) == kErrNone) result = kErrNone;
    }
    if (--target->sending == 0) {
        // Only the outermost send frees. The stable partition keeps installation order: A, B
        // (removed), C becomes A, C, B, then B is deleted and cut off.
        auto dead = std::stable_partition(target->handlers.begin(), target->handlers.end(),
                                          [](const VYEventHandlerRecord* h) { return !h->removed; });
        for (auto it = dead; it != target->handlers.end(); ++it) delete *it;
        target->handlers.erase(dead, target->handlers.end());
    }
    return result;
}

VYStatus SendEventToApplication(EventRef event) {
    return SendEventToEventTarget(event, GetApplicationEventTarget());
}

void ReleaseEvent(EventRef event) {
    delete event;
}

Boolean ConvertEventRefToEventRecord(EventRef event, EventRecord* out) {
    // On false `out` is left untouched.
    if (!event || !out || !event->hasRecord) return false;
    *out = event->record;
    return true;
}
