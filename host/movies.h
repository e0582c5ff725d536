// The host movie toolbox: movies, tracks, media, edits and user data.
//
// A movie owns its tracks, a track owns its media (at most one) and its edit list, and
// each of the three carries user data. Objects are reached only through these calls; the
// references are opaque. Times on a track (edits, durations) are in the movie's time
// scale; times in a media are in the media's time scale.
//
// Every call sets the calling thread's movie error (GetMoviesError): 0 on success, the
// failure status otherwise. Calls that return a value return 0 (or -1 for times) on
// failure. A movie and everything in it belongs to one thread at a time.
//
// Values are kept at 64 bits. The 32-bit forms of the duration queries report values that
// do not fit with kErrValueTooLargeFor32 and return 0x7FFFFFFF.
#pragma once

#include <cstdint>

#include "host/components.h"
#include "host/geometry.h"
#include "host/types.h"

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using UserData = UserDataRecord*;

// The movie error of the calling thread: the status of its last movie-toolbox call.
OSErr GetMoviesError();
void SetMoviesError(OSErr err);  // for the host's own managers

// ---- Movies ----

Movie NewMovie(SInt32 flags);    // time scale 600, no tracks
void DisposeMovie(Movie movie);  // null passes

TimeScale GetMovieTimeScale(Movie movie);
void SetMovieTimeScale(Movie movie, TimeScale scale);  // scale must be positive
TimeValue GetMovieDuration(Movie movie);
TimeValue64 GetMovieDuration64(Movie movie);
Fixed GetMoviePreferredRate(Movie movie);
void SetMoviePreferredRate(Movie movie, Fixed rate);
SInt16 GetMoviePreferredVolume(Movie movie);  // 8.8
void SetMoviePreferredVolume(Movie movie, SInt16 volume);
void GetMovieMatrix(Movie movie, MatrixRecord* matrix);
void SetMovieMatrix(Movie movie, const MatrixRecord* matrix);  // null: identity
UInt32 GetMovieNextTrackID(Movie movie);

SInt32 GetMovieTrackCount(Movie movie);
Track GetMovieIndTrack(Movie movie, SInt32 index);  // 1-based
Track GetMovieTrack(Movie movie, SInt32 trackID);
// The index-th track (1-based) whose media is of the given type, e.g. 'vide'.
Track GetMovieIndTrackType(Movie movie, SInt32 index, OSType mediaType);
UserData GetMovieUserData(Movie movie);

// The data reference the movie came from (or was given): a copy of its handle, which the
// caller disposes. kErrNoDefaultDataRef when the movie has none.
OSErr GetMovieDefaultDataRef(Movie movie, Handle* dataRef, OSType* dataRefType);
OSErr SetMovieDefaultDataRef(Movie movie, Handle dataRef, OSType dataRefType);  // copied

// ---- Tracks ----

// A new enabled track with the next free track ID, no media and no edits.
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, SInt16 volume);
void DisposeMovieTrack(Track track);  // also its media

Movie GetTrackMovie(Track track);
Media GetTrackMedia(Track track);
SInt32 GetTrackID(Track track);
TimeValue GetTrackDuration(Track track);  // movie time scale
TimeValue64 GetTrackDuration64(Track track);
TimeValue GetTrackOffset(Track track);  // track time of the first non-empty edit
Boolean GetTrackEnabled(Track track);
void SetTrackEnabled(Track track, Boolean enabled);
SInt16 GetTrackLayer(Track track);
void SetTrackLayer(Track track, SInt16 layer);
SInt16 GetTrackAlternateGroup(Track track);
SInt16 GetTrackVolume(Track track);  // 8.8
void SetTrackVolume(Track track, SInt16 volume);
void GetTrackDimensions(Track track, Fixed* width, Fixed* height);
void SetTrackDimensions(Track track, Fixed width, Fixed height);
void GetTrackMatrix(Track track, MatrixRecord* matrix);
void SetTrackMatrix(Track track, const MatrixRecord* matrix);  // null: identity
UserData GetTrackUserData(Track track);

