// The clock components of the bundle (type 'clok'): their dispatch entries, the
// subtypes they register under, and the records tests look into.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/clock_glue.h"

inline constexpr OSType kTickClockSubType = FourCC("tick");
inline constexpr OSType kSonorelClockSubType = FourCC("snou");
inline constexpr OSType kCodecClockSubType = FourCC("codc");

ComponentResult MicroClockComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult TickClockComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult SonorelClockComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult AudioSampleClock_ComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult CodecClockComponentDispatch(ComponentParameters* params, void* storage);

// Callbacks of the microsecond clock that wait on its pending-free list (for tests).
size_t MicroClockPendingFreeCount();
