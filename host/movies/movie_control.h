// What the movie toolbox keeps for a movie that a movie controller plays: the selection, the
// volume, the preview, the time set from a time record, the load and playability states, the
// asynchronous pre-preroll, the procedures a controller installs on its movie, and the
// association that lets the host idle loop give the controller its time.
//
// Threads: every call is made on the host's thread, except that the pre-preroll's completion
// procedure runs on the host's callback thread (host/timebase/timebase.h).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// The record's time converted to the movie's scale (a record of another time base is converted
// to the movie's first), then SetMovieTimeValue.
void SetMovieTime(Movie movie, const TimeRecord* time);

// The selection (start -1 or duration 0: none). Stored as the movie header's.
void SetMovieSelection(Movie movie, TimeValue selectionTime, TimeValue selectionDuration);
void GetMovieSelection(Movie movie, TimeValue* selectionTime, TimeValue* selectionDuration);
// A new movie of the selection's stretch of every track (the whole movie when there is no
// selection), its media shared with the source's (VYDuplicateMovie, then the stretches before and
// after cut away). Null and the movie error when it cannot be made.
Movie CopyMovieSelection(Movie movie);

// The movie's volume (8.8; negative: muted at that level); each enabled track's media handler is
// told the track's volume scaled by it (MediaSetVolume).
void SetMovieVolume(Movie movie, SInt16 volume);
SInt16 GetMovieVolume(Movie movie);  // the preferred volume until one is set

// The movie's active state: what it was made with (kNewMovieActive in the flags of the call that made
// it), or what SetMovieActive last set. An invalid movie reads as inactive with the movie error set.
void SetMovieActive(Movie movie, Boolean active);
Boolean GetMovieActive(Movie movie);

// Preview: the stretch the movie header names, and whether the movie plays only that.
void SetMoviePreviewMode(Movie movie, Boolean usePreview);
Boolean GetMoviePreviewMode(Movie movie);
void SetMoviePreviewTime(Movie movie, TimeValue previewTime, TimeValue previewDuration);
void GetMoviePreviewTime(Movie movie, TimeValue* previewTime, TimeValue* previewDuration);

// Load states (GetMovieLoadState, movie_import.h) and playability are the host's numbers:
// 2000 playable, 10000 playable without stalls expected, 20000 playthrough, 100000 complete.
// A test stands a movie in for one that loads over a network with VYSetMovieLoadStates: every
// state given (negative: as read from the import) is answered until it is set again.
inline constexpr SInt32 kMoviePlayabilityPlayable = 10000;
inline constexpr SInt32 kMoviePlayabilityPlaythrough = 20000;
void VYSetMovieLoadStates(Movie movie, SInt32 loadState, SInt32 playabilityState, TimeValue maxLoadedTime);
// The playability: the one set for the movie, else its load state.
SInt32 VYGetMoviePlayabilityState(Movie movie);
// GetMaxLoadedTimeInMovie (movie_import.h) answers the loaded time set here when one is.
// True while the movie still loads (its load state is below complete).
VYStatus VYMovieNeedsTimeTable(Movie movie, Boolean* needsTimeTable);

// Asynchronous pre-preroll: the completion runs once, on the host's callback thread, with the
// status of the preparation (the tracks are prerolled by the play that follows, on the caller's
// thread). A pre-preroll still waiting is replaced. After AbortPrePrerollMovie returns the
// completion of the aborted one does not run (one running on the callback thread is waited for).
using PrePrerollCompleteProcPtr = void (*)(Movie movie, VYStatus status, void* refCon);
VYStatus PrePrerollMovie(Movie movie, TimeValue time, Fixed rate, PrePrerollCompleteProcPtr proc, void* refCon);
VYStatus AbortPrePrerollMovie(Movie movie, VYStatus status);

// The movie's property atom container (its own wired actions, such as the 'load' list), kept with
// the movie while it is open: Get answers a copy the caller disposes (null when there is none),
// Set keeps a copy (null removes it).
VYStatus GetMoviePropertyAtom(Movie movie, VYAtomContainer* propertyAtom);
VYStatus SetMoviePropertyAtom(Movie movie, VYAtomContainer propertyAtom);

// The procedures MovieExecuteWiredActions calls for the movie, in the order added; a movie
// without one goes to the process-wide hook (VYSetMovieWiredActionHook).
using MovieExecuteWiredActionsProcPtr = VYStatus (*)(Movie movie, void* refCon, SInt32 flags,
                                                     VYAtomContainer actions);
VYStatus AddMovieExecuteWiredActionsProc(Movie movie, MovieExecuteWiredActionsProcPtr proc, void* refCon);
VYStatus RemoveMovieExecuteWiredActionsProc(Movie movie, MovieExecuteWiredActionsProcPtr proc, void* refCon);
// Nonzero when one was added.
size_t VYCountMovieExecuteWiredActionsProcs(Movie movie);

// Asked which tracks a time table of a loading movie covers (null: none).
using MovieUseTrackForTimeTableProcPtr = Boolean (*)(Movie movie, SInt32 trackID, void* refCon);
void SetMovieUseTrackForTimeTableCallBack(Movie movie, MovieUseTrackForTimeTableProcPtr proc, void* refCon);
Boolean VYMovieUseTrackForTimeTable(Movie movie, SInt32 trackID);  // true without a procedure

// The controller the movie plays under (null: none). The host gives it an idle manager of its
// own below the movie's (MCSetIdleManager) and the host idle loop calls MCIdle on it when that
// manager asks; none takes both away.
VYStatus SetMovieMovieControllerAssociationForIdleManager(Movie movie, ComponentInstance controller);
ComponentInstance VYGetMovieController(Movie movie);

// A trace of the wired actions controllers execute (tools set it; null: none): the action code,
// the family that carried it out ("movie", "track", ... or "none"), the target movie and track
// (null when the family takes none) and the status. Set it before any controller runs.
using VYWiredActionTraceProc = void (*)(SInt32 code, const char* family, Movie movie, Track track,
                                        SInt32 targetRefCon, VYStatus status);
void VYSetWiredActionTrace(VYWiredActionTraceProc proc);
VYWiredActionTraceProc VYGetWiredActionTrace();

// Called by DisposeMovie.
void VYMovieControlWillDispose(Movie movie);
