// The software synthesizer, the music component 'musi' 'ss  ': parts of a DLS music synthesizer unit
// of the host (host/music/synth_unit.h), instrument numbers, notes, controllers and knobs, atomic
// instruments added to the unit's DLS collection (atomic_instrument.h), and offline rendering to 8- or
// 16-bit PCM through a caller's data procedure.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kSoftSynthComponentSubType = FourCC("ss  ");

extern const ComponentRegistration kSoftSynthRegistration;
// The selector-table dispatch entry; SSComponentDispatch is the same entry.
VYStatus SoftwareSynthEntry(ComponentParameters* params, void* storage);
VYStatus SSComponentDispatch(ComponentParameters* params, void* storage);
