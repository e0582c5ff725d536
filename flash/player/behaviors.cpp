#include "flash/player/behaviors.h"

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
}

}  // namespace flash
