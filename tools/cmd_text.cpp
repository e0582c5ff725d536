// vistrel text FILE [--track ID] [--chapters | --find TEXT [--backward] [--wrap] [--case]]: the
// samples of a text track with their text as the text media handler shows it, the track's chapter
// list, or every match of a text in turn through the handler's search, each search stepping on from
// the match before it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {

// The option names here are the ones runText asks its ToolArgs for, so a renamed option has to
// change in both places. runText opens the movie, lets TextTrack pick the track, and then lists a
// subtitle track from its sample bytes, or lists, chapters or searches a text track through its
// media handler. Results go to standard output and causes to standard error.
const ToolSyntax kSyntax{
    "text",
    {"FILE [--track ID]", "FILE [--track ID] --chapters", "FILE [--track ID] --find TEXT [--backward] [--wrap] [--case]"},
    "list, or search, the text of a movie's text track",
    {
        {"track", "ID", "the text track of that ID (default: the first text track)"},
        {"chapters", nullptr, "the track's chapter list: one chapter per sample"},
        {"find", "TEXT", "the text to find (UTF-8)"},
        {"backward", nullptr, "search from the end toward the start"},
        {"wrap", nullptr, "go on past the track's end (or start) from the other end, once round"},
        {"case", nullptr, "upper and lower case differ (by default they match each other)"},
    },
    "Without --find or --chapters, each sample the track shows is a line: its time and duration in "
    "seconds and in units of the movie's time scale, a tab, then its text in UTF-8 (line breaks as \\n, "
    "backslashes as \\\\). With --chapters each chapter is a line: its number from 0, start and end in seconds and "
    "in units of the movie's time scale, its language code, a tab, then its name (none when the sample's "
    "text could not be read). "
    "Each match is a line: the time of the sample it is in and that sample's duration, in seconds and in "
    "units of the movie's time scale, and the match's offset in the sample's text (UTF-16 code units). A "
    "file that is not a movie, a track that is not a text track, or a search that fails prints one line "
    "with the cause and the status and exits 1.\n"};

// Bits of the search flags, combined with |. runText changes kFindFromStart and kFindOffset from
// one search to the next, since they say where a search begins; the other three are worked out
// once from the options and hold for the whole run.
constexpr SInt16 kFindFromStart = 0x01, kFindCase = 0x02, kFindBackwards = 0x04, kFindWrap = 0x08,
                 kFindOffset = 0x10;

// A subtitle track counts as text here only together with the second code: IsTextTrack tests the
// media type first and then the format of its first sample description.
constexpr OSType kSubtitleTrackType = FourCC("sbtl");
constexpr OSType kTimedTextFormat = FourCC("tx3g");

// The format of a track's first sample description, or 0.
OSType DescriptionFormat(Media media) {
    Handle d = NewHandle(0);
    if (!d) return 0;
    GetMediaSampleDescription(media, 1, d);
    // A description begins with a 32-bit size, then the format code at offset 4, so 8 bytes must
    // be there before the code is read. A handle that is still empty gives 0, which matches no
    // format tested here.
    const OSType format = GetHandleSize(d) >= 8 ? LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4) : 0;
    DisposeHandle(d);
    return format;
}

// A text track, or a subtitle track of 3GPP timed text (ffmpeg's -c:s mov_text in an .mp4).
bool IsTextTrack(Track t) {
    // Starts as 0, which is neither type, so a track whose handler fills in nothing is not taken
    // for text.
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
    return type == kTextMediaType ||
           (type == kSubtitleTrackType && DescriptionFormat(GetTrackMedia(t)) == kTimedTextFormat);
}

// Tests the media type alone. runText asks it about a track that TextTrack has let through, so a
// true answer there also means 3GPP timed text samples.
bool IsSubtitleTrack(Track t) {
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
    return type == kSubtitleTrackType;
}

// Track indexes run from 1. A negative id takes the first text track. Otherwise a track must be a
// text track and carry the ID, so the ID of a video track gives null just as an absent ID does,
// and runText has one message for both.
Track TextTrack(Movie movie, long long id) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!IsTextTrack(t)) continue;
        if (id < 0 || static_cast<long long>(GetTrackID(t)) == id) return t;
    }
    return nullptr;
}

