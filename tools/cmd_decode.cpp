// vistrel decode FILE [--track ID] [--depth 32|16|8|40|2vuy|yuvs|yuvu|y420] [--scale N/D] (--framemd5 |
// --png DIR | --raw FILE): every frame of the video track drawn through one decompression sequence into an
// offscreen world of that format (32-bit ARGB by default; 8 and 40 with the host's standard colour and grey
// tables), listed as ffmpeg's framemd5 lines, written as PNG files (ARGB; indices mapped back through the
// world's colour table) or written one after another with packed rows ('y420' as its three planes in turn,
// without its planar header), as ffmpeg's rawvideo reads them (tools/codec_frames.h); a still image file is
// one frame.
// vistrel decode FILE [--track ID] [--frame N] [--depth FORMAT] --out PATH: draws one frame
// through the image compression manager (the decompressor of the frame's codec type) and
// writes its pixels, row after row without padding, to PATH. FILE is a movie (its first video
// track, or track ID; frame N counted from 1 in decode order), a still JPEG file (one frame), a
// BMP file (its pixel array, described from its headers as a graphics importer would), a GIF file
// (frames 1 to N drawn in turn into one world, so frame N is written as the animation shows it), a PNG
// file (the whole file, described from its header chunk), a JPEG 2000 code-stream (.j2k) or JP2 file (its
// 'jp2c' box as the sample and its header box as the 'jp2h' extension, as an 'mjp2' track keeps them),
// a Targa file (known by its .tga name; the
// whole file is the frame), a picture file (.pict, .pct: the picture after its 512-byte header), a paint
// file (.mac, .pnt: the page after its 512- or 640-byte prefix), an SGI file (the file after its 512-byte
// header, described from that header), a Photoshop document (its image data, described from its header;
// 16-bit and CMYK images name their colour space in 'cspc') or a TIFF file (image N of it, 1 the first,
// with --index N; described from its directory as a graphics importer would, with the 'cspc', 'plnr', 'tile',
// 'strp' and 'indx' extensions). FORMAT is the destination: 32 (ARGB, the default), 16, 8, 40 (8-bit grey,
// index 0 white), '2vuy', 'r408', 'v408', 'cmyk' or one of the 16-bit-per-component formats 'b64a', 'b48r',
// 'b32a' and 'b16g' (which a PNG file's description then names in its 'cspc' extension, so that the
// decompressor draws them itself).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/still_images.h"
#include "host/atoms/access_keys.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tools/codec_frames.h"
#include "tools/commands.h"
#include "tools/decode_photocd.h"
#include "tools/movie_report.h"

namespace {

const char kUsage[] =
    "usage: vistrel decode FILE [--track ID] [--frame N] [--index N] [--key NAME=VALUE ...]\n"
    "                      [--depth 32|16|8|40|2vuy|yuvs|yuvu|r408|v408|cmyk|b64a|b48r|b32a|b16g] --out "
    "PATH\n"
    "       vistrel decode FILE [--track ID] [--depth 32|16|8|40|2vuy|yuvs|yuvu|y420] [--scale N/D]\n"
    "                      (--framemd5 | --png DIR | --raw FILE)\n"
    "       vistrel decode FILE --image-queue --png DIR\n"
    "       vistrel decode FILE --visual-context pixelbuffer|opengl (--framemd5 | --png DIR)\n"
    "                      [--adjust hue=H,saturation=S,brightness=B,contrast=C] [--deinterlace "
    "first|blend]\n";

struct Options {
    std::string path, out;
    SInt32 track = 0;  // 0: the first video track
    SInt32 frame = 1;
    SInt32 index = 1;  // of a TIFF file's images
    OSType format = 32;
    bool framemd5 = false;
    bool imageQueue = false;
    std::string visualContext;  // "pixelbuffer" or "opengl"
    VistrelVisualUnits units;   // in front of the context
    std::string pngDir;
    std::string rawPath;
    int scaleNum = 1, scaleDen = 1;
    std::vector<std::pair<std::string, std::string>> keys;  // access keys (jp2DiscardLevel=2, ...)
};

bool parseNumber(const std::string& s, SInt32* v) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || n < 1 || n > 0x7FFFFFFF) return false;
    *v = static_cast<SInt32>(n);
    return true;
}

bool parseOptions(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--track" && hasValue) {
            if (!parseNumber(args[++i], &o->track)) return false;
        } else if (a == "--frame" && hasValue) {
            if (!parseNumber(args[++i], &o->frame)) return false;
        } else if (a == "--index" && hasValue) {
            if (!parseNumber(args[++i], &o->index)) return false;
        } else if (a == "--depth" && hasValue) {
            const std::string& d = args[++i];
            if (d == "32" || d == "16" || d == "8" || d == "40") {
                o->format = static_cast<OSType>(std::atoi(d.c_str()));
            } else if (d == "2vuy" || d == "yuvs" || d == "yuvu" || d == "y420" || d == "r408" ||
                       d == "v408" || d == "cmyk" || d == "b64a" || d == "b48r" || d == "b32a" ||
                       d == "b16g") {
                o->format = LoadBE32(reinterpret_cast<const UInt8*>(d.data()));
            } else {
                return false;
            }
        } else if (a == "--out" && hasValue) {
            o->out = args[++i];
        } else if (a == "--key" && hasValue) {
            const std::string& kv = args[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0 || eq > 255 || eq + 1 == kv.size()) return false;
            o->keys.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--framemd5") {
            o->framemd5 = true;
        } else if (a == "--image-queue") {
            o->imageQueue = true;
        } else if (a == "--visual-context" && hasValue) {
            o->visualContext = args[++i];
            if (o->visualContext != "pixelbuffer" && o->visualContext != "opengl") return false;
        } else if (a == "--adjust" && hasValue) {
            if (!VistrelParseAdjust(args[++i], &o->units)) return false;
        } else if (a == "--deinterlace" && hasValue) {
            const std::string& d = args[++i];
            if (d != "first" && d != "blend") return false;
            o->units.deinterlace = d == "first" ? 1 : 2;
        } else if (a == "--png" && hasValue) {
            o->pngDir = args[++i];
        } else if (a == "--raw" && hasValue) {
            o->rawPath = args[++i];
        } else if (a == "--scale" && hasValue) {
            const std::string& r = args[++i];
            const size_t slash = r.find('/');
            SInt32 n = 0, d = 1;
            if (!parseNumber(r.substr(0, slash), &n) ||
                (slash != std::string::npos && !parseNumber(r.substr(slash + 1), &d)) || n > 16 || d > 16)
                return false;
            o->scaleNum = n;
            o->scaleDen = d;
        } else if (!a.empty() && a[0] != '-' && o->path.empty()) {
            o->path = a;
        } else {
            return false;
        }
    }
    if (o->path.empty()) return false;
    if (o->imageQueue) return !o->pngDir.empty() && !o->framemd5 && o->out.empty() && o->rawPath.empty();
    if (!o->visualContext.empty())
        return o->pngDir.empty() != !o->framemd5 && o->out.empty() && o->rawPath.empty();
    if (o->units.adjust || o->units.deinterlace != 0) return false;  // units stand in front of a context
    // Every frame to one sink.
    const int sinks = int{o->framemd5} + int{!o->pngDir.empty()} + int{!o->rawPath.empty()};
    if (sinks > 0) return sinks == 1 && o->out.empty();
    if (o->format == FourCC("y420")) return false;  // planar frames go to a sink of every frame only
    return !o->out.empty() && o->scaleNum == o->scaleDen;
}

