// The MP3 movie importer ('eat ' 'MP3 '): an MPEG audio layer III file or stream becomes a
// sound track whose samples refer to the frames in the file.
//
// The import validates the reference against the movie's security policy, opens a data
// handler for it, reads the leading ID3v2 tags into annotations, scans the first buffer for
// the stream's format and describes it with a 128-byte sound description carrying a 'wave'
// atom ('ms' 0 'U', compression -1, for fixed packets; '.mp3', -2, for variable ones).
// Constant-rate streams get their sample table from the frames' own headers (a padded frame
// is a byte longer): references of up to 30 frames of one size, or one per frame with the
// variable-packet option, at once but for a streamed file imported with idle, which is walked
// in idle time as below. Variable-rate streams (or
// a "Xing"/"VBRI" first frame) are walked frame by frame, one reference per frame: all at
// once, or, when the caller imports with idle, a first part now (a synchronous quota of
// 10 MB on a local file, 1.25 MB on an ejectable volume; the first buffer of a streamed
// one) and the rest in MovieImportIdle, with asynchronous reads where the data handler has
// them. Until the walk is done a silent placeholder track of the estimated length holds the
// movie's duration. Trailing ID3v1, Lyrics3, ID3v2, APE and MusicMatch tags of a local file
// are cut from the audio.
#pragma once

#include "audio/mp3/mp3_import_globals.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr UInt32 kMp3ImporterVersion = 0x0001000F;
inline constexpr OSType kMp3ImporterSubType = FourCC("MP3 ");
inline constexpr SInt32 kMp3PlaybackHintBytesPerSecond = 40960;
inline constexpr SInt32 kMp3PacketsPerReference = 30;
inline constexpr SInt64 kMp3SynchronousQuota = 10485760;
inline constexpr SInt64 kMp3EjectableQuota = 1310720;
inline constexpr SInt32 kMp3PreferredChunkSize = 80000;
inline constexpr SInt32 kMp3LargeBufferSize = 65536;
inline constexpr SInt32 kMp3IdleLookEvery = 40;
inline constexpr SInt32 kMp3WiredActionMovieChanged = 1037;
inline constexpr OSType kMp3PrivateInfoBusy = FourCC("dbcs");
// Component properties of class 'eat ' (type 'bool', one byte).
inline constexpr OSType kMp3PropertyPreferFixedPackets = FourCC("pfc ");
inline constexpr OSType kMp3PropertyVariablePackets = FourCC("pvc ");
inline constexpr OSType kMp3PropertyAllowMultipleOutputPackets = FourCC("amop");

extern const ComponentRegistration kMp3ImporterRegistration;

VYStatus __mp3ImportComponentDispatch(ComponentParameters* params, void* storage);

// ---- The frame walk (mp3_import_walk.cpp) ----

// Scans `size` bytes read at the scan position into one sample reference per whole frame (or
// per run of frames of one size, framesPerReference), adding full batches to the media;
// returns the bytes consumed (to the end of the last whole frame).
SInt32 scanThroughBuffer(MovieImportGlobalsRecord* g, Media media, const UInt8* buffer, SInt32 size);
// Walks the data from the audio start: everything, the first buffer (firstBufferMode), or
// up to the synchronous quota (quotaMode). *continueInIdle tells whether the rest is left
// to MovieImportIdle.
VYStatus readVBR(MovieImportGlobalsRecord* g, Media media, Boolean firstBufferMode, Boolean quotaMode,
              Boolean* continueInIdle);
// One idle step of the walk.
VYStatus Mp3ImportIdle(MovieImportGlobalsRecord* g, SInt32 inFlags, SInt32* outFlags);
// Inserts the media from `from` to `to` into the track at `atTime` (-1: its end), as much of it
// as lies in the stretch the track plays (playStart, playEnd).
VYStatus Mp3InsertPlayedMedia(MovieImportGlobalsRecord* g, TimeValue atTime, SInt32 from, SInt32 to);
// Adds the references waiting in the batch to the media.
VYStatus Mp3FlushBatch(MovieImportGlobalsRecord* g, Media media);
// Disposes of the placeholder track, keeping the movie's changed state.
void Mp3DropPlaceholder(MovieImportGlobalsRecord* g);
// Completion estimate in ticks (scale 60); 0x7FFFFFFF while no progress can be measured.
SInt32 Mp3EstimateCompletionTicks(const MovieImportGlobalsRecord* g, UInt32 now);
