// The tags that may follow the audio frames: ID3v1 (with a Lyrics3 tag before it), an ID3v2
// tag found by its footer, APE and MusicMatch. Each scan reads the bytes before an end
// position and gives the size of the tag that ends there (0: none); ID3v1 text becomes user
// data of the movie. ProcessTrailingTags peels them all off the importer's audio data.
#pragma once

#include "audio/mp3/mp3_import_globals.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"

inline constexpr SInt32 kID3v1TagSize = 128;
inline constexpr SInt32 kID3v1WithLyricsEndSize = 143;  // the tag and the 15 bytes before it
inline constexpr SInt32 kLyrics3SearchSize = 5100;
inline constexpr SInt32 kAPETagFooterSize = 32;
inline constexpr SInt32 kMusicMatchFooterSize = 68;

// ID3v1, with Lyrics3 v1 ("LYRICSEND") or v2 ("LYRICS200") before it. Its title, artist,
// album, year, comment and track become user-data text of the movie (the track prefixed with
// the importer's string `stringListID`, 1). A null movie only measures.
VYStatus ScanID3v1Tag(ComponentInstance importer, SInt16 stringListID, Movie movie, DataHandler dh,
                   const SInt64* endPosition, SInt32* tagSize);
// An APE tag by its footer: its size, and its header's 32 bytes when it has one. A size below
// the footer's own 32 bytes is no tag.
VYStatus ScanAPETag(Movie movie, DataHandler dh, const SInt64* endPosition, SInt32* tagSize);
// A MusicMatch tag by its 68-byte footer.
VYStatus ScanMusicMatchTag(ComponentInstance importer, SInt16 stringListID, Movie movie, DataHandler dh,
                        const SInt64* endPosition, SInt32* tagSize);

// From the end of the audio data (audioStart + dataSize), in passes: ID3v1 (with Lyrics3), an
// ID3v2 footer (whose tag is read for annotations), APE, MusicMatch, each pass skipping the
// kind the pass before found; every tag found shrinks dataSize. A tag larger than the data
// left before it is no tag.
VYStatus ProcessTrailingTags(MovieImportGlobalsRecord* globals, Movie movie);
