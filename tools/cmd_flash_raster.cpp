/*
 * Draws a text description of Flash paths, or a whole scene of them, into PNG files from the
 * command line. The registrar at the end hands one entry point to the tool's command table, and
 * that function passes scene runs on to a second one. Both follow the same path: check the
 * options, open the input, initialize the bundle, make one library call that fills ARGB pixels,
 * then write PNGs and print figures to stdout. Errors go to stderr, and the exit status is 1 when
 * reading, drawing or writing fails.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/flash_display.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {
// Both runners give this to ToolUsageError. The option names must stay the same as the strings
// passed to Has, Value and Choice below, and the defaults named in the help are set again there,
// so change both together.
const ToolSyntax kSyntax{
    "flash-raster",
    {"PATHS --png OUT [--quality low|medium|high] [--depth 32|32a|24|16|565|8|4|2|1] [--palette standard|grey|FILE] "
     "[--dither none|ordered|diffusion] [--background RRGGBB|none] [--clip X,Y,W,H]",
     "--scene SCENE --png DIR [--quality low|medium|high]"},
    "draw a paths file through the Flash edge adder and rasterizer into a PNG",
    {
        {"png", "OUT", "the PNG written (through a temporary file; never over the input)"},
        {"quality", "Q", "low (no anti-aliasing), medium (2 x 2 samples) or high (4 x 4, the default)"},
        {"depth", "D", "the world drawn into: 32 (the default), 32a (32 bits with alpha), 24, 16 (5-5-5), 565, "
                       "or an indexed world of 8, 4, 2 or 1 bits (converted through its palette for the PNG)"},
        {"palette", "P", "an indexed world's palette: standard (the host's, the default), grey, or a palette file "
                         "(3 bytes R, G, B an entry, at most as many entries as the depth holds)"},
        {"dither", "M", "an indexed world's dithering: none, ordered (the default) or diffusion"},
        {"background", "C", "the stage colour RRGGBB, or none for a transparent stage (default: the file's)"},
        {"clip", "X,Y,W,H", "draw only this rectangle of the stage, in pixels"},
        {"scene", "SCENE", "a scene of paths characters placed, moved and removed frame by frame, drawn through the "
                           "display list: one PNG a frame into the folder --png names (frame-0000.png ...)"},
    },
    "The paths file is text: `stage W H`, then `background RRGGBB|none`, and fill blocks, each "
    "`fill RRGGBBAA evenodd|winding`, an optional `matrix A B C D TX TY`, an optional "
    "`gradient linear|radial A B C D TX TY` with up to 8 `stop RATIO RRGGBBAA`, an optional "
    "`transform AM AA RM RA GM GA BM BA`, an optional "
    "`bitmap tiled|clipped nearest|smooth A B C D TX TY FILE [PALETTE]` (a PAM file of 8-bit samples, such as "
    "`ffmpeg -i IN -pix_fmt rgba OUT.pam` makes, or an 8-bit GRAYSCALE PAM of indices with a palette file; names "
    "relative to the paths file's folder; the matrix maps bitmap pixels to twips), and its outlines of `move X Y`, "
    "`line X Y`, `curve CX CY X Y` and `close` records in twips (20 a pixel); `#` starts a comment. It prints "
    "the edges made, the active edges and runs used at their peak and whether any allocation failed. A file "
    "the reader refuses prints the line and what is wrong, and exits 1. A scene file: `stage W H`, "
    "`background RRGGBB|none`, characters (`character ID`, fill blocks as above, `end`), and frames of "
    "`place DEPTH ID TX TY [clip N]`, `move DEPTH TX TY`, `remove DEPTH`, each ended by `show`; it prints each "
    "frame's repainted rectangles.\n"};

// Reads only scene, png and quality; the other drawing options are not looked at here. The scene's
// size comes back once in w and h and serves for every frame.
int runFlashScene(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "--scene takes no other operand");
    if (!args.Has("png")) return ToolUsageError(kSyntax, "--scene needs --png DIR");
    std::string quality;
    if (!args.Choice("quality", {"low", "medium", "high"}, "high", &quality)) return ToolUsageError(kSyntax, args.Error());
    // The factor is samples along one side of a pixel, so 4 means 4 x 4 = 16 samples for each
    // pixel.
    const int factor = quality == "low" ? 1 : quality == "medium" ? 2 : 4;
    const std::string path = args.Value("scene");
    const std::string dir = args.Value("png");
    if (ToolRefuseUnreadableInput("flash-raster", path)) return 1;
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(path, &why)) {
        std::fprintf(stderr, "vistrel flash-raster: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), kErrBadName,
                     StatusName(kErrBadName));
        return 1;
    }
    // Comes after the input has been opened, so a wrong path is reported without registering
    // anything, and before the scene call.
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel flash-raster: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    std::vector<VistrelFlashSceneFrame> frames;
    int w = 0, h = 0;
    if (VYStatus err = VistrelFlashScene(reinterpret_cast<const char*>(bytes.data()), bytes.size(), factor, &w, &h,
                                         &frames, &why)) {
        std::fprintf(stderr, "vistrel flash-raster: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
        return 1;
    }
    std::printf("stage %d x %d\nframes %zu\n", w, h, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const VistrelFlashSceneFrame& f = frames[i];
        char name[32];
        // Four digits are a minimum: frame 7 gives /frame-0007.png and frame 12345 gives
        // /frame-12345.png. Even a 20-digit index fits, as 7 + 20 + 4 characters and the
        // terminator make 32.
        std::snprintf(name, sizeof name, "/frame-%04zu.png", i);
        const std::string out = dir + name;
        // A row is w * 4 bytes, four for each ARGB pixel. The first failure ends the run, and the
        // frames written before it stay in the folder.
        if (VYStatus err = VistrelWriteArgbPng(f.argb.data(), w, h, w * 4, out, &why)) {
            if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
            std::fprintf(stderr, "vistrel flash-raster: %s: %s\n", out.c_str(), why.c_str());
            return 1;
        }
        std::printf("frame %zu rectangles %zu", i, f.rectangles.size() / 4);
        // Rectangles lie flat, four numbers each, so 8 numbers print as two rectangles at k = 0
        // and k = 4. Testing k + 3 rather than subtracting from size() keeps an empty list from
        // wrapping the unsigned value.
        for (size_t k = 0; k + 3 < f.rectangles.size(); k += 4) {
            std::printf(" %d,%d-%d,%d", f.rectangles[k], f.rectangles[k + 1], f.rectangles[k + 2], f.rectangles[k + 3]);
        }
        std::printf("\n");
    }
    return 0;
}

int runFlashRaster(ToolArgs& args) {
    // Tested first, because a scene run takes no operand and would otherwise fail the one-file
    // check.
    if (args.Has("scene")) return runFlashScene(args);
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one PATHS file");
    if (!args.Has("png")) return ToolUsageError(kSyntax, "needs --png OUT");
    VistrelFlashRasterOptions o;
    std::string quality, depth, palette, dither;
    if (!args.Choice("quality", {"low", "medium", "high"}, "high", &quality) ||
        !args.Choice("depth", {"32", "32a", "24", "16", "565", "8", "4", "2", "1"}, "32", &depth) ||
        !args.Choice("dither", {"none", "ordered", "diffusion"}, "ordered", &dither))
        return ToolUsageError(kSyntax, args.Error());
    // Not a Choice, since any word other than standard and grey is taken as a file name. A file
    // that is itself called grey can still be reached as ./grey.
    palette = args.Has("palette") ? args.Value("palette") : "standard";
    // Indexed depths go into indexedDepth and leave depth at 32: "8" gives indexedDepth 8 and
    // depth 32, while "565" gives depth 16 with rgb565 set and "32a" gives depth 32 with alpha
    // set.
    if (depth == "8" || depth == "4" || depth == "2" || depth == "1") o.indexedDepth = std::atoi(depth.c_str());
    o.palette = palette == "grey" ? 1 : palette == "standard" ? 0 : 2;
    o.dither = dither == "none" ? 0 : dither == "diffusion" ? 2 : 1;
    o.factor = quality == "low" ? 1 : quality == "medium" ? 2 : 4;
    o.depth = depth == "24" ? 24 : depth == "16" || depth == "565" ? 16 : 32;
    o.alpha = depth == "32a";
    o.rgb565 = depth == "565";
    // Mode 1 is a given colour and mode 2 a transparent stage. Without the option the mode keeps
    // its initial value, which the help describes as the file's own background.
    if (args.Has("background")) {
        const std::string b = args.Value("background");
        if (b == "none") {
            o.backgroundMode = 2;
        } else {
            char* end = nullptr;
            const unsigned long v = std::strtoul(b.c_str(), &end, 16);
            // The end pointer catches text that stops being hex: "12345G" has six characters but
            // parsing halts at G, so it is refused. "FF8000" becomes 0xFF8000.
            if (b.size() != 6 || *end != 0) return ToolUsageError(kSyntax, "--background takes RRGGBB or none");
            o.backgroundMode = 1;
            o.background = static_cast<UInt32>(v);
        }
    }
    if (args.Has("clip")) {
        int x, y, w, h;
        char tail;
        // The extra %c detects trailing text: "0,0,10,10" converts 4 items, "0,0,10,10x" converts
        // 5 and is refused. The count must be tested first, because the numbers are unset when
        // fewer were converted.
        if (std::sscanf(args.Value("clip").c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &tail) != 4 || w <= 0 || h <= 0 ||
            x < -100000 || y < -100000 || x > 100000 || y > 100000 || w > 100000 || h > 100000)
            return ToolUsageError(kSyntax, "--clip takes X,Y,W,H with a positive width and height");
        o.hasClip = true;
        o.clipX = x, o.clipY = y, o.clipWidth = w, o.clipHeight = h;
    }
    const std::string& path = args.Operands()[0];
    const std::string out = args.Value("png");
    if (ToolRefuseUnreadableInput("flash-raster", path)) return 1;
    // Must precede the write, or the PNG would replace the paths file. This refusal exits with 2,
    // unlike the failures around it.
    if (ToolSameFile(path, out)) {
        std::fprintf(stderr, "vistrel flash-raster: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                     StatusName(kErrParam));
        return 2;
    }
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(path, &why)) {
        std::fprintf(stderr, "vistrel flash-raster: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), kErrBadName,
                     StatusName(kErrBadName));
        return 1;
    }
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel flash-raster: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    // Copies the bytes out, because the ToolFileBytes object is local and ends when the lambda
    // returns.
    const auto readFile = [](const std::string& name, std::vector<UInt8>* data, std::string* what) {
        ToolFileBytes file;
        if (!file.Open(name, what)) return false;
        data->assign(file.data(), file.data() + file.size());
        return true;
    };
    // The palette name is used as typed, relative to the current directory, unlike names inside
    // the paths file. The file is read whenever one is named, even if the depth is not indexed.
    if (o.palette == 2) {
        if (!readFile(palette, &o.paletteFile, &why)) {
            std::fprintf(stderr, "vistrel flash-raster: %s: %s: %d (%s)\n", palette.c_str(), why.c_str(), kErrBadName,
                         StatusName(kErrBadName));
            return 1;
        }
    }
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash so names can simply be appended: "art/a.txt" gives "art/", and
    // "a.txt" gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Resolves names found in the paths file: with folder "art/", "b.pam" opens "art/b.pam", while
    // absolute and empty names pass unchanged. It captures readFile and folder by reference, so o
    // must not be used after this function returns.
    o.readFile = [&](const std::string& name, std::vector<UInt8>* data, std::string* what) {
        return readFile(name.empty() || name[0] == '/' ? name : folder + name, data, what);
    };
    VistrelFlashRasterResult r;
    if (VYStatus err = VistrelFlashRasterPaths(reinterpret_cast<const char*>(bytes.data()), bytes.size(), o, &r, &why)) {
        std::fprintf(stderr, "vistrel flash-raster: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
        return 1;
    }
    if (VYStatus err = VistrelWriteArgbPng(r.argb.data(), r.width, r.height, r.width * 4, out, &why)) {
        if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
        std::fprintf(stderr, "vistrel flash-raster: %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    // Printed only once the PNG is written, so these figures on stdout mean the picture exists. A
    // nonzero allocFailed is reported here but does not change the exit status.
    std::printf("stage %d x %d\nedges %ld\nactive-edges-peak %d\nruns-peak %d\nsub-rows %ld\nallocFailed %d\n", r.width,
                r.height, r.edges, r.peakActiveEdges, r.peakRuns, r.subRows, r.allocFailed);
    return 0;
}
// Runs during static initialization. It stands after kSyntax so that the syntax text is already
// constructed when its address is passed on.
const ToolCommandRegistrar reg({&kSyntax, runFlashRaster});
}  // namespace
