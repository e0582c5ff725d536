// vistrel skin: a skin track's index through its handler's public-info calls, one item's bytes, or a
// new movie of one skin track made from files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "skin",
    {"FILE [--track ID] [--json]", "FILE --selector SEL --out OUT [--track ID]",
     "--make OUT.mov --size WxH --add SEL=FILE [--add SEL=FILE ...]"},
    "list a skin track's items, write one item's bytes, or make a movie of one skin track",
    {{"track", "ID", "the skin track of that track ID (default: the movie's first skin track)"},
     {"json", nullptr, "list the items as JSON"},
     {"selector", "SEL", "the item to write with --out (a four-character selector)"},
     {"out", "OUT", "write the bytes of the item --selector names to OUT ('-': standard output)"},
     {"make", "OUT", "make a movie file of one skin track"},
     {"size", "WxH", "the skin track's width and height in pixels (with --make)"},
     {"add", "SEL=FILE", "set the item SEL to the bytes of FILE (with --make; in order, a later one for the "
                         "same selector replacing the earlier one)",
      true}},
    "The listing gives each item of the skin track's index in its order: its selector, the media time of "
    "the sample holding it and the sample's size in bytes, as read back through the skin media handler. "
    "A selector has one to four characters (a shorter one is padded with spaces). --make writes each "
    "--add as one sample of its own (its media time is its place in the order), so the movie holds every "
    "version while the index names the newest; the movie is written to a temporary file and renamed."};

// Both overloads return 1, so a caller can report and leave in one statement; the second turns a
// status into its text first.
int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel skin: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}
int fail(const std::string& what, const char* doing, VYStatus err) {
    return fail(what, std::string(doing) + ": " + StatusText(err));
}

// Length is counted in bytes, and the padded text is read big-endian: "ab" becomes 'ab  ', or
// 0x61622020. On false, *out is left as it was.
bool ParseSelector(const std::string& text, OSType* out) {
    if (text.empty() || text.size() > 4) return false;
    std::string s = text;
    s.resize(4, ' ');
    *out = LoadBE32(reinterpret_cast<const UInt8*>(s.data()));
    return true;
}

