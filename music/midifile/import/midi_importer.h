// The Standard MIDI file importer ('eat ' 'MID ', 'MIDI', 'SMF ', 'KAR '): a Standard MIDI file from a
// handle, a file or a data reference becomes a music track (its tune data cut into media samples at
// sample breaks and at the maximum sample size) with the sequence name and copyright as movie user
// data. An instance of subtype 'KAR ' starts in karaoke mode; so does any first import of a file
// named ".kar".
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kVYMIDIImporterVersion = 0x00020015;
inline constexpr OSType kVYMIDIImporterManufacturer = FourCC("musi");
inline constexpr OSType kVYKaraokeSubType = FourCC("KAR ");

extern const ComponentRegistration kMIDIImporterRegistration;
extern const ComponentRegistration kMIDIImporterMIDIRegistration;
extern const ComponentRegistration kMIDIImporterSMFRegistration;
extern const ComponentRegistration kMIDIImporterKaraokeRegistration;
VYStatus EatStdMIDIComponentDispatch(ComponentParameters* params, void* storage);
