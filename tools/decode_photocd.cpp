// vistrel decode FILE.pcd --size WxH [--scale S] [--depth D] --out PATH: the tool makes the image
// description of that resolution (192x128 Base/16, 384x256 Base/4, 768x512 Base, 1536x1024 4Base,
// 3072x2048 16Base) over the whole file, and draws it into a pixel map of the description's size times the
// scale (--scale 0.25, 0.5, 2 or 4 adds the scaling matrix). D is 32 (ARGB, the default), 16, 8 (the
// standard colour table) or 40 (8-bit grey, index 0 white). The pixels are written row after row without
// padding; the line printed is the width and height drawn.
#include "tools/decode_photocd.h"

#include <cerrno>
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
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

const char kUsage[] =
    "usage: vistrel decode FILE.pcd --size 192x128|384x256|768x512|1536x1024|3072x2048 [--scale S]\n"
    "                      [--depth 32|16|8|40] --out PATH\n";

struct PhotoCDOptions {
    std::string path, out;
    int width = 0, height = 0;
    Fixed scale = 0x10000;
    int depth = 32;
};

bool parse(const std::vector<std::string>& args, PhotoCDOptions* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--size" && hasValue) {
            const std::string& v = args[++i];
            if (v == "192x128" || v == "384x256" || v == "768x512" || v == "1536x1024" || v == "3072x2048") {
                o->width = std::atoi(v.c_str());
                o->height = std::atoi(v.c_str() + v.find('x') + 1);
            } else {
                return false;
            }
        } else if (a == "--scale" && hasValue) {
            const std::string& v = args[++i];
            if (v == "0.25") {
                o->scale = 0x4000;
            } else if (v == "0.5") {
                o->scale = 0x8000;
            } else if (v == "1") {
                o->scale = 0x10000;
            } else if (v == "2") {
                o->scale = 0x20000;
            } else if (v == "4") {
                o->scale = 0x40000;
            } else {
                return false;
            }
        } else if (a == "--depth" && hasValue) {
            const std::string& v = args[++i];
            if (v != "32" && v != "16" && v != "8" && v != "40") return false;
            o->depth = std::atoi(v.c_str());
        } else if (a == "--out" && hasValue) {
            o->out = args[++i];
        } else if (!a.empty() && a[0] != '-' && o->path.empty()) {
            o->path = a;
        } else {
            return false;
        }
    }
    return !o->path.empty() && !o->out.empty() && o->width > 0;
}

}  // namespace

bool VistrelIsPhotoCDDecode(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--size") return true;
        if (a.size() > 4 && a[0] != '-') {
            const std::string ext = a.substr(a.size() - 4);
            if (ext == ".pcd" || ext == ".PCD") return true;
        }
    }
    return false;
}

int VistrelDecodePhotoCD(const std::vector<std::string>& args) {
    PhotoCDOptions o;
    if (!parse(args, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (OSErr err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel decode: cannot start the host: %d (%s)\n", err, StatusName(err));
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
    OSErr err = NewImageDescription(f, &desc);
    const int outWidth = static_cast<int>((int64_t{o.width} * o.scale) >> 16);
    const int outHeight = static_cast<int>((int64_t{o.height} * o.scale) >> 16);
    const int bpp = o.depth == 32 ? 4 : o.depth == 16 ? 2 : 1;
    const int32_t rowBytes = ((outWidth * bpp + 3) & ~3);
    std::vector<UInt8> pixels(static_cast<size_t>(rowBytes) * outHeight, 0);
    GWorldPtr world = nullptr;
    if (err == noErr) {
        const Rect bounds{0, 0, static_cast<int16_t>(outHeight), static_cast<int16_t>(outWidth)};
        const OSType format = o.depth == 40 ? k8IndexedGrayPixelFormat : static_cast<OSType>(o.depth);
        err = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes);
    }
    if (err == noErr) {
        MatrixRecord m;
        SetIdentityMatrix(&m);
        if (o.scale != 0x10000) ScaleMatrix(&m, o.scale, o.scale, 0, 0);
        err = FDecompressImage(reinterpret_cast<Ptr>(file.data()), desc, GetGWorldPixMap(world), nullptr, &m,
                               kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, AnyCodec(),
                               static_cast<int32_t>(file.size()), nullptr, nullptr);
    }
    if (world) DisposeGWorld(world);
    DisposeHandle(desc);
    if (err) {
        std::fprintf(stderr, "vistrel decode: %s: decoding failed: %d (%s)\n", o.path.c_str(), err,
                     StatusName(err));
        return 1;
    }
    FILE* out = std::fopen(o.out.c_str(), "wb");
    bool ok = out != nullptr;
    for (int y = 0; ok && y < outHeight; ++y)
        ok = std::fwrite(pixels.data() + static_cast<size_t>(y) * rowBytes, 1,
                         static_cast<size_t>(outWidth) * bpp, out) == static_cast<size_t>(outWidth) * bpp;
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "vistrel decode: %s: cannot write the pixels: %s\n", o.out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("%d %d\n", outWidth, outHeight);
    return 0;
}
