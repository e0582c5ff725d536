/*
 * Implements two clock components whose time moves only when told to. Both answer the clock
 * selectors through a dispatch function: one reads a single process-wide counter, the other a
 * counter held in each instance's storage. The setters change a counter first and then call
 * VYTimeBaseClockMoved, so whoever reacts to that call reads the new time.
 */
#include "host/movies/hand_clock.h"

#include <atomic>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/component_types.h"
#include "host/movies/movie_playback.h"
#include "host/timebase/timebase.h"

namespace {

std::atomic<SInt64> gMicros{0};

VYStatus HandClockDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        // Version and can-do answers travel in the status result, so a nonzero value from these
        // two is not an error.
        case kComponentVersionSelect:
            return 0x00010001;
        case kComponentCanDoSelect: {
            const auto s = FromComponentSlot<SInt16>(p->params[0]);
            return (s == kClockGetTimeSelect || s == kClockSetTimeBaseSelect) ? 1 : 0;
        }
        case kClockGetTimeSelect: {
            auto* out = FromComponentSlot<TimeRecord*>(p->params[0]);
            if (!out) return kErrParam;
            *out = TimeRecord{Int64ToWide(gMicros.load()), 1000000, nullptr};
            return kErrNone;
        }
        case kClockSetTimeBaseSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Each stepped clock's time lives in its instance storage.
VYStatus SteppedClockDispatch(ComponentParameters* p, void* storage) {
    auto* micros = static_cast<std::atomic<SInt64>*>(storage);
    switch (p->what) {
        case kComponentOpenSelect:
            return kErrNone;
        case kComponentCloseSelect:
            // The instance owns its counter, which VYOpenSteppedClock allocated; closing frees it,
            // and deleting null does nothing if none was attached.
            delete micros;
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010001;
        case kComponentCanDoSelect: {
            const auto s = FromComponentSlot<SInt16>(p->params[0]);
            return (s == kClockGetTimeSelect || s == kClockSetTimeBaseSelect) ? 1 : 0;
        }
        // Storage is attached only after OpenComponent returns, so an instance without it answers
        // time 0.
        case kClockGetTimeSelect: {
            auto* out = FromComponentSlot<TimeRecord*>(p->params[0]);
            if (!out) return kErrParam;
            *out = TimeRecord{Int64ToWide(micros ? micros->load() : 0), 1000000, nullptr};
            return kErrNone;
        }
        case kClockSetTimeBaseSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

Component SteppedClockComponent() {
    static Component clock = RegisterComponentWithEntry(
        {{kClockComponentType, kSteppedClockSubType, kVistrelManufacturer, kClockRateIsLinear, 0},
         SteppedClockDispatch,
         "stepped clock",
         nullptr,
         0x00010001});
    return clock;
}

}  // namespace

Component VYHandClockComponent() {
    // The static makes registration happen once, on the first call, even with several threads
    // calling.
    static Component clock = RegisterComponentWithEntry(
        {{kClockComponentType, kHandClockSubType, kVistrelManufacturer, kClockRateIsLinear, 0},
         HandClockDispatch,
         "hand-stepped clock",
         nullptr,
         0x00010001});
    return clock;
}

void VYHandClockSetMicros(SInt64 micros) {
    gMicros.store(micros);
    VYTimeBaseClockMoved();
}
void VYHandClockAdvance(SInt64 micros) {
    // An atomic add, so steps made at once by two threads both count: 40000 advanced by 1000 twice
    // is 42000.
    gMicros.fetch_add(micros);
    VYTimeBaseClockMoved();
}
SInt64 VYHandClockMicros() {
    return gMicros.load();
}

ComponentInstance VYOpenSteppedClock() {
    ComponentInstance clock = OpenComponent(SteppedClockComponent());
    if (clock) SetComponentInstanceStorage(clock, new std::atomic<SInt64>{0});
    return clock;
}

void VYSteppedClockSetMicros(ComponentInstance clock, SInt64 micros) {
    auto* time = clock ? static_cast<std::atomic<SInt64>*>(GetComponentInstanceStorage(clock)) : nullptr;
    // Without a counter nothing has moved, so the time bases are not told either.
    if (!time) return;
    time->store(micros);
    VYTimeBaseClockMoved();
}