// The text of a 3GPP timed-text sample: a 16-bit length, then that many bytes of UTF-8 (or UTF-16
// after its byte-order mark); the style boxes after it are not text. False for a length past the
// sample.
bool TimedText(const UInt8* data, size_t size, std::string* text) {
    text->clear();
    // A sample of no bytes is an empty text and succeeds; a single byte cannot hold the length and
    // fails.
    if (size < 2) return size == 0;
    const size_t length = LoadBE16(data);
    // size is at least 2 here, so the subtraction cannot wrap. A sample of 10 bytes may state a
    // length of 8 at most.
    if (length > size - 2) return false;
    const UInt8* p = data + 2;
    // The byte-order mark is counted in the length, so it comes off before the conversion: a
    // length of 6 that starts with FE FF leaves 4 bytes, two UTF-16 code units.
    if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        BKStringRef s = BKStringCreateWithBytes(nullptr, p + 2, static_cast<BKIndex>(length - 2),
                                                kBKStringEncodingUTF16BE, false);
        if (!s) return false;
        const BKIndex n = BKStringGetLength(s);
        // Four bytes for each UTF-16 code unit and one for the closing zero are always enough: a
        // unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its two
        // units.
        std::vector<char> buffer(static_cast<size_t>(n) * 4 + 1);
        const bool ok = BKStringGetCString(s, buffer.data(), static_cast<BKIndex>(buffer.size()), kBKStringEncodingUTF8);
        BKRelease(s);
        if (!ok) return false;
        *text = buffer.data();
        return true;
    }
    text->assign(reinterpret_cast<const char*>(p), length);
    return true;
}

// Gives an empty string for a null reference and also when the conversion fails, so a caller
// cannot tell these from an empty text. The reference is not released here; that stays with the
// caller.
std::string Utf8(BKStringRef s) {
    if (!s) return {};
    const BKIndex n = BKStringGetLength(s);
    std::vector<char> buffer(static_cast<size_t>(n) * 4 + 1);
    if (!BKStringGetCString(s, buffer.data(), static_cast<BKIndex>(buffer.size()), kBKStringEncodingUTF8)) return {};
    return buffer.data();
}

// Line breaks and backslashes escaped, so that a sample is one line.
std::string Escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubling the backslash keeps a text that really holds a backslash and an n apart from a
        // line break, which is written as those two characters.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r' || c == '\n') {
            out += "\\n";
            // CR followed by LF is one line break, so the LF is stepped over: a, CR, LF, b comes
            // out with one escape between a and b, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Each sample of a subtitle track, read as its handler reads it: the sample's time and duration in
// the movie, then its text.
int listSubtitleSamples(const std::string& path, Movie movie, Track track) {
    const VYTimeScale scale = GetMovieTimeScale(movie);
    Media media = GetTrackMedia(track);
    Handle data = NewHandle(0);
    if (!data) return 1;
    int status = 0;
    TimeValue64 t = 0;
    // The first search may answer time 0 itself. The flag is dropped after that, so that each
    // later search moves on from the sample at t instead of finding it again.
    SInt16 flags = kNextTimeMediaSample | kNextTimeEdgeOK;
    constexpr SInt32 kMostSampleBytes = 1 << 20;
    for (;;) {
        TimeValue64 at = -1, duration = 0;
        if (GetTrackNextInterestingTime(track, flags, t, kFixed1, &at, &duration) != kErrNone || at < 0) break;
        flags = kNextTimeMediaSample;
        // A time earlier than the last one ends the walk. An equal one has to pass, because t
        // starts at 0 and the first sample may be there.
        if (at < t) break;
        t = at;
        const TimeValue mediaTime = TrackTimeToMediaTime(static_cast<TimeValue>(at), track);
        // A negative media time means that the track shows no media at this time, as in an empty
        // edit. t has already moved, so the walk goes on from here.
        if (mediaTime < 0) continue;
        SInt32 size = 0;
        std::string text;
        VYStatus err = GetMediaSample(media, data, kMostSampleBytes, &size, mediaTime, nullptr, nullptr, nullptr,
                                      nullptr, 1, nullptr, nullptr);
        if (err == kErrNone && !TimedText(reinterpret_cast<const UInt8*>(*data),
                                          static_cast<size_t>(GetHandleSize(data)), &text))
            err = kErrMalformedAtom;
        if (err) {
            std::fprintf(stderr, "vistrel text: %s: the text at %lld could not be read: %d (%s)\n", path.c_str(),
                         static_cast<long long>(at), err, StatusName(err));
            status = 1;
            break;
        }
        // The step to the next sample caps the duration. With 900 answered at time 100 and the
        // next sample at 400, the line says 300. The last sample finds no next one and keeps the
        // duration it was given.
        TimeValue64 next = -1;
        if (GetTrackNextInterestingTime(track, kNextTimeMediaSample, at, kFixed1, &next, nullptr) == kErrNone && next > at)
            duration = std::min(duration, next - at);
        std::printf("%.6f %.6f %lld %lld\t%s\n", static_cast<double>(at) / scale, static_cast<double>(duration) / scale,
                    static_cast<long long>(at), static_cast<long long>(duration), Escaped(text).c_str());
    }
    DisposeHandle(data);
    return status;
}

