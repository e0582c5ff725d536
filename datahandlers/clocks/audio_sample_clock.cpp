// The audio sample clock ('clok'/'samp', and 'soun' for recorded sound): its selector table,
// registrations and dispatch entry; the routines and both algorithms are in audio_sample_clock_routines.cpp.
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kAudioSampleClockSelectors[] = {
    ROW(ComponentVersion, AudioSampleClockVersion),
    CANDO,
    ROW(ComponentClose, AudioSampleClockClose),
    ROW(ComponentOpen, AudioSampleClockOpen),
    ROW(ClockGetTime, AudioSampleClockGetTime),
    ROW(ClockGetTimesForRateChange, AudioSampleClockGetTimesForRateChange),
    ROW(ClockGetRateChangeConstraints, AudioSampleClockGetRateChangeConstraints),
    ROW(ClockUpdateSoundSamples, AudioSampleClockUpdateSoundSamples),
    ROW(ClockRestartSound, AudioSampleClockRestartSoundSelector),
    ROW(ClockUpdateSoundSamples64, AudioSampleClockUpdateSoundSamples64),
    ROW(ClockSetSampleOffset, AudioSampleClockSetSampleOffset),
    ROW(ClockUpdateSoundSamplesAndTimeStamp, AudioSampleClockUpdateSoundSamplesAndTimeStamp),
    ROW(ClockSetSampleOffsetAndLatency, AudioSampleClockSetSampleOffsetAndLatency),
    ROW(ClockGetFastDispatchInfo, AudioSampleClockGetFastDispatchInfo),
};
// clang-format on

constexpr SelectorRange kAudioSampleClockRanges[] = {{0xD}, {0}, {0}, {0}, {9}};
// Joins the selector entries and ranges into the one table that serves both clocks below. It must
// stay a compile-time constant, because the dispatch entry passes it as a template argument.
constexpr SelectorTable kAudioSampleClockTable{kAudioSampleClockSelectors, 4, kAudioSampleClockRanges};

}  // namespace

// Initialized at compile time, as constinit enforces, so it can be read during startup without
// depending on the order in which static objects are constructed. Every field must therefore
// remain a constant expression.
constinit const ComponentRegistration kAudioSampleClockRegistration{
    .description = {kClockComponentType, kAudioSampleClockSubType, kVistrelManufacturer,
                    kClockRateIsLinear | kClockImplementsCallBacks, 0},
    .entry = AudioSampleClock_ComponentDispatch,
    .name = "Audio Sample Clock",
    .info = "The time of the samples an audio stream has played",
    .version = kAudioSampleClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

// Differs from the registration above only in subtype, name and info. Entry, flags and version are
// shared, so a change to the selector table or to the version constant affects both clocks.
constinit const ComponentRegistration kSoundClockRegistration{
    .description = {kClockComponentType, kSoundClockSubType, kVistrelManufacturer,
                    kClockRateIsLinear | kClockImplementsCallBacks, 0},
    .entry = AudioSampleClock_ComponentDispatch,
    .name = "Sound Clock",
    .info = "The time of the samples a sound input driver has recorded",
    .version = kAudioSampleClockVersion,
    .sourceFolder = "datahandlers/clocks",
};

VYStatus AudioSampleClock_ComponentDispatch(ComponentParameters* params, void* storage) {
    // The table and the member pointer are template arguments, fixed when this is compiled; only
    // the call's parameters and the instance storage vary at run time. Nothing here tells the two
    // clocks apart, so any difference in behaviour has to come from the routines the table names.
    return DispatchFromTable<kAudioSampleClockTable, &AudioSampleClockGlobals::microClock>(params, storage);
}