int bytesPerPixel(OSType format) {
    if (format == 8 || format == 40) return 1;
    if (format == FourCC("b64a")) return 8;
    if (format == FourCC("b48r")) return 6;
    return format == 32 || format == FourCC("r408") || format == FourCC("v408") || format == FourCC("cmyk") ||
                   format == FourCC("b32a")
               ? 4
               : 2;
}

bool deepFormat(OSType format) {
    return format == FourCC("b64a") || format == FourCC("b48r") || format == FourCC("b32a") ||
           format == FourCC("b16g");
}

bool pngSignature(const std::vector<UInt8>& head, std::streamsize got) {
    static const UInt8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return got >= 8 && head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

// A JPEG 2000 code-stream starts with SOC and SIZ; a JP2 file with its 12-byte signature box.
bool jp2Signature(const std::vector<UInt8>& head, std::streamsize got) {
    static const UInt8 kBox[8] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
    return (got >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51) ||
           (got >= 8 && std::memcmp(head.data(), kBox, 8) == 0);
}

// A PNG file as one frame of the PNG decompressor: the whole file, described from its header chunk; a
// 16-bit-per-component destination is named in the description's 'cspc' extension.
OSErr pngFrame(const std::vector<UInt8>& file, OSType format, std::vector<UInt8>* data, Handle* desc) {
    ImageDescriptionHandle d = nullptr;
    if (OSErr err = VistrelDescribePNGFile(file.data(), file.size(), &d)) return err;
    *desc = reinterpret_cast<Handle>(d);
    *data = file;
    if (!deepFormat(format)) return noErr;
    Handle space = NewHandle(4);
    if (space == nullptr) return kErrMemFull;
    StoreBE32(reinterpret_cast<UInt8*>(*space), format);
    const OSErr err = AddImageDescriptionExtension(d, space, FourCC("cspc"));
    DisposeHandle(space);
    return err;
}

// The frame's size from the first frame header of a JPEG stream; false when there is none.
bool jpegSize(const std::vector<UInt8>& d, int* width, int* height, int* components) {
    size_t pos = 2;
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF) return false;
        const UInt8 code = d[pos + 1];
        if (code == 0xFF) {
            ++pos;
            continue;
        }
        const size_t length = LoadBE16(d.data() + pos + 2);
        if ((code >= 0xC0 && code <= 0xC2) && pos + 10 <= d.size()) {
            *height = LoadBE16(d.data() + pos + 5);
            *width = LoadBE16(d.data() + pos + 7);
            *components = d[pos + 9];
            return *width > 0 && *height > 0;
        }
        if (code == 0xDA || length < 2) return false;
        pos += 2 + length;
    }
    return false;
}

// A still JPEG file as one frame: its bytes and a 'jpeg' description of its size.
OSErr stillFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    int width = 0, height = 0, components = 0;
    if (!jpegSize(file, &width, &height, &components) || width > 0x7FFF || height > 0x7FFF)
        return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.temporalQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size());
    f.frameCount = 1;
    f.depth = components == 1 ? 40 : 24;
    f.clutID = -1;
    *data = file;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    if (components != 4) return noErr;
    // Four components: a YCCK (or CMYK) picture, drawn as 'cmyk'.
    Handle space = NewHandle(4);
    if (space == nullptr) return kErrMemFull;
    StoreBE32(reinterpret_cast<UInt8*>(*space), FourCC("cmyk"));
    const OSErr err = AddImageDescriptionExtension(*desc, space, FourCC("cspc"));
    DisposeHandle(space);
    return err;
}

UInt32 le32(const std::vector<UInt8>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<UInt32>(d[at + 3]) << 24;
}

OSErr addExtension(Handle desc, OSType type, const std::vector<UInt8>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h == nullptr) return kErrMemFull;
    std::memcpy(*h, bytes.data(), bytes.size());
    const OSErr err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

// A JPEG 2000 file as one frame of the JPEG 2000 decompressor ('mjp2'), as a movie keeps it: a bare
// code-stream as it stands, described from its SIZ segment; a JP2 file's contiguous code-stream box, with
// its header box's contents as the description's 'jp2h' extension and its size from the 'ihdr' box.
OSErr jp2Frame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    UInt32 width = 0, height = 0, components = 0;
    std::vector<UInt8> header;
    if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0x4F) {
        // SIZ follows SOC: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ..., Csiz at byte 38 of the segment.
        if (file.size() < 2 + 40 || LoadBE16(file.data() + 2) != 0xFF51) return kErrCodecBadData;
        width = LoadBE32(file.data() + 8) - LoadBE32(file.data() + 16);
        height = LoadBE32(file.data() + 12) - LoadBE32(file.data() + 20);
        components = LoadBE16(file.data() + 40);
        *data = file;
    } else {
        size_t at = 0;
        bool found = false;
        while (!found && file.size() - at >= 8) {
            const UInt32 length = LoadBE32(file.data() + at);
            const UInt32 type = LoadBE32(file.data() + at + 4);
            if (length != 0 && (length < 8 || length > file.size() - at)) return kErrCodecBadData;
            const size_t end = length == 0 ? file.size() : at + length;
            if (type == FourCC("jp2h"))
                header.assign(file.begin() + static_cast<long>(at) + 8,
                              file.begin() + static_cast<long>(end));
            if (type == FourCC("jp2c")) {
                data->assign(file.begin() + static_cast<long>(at), file.end());
                found = true;
            }
            at = end;
        }
        // 'ihdr' is the header box's first box: length, type, HEIGHT, WIDTH, NC.
        if (!found || header.size() < 8 + 10 || LoadBE32(header.data() + 4) != FourCC("ihdr"))
            return kErrCodecBadData;
        height = LoadBE32(header.data() + 8);
        width = LoadBE32(header.data() + 12);
        components = LoadBE16(header.data() + 16);
        // A palette gives colours to a single component of indices.
        for (size_t box = 0; header.size() - box >= 8;) {
            const UInt32 length = LoadBE32(header.data() + box);
            if (LoadBE32(header.data() + box + 4) == FourCC("pclr")) components = 3;
            if (length < 8 || length > header.size() - box) break;
            box += length;
        }
    }
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF || components == 0)
        return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("mjp2");
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(data->size());
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(components == 1 ? 40 : components >= 4 ? 32 : 24);
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    return header.empty() ? noErr : addExtension(*desc, FourCC("jp2h"), header);
}

