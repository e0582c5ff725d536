// Movie audio extraction: the mixed sound of a movie (or of one of its sound tracks), pulled as
// fast as the caller asks for it, in any linear PCM shape.
//
// An extraction plays a private copy of the movie through the playback chain itself: each enabled
// sound track's media handler, its audio preparation and its audio sub-context, mixed by the copy's
// audio context into a private hand-stepped device whose buffers land in memory. The copy runs on a
// stepped clock of its own, moved on by each buffer the device plays, and its handlers decode
// inside the render (their synchronous mode), so what a fill returns is what `vistrel play --wav`
// writes for the same movie, whatever the speed of the machine. Edits (empty ones silent for their
// length, rates), media and track volume and balance, channel layouts and the resampling to the
// asked rate are the chain's; the caller's movie is never touched.
//
// Properties (class, ID, value):
// - 'xmov' '1trk' (a Track of the movie): only that track plays (it need not be enabled).
// - 'xmov' 'time' (TimeRecord): where the extraction is; setting it moves there (in any scale).
// - 'xmov' 'disc' (1 byte): every channel of the sound kept apart: the output has the summary's
//   channel count, laid out as discrete channels in order.
// - 'xaud' 'asbd' (AudioStreamBasicDescription): the output. The default is the movie's summary
//   ('audi'/'sasd': the highest rate and the most channels of its enabled sound tracks) as 32-bit
//   float, non-interleaved, in this machine's byte order. Any linear PCM shape may be set (integers
//   of 8 to 32 bits, floats of 32 or 64, either byte order, interleaved or not, packed).
// - 'xaud' 'clay' (AudioChannelLayout, variable size): the output's channel layout.
// - 'xaud' 'regm' (VYAudioContextInsertRegistryInfo): an insert in the movie's mix.
// - 'xaud' 'regt' (a Track followed by a VYAudioContextInsertRegistryInfo): an insert on one track.
//   Inserts are called on the caller's thread, inside the fills, as the audio context calls them
//   (initialisation with the rate and the largest buffer, then processing buffer by buffer); their
//   clean-up procedures are not called by the extraction (the record's last word may be 0).
// - 'xaud' 'qual' (UInt32): the render quality, kept and answered.
// - 'xaud' 'mssz' (UInt32, read only): the largest sample size, in bits, of the sound that plays.
// - 'xaud' 'dura' (TimeRecord, read only): how long the extraction lasts from the movie's start, in
//   the movie's time scale: where its last sound ends, plus the longest tail an insert reported.
// Format, layout, inserts, '1trk' and 'disc' are set before the first fill (-50 afterwards).
//
// Threads: an extraction is used on one thread at a time; extractions of different movies, or of
// the same movie, may run side by side on different threads.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

struct MovieAudioExtractionRecord;
using MovieAudioExtractionRef = MovieAudioExtractionRecord*;

inline constexpr OSType kMovieAudioExtractionClassMovie = FourCC("xmov");
inline constexpr OSType kMovieAudioExtractionClassAudio = FourCC("xaud");
inline constexpr OSType kMovieAudioExtractionPropertyOneTrack = FourCC("1trk");
inline constexpr OSType kMovieAudioExtractionPropertyCurrentTime = FourCC("time");
inline constexpr OSType kMovieAudioExtractionPropertyDiscrete = FourCC("disc");
inline constexpr OSType kMovieAudioExtractionPropertyFormat = FourCC("asbd");
inline constexpr OSType kMovieAudioExtractionPropertyLayout = FourCC("clay");
inline constexpr OSType kMovieAudioExtractionPropertyMovieInsert = FourCC("regm");
inline constexpr OSType kMovieAudioExtractionPropertyTrackInsert = FourCC("regt");
inline constexpr OSType kMovieAudioExtractionPropertyQuality = FourCC("qual");
inline constexpr OSType kMovieAudioExtractionPropertyDuration = FourCC("dura");
inline constexpr OSType kMovieAudioExtractionPropertySampleSize = FourCC("mssz");

// The fill's flag: the extraction has given all it holds (set with the last frames, or with none).
inline constexpr UInt32 kMovieAudioExtractionComplete = 1;

// A new extraction at the movie's start. `flags` is reserved (0). kErrInvalidMovie for no movie;
// the copy's failures as they come.
VYStatus MovieAudioExtractionBegin(Movie movie, UInt32 flags, MovieAudioExtractionRef* outExtraction);
// Ends and frees the extraction; null passes.
VYStatus MovieAudioExtractionEnd(MovieAudioExtractionRef extraction);
// The type, byte size and flags (kComponentPropertyFlag*) of a property; -2195 for another.
VYStatus MovieAudioExtractionGetPropertyInfo(MovieAudioExtractionRef extraction, OSType propClass, OSType propID,
                                             OSType* outType, ByteCount* outSize, UInt32* outFlags);
// -2195 for an unknown property, -210 for a buffer smaller than the value.
VYStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef extraction, OSType propClass, OSType propID,
                                         ByteCount size, void* value, ByteCount* sizeUsed);
// -2195 unknown, -2191 read only, -210 a value of the wrong size, -50 a value refused.
VYStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef extraction, OSType propClass, OSType propID,
                                         ByteCount size, const void* value);
// Fills the buffers with up to *ioFrames frames of the output format from where the extraction is:
// one buffer for interleaved output, one per channel for non-interleaved; each buffer must hold
// *ioFrames frames (-50 otherwise, the product taken in 64 bits). On return *ioFrames and each
// buffer's byte size say what was written, and *outFlags (may be null) has
// kMovieAudioExtractionComplete once the last frame has been given.
VYStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef extraction, UInt32* ioFrames,
                                        AudioBufferList* buffers, UInt32* outFlags);
