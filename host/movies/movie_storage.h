// Movie storage: a movie file a client makes, named by a data reference and written through the
// data handler for it.
//
// A client makes a movie file in three steps:
// 1. CreateMovieStorage creates the file, opens it for writing and starts its media data: a 'wide'
//    atom and the header of an 'mdat' atom (16 bytes) at the file's end. The new movie's default
//    data reference is the storage's.
// 2. Media whose data reference is the storage's (NewTrackMedia with that reference) take their
//    samples between BeginMediaEdits and EndMediaEdits: AddMediaSample appends each sample's bytes
//    to the file, inside the 'mdat'.
// 3. AddMovieToStorage closes the 'mdat' (a 32-bit size after the 'wide' atom, or, past 4 GB, one
//    atom with a 64-bit size over both headers), makes the media's references to the storage self
//    references (the file then names no path of its own) and appends the movie atom. Added again,
//    the movie atom is appended anew and the one before becomes a 'free' atom. CloseMovieStorage
//    then closes the file; a storage closed without a movie still ends its 'mdat'.
//
// Each call sets the movie error (GetMoviesError) to its status.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/movies.h"

// Flags of CreateMovieStorage.
inline constexpr UInt32 kCreateMovieStorageDeleteCurrent = 0x80000000u;  // replace a file there
inline constexpr UInt32 kCreateMovieStorageNoMovie = 0x40000000u;        // make no movie
inline constexpr UInt32 kCreateMovieStorageDontOpen = 0x20000000u;       // create the file alone
inline constexpr UInt32 kCreateMovieStorageNoResourceFork = 0x10000000u;

// Creates the storage the reference names and, unless kCreateMovieStorageNoMovie, an empty movie
// (*newMovie) whose default data reference it is. A file already there is replaced with
// kCreateMovieStorageDeleteCurrent, else kept: the media data then start after its bytes. Unless
// kCreateMovieStorageDontOpen, *outDataHandler is the storage's data handler, open for writing, for
// AddMovieToStorage and CloseMovieStorage. creator 0 is the system's own; the script code is not
// used. kErrNoDataHandler when no data handler can write the reference.
VYStatus CreateMovieStorage(Handle dataRef, OSType dataRefType, OSType creator, SInt16 scriptTag,
                         UInt32 createMovieFileFlags, DataHandler* outDataHandler, Movie* newMovie);
// Opens existing storage: for reading (flags kDataHCanRead) or for reading and writing (with
// kDataHCanWrite), to store a movie in it with AddMovieToStorage.
VYStatus OpenMovieStorage(Handle dataRef, OSType dataRefType, SInt32 flags, DataHandler* outDataHandler);
// Stores the movie in the storage, as described above.
VYStatus AddMovieToStorage(Movie movie, DataHandler dh);
// Closes the storage (ending its 'mdat' when no movie was added) and its data handler.
VYStatus CloseMovieStorage(DataHandler dh);
// A client that writes its own file head through a data handler it opened itself tells the
// storage where the 'wide' atom before its open 'mdat' header (size 0) lies, so that
// AddMovieToStorage ends that 'mdat' as it ends its own. VYForgetMovieStorage drops what is known of
// the handler without closing it (the client closes it).
VYStatus VYSetMovieStorageMediaData(DataHandler dh, SInt64 wideAtomOffset);
void VYForgetMovieStorage(DataHandler dh);
// Deletes the storage the reference names.
VYStatus DeleteMovieStorage(Handle dataRef, OSType dataRefType);
