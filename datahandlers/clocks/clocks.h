// The clock components of the bundle (type 'clok'): their registrations, dispatch entries
// and the subtypes they register under.
#pragma once

#include <cstddef>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/clock_glue.h"

inline constexpr OSType kTickClockSubType = FourCC("tick");
inline constexpr OSType kSonorelClockSubType = FourCC("snou");
inline constexpr OSType kCodecClockSubType = FourCC("codc");
// The audio sample clock again, as the clock of sound recorded through a sound input driver.
inline constexpr OSType kSoundClockSubType = FourCC("soun");

// Their registrations, in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kMicroClockRegistration;
extern const ComponentRegistration kTickClockRegistration;
extern const ComponentRegistration kSonorelClockRegistration;
extern const ComponentRegistration kAudioSampleClockRegistration;
extern const ComponentRegistration kSoundClockRegistration;
extern const ComponentRegistration kCodecClockRegistration;

VYStatus MicroClockComponentDispatch(ComponentParameters* params, void* storage);
VYStatus TickClockComponentDispatch(ComponentParameters* params, void* storage);
VYStatus SonorelClockComponentDispatch(ComponentParameters* params, void* storage);
VYStatus AudioSampleClock_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus CodecClockComponentDispatch(ComponentParameters* params, void* storage);

// Callbacks of the microsecond clock that wait on its pending-free list (for tests).
size_t MicroClockPendingFreeCount();
