// Clip-event behaviours: the clip events of SWF 5 PlaceObject2 clip actions, the per-timeline
// counters that limit how often an event is queued in a frame (EventInfo), and the timeline's
// list of clip-action blocks (BehaviorList of Behavior).
#pragma once

#include <cstdint>

namespace flash {

class SPlayer;
class ScriptThread;

// The event flags of clip actions (16 bits in the movie).
enum : int32_t {
    kVYEventLoad = 0x001,
    kVYEventEnterFrame = 0x002,
    kVYEventUnload = 0x004,
    kVYEventMouseMove = 0x008,
    kVYEventMouseDown = 0x010,
    kVYEventMouseUp = 0x020,
    kVYEventKeyDown = 0x040,
    kVYEventKeyUp = 0x080,
    kVYEventData = 0x100,
};
constexpr int kVYEventCount = 9;

// The index (0-8) of an event bit; -1 for anything that is not exactly one of the nine bits.
int GetEventIndex(int event);

// How often each event was queued for a timeline since its last enterFrame.
struct EventInfo {
    // The most times each event may be queued between two enterFrames (0x7FFFFFFF: no limit).
    static const int32_t maxQ[kVYEventCount];

    void Clear();
    void Clear(int event);
    // The event's counter has reached its limit (1 for a value that is not one of the bits).
    int IsDirty(int event) const;
    void SetDirty(int event);

    int32_t counts[kVYEventCount] = {};
};

// One block of clip actions (zeroed by Init).
struct Behavior {
    void Init();

    unsigned char* data = nullptr;     // the data it came from
    unsigned char* records = nullptr;  // its first clip-action record
    int32_t flags = 0;                 // the union of its records' event flags
    Behavior* next = nullptr;
    unsigned char* end = nullptr;      // the end of the placement's data: no record is read past it
};

// A timeline's behaviours (embedded in each timeline).
struct BehaviorList {
    BehaviorList() = default;

    // The static actions of a PlaceObject2 block ending at end: tags ended by an End tag, then
    // the event-flag word and the clip-action records; the embedded behaviour becomes the first.
    void AddStaticActions(unsigned char* block, unsigned char* end);
    // Queues the actions of every record with the event (each block with its record's end); 1
    // when some behaviour has it. enterFrame first resets the timeline's counters; an event
    // queued as often as its limit allows since then queues nothing.
    int DoEvent(int event);
    // 1 when actions are the action data of a load or unload record of one of the behaviours.
    int IsLoadUnload(unsigned char* actions);
    // DoEvent on every timeline of the player's display; with runNow the actions run at once.
    static int DoEventGlobally(SPlayer* player, int event, int runNow);

    Behavior* first = nullptr;
    Behavior* last = nullptr;
    ScriptThread* thread = nullptr;
    Behavior staticActions;
};

}  // namespace flash
