// What the tools say about a movie that failed: where the failure arose, when the readers
// could tell (the track, the atom and its table entry), and what the status means there.
#pragma once

#include <string>

#include "host/core/types.h"
#include "host/movies/movies.h"

// "track 1: 'stts': no time-to-sample entries beside 50 sample sizes: -2010", or, when the
// readers recorded no meaning, the status with its name: "-2002 (malformed atom)".
std::string MovieFailureText(VYStatus err);

// A status as the tools print it: its number and its name, "-8969 (codec bad data)".
std::string StatusText(VYStatus err);
// A status a decompressor or compressor answered, with the words it has there ("-1 (no picture start
// code, ...)", where the host's -1 is a full queue).
std::string CodecStatusText(VYStatus err);

// Opens the movie FILE for the command "vistrel COMMAND", or says on standard error why it cannot
// ("vistrel probe: a.png: a PNG image, not a movie: vistrel decode draws it: -2048 (...)"; a file that
// may be a movie with MovieFailureText) and answers null. FLAGS are VYNewMovieFromPath's.
Movie ToolOpenMovie(const char* command, const std::string& path, SInt32 flags = 0);

// Says on standard error why the command cannot read FILE at all, in the words every command uses
// ("vistrel xml: FILE: no such file or directory: -43 (file not found)"; a folder, an empty file),
// and answers true; false when the file can be read and holds bytes.
bool ToolRefuseUnreadableInput(const char* command, const std::string& path);
