// The movie of an open movie file, read through the file's path.
#include <cstring>

#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "host/movies/movie_file.h"

// Turns the open file's reference back into a path and reads the movie from that path: the
// reference gives folder and name, these an FSSpec, then an FSRef, then the path. The first step
// that fails ends the call with its own error.
VYStatus NewMovieFromFile(Movie* movie, SInt16 resRefNum, SInt16* resId, StringPtr resName, SInt16 newMovieFlags,
                          Boolean* dataRefWasChanged) {
    if (!movie) return kErrParam;
    *movie = nullptr;
    if (resName) resName[0] = 0;
    if (dataRefWasChanged) *dataRefWasChanged = false;
    // The open file's folder and name, then its path.
    Str255 name{};
    FCBPBRec pb{};
    pb.ioNamePtr = name;
    pb.ioRefNum = resRefNum;
    if (VYStatus err = PBGetFCBInfoSync(&pb)) return err;
    FSSpec spec{};
    if (VYStatus err = FSMakeFSSpec(pb.ioFCBVRefNum, pb.ioFCBParID, name, &spec)) return err;
    FSRef ref{};
    if (VYStatus err = FSpMakeFSRef(&spec, &ref)) return err;
    UInt8 path[4096];
    if (VYStatus err = FSRefMakePath(&ref, path, sizeof path)) return err;
    if (VYStatus err = VYNewMovieFromPath(movie, reinterpret_cast<const char*>(path), newMovieFlags)) return err;
    // Set only once the movie is read, so a failed call leaves *resId as the caller had it.
    if (resId) *resId = -1;
    return kErrNone;
}
