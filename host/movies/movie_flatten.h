// Flattening: a movie whose media data lie in its own file written anew into one self-contained
// movie file, its samples in one 'mdat' and its movie atom before or after them.
//
// The media data are copied as they lie, in the order of the file, so that an interleaved movie
// stays interleaved; every chunk offset of the movie atom is moved to the new place of its bytes.
// Chunk offsets become 64-bit ('co64') when the new file outgrows 32 bits, and the 'mdat' then has a
// 64-bit size. With kFlattenCompressMovieResource the movie atom is stored compressed: a 'moov' that
// holds a 'cmov' of the compressor's type ('dcom', 'zlib') and the compressed atom ('cmvd'), which the
// host's movie reader opens through the matching data decompressor.
//
// Every sample's bytes come along, whatever data reference holds them: the 'mdat' payloads of the
// movie's own file and of other movie files, and the whole of any other source a data handler
// reads (a handle or pointer in memory, a sound file referenced in place). A media whose data lay
// elsewhere than the own file names the new file itself in all its references. A movie made in
// memory, without a default data reference, flattens so too. A reference the movie's security
// policy does not follow is refused (kErrPermission) before anything is written.
#pragma once

#include "host/core/types.h"
#include "host/movies/movies.h"

// Flags of FlattenMovieDataToDataRef.
inline constexpr SInt32 kFlattenAddMovieToDataFork = 0x1;      // always so on this host: no resource forks
inline constexpr SInt32 kFlattenCompressMovieResource = 0x20;  // the movie atom as a 'cmov'
inline constexpr SInt32 kFlattenForceMovieResourceBeforeMovieData = 0x40;

// Writes the flattened movie to the reference (creating the file; a file already there is kept and
// the flattened movie follows its bytes, as movie storage does) and answers it opened from there, or
// null with the movie error (GetMoviesError) set. createMovieFileFlags are CreateMovieStorage's
// (kCreateMovieStorageDeleteCurrent replaces a file there). The movie's progress procedure, when it
// has one (SetMovieProgressProc), sees open, updates and close with operation 1 (flatten); a
// non-zero answer cancels. On failure the file made is deleted.
Movie FlattenMovieDataToDataRef(Movie movie, SInt32 flattenFlags, Handle dataRef, OSType dataRefType, OSType creator,
                                SInt16 scriptTag, SInt32 createMovieFileFlags);

// ---- Flattening with a property callback ----
//
// FlattenMovieDataWithProc flattens as above and asks `proc` (property class 'flat') for what the
// file format wants; an ID the callback does not answer (any status) keeps the default:
// - 'ftyp' (value: a Handle*; the callback stores a new handle the flatten disposes): a file-type
//   box written first, before the movie atom or the media data.
// - 'frea' (UInt8): 1 puts the movie atom before the media data (as
//   kFlattenForceMovieResourceBeforeMovieData does).
// - 'cfml' (FlattenMovieAtomLength: the movie atom with its chunk offsets moved, and the length the
//   callback reports for it as it will be written): the media data are placed after that length.
//   Asked again whenever the chunk offsets change width ('co64').
// - 'cfma' (a Handle* to the movie atom): translated in place into the atom that is written; its
//   length must be the one 'cfml' reported (else kErrBadPublicMovieAtom). A translation's error
//   ends the flatten. With 'cfma' answered the movie atom is never compressed.
// - 'mftp', 'fcrt' (OSType): the file type stamped on the new file (default 'MooV') and its
//   creator (default the creator argument).
// - 'mfid' (TimeRecord): the interleave duration asked for; the media data keep the interleave of
//   the movie's own file, which the movie toolbox writes at half a second (0 asks for that).
// - 'mffd', 'mfrg', 'prld', 'mprt': fragmented output and preloading, not written by this host:
//   asked and not used.
// The size argument is a place for the size of the answer (may be null). With outMovie, the new file
// is opened as a movie there (the caller disposes it); without, it is only written. Statuses as for
// FlattenMovieDataToDataRef; on failure the file made is deleted.
using FlattenPropertyProcPtr = VYStatus (*)(OSType propClass, OSType propID, void* value, UInt32* size, void* refCon);
struct FlattenMovieAtomLength {
    Handle movieAtom;  // not the callback's to keep
    UInt32 length;     // written by the callback
};
inline constexpr OSType kFlattenPropertyClass = 0x666C6174;  // 'flat'
VYStatus FlattenMovieDataWithProc(Movie movie, SInt32 flattenFlags, Handle dataRef, OSType dataRefType, OSType creator,
                                  SInt16 scriptTag, SInt32 createMovieFileFlags, FlattenPropertyProcPtr proc,
                                  void* refCon, Movie* outMovie);
