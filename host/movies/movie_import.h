// Building movies through movie importers, and the toolbox calls importers build with.
//
// Importer glue. A file or data reference that holds no movie is taken through a movie
// importer ('eat ' component): the importer is chosen by the file name's extension (the
// component whose subtype is the extension in upper case, padded with spaces: "x.mp3" ->
// 'MP3 '), else by the MIME type the host's Internet configuration gives the extension
// (an importer whose MIME list, MovieImportGetMIMETypeList, holds it). The importer must
// accept the reference (MovieImportValidateDataRef, any non-zero answer); it then gets the
// new-movie flags (MovieImportSetNewMovieFlags) and imports into a new movie whose default
// data reference is the file. With kNewMovieAsyncOK in the flags the import is made with
// idle (kMovieImportWithIdle); when it answers kMovieImportResultNeedIdles the movie keeps
// the importer open and gives it time (MovieImportIdle) from TaskMovie, MoviesTask and the
// host idle loop until it reports kMovieImportResultComplete. GetMovieLoadState reports
// the importer's load state meanwhile.
//
// An importer that makes a movie of its own instead of adding tracks to the movie it is given
// (it reads the given movie only for settings such as its visual context) carries
// kVYMovieImportMakesOwnMovie in its registration's component flags. The glue calls it without
// kMovieImportCreateTrack, by MovieImportFile for a file (else MovieImportDataRef), with a
// scratch movie that is disposed afterwards, and the result is the movie the importer hands over
// during the import (VYMovieImportHandOverMovie); none handed over is kErrNoMovieFound. When it
// answers kMovieImportResultNeedIdles it stays open with its new movie and gets MovieImportIdle
// from the movie's tasks, after the movie's own import (if any) had its turn, until it reports
// kMovieImportResultComplete or an error.
//
// Tests and hosts without an idle loop can drive the import themselves with
// VYTaskMovieImport.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/atoms/sample_table_object.h"
#include "host/core/types.h"
#include "host/interfaces/movieimport_types.h"
#include "host/movies/movies.h"

inline constexpr SInt32 kNewMovieActive = 1;
inline constexpr SInt32 kNewMovieAsyncOK = 0x100;

// ---- Importer glue ----

// Registration flag of importers that make their own movie (see above).
inline constexpr UInt32 kVYMovieImportMakesOwnMovie = 0x01000000;
// Called by such an importer during an import: `made` is the movie importing into `movie` gave.
// The caller of the import owns it (the glue takes it; a direct caller of the import call
// keeps it). kErrParam for a movie that is not live.
VYStatus VYMovieImportHandOverMovie(Movie movie, Movie made);

// The importer component for a file name ('eat ' subtype from the extension, else by MIME
// type); null when none is registered.
Component VYFindMovieImporterForName(const char* fileName);
// Imports the reference into a new movie through `importer` (already chosen), as described
// above. The movie's default data reference becomes the reference. fileName (may be null)
// names the file the movie came from, for its security policy.
VYStatus VYNewMovieFromImporter(Movie* movie, Component importer, Handle dataRef, OSType dataRefType,
                             const char* ownFile, SInt32 flags);
// A movie from a data reference: a 'url ' reference to a file is read as a movie file, or,
// when the file holds no movie, through its importer. Other references are imported by
// the importer the reference's name gives.
VYStatus NewMovieFromDataRef(Movie* movie, SInt16 flags, SInt16* id, Handle dataRef, OSType dataRefType);
// Load state: kMovieLoadStateComplete for a movie without an import going on, else the
// importer's answer (kMovieLoadStatePlayable while it walks the file).
SInt32 GetMovieLoadState(Movie movie);
// How far (movie time) the movie's data are present: the importer's answer while an import goes
// on; else the movie's duration, cut at the first sample whose data lie past what a data handler
// that is not wholly local has so far (DataHGetAvailableFileSize). kErrInvalidMovie, kErrParam.
VYStatus GetMaxLoadedTimeInMovie(Movie movie, TimeValue* time);
// One idle step of the movie's import (nothing without one). TaskMovie calls it.
VYStatus VYTaskMovieImport(Movie movie);
// The importer instance of a movie whose import goes on (null otherwise).
ComponentInstance VYGetMovieImporter(Movie movie);

// ---- Media samples and edits, through the media's handler ----

// Adds `count` 64-bit sample references (the packed 22-byte records of media_types.h) with
// the description; *sampleTime receives the media time of the first. The media's duration
// grows by their durations.
VYStatus AddMediaSampleReferences64(Media media, Handle description, SInt32 count, void* references,
                                 TimeValue64* sampleTime);
VYStatus AddMediaSampleReference(Media media, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                              Handle description, SInt32 numberOfSamples, SInt16 sampleFlags,
                              TimeValue* sampleTime);
VYStatus AddMediaSample(Media media, Handle data, SInt32 inOffset, UInt32 size, TimeValue durationPerSample,
                     Handle description, SInt32 numberOfSamples, SInt16 sampleFlags, TimeValue* sampleTime);
// Adds entries firstEntry..lastEntry (1-based) of a mutable sample table, with the description,
// through the media's handler (MediaAddSampleTable); *decodeTime (may be null) receives the decode
// time of the first. The media's duration grows by the duration the handler added. kErrParam for
// no table or a range outside it; the handler's status otherwise.
VYStatus AddMediaSampleFromTable(Media media, Handle description, VYSampleTableRef table, SInt64 firstEntry,
                              SInt64 lastEntry, TimeValue64* decodeTime);
VYStatus BeginMediaEdits(Media media);
VYStatus EndMediaEdits(Media media);
VYStatus SetMediaPreferredChunkSize(Media media, SInt32 maxChunkSize);

// ---- Movie state importers use ----

// Private values by selector ('dbcs' while an importer adds to the movie in idle time).
VYStatus VYSetMoviePrivateInfo(Movie movie, OSType selector, SInt32 value);
SInt32 VYGetMoviePrivateInfo(Movie movie, OSType selector);  // 0 when never set
// The changed state: set by track and edit changes, cleared by ClearMovieChanged.
Boolean HasMovieChanged(Movie movie);
void ClearMovieChanged(Movie movie);
void VYSetMovieChanged(Movie movie, Boolean changed);
// The movie's active segment (movie time); start -1: the whole movie, the default.
void SetMovieActiveSegment(Movie movie, TimeValue startTime, TimeValue duration);
void GetMovieActiveSegment(Movie movie, TimeValue* startTime, TimeValue* duration);

// Wired actions sent to a movie (an atom container of 'actn' atoms) go to the host's hook
// until a controller handles them; without a hook they are accepted and dropped.
using VYMovieWiredActionHook = void (*)(Movie movie, SInt32 flags, VYAtomContainer actions, void* refCon);
void VYSetMovieWiredActionHook(VYMovieWiredActionHook hook, void* refCon);
VYStatus MovieExecuteWiredActions(Movie movie, SInt32 flags, VYAtomContainer actions);

// Volumes a host marks ejectable (removable media): a path at or under `mountPoint`.
// Bit 0 of a volume's extended attributes (VYGetVolumeExtendedAttributes) is set for them.
void VYSetVolumeEjectable(const char* mountPoint, Boolean ejectable);
VYStatus VYGetVolumeExtendedAttributes(const char* path, UInt32* attributes);
inline constexpr UInt32 kVolumeIsEjectable = 1;

// ---- Internal: the toolbox's own calls ----
struct MovieRecord;
void VYMovieImportWillDispose(MovieRecord* movie);
