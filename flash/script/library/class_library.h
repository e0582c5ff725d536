// The built-in class library: a small movie of our own (library.asm, assembled by
// scripts/gen_flash_library.py into library_movie.inc, zlib-compressed) whose one frame of actions
// defines the global functions and classes on the library timeline's object, the global object.
#pragma once

#include <cstdint>

namespace flash {

class SPlayer;
class ScriptPlayer;

// The compressed movie and the length its header states.
extern const unsigned char kVYLibraryMovie[];
extern const uint32_t kVYLibraryMovieSize;
extern const uint32_t kVYLibraryMovieLength;

// Inflates the movie (stopping at the end of the stream or when its stated length is out) and,
// when that worked, runs its first frame on library with the loading-library flag set. Nothing
// is defined when the decompressor cannot be opened or the stream is damaged.
void LoadClassLibrary(SPlayer* player, ScriptPlayer* library);

}  // namespace flash
