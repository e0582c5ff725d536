// What kind of file a path names, from its first bytes (and, for the formats that have no
// signature, its name): one table for every command, so that a still image goes to the decoder that
// reads it and a file that is not a movie is named by what it is.
#pragma once

#include <string>

#include "host/core/types.h"

enum class ToolStill {
    kNone,
    kJPEG,
    kBMP,
    kGIF,
    kPNG,
    kTIFF,
    kJPEG2000,
    kSGI,
    kPhotoshop,
    kTarga,    // by its .tga name
    kPicture,  // by its .pict or .pct name
    kPaint,    // by its .mac or .pnt name
    kFLI,      // an FLI or FLC animation
};

enum class ToolFileClass {
    kMissing,     // no such file (or it cannot be read)
    kDirectory,   // a folder, not a file
    kMovie,       // atoms at the top of the file, as a movie file has
    kStill,       // an image file vistrel decode reads (still names which)
    kImportable,  // a file a movie importer reads (MP3 and PureVoice sound)
    kOther,       // a kind the tool knows but reads no movie from (WAVE, AIFF, text, ...)
    kUnknown,     // nothing the tool recognises
};

struct ToolFileKind {
    ToolFileClass cls = ToolFileClass::kUnknown;
    ToolStill still = ToolStill::kNone;
    std::string name;   // "a PNG image", "a WAVE sound file", "text", "an empty file"; empty for kUnknown
    std::string error;  // for kMissing: why the file cannot be read ("no such file or directory")
    int errnoValue = 0;  // for kMissing: the system's reason, which picks the status
};

ToolFileKind ToolIdentifyFile(const std::string& path);

// The status a command fails with for a file that is not a movie: -43 for a missing file, -54 for
// one it may not read, -1302 for a folder, -39 for an empty file, -2003 for a sound file no importer
// takes by its name, -2048 for anything else that holds no movie; 0 when the file may be a movie.
VYStatus ToolNotAMovieStatus(const ToolFileKind& kind);

// What the commands that read movies say of a file that is not one, after "vistrel CMD: FILE: ":
// "a PNG image, not a movie: vistrel decode draws it: -2048 (no movie atom in the file)", always
// ending in the status; empty when the file may be a movie.
std::string ToolNotAMovieText(const ToolFileKind& kind);

// What every command says of an input it cannot read at all, whatever kind of file it expects:
// "no such file or directory: -43 (file not found)", "is a directory: -1302 (...)", "an empty file:
// -39 (end of file (short read))"; empty when the file can be read and holds bytes.
std::string ToolUnreadableInputText(const ToolFileKind& kind);