// A BMP file as one frame of the BMP decompressor ('WRLE'): its pixel array, and a description of its
// size, depth and palette with the compression ('bmp '), row order ('bmp1') and, for bit fields, the
// masks ('bmp2') its headers give.
OSErr bmpFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    if (file.size() < 54) return kErrCodecBadData;
    const UInt32 offset = le32(file, 10);
    const UInt32 headerSize = le32(file, 14);
    if (headerSize < 40 || headerSize > file.size() - 14 || offset > file.size() || offset < 14 + headerSize)
        return kErrCodecBadData;
    const auto width = static_cast<SInt32>(le32(file, 18));
    const auto height = static_cast<SInt32>(le32(file, 22));
    const int bits = file[28] | file[29] << 8;
    const UInt32 compression = le32(file, 30);
    if (width <= 0 || width > 0x7FFF || height == 0 || height < -0x7FFF || height > 0x7FFF)
        return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("WRLE");
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height > 0 ? height : -height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size() - offset);
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(bits);
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    size_t at = 14 + headerSize;
    std::vector<UInt8> masks;
    if (compression == 3) {
        const size_t maskAt = headerSize >= 52 ? 54 : at;
        if (maskAt + 12 > file.size()) return kErrCodecBadData;
        masks.assign(file.begin() + static_cast<long>(maskAt), file.begin() + static_cast<long>(maskAt) + 12);
        if (headerSize < 52) at += 12;
    }
    if (bits <= 8) {
        UInt32 colours = le32(file, 46);
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        std::vector<RGBColor> palette;
        for (UInt32 i = 0; i < colours && at + 4 <= offset; ++i, at += 4)
            palette.push_back({static_cast<uint16_t>(file[at + 2] * 257),
                               static_cast<uint16_t>(file[at + 1] * 257),
                               static_cast<uint16_t>(file[at] * 257)});
        if (palette.empty()) return kErrCodecBadData;
        CTabHandle table = NewColorTable(palette.data(), static_cast<int16_t>(palette.size()));
        if (table == nullptr) return kErrMemFull;
        const OSErr err = SetImageDescriptionCTable(*desc, table);
        DisposeHandle(reinterpret_cast<Handle>(table));
        if (err) return err;
    }
    std::vector<UInt8> value(4);
    StoreBE32(value.data(), compression);
    if (OSErr err = addExtension(*desc, FourCC("bmp "), value)) return err;
    if (OSErr err = addExtension(*desc, FourCC("bmp1"), {static_cast<UInt8>(height > 0 ? 1 : 0)})) return err;
    if (!masks.empty()) {
        std::vector<UInt8> stored(16, 0);
        for (int i = 0; i < 3; ++i)
            StoreBE32(stored.data() + 4 * i, le32(masks, static_cast<size_t>(4 * i)));
        if (OSErr err = addExtension(*desc, FourCC("bmp2"), stored)) return err;
    }
    data->assign(file.begin() + offset, file.end());
    return noErr;
}

// A picture file (known by its .pict or .pct name): a 512-byte header the picture-data decompressor
// ('pwrw') never sees, then the picture, described at its frame's size in 32 bits.
OSErr pictFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    constexpr size_t kHeader = 512;
    if (file.size() < kHeader + 12) return kErrCodecBadData;
    const UInt8* p = file.data() + kHeader;
    const int height = static_cast<int16_t>(LoadBE16(p + 6)) - static_cast<int16_t>(LoadBE16(p + 2));
    const int width = static_cast<int16_t>(LoadBE16(p + 8)) - static_cast<int16_t>(LoadBE16(p + 4));
    if (width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF) return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("pwrw");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size() - kHeader);
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    data->assign(file.begin() + kHeader, file.end());
    return noErr;
}

// A paint file (known by its .mac or .pnt name): the 720 packed rows of a 576 x 720 page after the format's
// 512-byte header, or after 640 bytes when a 128-byte file wrapper comes first (a name length at byte 1) or
// the 128 bytes after the header are all zero (no row of a page starts with 64 two-byte literals of 0).
OSErr paintFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    if (file.size() <= 512) return kErrCodecBadData;
    size_t prefix = 512;
    if (file.size() > 640) {
        const bool wrapped = file[0] == 0 && file[1] >= 1 && file[1] <= 63;
        const bool zeros =
            std::all_of(file.begin() + 512, file.begin() + 640, [](UInt8 b) { return b == 0; });
        if (wrapped || zeros) prefix = 640;
    }
    ImageDescriptionFields f{};
    f.cType = FourCC("opnt");
    f.width = 576;
    f.height = 720;
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size() - prefix);
    f.frameCount = 1;
    f.depth = 1;
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    data->assign(file.begin() + static_cast<ptrdiff_t>(prefix), file.end());
    return noErr;
}

bool hasExtension(const std::string& path, std::initializer_list<const char*> names) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* n : names)
        if (ext == n) return true;
    return false;
}
bool pictName(const std::string& path) {
    return hasExtension(path, {"pict", "pct"});
}
bool paintName(const std::string& path) {
    return hasExtension(path, {"mac", "pnt"});
}

// A Targa file as one frame of the Targa decompressor ('tga '): the whole file, and a description of the
// size and depth its header gives (40 for grey levels, 32 for grey levels with alpha: 16 bits a pixel) with
// the colour map as the colour table of a colour-mapped image.
OSErr targaFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    if (file.size() < 18) return kErrCodecBadData;
    const int width = file[12] | file[13] << 8, height = file[14] | file[15] << 8;
    const int type = file[2] & 7;
    if (width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF || type < 1 || type > 3)
        return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("tga ");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size());
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(type == 3 ? (file[16] == 16 ? 32 : 40) : file[16] == 15 ? 16 : file[16]);
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    *data = file;
    if (type != 1) return noErr;
    const size_t length = file[5] | file[6] << 8, bits = file[7], bytes = (bits + 7) / 8;
    const size_t at = 18 + size_t{file[0]};
    if (length == 0 || length > 256 || (bytes != 2 && bytes != 3 && bytes != 4) ||
        file.size() < at + length * bytes)
        return kErrCodecBadData;
    std::vector<RGBColor> colors;
    for (size_t i = 0; i < length; ++i) {
        const UInt8* e = &file[at + i * bytes];
        if (bytes == 2) {
            const int v = e[0] | e[1] << 8;
            auto widen = [](int q) { return static_cast<UInt16>(((q << 3) | (q >> 2)) * 0x101); };
            colors.push_back({widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)});
        } else {
            colors.push_back({static_cast<UInt16>(e[2] * 0x101), static_cast<UInt16>(e[1] * 0x101),
                              static_cast<UInt16>(e[0] * 0x101)});
        }
    }
    CTabHandle table = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
    const OSErr err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err;
}

