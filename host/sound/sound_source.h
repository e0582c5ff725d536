// The host's sound source: a sound component (type 'vyss', subtype 'host') that stands at the
// head of a chain of sound components and hands out the records its client's procedure fills.
// The audio converter puts one in front of a sound decompressor to feed it packets; tests put
// one in front of a component to feed it a file's data.
//
// Every record is an extended sound data record whose bufferSize is valid; the procedure fills
// format, channels, sample size and rate, sampleCount (0 at the end), buffer and bufferSize. A record
// with sound whose procedure cleared the valid flag or left a negative bufferSize is refused with -50.
// The record stays the source's, and the decompressor consumes it in place.
#pragma once

#include "host/interfaces/sound_component_glue.h"

inline constexpr OSType kVYSoundSourceComponentType = FourCC("vyss");
inline constexpr OSType kVYSoundSourceComponentSubType = FourCC("host");

struct VYSoundSourceProcs {
    // Fills the next record; a non-zero status is handed to the caller of GetSourceData.
    VYStatus (*getData)(void* refCon, ExtendedSoundComponentData* record) = nullptr;
    // GetInfo (set false) and SetInfo (set true) that reach the source; null: kErrSIUnsupportedInfo.
    VYStatus (*info)(void* refCon, bool set, SoundSource sourceID, OSType selector,
                            void* info) = nullptr;
    // StopSource and PlaySourceBuffer reach it as a restart; null: nothing to do.
    void (*restart)(void* refCon) = nullptr;
    // The format the chain asked of the source with SetOutput (may be null).
    void (*outputAsked)(void* refCon, const SoundComponentData* requested) = nullptr;
    void* refCon = nullptr;
};

// Opens a source; the caller (or the component it is given to with SetSource) closes it.
VYStatus VYNewSoundSource(const VYSoundSourceProcs& procs, ComponentInstance* source);

// Registers the source component (once per process; the host's audio decoders' registration
// does it too).
VYStatus VYRegisterHostSoundSource();
