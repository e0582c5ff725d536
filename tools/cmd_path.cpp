/*
 * Registers the "path" command and runs it in one of two ways: a wipe built from numbers on the
 * command line, or one input file that is drawn, converted, wrapped in a movie or measured.
 * Options are checked first, then the bundle is initialised, and only then is drawing or stream
 * code called. An SVG document going to a PNG is drawn straight from its text; the other file
 * modes share one VectorStream, converted from the SVG or taken as the file's own bytes. Results
 * go to standard output as short lines, failures to standard error with a nonzero exit code.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/path_draw.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"
#include "tools/video_movie.h"

namespace {
// The option names here are the same strings the run functions pass to Has, Value and Values, so a
// rename must be made in both places. A null value name marks a plain switch, and the trailing
// true on x and y marks options that may be given more than once.
const ToolSyntax kSyntax{
    "path",
    {"FILE.svg --size WxH --png OUT [--depth 1|8|16|32] [--no-aa]", "FILE.svg --write-stream OUT [--no-aa]",
     "FILE.vstream --size WxH --png OUT [--depth 1|8|16|32]", "FILE --size WxH --track-movie OUT.mov [--no-aa]",
     "FILE --measure [--x V]... [--y V]...",
     "--wipe CODE --at P --size WxH [--edge [--width W]] [--depth 1|32] --png OUT"},
    "draw an SVG document of the vector path subset with the path renderer into a PNG, turn it into a "
    "VectorStream, draw a VectorStream through the vector path codec, write it as a movie, measure its path, or "
    "draw one SMPTE wipe",
    {
        {"size", "WxH", "the world drawn into, in pixels (user units are pixels)"},
        {"png", "OUT", "the PNG written (through a temporary file; never over the input)"},
        {"depth", "D",
         "the world's pixel size: 32 (the default), 16 (5-5-5), 8 (the standard colour table) or 1"},
        {"no-aa", nullptr, "draw without smoothing the span ends ('anti' 0 first in a stream written)"},
        {"write-stream", "OUT", "write the SVG document as a VectorStream"},
        {"track-movie", "OUT", "write a movie of one 'path' video track whose one frame (1 s) is the stream"},
        {"measure", nullptr,
         "print the length of the stream's first path, each contour's, the point and tangent at every tenth "
         "of the length and the first crossings of the --x and --y values"},
        {"x", "V", "an x value (path units) whose first crossing --measure prints (repeatable)", true},
        {"y", "V", "a y value whose first crossing --measure prints (repeatable)", true},
        {"wipe", "CODE", "draw the SMPTE wipe of this code (white on black) in a cell of --size"},
        {"at", "P", "the wipe's progress, 0 to 1"},
        {"edge", nullptr, "draw only the wipe's moving edges, stroked"},
        {"width", "W", "the edges' pen width in pixels (default 1)"},
    },
    "The SVG subset: an svg element holding path elements with d (M, L, H, V, Q, T, Z, absolute and relative), "
    "fill and stroke (#rgb, #rrggbb, black, white, red, green, blue, yellow or none), fill-rule, "
    "stroke-width, "
    "stroke-linejoin (miter or round), stroke-miterlimit and transform=\"matrix(a b c d e f)\". Paths are "
    "filled, "
    "then stroked, over white. A file whose first character other than white space is not '<' is read as a "
    "VectorStream. Drawing prints the size and the number of paths drawn. Anything outside the subset "
    "prints one line naming it and where, and exits 1.\n"};

// Prints the status both as number and as name and returns 1, so a caller can report and leave in
// one statement.
int Fail(const std::string& path, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel path: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
    return 1;
}

// Decides by content, not by file extension: the first byte that is not a space, tab, CR or LF
// settles it. "\n  <svg" gives true; an empty or all-blank file runs off the loop and gives false,
// so it is handled as a VectorStream. A byte order mark before the '<' also gives false.
bool LooksLikeSvg(const ToolFileBytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes.data()[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '<';
    }
    return false;
}

// Four decimals are coarser than the 1/65536 step of a 16.16 value, so two neighbouring values can
// print alike. 0x00018000 prints as 1.5000.
std::string Units(Fixed v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", Fix2X(v));
    return text;
}

// One wipe drawn by the wipe generator, its region or its edges.
int runWipe(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "--wipe takes no file");
    if (!args.Has("png") || !args.Has("size") || !args.Has("at"))
        return ToolUsageError(kSyntax, "--wipe needs --at P, --size WxH and --png OUT");
    int w = 0, h = 0;
    char tail;
    // The extra %c catches trailing text: "64x48" converts two items and passes, "64x48p" converts
    // three and "64" only one, so both are refused. The upper limit keeps each side within 16384
    // before it reaches the drawing code.
    if (std::sscanf(args.Value("size").c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 16384 ||
        h > 16384)
        return ToolUsageError(kSyntax, "--size takes WxH, 1 to 16384 pixels each way");
    // The values are held while their ends are looked at (the parse's end points into them).
    char* end = nullptr;
    const std::string codeText = args.Value("wipe"), atText = args.Value("at");
    const long code = std::strtol(codeText.c_str(), &end, 10);
    // No digits leaves end at the start, and leftover text leaves it short of the terminator. A
    // number too big for long is clamped by strtol to the type's limit, which the range test then
    // refuses.
    if (end == codeText.c_str() || *end != 0 || code < -100000 || code > 100000)
        return ToolUsageError(kSyntax, "--wipe takes a wipe code");
    const double at = std::strtod(atText.c_str(), &end);
    // Written as a negated range because strtod accepts "nan", for which every comparison is
    // false; at < 0 || at > 1 would let it through.
    if (end == atText.c_str() || *end != 0 || !(at >= 0 && at <= 1))
        return ToolUsageError(kSyntax, "--at takes a progress from 0 to 1");
    double width = 1;
    if (args.Has("width")) {
        // A width without --edge is an error and is not silently ignored, since only the stroked
        // edges have a pen.
        if (!args.Has("edge")) return ToolUsageError(kSyntax, "--width goes with --edge");
        const std::string widthText = args.Value("width");
        width = std::strtod(widthText.c_str(), &end);
        if (end == widthText.c_str() || *end != 0 || !(width > 0 && width <= 1000))
            return ToolUsageError(kSyntax, "--width takes a pen width in pixels, above 0 and at most 1000");
    }
    std::string depth;
    // Narrower than the file modes: 8 and 16 are refused here although the option table lists
    // them. As Choice admits only the listed strings, the later atoi needs no check of its own.
    if (!args.Choice("depth", {"1", "32"}, "32", &depth)) return ToolUsageError(kSyntax, args.Error());
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel path: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    VistrelPathPicture pic;
    std::string why;
    const std::string out = args.Value("png");
    if (VYStatus err = VistrelDrawWipe(static_cast<int>(code), at, w, h, args.Has("edge"), width,
                                       std::atoi(depth.c_str()), &pic, &why))
        return Fail(out, why, err);
    if (VYStatus err = VistrelWriteArgbPng(pic.argb.data(), pic.width, pic.height, pic.width * 4, out, &why)) {
        // The writer may fail without filling why, so the status number and name stand in for the
        // missing reason.
        if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
        std::fprintf(stderr, "vistrel path: %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    // Counts pixels, not bytes: it steps four bytes at a time and looks at the one after the alpha
    // byte. The picture is white on black, so one colour byte is enough to tell painted from
    // background.
    size_t painted = 0;
    for (size_t i = 0; i < pic.argb.size(); i += 4)
        painted += pic.argb[i + 1] != 0;
    std::printf("wipe %ld at %.4f\nsize %d x %d\npainted %zu pixels\n", code, at, w, h, painted);
    return 0;
}

int runPath(ToolArgs& args) {
    if (args.Has("wipe")) return runWipe(args);
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one SVG or VectorStream file");
    // Each option present adds one, so exactly one output mode must be chosen: --png with
    // --measure sums to 2 and is refused, as is none at all. The branches below rely on this.
    const int outputs = args.Has("png") + args.Has("write-stream") + args.Has("track-movie") + args.Has("measure");
    if (outputs != 1) return ToolUsageError(kSyntax, "needs one of --png, --write-stream, --track-movie, --measure");
    int w = 0, h = 0;
    // Only these two modes need a size; for the others w and h stay 0 and are not used.
    if (args.Has("png") || args.Has("track-movie")) {
        if (!args.Has("size")) return ToolUsageError(kSyntax, "needs --size WxH");
        char tail;
        if (std::sscanf(args.Value("size").c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 ||
            w > 16384 || h > 16384)
            return ToolUsageError(kSyntax, "--size takes WxH, 1 to 16384 pixels each way");
    }
    std::string depth;
    if (!args.Choice("depth", {"1", "8", "16", "32"}, "32", &depth)) return ToolUsageError(kSyntax, args.Error());
    std::vector<Fixed> xs, ys;
    for (const char* axis : {"x", "y"}) {
        for (const std::string& v : args.Values(axis)) {
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // The open range keeps the value within 16.16 and also refuses nan and infinities. It
            // shuts out -32768 itself, whose fixed form 0x80000000 is the mark for "no crossing"
            // in the measurement results.
            if (end == v.c_str() || *end != 0 || !(d > -32768.0 && d < 32768.0))
                return ToolUsageError(kSyntax, std::string("--") + axis + " takes a number of path units");
            (axis[0] == 'x' ? xs : ys).push_back(X2Fix(d));
        }
    }
    const std::string& path = args.Operands()[0];
    // With --measure none of the three options is present, which is why the comparison with the
    // input below first tests for an empty name.
    const std::string out = args.Has("png")            ? args.Value("png")
                            : args.Has("write-stream") ? args.Value("write-stream")
                                                       : args.Value("track-movie");
    if (ToolRefuseUnreadableInput("path", path)) return 1;
    // Done before anything is opened for writing, so the input cannot be overwritten by its own
    // result. This refusal exits with 2, unlike the 1 of other failures.
    if (!out.empty() && ToolSameFile(path, out)) {
        std::fprintf(stderr, "vistrel path: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                     StatusName(kErrParam));
        return 2;
    }
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(path, &why)) return Fail(path, why, kErrBadName);
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel path: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    // Taken once from the contents; it selects the direct drawing, the conversion and the refusal
    // of --write-stream further down.
    const bool svg = LooksLikeSvg(bytes);
    // Reaches only the two calls that take SVG text. A VectorStream is passed on as it is,
    // whatever this says.
    const bool antiAlias = !args.Has("no-aa");
    // An SVG document drawn by the renderer directly, as before.
    if (svg && args.Has("png")) {
        VistrelPathPicture pic;
        if (VYStatus err = VistrelDrawSvgPaths(reinterpret_cast<const char*>(bytes.data()), bytes.size(), w, h,
                                               std::atoi(depth.c_str()), antiAlias, &pic, &why))
            return Fail(path, why, err);
        if (VYStatus err = VistrelWriteArgbPng(pic.argb.data(), pic.width, pic.height, pic.width * 4, out, &why)) {
            if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
            std::fprintf(stderr, "vistrel path: %s: %s\n", out.c_str(), why.c_str());
            return 1;
        }
        std::printf("size %d x %d\npaths %d\n", pic.width, pic.height, pic.paths);
        return 0;
    }
    // Everything else works on a stream.
    std::vector<UInt8> stream;
    int paths = 0;
    if (svg) {
        if (VYStatus err = VistrelSvgToVectorStream(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                                    antiAlias, &stream, &paths, &why))
            return Fail(path, why, err);
    } else {
        // This usage error can come only after reading, because the kind of file is known from its
        // contents.
        if (args.Has("write-stream")) return ToolUsageError(kSyntax, "--write-stream takes an SVG document");
        stream.assign(bytes.data(), bytes.data() + bytes.size());
    }
    if (args.Has("write-stream")) {
        if (int r = ToolWriteOutputFile("path", out, stream.data(), stream.size())) return r;
        std::printf("stream %zu bytes\npaths %d\n", stream.size(), paths);
        return 0;
    }
    // SVG input with --png has already returned, so the stream here is always the file's own
    // bytes.
    if (args.Has("png")) {
        VistrelPathPicture pic;
        if (VYStatus err = VistrelDrawVectorStream(stream.data(), stream.size(), w, h, std::atoi(depth.c_str()),
                                                   &pic, &why))
            return Fail(path, why, err);
        if (VYStatus err = VistrelWriteArgbPng(pic.argb.data(), pic.width, pic.height, pic.width * 4, out, &why)) {
            if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
            std::fprintf(stderr, "vistrel path: %s: %s\n", out.c_str(), why.c_str());
            return 1;
        }
        std::printf("size %d x %d\npaths %d\n", pic.width, pic.height, pic.paths);
        return 0;
    }
    if (args.Has("track-movie")) {
        ToolOutput file;
        const ToolOutput::Refusal refusal = file.Open(out, {path}, &why);
        if (refusal != ToolOutput::Refusal::kNone) {
            // An output that turns out to be the input exits with 2 here too, matching the earlier
            // check.
            std::fprintf(stderr, "vistrel path: %s: %s\n", out.c_str(), why.c_str());
            return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
        }
        // The movie writer takes a path and opens the file itself, so the stream held by
        // ToolOutput is closed first.
        file.CloseStream();
        // One frame lasting 600 units at a time scale of 600, which makes the movie one second
        // long.
        const std::vector<VideoTrackFrame> frames{{stream, 600}};
        const VYStatus made = WriteVideoTrackMovie(file.WritePath(),
                                                   VistrelVectorStreamDescription(w, h, stream.size()), 600, frames,
                                                   w, h);
        // Commit is reached only when the movie was written without error, thanks to the short
        // circuit. If either step fails, the output is discarded and no half-written movie is put
        // in place.
        if (made != kErrNone || !file.Commit(&why)) {
            file.Discard();
            if (why.empty()) why = std::to_string(made) + " (" + StatusName(made) + ")";
            std::fprintf(stderr, "vistrel path: %s: cannot be written: %s\n", out.c_str(), why.c_str());
            return 1;
        }
        std::printf("movie %d x %d\nframes 1\nstream %zu bytes\n", w, h, stream.size());
        return 0;
    }
    // Only --measure is left at this point, as exactly one mode was required and the others have
    // returned.
    VistrelPathMeasurement m;
    if (VYStatus err = VistrelMeasureVectorStream(stream.data(), stream.size(), xs, ys, &m))
        return Fail(path, "no path to measure", err);
    std::printf("length %s\n", Units(m.length).c_str());
    for (size_t c = 0; c < m.contours.size(); ++c) std::printf("contour %zu length %s\n", c + 1, Units(m.contours[c]).c_str());
    for (size_t k = 0; k < m.tenths.size(); ++k) {
        const auto& s = m.tenths[k];
        // A position that could not be found still gets its line, so the output keeps one line per
        // entry with k counting from 0.
        if (!s.found) {
            std::printf("at %zu/10 none\n", k);
            continue;
        }
        std::printf("at %zu/10 point %s %s tangent %s %s\n", k, Units(s.point.x).c_str(), Units(s.point.y).c_str(),
                    Units(s.tangent.x).c_str(), Units(s.tangent.y).c_str());
    }
    // Results pair with the requested values by index, so lines come out in command line order and
    // a repeated value is printed again. For an x value the result is a y, and the other way round
    // in the next loop.
    for (size_t i = 0; i < xs.size(); ++i) {
        const bool none = m.xCrossings[i] == static_cast<Fixed>(0x80000000u);
        std::printf("x %s y %s\n", Units(xs[i]).c_str(), none ? "none" : Units(m.xCrossings[i]).c_str());
    }
    for (size_t i = 0; i < ys.size(); ++i) {
        const bool none = m.yCrossings[i] == static_cast<Fixed>(0x80000000u);
        std::printf("y %s x %s\n", Units(ys[i]).c_str(), none ? "none" : Units(m.yCrossings[i]).c_str());
    }
    return 0;
}
// Constructed during static initialisation, which is what adds the command. It must stay below
// kSyntax, since objects in one source file are initialised in order of definition.
const ToolCommandRegistrar reg({&kSyntax, runPath});
}  // namespace
