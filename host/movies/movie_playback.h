// Movie playback: the movie's rate and time as its tracks' media handlers hear of them, the
// clock that drives the movie's time base, the movie's audio context (the root that every
// sound track's sub-context plays into), movie properties with their listeners, and the
// small host services the sound handlers call while they play (missing-software reports,
// audio inserts, the equaliser analyser).
//
// Threads: every call here is made on the host's thread, except that movie properties may
// be read and set from any thread (they sit under the movie's property lock, which is never
// held while a listener runs).
#pragma once

#include "host/audio/audio_context.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// ---- Rate, time and preroll ------------------------------------------------------------

// Prerolls every enabled track: MediaPreRoll, then MediaPreRollComplete, on each handler.
VYStatus PrerollMovie(Movie movie, TimeValue time, Fixed rate);
// Sets the time base's rate and tells every enabled track's handler (MediaRateChanged).
// A movie that starts from a stop gets its audio context and clock first.
void SetMovieRate(Movie movie, Fixed rate);
Fixed GetMovieRate(Movie movie);
// Preroll at the current time and the preferred rate, then that rate.
void StartMovie(Movie movie);
void StopMovie(Movie movie);
// Moves the time base and tells every enabled track's handler (MediaTimeChanged).
void SetMovieTimeValue(Movie movie, TimeValue time);
TimeValue GetMovieTime(Movie movie, TimeRecord* now);
// Wall-clock microseconds from now until the movie shows another frame: the nearest time, in
// the play direction from the movie's time, at which an enabled video track starts another
// sample or crosses an edit boundary, else the movie's end (its start, playing backward),
// over the time base's effective rate, rounded up. -1 while stopped, at the end it plays
// towards, or for no movie. A loop that tasks the movie can sleep this long between frames.
SInt64 VYGetMovieMicrosecondsToNextFrame(Movie movie);
// The movie's time base follows the clock of the movie's audio context (its property
// 'aepc'), or the microsecond clock when there is none; a time base slaved to another time base keeps
// its master. `flags` is not read.
void ChooseMovieClock(Movie movie, SInt32 flags);

// ---- The movie's audio context ---------------------------------------------------------

// The movie's root audio context, made on first need for the default output device
// (retained by the movie; the caller does not release it).
VYStatus GetMovieAudioContext(Movie movie, VYAudioContextRef* context);
// Installs a context (retained) in place of the current one and hands it to every sound
// track's handler (MediaSetParentAudioContext); null takes it away.
VYStatus SetMovieAudioContext(Movie movie, VYAudioContextRef context);
// A track's own sub-context: a child of the movie's context that ends in an output context.
// The caller adds its processors and releases it with PrivateReleaseTrackAudioSubContext.
VYStatus PrivateAllocateTrackAudioSubContext(Track track, UInt32 flags, VYAudioContextRef* context);
VYStatus PrivateReleaseTrackAudioSubContext(Track track, UInt32 flags, VYAudioContextRef context);

// The calls the sound handlers make on their contexts.
VYStatus VYAudioContextInitialize(VYAudioContextRef context);
VYStatus VYAudioContextStart(VYAudioContextRef context, void* calibration, SInt64* time, UInt32 flags);
VYStatus VYAudioContextStop(VYAudioContextRef context, SInt64* time, UInt32 flags);
VYStatus VYAudioContextAddProcessors(VYAudioContextRef context, UInt32 count,
                                     const AudioProcessorDescription* descriptions);
VYStatus VYAudioContextRemoveProcessors(VYAudioContextRef context, UInt32 count,
                                        const AudioProcessorDescription* descriptions);
// Registers an insert (an eight-word record: reference, first block size and address,
// second block size and address, processing and initialisation procedures, clean-up) with
// the context's insert processor, adding that processor when the context has none. A
// record whose processing word is 0 removes the insert. kErrParam for a size below 32.
VYStatus VYAudioContextRegisterInsert(VYAudioContextRef context, UInt32 size, const void* insert);

