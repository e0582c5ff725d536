// The AVI movie exporter ('spit'/'VfW '): exports a movie, or one of its tracks, as an AVI file
// of one video stream (frames compressed again with the standard image compression settings) and
// one sound stream (converted with the standard sound compression settings), interleaved frame
// by frame, with its 'idx1' index. It takes its frames and sound from source procedures that the
// standard movie exporter, opened as a helper, hands out.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kMovieExportAVISubType = FourCC("VfW ");
inline constexpr UInt32 kSpitAVIVersion = 0x0003001E;

VYStatus SpitAVIComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitAVIRegistration;