// A grey ramp: index i is the grey level i (0 black), as SGI and Photoshop store grey levels.
OSErr setGreyRamp(Handle desc) {
    std::vector<RGBColor> colors;
    for (int i = 0; i < 256; ++i)
        colors.push_back(
            {static_cast<UInt16>(i * 0x101), static_cast<UInt16>(i * 0x101), static_cast<UInt16>(i * 0x101)});
    CTabHandle table = NewColorTable(colors.data(), 256);
    const OSErr err = table != nullptr ? SetImageDescriptionCTable(desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err;
}

// An SGI file as one frame of the SGI decompressor ('.SGI'): the file after its 512-byte header, and a
// description of the size, the channels as the depth (grey levels as 8-bit indices of a grey ramp) and
// the storage as the version's bit 0. Only one byte a channel is drawn.
OSErr sgiFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    if (file.size() < 512 || LoadBE16(file.data()) != 474) return kErrCodecBadData;
    const int storage = file[2], bytes = file[3];
    const int width = LoadBE16(&file[6]), height = LoadBE16(&file[8]), channels = LoadBE16(&file[10]);
    if (storage > 1 || bytes != 1 || width <= 0 || width > 0x7FFF || height <= 0 || height > 0x7FFF)
        return kErrCodecBadData;
    const int16_t depth = channels == 1 ? 8 : channels == 3 ? 24 : channels == 4 ? 32 : 0;
    if (depth == 0) return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC(".SGI");
    f.version = static_cast<int16_t>(storage);
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size() - 512);
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    data->assign(file.begin() + 512, file.end());
    return depth == 8 ? setGreyRamp(*desc) : noErr;
}

// A Photoshop document as one frame of the Photoshop decompressor ('8BPS'): its image data (after the
// header, the colour mode data, the image resources, the layer and mask information and the compression
// word), described by the header: the depth by mode and channels, the compression word as the version's
// bit 0, 'chct' the channels, 'rgbs' the bits a sample and 'cspc' the colour space of CMYK and 16-bit
// images; indexed images take their colour mode data as the colour table, grey ones a grey ramp.
OSErr psdFrame(const std::vector<UInt8>& file, std::vector<UInt8>* data, Handle* desc) {
    if (file.size() < 26 || std::memcmp(file.data(), "8BPS", 4) != 0 || LoadBE16(&file[4]) != 1)
        return kErrCodecBadData;
    const int channels = LoadBE16(&file[12]);
    const uint32_t height = LoadBE32(&file[14]), width = LoadBE32(&file[18]);
    const int bits = LoadBE16(&file[22]), mode = LoadBE16(&file[24]);
    if (channels < 1 || channels > 56 || height == 0 || height > 0x7FFF || width == 0 || width > 0x7FFF)
        return kErrCodecBadData;
    size_t at = 26;
    size_t sections[3] = {};
    for (size_t& section : sections) {
        if (file.size() - at < 4) return kErrCodecBadData;
        const uint32_t n = LoadBE32(&file[at]);
        if (n > file.size() - at - 4) return kErrCodecBadData;
        section = at + 4;
        at += 4 + size_t{n};
    }
    if (file.size() - at < 2) return kErrCodecBadData;
    const int compression = LoadBE16(&file[at]);
    if (compression > 1) return kErrCodecBadData;  // ZIP-coded data is not drawn
    int16_t depth = 0;
    OSType space = 0;
    switch (mode) {
        case 0:  // bitmap
            if (bits == 1) depth = 1;
            break;
        case 1:  // grey
        case 2:  // indexed
            if (bits == 8 || (mode == 1 && bits == 16)) depth = 8;
            if (bits == 16) space = channels >= 2 ? FourCC("b32a") : FourCC("b16g");
            break;
        case 3:  // RGB
            if (channels >= 3 && (bits == 8 || bits == 16)) depth = channels >= 4 ? 32 : 24;
            if (bits == 16) space = channels >= 4 ? FourCC("b64a") : FourCC("b48r");
            break;
        case 4:  // CMYK
            if (channels >= 4 && bits == 8) depth = 32, space = FourCC("cmyk");
            break;
        default:
            break;
    }
    if (depth == 0) return kErrCodecBadData;
    ImageDescriptionFields f{};
    f.cType = FourCC("8BPS");
    f.version = static_cast<int16_t>(compression);
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size() - at - 2);
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    if (OSErr err = NewImageDescription(f, desc)) return err;
    const UInt8 count[2] = {static_cast<UInt8>(channels >> 8), static_cast<UInt8>(channels)};
    if (OSErr err = addExtension(*desc, FourCC("chct"), {count[0], count[1]})) return err;
    if (bits == 16)
        if (OSErr err = addExtension(*desc, FourCC("rgbs"), {0, 16})) return err;
    if (space != 0) {
        std::vector<UInt8> v(4);
        StoreBE32(v.data(), space);
        if (OSErr err = addExtension(*desc, FourCC("cspc"), v)) return err;
    }
    data->assign(file.begin() + static_cast<ptrdiff_t>(at) + 2, file.end());
    if (mode == 1) return setGreyRamp(*desc);
    if (mode == 2) {
        // The colour mode data: 256 reds, then 256 greens, then 256 blues.
        const size_t n = LoadBE32(&file[sections[0] - 4]);
        if (n < 768) return kErrCodecBadData;
        const UInt8* planes = &file[sections[0]];
        std::vector<RGBColor> colors;
        for (int i = 0; i < 256; ++i)
            colors.push_back({static_cast<UInt16>(planes[i] * 0x101),
                              static_cast<UInt16>(planes[256 + i] * 0x101),
                              static_cast<UInt16>(planes[512 + i] * 0x101)});
        CTabHandle table = NewColorTable(colors.data(), 256);
        const OSErr err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
        if (table != nullptr) DisposeCTable(table);
        return err;
    }
    return noErr;
}