// ---- Movie properties ------------------------------------------------------------------

using VYMoviePropertyListenerProc = void (*)(Movie movie, OSType propClass, OSType propID, void* refCon);

// A property is a value of bytes stored under (class, id); setting it tells its listeners
// (after the value is stored, outside the property lock). Getting one never set: -2195 (the
// size used is then 0). A buffer smaller than the value: -210.
VYStatus VYSetMovieProperty(Movie movie, OSType propClass, OSType propID, ByteCount size, const void* value);
VYStatus VYGetMovieProperty(Movie movie, OSType propClass, OSType propID, ByteCount size, void* value,
                         ByteCount* sizeUsed);
VYStatus VYAddMoviePropertyListener(Movie movie, OSType propClass, OSType propID,
                                 VYMoviePropertyListenerProc proc, void* refCon);
VYStatus VYRemoveMoviePropertyListener(Movie movie, OSType propClass, OSType propID,
                                    VYMoviePropertyListenerProc proc, void* refCon);

inline constexpr OSType kMoviePropertyClassAudio = FourCC("audi");
inline constexpr OSType kMoviePropertyAudioGain = FourCC("gain");  // 4 bytes (a float)
inline constexpr OSType kMoviePropertyAudioMute = FourCC("mute");  // 1 byte
// The movie's gain and mute, as its properties 'audi'/'gain' and 'audi'/'mute' (their listeners
// are told). `flags` (0x80000000: set by a parent whose sound the movie follows) is not read.
VYStatus SetMovieAudioGain(Movie movie, Float32 gain, UInt32 flags);
VYStatus SetMovieAudioMute(Movie movie, Boolean mute, UInt32 flags);
// Sound answers, made from the enabled sound tracks when read (a value set is answered as set):
// - 'audi'/'sasd' (AudioStreamBasicDescription): the summary of the movie's sound: 32-bit float,
//   non-interleaved, at the highest rate and with the most channels of the tracks' first
//   descriptions; all zero (no channels) for a movie without sound.
// - 'audi'/'mssz' (4 bytes): the largest sample size, in bits, that the tracks' handlers report
//   (16 when none says); -2195 for a movie without sound.
inline constexpr OSType kMoviePropertySoundSummary = FourCC("sasd");
inline constexpr OSType kMoviePropertyLargestSampleSize = FourCC("mssz");
inline constexpr OSType kMoviePropertyConstantPitch = FourCC("aucp");   // 1 byte
inline constexpr OSType kMoviePropertyAC3PassThrough = FourCC("ac3p");  // 1 byte
inline constexpr OSType kMoviePropertyAC3Enabled = FourCC("AC3E");      // 8 bytes (a double); only 0 is taken
inline constexpr OSType kMoviePropertyAudioChanged = FourCC("afch");    // 1 byte
inline constexpr OSType kMoviePropertyClassPerformance = FourCC("perf");
// The chapter list (read only): a new BKArrayRef the caller releases, one dictionary per chapter
// ("Name", "StartTime", "EndTime" in movie time, "Language"), made when read from the track that a
// 'chap' track reference names.
inline constexpr OSType kMoviePropertyClassChapters = FourCC("chap");
inline constexpr OSType kMoviePropertyChapterList = FourCC("clst");
inline constexpr OSType kMoviePropertyHadStall = FourCC("mhst");  // 4 bytes
// Visual answers, made from the movie's tracks when read and never set (a value set is
// answered as set):
// - 'visu'/'hamd' (1 byte): 1 when a track carries aperture dimensions ('visu' track properties
//   'cadi', 'prdi' or 'endi', as SetTrackApertureModeDimensionsUsingSampleDescription gives them).
// - 'visu'/'apmd' (4 bytes): the aperture mode, 'clas' until one is set.
// - 'visu'/'yuck' (4 bytes): how many enabled video tracks hold a description of a codec type that
//   a visual context cannot take (such as 'raw '); 0 when the movie can draw into one.
// - 'moov'/'vsuf' (1 byte): 1 when the movie's picture is that of one track: exactly one enabled
//   track has the visual characteristic 'eyes', and its media is video.
inline constexpr OSType kMoviePropertyClassVisual = FourCC("visu");
inline constexpr OSType kMoviePropertyHasApertureModes = FourCC("hamd");
inline constexpr OSType kMoviePropertyApertureMode = FourCC("apmd");
inline constexpr OSType kMoviePropertyVisualContextRefusals = FourCC("yuck");
inline constexpr OSType kMoviePropertyClassMovie = FourCC("moov");
inline constexpr OSType kMoviePropertyOneVideoTrackSuffices = FourCC("vsuf");