// The text is the handler's own answer, not the sample's bytes: MediaIdle makes the handler take
// up the sample at a media time, and its 'text' property is read straight after. The two calls
// must stay in this order for each sample, or a line would carry another sample's text.
int listSamples(const std::string& path, Movie movie, Track track, ComponentInstance handler) {
    const VYTimeScale scale = GetMovieTimeScale(movie);
    // A small world that gives the handler somewhere to draw; its pixels are not looked at.
    const Rect bounds{0, 0, 16, 16};
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0)) {
        std::fprintf(stderr, "vistrel text: %s: no drawing world: %d (%s)\n", path.c_str(), err, StatusName(err));
        return 1;
    }
    SetMovieGWorld(movie, world, nullptr);
    int status = 0;
    TimeValue64 t = 0;
    SInt16 flags = kNextTimeMediaSample | kNextTimeEdgeOK;
    for (;;) {
        TimeValue64 at = -1, duration = 0;
        if (GetTrackNextInterestingTime(track, flags, t, kFixed1, &at, &duration) != kErrNone || at < 0) break;
        flags = kNextTimeMediaSample;
        if (at < t) break;
        t = at;
        const TimeValue media = TrackTimeToMediaTime(static_cast<TimeValue>(at), track);
        if (media < 0) continue;
        SInt32 out = 0;
        if (VYStatus err = MediaIdle(handler, media, kMediaIdleMustDraw, &out, nullptr)) {
            std::fprintf(stderr, "vistrel text: %s: the sample at %lld could not be shown: %d (%s)\n", path.c_str(),
                         static_cast<long long>(at), err, StatusName(err));
            status = 1;
            break;
        }
        BKStringRef text = nullptr;
        ByteCount used = 0;
        if (VYStatus err = VYGetComponentProperty(handler, FourCC("text"), FourCC("text"), sizeof text, &text, &used)) {
            std::fprintf(stderr, "vistrel text: %s: the text at %lld could not be read: %d (%s)\n", path.c_str(),
                         static_cast<long long>(at), err, StatusName(err));
            status = 1;
            break;
        }
        // The duration of the sample, not what is left of its edit.
        TimeValue64 next = -1;
        if (GetTrackNextInterestingTime(track, kNextTimeMediaSample, at, kFixed1, &next, nullptr) == kErrNone && next > at)
            duration = std::min(duration, next - at);
        std::printf("%.6f %.6f %lld %lld\t%s\n", static_cast<double>(at) / scale, static_cast<double>(duration) / scale,
                    static_cast<long long>(at), static_cast<long long>(duration), Escaped(Utf8(text)).c_str());
        // The property hands over a reference that this loop releases, once for each sample, after
        // it has been printed.
        BKRelease(text);
    }
    // The movie has to let go of the world before it is freed, because runText disposes of the
    // movie only after this function returns.
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeGWorld(world);
    return status;
}

// A missing key and a stored 0 both give 0. The key is made and released here, while the number
// stays the dictionary's and is not released.
SInt32 DictionaryNumber(BKDictionaryRef d, const char* name) {
    BKStringRef key = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
    auto n = static_cast<BKNumberRef>(BKDictionaryGetValue(d, key));
    BKRelease(key);
    SInt32 v = 0;
    if (n) BKNumberGetValue(n, kBKNumberSInt32Type, &v);
    return v;
}

