// vistrel decode FILE.fpx [--index N] [--scale F] [--depth 32|40] --out PATH: the FlashPix graphics importer
// ('grip'/'FPix') draws image N (from 1: the whole image at its natural size, then each stored resolution)
// into a pixel map of its natural size times F (0 < F <= 4; with a scale other than 1 through a matrix, so the
// decompressor chooses the resolution it reads). Depth 32 is ARGB, 40 8-bit grey (index 0 white). The pixels
// are written row after row without padding; the line printed is the width and height drawn.
#include "tools/decode_flashpix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/interfaces/graphicsimport_types.h"
#include "tools/movie_report.h"
#include "tools/tool_options.h"
#include "tools/tool_output.h"

namespace {

constexpr OSType kFlashPixImporter = FourCC("FPix");

// Returns the exit status, so a caller can report and leave in one statement.
int fail(const std::string& path, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel decode: %s: %s: %s\n", path.c_str(), why.c_str(), StatusText(err).c_str());
    return 1;
}

}  // namespace

// Option errors are collected in args and checked together before the host is started, which is
// why the results of Integer and Choice are not tested. The caller must have made sure there is an
// operand, as the first is read without a count.
int VistrelDecodeFlashPix(ToolArgs& args) {
    long long index = 1;
    args.Integer("index", 1, 0x7FFFFFFF, 1, &index);
    std::string depth;
    args.Choice("depth", {"32", "40"}, "32", &depth);
    const std::string scaleText = args.Value("scale");
    double scale = 1.0;
    if (!scaleText.empty()) {
        char* end = nullptr;
        scale = std::strtod(scaleText.c_str(), &end);
        // Refuses text with no number at its start, trailing characters ("0.5x") and values out of
        // range. The range test is negated so that "nan", for which both comparisons are false, is
        // refused too.
        if (end == scaleText.c_str() || *end != 0 || !(scale > 0 && scale <= 4))
            args.Fail("--scale is a number above 0 and at most 4, not '" + scaleText + "'");
    }
    const std::string out = args.Value("out");
    if (args.Error().empty() && out.empty()) args.Fail("a FlashPix image is written to --out OUT");
    if (!args.Error().empty()) return ToolUsageError(args.Syntax(), args.Error());
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail(path, "cannot start the host", err);
    FSRef ref{};
    FSSpec spec{};
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (err == kErrNone) err = FSMakeFSSpecFromRef(&ref, &spec);
    if (err) return fail(path, "cannot name the file", err);
    GraphicsImportComponent gi = nullptr;
    if ((err = OpenADefaultComponent(kGraphicsImporterComponentType, kFlashPixImporter, &gi)) != kErrNone)
        return fail(path, "no FlashPix importer", err);
    Boolean valid = false;
    err = GraphicsImportSetDataFile(gi, &spec);
    if (err == kErrNone) err = GraphicsImportValidate(gi, &valid);
    // Validation can succeed as a call and still answer no; that answer is turned into an error so
    // both cases share one exit.
    if (err == kErrNone && !valid) err = kErrCantFindHandler;
    if (err) {
        CloseComponent(gi);
        return fail(path, "not a FlashPix file", err);
    }
    Rect natural{};
    // The image is selected before its bounds are asked for, since each image has its own natural
    // size.
    err = GraphicsImportSetImageIndex(gi, static_cast<UInt32>(index));
    if (err == kErrNone) err = GraphicsImportGetNaturalBounds(gi, &natural);
    if (err) {
        CloseComponent(gi);
        return fail(path, "no image " + std::to_string(index), err);
    }
    // Rounds to the nearest pixel, halves away from zero: 101 wide at 0.5 is 50.5 and becomes 51.
    // One pixel at 0.25 becomes 0 and is refused below.
    const int width = static_cast<int>(std::lround((natural.right - natural.left) * scale));
    const int height = static_cast<int>(std::lround((natural.bottom - natural.top) * scale));
    const bool grey = depth == "40";
    const int bpp = grey ? 1 : 4;
    GWorldPtr world = nullptr;
    // Tested before the size is narrowed to the 16-bit fields of the Rect. From here on, each step
    // runs only while err is kErrNone, so the cleanup below is shared by success and failure.
    if (width < 1 || height < 1 || !VYWorldHolds(width, height)) {
        err = kErrParam;
    } else {
        const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        err = VYNewGWorld(&world, grey ? k8IndexedGrayPixelFormat : k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    }
    if (err == kErrNone) err = GraphicsImportSetGWorld(gi, world, nullptr);
    if (err == kErrNone && scale != 1.0) {
        MatrixRecord m;
        SetIdentityMatrix(&m);
        // The factors are 16.16 fixed point, so 0.5 is passed as 0x8000; scaling is about the
        // origin.
        ScaleMatrix(&m, X2Fix(scale), X2Fix(scale), 0, 0);
        err = GraphicsImportSetMatrix(gi, &m);
    }
    if (err == kErrNone) err = GraphicsImportSetGraphicsMode(gi, kSrcCopyMode, nullptr);
    if (err == kErrNone) err = GraphicsImportDraw(gi);
    std::vector<UInt8> packed;
    if (err == kErrNone) {
        PixMapHandle pm = GetGWorldPixMap(world);
        const UInt8* base = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
        // The top two bits of rowBytes are flags, not length: 0x8190 masks to 0x190, or 400 bytes.
        const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
        // The stride can exceed the pixels' own bytes, so only width * bpp bytes of each row are
        // taken: 12 for three ARGB pixels. The copy must be made before the world is disposed
        // below.
        for (int y = 0; y < height; ++y)
            packed.insert(packed.end(), base + static_cast<ptrdiff_t>(y) * rowBytes,
                          base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(width) * bpp);
    }
    if (world) DisposeGWorld(world);
    CloseComponent(gi);
    // The output is opened only after this test, so a failed drawing leaves an existing file at
    // that path as it was.
    if (err) {
        std::fprintf(stderr, "vistrel decode: %s: drawing failed: %s; %s is not written\n", path.c_str(),
                     StatusText(err).c_str(), out.c_str());
        return 1;
    }
    if (int status = ToolWriteOutputFile("decode", out, packed.data(), packed.size())) return status;
    // With "-" the size line is held back so that it cannot mix with the pixels on standard
    // output.
    if (out == "-") return 0;
    std::printf("%d %d\n", width, height);
    return 0;
}
