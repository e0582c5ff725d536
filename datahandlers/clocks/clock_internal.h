// Helpers the clock components share.
#pragma once

#include <algorithm>
#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/clock_types.h"
#include "host/interfaces/component_types.h"
#include "host/timebase/timebase.h"

namespace clocks {

// A time record's value as one 64-bit number.
inline SInt64 TimeValueOf(const TimeRecord& t) {
    return WideToInt64(t.value);
}

// Opens the first clock of this bundle that is linear and implements callbacks and
// opens, for a clock that leaves its callbacks to another; kErrCantOpenHandler when
// there is none. Clocks whose own search is under way on this thread are passed over:
// two clocks that each delegate would otherwise open each other without end.
inline VYStatus OpenDelegateClock(ComponentInstance self, ComponentInstance* delegate) {
    static thread_local std::vector<Component> opening;
    *delegate = nullptr;
    opening.push_back(GetComponentOfInstance(self));
    constexpr UInt32 kWanted = kClockRateIsLinear | kClockImplementsCallBacks;
    ComponentDescription looking{kClockComponentType, 0, kVistrelManufacturer, kWanted, kWanted};
    VYStatus result = kErrCantOpenHandler;
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        if (std::find(opening.begin(), opening.end(), c) != opening.end()) continue;
        if (OpenAComponent(c, delegate) == kErrNone) {
            result = kErrNone;
            break;
        }
        *delegate = nullptr;
    }
    opening.pop_back();
    return result;
}

}  // namespace clocks
