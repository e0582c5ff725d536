// The Standard MIDI file writer behind the music-export calls: a format 0 file of one track at 240
// ticks per quarter note and 60 beats per minute (240 ticks a second). Each announced part takes a
// slot and a MIDI channel; its instrument becomes bank select and program change messages, an atomic
// instrument also our system-exclusive message, which the importer reads back.
//
// Every write that cannot grow the output, and every file error at the end, is kept and answered by
// the calls (the first one met), so a file missing bytes is never reported as written.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/interfaces/music_types.h"

namespace smf {

struct TTMContext;

// Export event kinds (MusicExportEvent).
inline constexpr SInt32 kExportTime = 0, kExportNoteOn = 1, kExportNoteOff = 2, kExportKnob = 3,
                        kExportController = 4, kExportPartChange = 5;

inline constexpr uint16_t kExportTicksPerQuarter = 240;
inline constexpr int32_t kExportMaxSlots = 128;
inline constexpr int32_t kExportMaxPart = 4096;
// Pitch bends are written on a range of three semitones (the registered parameter each channel's
// set-up writes).
inline constexpr int32_t kExportBendRange = 768;

// A new context over `output` (a new empty handle when none) growing by 128 bytes; none without memory.
TTMContext* TTMStart(Handle output, uint32_t timeScale);
// Closes the output and frees the context: the output handle exactly as long as the data, or, when a
// file was named, the data written to the file, the handle disposed and none answered. *status (when
// given) receives the first write or file error of the whole output.
Handle TTMFinish(TTMContext* context, VYStatus* status);

// The music-export calls on the context slot of an exporter instance.
VYStatus SpitStdMIDIInitialize(TTMContext** slot, Handle output, const FSSpec* file, VYTimeScale scale,
                               TimeValue duration);
VYStatus SpitStdMIDIHeader(TTMContext** slot, SInt32 part, const NoteRequest* request, Handle atomicInstrument,
                           SInt32 midiChannel);
VYStatus SpitStdMIDIEvent(TTMContext** slot, TimeValue time, SInt32 kind, SInt32 part, SInt32 value1,
                          SInt32 value2);
VYStatus SpitStdMIDITerminate(TTMContext** slot, Boolean failed, TimeValue endTime);
// Frees a context an export left behind (an instance closed between initialize and terminate).
void SpitStdMIDIDiscard(TTMContext** slot);

}  // namespace smf
