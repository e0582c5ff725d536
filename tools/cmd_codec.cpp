// vistrel decode FILE --framemd5 (cmd_decode.cpp parses it): every frame of the movie's first video track
// decoded by the image compression manager (one decompression sequence into a 32-bit ARGB world) and listed
// as the framemd5 lines ffmpeg prints for its argb frames.
// vistrel encode FILE OUT --codec C --depth D [--quality Q] [--setting KEY=VALUE ...]: those frames
// compressed by the codec at depth D into a new movie of one video track; a still image FILE (JPEG, BMP,
// GIF, Targa, drawn as vistrel decode draws it) compressed once at depth D (32 by default), OUT holding the
// compressed data alone (with the BMP compressor's bmeh=1 a whole BMP file; the Targa compressor's data is a
// whole Targa file, the Photoshop compressor's ('8BPS') goes into a minimal document; for Motion-JPEG A and B
// a movie of that one frame; for 'mjp2' a whole JP2 file, the sample after the header box the description's
// 'jp2h' extension holds; for 'opnt' a paint file, the page behind a zeroed 512-byte header). Each setting
// changes one value of the compressor's settings atom container (its atom KEY, ID 1, as wide as the
// compressor's own); each key registers an access key (jp2tilewidth=256, ...) for the run.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tools/codec_frames.h"
#include "tools/commands.h"
#include "tools/movie_writer.h"

namespace {

const char kEncodeUsage[] =
    "usage: vistrel encode FILE OUT --codec C --depth D [--quality Q] [--setting KEY=VALUE ...]\n"
    "                      [--key NAME=VALUE ...]\n"
    "       (a still JPEG, BMP, GIF, PNG or JPEG 2000 file: --depth may be left out, 32; with --codec jpeg "
    "OUT\n"
    "       is a JPEG file, with mjpa or mjpb a movie of one frame, with mjp2 a JP2 file, with opnt a paint "
    "file (depth 1),\n       with tga a Targa file, with 8BPS a Photoshop document; --codec rpza: 16)\n";

struct DecodedFrame {
    const uint8_t* argb;  // packed rows of the destination format (4 x width bytes each for ARGB)
    size_t size;
    TimeValue time;
    TimeValue duration;
};

struct TrackInfo {
    int16_t width = 0, height = 0;  // of the drawn frames
    TimeScale timeScale = 0;
};

constexpr OSType kY420 = FourCC("y420");

// Bytes of one packed row of a destination format ('y420': of the luma plane).
size_t PackedRowBytes(OSType format, int width) {
    if (format == kY420) return size_t(width);
    if (format == 32) return size_t(width) * 4;
    if (format == 16) return size_t(width) * 2;
    if (format == 8 || format == 40) return size_t(width);
    return (size_t(width) + 1) / 2 * 4;  // pixel pairs of the packed 4:2:2 formats
}

bool DrawableFormat(OSType format) {
    return format == 32 || format == 16 || format == 8 || format == 40 || format == FourCC("2vuy") ||
           format == FourCC("yuvs") || format == FourCC("yuvu") || format == kY420;
}

// A 'y420' world's pixels: the planar header of big-endian words (luma offset and row bytes, Cb offset and
// row bytes, Cr offset and row bytes; offsets from the header), then the three planes packed, the luma plane
// on a 32-byte boundary.
struct PlanarFrame {
    std::vector<uint8_t> bytes;
    size_t lumaOffset = 32, lumaSize = 0, chromaSize = 0;
    int32_t worldRowBytes = 0;

