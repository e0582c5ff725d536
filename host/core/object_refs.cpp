/*
 * Keeps each thread's movie error and, separately, a record of where a read failed, which several
 * notes may fill in until it is cleared.
 */
#include "host/core/object_refs.h"

#include <cstdarg>
#include <cstdio>

namespace {
thread_local VYStatus tMoviesError = 0;
thread_local bool tPlaceRecorded = false;
thread_local VYMovieErrorPlace tPlace;
}  // namespace

VYStatus GetMoviesError() {
    return tMoviesError;
}
void SetMoviesError(VYStatus err) {
    tMoviesError = err;
}

void VYClearMovieErrorPlace() {
    tPlaceRecorded = false;
    tPlace = VYMovieErrorPlace{};
}

void VYNoteMovieErrorPlace(OSType atom, UInt32 entry, const char* meaning, ...) {
    // A place holding only a track does not count, so the atom can still be added to it.
    if (tPlaceRecorded && (tPlace.atom || tPlace.meaning[0])) return;
    tPlaceRecorded = true;
    tPlace.atom = atom;
    tPlace.entry = entry;
    tPlace.meaning[0] = 0;
    if (meaning) {
        va_list args;
        va_start(args, meaning);
        std::vsnprintf(tPlace.meaning, sizeof tPlace.meaning, meaning, args);
        va_end(args);
    }
}

void VYNoteMovieErrorTrack(UInt32 trackID, UInt32 trackIndex) {
    tPlaceRecorded = true;
    // Zero means not yet known, and each field is filled once: (0, 2) then (7, 3) leaves ID 7,
    // index 2.
    if (!tPlace.trackID) tPlace.trackID = trackID;
    if (!tPlace.trackIndex) tPlace.trackIndex = trackIndex;
}

bool VYGetMovieErrorPlace(VYMovieErrorPlace* place) {
    if (!tPlaceRecorded) return false;
    if (place) *place = tPlace;
    return true;
}
