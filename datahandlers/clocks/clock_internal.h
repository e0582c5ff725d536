// Helpers the clock components share.
#pragma once

#include <initializer_list>

#include "host/components.h"
#include "host/fourcc.h"
#include "host/status.h"
#include "host/timebase.h"
#include "host/types.h"

namespace clocks {

// Size codes of a layout word's parameter fields.
inline constexpr unsigned kByte = 1, kWord = 2, kLong = 3;

// The layout word of a routine that returns a 32-bit result and takes its storage
// pointer and then parameters of the given sizes.
consteval UInt32 Layout(std::initializer_list<unsigned> params) {
    UInt32 word = 0x30 | (kLong << 6);
    unsigned bit = 8;
    for (unsigned code : params) {
        word |= code << bit;
        bit += 2;
    }
    return word;
}

// Whether a rate callback fires for a new effective rate, by the comparison in bits
// 2-4 of its flags.
inline bool RateTriggerFires(SInt32 flags, Fixed rate, Fixed triggerRate) {
    const SInt64 d = static_cast<SInt64>(rate) - triggerRate;
    switch (flags & kTriggerRateMask) {
        case kTriggerRateChange:
            return true;
        case kTriggerRateLT:
            return d < 0;
        case kTriggerRateGT:
            return d > 0;
        case kTriggerRateEqual:
            return d == 0;
        case kTriggerRateLTE:
            return d <= 0;
        case kTriggerRateGTE:
            return d >= 0;
        case kTriggerRateNotEqual:
            return d != 0;
        default:
            return false;  // kTriggerRateNever
    }
}

// A time record's value as one 64-bit number.
inline SInt64 TimeValueOf(const TimeRecord& t) {
    return WideToInt64(t.value);
}

// Opens the first clock of this bundle that is linear and implements callbacks, for
// a clock that leaves its callbacks to another; kErrCantOpenHandler when there is none.
// The caller's own component is passed over: opening itself would never end.
inline OSErr OpenDelegateClock(ComponentInstance self, ComponentInstance* delegate) {
    *delegate = nullptr;
    ComponentDescription looking{FourCC("clok"), 0, FourCC("brnk"), 3, 3};
    const Component own = GetComponentOfInstance(self);
    Component found = FindNextComponent(nullptr, &looking);
    while (found && found == own) found = FindNextComponent(found, &looking);
    if (!found || OpenAComponent(found, delegate) != noErr) {
        *delegate = nullptr;
        return kErrCantOpenHandler;
    }
    return noErr;
}

}  // namespace clocks