// A GIF file as the frames of the GIF decompressor ('gif '): the first frame with the file's header, each
// later one split off as its extensions and images (no header), and a description of the logical screen's
// size with the global colour table as its colours. An image without a graphic control extension before it
// has no time of its own: it belongs to the frame of the image before it (as files of more than 256 colours
// carry their tiles). False when the file's blocks do not hold together.
bool gifFrames(const std::vector<UInt8>& file, std::vector<std::vector<UInt8>>* frames, Handle* desc) {
    if (file.size() < 13 || std::memcmp(file.data(), "GIF8", 4) != 0) return false;
    const int width = file[6] | file[7] << 8, height = file[8] | file[9] << 8;
    const UInt8 screenFlags = file[10];
    size_t at = 13;
    std::vector<RGBColor> colors;
    if (screenFlags & 0x80) {
        const size_t n = size_t{2} << (screenFlags & 7);
        if (file.size() - at < 3 * n) return false;
        for (size_t i = 0; i < n; ++i, at += 3)
            colors.push_back({static_cast<UInt16>(file[at] * 0x101),
                              static_cast<UInt16>(file[at + 1] * 0x101),
                              static_cast<UInt16>(file[at + 2] * 0x101)});
    }
    // Skips data sub-blocks from `at` through the zero-length one.
    auto skipBlocks = [&](size_t* pos) {
        while (*pos < file.size() && file[*pos] != 0)
            *pos += size_t{file[*pos]} + 1;
        if (*pos >= file.size()) return false;
        ++*pos;
        return true;
    };
    size_t frameStart = 0;
    bool control = false;  // a graphic control extension since the last image
    while (at < file.size() && file[at] != 0x3B) {
        if (file[at] == 0x21) {
            if (file.size() - at >= 2 && file[at + 1] == 0xF9) control = true;
            at += 2;
            if (at > file.size() || !skipBlocks(&at)) return false;
        } else if (file[at] == 0x2C) {
            if (file.size() - at < 11) return false;
            const UInt8 flags = file[at + 9];
            at += 10;
            if (flags & 0x80) at += 3 * (size_t{2} << (flags & 7));
            ++at;  // the minimum code size
            if (at > file.size() || !skipBlocks(&at)) return false;
            if (frames->empty() || control) frames->emplace_back();
            frames->back().insert(frames->back().end(), file.begin() + static_cast<ptrdiff_t>(frameStart),
                                  file.begin() + static_cast<ptrdiff_t>(at));
            frameStart = at;
            control = false;
        } else {
            return false;
        }
    }
    if (frames->empty() || width <= 0 || height <= 0) return false;
    ImageDescriptionFields f{};
    f.cType = FourCC("gif ");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 8;
    f.clutID = -1;
    if (NewImageDescription(f, desc) != noErr) return false;
    if (colors.empty()) return true;
    CTabHandle table = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
    const OSErr err = table != nullptr ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
    if (table != nullptr) DisposeCTable(table);
    return err == noErr;
}

// Draws frames 1 to N (of a GIF or FLI/FLC file, or of a movie whose frames build on earlier ones) in turn
// into one world of the format (cleared to 0 first), through one decompression sequence, so that each frame
// lands on what the ones before it left.
OSErr drawInTurn(const std::vector<std::vector<UInt8>>& frames, Handle desc, SInt32 count, GWorldPtr world,
                 std::string* why) {
    ImageSequence seq = 0;
    std::vector<UInt8> first = frames[0];
    OSErr err = DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(first.data()),
                                         static_cast<int32_t>(first.size()), world, nullptr, nullptr, nullptr,
                                         kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr);
    for (SInt32 n = 0; err == noErr && n < count; ++n) {
        std::vector<UInt8> data = frames[static_cast<size_t>(n)];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()),
                                       static_cast<int32_t>(data.size()), 0, nullptr, nullptr);
        if (err)
            *why = "frame " + std::to_string(n + 1) + " failed: " + std::to_string(err) + " (" +
                   StatusName(err) + ")";
    }
    if (err && why->empty()) *why = "decoding failed: " + std::to_string(err) + " (" + StatusName(err) + ")";
    if (seq != 0) CDSequenceEnd(seq);
    return err;
}

