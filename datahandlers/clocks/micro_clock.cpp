// The microsecond clock ('clok'/'micr'): its selector table, registration and dispatch
// entry. The routines, and how callbacks are scheduled and freed, are in
// micro_clock_routines.cpp.
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kMicroClockSelectors[] = {
    ROW(ComponentVersion, MicroClockVersion),
    CANDO,
    ROW(ComponentClose, MicroClockClose),
    ROW(ComponentOpen, MicroClockOpen),
    ROW(ClockGetTime, MicroClockGetTime),
    ROW(ClockNewCallBack, MicroClockNewCallBack),
    ROW(ClockDisposeCallBack, MicroClockDisposeCallBack),
    ROW(ClockCallMeWhen, MicroClockCallMeWhen),
    ROW(ClockCancelCallBack, MicroClockCancelCallBack),
    ROW(ClockRateChanged, MicroClockRateChanged),
    ROW(ClockTimeChanged, MicroClockTimeChanged),
    ROW(ClockSetTimeBase, MicroClockSetTimeBase),
    ROW(ClockStartStopChanged, MicroClockStartStopChanged),
};
// clang-format on

constexpr SelectorRange kMicroClockRanges[] = {{10, kSelectorRefuse}};
// Has no rows for setting time or rate, since this clock reads the host's counter and has no owner
// to steer it. It must stay constexpr to serve as a template argument.
constexpr SelectorTable kMicroClockTable{kMicroClockSelectors, 4, kMicroClockRanges};

}  // namespace

// kClockRateIsLinear is set here and not for the codec clock, because the time comes from a
// counter that runs by itself. The version constant is the one MicroClockVersion returns.
constinit const ComponentRegistration kMicroClockRegistration{
    .description = {kClockComponentType, kMicrosecondClockSubType, kVistrelManufacturer,
                    kClockRateIsLinear | kClockImplementsCallBacks, 0},
    .entry = MicroClockComponentDispatch,
    .name = "Microsecond Clock",
    .info = "The host's microsecond counter",
    .version = kMicroClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

// The registration's single entry point: every selector call passes through the table, so a
// routine without a row above is not reached from here.
VYStatus MicroClockComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMicroClockTable>(params, storage);
}
