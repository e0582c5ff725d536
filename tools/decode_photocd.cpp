// vistrel decode FILE.pcd --size WxH [--scale S] [--depth D] --out PATH: an image pack is drawn by the Photo
// CD graphics importer (image N the Nth resolution); for a bare image the tool makes the image
// description of that resolution (192x128 Base/16, 384x256 Base/4, 768x512 Base, 1536x1024 4Base,
// 3072x2048 16Base) over the whole file, and draws it into a pixel map of the description's size times the
// scale (--scale 0.25, 0.5, 2 or 4 adds the scaling matrix). D is 32 (ARGB, the default), 16, 8 (the
// standard colour table) or 40 (8-bit grey, index 0 white). The pixels are written row after row without
// padding; the line printed is the width and height drawn.
#include "tools/decode_photocd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bundle/bundle.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tools/movie_report.h"
#include "tools/tool_options.h"
#include "tools/tool_output.h"

namespace {

struct PhotoCDOptions {
    std::string path, out;
    int width = 0, height = 0;
    Fixed scale = 0x10000;
    int depth = 32;
};

// The options from the decode command's table; false with the error recorded in args.
bool parse(ToolArgs& args, PhotoCDOptions* o) {
    std::string size, scale, depth;
    args.Choice("size", {"192x128", "384x256", "768x512", "1536x1024", "3072x2048"}, "", &size);
    args.Choice("scale", {"0.25", "0.5", "1", "2", "4"}, "1", &scale);
    args.Choice("depth", {"32", "16", "8", "40"}, "32", &depth);
    if (!args.Error().empty()) return false;
    if (size.empty()) return args.Fail("a Photo CD image is drawn at the --size given");
    o->out = args.Value("out");
    if (o->out.empty()) return args.Fail("a Photo CD image is written to --out OUT");
    o->path = args.Operands()[0];
    o->width = std::atoi(size.c_str());
    o->height = std::atoi(size.c_str() + size.find('x') + 1);
    o->scale = static_cast<Fixed>(std::lround(std::atof(scale.c_str()) * 65536));
    o->depth = std::atoi(depth.c_str());
    return true;
}

}  // namespace

int VistrelDecodePhotoCD(ToolArgs& args) {
    PhotoCDOptions o;
    if (!parse(args, &o)) return ToolUsageError(args.Syntax(), args.Error());
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel decode: cannot start the host: %s\n", StatusText(err).c_str());
        return 1;
    }
    std::ifstream in(o.path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vistrel decode: %s: %s\n", o.path.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<UInt8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty() || file.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "vistrel decode: %s: not a Photo CD file we can read\n", o.path.c_str());
        return 1;
    }
    ImageDescriptionFields f{};
    f.cType = FourCC("pcd ");  // the Photo CD decompressor
    f.width = static_cast<int16_t>(o.width);
    f.height = static_cast<int16_t>(o.height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size());
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    VYStatus err = NewImageDescription(f, &desc);
    const int outWidth = static_cast<int>((int64_t{o.width} * o.scale) >> 16);
    const int outHeight = static_cast<int>((int64_t{o.height} * o.scale) >> 16);
    const int bpp = o.depth == 32 ? 4 : o.depth == 16 ? 2 : 1;
    const int32_t rowBytes = ((outWidth * bpp + 3) & ~3);
    std::vector<UInt8> pixels(static_cast<size_t>(rowBytes) * outHeight, 0);
    GWorldPtr world = nullptr;
    if (err == kErrNone) {
        const Rect bounds{0, 0, static_cast<int16_t>(outHeight), static_cast<int16_t>(outWidth)};
        const OSType format = o.depth == 40 ? k8IndexedGrayPixelFormat : static_cast<OSType>(o.depth);
        err = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes);
    }
    if (err == kErrNone) {
        MatrixRecord m;
        SetIdentityMatrix(&m);
        if (o.scale != 0x10000) ScaleMatrix(&m, o.scale, o.scale, 0, 0);
        // An image pack is drawn by the Photo CD graphics importer, its images the five resolutions; a bare
        // image (no pack's information sector) straight through the decompressor.
        GraphicsImportComponent importer = nullptr;
        Boolean pack = false;
        FSRef ref{};
        FSSpec spec{};
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(o.path.c_str()), &ref, nullptr) == kErrNone &&
            FSMakeFSSpecFromRef(&ref, &spec) == kErrNone &&
            OpenADefaultComponent(kGraphicsImporterComponentType, kVYPhotoCDFileType, &importer) == kErrNone &&
            GraphicsImportSetDataFile(importer, &spec) == kErrNone && GraphicsImportValidate(importer, &pack) == kErrNone &&
            pack) {
            static constexpr int kWidths[5] = {192, 384, 768, 1536, 3072};
            const UInt32 image = static_cast<UInt32>(std::find(kWidths, kWidths + 5, o.width) - kWidths) + 1;
            err = GraphicsImportSetImageIndex(importer, image);
            if (err == kErrNone) err = GraphicsImportSetGWorld(importer, world, nullptr);
            if (err == kErrNone) err = GraphicsImportSetMatrix(importer, &m);
            if (err == kErrNone) err = GraphicsImportSetGraphicsMode(importer, kSrcCopyMode, nullptr);
            if (err == kErrNone) err = GraphicsImportDraw(importer);
        } else {
            err = FDecompressImage(reinterpret_cast<Ptr>(file.data()), desc, GetGWorldPixMap(world), nullptr, &m,
                                   kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, AnyCodec(),
                                   static_cast<int32_t>(file.size()), nullptr, nullptr);
        }
        CloseGraphicsImporter(importer);
    }
    if (world) DisposeGWorld(world);
    DisposeHandle(desc);
    if (err) {
        std::fprintf(stderr, "vistrel decode: %s: decoding failed: %s; %s is not written\n", o.path.c_str(),
                     StatusText(err).c_str(), o.out.c_str());
        return 1;
    }
    std::vector<UInt8> packed;
    for (int y = 0; y < outHeight; ++y)
        packed.insert(
            packed.end(), pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
            pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(outWidth) * bpp);
    if (int status = ToolWriteOutputFile("decode", o.out, packed.data(), packed.size())) return status;
    if (o.out == "-") return 0;
    std::printf("%d %d\n", outWidth, outHeight);
    return 0;
}
