#include "flash/player/behaviors.h"

#include <vector>

#include "flash/player/splayer.h"

namespace flash {

const int32_t EventInfo::maxQ[kVYEventCount] = {1, 1, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1};

int GetEventIndex(int event) {
    if (event <= 0 || event > kVYEventData || (event & (event - 1)) != 0) return -1;
    int index = 0;
    while ((1 << index) != event) ++index;
    return index;
}

void EventInfo::Clear() {
    for (int32_t& c : counts) c = 0;
}

void EventInfo::Clear(int event) {
    const int i = GetEventIndex(event);
    if (i >= 0) counts[i] = 0;
}

int EventInfo::IsDirty(int event) const {
    const int i = GetEventIndex(event);
    if (i < 0) return 1;
    return counts[i] >= maxQ[i] ? 1 : 0;
}

void EventInfo::SetDirty(int event) {
    const int i = GetEventIndex(event);
    if (i >= 0 && counts[i] < 0x7FFFFFFF) ++counts[i];
}

void Behavior::Init() {
    data = nullptr;
    records = nullptr;
    flags = 0;
    next = nullptr;
    end = nullptr;
}

namespace {

constexpr int kVYLoadOrUnload = kVYEventLoad | kVYEventUnload;

int Le16(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Calls proc(record flags, actions, actions end) for each whole record of b, in order; stops at
// the 0 flags word, or at a record that would pass the end of the data. proc returning nonzero
// stops the walk and is the result.
template <typename Proc>
int EachRecord(const Behavior* b, Proc proc) {
    const unsigned char* p = b->records;
    const unsigned char* end = b->end;
    if (!p || !end) return 0;
    while (end - p >= 2) {
        const int flags = Le16(p);
        if (flags == 0 || end - p < 6) return 0;
        const uint32_t length = Le32(p + 2);
        p += 6;
        if (length > static_cast<uint64_t>(end - p)) return 0;
        if (const int r = proc(flags, p, p + length)) return r;
        p += length;
    }
    return 0;
}

}  // namespace

void BehaviorList::AddStaticActions(unsigned char* block, unsigned char* end) {
    if (!thread || !block || !end || end <= block) return;
    // The run of tags before the event word (a clip-action block's reserved word reads as End).
    unsigned char* p = block + ScriptThread::LocalDoTags(block, end);
    staticActions.Init();
    staticActions.data = block;
    staticActions.end = end;
    if (end - p >= 2) {
        staticActions.flags = Le16(p);
        staticActions.records = p + 2;
    }
    if (first == &staticActions) return;
    staticActions.next = first;
    first = &staticActions;
    if (!last) last = &staticActions;
}

int BehaviorList::DoEvent(int event) {
    if (!thread) return 0;
    // enterFrame starts the counts of the other events afresh; its own count is cleared by the
    // timeline's frame step, so that a second enterFrame before the next frame queues nothing.
    if (event == kVYEventEnterFrame) {
        const int32_t own = thread->eventInfo.counts[GetEventIndex(kVYEventEnterFrame)];
        thread->eventInfo.Clear();
        thread->eventInfo.counts[GetEventIndex(kVYEventEnterFrame)] = own;
    }
    if (GetEventIndex(event) < 0) return 0;
    if (thread->eventInfo.IsDirty(event)) return 0;
    thread->eventInfo.SetDirty(event);
    int found = 0;
    for (Behavior* b = first; b; b = b->next) {
        if (!(b->flags & event)) continue;
        found = 1;
        EachRecord(b, [&](int flags, const unsigned char* actions, const unsigned char* actionsEnd) {
            if ((flags & event) && thread->player) thread->player->actionList.PushAction(actions, actionsEnd, thread);
            return 0;
        });
        if (b->next == b) break;
    }
    return found;
}

int BehaviorList::IsLoadUnload(unsigned char* actions) {
    if (!actions) return 0;
    for (Behavior* b = first; b; b = b->next) {
        if (!(b->flags & kVYLoadOrUnload)) continue;
        if (EachRecord(b, [&](int flags, const unsigned char* a, const unsigned char*) {
                return (flags & kVYLoadOrUnload) && a == actions ? 1 : 0;
            })) {
            return 1;
        }
        if (b->next == b) break;
    }
    return 0;
}

int BehaviorList::DoEventGlobally(SPlayer* player, int event, int runNow) {
    if (!player) return 0;
    std::vector<ScriptThread*> timelines;
    player->Timelines(timelines);
    int reacted = 0;
    // Queuing runs nothing: the timelines gathered stay alive until the actions run.
    for (ScriptThread* t : timelines) {
        if (t->behaviors.DoEvent(event)) reacted = 1;
    }
    if (runNow && reacted) {
        player->DoActions(0);
        player->DoPlay(1);
        if (player->updateAfterEvent) {
            player->UpdateScreen();
            player->updateAfterEvent = 0;
        }
    }
    return reacted;
}

}  // namespace flash
