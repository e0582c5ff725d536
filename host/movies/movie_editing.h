// Editing a movie by its selection: cut, copy (movie_control.h), paste, add in parallel, clear,
// segments inserted from another movie and scaled, and paste of a handle of any type through the
// movie importers.
//
// Segments travel between movies as edits: a track of the destination whose media holds the same
// samples (the same media, or one of the same kind with the same sample table and data references,
// as a copy made by CopyMovieSelection has) takes the source's edits; a source track without such
// a track comes as a new track of the destination with a media of its own over the same samples.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

// The source's segment (srcIn, srcDuration; the source's time) goes into the destination at dstIn
// (its time), as long as it was (converted to the destination's scale); every other track of the
// destination that reaches dstIn moves on by as much. The source may be the destination.
// kErrParam for a negative time or duration.
VYStatus InsertMovieSegment(Movie srcMovie, Movie dstMovie, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn);
// One track's segment into another track whose media holds the same samples (kErrInvalidMedia for
// one that does not).
VYStatus InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn);
// Every track that reaches startTime: its segment of oldDuration (what it has of it) lasts
// newDuration in proportion.
VYStatus ScaleMovieSegment(Movie movie, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration);

// A copy of the selection (CopyMovieSelection), which is then removed from the movie and left
// empty at its start. Null and the movie error when the copy cannot be made.
Movie CutMovieSelection(Movie movie);
// Removes the selection (none: nothing) and leaves it empty at its start.
VYStatus ClearMovieSelection(Movie movie);
// Replaces the selection with the whole source movie and selects what was pasted.
VYStatus PasteMovieSelection(Movie movie, Movie src);
// The source movie's tracks added beside the movie's at the selection's start, scaled to last as
// long as the selection when it is not empty; the added stretch becomes the selection.
VYStatus AddMovieSelection(Movie movie, Movie src);

// PasteHandleIntoMovie flags.
inline constexpr SInt32 kPasteInParallel = 1;            // add beside, rather than insert
inline constexpr SInt32 kShowUserSettingsDialog = 2;     // the importer's settings (headless: none)
// A handle of the type ('moov': a movie in its flattened form, as PutMovieIntoHandle makes it) into
// the movie's selection: made a movie and pasted or added, or for any other type given to the movie
// importer (`userComponent`, else the first 'eat ' component of that subtype that takes handles),
// which imports it into the movie at the selection's start with new tracks; unless in parallel, the
// movie's other tracks move on by what it added. kErrCantFindHandler when no importer takes the type.
VYStatus PasteHandleIntoMovie(Handle h, OSType handleType, Movie movie, SInt32 flags, ComponentInstance userComponent);

// The movie's range (one track, or all with null) in a handle of the type: 'moov' a movie of the
// range in its flattened form; any other type through the movie exporter (`userComponent`, else the
// first 'spit' component of that subtype that exports to handles, flag 0x8), which writes into the
// handle. kErrCantFindHandler when no exporter makes the type.
inline constexpr UInt32 kMovieExportToHandles = 0x8;
VYStatus PutMovieIntoTypedHandle(Movie movie, Track targetTrack, OSType handleType, Handle publicMovie,
                                 TimeValue start, TimeValue duration, SInt32 flags, ComponentInstance userComponent);
