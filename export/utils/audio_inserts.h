// The standard movie exporter's audio inserts: one movie-level insert and a list of per-track
// inserts that clients register through the exporter's 'regm' and 'regt' properties and that the
// sound source procedures hand to the host's audio extraction.
//
// The records exchanged with clients are native and pointer-sized (procedures and user data):
// the movie-level record is the host's VYAudioContextInsertRegistryInfo (user data, first layout
// size, first layout, second layout size, second layout, processing, initialization and clean-up
// procedures), and the per-track one the track followed by that record. The registry owns copies
// of the layouts, calls an insert's clean-up procedure once when the insert is replaced or
// removed, and never hands the layouts back.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/audio_context_types.h"
#include "host/movies/movies.h"

struct AudioTrackInsertInfo {
    Track track;
    VYAudioContextInsertRegistryInfo info;
};
// The value sizes of the exporter's 'regm' and 'regt' properties.
inline constexpr UInt32 kAudioContextInsertInfoSize = sizeof(VYAudioContextInsertRegistryInfo);
inline constexpr UInt32 kAudioTrackInsertInfoSize = sizeof(AudioTrackInsertInfo);

struct AudioInsertEntry;  // owned; a slot or list head starts null

// Removes the current movie-level insert (clean-up called, layouts freed), then registers `info`
// when it has a processing procedure. kErrMemFull leaves the slot empty.
VYStatus setNewAudioContextInsert(AudioInsertEntry** slot, const VYAudioContextInsertRegistryInfo* info);
// The user data and procedures of the movie-level insert (all 0 without one); the layout words 0.
VYStatus getAudioContextInsert(AudioInsertEntry* const* slot, VYAudioContextInsertRegistryInfo* info);
// Registers, replaces or (no processing procedure) removes the insert of info->track.
// kErrInvalidTrack for no info, no track or a track ID of 0; kErrPropertyNotSupported for a track
// that takes no audio inserts (one without sound media), the entry then staying with its fields
// cleared; kErrMemFull.
VYStatus setNewAudioTrackInsert(AudioInsertEntry** listHead, const AudioTrackInsertInfo* info);
// The user data and procedures of info->track's insert, layouts 0; kErrInvalidTrack without one.
VYStatus getAudioTrackInsert(AudioInsertEntry* const* listHead, AudioTrackInsertInfo* info);
// The whole registration of an insert, to hand it on to an audio extraction: the movie-level slot's
// (index 0), or the index-th track insert of a list: its track (none for the movie-level one), user
// data, layout sizes and the registry's own copies of the layouts (valid while the insert stays),
// procedures, and no clean-up (the registry keeps that). False past the last one or without one.
bool getAudioInsertRegistration(AudioInsertEntry* const* slotOrHead, UInt32 index, AudioTrackInsertInfo* out);
// Removes every track insert, each clean-up called once.
void clearAudioTrackInserts(AudioInsertEntry** listHead);
