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
// Only media whose data references are self references (the movie's own file, its default data
// reference) can be flattened: a movie with media elsewhere is refused with kErrUnimplemented before
// anything is written.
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
