// The classic-sound movie exporter ('spt1'/'MooV'/'brnk'): the standard movie exporter's twin,
// which the standard exporter opens and hands every call but Open and Close when the process
// property 'wplx'/'snda' has bit 0x2 set. It writes movie files and hands out source procedures as
// the standard exporter does, with its sound taken as 'snd ' data from the classic sound exporter
// and encoded through the host's sound converter.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

VYStatus SpitMovieSoundMgrComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitMovieSoundMgrRegistration;
