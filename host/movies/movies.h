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
#include <string>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/atoms/sample_table_object.h"  // VYMutableSampleTableRef
#include "host/atoms/xml_list.h"
#include "host/bedrock/bkbase.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"  // Movie, Track, Media, UserData, the movie error
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_glue.h"  // kHandleDataRefType, kPointerDataRefType
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

// ---- Movies ----

Movie NewMovie(SInt32 flags);    // time scale 600, no tracks
void DisposeMovie(Movie movie);  // null passes

VYTimeScale GetMovieTimeScale(Movie movie);
// The poster's time (the movie header's), in the movie's time scale.
TimeValue GetMoviePosterTime(Movie movie);
void SetMoviePosterTime(Movie movie, TimeValue posterTime);
// The date of the movie's header ('mvhd'): seconds since midnight, 1 January 1904, UTC; 0 when
// none was stored.
UInt64 VYGetMovieCreationTime(Movie movie);
void SetMovieTimeScale(Movie movie, VYTimeScale scale);  // scale must be positive
TimeValue GetMovieDuration(Movie movie);
TimeValue64 GetMovieDuration64(Movie movie);
Fixed GetMoviePreferredRate(Movie movie);
// The movie's colour table (the palette it would have its indexed offscreens drawn with): a new copy the
// caller disposes with DisposeCTable, or null when the movie has none. SetMovieColorTable keeps a copy
// (null removes it). kErrParam for a null out pointer, an invalid movie, or a table of more than 256
// entries.
VYStatus GetMovieColorTable(Movie movie, CTabHandle* table);
VYStatus SetMovieColorTable(Movie movie, CTabHandle table);
void SetMoviePreferredRate(Movie movie, Fixed rate);
SInt16 GetMoviePreferredVolume(Movie movie);  // 8.8
void SetMoviePreferredVolume(Movie movie, SInt16 volume);
void GetMovieMatrix(Movie movie, MatrixRecord* matrix);
// Null: identity. Every track's handler hears the new matrix it draws with (MediaMatrixChanged).
void SetMovieMatrix(Movie movie, const MatrixRecord* matrix);
UInt32 GetMovieNextTrackID(Movie movie);

SInt32 GetMovieTrackCount(Movie movie);
Track GetMovieIndTrack(Movie movie, SInt32 index);  // 1-based
Track GetMovieTrack(Movie movie, SInt32 trackID);
// The index-th track (1-based) whose media is of the given type, e.g. 'vide'.
Track GetMovieIndTrackType(Movie movie, SInt32 index, OSType mediaType);
// The flags form: the index-th track (1-based, in track order) whose media is of type `type`
// (kMovieTrackMediaType) or whose media handler has the characteristic `type`
// (kMovieTrackCharacteristic, asked with MediaHasCharacteristic; a handler that does not answer
// has none), counting enabled tracks only with kMovieTrackEnabledOnly. Null, and kErrParam as the
// movies error, when the flags name neither kind; kErrTrackNotInMovie when there is no such track.
inline constexpr SInt32 kMovieTrackMediaType = 1 << 0;
inline constexpr SInt32 kMovieTrackCharacteristic = 1 << 1;
inline constexpr SInt32 kMovieTrackEnabledOnly = 1 << 2;
Track GetMovieIndTrackType(Movie movie, SInt32 index, OSType type, SInt32 flags);
UserData GetMovieUserData(Movie movie);
// The movie's parameter list (wired actions keep data in it), made empty on first use and
// disposed with the movie; null (and the movie error set) for a bad movie or no memory.
VYListRef GetMovieVYList(Movie movie);

// The data reference the movie came from (or was given): a copy of its handle, which the
// caller disposes. kErrNoDefaultDataRef when the movie has none.
VYStatus GetMovieDefaultDataRef(Movie movie, Handle* dataRef, OSType* dataRefType);
VYStatus SetMovieDefaultDataRef(Movie movie, Handle dataRef, OSType dataRefType);  // copied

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
TimeValue64 VYGetTrackOffset64(Track track);
Boolean GetTrackEnabled(Track track);
void SetTrackEnabled(Track track, Boolean enabled);
SInt16 GetTrackLayer(Track track);
void SetTrackLayer(Track track, SInt16 layer);
SInt16 GetTrackAlternateGroup(Track track);
void VYSetTrackAlternateGroup(Track track, SInt16 group);  // 0: in no group
// Puts the track in alternateT's alternate group (a track in no group starts a new one, numbered
// after the movie's largest); a null alternateT takes the track out of its group.
void SetTrackAlternate(Track track, Track alternateT);
// The movie's language: in each alternate group that has a track whose media is in that language,
// the first such track is enabled and the group's others disabled; groups without one, and tracks of
// no group, are left as they are.
void SetMovieLanguage(Movie movie, SInt32 language);
SInt16 GetTrackVolume(Track track);  // 8.8
void SetTrackVolume(Track track, SInt16 volume);
void GetTrackDimensions(Track track, Fixed* width, Fixed* height);
void SetTrackDimensions(Track track, Fixed width, Fixed height);
void GetTrackMatrix(Track track, MatrixRecord* matrix);
// Null: identity. The track's handler hears the matrix it draws with: the track matrix followed by
// the movie matrix (MediaMatrixChanged; the movie-complete record carries the same).
void SetTrackMatrix(Track track, const MatrixRecord* matrix);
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
// The next (rate >= 0) or previous time of interest on the track from `time`, in movie time:
// with kNextTimeTrackEdit an edit boundary; with the sample flags (kNextTimeMediaSample,
// kNextTimeStep, kNextTimeSyncSample, kNextTimeMediaEdit) the start of a sample shown by an
// edit, asked of the media's handler (MediaNextInterestingTime). kNextTimeEdgeOK lets `time`
// itself count. *interestingTime is -1 when there is none; *interestingDuration (when given)
// is what remains of the edit from there. Sample flags without a handler:
// kErrCantFindHandler.
VYStatus GetTrackNextInterestingTime(Track track, SInt16 flags, TimeValue64 time, Fixed rate,
                                  TimeValue64* interestingTime, TimeValue64* interestingDuration);
// The next (rate >= 0) or previous time of interest in the media from `time`, in media time, asked of
// the media's handler with the flags as given (kNextTimeEdgeOK lets `time` itself count).
// *interestingTime is -1 when there is none; *interestingDuration (when given) runs from it to the next
// time of the same kind, or to the media's end. kErrCantFindHandler without a handler.
VYStatus GetMediaNextInterestingTime(Media media, SInt16 flags, TimeValue time, Fixed rate,
                                     TimeValue* interestingTime, TimeValue* interestingDuration);
// The stretch of track time that plays (movie scale). Start -1 is the whole track, the default
// (the duration is then not read); another negative start or a negative duration gives kErrParam.
// Reading back the whole track gives start -1 and the track's duration.
VYStatus SetTrackActiveSegment(Track track, TimeValue64 startTime, TimeValue64 duration);
void GetTrackActiveSegment(Track track, TimeValue64* startTime, TimeValue64* duration);

// ---- Track references ----
//
// References of one track to others, by type ('tmcd', 'chap', 'hint', ...), as read from
// 'tref'. Index counts the references of one type from 1. A reference naming a track ID that
// is not in the movie answers null.
SInt32 GetTrackReferenceCount(Track track, OSType refType);
Track GetTrackReference(Track track, OSType refType, SInt32 index);
// The first reference type after `refType` in file order (0 gives the first); 0 at the end.
OSType GetNextTrackReferenceType(Track track, OSType refType);
// Adds a reference of type refType from track to refTrack (another track of the same movie),
// after the track's other references of that type; *addedIndex (when given) is its index.
VYStatus AddTrackReference(Track track, Track refTrack, OSType refType, SInt32* addedIndex);
// Removes the index-th reference of that type (kErrParam when there is none); a list left empty
// goes with it.
VYStatus DeleteTrackReference(Track track, OSType refType, SInt32 index);
// The edit (1-based) that contains track time t: start <= t < start + duration. A time
// outside every edit gives kErrBadEditIndex and *index = 0.
VYStatus GetTrackEditIndex(Track track, TimeValue64 time, SInt32* index);
// kErrBadEditIndex for an index outside 1..count.
VYStatus GetTrackEditInfo(Track track, SInt32 index, TrackEditInfo* info);
// True when the track is enabled and an edit that plays media overlaps [start, start +
// duration) (a duration of 0: contains the instant start).
Boolean TrackIsActive(Track track, TimeValue64 start, TimeValue64 duration);
// Media time shown at track time t: -1 in an empty edit or outside every edit.
TimeValue TrackTimeToMediaTime(TimeValue value, Track track);
TimeValue64 TrackTimeToMediaTime64(TimeValue64 value, Track track);
// The same for the movie toolbox's own callers: with kTrackTimeWholeTrack the whole track counts,
// else a time outside the track's active segment gives -1.
inline constexpr SInt32 kTrackTimeWholeTrack = 1;
TimeValue64 TrackTimeToMediaTimePriv(TimeValue64 value, Track track, SInt32 flags);
// Inserts an edit playing mediaDuration of the track's media from mediaTime at rate, at
// track time trackStart (-1: at the end). Later edits move down; a start inside an edit
// splits it; a start past the end leaves an empty edit in the gap. mediaTime -1 inserts
// an empty edit of the track duration given by mediaDuration in movie time.
VYStatus InsertMediaIntoTrack(Track track, TimeValue64 trackStart, TimeValue64 mediaTime,
                           TimeValue64 mediaDuration, Fixed mediaRate);
VYStatus DeleteTrackEdits(Track track);  // no edits at all (the track becomes empty)
// Makes the track segment of oldDuration from startTime last newDuration (movie time): its
// edits are split at both ends, and those inside last new/old times as long at old/new times
// their rate. kErrParam for a segment outside the track or a duration under 1.
VYStatus ScaleTrackSegment(Track track, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration);
// Removes the track segment of duration from startTime (movie time); the later edits move up by
// what was removed, an edit across either end is split there, and the movie counts as changed. A
// segment reaching past the track's end removes up to the end; kErrParam for a start at or past
// the end, or a duration under 1.
VYStatus DeleteTrackSegment(Track track, TimeValue startTime, TimeValue duration);
// Inserts an empty segment of `duration` at `startTime` (movie time): InsertMediaIntoTrack's empty
// edit. kErrParam for a negative start or a duration under 1.
VYStatus InsertEmptyTrackSegment(Track track, TimeValue64 startTime, TimeValue64 duration);

// ---- Media ----

// The track's media (replacing none; kErrParam when the track already has one).
Media NewTrackMedia(Track track, OSType mediaType, VYTimeScale timeScale, Handle dataRef, OSType dataRefType);
void DisposeTrackMedia(Media media);

Track GetMediaTrack(Media media);
VYTimeScale GetMediaTimeScale(Media media);
void SetMediaTimeScale(Media media, VYTimeScale scale);
TimeValue GetMediaDuration(Media media);
TimeValue64 GetMediaDuration64(Media media);
void VYSetMediaDuration64(Media media, TimeValue64 duration);  // set by whoever fills the media
SInt16 GetMediaLanguage(Media media);
UInt64 VYGetMediaCreationTime(Media media);  // the media header's ('mdhd'), as for the movie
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
VYStatus VYGetMediaInitialDataRef(Media media, Handle* dataRef, OSType* dataRefType);
// The media information atom ('minf', header included) as read from the file or last set:
// it belongs to the media handler, which interprets it. A new handle the caller disposes;
// kErrAtomNotFound when the media has none.
VYStatus VYCopyMediaInfoAtom(Media media, Handle* atom);
VYStatus VYSetMediaInfoAtom(Media media, Handle atom);  // copied; null removes it

// ---- Media handlers ----
//
// Every media has a media handler component when one is registered: creating a media, or
// reading one from a file, opens the 'mhlr' component whose subtype is the media type of the
// media's 'hdlr' atom (else the generic 'mhlr'/'gnrc' handler) and calls MediaHandlerInit. A
// media read from a file then hands the handler its 'minf' atom (MediaGetMediaInfoAtom); once
// the whole movie is read (or, for a new media, at once) the handler gets the movie-complete
// record (MediaGetMovieComplete). Writing a movie asks each handler for its 'minf' atom
// (MediaPutMediaInfoAtom; children alone are wrapped in one); a handler that does not answer
// that call keeps the atom as read.
//
// Without a handler component the media still reads, writes and maps time; the calls that
// need a handler (samples, next interesting sample time) return kErrCantFindHandler, and the
// sample descriptions are answered from the 'stsd' atom the file gave.

// The media's handler instance; null (and kErrCantFindHandler) when it has none. The instance
// belongs to the media: do not close it.
ComponentInstance GetMediaHandler(Media media);

// Boundary times of the media's samples, in the media's scale, as its handler last reported
// them: decode duration, display start and end, and the composition shift (how far decoding
// runs ahead of display). Until a handler reports them, the decode duration is the media
// duration, the display range is 0..duration and the shift 0.
VYStatus SetMediaBoundaryTimes(Media media, TimeValue64 decodeDuration, TimeValue64 displayStart,
                            TimeValue64 displayEnd, TimeValue64 compositionShift);
VYStatus SetMediaBoundaryTimes(Media media, TimeValue64 decodeDuration, TimeValue64 displayStart,
                            TimeValue64 displayEnd, TimeValue64 compositionShift, Boolean hasDisplayOffsets);
// Any output may be null.
VYStatus GetMediaBoundaryTimes(Media media, TimeValue64* decodeDuration, TimeValue64* displayStart,
                            TimeValue64* displayEnd, TimeValue64* compositionShift,
                            Boolean* hasDisplayOffsets);
// The composition shift: decode time runs this far ahead of display time.
TimeValue64 GetMediaAdvanceDecodeTime(Media media);
// Display end minus display start when the samples have display offsets, else the decode
// duration.
TimeValue64 GetMediaDisplayDuration(Media media);
Boolean MediaContainsDisplayOffsets(Media media);
// A counter that changes whenever something a handler caches about the media may be stale.
UInt32 GetMediaSeed(Media media);
// A counter that changes whenever the track's edits change; 0 for no track.
UInt32 GetTrackSeed(Track track);
void BumpMediaSeed(Media media);

// Sample descriptions: asked of the handler when the media has one, else read from the
// 'stsd' atom of the media information. Index is 1-based; kErrBadSampleDescriptionIndex
// outside 1..count. GetMediaSampleDescription replaces the contents of `description` with the
// stored (big-endian) description.
SInt32 GetMediaSampleDescriptionCount(Media media);
void GetMediaSampleDescription(Media media, SInt32 index, Handle description);
// Needs the handler (kErrCantFindHandler without one).
VYStatus SetMediaSampleDescription(Media media, SInt32 index, Handle description);

// The sample at a media time, through the media's handler (MediaGetSample); the arguments
// are the handler call's.
VYStatus GetMediaSample(Media media, Handle data, SInt32 maxSizeToGrow, SInt32* size, TimeValue time,
                     TimeValue* sampleTime, TimeValue* durationPerSample, Handle description,
                     SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags);
// One sample at a 64-bit decode time into the caller's buffer (at most maxDataSize bytes; a
// larger sample is refused): its size, decode time, duration and display offset, and its
// description when a handle is given. Each result pointer may be null.
VYStatus GetMediaSample2(Media media, UInt8* dataOut, SInt64 maxDataSize, SInt64* size, TimeValue64 decodeTime,
                         TimeValue64* sampleDecodeTime, TimeValue64* decodeDuration, TimeValue64* displayOffset,
                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                         UInt32* sampleFlags);

// The 64-bit sample queries, through the media's handler (kErrCantFindHandler without one).
// The media's decode duration: the sum of its samples' durations as the handler last reported
// it, else the media duration.
TimeValue64 GetMediaDecodeDuration(Media media);
// A mutable copy of the media's sample table from the sample at startDecodeTime: at most
// maxNumberOfSamples samples (0: all) spanning at most maxDecodeDuration (0: to the end). The
// decode time of its first sample goes to *sampleStartDecodeTime (when given); the caller
// releases the table (VYSampleTableRelease).
VYStatus CopyMediaMutableSampleTable(Media media, TimeValue64 startDecodeTime, TimeValue64* sampleStartDecodeTime,
                                     SInt64 maxNumberOfSamples, TimeValue64 maxDecodeDuration,
                                     VYMutableSampleTableRef* sampleTableOut);
// The sample (1-based) decoded, or displayed, at a 64-bit media time, with its decode (display)
// time and duration; kErrInvalidTime outside the media. Outputs are written only on success and
// may be null.
VYStatus MediaDecodeTimeToSampleNum(Media media, TimeValue64 decodeTime, SInt64* sampleNum,
                                    TimeValue64* sampleDecodeTime, TimeValue64* sampleDecodeDuration);
VYStatus MediaDisplayTimeToSampleNum(Media media, TimeValue64 displayTime, SInt64* sampleNum,
                                     TimeValue64* sampleDisplayTime, TimeValue64* sampleDisplayDuration);
// A sample's decode time and duration; kErrSampleNumberOutOfRange outside 1..count.
VYStatus SampleNumToMediaDecodeTime(Media media, SInt64 sampleNum, TimeValue64* sampleDecodeTime,
                                    TimeValue64* sampleDecodeDuration);

// Gives every media handler of the movie its periodic time (MediaMoviesTask). The first
// failure is returned after all handlers ran. maxMilliSecToUse is a hint and not enforced.
// Null tasks every live movie: only for a host whose movies all belong to the calling thread.
void MoviesTask(Movie movie, SInt32 maxMilliSecToUse);
VYStatus TaskMovie(Movie movie);
// The task with flags for every track's handler, added to the host's own (must draw, at end): 8 must
// draw, 0x20 preflight (the handlers say in 4 whether they would draw, and draw nothing), 0x200 the
// precompositing pass; and kTaskMovieLoadOnly, with which only the import goes on and no handler is
// tasked. *flagsOut (may be null) gets the handlers' answers together.
VYStatus TaskMovie(Movie movie, SInt32 flagsIn, SInt32* flagsOut);
inline constexpr SInt32 kTaskMovieLoadOnly = 0x1000;
inline constexpr SInt32 kTaskFlagPreflight = 0x20;
inline constexpr SInt32 kTaskFlagWouldDraw = 0x04;
// The movie's next task redraws every track, whatever changed.
void UpdateMovie(Movie movie);
// What the movie's next task would do, without drawing: kTaskFlagWouldDraw when a track would draw.
SInt32 PreflightMovie(Movie movie);

// Flags of a media handler's task (MediaMoviesTask): in, the host needs the track's image now
// (after a change of destination or box) and the time is one past the track's last instant; out,
// a frame was drawn and the track has nothing to draw at this time.
inline constexpr SInt32 kTaskFlagMustDraw = 0x08;
inline constexpr SInt32 kTaskFlagAtEnd = 0x10;
inline constexpr SInt32 kTaskFlagDrew = 0x01;
inline constexpr SInt32 kTaskFlagNothingHere = 0x40;
// The tracks (their IDs) whose handler drew a frame in the last TaskMovie (task flag 0x1 out).
std::vector<UInt32> VYGetMovieTracksDrawn(Movie movie);

// Where the movie draws: a port (null: none) and its device. Setting it tells every track's
// handler (MediaGWorldChanged) and makes the next task of each track a must-draw one.
void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle device);
void GetMovieGWorld(Movie movie, CGrafPtr* port, GDHandle* device);
// Makes the next task of every track a must-draw one, as SetMovieGWorld does, without telling the
// handlers of a new destination.
void VYMarkMovieTracksMustDraw(Movie movie);
// The movie box: the tracks' bounds through their matrices and the movie matrix. Setting it
// changes the movie matrix so that the natural bounds fill the box.
void GetMovieBox(Movie movie, Rect* box);
void SetMovieBox(Movie movie, const Rect* box);
// The union of the enabled visual tracks' bounds through their own matrices (before the movie
// matrix); empty for a movie without them.
void GetMovieNaturalBoundsRect(Movie movie, Rect* naturalBounds);
// The movie's clip region: a copy the caller disposes, or null when the movie has none.
RgnHandle GetMovieClipRgn(Movie movie);
void SetMovieClipRgn(Movie movie, RgnHandle clip);  // copied; null removes it
// The display clip: where the movie may draw in its port, after the movie box (a controller
// keeps its bar and badge out of it). A copy the caller disposes, or null when there is none.
RgnHandle GetMovieDisplayClipRgn(Movie movie);
void SetMovieDisplayClipRgn(Movie movie, RgnHandle clip);  // copied; null removes it
// The region the movie's visual tracks cover in its port between `start` and start + duration:
// the movie box cut by the movie clip (a new region; empty for a movie that shows nothing).
RgnHandle GetMovieSegmentDisplayBoundsRgn(Movie movie, TimeValue start, TimeValue duration);
// The track of a parent movie that shows this movie (null: none; this host plays no movie
// inside another).
Track GetMovieParentTrack(Movie movie);
// A procedure called when a track uncovers or covers part of a movie's destination
// (SetMovieCoverProcs in host/movies/movie_children.h).
using MovieRgnCoverProcPtr = VYStatus (*)(Movie movie, RgnHandle changedRgn, RefConType refCon);

// The movie's time base, made on first use and disposed with the movie.
TimeBase GetMovieTimeBase(Movie movie);
// The movie's idle manager: each media handler gets a child of it (MediaSetIdleManager) and
// the host idle loop (VYIdleLoopTask) tasks the movie whenever one of them asks for time.
IdleManager GetMovieIdleManager(Movie movie);

// ---- The movie-complete record ----
//
// What a media handler learns about its media once the movie is complete, as a stored block
// of kMovieCompleteRecordSize big-endian bytes at fixed offsets (below). The block keeps the
// 32-bit layout handlers read: where that layout held an address (movie, track, media, time
// base), this host stores a 32-bit object token instead, which VYMovieFromToken and its
// siblings turn back into the object. A token is checked: a stale or forged token gives null,
// never a dangling object.
inline constexpr size_t kMovieCompleteRecordSize = 128;
inline constexpr size_t kMCVersion = 0;           // i16: kMovieCompleteRecordVersion
inline constexpr size_t kMCMovie = 2;             // token
inline constexpr size_t kMCTrack = 6;             // token
inline constexpr size_t kMCMedia = 10;            // token
inline constexpr size_t kMCMovieTimeScale = 14;   // i32
inline constexpr size_t kMCMediaTimeScale = 18;   // i32
inline constexpr size_t kMCMovieDuration = 22;    // i32 (0x7FFFFFFF when larger)
inline constexpr size_t kMCTrackDuration = 26;    // i32, movie scale (0x7FFFFFFF when larger)
inline constexpr size_t kMCMediaDuration = 30;    // i32, media scale (0x7FFFFFFF when larger)
inline constexpr size_t kMCEffectiveRate = 34;    // Fixed
inline constexpr size_t kMCTimeBase = 38;         // token of the movie's time base
inline constexpr size_t kMCVolume = 42;           // i16, 8.8: the track volume
inline constexpr size_t kMCWidth = 44;            // Fixed: track width
inline constexpr size_t kMCHeight = 48;           // Fixed: track height
inline constexpr size_t kMCTrackMatrix = 52;      // 9 x i32: the track matrix followed by the movie matrix
inline constexpr size_t kMCMoviePort = 88;        // token of the movie's port (0: none here)
inline constexpr size_t kMCMovieDevice = 92;      // token (0: none)
inline constexpr size_t kMCTrackMatte = 96;       // token (0: none)
inline constexpr size_t kMCInputMap = 100;        // token (0: none)
inline constexpr size_t kMCMediaContextID = 104;  // 16 bytes (versions above 1)
inline constexpr size_t kMCFlags = 120;           // u32 (versions above 2)
inline constexpr SInt16 kMovieCompleteRecordVersion = 3;
// Flag: the media's data references are not to be handed to data handlers yet.
inline constexpr UInt32 kMovieCompleteDeferDataHandlers = 2;

// Builds the record of a media; the handler receives the same bytes.
VYStatus VYBuildMovieCompleteRecord(Media media, UInt8 record[kMovieCompleteRecordSize]);

// Object tokens: nonzero 32-bit identifiers of live movies, tracks, media and movie time
// bases. 0 for a null or dead object; a token of another kind, or of a disposed object,
// turns back into null.
UInt32 VYGetMovieToken(Movie movie);
UInt32 VYGetTrackToken(Track track);
UInt32 VYGetMediaToken(Media media);
Movie VYMovieFromToken(UInt32 token);
Track VYTrackFromToken(UInt32 token);
Media VYMediaFromToken(UInt32 token);
TimeBase VYTimeBaseFromToken(UInt32 token);

// ---- Movie fragments ----
//
// Fragmented movies keep their samples in 'moof' atoms after the movie atom, which announces
// them with 'mvex'. Fragments are not read: a movie's tracks hold the samples its movie atom
// lists (in a fragmented file, none or only the first few). The reader notes them so that
// callers can say so: whether the movie atom holds 'mvex', and how many 'moof' atoms the file
// holds at its top level.
VYStatus VYGetMovieFragmentInfo(Movie movie, Boolean* hasMovieExtends, UInt32* fragmentCount);