    void Lay(int width, int height) {
        const size_t w = size_t(width), h = size_t(height), cw = (w + 1) / 2, ch = (h + 1) / 2;
        lumaSize = w * h;
        chromaSize = cw * ch;
        const size_t total = lumaOffset + lumaSize + 2 * chromaSize;
        worldRowBytes = static_cast<int32_t>((total + h - 1) / h);
        bytes.assign(size_t(worldRowBytes) * h, 0);
        const uint32_t header[6] = {static_cast<uint32_t>(lumaOffset),
                                    static_cast<uint32_t>(w),
                                    static_cast<uint32_t>(lumaOffset + lumaSize),
                                    static_cast<uint32_t>(cw),
                                    static_cast<uint32_t>(lumaOffset + lumaSize + chromaSize),
                                    static_cast<uint32_t>(cw)};
        for (int k = 0; k < 6; ++k)
            StoreBE32(bytes.data() + 4 * k, header[k]);
    }
    // The planes in turn, without the header.
    size_t PlanesSize() const { return lumaSize + 2 * chromaSize; }
    const uint8_t* Planes() const { return bytes.data() + lumaOffset; }
};

// Decodes every frame of the video track, in decode order, into the options' format and scale, handing
// each to `take`.
OSErr DecodeFrames(const std::string& path, const VistrelFrameOptions& o, TrackInfo* info,
                   const std::function<OSErr(const DecodedFrame&)>& take) {
    if (!DrawableFormat(o.format) || o.scaleNum < 1 || o.scaleDen < 1 || o.scaleNum > 16 || o.scaleDen > 16)
        return kErrParam;
    Movie movie = nullptr;
    if (OSErr err = VYNewMovieFromPath(&movie, path.c_str(), 0)) return err;
    Handle description = NewHandle(0), sample = NewHandle(0);
    GWorldPtr world = nullptr;
    PlanarFrame planar;
    ImageSequence seq = 0;
    OSErr err = noErr;
    [&] {
        Track track =
            o.track > 0 ? GetMovieTrack(movie, o.track) : GetMovieIndTrackType(movie, 1, FourCC("vide"));
        if (track == nullptr) {
            err = kErrInvalidTrack;
            return;
        }
        Media media = GetTrackMedia(track);
        OSType mediaType = 0;
        GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
        if (mediaType != FourCC("vide")) {
            err = kErrInvalidTrack;
            return;
        }
        info->timeScale = GetMediaTimeScale(media);
        GetMediaSampleDescription(media, 1, description);
        if ((err = GetMoviesError()) != noErr) return;
        ImageDescriptionFields f{};
        if ((err = GetImageDescriptionFields(description, &f)) != noErr) return;
        const int64_t w = int64_t{f.width} * o.scaleNum / o.scaleDen;
        const int64_t h = int64_t{f.height} * o.scaleNum / o.scaleDen;
        if (w < 1 || h < 1 || w > 16384 || h > 16384) {
            err = kErrParam;
            return;
        }
        info->width = static_cast<int16_t>(w);
        info->height = static_cast<int16_t>(h);
        const Rect bounds{0, 0, info->height, info->width};
        if (o.format == kY420) {
            planar.Lay(info->width, info->height);
            err = VYNewGWorldFromPtr(&world, o.format, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(planar.bytes.data()), planar.worldRowBytes);
        } else if (o.format == 8 || o.format == 40) {
            // 8-bit worlds with the host's standard colour table, or its standard grey table (index 0
            // white), which the transfer codecs draw into directly.
            CTabHandle table = GetCTable(static_cast<int16_t>(o.format));
            err = table != nullptr ? VYNewGWorld(&world, 8, &bounds, table, nullptr, 0) : kErrMemFull;
            if (table != nullptr) DisposeCTable(table);
        } else {
            err = VYNewGWorld(&world, o.format, &bounds, nullptr, nullptr, 0);
        }
        if (err != noErr) return;
        MatrixRecord m;
        SetIdentityMatrix(&m);
        const bool scaled = o.scaleNum != o.scaleDen;
        if (scaled) {
            const Fixed k = static_cast<Fixed>((int64_t{o.scaleNum} << 16) / o.scaleDen);
            ScaleMatrix(&m, k, k, 0, 0);
        }
        // Colour indices are drawn with dithering (the codecs' dithered copy).
        const int16_t mode = o.format == 8 ? kDitherCopyMode : kSrcCopyMode;
        if ((err = DecompressSequenceBegin(&seq, description, world, nullptr, nullptr, scaled ? &m : nullptr,
                                           mode, nullptr, 0, kCodecNormalQuality, AnyCodec())) != noErr)
            return;
        PixMapHandle pm = GetGWorldPixMap(world);
        const size_t rowBytes = PackedRowBytes(o.format, info->width);
        std::vector<uint8_t> packed(o.format == kY420 ? planar.PlanesSize()
                                                      : rowBytes * static_cast<size_t>(info->height));
        const TimeValue64 end = GetMediaDuration64(media);
        ComponentInstance handler = GetMediaHandler(media);
        if (handler == nullptr) {
            err = kErrCantFindHandler;
            return;
        }
        // Samples in decode order, each with its display offset (frames shown in another order).
        for (TimeValue64 t = 0; t < end;) {
            SInt32 descriptionIndex = 0, count = 0;
            SInt64 dataSize = 0;
            TimeValue64 sampleTime64 = 0, perSample64 = 0, displayOffset = 0;
            if ((err = static_cast<OSErr>(MediaGetSampleBAsHandle(
                     handler, &t, &sampleTime64, nullptr, &descriptionIndex, sample, 0, &dataSize, 1, &count,
                     nullptr, &perSample64, &displayOffset))) != noErr)
                return;
            if (descriptionIndex != 1 || perSample64 <= 0 || dataSize <= 0 || dataSize > 0x7FFFFFFF ||
                sampleTime64 + displayOffset > 0x7FFFFFFF || sampleTime64 + perSample64 > 0x7FFFFFFF) {
                err = kErrCodecBadData;
                return;
            }
            const SInt32 size = static_cast<SInt32>(dataSize);
            const TimeValue perSample = static_cast<TimeValue>(perSample64);
            const TimeValue displayTime = static_cast<TimeValue>(sampleTime64 + displayOffset);
            HLock(sample);
            err = DecompressSequenceFrameS(seq, *sample, size, 0, nullptr, nullptr);
            HUnlock(sample);
            if (err != noErr) return;
            const PixMap& p = **pm;
            const int32_t worldRowBytes = VYGetPixMapPtrRowBytes(&p);
            if (o.format == kY420) {
                std::memcpy(packed.data(), planar.Planes(), packed.size());
            } else {
                for (int v = 0; v < info->height; ++v)
                    std::memcpy(packed.data() + static_cast<size_t>(v) * rowBytes,
                                p.baseAddr + static_cast<ptrdiff_t>(v) * worldRowBytes, rowBytes);
            }
            if ((err = take({packed.data(), packed.size(), displayTime, perSample})) != noErr) return;
            t = sampleTime64 + perSample64;
        }
    }();
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(sample);
    DisposeHandle(description);
    DisposeMovie(movie);
    return err;
}

int Fail(const std::string& path, OSErr err) {
    std::fprintf(stderr, "vistrel: %s: %d\n", path.c_str(), static_cast<int>(err));
    return 1;
}

}  // namespace