std::string JsonText(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Skin tracks: media type 'skin'. Their handler's media information is the skin index: a 16-byte
// header whose count sits at 12, then per item the selector and the media time (big-endian).
constexpr OSType kSkinMediaType = FourCC("skin");
constexpr Size kIndexHeaderSize = 16;
constexpr Size kIndexEntrySize = 8;

// The index's entries, read no further than its bytes.
std::vector<std::pair<OSType, TimeValue>> IndexEntries(Handle info) {
    std::vector<std::pair<OSType, TimeValue>> entries;
    const Size size = GetHandleSize(info);
    if (size < kIndexHeaderSize) return entries;
    const auto count = static_cast<SInt32>(LoadBE32(*info + 12));
    // Whole entries that fit after the header; the stored count is trusted only up to this. A
    // 40-byte index has room for 3, so a count of 5 yields 3 entries, and a zero or negative count
    // yields none.
    const Size room = (size - kIndexHeaderSize) / kIndexEntrySize;
    for (Size i = 0; count > 0 && i < room && i < count; ++i) {
        const auto* p = reinterpret_cast<const UInt8*>(*info) + kIndexHeaderSize + i * kIndexEntrySize;
        entries.emplace_back(LoadBE32(p), static_cast<TimeValue>(LoadBE32(p + 4)));
    }
    return entries;
}

// One row of the listing: the selector and time come from the index, the size from fetching the
// item's bytes.
struct Item {
    OSType selector;
    TimeValue time;
    long long size;
};

// ---- --make ----

int runMake(ToolArgs& args) {
    // All arguments are checked before the output is opened, and the host starts only after that.
    // The movie is then built at the output's write path, closed, and committed last, so a failure
    // on the way returns without committing.
    const std::string outPath = args.Value("make");
    unsigned width = 0, height = 0;
    char tail = 0;
    // The trailing %c catches leftovers: "320x240" converts two fields and passes, "320x240p"
    // converts three and is refused. The 32767 limit keeps each side within a signed 16.16 number
    // when it is shifted left by 16 below.
    if (!args.Has("size") ||
        std::sscanf(args.Value("size").c_str(), "%ux%u%c", &width, &height, &tail) != 2 || width == 0 ||
        height == 0 || width > 32767 || height > 32767)
        return ToolUsageError(kSyntax, "--make takes --size WxH (1-32767 each)");
    const std::vector<std::string> adds = args.Values("add");
    if (adds.empty()) return ToolUsageError(kSyntax, "--make takes at least one --add SEL=FILE");
    struct Add {
        OSType selector;
        std::string path;
    };
    std::vector<Add> items;
    std::vector<std::string> inputs;
    for (const std::string& a : adds) {
        // The split is at the first '=', so a path may contain more of them: "abcd=x=y" sets
        // 'abcd' from the file x=y. An empty path is refused.
        const size_t eq = a.find('=');
        OSType sel = 0;
        if (eq == std::string::npos || !ParseSelector(a.substr(0, eq), &sel) || eq + 1 == a.size())
            return ToolUsageError(kSyntax, "--add takes SEL=FILE, not " + a);
        items.push_back({sel, a.substr(eq + 1)});
        // The paths are also collected for Open, which can then refuse an output that is one of
        // the inputs; that case exits with 2, other refusals with 1.
        inputs.push_back(a.substr(eq + 1));
    }
    ToolOutput out;
    std::string why;
    const ToolOutput::Refusal refusal = out.Open(outPath, inputs, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel skin: %s: %s\n", outPath.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    // The movie needs a separate file to be written to before Commit, so standard output and an
    // output written directly in place are both refused.
    if (out.IsStandardOutput() || out.WritePath() == out.Path()) return fail(outPath, "a movie is written to a file");
    // From here the movie storage opens the file by its path, so the stream is not needed.
    out.CloseStream();
    if (VYStatus err = VistrelInitialize()) return fail("the host", "cannot start", err);

    Handle ref = nullptr;
    if (VYStatus err = VYNewFileURLDataRef(out.WritePath().c_str(), &ref)) return fail(outPath, "naming the file", err);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    // Cleans up on every return below. It holds pointers to dh and movie because both are still
    // null here and are set later. The storage is closed before the movie and the data reference
    // go, and since this is declared after out, all of it happens before out is destroyed.
    struct Hold {
        Handle ref;
        DataHandler* dh;
        Movie* movie;
        ~Hold() {
            if (*dh) CloseMovieStorage(*dh);
            DisposeMovie(*movie);
            DisposeHandle(ref);
        }
    } hold{ref, &dh, &movie};
    if (VYStatus err = CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie))
        return fail(outPath, "creating the movie", err);
    // Sizes are 16.16 fixed point, so 320 pixels is 0x01400000. The media gets the same data
    // reference as the movie, which puts the samples in the movie's own file.
    Track track = NewMovieTrack(movie, static_cast<Fixed>(width << 16), static_cast<Fixed>(height << 16), 0);
    Media media = track ? NewTrackMedia(track, kSkinMediaType, 600, ref, FourCC("url ")) : nullptr;
    if (!media) return fail(outPath, "making the skin track", GetMoviesError());
    ComponentInstance handler = GetMediaHandler(media);
    // Items go in argument order, and that order decides which version the index names when a
    // selector is repeated.
    for (const Add& a : items) {
        ToolFileBytes bytes;
        if (!bytes.Open(a.path, &why)) return fail(a.path, why);
        Handle data = NewHandle(static_cast<Size>(bytes.size()));
        if (!data) return fail(a.path, "reading it", MemErrorOr(kErrMemFull));
        // An empty file becomes an empty handle, with nothing to copy.
        if (bytes.size()) std::memcpy(*data, bytes.data(), bytes.size());
        const VYStatus err = MediaSetPublicInfo(handler, a.selector, data, 0);
        // Disposed before the status is looked at, so a failed item does not leak its handle.
        DisposeHandle(data);
        if (err) return fail(a.path, ("setting '" + FourCCString(a.selector) + "'").c_str(), err);
    }
    // Placed after the loop so that the media duration covers every sample added; 0x10000 is a
    // rate of 1.0.
    if (VYStatus err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000))
        return fail(outPath, "placing the media", err);
    if (VYStatus err = AddMovieToStorage(movie, dh)) return fail(outPath, "writing the movie", err);
    const VYStatus closed = CloseMovieStorage(dh);
    // Cleared even when closing failed, so that Hold does not close the same storage again.
    dh = nullptr;
    if (closed) return fail(outPath, "closing the movie file", closed);
    // Reached only once the file was closed without error.
    if (!out.Commit(&why)) return fail(outPath, why);
    return 0;
}

// ---- Listing and --out ----

