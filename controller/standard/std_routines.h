// The standard movie controller's routines: the frame (std_frame.cpp), the action dispatcher
// (std_dispatch.cpp), idle and play state (std_idle.cpp), the movie actions
// (std_movie_actions.cpp) and the selection (std_selection.cpp).
#pragma once

#include "controller/common/std_player.h"
#include "host/dialogs/dialogs.h"
#include "host/components/component_properties.h"
#include "host/interfaces/moviecontroller_glue.h"

inline constexpr VYStatus kStdControllerVersion = 0x0003001E;

// ---- The frame ----
VYStatus StdOpen(StdPlayerInstance* r, ComponentInstance self);
VYStatus StdClose(StdPlayerInstance* r, ComponentInstance self);
VYStatus StdVersion(StdPlayerInstance* r);
VYStatus StdTarget(StdPlayerInstance* r, ComponentInstance target);
VYStatus StdSetMovie(StdPlayerInstance* r, Movie movie, GrafPort* window, Point where);
VYStatus StdRemoveAMovie(StdPlayerInstance* r, Movie movie);
SInt32 StdCountMovies(StdPlayerInstance* r);
VYStatus StdGetIndMovie(StdPlayerInstance* r, SInt16 index, Movie* movie);
VYStatus StdRemoveAllMovies(StdPlayerInstance* r);
VYStatus StdSetActionFilter(StdPlayerInstance* r, MCActionFilterProcPtr filter);
VYStatus StdDoAction(StdPlayerInstance* r, SInt16 action, void* params);
VYStatus StdSetControllerAttached(StdPlayerInstance* r, Boolean attach);
SInt32 StdIsControllerAttached(StdPlayerInstance* r);
VYStatus StdSetControllerPort(StdPlayerInstance* r, GrafPort* port);
VYStatus StdGetControllerPort(StdPlayerInstance* r, GrafPort** port);
VYStatus StdSetVisible(StdPlayerInstance* r, Boolean visible);
SInt32 StdGetVisible(StdPlayerInstance* r);
VYStatus StdSetDuration(StdPlayerInstance* r, TimeValue duration);
TimeValue StdGetCurrentTime(StdPlayerInstance* r, VYTimeScale* scale);
VYStatus StdNewAttachedController(StdPlayerInstance* r, Movie movie, GrafPort* window, Point where);
VYStatus StdDraw(StdPlayerInstance* r, GrafPort* window);
VYStatus StdActivate(StdPlayerInstance* r, GrafPort* window, Boolean activate);
VYStatus StdIdle(StdPlayerInstance* r);
VYStatus StdGetControllerInfo(StdPlayerInstance* r, SInt32* flags);
VYStatus StdSetActionFilterWithRefCon(StdPlayerInstance* r, MCActionFilterWithRefConProcPtr filter,
                                      RefConType refCon);
VYStatus StdGetDoActionsProc(StdPlayerInstance* r, MCDoActionsProcPtr* proc, RefConType* refCon);
VYStatus StdSetIdleManager(StdPlayerInstance* r, IdleManager manager);
VYStatus StdSetControllerCapabilities(StdPlayerInstance* r, SInt32 flags, SInt32 mask);
VYStatus StdMovieChanged(StdPlayerInstance* r, Movie movie);
VYStatus StdSetControllerNeedsDisplayCallback(StdPlayerInstance* r, MCNeedsDisplayProcPtr proc, RefConType refCon);

// The callbacks the controller hands out (the record is the reference).
VYStatus doMCActionCallback(RefConType refCon, SInt16 action, void* params, Boolean* handled);
// Sets (or, with `install` false, takes back) the two media callbacks on each enabled track of
// the movie that carries wired actions.
void SetWiredTrackCallbacks(StdPlayerInstance* r, bool install);
// The movie's derived facts: time scale, duration, sound, wired, 'prlp', 'noti', 'next' link.
void RecomputeMovieFacts(StdPlayerInstance* r);

// ---- Idle and play state ----
void setupNextIdleTimeStdPlayer(StdPlayerInstance* r);
UInt32 doIdleAction(StdPlayerInstance* r, UInt32 modifiers);
void doIdleFollowUp(StdPlayerInstance* r, SInt16 action);
void doIdleMovie(StdPlayerInstance* r);
// Once per movie, when it can play: the first track in key-focus order asking for the focus gets it.
void doInitialKeyFocus(StdPlayerInstance* r);
struct PlayStatus {
    bool running = false, rateSet = false, atEnd = false, waitingForData = false;
};
PlayStatus doIsMoviePlaying(StdPlayerInstance* r, TimeValue t);
void determineIfPlaying(StdPlayerInstance* r);
void doEndOfMovie(StdPlayerInstance* r);
void doMovieSetLooping(StdPlayerInstance* r);
void stepMovies(StdPlayerInstance* r, SInt16 count);
TimeValue doCalculateMovieStep(StdPlayerInstance* r, SInt32 direction);
void checkPlayAndSelect(StdPlayerInstance* r, UInt32 modifiers);
void getControllerTimeBounds(StdPlayerInstance* r, TimeValue* start, TimeValue* end);
void calculateControllerDuration(StdPlayerInstance* r);
void calculateControllerTimeScale(StdPlayerInstance* r);
TimeValue determineMovieTime(StdPlayerInstance* r);
// The loop and pre-preroll work the callback thread posted, done on the controller's thread.
void doPostedWork(StdPlayerInstance* r);
void mcPrePrerollComplete(Movie movie, VYStatus status, void* refCon);
// The modifier keys held (0 when the keyboard is never sampled).
UInt32 CurrentModifiers(StdPlayerInstance* r);
// Whether the movie may be edited from the controller.
bool EditingAllowed(StdPlayerInstance* r);

// ---- The palette (controller flag 0x8) ----
// Finds the colour-table track when it is not yet known and hands the table to action 58.
void updatePalette(StdPlayerInstance* r);
// Action 58 with no table: the palette is no longer in use.
void removePalette(StdPlayerInstance* r);
// The idle work's check: a new table when the time left the held sample's range.
void doIdlePalette(StdPlayerInstance* r);

// ---- Movie actions ----
void doMovieAction(StdPlayerInstance* r, SInt16 action, void* param);
// Runs an action and (for the nested plays of the idle work) with nestedPlayDepth raised.
UInt32 NestedPlay(StdPlayerInstance* r, SInt16 action, Fixed rate);
// Sends a time to action 12 in the controller's time scale.
void GoToTime(StdPlayerInstance* r, TimeValue t);
void RedrawPlayButton(StdPlayerInstance* r);

// ---- Selection ----
void setSelectionTime(StdPlayerInstance* r, const TimeRecord* time, bool isDuration);
void updatePlaySelection(StdPlayerInstance* r);
TimeValue playbarPositionToTime(StdPlayerInstance* r, SInt16 x);
// The mouse as the scrubbing loop reads it; replaceable for tests of the loop.
void trackCurrentTime(StdPlayerInstance* r, Point where, UInt32 modifiers);

// Part codes of the bar (indexes of partRects).
inline constexpr int kPartThumb = 2;
inline constexpr int kPartSlider = 3;