OSErr VistrelForEachMovieFrame(
    const std::string& file, int* width, int* height, TimeScale* timeScale,
    const std::function<OSErr(const UInt8* argb, TimeValue time, TimeValue duration)>& take) {
    TrackInfo info;
    const OSErr err = DecodeFrames(file, VistrelFrameOptions{}, &info, [&](const DecodedFrame& f) -> OSErr {
        *width = info.width;
        *height = info.height;
        *timeScale = info.timeScale;
        return take(f.argb, f.time, f.duration);
    });
    return err;
}

int VistrelDecodeFramemd5(const std::string& file) {
    VistrelFrameSink sink;
    sink.framemd5 = true;
    return VistrelDecodeMovieFrames(file, VistrelFrameOptions{}, sink);
}

int VistrelDecodeMovieFrames(const std::string& file, const VistrelFrameOptions& options,
                             const VistrelFrameSink& sink) {
    if (OSErr err = VistrelInitialize()) return Fail(file, err);
    const bool indexed = options.format == 8 || options.format == 40;
    if (!sink.pngDir.empty() && options.format != 32 && !indexed) return Fail(file, kErrParam);
    // Indices go back to colours through the table the world was made with.
    CTabHandle table =
        indexed && !sink.pngDir.empty() ? GetCTable(static_cast<int16_t>(options.format)) : nullptr;
    std::vector<uint8_t> argb;
    struct Line {
        TimeValue time, duration;
        size_t size;
        std::string md5;
    };
    std::vector<Line> lines;
    FILE* raw = nullptr;
    if (!sink.rawPath.empty() && (raw = std::fopen(sink.rawPath.c_str(), "wb")) == nullptr) {
        std::fprintf(stderr, "vistrel: %s: %s\n", sink.rawPath.c_str(), std::strerror(errno));
        return 1;
    }
    TrackInfo info;
    size_t frames = 0;
    // Frames are decoded in decode order and go out in display order: the raw frames are held until the
    // last one is decoded.
    std::multimap<TimeValue, std::vector<uint8_t>> pending;
    TimeValue lastTime = 0;
    bool ordered = true;
    OSErr err = DecodeFrames(file, options, &info, [&](const DecodedFrame& f) -> OSErr {
        ++frames;
        if (frames > 1 && f.time < lastTime) ordered = false;
        lastTime = f.time;
        if (sink.framemd5) lines.push_back({f.time, f.duration, f.size, MD5::Hex(f.argb, f.size)});
        if (raw != nullptr) pending.emplace(f.time, std::vector<uint8_t>(f.argb, f.argb + f.size));
        if (!sink.pngDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04zu.png", frames);
            if (!indexed)
                return VistrelWriteArgbPng(f.argb, info.width, info.height, info.width * 4,
                                           sink.pngDir + name);
            if (table == nullptr) return kErrMemFull;
            const ColorTable& ct = **table;
            argb.resize(f.size * 4);
            for (size_t p = 0; p < f.size; ++p) {
                const RGBColor c = f.argb[p] <= ct.ctSize ? ct.ctTable[f.argb[p]].rgb : RGBColor{0, 0, 0};
                argb[4 * p] = 0xFF;
                argb[4 * p + 1] = static_cast<uint8_t>(c.red >> 8);
                argb[4 * p + 2] = static_cast<uint8_t>(c.green >> 8);
                argb[4 * p + 3] = static_cast<uint8_t>(c.blue >> 8);
            }
            return VistrelWriteArgbPng(argb.data(), info.width, info.height, info.width * 4,
                                       sink.pngDir + name);
        }
        return noErr;
    });
    if (raw != nullptr) {
        for (const auto& [time, bytes] : pending)
            if (std::fwrite(bytes.data(), 1, bytes.size(), raw) != bytes.size() && err == noErr) err = kErrIO;
        if (std::fclose(raw) != 0 && err == noErr) err = kErrIO;
    }
    if (table != nullptr) DisposeCTable(table);
    if (!ordered)
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return a.time < b.time; });
    if (sink.framemd5) {
        // Times in frames when every frame lasts as long (as ffmpeg counts a constant frame rate), else in
        // the media's time scale.
        TimeValue unit = lines.empty() ? 1 : lines[0].duration;
        for (const Line& l : lines)
            if (l.duration != unit || l.time % unit != 0) unit = 1;
        const int64_t g = std::gcd(static_cast<int64_t>(unit), static_cast<int64_t>(info.timeScale));
        std::printf("#format: frame checksums\n#hash: MD5\n#tb 0: %" PRId64 "/%" PRId64
                    "\n#media_type 0: video\n#dimensions 0: %dx%d\n",
                    static_cast<int64_t>(unit) / (g ? g : 1),
                    static_cast<int64_t>(info.timeScale) / (g ? g : 1), info.width, info.height);
        std::printf("#stream#, dts,        pts, duration,     size, hash\n");
        for (const Line& l : lines) {
            const int64_t t = l.time / unit, d = l.duration / unit;
            std::printf("0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, %s\n", t, t, d, l.size,
                        l.md5.c_str());
        }
    } else if (err == noErr) {
        std::printf("%zu frames of %dx%d\n", frames, info.width, info.height);
    }
    return err != noErr ? Fail(file, err) : 0;
}

