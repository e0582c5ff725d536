// The Standard MIDI file exporter ('spit' 'Midi', manufacturer 'musi'): one music track of a movie,
// walked piece by piece along its edits, becomes a Standard MIDI file in a handle, a file or a data
// reference. Everything it finds goes out as music-export calls to its target: itself (writing the
// file) unless a component built on it made itself the target.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kVYMIDIExporterVersion = 0x00030015;
inline constexpr OSType kVYMIDIExporterSubType = FourCC("Midi");
inline constexpr OSType kVYMusicManufacturer = FourCC("musi");
// The exporters' string list: 3 the music-to-sound exporter's short file type, 9 the MIDI exporter's.
inline constexpr SInt16 kVYMusicExportStringList = -19174;

extern const ComponentRegistration kMIDIExporterRegistration;
VYStatus SpitStdMIDIComponentDispatch(ComponentParameters* params, void* storage);
