// The music-to-sound exporter ('spit' 'AIFF', manufacturer 'musi'): a movie's music track played offline
// through the software synthesizer into an AIFF file (or a handle holding the same bytes). It parses no
// music itself: the Standard MIDI file exporter, opened as its base, walks the track and sends the tune
// here through the music-export calls, as this instance is its target.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kVYMusicSoundExporterVersion = 0x00030015;
inline constexpr OSType kVYMusicSoundExporterSubType = FourCC("AIFF");

extern const ComponentRegistration kMusicSoundExporterRegistration;
VYStatus SpitSndComponentDispatch(ComponentParameters* params, void* storage);