namespace {

struct Setting {
    OSType key;
    uint64_t value;
};

// Changes each setting in the compressor's own settings container and gives it back. kErrParam (with
// *why) for a key the compressor does not have.
OSErr ApplySettings(ComponentInstance ci, const std::vector<Setting>& settings, std::string* why) {
    if (settings.empty()) return noErr;
    Handle container = NewHandle(0);
    if (container == nullptr) return kErrMemFull;
    OSErr err = ImageCodecGetSettings(ci, container);
    for (size_t i = 0; err == noErr && i < settings.size(); ++i) {
        const VYAtom atom = VYFindChildByID(container, kParentAtomIsContainer, settings[i].key, 1, nullptr);
        int32_t size = 0;
        Ptr at = nullptr;
        if (atom == 0 || VYGetAtomDataPtr(container, atom, &size, &at) != noErr || size <= 0 || size > 8) {
            const UInt8 k[4] = {
                static_cast<UInt8>(settings[i].key >> 24), static_cast<UInt8>(settings[i].key >> 16),
                static_cast<UInt8>(settings[i].key >> 8), static_cast<UInt8>(settings[i].key)};
            *why = "the compressor has no setting '" + std::string(k, k + 4) + "'";
            err = kErrParam;
            break;
        }
        UInt8 bytes[8];
        for (int32_t b = 0; b < size; ++b)
            bytes[b] = static_cast<UInt8>(settings[i].value >> (8 * (size - 1 - b)));
        err = VYSetAtomData(container, atom, size, bytes);
    }
    if (err == noErr) err = ImageCodecSetSettings(ci, container);
    DisposeHandle(container);
    return err;
}

// A still image compressed once by the compressor instance: OUT gets the compressed bytes.
int EncodeStill(const std::string& in, const std::string& out, ComponentInstance ci, OSType type,
                int16_t depth, CodecQ quality) {
    std::vector<UInt8> argb;
    int width = 0, height = 0;
    std::string why;
    if (OSErr err = VistrelDrawStillFile(in, &argb, &width, &height, &why)) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", in.c_str(),
                     why.empty() ? StatusName(err) : why.c_str());
        return 1;
    }
    GWorldPtr src = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    OSErr err = VYNewGWorldFromPtr(&src, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(argb.data()), 4 * width);
    int32_t max = 0;
    if (err == noErr)
        err = ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(src), &bounds, depth, quality, &max);
    std::vector<UInt8> data(err == noErr && max > 0 ? static_cast<size_t>(max) : 0);
    Handle desc = NewHandle(0);
    CTabHandle table = depth <= 8 ? GetCTable(depth) : nullptr;
    if (err == noErr)
        err = FCompressImage(GetGWorldPixMap(src), nullptr, depth, quality, type,
                             reinterpret_cast<CompressorComponent>(ci), table, 0, max, nullptr, nullptr, desc,
                             reinterpret_cast<Ptr>(data.data()));
    ImageDescriptionFields d{};
    if (err == noErr) err = GetImageDescriptionFields(desc, &d);
    if (err == noErr && (d.dataSize < 0 || static_cast<size_t>(d.dataSize) > data.size()))
        err = kErrCodecBadData;
    std::vector<uint8_t> description;
    if (err == noErr)
        description.assign(reinterpret_cast<uint8_t*>(*desc),
                           reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    // A JPEG 2000 sample is the file's code-stream box: the file's boxes go in front of it again.
    std::vector<UInt8> head;
    // A paint page goes in a paint file behind the format's 512-byte header, left zero.
    if (type == FourCC("opnt")) head.assign(512, 0);
    Handle jp2h = nullptr;
    if (err == noErr && type == FourCC("mjp2") &&
        GetImageDescriptionExtension(desc, &jp2h, FourCC("jp2h"), 1) == noErr && jp2h != nullptr) {
        const size_t n = static_cast<size_t>(GetHandleSize(jp2h));
        head.assign(40, 0);
        const UInt32 words[10] = {12,
                                  FourCC("jP  "),
                                  0x0D0A870A,
                                  20,
                                  FourCC("ftyp"),
                                  FourCC("jp2 "),
                                  0,
                                  FourCC("jp2 "),
                                  static_cast<UInt32>(n + 8),
                                  FourCC("jp2h")};
        for (int i = 0; i < 10; ++i)
            StoreBE32(head.data() + 4 * i, words[i]);
        head.insert(head.end(), *jp2h, *jp2h + n);
        DisposeHandle(jp2h);
    }
    // Photoshop image data goes into a minimal document: the header, the colour mode data (the palette of
    // an indexed image: 8-bit images and the grey levels of depth 40, whose index 0 is white), no image
    // resources and no layers, then the compression word, the description's version bit 0.
    if (err == noErr && type == FourCC("8BPS")) {
        const int channels = depth == 24 ? 3 : depth == 32 ? 4 : 1;
        const bool indexed = depth == 8 || depth == 40;
        auto put16 = [&](int v) {
            head.push_back(static_cast<UInt8>(v >> 8));
            head.push_back(static_cast<UInt8>(v));
        };
        auto put32 = [&](uint32_t v) {
            put16(static_cast<int>(v >> 16));
            put16(static_cast<int>(v & 0xFFFF));
        };
        head = {'8', 'B', 'P', 'S'};
        put16(1);
        head.insert(head.end(), 6, 0);
        put16(channels);
        put32(static_cast<uint32_t>(height));
        put32(static_cast<uint32_t>(width));
        put16(8);
        put16(indexed ? 2 : 3);
        put32(indexed ? 768 : 0);
        if (indexed) {
            CTabHandle palette = GetCTable(depth);
            for (int plane = 0; plane < 3; ++plane)
                for (int i = 0; i < 256; ++i) {
                    const bool has = palette != nullptr && i <= (**palette).ctSize;
                    const RGBColor c = has ? (**palette).ctTable[i].rgb : RGBColor{};
                    head.push_back(static_cast<UInt8>((plane == 0   ? c.red
                                                       : plane == 1 ? c.green
                                                                    : c.blue) >>
                                                      8));
                }
            DisposeCTable(palette);
        }
        put32(0);
        put32(0);
        put16(d.version & 1);
    }
    DisposeCTable(table);
    DisposeHandle(desc);
    DisposeGWorld(src);
    if (err != noErr) return Fail(in, err);
    // Motion-JPEG data is a movie's frame: a movie of one frame holds it with its description.
    if (type == FourCC("mjpa") || type == FourCC("mjpb")) {
        data.resize(static_cast<size_t>(d.dataSize));
        if (!WriteVideoTrackMovie(out, description, 600, {{std::move(data), 600}}, width, height))
            return Fail(out, kErrIO);
        return 0;
    }
    FILE* f = std::fopen(out.c_str(), "wb");
    bool ok =
        f != nullptr && std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
        std::fwrite(data.data(), 1, static_cast<size_t>(d.dataSize), f) == static_cast<size_t>(d.dataSize);
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    return ok ? 0 : Fail(out, kErrIO);
}

