// The codec clock ('clok'/'codc'): its selector table, registration and dispatch entry;
// the routines are in codec_clock_routines.cpp.
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kCodecClockSelectors[] = {
    ROW(ComponentVersion, CodecClockVersion),
    CANDO,
    ROW(ComponentClose, CodecClockClose),
    ROW(ComponentOpen, CodecClockOpen),
    ROW(ClockGetTime, CodecClockGetTime),
    ROW(ClockNewCallBack, CodecClockNewCallBack),
    ROW(ClockDisposeCallBack, CodecClockDisposeCallBack),
    ROW(ClockCallMeWhen, CodecClockCallMeWhen),
    ROW(ClockCancelCallBack, CodecClockCancelCallBack),
    ROW(ClockRateChanged, CodecClockRateChanged),
    ROW(ClockTimeChanged, CodecClockTimeChanged),
    ROW(ClockSetTimeBase, CodecClockSetTimeBase),
    ROW(ClockStartStopChanged, CodecClockStartStopChanged),
    ROW(VYCodecClockSetTime, VYCodecClockSetTimeRoutine),
    ROW(VYCodecClockSetRate, VYCodecClockSetRateRoutine),
    ROW(VYCodecClockGetRate, VYCodecClockGetRateRoutine),
};
// clang-format on

constexpr SelectorRange kCodecClockRanges[] = {{10, kSelectorRefuse}, {4, kSelectorRefuse}};
// Declared constexpr because DispatchFromTable takes the table as a template argument. The last
// three rows are the owner's controls; the other rows are the ones the microsecond clock answers
// as well.
constexpr SelectorTable kCodecClockTable{kCodecClockSelectors, 4, kCodecClockRanges};

}  // namespace

// The flags leave out kClockRateIsLinear, which the microsecond clock sets: the time here moves
// only when VYCodecClockSetTimeRoutine stores a new one. The version is the constant
// CodecClockVersion returns, so the two cannot drift apart. constinit makes the record ready
// before any run-time initializer can look at it.
constinit const ComponentRegistration kCodecClockRegistration{
    .description = {kClockComponentType, kCodecClockSubType, kVistrelManufacturer, kClockImplementsCallBacks,
                    0},
    .entry = CodecClockComponentDispatch,
    .name = "Codec Clock",
    .info = "A clock set by its owner",
    .version = kCodecClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

// Reached through the registration's entry field. A new selector needs only a row in the table
// above, not a change here.
VYStatus CodecClockComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCodecClockTable>(params, storage);
}
