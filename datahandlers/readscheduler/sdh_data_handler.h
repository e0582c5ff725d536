// The read-scheduler file data handler ('dhlr' for 'alis' and 'url ' data
// references): the same public reads as the scheduled file data handler, but with no
// cache of its own. Every read, scheduled or immediate, is a request of the
// process-wide read scheduler; schedule records on the caller's time base become
// deadlines on the microsecond clock and follow the time base's rate. Completions
// run at the caller's next task call (or the next read call), or at once on the
// scheduler thread for records that ask for it.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kSDHVersion = 0x00040021;

// Its registrations ("alis" and "url "), in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kReadSchedulerAliasDataHandlerRegistration;
extern const ComponentRegistration kReadSchedulerURLDataHandlerRegistration;

VYStatus SDH_ComponentDispatch(ComponentParameters* params, void* storage);