// A TIFF file as one frame of the TIFF decompressor ('tiff'): the whole file, and a description of image
// `index` made from its directory: size and depth, the colour map of a palette image, and the colour space
// ('cspc': 'cmyk' for separated images, the 16-bit-per-component format for 16-bit samples), planar storage
// ('plnr'), tile size ('tile'), rows per strip ('strp') and the image's index ('indx'). JPEG-compressed
// images are refused with *why saying so.
OSErr tiffFrame(const std::vector<UInt8>& file, SInt32 index, std::vector<UInt8>* data, Handle* desc,
                std::string* why) {
    if (file.size() < 8) return kErrCodecBadData;
    const bool be = file[0] == 'M';
    const auto in = [&](size_t at, size_t n) { return at <= file.size() && n <= file.size() - at; };
    const auto u16 = [&](size_t at) {
        return static_cast<UInt32>(be ? file[at] << 8 | file[at + 1] : file[at + 1] << 8 | file[at]);
    };
    const auto u32 = [&](size_t at) {
        return be ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    // Field types' value sizes: SHORT 2; LONG, SLONG, FLOAT 4; RATIONAL, SRATIONAL, DOUBLE 8; others 1.
    const auto valueSize = [](UInt32 type) -> UInt32 {
        return type == 3 || type == 8                  ? 2
               : type == 4 || type == 9 || type == 11  ? 4
               : type == 5 || type == 10 || type == 12 ? 8
                                                       : 1;
    };
    UInt32 ifd = u32(4);
    for (SInt32 i = 1; i < index; ++i) {
        if (!in(ifd, 2) || !in(ifd + 2, 12u * u16(ifd) + 4)) return kErrCodecBadData;
        ifd = u32(ifd + 2 + 12u * u16(ifd));
        if (ifd == 0) return kErrCodecBadData;
    }
    if (!in(ifd, 2)) return kErrCodecBadData;
    const UInt32 count = u16(ifd);
    if (!in(ifd + 2, 12u * count)) return kErrCodecBadData;
    UInt32 width = 0, height = 0, photometric = 1, spp = 1, planar = 1, tileW = 0, tileH = 0, rps = 0;
    UInt32 bits = 1, mapAt = 0, mapType = 0, mapCount = 0, compression = 1;
    bool hasRps = false, tiled = false;
    for (UInt32 e = 0; e < count; ++e) {
        const size_t at = ifd + 2 + 12u * e;
        const UInt32 tag = u16(at), type = u16(at + 2), n = u32(at + 4);
        const bool inl = static_cast<UInt32>(n * valueSize(type)) <= 4;
        const UInt32 v = !inl                   ? 0
                         : valueSize(type) == 1 ? file[at + 8]
                         : valueSize(type) == 2 ? u16(at + 8)
                                                : u32(at + 8);
        const UInt32 where = inl ? static_cast<UInt32>(at + 8) : u32(at + 8);
        switch (tag) {
            case 256:  // ImageWidth
                width = v;
                break;
            case 257:  // ImageLength
                height = v;
                break;
            case 258:  // BitsPerSample: the first value
                bits = inl ? v : (in(where, 2) && type == 3 ? u16(where) : 0);
                break;
            case 259:  // Compression
                compression = v;
                break;
            case 262:  // PhotometricInterpretation
                photometric = v;
                break;
            case 277:  // SamplesPerPixel
                spp = v;
                break;
            case 284:  // PlanarConfiguration
                planar = v;
                break;
            case 278:  // RowsPerStrip
                rps = v;
                hasRps = true;
                break;
            case 322:  // TileWidth
                tileW = v;
                tiled = true;
                break;
            case 323:  // TileLength
                tileH = v;
                break;
            case 320:  // ColorMap
                mapAt = where;
                mapType = type;
                mapCount = n;
                break;
            default:
                break;
        }
    }
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    if (compression == 6 || compression == 7) {
        *why = "JPEG-compressed TIFF images (Compression " + std::to_string(compression) +
               ") are not decoded: " + std::to_string(kErrCodecBadColorSpace);
        return kErrCodecBadColorSpace;
    }
    ImageDescriptionFields f{};
    f.cType = FourCC("tiff");
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(file.size());
    f.frameCount = 1;
    f.clutID = -1;
    OSType space = FourCC("rgb ");
    switch (photometric) {
        case 0:  // WhiteIsZero
        case 1:  // BlackIsZero
            if (spp >= 2) {
                f.depth = 32;
                if (bits == 16) space = FourCC("b32a");
            } else if (bits == 1) {
                f.depth = 1;
            } else {
                f.depth = bits == 2 ? 34 : bits == 4 ? 36 : 40;
                if (bits == 16) space = FourCC("b16g");
            }
            break;
        case 3:  // palette
            f.depth = static_cast<int16_t>(spp >= 2 ? 32 : bits);
            if (spp < 2) f.clutID = 0;
            break;
        case 5:  // separated
            f.depth = 32;
            space = FourCC("cmyk");
            break;
        default:
            f.depth = spp >= 4 ? 32 : 24;
            if (bits == 16) space = spp >= 4 ? FourCC("b64a") : FourCC("b48r");
            break;
    }
    if (OSErr err = NewImageDescription(f, desc)) return err;
    if (f.clutID == 0) {
        const UInt32 entries = std::min<UInt32>(1u << std::min<UInt32>(bits, 8), mapCount / 3);
        const size_t size = mapType == 4 ? 4 : 2;
        std::vector<RGBColor> palette;
        if (entries == 0 || !in(mapAt, size * 3 * entries)) return kErrCodecBadData;
        for (UInt32 i = 0; i < entries; ++i) {
            const auto at = [&](UInt32 c) {
                const size_t where = mapAt + size * (c * entries + i);
                return static_cast<uint16_t>(size == 4 ? u32(where) : u16(where));
            };
            palette.push_back({at(0), at(1), at(2)});
        }
        CTabHandle table = NewColorTable(palette.data(), static_cast<int16_t>(palette.size()));
        if (table == nullptr) return kErrMemFull;
        const OSErr err = SetImageDescriptionCTable(*desc, table);
        DisposeHandle(reinterpret_cast<Handle>(table));
        if (err) return err;
    }
    std::vector<UInt8> value(4);
    const auto add32 = [&](OSType type, UInt32 v) {
        StoreBE32(value.data(), v);
        return addExtension(*desc, type, value);
    };
    if (space != FourCC("rgb ")) {
        if (OSErr err = add32(FourCC("cspc"), space)) return err;
    }
    if (planar == 2 && spp > 1) {
        if (OSErr err = add32(FourCC("plnr"), 1)) return err;
    }
    if (tiled) {
        std::vector<UInt8> tile(8);
        StoreBE32(tile.data(), tileW);
        StoreBE32(tile.data() + 4, tileH);
        if (OSErr err = addExtension(*desc, FourCC("tile"), tile)) return err;
    } else if (hasRps) {
        if (OSErr err = add32(FourCC("strp"), rps == 0 || rps > height ? height : rps)) return err;
    }
    if (OSErr err = add32(FourCC("indx"), static_cast<UInt32>(index))) return err;
    *data = file;
    return noErr;
}

// An FLI or FLC file as the frames of the FLC decompressor ('flc '): the 128-byte file header gives the
// size, and the frames follow it one after another, each as long as its own header says. False when the
// file is not one or its frames do not hold together.
bool fliFrames(const std::vector<UInt8>& file, std::vector<std::vector<UInt8>>* frames, Handle* desc) {
    if (file.size() < 128) return false;
    const UInt32 magic = file[4] | file[5] << 8;
    if (magic != 0xAF11 && magic != 0xAF12) return false;
    const int width = file[8] | file[9] << 8, height = file[10] | file[11] << 8;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return false;
    for (size_t at = 128; file.size() - at >= 16;) {
        const UInt32 size = le32(file, at);
        if (size < 16 || size > file.size() - at) return false;
        frames->emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                             file.begin() + static_cast<ptrdiff_t>(at + size));
        at += size;
    }
    if (frames->empty()) return false;
    ImageDescriptionFields f{};
    f.cType = FourCC("flc ");
    f.vendor = FourCC("brnk");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    return NewImageDescription(f, desc) == noErr;
}

bool fliSignature(const std::vector<UInt8>& head, std::streamsize got) {
    return got >= 6 && head.size() >= 6 && head[5] == 0xAF && (head[4] == 0x11 || head[4] == 0x12);
}

// Frame N of a movie's video track: its bytes and its sample description.
OSErr movieFrame(const Options& o, std::vector<UInt8>* data, Handle* desc, std::string* why,
                 std::vector<std::vector<UInt8>>* earlier) {
    Movie movie = nullptr;
    if (OSErr err = VYNewMovieFromPath(&movie, o.path.c_str(), 0)) {
        *why = MovieFailureText(err);
        return err;
    }
    Track track =
        o.track != 0 ? GetMovieTrack(movie, o.track) : GetMovieIndTrackType(movie, 1, FourCC("vide"));
    OSErr err = track == nullptr ? kErrParam : noErr;
    if (err) *why = o.track != 0 ? "no track " + std::to_string(o.track) : "no video track";
    Handle sample = NewHandle(0);
    *desc = NewHandle(0);
    if (err == noErr) {
        Media media = GetTrackMedia(track);
        TimeValue time = 0;
        for (SInt32 n = 1; n <= o.frame && err == noErr; ++n) {
            SInt32 size = 0, count = 0;
            TimeValue sampleTime = 0, duration = 0;
            err = GetMediaSample(media, sample, 0, &size, time, &sampleTime, &duration, *desc, nullptr, 1,
                                 &count, nullptr);
            if (err)
                *why = "no frame " + std::to_string(n) + ": " + std::to_string(err) + " (" + StatusName(err) +
                       ")";
            time = sampleTime + (duration > 0 ? duration : 1) * (count > 0 ? count : 1);
            if (err == noErr && n < o.frame)
                earlier->emplace_back(reinterpret_cast<UInt8*>(*sample),
                                      reinterpret_cast<UInt8*>(*sample) + GetHandleSize(sample));
        }
    }
    if (err == noErr)
        data->assign(reinterpret_cast<UInt8*>(*sample),
                     reinterpret_cast<UInt8*>(*sample) + GetHandleSize(sample));
    DisposeHandle(sample);
    DisposeMovie(movie);
    return err;
}

