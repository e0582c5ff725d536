#include "tools/movie_report.h"

#include <cstdio>

#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"

std::string MovieFailureText(OSErr err) {
    std::string out;
    VYMovieErrorPlace place;
    const bool known = VYGetMovieErrorPlace(&place);
    if (known && place.trackID) {
        out += "track ";
        out += std::to_string(place.trackID);
        out += ": ";
    } else if (known && place.trackIndex) {
        out += "'trak' ";
        out += std::to_string(place.trackIndex);
        out += " of the movie: ";
    }
    if (known && place.atom) {
        out += '\'';
        out += FourCCString(place.atom);
        out += '\'';
        if (place.entry) {
            out += " entry ";
            out += std::to_string(place.entry);
        }
        out += ": ";
    }
    char status[64];
    if (known && place.meaning[0]) {
        out += place.meaning;
        std::snprintf(status, sizeof status, ": %d", err);
    } else {
        std::snprintf(status, sizeof status, "%d (%s)", err, StatusName(err));
    }
    return out + status;
}
