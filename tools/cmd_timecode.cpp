// vistrel timecode FILE [--track ID]: the time-code track's definition and source name, then the
// time code of each frame of the track that refers to it, in display order.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/timecode_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {

// runTimecode takes the definition once, from time 0 of the time-code track, and formats the text
// of every frame with it. The frames come from the tracks that refer to that track, in track order
// and by time within a track, so the listing is grouped by referring track.
const ToolSyntax kSyntax{
    "timecode",
    {"FILE [--track ID]"},
    "show a time-code track's definition and source, and the time code of each frame that uses it",
    {{"track", "ID", "the time-code track of that track ID (default: the first time-code track)"}},
    "Each line gives the referring track's ID, the frame's time in the movie's time scale and in "
    "seconds, the time-code frame number and its text (';' before the frames under drop frame)."};

// Gives back 1, so that a caller can report and leave in one return statement.
int fail(const char* path, const char* what, VYStatus err) {
    std::fprintf(stderr, "vistrel timecode: %s: %s: %d (%s)\n", path, what, err, StatusName(err));
    return 1;
}

// The source's name: the 'name' item of the source reference (u16 length, u16 language, text).
std::string SourceName(UserData source) {
    if (!source) return {};
    Handle h = NewHandle(0);
    std::string name;
    // The item must hold at least its 4-byte head, the length and the language, before the length
    // can be read.
    if (h && GetUserData(source, h, FourCC("name"), 1) == kErrNone && GetHandleSize(h) >= 4) {
        const size_t length = LoadBE16(*h);
        const size_t have = static_cast<size_t>(GetHandleSize(h)) - 4;
        // The stored length is capped by the bytes that are there: an item of 10 bytes that claims
        // 20 gives a name of 6.
        name.assign(*h + 4, length < have ? length : have);
    }
    DisposeHandle(h);
    return name;
}

int runTimecode(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    long long wanted = 0;
    // 0 stands for no --track, as an ID that is typed starts at 1. The upper limit keeps the later
    // cast to SInt32 exact.
    if (!args.Integer("track", 1, INT32_MAX, 0, &wanted)) return ToolUsageError(kSyntax, args.Error());
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail(path.c_str(), "cannot start the host", err);
    Movie movie = ToolOpenMovie("timecode", path);
    if (!movie) return 1;
    // Disposes of the movie on every return below, including those inside the loops. The tracks,
    // media and handler used here belong to the movie and must not be used after it.
    struct Closer {
        Movie m;
        ~Closer() { DisposeMovie(m); }
    } closer{movie};

    Track tc = wanted ? GetMovieTrack(movie, static_cast<SInt32>(wanted)) : GetMovieIndTrackType(movie, 1, FourCC("tmcd"));
    OSType mediaType = 0;
    // GetMovieTrack can answer a track of any type for a typed ID, so the media type is checked
    // before its handler is asked for time codes.
    if (tc) GetMediaHandlerDescription(GetTrackMedia(tc), &mediaType, nullptr, nullptr);
    if (!tc || mediaType != FourCC("tmcd")) {
        if (wanted)
            std::fprintf(stderr, "vistrel timecode: %s: track %lld is not a time-code track\n", path.c_str(), wanted);
        else
            std::fprintf(stderr, "vistrel timecode: %s: the movie has no time-code track\n", path.c_str());
        return 1;
    }
    ComponentInstance h = GetMediaHandler(GetTrackMedia(tc));
    if (!h) return fail(path.c_str(), "no handler for the time-code media", kErrCantFindHandler);

    TimeCodeDef def{};
    UserData source = nullptr;
    SInt32 first = 0;
    // Fills def, which serves the whole listing, and hands over source, which is disposed of below
    // once SourceName has copied the name out.
    if (VYStatus err = TCGetTimeCodeAtTime(h, 0, &first, &def, nullptr, &source))
        return fail(path.c_str(), "time code at the start", err);
    const UInt32 flags = TimeCodeDefFlags(def);
    std::printf("track %d: %u frames a second%s%s%s%s, time scale %u, frame duration %u\n", GetTrackID(tc),
                def.framesPerSecond, flags & kTimeCodeDropFrame ? ", drop frame" : "",
                flags & kTimeCode24HourMax ? ", 24-hour" : "", flags & kTimeCodeNegativeTimesOK ? ", negative times" : "",
                flags & kTimeCodeCounter ? ", counter" : "", TimeCodeDefTimeScale(def),
                TimeCodeDefFrameDuration(def));
    const std::string name = SourceName(source);
    DisposeUserData(source);
    std::printf("source: %s\n", name.empty() ? "none" : name.c_str());

    // The frames of each track that refers to this one.
    const VYTimeScale scale = GetMovieTimeScale(movie);
    std::printf("track\ttime\tseconds\tframe\ttimecode\n");
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        bool refers = false;
        // Reference indexes run from 1. A track may have several time-code references, and one to
        // this track is enough, so the answers are or-ed together.
        for (SInt32 k = 1, c = GetTrackReferenceCount(t, FourCC("tmcd")); k <= c; ++k)
            refers |= GetTrackReference(t, FourCC("tmcd"), k) == tc;
        if (!refers) continue;
        TimeValue64 at = 0;
        SInt16 edge = kNextTimeMediaSample | kNextTimeEdgeOK;
        for (;;) {
            TimeValue64 next = -1;
            // 0x10000 is a rate of 1.0 in 16.16 fixed point, so the search goes forward. A time
            // still below 0 afterwards means that no frame is left.
            if (VYStatus err = GetTrackNextInterestingTime(t, edge, at, 0x10000, &next, nullptr))
                return fail(path.c_str(), "next frame", err);
            if (next < 0) break;
            edge = kNextTimeMediaSample;
            at = next;
            // The time is mapped through the edits of the time-code track, not of the track that
            // shows the frame, because the code is looked up in the time-code media.
            const TimeValue media = TrackTimeToMediaTime(static_cast<TimeValue>(next), tc);
            SInt32 frame = 0;
            TimeCodeRecord record{};
            if (VYStatus err = TCGetTimeCodeAtTime(h, media, &frame, nullptr, &record, nullptr))
                return fail(path.c_str(), "time code of a frame", err);
            Str255 text{};
            if (VYStatus err = TCTimeCodeToString(h, &def, &record, text))
                return fail(path.c_str(), "time code text", err);
            // The first byte of a Str255 is its length and the characters follow it. One leading
            // space is then dropped from the label.
            std::string label(reinterpret_cast<const char*>(text + 1), text[0]);
            if (!label.empty() && label[0] == ' ') label.erase(0, 1);
            std::printf("%d\t%" PRId64 "\t%.6f\t%d\t%s\n", GetTrackID(t), static_cast<int64_t>(next),
                        scale > 0 ? static_cast<double>(next) / scale : 0.0, frame, label.c_str());
        }
    }
    // Standard output is buffered, so a full disk may show only here; without this check a cut
    // listing would still exit 0.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel timecode: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Stands after kSyntax, whose address it is given, so that the syntax is initialised first.
const ToolCommandRegistrar reg({&kSyntax, runTimecode});
}  // namespace
