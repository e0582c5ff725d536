// vistrel text FILE [--track ID] --find TEXT [--backward] [--wrap] [--case]: every match of a text in
// a text track, in turn, through the text media handler's search, each search stepping on from the
// match before it.
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {

const ToolSyntax kSyntax{
    "text",
    {"FILE [--track ID] --find TEXT [--backward] [--wrap] [--case]"},
    "find a text in a movie's text track",
    {
        {"track", "ID", "the text track of that ID (default: the first text track)"},
        {"find", "TEXT", "the text to find (UTF-8)"},
        {"backward", nullptr, "search from the end toward the start"},
        {"wrap", nullptr, "go on past the track's end (or start) from the other end, once round"},
        {"case", nullptr, "upper and lower case differ (by default they match each other)"},
    },
    "Each match is a line: the time of the sample it is in and that sample's duration, in seconds and in "
    "units of the movie's time scale, and the match's offset in the sample's text (UTF-16 code units). A "
    "file that is not a movie, a track that is not a text track, or a search that fails prints one line "
    "with the cause and the status and exits 1.\n"};

constexpr SInt16 kFindFromStart = 0x01, kFindCase = 0x02, kFindBackwards = 0x04, kFindWrap = 0x08,
                 kFindOffset = 0x10;

Track TextTrack(Movie movie, long long id) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
        if (type != kTextMediaType) continue;
        if (id < 0 || static_cast<long long>(GetTrackID(t)) == id) return t;
    }
    return nullptr;
}

int runText(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one FILE");
    if (!args.Has("find") || args.Value("find").empty()) return ToolUsageError(kSyntax, "--find TEXT is needed");
    long long id = -1;
    if (!args.Integer("track", 1, 0xFFFFFFFFLL, -1, &id)) return ToolUsageError(kSyntax, args.Error());
    const std::string& path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel text: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    Movie movie = ToolOpenMovie("text", path);
    if (!movie) return 1;
    int status = 0;
    Track track = TextTrack(movie, id);
    ComponentInstance handler = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    if (!handler) {
        std::fprintf(stderr, "vistrel text: %s: %s\n", path.c_str(),
                     id < 0 ? "no text track" : ("track " + std::to_string(id) + " is not a text track").c_str());
        DisposeMovie(movie);
        return 1;
    }
    BKStringRef pattern = BKStringCreateWithCString(nullptr, args.Value("find").c_str(), kBKStringEncodingUTF8);
    const bool backward = args.Has("backward");
    SInt16 flags = static_cast<SInt16>((backward ? kFindBackwards : 0) | (args.Has("wrap") ? kFindWrap : 0) |
                                       (args.Has("case") ? kFindCase : 0));
    const VYTimeScale scale = GetMovieTimeScale(movie);
    TimeValue start = backward ? GetTrackDuration(track) : 0;
    SInt32 offset = 0;
    SInt16 step = kFindFromStart;
    std::vector<std::pair<TimeValue, SInt32>> seen;
    // Every search answers a new match or none; a wrapped search comes round to the first again.
    const SInt64 limit = SInt64{GetMediaSampleCount(GetTrackMedia(track))} * 0x10000 + 1;
    for (SInt64 n = 0; n < limit; ++n) {
        TimeValue found = -1, duration = -1;
        SInt32 at = offset;
        const VYStatus err =
            TextMediaFindNextTextBKString(handler, pattern, static_cast<SInt16>(flags | step), start, &found, &duration, &at);
        if (err != kErrNone) {
            std::fprintf(stderr, "vistrel text: %s: the search failed: %d (%s)\n", path.c_str(), err, StatusName(err));
            status = 1;
            break;
        }
        if (found < 0) break;
        const std::pair<TimeValue, SInt32> match{found, at};
        bool again = false;
        for (const auto& s : seen) again = again || s == match;
        if (again) break;
        seen.push_back(match);
        std::printf("%.6f %.6f %d %d %d\n", static_cast<double>(found) / scale, static_cast<double>(duration) / scale,
                    static_cast<int>(found), static_cast<int>(duration), static_cast<int>(at));
        // On from the match: forward past its first character; backward before it.
        start = found;
        step = kFindOffset;
        offset = backward ? at : at + 1;
        if (backward && at == 0) {
            step = 0;  // nothing before it in this sample: the samples before
            offset = 0;
        }
    }
    BKRelease(pattern);
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runText});

}  // namespace