int runEncode(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string codec;
    long depth = 0, quality = kCodecNormalQuality;
    std::vector<Setting> settings;
    std::vector<std::pair<std::string, std::string>> keys;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--codec" && i + 1 < args.size()) {
            codec = args[++i];
        } else if (args[i] == "--depth" && i + 1 < args.size()) {
            depth = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--quality" && i + 1 < args.size()) {
            quality = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--setting" && i + 1 < args.size()) {
            // KEY=VALUE: a key of up to four characters (padded with spaces), a decimal value or four
            // characters (a four-char code such as 'aflt').
            const std::string& kv = args[++i];
            const size_t eq = kv.find('=');
            char* end = nullptr;
            unsigned long long value =
                eq == std::string::npos ? 0 : std::strtoull(kv.c_str() + eq + 1, &end, 10);
            if (eq != std::string::npos && kv.size() - eq - 1 == 4 &&
                (end == kv.c_str() + eq + 1 || *end != '\0')) {
                value = LoadBE32(reinterpret_cast<const UInt8*>(kv.data() + eq + 1));
                end = const_cast<char*>(kv.c_str() + kv.size());
            }
            if (eq == std::string::npos || eq == 0 || eq > 4 || end == kv.c_str() + eq + 1 || *end != '\0') {
                std::fputs(kEncodeUsage, stderr);
                return 2;
            }
            std::string key = kv.substr(0, eq);
            key.resize(4, ' ');
            settings.push_back({LoadBE32(reinterpret_cast<const UInt8*>(key.data())), value});
        } else if (args[i] == "--key" && i + 1 < args.size()) {
            const std::string& kv = args[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == kv.size()) {
                std::fputs(kEncodeUsage, stderr);
                return 2;
            }
            keys.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (args[i].rfind("--", 0) != 0) {
            files.push_back(args[i]);
        } else {
            std::fputs(kEncodeUsage, stderr);
            return 2;
        }
    }
    // Codec names are four characters, padded with spaces ("raw" is 'raw ').
    while (!codec.empty() && codec.size() < 4)
        codec += ' ';
    const bool still = files.size() == 2 && VistrelIsStillFile(files[0]);
    if (still && depth == 0) depth = codec == "opnt" ? 1 : 32;  // paint pages are 1-bit
    if (codec == "rpza" && depth == 0) depth = 16;              // RPZA frames are 16-bit
    if (files.size() != 2 || codec.size() != 4 || depth <= 0 || depth > 40 || quality < 0 || quality > 1024) {
        std::fputs(kEncodeUsage, stderr);
        return 2;
    }
    if (OSErr err = VistrelInitialize()) return Fail(files[0], err);
    for (const auto& [name, value] : keys) {
        if (OSErr err = VistrelRegisterAccessKey(name, value)) return Fail(name, err);
    }
    const OSType type = static_cast<OSType>(static_cast<uint8_t>(codec[0])) << 24 |
                        static_cast<OSType>(static_cast<uint8_t>(codec[1])) << 16 |
                        static_cast<OSType>(static_cast<uint8_t>(codec[2])) << 8 |
                        static_cast<uint8_t>(codec[3]);
    // The compressor itself when it is given settings or a still image; otherwise the manager's choice.
    ComponentInstance ci = nullptr;
    if (still || !settings.empty()) {
        if (OSErr err = OpenADefaultComponent(FourCC("imco"), type, &ci)) {
            std::fprintf(stderr, "vistrel encode: no compressor '%s'\n", codec.c_str());
            return Fail(files[0], err);
        }
        std::string why;
        if (OSErr err = ApplySettings(ci, settings, &why)) {
            std::fprintf(stderr, "vistrel encode: %s\n", why.empty() ? StatusName(err) : why.c_str());
            CloseComponent(ci);
            return 1;
        }
    }
    if (still) {
        const int status = EncodeStill(files[0], files[1], ci, type, static_cast<int16_t>(depth),
                                       static_cast<CodecQ>(quality));
        CloseComponent(ci);
        return status;
    }
    const CompressorComponent chosen = ci ? reinterpret_cast<CompressorComponent>(ci) : AnyCodec();
    std::vector<VideoTrackFrame> frames;
    std::vector<uint8_t> description;
    TrackInfo info;
    Handle desc = NewHandle(0);
    CTabHandle table = depth <= 8 ? GetCTable(static_cast<int16_t>(depth)) : nullptr;
    OSErr err = DecodeFrames(files[0], VistrelFrameOptions{}, &info, [&](const DecodedFrame& f) -> OSErr {
        std::vector<uint8_t> pixels(f.argb, f.argb + f.size);
        GWorldPtr src = nullptr;
        const Rect bounds{0, 0, info.height, info.width};
        if (OSErr e = VYNewGWorldFromPtr(&src, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                         reinterpret_cast<Ptr>(pixels.data()), 4 * info.width))
            return e;
        int32_t max = 0;
        // A configured instance is asked itself: its settings change the size (the manager's call opens
        // a compressor of its own).
        OSErr e = ci ? ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(src), &bounds,
                                                       static_cast<int16_t>(depth),
                                                       static_cast<CodecQ>(quality), &max)
                     : GetMaxCompressionSize(GetGWorldPixMap(src), &bounds, static_cast<int16_t>(depth),
                                             static_cast<CodecQ>(quality), type, chosen, &max);
        std::vector<uint8_t> data(e == noErr && max > 0 ? static_cast<size_t>(max) : 0);
        if (e == noErr)
            e = FCompressImage(GetGWorldPixMap(src), nullptr, static_cast<int16_t>(depth),
                               static_cast<CodecQ>(quality), type, chosen, table, 0, max, nullptr, nullptr,
                               desc, reinterpret_cast<Ptr>(data.data()));
        DisposeGWorld(src);
        if (e != noErr) return e;
        ImageDescriptionFields d{};
        if ((e = GetImageDescriptionFields(desc, &d)) != noErr) return e;
        data.resize(static_cast<size_t>(d.dataSize));
        if (description.empty())
            description.assign(reinterpret_cast<uint8_t*>(*desc),
                               reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        frames.push_back({std::move(data), f.duration});
        return noErr;
    });
    DisposeCTable(table);
    DisposeHandle(desc);
    if (ci) CloseComponent(ci);
    if (err != noErr) return Fail(files[0], err);
    if (!WriteVideoTrackMovie(files[1], description, info.timeScale, frames, info.width, info.height))
        return Fail(files[1], kErrIO);
    return 0;
}

const ToolCommandRegistrar encodeReg(
    {"encode", "encode FILE OUT --codec C --depth D [--quality Q] [--setting KEY=VALUE]",
     "compress a movie's video frames with a codec into a new movie, or a "
     "still image file into the codec's data",
     runEncode});

}  // namespace
