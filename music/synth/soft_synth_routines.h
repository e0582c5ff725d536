// The software synthesizer's selector routines, each inside the music status guard.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/interfaces/music_types.h"
#include "music/synth/soft_synth_instance.h"

namespace music {

VYStatus SSOpen(SoftSynthInstance* g, ComponentInstance self);
VYStatus SSClose(SoftSynthInstance* g, ComponentInstance self);
VYStatus SSVersion(SoftSynthInstance* g);
VYStatus SSUnregister(SoftSynthInstance* g);

VYStatus SSGetDescription(SoftSynthInstance* g, SynthesizerDescription* description);
VYStatus SSGetPart(SoftSynthInstance* g, SInt32 part, SInt32* midiChannel, SInt32* polyphony);
VYStatus SSSetPart(SoftSynthInstance* g, SInt32 part, SInt32 midiChannel, SInt32 polyphony);
VYStatus SSSetPartInstrumentNumber(SoftSynthInstance* g, SInt32 part, SInt32 number);
VYStatus SSGetPartInstrumentNumber(SoftSynthInstance* g, SInt32 part);
VYStatus SSGetPartAtomicInstrument(SoftSynthInstance* g, SInt32 part, VYAtomContainer* instrument);
VYStatus SSSetPartAtomicInstrument(SoftSynthInstance* g, SInt32 part, AtomicInstrumentPtr instrument, SInt32 flags);
VYStatus SSGetPartKnob(SoftSynthInstance* g, SInt32 part, SInt32 knob);
VYStatus SSSetPartKnob(SoftSynthInstance* g, SInt32 part, SInt32 knob, SInt32 value);
VYStatus SSGetKnob(SoftSynthInstance* g, SInt32 knob);
VYStatus SSSetKnob(SoftSynthInstance* g, SInt32 knob, SInt32 value);
VYStatus SSGetPartName(SoftSynthInstance* g, SInt32 part, StringPtr name);
VYStatus SSSetPartName(SoftSynthInstance* g, SInt32 part, ConstStringPtr name);
VYStatus SSFindTone(SoftSynthInstance* g, const ToneDescription* tone, SInt32* number, SInt32* fit);
VYStatus SSPlayNote(SoftSynthInstance* g, SInt32 part, SInt32 pitch, SInt32 velocity);
VYStatus SSResetPart(SoftSynthInstance* g, SInt32 part);
VYStatus SSSetPartController(SoftSynthInstance* g, SInt32 part, SInt32 controller, SInt32 value);
VYStatus SSGetPartController(SoftSynthInstance* g, SInt32 part, SInt32 controller);
VYStatus SSGetInstrumentNames(SoftSynthInstance* g);
Fixed SSGetMasterTune(SoftSynthInstance* g);
VYStatus SSSetMasterTune(SoftSynthInstance* g, Fixed tune);
VYStatus SSGetInstrumentAboutInfo(SoftSynthInstance* g, SInt32 part, InstrumentAboutInfo* info);
VYStatus SSGetKnobSettingStrings(SoftSynthInstance* g, SInt32 knob, SInt32 isGlobal, Handle* settings,
                                 Handle* categoryLasts, Handle* categoryNames);
VYStatus SSStartOffline(SoftSynthInstance* g, UInt32* channels, UnsignedFixed* rate, UInt16* size,
                        MusicOfflineDataProcPtr proc, RefConType refCon);
VYStatus SSSetOfflineTimeTo(SoftSynthInstance* g, SInt32 frameTime);
VYStatus SSGetInstrumentKnobDescription(SoftSynthInstance* g, SInt32 knob, KnobDescription* description);
VYStatus SSGetDrumKnobDescription(SoftSynthInstance* g, SInt32 knob, KnobDescription* description);
VYStatus SSGetKnobDescription(SoftSynthInstance* g, SInt32 knob, KnobDescription* description);
VYStatus SSGetInstrumentInfo(SoftSynthInstance* g, Handle* list);
VYStatus SSGetTimingInfo(SoftSynthInstance* g);
VYStatus SSTask(SoftSynthInstance* g);
VYStatus SSSetPartInstrumentNumberInterruptSafe(SoftSynthInstance* g, SInt32 part, SInt32 number);
VYStatus SSSetPartSoundLocalization(SoftSynthInstance* g, SInt32 part, Handle data);
VYStatus SSGetProperty(SoftSynthInstance* g, UInt32 property, UInt32 scope, UInt32 element, void* data,
                       UInt32* ioSize);
VYStatus SSSetProperty(SoftSynthInstance* g, UInt32 property, UInt32 scope, UInt32 element, const void* data,
                       UInt32 size);

}  // namespace music