// ---- Services of the sound handlers ------------------------------------------------------

// The sound media handlers' component property 'audi'/'derr' (read only, 8 bytes): the first
// failure of the track's decoder or converter since the handler opened: the status, and the
// media sample (1-based) whose data it met, 0 when none could be named; {0, 0} while none.
// The sound from there to the next edit or time jump is silence: a player stops and reports it.
inline constexpr OSType kSoundMediaPropertyDecodeFailure = FourCC("derr");
struct SoundMediaDecodeFailure {
    VYStatus status;
    SInt32 sampleNumber;
};

// The sound media handlers' component property 'audi'/'sfst': a start from a stop played in real
// time whose clock waits for its sound. Set (1 byte, 1) before the rate change: the handler's next
// start from a stop begins its sound at the time the movie stands at, from the first frame its output
// renders after it, however long the device takes to get there; an error from a handler that plays
// synchronously or to a device stepped by hand. Get (8 bytes): the host time at which that first
// frame is heard; kErrNotAvailableYet until it is rendered, another error when this start does not
// follow; (1 byte) 1 once the start's first frames are decoded, 0 until then. Set (8 bytes, a host
// time): the start is heard at that host time instead (the device rendered nothing in time), unless
// its first frame was rendered already.
inline constexpr OSType kSoundMediaPropertyFollowStart = FourCC("sfst");

// ---- Services of the video handler --------------------------------------------------------

// The video media handler's component property 'visu'/'derr' (read only, 8 bytes): the first frame
// whose decompression failed since the handler opened: the decompressor's status and the frame's media
// sample (1-based); {0, 0} while none. The picture from there is not the movie's: a player stops and
// reports it. Frames cancelled, dropped or left for later are no failures.
inline constexpr OSType kVideoMediaPropertyDecodeFailure = FourCC("derr");
struct VideoMediaDecodeFailure {
    VYStatus status;
    SInt32 sampleNumber;
};

// A system-log line naming the component the movie needs and does not have.
void VYReportMissingSoftware(const ComponentDescription* description);

// The equaliser analyser: band levels of what a context plays, read through its
// processor sniffer ('aess').
struct AudioAnalyzerRecord;
using AudioAnalyzerRef = AudioAnalyzerRecord*;
VYStatus AudioAnalyzerCreate(VYAudioContextRef context, const void* description, UInt32 flags, UInt32 kind,
                             AudioAnalyzerRef* out);
void AudioAnalyzerDispose(AudioAnalyzerRef analyzer);
// `bands` points at a 32-bit band count followed by the room for that many levels.
VYStatus AudioAnalyzerSetNumBands(AudioAnalyzerRef analyzer, UInt32 channels, const void* bands);
VYStatus AudioAnalyzerGetBandFreqs(AudioAnalyzerRef analyzer, UInt32 count, Float32* frequencies);
// Fills `levels` (a 32-bit count, then that many levels from 0 to 1).
VYStatus AudioAnalyzerGetFreqLevels(AudioAnalyzerRef analyzer, void* levels);
