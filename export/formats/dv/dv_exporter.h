// The DV stream exporter ('spit'/'dv  '): exports a movie, or one of its tracks, as a raw DV stream
// file ('dvc!', extension .dv) of 525/60 or 625/50 frames in DV, DVCPRO or DVCPRO50, with the sound
// in the frames' audio blocks. It takes its frames and sound from source procedures that the
// standard movie exporter, opened as a helper, hands out.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kMovieExportDVSubType = FourCC("dv  ");

VYStatus SpitDVCComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitDVCRegistration;