// ---- Security policy ----
//
// Whether a data reference may be handed to a data handler. A movie's policy knows where the
// movie came from:
// - A movie read from a file or from bytes in memory never uses the in-memory kinds ('hndl',
//   'ptr '), whose data names an address in this process: bytes from outside must not make a
//   handler read process memory.
// - A movie opened from a file uses its own file (self references, and file references naming
//   it). References that leave it (other files by 'alis' or file:// 'url ', other URLs and other
//   kinds of reference) are followed only when the policy's setting for following data
//   references is on: off by default (VYSetMoviesFollowDataReferences changes the default for
//   the movies opened afterwards, VYSecurityPolicySetFollowDataReferences one policy). A
//   relative 'url ' reference is taken from the movie's folder (VYSecurityPolicyResolveDataRef);
//   one that climbs out of that folder is refused even then. "data:" URLs carry their bytes and
//   leave nothing.
// - A movie the process built itself, or read from memory, may follow every reference but the
//   in-memory kinds of the second.
// Refusals are kErrPermission, with the reason recorded as the movie error place (atom 'dref').
// Policies are reference counted; a movie keeps one for its life.
struct VYSecurityPolicyRecord;
using VYSecurityPolicy = VYSecurityPolicyRecord*;
// fromOutside: the references it judges were read from a file or from bytes in memory.
VYSecurityPolicy VYNewSecurityPolicy(Boolean fromOutside);
// The policy of a movie opened from the file at ownFile (an absolute path).
VYSecurityPolicy VYNewFileMovieSecurityPolicy(const char* ownFile);
// The policy of a movie read from a network URL: its own URL and "data:" URLs are used, every other
// reference only when following data references is on.
VYSecurityPolicy VYNewURLMovieSecurityPolicy(const char* ownURL);
void VYRetainSecurityPolicy(VYSecurityPolicy policy);
void VYReleaseSecurityPolicy(VYSecurityPolicy policy);  // null passes
// kErrNone when the reference may be used, kErrPermission when not (kErrParam for a null policy).
VYStatus VYSecurityPolicyCanUseDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType);
// The same, with the reason for a refusal in *why ("'file:///x' leaves the movie's file; ...").
VYStatus VYSecurityPolicyExplainDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType,
                                     std::string* why);
// The reference to hand to a data handler for a relative 'url ' reference of a movie opened
// from a file: a new handle holding the absolute file URL in the movie's folder (the caller
// disposes it). Null with kErrNone when the reference is used as it stands; kErrPermission when it
// climbs out of the movie's folder.
VYStatus VYSecurityPolicyResolveDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType,
                                     Handle* resolved);
void VYSecurityPolicySetFollowDataReferences(VYSecurityPolicy policy, Boolean follow);
Boolean VYSecurityPolicyFollowsDataReferences(VYSecurityPolicy policy);
// The setting for movies opened from files from now on (off until changed).
void VYSetMoviesFollowDataReferences(Boolean follow);
Boolean VYGetMoviesFollowDataReferences();
// The movie's policy, retained for the caller.
VYStatus VYGetMovieSecurityPolicy(Movie movie, VYSecurityPolicy* policy);

// ---- User data ----
//
// Items are kept in the order they were read or added; index counts items of one type,
// from 1.

SInt32 CountUserDataType(UserData ud, OSType type);
// The first type after `type` in item order (0 gives the first); 0 when none follows.
OSType GetNextUserDataType(UserData ud, OSType type);
// Replaces the contents of `data` with the item. kErrUserDataItemNotFound when absent.
VYStatus GetUserData(UserData ud, Handle data, OSType type, SInt32 index);
VYStatus AddUserData(UserData ud, Handle data, OSType type);  // appended
VYStatus RemoveUserData(UserData ud, OSType type, SInt32 index);
// Replaces item `index` of the type with the bytes, or appends one when index is one past the
// last (kErrUserDataItemNotFound further out).
VYStatus SetUserDataItem(UserData ud, const void* data, Size size, OSType type, SInt32 index);
// Text items hold entries of [u16 length][u16 region code][length bytes of text]. Get copies the
// text of the region's entry into `data`; kErrUserDataItemNotFound when the item or the entry
// is missing, kErrBadPublicMovieAtom when an entry runs past the item. Add sets that entry
// (replacing one of the same region), making the item when index is one past the last.
VYStatus GetUserDataText(UserData ud, Handle data, OSType type, SInt32 index, SInt16 regionTag);
VYStatus AddUserDataText(UserData ud, Handle data, OSType type, SInt32 index, SInt16 regionTag);

