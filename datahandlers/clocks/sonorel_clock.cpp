// The audio-device clock ('clok'/'snou'): its selector table, registration and dispatch
// entry; the routines, and how its listeners come and go, are in sonorel_clock_routines.cpp.
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kSonorelClockSelectors[] = {
    ROW(ComponentVersion, SonorelClockVersion),
    CANDO,
    ROW(ComponentClose, SonorelClockClose),
    ROW(ComponentOpen, SonorelClockOpen),
    ROW(ClockGetTime, SonorelClockGetTime),
    ROW(ClockSetAudioDeviceUID, SonorelClockSetAudioDeviceUID),
};
// clang-format on

constexpr SelectorRange kSonorelClockRanges[] = {{2}, {0}, {0}, {0}, {3}};
constexpr SelectorTable kSonorelClockTable{kSonorelClockSelectors, 4, kSonorelClockRanges};

}  // namespace

constinit const ComponentRegistration kSonorelClockRegistration{
    .description = {kClockComponentType, kSonorelClockSubType, kVistrelManufacturer,
                    kClockRateIsLinear | kClockImplementsCallBacks, 0},
    .entry = SonorelClockComponentDispatch,
    .name = "Audio Device Clock",
    .info = "The time of an audio device",
    .version = kSonorelClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

VYStatus SonorelClockComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSonorelClockTable, SonorelClockDelegate>(params, storage);
}