// The file's frame o.frame drawn into packed rows of o.format (width x bytes per pixel each). *why says
// what failed; *isStill tells whether the file was a still image (JPEG, BMP, GIF, PNG or TIFF) rather than a
// movie.
OSErr drawFrame(const Options& o, std::vector<UInt8>* packed, int* outWidth, int* outHeight, std::string* why,
                bool* isStill) {
    std::ifstream in(o.path, std::ios::binary);
    if (!in) {
        *why = std::strerror(errno);
        return kErrFileNotFound;
    }
    std::vector<UInt8> head(8);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    const std::streamsize got = in.gcount();
    in.clear();
    const bool still = got >= 2 && head[0] == 0xFF && head[1] == 0xD8;
    const bool bmp = got >= 2 && head[0] == 'B' && head[1] == 'M';
    const bool gif = got >= 2 && head[0] == 'G' && head[1] == 'I';
    const bool png = pngSignature(head, got);
    const bool fli = fliSignature(head, got);
    const bool tiff = got >= 2 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
    const bool jp2 = jp2Signature(head, got);
    const bool sgi = got >= 2 && head[0] == 0x01 && head[1] == 0xDA;
    const bool psd = got >= 4 && std::memcmp(head.data(), "8BPS", 4) == 0;
    // Targa files have no signature: they are known by their name.
    const std::string ext = o.path.size() >= 4 ? o.path.substr(o.path.size() - 4) : "";
    const bool targa = !still && !bmp && !gif && !png && !tiff && !fli && !jp2 && !sgi && !psd &&
                       (ext == ".tga" || ext == ".TGA");
    // Pictures and paint pages have no signature either.
    const bool pict =
        !still && !bmp && !gif && !png && !tiff && !fli && !jp2 && !sgi && !psd && !targa && pictName(o.path);
    const bool paint = !still && !bmp && !gif && !png && !tiff && !fli && !jp2 && !sgi && !psd && !targa &&
                       paintName(o.path);
    *isStill = still || bmp || gif || png || targa || tiff || jp2 || pict || paint || sgi || psd;
    // Still images and animations are read whole; movies go through the movie toolbox.
    std::vector<UInt8> file;
    if (*isStill || fli) {
        in.seekg(0);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<UInt8> data;
    std::vector<std::vector<UInt8>> gifFrameList;
    Handle desc = nullptr;
    OSErr err;
    if (gif || fli) {
        err = (gif ? gifFrames(file, &gifFrameList, &desc) : fliFrames(file, &gifFrameList, &desc))
                  ? noErr
                  : kErrCodecBadData;
        if (err) {
            *why = gif ? "not a GIF file we can read" : "not an FLI or FLC file we can read";
        } else if (static_cast<size_t>(o.frame) > gifFrameList.size()) {
            err = kErrParam;
            *why = "no frame " + std::to_string(o.frame) + " (the file has " +
                   std::to_string(gifFrameList.size()) + ")";
        } else {
            data = gifFrameList[0];
        }
    } else if (jp2) {
        err = jp2Frame(file, &data, &desc);
        if (err) *why = "not a JPEG 2000 file we can describe";
    } else if (pict || paint) {
        err = pict ? pictFrame(file, &data, &desc) : paintFrame(file, &data, &desc);
        if (err) *why = pict ? "not a picture file we can size" : "not a paint file we can read";
    } else if (targa) {
        err = targaFrame(file, &data, &desc);
        if (err) *why = "not a Targa file we can read";
    } else if (sgi || psd) {
        err = sgi ? sgiFrame(file, &data, &desc) : psdFrame(file, &data, &desc);
        if (err) *why = sgi ? "not an SGI file we can read" : "not a Photoshop document we can read";
    } else if (still || bmp || png || tiff) {
        err = still ? stillFrame(file, &data, &desc)
              : bmp ? bmpFrame(file, &data, &desc)
              : png ? pngFrame(file, o.format, &data, &desc)
                    : tiffFrame(file, o.index, &data, &desc, why);
        if (err && why->empty())
            *why = still ? "not a JPEG frame we can size"
                   : bmp ? "not a BMP file we can read"
                   : png ? "not a PNG file we can describe"
                         : "not a TIFF image we can describe";
    } else {
        std::vector<std::vector<UInt8>> earlier;
        err = movieFrame(o, &data, &desc, why, &earlier);
        // RPZA and Microsoft Video 1 frames change only some blocks of the frame before.
        const OSType type =
            err == noErr && GetHandleSize(desc) >= 8 ? LoadBE32(reinterpret_cast<UInt8*>(*desc) + 4) : 0;
        if ((type == FourCC("rpza") || type == FourCC("MSVC")) && !earlier.empty()) {
            gifFrameList = std::move(earlier);
            gifFrameList.push_back(data);
        }
    }
    ImageDescriptionFields f{};
    if (err == noErr) err = GetImageDescriptionFields(desc, &f);
    // DecompressImage gives the codec the description's data size: a movie's descriptions
    // leave it 0, so it becomes the frame's.
    if (err == noErr && GetHandleSize(desc) >= static_cast<Size>(kImageDescriptionFixedSize))
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 44, static_cast<UInt32>(data.size()));
    GWorldPtr world = nullptr;
    std::vector<UInt8> pixels;
    const int bpp = bytesPerPixel(o.format);
    const int width = f.width, height = f.height;
    // Rows hold whole pixel pairs (for the 4:2:2 formats) and end on a 4-byte boundary, as the host's
    // worlds need.
    const int32_t rowBytes = (((width + 1) & ~1) * bpp + 3) & ~3;
    if (err == noErr && (width <= 0 || height <= 0)) err = kErrParam;
    if (err == noErr) {
        pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
        const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        // 8-bit colour and grey are 8-bit worlds with the host's standard colour or grey table, which the
        // codecs draw into directly, as for every frame of a movie.
        const bool indexed = o.format == 8 || o.format == 40;
        CTabHandle table = indexed ? GetCTable(static_cast<int16_t>(o.format)) : nullptr;
        err = indexed && table == nullptr
                  ? kErrMemFull
                  : VYNewGWorldFromPtr(&world, indexed ? 8 : o.format, &bounds, table, nullptr, 0,
                                       reinterpret_cast<Ptr>(pixels.data()), rowBytes);
        if (table != nullptr) DisposeCTable(table);
    }
    if (err == noErr && !gifFrameList.empty()) {
        err = drawInTurn(gifFrameList, desc, o.frame, world, why);
    } else if (err == noErr) {
        err = DecompressImage(reinterpret_cast<Ptr>(data.data()), desc, GetGWorldPixMap(world), nullptr,
                              nullptr, kSrcCopyMode, nullptr);
        if (err) *why = "decoding failed: " + std::to_string(err) + " (" + StatusName(err) + ")";
    } else if (why->empty()) {
        *why = std::to_string(err) + " (" + StatusName(err) + ")";
    }
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    if (err) return err;
    packed->clear();
    for (int y = 0; y < height; ++y)
        packed->insert(
            packed->end(), pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
            pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(width) * bpp);
    *outWidth = width;
    *outHeight = height;
    return noErr;
}

