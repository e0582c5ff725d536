// The software synthesizer's selector table, registration and dispatch entry.
#include "music/synth/soft_synth.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "music/synth/soft_synth_routines.h"
#include "music/synth/synth_resources.h"

using namespace music;

namespace {

// Slots without a row (0x00, 0x06-0x08, 0x0b-0x0f, 0x1b, 0x1c, 0x21, 0x23, 0x24, 0x26-0x28, 0x2e, and
// Register and Target) and every selector outside the table answer the bad-selector status.
// clang-format off
constexpr SelectorEntry kSoftSynthSelectors[] = {
    ROW(ComponentUnregister, SSUnregister),
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, SSVersion),
    CANDO,
    ROW(ComponentClose, SSClose),
    ROW(ComponentOpen, SSOpen),
    ROW(MusicGetDescription, SSGetDescription),
    ROW(MusicGetPart, SSGetPart),
    ROW(MusicSetPart, SSSetPart),
    ROW(MusicSetPartInstrumentNumber, SSSetPartInstrumentNumber),
    ROW(MusicGetPartInstrumentNumber, SSGetPartInstrumentNumber),
    ROW(MusicGetPartAtomicInstrument, SSGetPartAtomicInstrument),
    ROW(MusicSetPartAtomicInstrument, SSSetPartAtomicInstrument),
    ROW(MusicGetPartKnob, SSGetPartKnob),
    ROW(MusicSetPartKnob, SSSetPartKnob),
    ROW(MusicGetKnob, SSGetKnob),
    ROW(MusicSetKnob, SSSetKnob),
    ROW(MusicGetPartName, SSGetPartName),
    ROW(MusicSetPartName, SSSetPartName),
    ROW(MusicFindTone, SSFindTone),
    ROW(MusicPlayNote, SSPlayNote),
    ROW(MusicResetPart, SSResetPart),
    ROW(MusicSetPartController, SSSetPartController),
    ROW(MusicGetPartController, SSGetPartController),
    ROW(MusicGetInstrumentNames, SSGetInstrumentNames),
    ROW(MusicGetDrumNames, SSGetInstrumentNames),
    ROW(MusicGetMasterTune, SSGetMasterTune),
    ROW(MusicSetMasterTune, SSSetMasterTune),
    ROW(MusicGetInstrumentAboutInfo, SSGetInstrumentAboutInfo),
    ROW(MusicGetKnobSettingStrings, SSGetKnobSettingStrings),
    ROW(MusicStartOffline, SSStartOffline),
    ROW(MusicSetOfflineTimeTo, SSSetOfflineTimeTo),
    ROW(MusicGetInstrumentKnobDescription, SSGetInstrumentKnobDescription),
    ROW(MusicGetDrumKnobDescription, SSGetDrumKnobDescription),
    ROW(MusicGetKnobDescription, SSGetKnobDescription),
    ROW(MusicGetInstrumentInfo, SSGetInstrumentInfo),
    ROW(MusicGetTimingInfo, SSGetTimingInfo),
    ROW(MusicTask, SSTask),
    ROW(MusicSetPartInstrumentNumberInterruptSafe, SSSetPartInstrumentNumberInterruptSafe),
    ROW(MusicSetPartSoundLocalization, SSSetPartSoundLocalization),
    ROW(MusicGetProperty, SSGetProperty),
    ROW(MusicSetProperty, SSSetProperty),
};
// clang-format on
constexpr SelectorRange kSoftSynthRanges[] = {{0x36, kSelectorRefuse}};
// The table is a constexpr object with static storage because DispatchFromTable takes it as a
// template argument. A new selector needs a row here as well as its routine, or a call to it is
// refused. MusicGetInstrumentNames and MusicGetDrumNames share SSGetInstrumentNames, so a change
// to that routine changes the answer to both.
constexpr SelectorTable kSoftSynthTable{kSoftSynthSelectors, 7, kSoftSynthRanges};

}  // namespace

// constinit makes the record a compile-time constant, so code that runs during static
// initialization elsewhere can already read it. The subtype must stay equal to kSoftSynthType in
// the routines, which is written into descriptions and compared in SSFindTone. The version comes
// from the same constant that SSVersion returns, so the registered number and the answered one
// agree.
constinit const ComponentRegistration kSoftSynthRegistration{
    .description = {FourCC("musi"), kSoftSynthComponentSubType, kVistrelManufacturer, 0, 0},
    .entry = SoftwareSynthEntry,
    .name = "Vistrel Music Synthesizer",
    .info = "Plays music through the host's DLS music synthesizer",
    .version = static_cast<UInt32>(kSSVersion),
    .resources = resources::kResources,
    .stringLists = resources::kStringLists,
    .sourceFolder = "music/synth",
};

// Both arguments go on untouched. The choice of routine rests wholly on the table, so a selector
// is added or withdrawn there and not here.
VYStatus SoftwareSynthEntry(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSoftSynthTable>(params, storage);
}

// A second name for the same entry. It forwards instead of naming the table again, so both names
// keep answering alike when SoftwareSynthEntry changes.
VYStatus SSComponentDispatch(ComponentParameters* params, void* storage) {
    return SoftwareSynthEntry(params, storage);
}
