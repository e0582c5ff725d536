// The export sources the standard movie exporter does not hand out, for the tools: a text source
// (one text track's samples, as the format exporters that carry text read them) and a sound source
// of a shape the caller chooses.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/movies.h"

// The text source of the track, or of the movie's first enabled text track when track is null,
// over duration movie units from start (cut at the track's end). *scale is the source's time scale
// (the text media's), *dataProc its data procedure and *refCon the reference value to give it.
// kErrInvalidTrack when there is no text track to read; the source is made only on success.
VYStatus VistrelNewTextSource(Movie movie, Track track, TimeValue start, TimeValue duration, VYTimeScale* scale,
                              SourceDataProc* dataProc, void** refCon);
// Releases a text source; the movie keeps its state. A null reference value passes.
void VistrelDisposeTextSource(void* refCon);

// The shape of a sound source's samples; 0 takes the source's own.
struct VistrelSoundShape {
    UInt32 sampleRate = 0;  // Hz; the movie's sound's highest rate by default (16 bits: at most 64000)
    UInt32 channels = 0;    // the movie's most channels, at most 2, by default (16 bits: at most 2)
    bool floats = false;    // 32-bit big-endian floats instead of big-endian integers (16 bits, or 8
                            // for a movie of 8-bit sound alone)
};

// The sound source of the movie (every enabled sound track mixed), or of the one track (whose
// first description gives the default rate and channels instead of the movie's sound), over
// duration movie units from start: the export sources' audioGetData, asked for the shape. *scale is
// the source's time scale, which is its sample rate (so a request's frames are its units), and
// *format the shape decided (the bytes of a sample are known from the first request).
// kErrInvalidTrack without sound; kErrParam for a shape the path cannot give.
VYStatus VistrelNewSoundSource(Movie movie, Track track, TimeValue start, TimeValue duration,
                               const VistrelSoundShape& shape, VYTimeScale* scale, VistrelSoundShape* format,
                               SourceDataProc* dataProc, void** refCon);
// Releases a sound source; a null reference value passes.
void VistrelDisposeSoundSource(void* refCon);