int runDecode(const std::vector<std::string>& args) {
    if (VistrelIsPhotoCDDecode(args)) return VistrelDecodePhotoCD(args);
    Options o;
    if (!parseOptions(args, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.imageQueue) return VistrelDecodeThroughImageQueue(o.path, o.pngDir);
    if (!o.visualContext.empty())
        return VistrelDecodeThroughVisualContext(o.path, o.visualContext, o.framemd5, o.pngDir, o.units);
    const bool everyFrame = o.framemd5 || !o.pngDir.empty() || !o.rawPath.empty();
    if (everyFrame && !VistrelIsStillFile(o.path)) {
        VistrelFrameOptions options;
        options.track = o.track;
        options.format = o.format;
        options.scaleNum = o.scaleNum;
        options.scaleDen = o.scaleDen;
        VistrelFrameSink sink;
        sink.framemd5 = o.framemd5;
        sink.pngDir = o.pngDir;
        sink.rawPath = o.rawPath;
        return VistrelDecodeMovieFrames(o.path, options, sink);
    }
    if (everyFrame && o.scaleNum != o.scaleDen) {
        std::fprintf(stderr, "vistrel decode: %s: a still image is drawn at its own size\n", o.path.c_str());
        return 2;
    }
    if (OSErr err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel decode: cannot start the host: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    for (const auto& [name, value] : o.keys) {
        if (OSErr err = VistrelRegisterAccessKey(name, value)) {
            std::fprintf(stderr, "vistrel decode: cannot set the key %s: %d (%s)\n", name.c_str(), err,
                         StatusName(err));
            return 1;
        }
    }
    std::vector<UInt8> packed;
    int width = 0, height = 0;
    std::string why;
    bool isStill = false;
    if (drawFrame(o, &packed, &width, &height, &why, &isStill) != noErr) {
        std::fprintf(stderr, "vistrel decode: %s: %s\n", o.path.c_str(), why.c_str());
        return 1;
    }
    if (o.framemd5) {
        // A still image is one frame.
        std::printf(
            "#format: frame checksums\n#hash: MD5\n#tb 0: 1/25\n#media_type 0: video\n"
            "#dimensions 0: %dx%d\n#stream#, dts,        pts, duration,     size, hash\n",
            width, height);
        std::printf("0, %10d, %10d, %8d, %8zu, %s\n", 0, 0, 1, packed.size(),
                    MD5::Hex(packed.data(), packed.size()).c_str());
        return 0;
    }
    if (!o.pngDir.empty()) {
        if (o.format != 32 || VistrelWriteArgbPng(packed.data(), width, height, width * 4,
                                                  o.pngDir + "/frame_0001.png") != noErr) {
            std::fprintf(stderr, "vistrel decode: %s: cannot write the PNG\n", o.pngDir.c_str());
            return 1;
        }
        std::printf("1 frames of %dx%d\n", width, height);
        return 0;
    }
    const std::string& target = o.rawPath.empty() ? o.out : o.rawPath;
    FILE* out = std::fopen(target.c_str(), "wb");
    bool ok = out != nullptr && std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "vistrel decode: %s: cannot write the pixels: %s\n", target.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("%d %d\n", width, height);
    return 0;
}

}  // namespace

OSErr VistrelRegisterAccessKey(const std::string& name, const std::string& value) {
    if (name.empty() || name.size() > 255 || value.empty()) return kErrParam;
    unsigned char type[256];
    type[0] = static_cast<unsigned char>(name.size());
    std::memcpy(type + 1, name.data(), name.size());
    Handle key = NewHandle(static_cast<Size>(value.size()));
    if (key == nullptr) return kErrMemFull;
    std::memcpy(*key, value.data(), value.size());
    const OSErr err = VYRegisterAccessKey(type, kAccessKeySystemFlag, key);
    DisposeHandle(key);
    return err;
}

bool VistrelIsStillFile(const std::string& path) {
    std::ifstream probe(path, std::ios::binary);
    std::vector<UInt8> head(8);
    probe.read(reinterpret_cast<char*>(head.data()), 8);
    const std::streamsize got = probe.gcount();
    const std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    return (got >= 2 && ((head[0] == 0xFF && head[1] == 0xD8) || (head[0] == 'B' && head[1] == 'M') ||
                         (head[0] == 'G' && head[1] == 'I'))) ||
           (got >= 2 && head[0] == 0x01 && head[1] == 0xDA) ||
           (got >= 4 && std::memcmp(head.data(), "8BPS", 4) == 0) || pngSignature(head, got) ||
           jp2Signature(head, got) || ext == ".tga" || ext == ".TGA" || pictName(path) || paintName(path);
}

OSErr VistrelDrawStillFile(const std::string& path, std::vector<UInt8>* argb, int* width, int* height,
                           std::string* why) {
    if (!VistrelIsStillFile(path)) return kErrParam;
    Options o;
    o.path = path;
    bool isStill = false;
    return drawFrame(o, argb, width, height, why, &isStill);
}

namespace {

const ToolCommandRegistrar reg(
    {"decode",
     "decode FILE [--track ID] [--frame N] [--index N] [--depth F] [--key NAME=VALUE] "
     "--out PATH | [--scale N/D] (--framemd5 | --png DIR | --raw FILE) | "
     "--image-queue --png DIR",
     "draw one frame of a movie's video track (or a still JPEG, BMP, GIF, PNG, "
     "JPEG 2000, Targa, SGI, Photoshop, TIFF, picture or paint file) "
     "and write "
     "its pixels, or draw every frame and list their framemd5 lines or write them",
     runDecode});
}  // namespace
