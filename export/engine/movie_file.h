// The output file both movie drivers (the standard and the classic-sound movie exporters) write from
// their procedures, and what they do to the source movie around the export.
//
// The file starts with a 48-byte head: a 32-byte 'mdat' of reserved room, a 'wide' atom and the header
// of the open 'mdat' (size 0) the samples follow. The host's movie storage ends that 'mdat' (a 32-bit
// size, or a 64-bit one over the 'wide' atom) when the movie is added.
#pragma once

#include "export/engine/output_track.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/movies.h"

// The output movie of an export from procedures, in the exporter's time scale when it has one, else the
// one the movie property procedure asks for ('tmsc', 30 or more), else the new movie's own; at full
// preferred volume. Null, with *err (the movies error, else kErrMemFull), when it cannot be made.
Movie NuNewOutputMovie(VYTimeScale exporterScale, SourcePropertyProc movieProperty, void* refCon,
                       VYTimeScale* scale, VYStatus* err);
// Starts every sound and video record for the output movie, with the exporter's default properties,
// taking each one's length (NuTakeRecordLength); the first failure ends it.
VYStatus NuStartOutputRecords(NuOutputTrack* records, SInt32 count, Movie movie, VYTimeScale scale,
                              NuDefaultPropertyProc defaultVideo, NuDefaultPropertyProc defaultSound,
                              void* exporter, UInt32* longest, bool* durationsKnown, SInt64* rateSum);
// Creates the output file (one that is there is kept: the export goes after its bytes), marks it a movie
// file, opens it for writing and puts *position at its end; *created says whether it was made here.
VYStatus NuOpenMovieFile(DataHandler dh, wide* position, bool* created);
// Writes the head at *position and tells the movie storage where its media data begins; *position then
// stands after the head.
VYStatus NuWriteMovieFileHead(DataHandler dh, wide* position);
// Takes a started record's duration into the export's longest (in `scale`) while every duration is known,
// and its data rate into the sum.
void NuTakeRecordLength(const NuOutputTrack* r, VYTimeScale scale, UInt32* longest, bool* durationsKnown,
                        SInt64* rateSum);
// Reserves room for the export where the volume asks for it (a tenth over what the rates give).
void NuPreallocateMovieFile(DataHandler dh, UInt32 longest, VYTimeScale scale, SInt64 rateSum);
// Cuts what the output movie holds past its longest source.
VYStatus NuTrimMovieToLongest(Movie movie, UInt32 longest);
// Closes the output file's data handler, deleting the file when `remove` (an export that failed in a file
// it made).
void NuCloseMovieFile(DataHandler dh, bool remove);

// The source's media play hints, one word a track into *hints (the caller disposes it), each video
// track then asked to deinterlace when `deinterlace`; and the hints put back after the export, a word a
// track of those saved.
VYStatus NuSaveMediaPlayHints(Movie movie, bool deinterlace, Handle* hints);
void NuRestoreMediaPlayHints(Movie movie, Handle hints);
