// Movies inside movies: what the movie toolbox keeps for a movie that plays in another movie's
// track, and the calls that make and reshape such a child.
//
// - Parent track: the track of the parent movie that shows the movie (GetMovieParentTrack in
//   movies.h answers it; null once the track is gone).
// - Anchor data reference: where relative references of the movie are taken from (by default the
//   movie's own default data reference).
// - Composite buffer flags: how the movie's frames are composed into its destination, kept for the
//   drawing side.
// - Edit states: the tracks' edit lists and durations and the movie's duration, saved and put back
//   whole (the cuts a parent makes in a child are undone with them).
// - NewMovieFromProperties: a movie from a data reference with its creation settings given as a
//   list of (class, ID, value) properties.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/movies/movies.h"

void SetMovieParentTrack(Movie movie, Track parentTrack);  // null: none

// The procedures the movie's drawing calls when a track uncovers part of the destination (to
// erase it) and when one covers part of it, with the reference; null procedures are the host's
// own drawing. A parent that draws its child itself gives it an uncover procedure that does
// nothing, so the child does not erase what lies beneath it.
VYStatus SetMovieCoverProcs(Movie movie, MovieRgnCoverProcPtr uncoverProc, MovieRgnCoverProcPtr coverProc,
                            RefConType refCon);
VYStatus GetMovieCoverProcs(Movie movie, MovieRgnCoverProcPtr* uncoverProc, MovieRgnCoverProcPtr* coverProc,
                            RefConType* refCon);  // null outs are skipped

// The movie's tracks in compositing order, the order they are drawn in: from the highest layer
// (at the back) to the lowest (in front), tracks of one layer in track order. The track after
// `track` (the first for none) or before it (the last for none); null past the end or for a
// track that is not the movie's.
Track GetNextTrackForCompositing(Movie movie, Track track);
Track GetPrevTrackForCompositing(Movie movie, Track track);

// A copy the caller disposes; kErrNoDefaultDataRef when the movie has neither an anchor nor a
// default data reference.
VYStatus GetMovieAnchorDataRef(Movie movie, Handle* dataRef, OSType* dataRefType);
VYStatus SetMovieAnchorDataRef(Movie movie, Handle dataRef, OSType dataRefType);  // copied; null clears
// A data reference that names the movie's file: its default data reference, else its anchor, else
// the first non-empty data reference of its tracks' media in track order. A copy the caller
// disposes; kErrNoDefaultDataRef when there is none.
VYStatus GetMovieDataRef(Movie movie, Handle* dataRef, OSType* dataRefType);

inline constexpr UInt32 kMovieCompositeBufferRootOnly = 0x80000000;
void SetMovieCompositeBufferFlags(Movie movie, UInt32 flags);
UInt32 GetMovieCompositeBufferFlags(Movie movie);

// The hints under the mask go to every track's media (SetMediaPlayHints).
void SetMoviePlayHints(Movie movie, SInt32 flags, SInt32 flagsMask);

// Removes the movie segment of duration from startTime (movie time) from every track that reaches
// it (DeleteTrackSegment); later edits move up. kErrParam for a negative start or a duration under 1.
VYStatus DeleteMovieSegment(Movie movie, TimeValue startTime, TimeValue duration);

// The next (rate >= 0) or previous time of interest in the movie from `time`, in movie time, over
// the enabled tracks whose media handler has one of the characteristics (such as 'eyes'), asked of
// each with the flags (GetTrackNextInterestingTime): the nearest one; -1 when none has one. Without
// such a track *interestingTime is -1 and the movie error is kErrTrackNotInMovie.
VYStatus GetMovieNextInterestingTime(Movie movie, SInt16 flags, SInt16 characteristicCount,
                                     const OSType* characteristics, TimeValue time, Fixed rate,
                                     TimeValue* interestingTime, TimeValue* interestingDuration);

struct MovieEditStateRecord;
using MovieEditState = MovieEditStateRecord*;
// Null (and the movie error) for a movie that is not live or when memory runs out.
MovieEditState NewMovieEditState(Movie movie);
// Puts the saved edits back on the tracks that still exist (by track ID); kErrParam for a state of
// another movie.
VYStatus UseMovieEditState(Movie movie, MovieEditState state);
void DisposeMovieEditState(MovieEditState state);  // null passes

// One property of a new movie. Values are read from propValueAddress (propValueSize bytes);
// propStatus receives what became of it (kErrPropertyNotSupported for one the call does not know,
// which does not stop the creation).
struct VYNewMoviePropertyElement {
    OSType propClass;
    OSType propID;
    UInt32 propValueSize;
    const void* propValueAddress;
    VYStatus propStatus;
};
// The value of ('dloc', 'dref'): where the movie's data is.
struct VYDataReferenceRecord {
    OSType dataRefType;
    Handle dataRef;
};
inline constexpr OSType kNewMoviePropertyClassProperties = FourCC("mprp");
inline constexpr OSType kNewMoviePropertyActive = FourCC("actv");  // 1 byte
inline constexpr OSType kNewMoviePropertyClassInstantiation = FourCC("mins");
inline constexpr OSType kNewMoviePropertyAsyncOK = FourCC("asok");  // 1 byte
inline constexpr OSType kNewMoviePropertyClassDataLocation = FourCC("dloc");
inline constexpr OSType kNewMoviePropertyDataRef = FourCC("dref");  // a VYDataReferenceRecord
// A Handle (pointer-sized) holding a movie resource, as PutMovieIntoHandle makes it.
inline constexpr OSType kNewMoviePropertyMovieResourceHandle = FourCC("rezh");
// 1 byte: do not ask the user to resolve missing data references (this host never asks).
inline constexpr OSType kNewMoviePropertyDontAskUnresolvedDataRefs = FourCC("aurn");
inline constexpr OSType kNewMoviePropertyClassContext = FourCC("ctxt");
// A VYSecurityPolicy (pointer-sized): the reference must be one the policy lets the movie use, and
// the new movie follows data references only when that policy does.
inline constexpr OSType kNewMoviePropertySecurityPolicy = FourCC("cops");
// A VYAudioContextRef (pointer-sized): the movie plays its sound into that context (retained), as
// SetMovieAudioContext gives it; null leaves the movie to make its own.
inline constexpr OSType kNewMoviePropertyAudioContext = FourCC("audp");
inline constexpr OSType kNewMoviePropertyClassAudio = FourCC("audi");
// 1 byte: the movie's sound is pulled by whoever owns its context rather than played to a device in
// real time; kept as the movie's property 'audi'/'nort'.
inline constexpr OSType kNewMoviePropertyNoRealTime = FourCC("nort");
// 1 byte ('audi'): rate changes preserve pitch, kept as the movie's property 'audi'/'aucp'.
inline constexpr OSType kNewMoviePropertyPreservePitch = FourCC("aucp");
// A movie from the properties; a data reference or a movie resource handle is required (kErrParam
// without either).
VYStatus NewMovieFromProperties(UInt32 inputCount, VYNewMoviePropertyElement* inputs, UInt32 outputCount,
                                VYNewMoviePropertyElement* outputs, Movie* movie);

// A movie controller ('play') attached to the movie with its top-left at the rectangle's: the
// standard controller when it is installed, else the first 'play' component. Null with the movie error set on failure: kErrNoComponent when no
// controller component is installed, else the controller's own status (it is then closed).
// The bar starts visible unless creationFlags has kMCCreateNotVisible.
ComponentInstance NewMovieController(Movie movie, const Rect* movieRect, SInt32 creationFlags);
void DisposeMovieController(ComponentInstance controller);  // null passes