// Standalone user data, belonging to no movie, track or media. Its flattened form, as
// PutUserDataIntoHandle writes it and NewUserDataFromHandle reads it, is the list's items as atoms
// one after another ([u32 size][type][payload], big-endian) without a 'udta' header; a reader also
// takes a 32-bit zero after the last item. NewUserDataFromHandle refuses anything else (an atom
// shorter than its header or past the end, stray bytes) with kErrBadPublicMovieAtom and makes
// nothing. DisposeUserData takes only a list these calls made (kErrParam otherwise).
VYStatus NewUserData(UserData* theUserData);
VYStatus NewUserDataFromHandle(Handle h, UserData* theUserData);
VYStatus PutUserDataIntoHandle(UserData theUserData, Handle h);
VYStatus DisposeUserData(UserData theUserData);

// ---- Metadata ----
//
// The movie's metadata container: the 'meta' atom of the movie atom (storage 'mdta'), as the
// file held it, or an empty one. Items added to it are written with the movie (PutMovieIntoHandle,
// VYPutMovieIntoFile); a container without items that the file did not hold is not written.
// *outMetaData is retained for the caller, who releases it. kErrBadPublicMovieAtom when the
// file's 'meta' atom does not parse (the atom is then written back as it was read).
// The container also holds the storages of the movie's user data: 'udta' (its classic text
// items, each text with its language) and 'zkst' (the items of its 'meta'/'ilst' atom, typed
// 'data' children: 1 UTF-8, 2 UTF-16, 13 JPEG, 14 PNG, 21 signed integer). Adding, removing or
// relocating their items, or setting 'zkst' 'meta'/'free', rewrites those user data items, so
// they are written with the movie. A movie is one thread's at a time, and so are these storages.
VYStatus VYCopyMovieMetaData(Movie movie, VYMetaDataRef* outMetaData);
// The track's metadata ('mdta' items of the 'meta' atom of its 'trak'): a retained object the
// caller releases, made from the track's first 'meta' child (or empty). Items added to it are
// written with the movie, in that child's place or after the track's other children.
VYStatus VYCopyTrackMetaData(Track track, VYMetaDataRef* outMetaData);
// The item's value as a new Bedrock object the caller releases: a string for text (UTF-8,
// UTF-16, classic text in its language's encoding), a number for a signed big-endian integer of
// 1, 2, 4 or 8 bytes, data for the rest. kErrParam for a bad item or text that does not decode.
VYStatus VYMetaDataCopyItemValueAsBKType(VYMetaDataRef metaData, VYMetaDataItem item, BKTypeRef* outValue);

// ---- Load settings, play hints, language, offset, data size and redraw ----

// The track's load settings as its 'load' atom keeps them (all 0 when it has none). Set
// replaces the atom, which is written with the movie.
void GetTrackLoadSettings(Track track, TimeValue* preloadTime, TimeValue* preloadDuration,
                          SInt32* preloadFlags, SInt32* defaultHints);
void SetTrackLoadSettings(Track track, TimeValue preloadTime, TimeValue preloadDuration, SInt32 preloadFlags,
                          SInt32 defaultHints);
// The hints under the mask are kept with the media and handed to its handler (MediaSetPlayHints).
void SetMediaPlayHints(Media media, SInt32 flags, SInt32 flagsMask);
SInt32 GetMediaPlayHints(Media media);
void SetMediaLanguage(Media media, SInt16 language);
// The media then starts `offset` (movie scale, not negative) into the track: the leading empty
// edits become one of that length (none for 0).
void SetTrackOffset(Track track, TimeValue offset);
// The media's sample count, asked of its handler (MediaGetSampleCount); 0 without one.
SInt32 GetMediaSampleCount(Media media);
// Bytes of media data the track plays from startTime for duration (movie scale): the handler's
// data size of the media stretch under each edit. GetTrackDataSize answers 0x7FFFFFFF (and
// kErrValueTooLargeFor32) above 32 bits.
VYStatus GetTrackDataSize64(Track track, TimeValue startTime, TimeValue duration, SInt64* size);
SInt32 GetTrackDataSize(Track track, TimeValue startTime, TimeValue duration);
// The track matrix followed by the movie matrix: how the track's rectangle reaches the display.
void GetTrackDisplayMatrix(Track track, MatrixRecord* matrix);
// Marks a region (a RgnHandle, movie display coordinates) to be drawn again. The drawing side
// takes the bounds of what was marked with VYTakeMovieInvalidBounds (false when nothing was).
VYStatus InvalidateMovieRegion(Movie movie, Handle region);
Boolean VYTakeMovieInvalidBounds(Movie movie, Rect* bounds);