// The handler builds the whole list at once, as an array of dictionaries. The array is released
// here at the end; the dictionaries and their values are only borrowed from it, so nothing taken
// from them may be used after that.
int listChapters(const std::string& path, Movie movie, ComponentInstance handler) {
    BKArrayRef list = nullptr;
    ByteCount used = 0;
    if (VYStatus err = VYGetComponentProperty(handler, FourCC("chap"), FourCC("clst"), sizeof list, &list, &used)) {
        std::fprintf(stderr, "vistrel text: %s: the chapter list could not be made: %d (%s)\n", path.c_str(), err,
                     StatusName(err));
        return 1;
    }
    const VYTimeScale scale = GetMovieTimeScale(movie);
    BKStringRef nameKey = BKStringCreateWithCString(nullptr, "Name", kBKStringEncodingUTF8);
    for (BKIndex i = 0; i < BKArrayGetCount(list); ++i) {
        auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i));
        const SInt32 start = DictionaryNumber(d, "StartTime"), end = DictionaryNumber(d, "EndTime");
        const std::string name = Escaped(Utf8(static_cast<BKStringRef>(BKDictionaryGetValue(d, nameKey))));
        // Times are printed both ways: a start of 1200 in a movie of time scale 600 gives 2.000000
        // seconds and 1200 units.
        std::printf("%ld %.6f %.6f %d %d %d\t%s\n", static_cast<long>(i), static_cast<double>(start) / scale,
                    static_cast<double>(end) / scale, static_cast<int>(start), static_cast<int>(end),
                    static_cast<int>(DictionaryNumber(d, "Language")), name.c_str());
    }
    BKRelease(nameKey);
    BKRelease(list);
    return 0;
}

int runText(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one FILE");
    if (args.Has("find") && args.Value("find").empty()) return ToolUsageError(kSyntax, "--find needs a TEXT");
    if (args.Has("find") && args.Has("chapters")) return ToolUsageError(kSyntax, "--find and --chapters go apart");
    long long id = -1;
    // -1 stands for no --track and is what TextTrack takes as any text track; it cannot be typed,
    // since the range begins at 1.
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
    // Null when there is no track and also when its media has no handler, so both cases leave by
    // the branch below.
    ComponentInstance handler = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    if (!handler) {
        std::fprintf(stderr, "vistrel text: %s: %s\n", path.c_str(),
                     id < 0 ? "no text track" : ("track " + std::to_string(id) + " is not a text track").c_str());
        DisposeMovie(movie);
        return 1;
    }
    if (IsSubtitleTrack(track)) {
        // The subtitle handler shows its cues; searching and chapters are the text handler's.
        if (args.Has("find") || args.Has("chapters")) {
            std::fprintf(stderr, "vistrel text: %s: track %d is a subtitle track: --%s takes a text track\n",
                         path.c_str(), static_cast<int>(GetTrackID(track)), args.Has("find") ? "find" : "chapters");
            status = 1;
        } else {
            status = listSubtitleSamples(path, movie, track);
        }
        DisposeMovie(movie);
        return status;
    }
    if (!args.Has("find")) {
        status = args.Has("chapters") ? listChapters(path, movie, handler) : listSamples(path, movie, track, handler);
        DisposeMovie(movie);
        return status;
    }
    // Released after the loop. The ways out of the loop are breaks, not returns, so that the
    // pattern and the movie are always freed.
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
    // The loop normally ends on a search without a match or on a match already seen. The limit is
    // a bound behind these tests: three samples allow 196609 searches.
    for (SInt64 n = 0; n < limit; ++n) {
        TimeValue found = -1, duration = -1;
        // Goes in as the offset to search from and comes back as the offset of the match.
        SInt32 at = offset;
        const VYStatus err =
            TextMediaFindNextTextBKString(handler, pattern, static_cast<SInt16>(flags | step), start, &found, &duration, &at);
        if (err != kErrNone) {
            std::fprintf(stderr, "vistrel text: %s: the search failed: %d (%s)\n", path.c_str(), err, StatusName(err));
            status = 1;
            break;
        }
        // No further match is the normal end and leaves the status at 0, even if nothing was found
        // at all.
        if (found < 0) break;
        const std::pair<TimeValue, SInt32> match{found, at};
        bool again = false;
        // A match is known by its time and offset together; the time alone would stop the listing
        // at the second match inside one sample.
        for (const auto& s : seen) again = again || s == match;
        if (again) break;
        seen.push_back(match);
        std::printf("%.6f %.6f %d %d %d\n", static_cast<double>(found) / scale, static_cast<double>(duration) / scale,
                    static_cast<int>(found), static_cast<int>(duration), static_cast<int>(at));
        // On from the match: forward past its first character; backward before it.
        start = found;
        step = kFindOffset;
        // After a match at 4 a forward search goes on from 5, so a match that overlaps this one
        // can still be found; a backward search gets 4 itself as its limit.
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

// Constructed at program start, which is what makes the command known. kSyntax has to be defined
// above it, since objects of one source file are initialised in the order of their definitions.
const ToolCommandRegistrar reg({&kSyntax, runText});

}  // namespace