// ---- Edits ----
//
// An edit maps a stretch of track time to media time at a rate. A media time of -1 marks an
// empty edit (nothing plays). A track read from a file without an edit list has one implicit
// edit that plays its whole media from media time 0 (none while the track is empty).

struct TrackEditInfo {
    TimeValue64 trackStart;     // movie time scale
    TimeValue64 trackDuration;  // movie time scale
    TimeValue64 mediaTime;      // media time scale, -1 for an empty edit
    TimeValue64 mediaDuration;  // media time played by the edit (0 for an empty edit)
    Fixed mediaRate;            // 16.16
};

SInt32 GetTrackEditCount(Track track);
// The edit (1-based) that contains track time t: start <= t < start + duration. A time
// outside every edit gives kErrBadEditIndex and *index = 0.
OSErr GetTrackEditIndex(Track track, TimeValue64 time, SInt32* index);
// kErrBadEditIndex for an index outside 1..count.
OSErr GetTrackEditInfo(Track track, SInt32 index, TrackEditInfo* info);
// Media time shown at track time t: -1 in an empty edit or outside every edit.
TimeValue TrackTimeToMediaTime(TimeValue value, Track track);
TimeValue64 TrackTimeToMediaTime64(TimeValue64 value, Track track);
// Inserts an edit playing mediaDuration of the track's media from mediaTime at rate, at
// track time trackStart (-1: at the end). Later edits move down; a start inside an edit
// splits it; a start past the end leaves an empty edit in the gap. mediaTime -1 inserts
// an empty edit of the track duration given by mediaDuration in movie time.
OSErr InsertMediaIntoTrack(Track track, TimeValue64 trackStart, TimeValue64 mediaTime,
                           TimeValue64 mediaDuration, Fixed mediaRate);
OSErr DeleteTrackEdits(Track track);  // no edits at all (the track becomes empty)

// ---- Media ----

// The track's media (replacing none; kErrParam when the track already has one).
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
void DisposeTrackMedia(Media media);

Track GetMediaTrack(Media media);
TimeScale GetMediaTimeScale(Media media);
void SetMediaTimeScale(Media media, TimeScale scale);
TimeValue GetMediaDuration(Media media);
TimeValue64 GetMediaDuration64(Media media);
void VYSetMediaDuration64(Media media, TimeValue64 duration);  // set by whoever fills the media
SInt16 GetMediaLanguage(Media media);
SInt16 GetMediaQuality(Media media);
UserData GetMediaUserData(Media media);
// The handler description: media type ('vide', 'soun', ...), the handler's name as a
// length-prefixed string (when name is not null) and its manufacturer.
void GetMediaHandlerDescription(Media media, OSType* mediaType, Str255 name, OSType* manufacturer);
// The component that handles media of a type: the media handler ('mhlr') registered with
// that subtype, else the generic base media handler ('mhlr', 'gnrc'); null when neither is
// registered.
Component VYFindMediaHandlerComponent(OSType mediaType);
// The media's data reference given at creation (a copy the caller disposes), if any.
OSErr VYGetMediaInitialDataRef(Media media, Handle* dataRef, OSType* dataRefType);
// The media information atom ('minf', header included) as read from the file or last set:
// it belongs to the media handler, which interprets it. A new handle the caller disposes;
// kErrAtomNotFound when the media has none.
OSErr VYCopyMediaInfoAtom(Media media, Handle* atom);
OSErr VYSetMediaInfoAtom(Media media, Handle atom);  // copied; null removes it

// ---- User data ----
//
// Items are kept in the order they were read or added; index counts items of one type,
// from 1.

SInt32 CountUserDataType(UserData ud, OSType type);
// The first type after `type` in item order (0 gives the first); 0 when none follows.
OSType GetNextUserDataType(UserData ud, OSType type);
// Replaces the contents of `data` with the item. kErrUserDataItemNotFound when absent.
OSErr GetUserData(UserData ud, Handle data, OSType type, SInt32 index);
OSErr AddUserData(UserData ud, Handle data, OSType type);  // appended
OSErr RemoveUserData(UserData ud, OSType type, SInt32 index);
