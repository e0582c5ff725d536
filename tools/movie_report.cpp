#include "tools/movie_report.h"

#include <cstdio>

#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/net/net_policy.h"
#include "tools/file_kind.h"

std::string MovieFailureText(VYStatus err) {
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

std::string StatusText(VYStatus err) {
    return std::to_string(err) + " (" + StatusName(err) + ")";
}

std::string CodecStatusText(VYStatus err) {
    // The video decoders answer -1 for data that holds no picture they can read.
    if (err == -1) return "-1 (no picture start code, or stream content the decoder cannot read)";
    return StatusText(err);
}

Movie ToolOpenMovie(const char* command, const std::string& path, SInt32 flags) {
    if (VYParseNetworkURL(path, nullptr)) {
        // A movie file on the network, read through the network data handler.
        Movie movie = nullptr;
        if (VYStatus err = VYNewMovieFromURL(&movie, path.c_str(), flags)) {
            const std::string shown = VYNetworkURLForLog(path);
            const std::string why = err == kErrNoDataHandler
                                        ? "network access to its host is not allowed (see --allow-network)"
                                        : MovieFailureText(err);
            std::fprintf(stderr, "vistrel %s: %s: %s\n", command, shown.c_str(), why.c_str());
            return nullptr;
        }
        return movie;
    }
    const ToolFileKind kind = ToolIdentifyFile(path);
    // A still image or a folder is no movie; any other file may be one an importer reads by its name.
    if (kind.cls == ToolFileClass::kStill || kind.cls == ToolFileClass::kDirectory ||
        kind.cls == ToolFileClass::kMissing) {
        std::fprintf(stderr, "vistrel %s: %s: %s\n", command, path.c_str(), ToolNotAMovieText(kind).c_str());
        return nullptr;
    }
    Movie movie = nullptr;
    if (VYStatus err = VYNewMovieFromPath(&movie, path.c_str(), flags)) {
        // Bytes that hold no atoms are named by what they are not; a movie says where it failed.
        // A file an importer takes by its name says what the importer answered.
        // What was refused, when the code that refused it said (the words say it better than the
        // status's name, which may be a general one).
        const std::string refused = VYTakeRefusal(err);
        const std::string why = !refused.empty()                    ? refused + ": " + std::to_string(err)
                                : kind.cls == ToolFileClass::kMovie ? MovieFailureText(err)
                                : VYFindMovieImporterForName(path.c_str())
                                    ? "its movie importer failed: " + StatusText(err)
                                    : ToolNotAMovieText(kind);
        std::fprintf(stderr, "vistrel %s: %s: %s\n", command, path.c_str(), why.c_str());
        return nullptr;
    }
    return movie;
}

bool ToolRefuseUnreadableInput(const char* command, const std::string& path) {
    const std::string why = ToolUnreadableInputText(ToolIdentifyFile(path));
    if (why.empty()) return false;
    std::fprintf(stderr, "vistrel %s: %s: %s\n", command, path.c_str(), why.c_str());
    return true;
}