int runRead(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    if (args.Has("out") != args.Has("selector")) return ToolUsageError(kSyntax, "--out and --selector go together");
    if (args.Has("out") && args.Has("json")) return ToolUsageError(kSyntax, "--json lists; --out writes an item");
    OSType wantedSelector = 0;
    if (args.Has("selector") && !ParseSelector(args.Value("selector"), &wantedSelector))
        return ToolUsageError(kSyntax, "--selector takes one to four characters");
    // The accepted range starts at 1, so 0 can only mean that no track was asked for.
    long long wanted = 0;
    if (!args.Integer("track", 1, INT32_MAX, 0, &wanted)) return ToolUsageError(kSyntax, args.Error());
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail("the host", "cannot start", err);
    Movie movie = ToolOpenMovie("skin", path);
    if (!movie) return 1;
    struct Closer {
        Movie m;
        ~Closer() { DisposeMovie(m); }
    } closer{movie};

    // A given ID may name a track of another type, so the media type is checked below for both
    // ways of choosing. With no track, mediaType stays 0.
    Track track = wanted ? GetMovieTrack(movie, static_cast<SInt32>(wanted))
                         : GetMovieIndTrackType(movie, 1, kSkinMediaType);
    OSType mediaType = 0;
    if (track) GetMediaHandlerDescription(GetTrackMedia(track), &mediaType, nullptr, nullptr);
    if (!track || mediaType != kSkinMediaType)
        return fail(path, wanted ? "track " + std::to_string(wanted) + " is not a skin track"
                                 : std::string("the movie has no skin track"));
    ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
    if (!h) return fail(path, "the skin media", kErrCantFindHandler);

    // The index, as the handler would store it.
    Handle info = NewHandle(0);
    // One handle serves for the bytes of every item, or for the single item of --out.
    Handle data = NewHandle(0);
    // Declared after closer, so the handles are disposed of before the movie.
    struct Handles {
        Handle a, b;
        ~Handles() {
            DisposeHandle(a);
            DisposeHandle(b);
        }
    } handles{info, data};
    if (!info || !data) return fail(path, "reading the index", MemErrorOr(kErrMemFull));
    if (VYStatus err = MediaPutMediaInfo(h, info)) return fail(path, "reading the index", err);

    if (args.Has("out")) {
        // The item is asked for by selector alone, without looking it up in the index; an unknown
        // one is reported through the handler's status.
        if (VYStatus err = MediaGetPublicInfo(h, wantedSelector, data, nullptr))
            return fail(path, ("item '" + FourCCString(wantedSelector) + "'").c_str(), err);
        return ToolWriteOutputFile("skin", args.Value("out"), *data, static_cast<size_t>(GetHandleSize(data)));
    }

    // Every item is fetched before the first line is printed, so an item that fails leaves no
    // partial listing on standard output.
    std::vector<Item> items;
    for (const auto& [selector, time] : IndexEntries(info)) {
        // Emptied so that no bytes of the previous item are left when the next is fetched and
        // measured.
        SetHandleSize(data, 0);
        if (VYStatus err = MediaGetPublicInfo(h, selector, data, nullptr))
            return fail(path, ("item '" + FourCCString(selector) + "'").c_str(), err);
        items.push_back({selector, time, static_cast<long long>(GetHandleSize(data))});
    }
    if (args.Has("json")) {
        std::printf("{\"track\": %d, \"items\": [", GetTrackID(track));
        for (size_t i = 0; i < items.size(); ++i)
            std::printf("%s{\"selector\": %s, \"time\": %d, \"size\": %lld}", i ? ", " : "",
                        JsonText(FourCCString(items[i].selector)).c_str(), items[i].time, items[i].size);
        std::printf("]}\n");
    } else {
        std::printf("track %d: %zu item%s\n", GetTrackID(track), items.size(), items.size() == 1 ? "" : "s");
        std::printf("selector\ttime\tsize\n");
        for (const Item& it : items)
            std::printf("'%s'\t%d\t%lld\n", FourCCString(it.selector).c_str(), it.time, it.size);
    }
    // Buffered output may fail only when flushed, and checking here lets the exit status show it.
    if (std::fflush(stdout) != 0) return fail("the listing", std::strerror(errno));
    return 0;
}

// Having --make picks the mode. Options belonging to the other mode are refused as usage errors
// instead of being silently ignored, so runMake and runRead need not check for them.
int runSkin(ToolArgs& args) {
    if (args.Has("make")) {
        if (!args.Operands().empty() || args.Has("out") || args.Has("json") || args.Has("track") ||
            args.Has("selector"))
            return ToolUsageError(kSyntax, "--make takes only --size and --add");
        return runMake(args);
    }
    if (args.Has("size") || args.Has("add")) return ToolUsageError(kSyntax, "--size and --add go with --make");
    return runRead(args);
}

// Constructed during static initialisation, which registers the command without a call from
// elsewhere in this file.
const ToolCommandRegistrar reg({&kSyntax, runSkin});
}  // namespace
