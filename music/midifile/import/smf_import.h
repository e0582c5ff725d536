// Standard MIDI file conversion: the bytes of a whole file, held in one handle, become tune data words
// and a music sample description whose tune header lists one part per channel and instrument that
// received notes. Karaoke text and lyric events are gathered on request as lyric records.
//
// Times inside the conversion count 10 microseconds (100000 per second) and become media time only when
// written (time x time scale / 100000). Every count and length read from the file is checked against the
// bytes that remain: a truncated or hostile file answers kVYErrBadMIDIFile and no handles.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/interfaces/progress_types.h"

namespace smf {

// The file is not a Standard MIDI file this converter can read (a length past the data, a short or
// zero-division header, an event running past its track, a time past the 32-bit range).
inline constexpr VYStatus kVYErrBadMIDIFile = -208;

// Settings flags.
inline constexpr uint32_t kVYMIDILeadIn = 1;      // time starts at one second
inline constexpr uint32_t kVYMIDILeadOut = 2;     // the end comes one second after the last event
inline constexpr uint32_t kVYMIDIPlainTune = 4;   // 30 parts, note requests only, no markers or part changes
inline constexpr uint32_t kVYMIDIWantLyrics = 8;  // read by the importer component only

inline constexpr uint32_t kVYMIDITimeUnitsPerSecond = 100000;

// A lyric record, 16 bytes stored big-endian: time (10-microsecond units), meta event type (1 text,
// 5 lyric), track number (from 1), text length, text offset in the lyric text handle.
inline constexpr size_t kLyricRecordSize = 16;
inline constexpr size_t kLRTime = 0, kLRType = 4, kLRTrack = 6, kLRLength = 8, kLROffset = 12;

// The lyric result: this head (our own record, native), then `count` lyric records in ascending time
// (records of one time in arrival order).
struct LyricHead {
    Handle text;     // the lyric text bytes the records point into
    uint32_t count;  // records after the head
    uint32_t reserved;
};
inline constexpr size_t kLyricHeadSize = sizeof(LyricHead);

// Converts the file in `midiData` (locked, and left locked). On success `tuneDataOut` and
// `descriptionOut` receive new handles and `durationOut` the end time in media units; on failure both
// handles are null and the duration 0. The part count, name and copyright (short strings of up to 255
// characters; 256 bytes each) are copied out in either case. `lyricsOut`, when not null, receives the
// lyric result on success only. Answers 0 or the first error; a procedure's nonzero answer stops the
// conversion with that status.
VYStatus ConvertStandardMIDIHandleToVistrel(Handle midiData, Handle* tuneDataOut, Handle* descriptionOut,
                                            int16_t* partCountOut, uint32_t timeScale, uint32_t* durationOut,
                                            uint32_t* maxSampleSizeOut, MovieProgressProcPtr progressProc,
                                            RefConType progressRef, Handle* lyricsOut, uint8_t* nameOut,
                                            uint8_t* copyrightOut, uint32_t flags);

}  // namespace smf
