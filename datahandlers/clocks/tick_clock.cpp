// The tick clock ('clok'/'tick'): its selector table, registration and dispatch entry;
// the routines are in tick_clock_routines.cpp.
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kTickClockSelectors[] = {
    ROW(ComponentVersion, TickClockVersion),
    CANDO,
    ROW(ComponentClose, TickClockClose),
    ROW(ComponentOpen, TickClockOpen),
    ROW(ClockGetTime, TickClockGetTime),
};
// clang-format on

constexpr SelectorRange kTickClockRanges[] = {{2}};
constexpr SelectorTable kTickClockTable{kTickClockSelectors, 4, kTickClockRanges};

}  // namespace

// Constant-initialised, so the record is complete before any dynamic initialiser runs, whatever
// the order of the source files. The callback flag is honoured through the delegate clock, not by
// a routine of this clock.
constinit const ComponentRegistration kTickClockRegistration{
    .description = {kClockComponentType, kTickClockSubType, kVistrelManufacturer,
                    kClockRateIsLinear | kClockImplementsCallBacks, 0},
    .entry = TickClockComponentDispatch,
    .name = "Tick Clock",
    .info = "The host's tick counter",
    .version = kTickClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

VYStatus TickClockComponentDispatch(ComponentParameters* params, void* storage) {
    // TickClockDelegate finds the clock for unanswered selectors in the instance storage, and
    // gives null while that storage is not yet set.
    return DispatchFromTable<kTickClockTable, TickClockDelegate>(params, storage);
}
