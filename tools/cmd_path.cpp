#include <cstdio>
#include <cstdlib>
#include <string>

#include "bundle/bundle.h"
#include "bundle/path_draw.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {
const ToolSyntax kSyntax{
    "path",
    {"FILE.svg --size WxH --png OUT [--depth 1|8|16|32] [--no-aa]"},
    "draw an SVG document of the vector path subset with the path renderer into a PNG",
    {
        {"size", "WxH", "the world drawn into, in pixels (user units are pixels)"},
        {"png", "OUT", "the PNG written (through a temporary file; never over the input)"},
        {"depth", "D",
         "the world's pixel size: 32 (the default), 16 (5-5-5), 8 (the standard colour table) or 1"},
        {"no-aa", nullptr, "draw without smoothing the span ends"},
    },
    "The subset: an svg element holding path elements with d (M, L, H, V, Q, T, Z, absolute and relative), "
    "fill and stroke (#rgb, #rrggbb, black, white, red, green, blue, yellow or none), fill-rule, "
    "stroke-width, "
    "stroke-linejoin (miter or round), stroke-miterlimit and transform=\"matrix(a b c d e f)\". Paths are "
    "filled, "
    "then stroked, over white. It prints the size and the number of paths drawn. Anything outside the subset "
    "prints one line naming it and where, and exits 1.\n"};

int runPath(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one SVG file");
    if (!args.Has("png")) return ToolUsageError(kSyntax, "needs --png OUT");
    if (!args.Has("size")) return ToolUsageError(kSyntax, "needs --size WxH");
    int w = 0, h = 0;
    char tail;
    if (std::sscanf(args.Value("size").c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 ||
        w > 16384 || h > 16384)
        return ToolUsageError(kSyntax, "--size takes WxH, 1 to 16384 pixels each way");
    std::string depth;
    if (!args.Choice("depth", {"1", "8", "16", "32"}, "32", &depth))
        return ToolUsageError(kSyntax, args.Error());
    const std::string& path = args.Operands()[0];
    const std::string out = args.Value("png");
    if (ToolRefuseUnreadableInput("path", path)) return 1;
    if (ToolSameFile(path, out)) {
        std::fprintf(stderr, "vistrel path: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                     StatusName(kErrParam));
        return 2;
    }
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(path, &why)) {
        std::fprintf(stderr, "vistrel path: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), kErrBadName,
                     StatusName(kErrBadName));
        return 1;
    }
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel path: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    VistrelPathPicture pic;
    if (VYStatus err = VistrelDrawSvgPaths(reinterpret_cast<const char*>(bytes.data()), bytes.size(), w, h,
                                           std::atoi(depth.c_str()), !args.Has("no-aa"), &pic, &why)) {
        std::fprintf(stderr, "vistrel path: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err,
                     StatusName(err));
        return 1;
    }
    if (VYStatus err =
            VistrelWriteArgbPng(pic.argb.data(), pic.width, pic.height, pic.width * 4, out, &why)) {
        if (why.empty()) why = std::to_string(err) + " (" + StatusName(err) + ")";
        std::fprintf(stderr, "vistrel path: %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    std::printf("size %d x %d\npaths %d\n", pic.width, pic.height, pic.paths);
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runPath});
}  // namespace
