// Movie files: reading a movie from its 'moov' atom, and writing one back.
//
// A movie file is a sequence of top-level atoms ('ftyp', 'wide', 'mdat', 'free', 'moov',
// ...); the first 'moov' among them is the movie, wherever it lies (MPEG-4 writers put it
// before the media data, movie writers usually after). Inside it the reader takes 'mvhd',
// 'trak' ('tkhd', 'edts'/'elst', 'mdia' with 'mdhd', 'hdlr' and 'minf', 'udta') and 'udta'
// in their version 0 and 1 forms; 64-bit atom sizes are accepted. The media information
// atom ('minf') is kept whole for the media's handler, and every atom the reader does not
// interpret is kept in place, so that writing the movie back gives the same atoms.
//
// Nothing in the file is trusted: a size, count or version that does not fit gives
// kErrBadPublicMovieAtom and no movie; no read leaves the file.
#pragma once

#include "host/atoms/atom_cursor.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/files/file_manager.h"
#include "host/movies/movies.h"

// Largest 'moov' atom the reader will load (the movie is read into memory whole).
inline constexpr uint64_t kMaxMovieAtomSize = 512ull << 20;

// Reads the movie of a whole file (or file image) given as a source. kErrNoMovieFound when
// the top level holds no 'moov'.
VYStatus VYNewMovieFromAtomSource(Movie* movie, const AtomSource& source, SInt32 flags);
// Reads a movie file. The movie's default data reference becomes the file's URL.
VYStatus VYNewMovieFromPath(Movie* movie, const char* path, SInt32 flags);
// Reads a movie file at a network URL through the network data handler (the network policy must
// allow its host). The movie's default data reference becomes the URL; its security policy follows
// references that leave the URL only when following data references is on.
VYStatus VYNewMovieFromURL(Movie* movie, const char* url, SInt32 flags);
// Reads a movie from a handle that holds a 'moov' atom (or a whole file image).
VYStatus NewMovieFromHandle(Movie* movie, Handle h, SInt16 flags, Boolean* dataRefWasChanged);

// The movie of a movie file opened with OpenMovieFile (below), read as VYNewMovieFromPath reads it,
// with the flags given: the movie is in the file's data, so *resId (may be null) receives -1; resName
// and *dataRefWasChanged (may be null) are cleared.
VYStatus NewMovieFromFile(Movie* movie, SInt16 resRefNum, SInt16* resId, StringPtr resName, SInt16 newMovieFlags,
                          Boolean* dataRefWasChanged);

// Writes the movie as one 'moov' atom, replacing the handle's contents.
VYStatus PutMovieIntoHandle(Movie movie, Handle h);
// A new movie of the same tracks, edits and media as `movie` (its stored form read back), with the
// same default data reference, so that media in the movie's own file are found from the copy too.
VYStatus VYDuplicateMovie(Movie movie, Movie* copy);
// Writes the movie into a movie file: the new 'moov' is appended after the last atom, then
// every older top-level 'moov' becomes a 'free' atom, so that media data never moves and the
// file holds a complete movie at every step. A missing file is created holding just the
// 'moov'; a file whose top level cannot be read is refused and left as it was.
VYStatus VYPutMovieIntoFile(Movie movie, const char* path);

// The 'url ' data reference for a file path ("file://" + absolute path, percent-escaped,
// NUL-terminated), in a new handle.
VYStatus VYNewFileURLDataRef(const char* path, Handle* dataRef);

// ---- Movie files by FSSpec ----
//
// A movie file opened by FSSpec is a file-layer reference (host/files/file_layer.h).
// The movie is kept in the file's data fork: this host makes no resource forks, so a movie added
// under a resource id is written to the data fork as well and answered with that id.

// The FSSpec's path (its parent folder's path and its name).
std::string VYFSSpecPath(const FSSpec* spec);
// Opens the file (permission as the file layer's: 1 read, 2 or 3 read and write). kErrFileNotFound
// when it does not exist.
VYStatus OpenMovieFile(const FSSpec* file, SInt16* resRefNum, SInt8 permission);
// Create options of CreateMovieFile's flags; 0x80000000 replaces an existing file, otherwise an
// existing file is kept.
inline constexpr SInt32 kCreateMovieFileDeleteCurFile = static_cast<SInt32>(0x80000000u);
inline constexpr SInt32 kCreateMovieFileDontCreateMovie = 0x40000000;
inline constexpr SInt32 kCreateMovieFileDontOpenFile = 0x20000000;
inline constexpr SInt32 kCreateMovieFileDontCreateResFile = 0x10000000;
// Creates the file with the type 'MooV' and the creator. Unless the flags say not to, opens it
// (resRefNum, may be null otherwise) and makes a new movie (newMovie, may be null otherwise) whose
// default data reference is the file.
VYStatus CreateMovieFile(const FSSpec* file, OSType creator, SInt16 scriptTag, SInt32 flags, SInt16* resRefNum,
                         Movie* newMovie);
VYStatus CloseMovieFile(SInt16 resRefNum);
// Stores the movie in the open file (resId -1 or any id: the data fork, as VYPutMovieIntoFile does;
// *resId keeps the id asked, 128 for 0). The media's data references that name the file become self
// references first, so the samples are taken from the movie's own file.
VYStatus AddMovieResource(Movie movie, SInt16 resRefNum, SInt16* resId, ConstStringPtr resName);
// Adds a data reference to the media (a copy); *index (may be null) receives its 1-based index.
VYStatus AddMediaDataRef(Media media, SInt16* index, Handle dataRef, OSType dataRefType);
