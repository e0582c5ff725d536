// vistrel encode FILE OUT --codec C [--depth D] [--quality Q] [--temporal-quality T [--key-frame-rate K]
// [--data-rate BYTES] [--live]] [--setting KEY=VALUE ...]: a movie's video frames, drawn as vistrel decode draws them
// (32-bit ARGB, in display order), compressed by the codec at depth D into a new movie of one video track
// (one image at a time, or with a temporal quality as one compression sequence whose difference frames the
// movie's sync-sample table leaves out); a still image FILE (any kind vistrel decode reads, its
// first image) compressed once at depth D (32 by default), OUT holding the compressed data alone (with the
// BMP compressor's bmeh=1 a whole BMP file; the Targa compressor's data is a whole Targa file, the
// Photoshop compressor's ('8BPS') goes into a minimal document; for Motion-JPEG A and B a movie of that one
// frame; for 'mjp2' a whole JP2 file, the sample after the header box the description's 'jp2h' extension
// holds; for 'opnt' a paint file, the page behind a zeroed 512-byte header). Each setting changes one value
// of the compressor's settings atom container (its atom KEY, ID 1, as wide as the compressor's own); each
// key registers an access key (jp2tilewidth=256, ...) for the run. With --standard the frames go through the
// standard image compression component instead: its settings from the options or a settings container
// file, one sequence, one frame call a frame; a frame it drops as identical adds its time to the frame
// kept before it. With --standard --video the settings are the standard video compression component's
// (--scale, --size and --pasp set as its properties, the source's size with them) and the frames go
// through a compression session built from its session options, at the size it derives.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/sample_table_object.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "tools/codec_frames.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/file_kind.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"
#include "tools/progress.h"
#include "tools/tool_output.h"
#include "tools/video_movie.h"

namespace {

const ToolSyntax kSyntax{
    "encode",
    {"FILE OUT --codec C [--depth D] [--quality Q] [--temporal-quality T] [--key-frame-rate K] "
     "[--data-rate BYTES] [--live] [--setting KEY=VALUE ...] [--key NAME=VALUE ...]",
     "FILE OUT --standard --codec C --depth D [--quality Q] [--temporal-quality T] [--key-frames N] "
     "[--data-rate BYTES] [--drop-identical] [--load-settings FILE] [--save-settings FILE] [--settings-text] "
     "[--setting KEY=VALUE ...]",
     "FILE OUT --standard --video --codec C --depth D [--scale fit|fitn|letterbox] [--size WxH] [--pasp H:V] "
     "[the other --standard options]",
     "MOVIE OUT.mov --codec avc1 [--bitrate BITS [--passes N]] [--quality Q] [--keyint N] [--no-reorder] "
     "[--setting KEY=VALUE ...]"},
    "compress a movie's video frames (in display order) with a codec into a new movie, or a still image "
    "file into the codec's data",
    {
        {"codec", "C",
         "the compressor: its four-character type, padded with spaces (raw is 'raw ', jpeg, "
         "png, tga, mjpa, mjpb, mjp2, opnt, 8BPS, rpza, smc, H261, h263, ...)"},
        {"depth", "D",
         "the depth compressed, 1-40 (32 by default for a still image, 1 for opnt, 16 for rpza, 8 for smc, 24 for "
         "cvid; "
         "a movie needs it otherwise)"},
        {"quality", "Q", "the spatial quality, 0-1024 (512 by default)"},
        {"temporal-quality", "T",
         "compress a movie's frames as one sequence, each against the one before it at temporal quality "
         "0-1024 (0: key frames only); the movie marks its key frames"},
        {"key-frame-rate", "K", "with --temporal-quality: a key frame at least every K frames (0: none forced)"},
        {"data-rate", "BYTES", "with --temporal-quality: the data rate the compressor aims at, in bytes a second"},
        {"live", nullptr,
         "with --temporal-quality: every frame is flagged as a live capture (the compressor's fast road)"},
        {"standard", nullptr,
         "compress a movie's frames through the standard image compression component: one sequence, one "
         "frame call a frame, with its data-rate control and key-frame and identical-frame rules"},
        {"key-frames", "N", "with --standard: a key frame at least every N frames"},
        {"bitrate", "BITS", "with --codec avc1: the average rate aimed at, in bits a second"},
        {"keyint", "N", "with --codec avc1: a key frame at least every N frames (1: every frame)"},
        {"no-reorder", nullptr, "with --codec avc1: no B pictures, frames decoded in the order they are shown"},
        {"passes", "N",
         "with --codec avc1 and --bitrate: encode in passes (at most N, from 2) aimed at the rate over the "
         "whole movie"},
        {"drop-identical", nullptr, "with --standard: frames identical to the one before are left out"},
        {"load-settings", "FILE", "with --standard: settings from a settings container file first"},
        {"save-settings", "FILE", "with --standard: the settings used, as a settings container file"},
        {"settings-text", nullptr, "with --standard: print the settings used as text"},
        {"video", nullptr,
         "with --standard: the standard video compression component's settings, the frames compressed by a "
         "compression session made from its session options"},
        {"scale", "MODE",
         "with --video: fit (into --size, keeping the shape), fitn (the same, never enlarging) or letterbox"},
        {"size", "WxH", "with --video: the image size"},
        {"pasp", "H:V", "with --video: the pixel aspect ratio the movie records"},
        {"setting", "KEY=VALUE",
         "change one value of the compressor's settings: its atom KEY (up to four "
         "characters), a decimal VALUE, four characters such as aflt, or a text (the H.264 "
         "compressor's opts=\"-186 255 4 3\")",
         true},
        {"key", "NAME=VALUE", "register an access key for the run (jp2tilewidth=256, ...)", true},
        kToolProgressOption,
        kToolQuietOption,
    },
    "A still image gives the compressor's data alone (a whole file for BMP with bmeh=1, Targa, JPEG, PNG; "
    "a minimal document for 8BPS; a movie of one frame for mjpa and mjpb; a JP2 file for mjp2; a paint file "
    "for opnt). OUT is written to a temporary file and renamed when the run succeeds; an OUT that is FILE "
    "is refused."};

// Whether the output is a file the movie toolbox can write a movie into (it goes back to finish it);
// *why when not.
bool WritesAFile(const ToolOutput& file, std::string* why) {
    if (file.IsStandardOutput()) {
        *why = "a movie is not written to standard output";
        return false;
    }
    if (file.WritePath() == file.Path()) {
        *why = "a movie is written to a file, not to a device or a pipe";
        return false;
    }
    return true;
}

struct Setting {
    OSType key;
    uint64_t value;
    bool isText = false;  // the atom's bytes are the text (added when the compressor gave no such atom)
    std::string text;     // the value as given (a number's digits too)
};

// Changes each setting in the compressor's own settings container and gives it back. kErrParam (with
// *why) for a key the compressor does not have.
VYStatus ApplySettings(ComponentInstance ci, const std::vector<Setting>& settings, std::string* why) {
    if (settings.empty()) return kErrNone;
    Handle container = NewHandle(0);
    if (container == nullptr) return kErrMemFull;
    VYStatus err = ImageCodecGetSettings(ci, container);
    for (size_t i = 0; err == kErrNone && i < settings.size(); ++i) {
        const VYAtom atom = VYFindChildByID(container, kParentAtomIsContainer, settings[i].key, 1, nullptr);
        if (settings[i].isText) {
            const std::string& t = settings[i].text;
            err = atom != 0 ? VYSetAtomData(container, atom, static_cast<int32_t>(t.size()), t.data())
                            : VYInsertChild(container, kParentAtomIsContainer, settings[i].key, 1, 0,
                                            static_cast<int32_t>(t.size()), t.data(), nullptr);
            continue;
        }
        int32_t size = 0;
        Ptr at = nullptr;
        if (atom != 0 && VYGetAtomDataPtr(container, atom, &size, &at) == kErrNone && size != 1 &&
            size != 2 && size != 4 && size != 8) {
            // Digits for a setting that holds no number (an option text): its text.
            const std::string& t = settings[i].text;
            err = VYSetAtomData(container, atom, static_cast<int32_t>(t.size()), t.data());
            continue;
        }
        if (atom == 0 || size <= 0 || size > 8) {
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
    if (err == kErrNone) err = ImageCodecSetSettings(ci, container);
    DisposeHandle(container);
    return err;
}

// A still image compressed once by the compressor instance: OUT gets the compressed bytes.
int EncodeStill(const std::string& in, const std::string& out, ComponentInstance ci, OSType type,
                int16_t depth, CodecQ quality) {
    ToolBlock argb;
    int width = 0, height = 0;
    std::string why;
    if (VYStatus err = VistrelDrawStillFile(in, &argb, &width, &height, &why)) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", in.c_str(),
                     why.empty() ? StatusText(err).c_str() : why.c_str());
        return 1;
    }
    GWorldPtr src = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    VYStatus err = VYNewGWorldFromPtr(&src, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(argb.data()), 4 * width);
    int32_t max = 0;
    if (err == kErrNone)
        err = ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(src), &bounds, depth, quality, &max);
    // The compressor writes its data from the start; the rest of the block is never touched.
    ToolBlock data(err == kErrNone && max > 0 ? static_cast<size_t>(max) : 0);
    Handle desc = NewHandle(0);
    CTabHandle table = depth <= 8 ? GetCTable(depth) : nullptr;
    if (err == kErrNone)
        err = FCompressImage(GetGWorldPixMap(src), nullptr, depth, quality, type,
                             reinterpret_cast<CompressorComponent>(ci), table, 0, max, nullptr, nullptr, desc,
                             reinterpret_cast<Ptr>(data.data()));
    ImageDescriptionFields d{};
    if (err == kErrNone) err = GetImageDescriptionFields(desc, &d);
    if (err == kErrNone && (d.dataSize < 0 || static_cast<size_t>(d.dataSize) > data.size()))
        err = kErrCodecBadData;
    std::vector<uint8_t> description;
    if (err == kErrNone)
        description.assign(reinterpret_cast<uint8_t*>(*desc),
                           reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    // A JPEG 2000 sample is the file's code-stream box: the file's boxes go in front of it again.
    std::vector<UInt8> head;
    // A paint page goes in a paint file behind the format's 512-byte header, left zero.
    if (type == FourCC("opnt")) head.assign(512, 0);
    Handle jp2h = nullptr;
    if (err == kErrNone && type == FourCC("mjp2") &&
        GetImageDescriptionExtension(desc, &jp2h, FourCC("jp2h"), 1) == kErrNone && jp2h != nullptr) {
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
    if (err == kErrNone && type == FourCC("8BPS")) {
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
        for (int i = 0; i < 3; ++i)
            put16(0);  // six reserved bytes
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
    if (err != kErrNone) {
        std::fprintf(stderr, "vistrel encode: %s: the '%s' compressor failed: %s\n", in.c_str(),
                     FourCCString(type).c_str(), StatusText(err).c_str());
        return 1;
    }
    ToolOutput file;
    why.clear();
    const ToolOutput::Refusal refusal = file.Open(out, {}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", out.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    bool ok = true;
    // Motion-JPEG data is a movie's frame: a movie of one frame holds it with its description.
    if (type == FourCC("mjpa") || type == FourCC("mjpb")) {
        if (!WritesAFile(file, &why)) {
            ok = false;
        } else {
            const std::vector<VideoTrackFrame> frame{
                {std::vector<uint8_t>(data.data(), data.data() + d.dataSize), 600}};
            file.CloseStream();
            const VYStatus made = WriteVideoTrackMovie(file.WritePath(), description, 600, frame, width, height);
            ok = made == kErrNone;
            if (!ok) why = StatusText(made);
        }
    } else {
        ok = std::fwrite(head.data(), 1, head.size(), file.Stream()) == head.size() &&
             std::fwrite(data.data(), 1, static_cast<size_t>(d.dataSize), file.Stream()) ==
                 static_cast<size_t>(d.dataSize);
    }
    if (ok && file.Commit(&why)) return 0;
    file.Discard();
    std::fprintf(stderr, "vistrel encode: %s: cannot be written%s%s\n", out.c_str(), why.empty() ? "" : ": ",
                 why.c_str());
    return 1;
}

// An encoded frame of a compression session into the movie: with its decode duration and display offset
// once the session's frames are decoded in another order than they are shown.
VYStatus WriteEncodedFrame(VideoTrackMovie& writer, ICMEncodedFrameRef frame) {
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = ICMEncodedFrameGetImageDescription(frame, &desc)) return err;
    const bool sync = (ICMEncodedFrameGetMediaSampleFlags(frame) & kVYSampleFlagNotSync) == 0;
    const ICMValidTimeFlags valid = ICMEncodedFrameGetValidTimeFlags(frame);
    const TimeValue64 offset =
        (valid & kVYValidDisplayOffset) != 0 ? ICMEncodedFrameGetDisplayOffset(frame) : 0;
    if (offset != 0 || writer.HasDisplayOffsets()) {
        if ((valid & kVYValidDecodeDuration) == 0) return kErrParam;
        return writer.AddDecoded(ICMEncodedFrameGetDataPtr(frame), ICMEncodedFrameGetDataSize(frame),
                                 reinterpret_cast<Handle>(desc), ICMEncodedFrameGetDecodeDuration(frame), offset,
                                 ICMEncodedFrameGetDisplayDuration(frame), sync);
    }
    return writer.Add(ICMEncodedFrameGetDataPtr(frame), ICMEncodedFrameGetDataSize(frame),
                      reinterpret_cast<Handle>(desc), static_cast<TimeValue>(ICMEncodedFrameGetDisplayDuration(frame)),
                      sync);
}

// The frames through a compression session of the codec (the H.264 compressor's road for a movie): B
// pictures when frame reordering is left on, the options as session options.
// The format the H.264 compressor is handed the movie's frames in: '2vuy', its own Y'CbCr, when the
// first video track's pictures are Y'CbCr ones whose matrix is the one the coded stream says (untagged:
// BT.601 at SD sizes, BT.709 above 576 lines), so that they are not converted through RGB and back;
// else 32-bit ARGB, which the compressor converts with the stream's matrix.
OSType AVCSourceFormat(Movie movie) {
    static constexpr OSType kYCbCrCodecs[] = {
        FourCC("2vuy"), FourCC("yuv2"), FourCC("yuvs"), FourCC("yuvu"), FourCC("v210"), FourCC("v308"),
        FourCC("v408"), FourCC("v410"), FourCC("y420"), FourCC("dvc "), FourCC("dvcp"), FourCC("dvpp"),
        FourCC("dv5n"), FourCC("dv5p"), FourCC("dvh5"), FourCC("dvh6"), FourCC("dvhp"), FourCC("dvhq"),
        FourCC("jpeg"), FourCC("mjpa"), FourCC("mjpb"), FourCC("avc1"), FourCC("mp4v"), FourCC("h263"),
        FourCC("h261"), FourCC("SVQ1"), FourCC("SVQ3")};
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Media media = track ? GetTrackMedia(track) : nullptr;
    Handle desc = media ? NewHandle(0) : nullptr;
    if (desc == nullptr) return 32;
    GetMediaSampleDescription(media, 1, desc);
    auto* image = reinterpret_cast<ImageDescriptionHandle>(desc);
    ImageDescriptionFields f{};
    OSType format = 32;
    if (GetMoviesError() == kErrNone && GetImageDescriptionFields(image, &f) == kErrNone) {
        bool ycbcr = false;
        for (OSType c : kYCbCrCodecs)
            ycbcr = ycbcr || f.cType == c;
        const ImageDescriptionColour colour = ICMImageDescriptionColour(image);
        const int32_t height = static_cast<uint16_t>(f.height);
        // The coded stream says no colour: its pictures are read with the matrix of their size.
        if (ycbcr && !colour.fullRange && ICMColourIsBT709(colour, height) == ICMColourIsBT709({}, height))
            format = FourCC("2vuy");
    }
    DisposeHandle(desc);
    return format;
}

class SessionCompression {
  public:
    struct Options {
        CodecType type = 0;
        ComponentInstance codec = nullptr;  // configured with the settings given, or null
        int16_t depth = 24;
        CodecQ quality = 0;
        bool temporal = true;
        bool reorder = true;
        int32_t keyInterval = 0;
        int32_t dataRate = 0;  // bytes a second
        int64_t passFrames = 0;  // several passes over this many frames (0: one pass)
        int64_t frameCount = 0;  // the frames the session will be given (0: not known)
        Fixed frameRate = 0;     // the frames a second expected (0: not known)
        OSType format = 32;      // the frames' ('2vuy' or 32-bit ARGB)
    };
    ~SessionCompression() { ICMCompressionSessionRelease(session_); }

    VYStatus Open(const Options& o, int width, int height, VYTimeScale scale, VideoTrackMovie& writer,
                  std::string* why) {
        writer_ = &writer;
        ICMCompressionSessionOptionsRef options = nullptr;
        VYStatus err = ICMCompressionSessionOptionsCreate(nullptr, &options);
        auto set = [&](OSType id, ByteCount size, const void* value) {
            if (err == kErrNone)
                err = ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass, id,
                                                              size, value);
        };
        if (o.codec != nullptr) {
            const CompressorComponent c = reinterpret_cast<CompressorComponent>(o.codec);
            set(kVYSessionOptionCompressor, sizeof c, &c);
        }
        const int32_t depth = o.depth;
        set(kVYSessionOptionDepth, sizeof depth, &depth);
        if (o.quality != 0) set(kVYSessionOptionSpatialQuality, sizeof o.quality, &o.quality);
        if (o.keyInterval != 0)
            set(kVYSessionOptionKeyFrameRate, sizeof o.keyInterval, &o.keyInterval);
        if (o.dataRate != 0)
            set(kVYSessionOptionDataRate, sizeof o.dataRate, &o.dataRate);
        // The rate a rate controller budgets each frame by until the frames' durations tell it.
        if (o.frameRate > 0) set(kVYSessionOptionFrameRate, sizeof o.frameRate, &o.frameRate);
        if (o.passFrames > 0) {
            // Passes keep what they learn in multi-pass storage over a temporary file.
            ICMMultiPassStorageRef storage = nullptr;
            if (err == kErrNone) err = ICMMultiPassStorageCreateWithTemporaryFile(nullptr, nullptr, nullptr, 0, &storage);
            set(kVYSessionOptionMultiPassStorage, sizeof storage, &storage);
            ICMMultiPassStorageRelease(storage);
            set(kVYSessionOptionFrameCount, sizeof o.passFrames, &o.passFrames);
        } else if (o.frameCount > 0) {
            // One pass: the count alone, which rate controllers pay back over (as the export
            // engine gives it).
            set(kVYSessionOptionFrameCount, sizeof o.frameCount, &o.frameCount);
        }
        if (err == kErrNone) err = ICMCompressionSessionOptionsSetAllowTemporalCompression(options, o.temporal);
        if (err == kErrNone) err = ICMCompressionSessionOptionsSetAllowFrameReordering(options, o.reorder);
        ICMEncodedFrameOutputRecord record{&SessionCompression::Output, this, nullptr};
        // '2vuy' frames are asked for, so that the compressor reads them in place.
        BKMutableDictionaryRef attributes = nullptr;
        if (err == kErrNone && o.format != 32) {
            attributes = BKDictionaryCreateMutable(nullptr, 0);
            const int32_t format = static_cast<int32_t>(o.format);
            BKNumberRef n = attributes ? BKNumberCreate(nullptr, kBKNumberSInt32Type, &format) : nullptr;
            if (n == nullptr || !BKDictionarySetValue(attributes, kFWPixelBufferPixelFormatTypeKey, n))
                err = kErrMemFull;
            BKRelease(n);
        }
        if (err == kErrNone)
            err = ICMCompressionSessionCreate(nullptr, width, height, o.type, scale, options, attributes,
                                              &record, &session_);
        BKRelease(attributes);
        ICMCompressionSessionOptionsRelease(options);
        if (err != kErrNone) *why = "the compression session cannot be made: " + StatusText(err);
        width_ = width;
        height_ = height;
        format_ = o.format;
        return err;
    }

    VYStatus Frame(const ToolFrame& f, SInt64 duration, std::string* why) {
        FWPixelBufferRef buffer = nullptr;
        // The source's packed rows: '2vuy' in groups of two pixels.
        const size_t rowBytes =
            format_ == 32 ? static_cast<size_t>(width_) * 4 : (static_cast<size_t>(width_) + 1) / 2 * 4;
        VYStatus err = FWPixelBufferCreateWithBytes(
            nullptr, static_cast<size_t>(width_), static_cast<size_t>(height_),
            format_ == 32 ? k32ARGBPixelFormat : format_, const_cast<uint8_t*>(f.pixels), rowBytes, nullptr,
            nullptr, nullptr, &buffer);
        if (err == kErrNone)
            err = ICMCompressionSessionEncodeFrame(
                session_, buffer, f.time, duration,
                kVYValidDisplayTimeStamp | kVYValidDisplayDuration, nullptr, nullptr,
                nullptr);
        FWBufferRelease(buffer);
        if (err != kErrNone && why->empty())
            *why = "frame " + std::to_string(f.index) + ": the compression session failed: " + StatusText(err);
        return err;
    }

    VYStatus Finish(std::string* why) {
        const VYStatus err = ICMCompressionSessionCompleteFrames(session_, true, 0, 0);
        if (err != kErrNone && why->empty()) *why = "the compression session failed: " + StatusText(err);
        return err;
    }

    // The passes, as the session plans them: each runs `frames` (every source frame once); the last is
    // the one whose frames reach the movie. At most `most` passes.
    VYStatus RunPasses(int most, const std::function<VYStatus()>& frames, std::string* why) {
        ICMCompressionPassModeFlags modes = 0;
        if (!ICMCompressionSessionSupportsMultiPass(session_, &modes)) {
            *why = "the compressor does not compress in passes";
            return kErrParam;
        }
        for (int pass = 0; pass < most; ++pass) {
            // The last pass allowed outputs the frames, whatever the compressor planned.
            if (pass == most - 1)
                modes = (modes | kVYPassOutputsFrames) &
                        ~static_cast<ICMCompressionPassModeFlags>(
                            kVYPassNotReadyToOutput);
            const bool output = (modes & kVYPassOutputsFrames) != 0;
            VYStatus err = ICMCompressionSessionBeginPass(session_, modes, 0);
            if (err == kErrNone) err = frames();
            const VYStatus ended = ICMCompressionSessionEndPass(session_);
            if (err == kErrNone) err = ended;
            if (err != kErrNone || output) {
                if (err != kErrNone && why->empty())
                    *why = "pass " + std::to_string(pass + 1) + ": the compression session failed: " + StatusText(err);
                return err;
            }
            Boolean done = false;
            for (int step = 0; !done && step < 10000 && err == kErrNone; ++step)
                err = ICMCompressionSessionProcessBetweenPasses(session_, 0, &done, &modes);
            if (err == kErrNone && !done) err = kErrCodecBadData;
            if (err != kErrNone) {
                *why = "between passes: the compression session failed: " + StatusText(err);
                return err;
            }
        }
        *why = "the compressor gave no output pass in " + std::to_string(most) + " passes";
        return kErrParam;
    }

  private:
    static VYStatus Output(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
        if (err != kErrNone) return err;
        return WriteEncodedFrame(*static_cast<SessionCompression*>(refCon)->writer_, frame);
    }

    ICMCompressionSessionRef session_ = nullptr;
    VideoTrackMovie* writer_ = nullptr;
    int width_ = 0, height_ = 0;
    OSType format_ = 32;
};

// The frames through the standard image compression component: its settings from the options (or a
// settings container file), one sequence, one frame call a frame. A frame the component drops adds its
// time to the frame kept before it.
class StandardCompression {
  public:
    ~StandardCompression() {
        ICMCompressionSessionRelease(session_);
        if (ci_) CloseComponent(ci_);
        DisposeHandle(pendingDescription_);
    }
    VYStatus Open(ToolArgs& args, OSType type, int16_t depth, CodecQ quality, CodecQ temporal, int32_t keyFrames,
                  int32_t dataRate, MovieFrameSource& source, ComponentInstance codec, std::string* why) {
        video_ = args.Has("video");
        VYStatus err = OpenADefaultComponent(
            kStandardCompressionType, video_ ? kStandardVideoCompressionSubType : kStandardCompressionSubType, &ci_);
        if (err != kErrNone) {
            *why = std::string(video_ ? "no standard video compression: " : "no standard image compression: ") +
                   StatusText(err);
            return err;
        }
        const std::string load = args.Value("load-settings");
        // The video settings start from the component's defaults, as the exporters prime them.
        if (video_ && (err = SCDefaultPictHandleSettings(ci_, nullptr, 1)) != kErrNone) {
            *why = "the video defaults cannot be made: " + StatusText(err);
            return err;
        }
        if (!load.empty()) {
            ToolFileBytes bytes;
            if (!bytes.Open(load, why)) {
                *why = load + ": " + *why;
                return kErrIO;
            }
            Handle container = NewHandle(static_cast<Size>(bytes.size()));
            if (!container) return kErrMemFull;
            if (bytes.size()) std::memcpy(*container, bytes.data(), bytes.size());
            err = SCSetSettingsFromAtomContainer(ci_, container);
            DisposeHandle(container);
            if (err != kErrNone) {
                *why = load + ": not a settings container: " + StatusText(err);
                return err;
            }
        }
        if (load.empty() || args.Has("codec") || args.Has("depth") || args.Has("quality")) {
            // What the options name replaces the loaded spatial settings item by item.
            SCSpatialSettings spatial{type, nullptr, depth, quality};
            SCSpatialSettings loadedSpatial{};
            if (!load.empty() && SCGetInfo(ci_, kSCSpatialSettingsType, &loadedSpatial) == kErrNone) {
                if (!args.Has("codec")) {
                    spatial.codecType = loadedSpatial.codecType;
                    spatial.codec = loadedSpatial.codec;
                }
                if (!args.Has("depth")) spatial.depth = loadedSpatial.depth;
                if (!args.Has("quality")) spatial.spatialQuality = loadedSpatial.spatialQuality;
            }
            err = SCSetInfo(ci_, kSCSpatialSettingsType, &spatial);
        }
        const SInt64 first = source.FrameCount() > 0 ? source.FrameDuration(1) : 0;
        const Fixed rate = first > 0 ? static_cast<Fixed>(65536.0 * source.MediaScale() / static_cast<double>(first)) : 0;
        if (err == kErrNone && (load.empty() || args.Has("temporal-quality") || args.Has("key-frames"))) {
            SCTemporalSettings t{temporal ? temporal : (keyFrames ? quality : 0), rate, keyFrames};
            err = SCSetInfo(ci_, kSCTemporalSettingsType, &t);
        }
        if (err == kErrNone && (load.empty() || args.Has("data-rate"))) {
            SCDataRateSettings d{dataRate, 0, 0, 0};
            err = SCSetInfo(ci_, kSCDataRateSettingsType, &d);
        }
        if (err == kErrNone && codec) {
            // The compressor's own settings (from --setting) travel as the codec settings.
            Handle settings = NewHandle(0);
            err = settings ? ImageCodecGetSettings(codec, settings) : kErrMemFull;
            if (err == kErrNone) err = SCSetInfo(ci_, kSCCodecSettingsType, &settings);
            DisposeHandle(settings);
        }
        if (err == kErrNone && args.Has("drop-identical")) err = SCSetCompressFlags(ci_, 1);
        if (err == kErrNone && video_) err = SetGeometry(args, source, why);
        if (err == kErrNone && args.Has("settings-text")) {
            Handle text = nullptr;
            if ((err = SCGetSettingsAsText(ci_, &text)) == kErrNone && text) {
                // The text's lines end in returns; a terminal's in newlines.
                std::string lines(*text, static_cast<size_t>(GetHandleSize(text)));
                for (char& c : lines)
                    if (c == '\r') c = '\n';
                std::fputs(lines.c_str(), stdout);
                std::fputc('\n', stdout);
            }
            DisposeHandle(text);
        }
        const std::string save = args.Value("save-settings");
        if (err == kErrNone && !save.empty()) {
            Handle container = nullptr;
            if ((err = SCGetSettingsAsAtomContainer(ci_, &container)) == kErrNone) {
                ToolOutput file;
                if (file.Open(save, {}, why) != ToolOutput::Refusal::kNone ||
                    std::fwrite(*container, 1, static_cast<size_t>(GetHandleSize(container)), file.Stream()) !=
                        static_cast<size_t>(GetHandleSize(container)) ||
                    !file.Commit(why)) {
                    *why = save + ": cannot be written: " + *why;
                    err = kErrIO;
                }
            }
            DisposeHandle(container);
            if (err != kErrNone) return err;
        }
        if (err != kErrNone && why->empty()) *why = "the settings cannot be made: " + StatusText(err);
        return err;
    }

    bool video() const { return video_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // One frame through the session (made at the first frame, at the derived size).
    VYStatus SessionFrame(const ToolFrame& f, int width, int height, VYTimeScale scale, SInt64 duration,
                          VideoTrackMovie& writer, std::string* why) {
        writer_ = &writer;
        VYStatus err = kErrNone;
        if (!session_) {
            ICMCompressionSessionOptionsRef options = nullptr;
            if ((err = SCCopyCompressionSessionOptions(ci_, &options)) != kErrNone) {
                *why = "no compression-session options: " + StatusText(err);
                return err;
            }
            SCSpatialSettings spatial{};
            SCGetInfo(ci_, kSCSpatialSettingsType, &spatial);
            ICMEncodedFrameOutputRecord record{&StandardCompression::Output, this, nullptr};
            err = ICMCompressionSessionCreate(nullptr, width_, height_, spatial.codecType, scale, options, nullptr,
                                              &record, &session_);
            ICMCompressionSessionOptionsRelease(options);
            if (err != kErrNone) {
                *why = "the compression session cannot be made: " + StatusText(err);
                return err;
            }
        }
        FWPixelBufferRef buffer = nullptr;
        err = FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(width), static_cast<size_t>(height),
                                           k32ARGBPixelFormat, const_cast<uint8_t*>(f.pixels),
                                           static_cast<size_t>(width) * 4, nullptr, nullptr, nullptr, &buffer);
        if (err == kErrNone)
            err = ICMCompressionSessionEncodeFrame(session_, buffer, f.time, duration,
                                                   kVYValidDisplayTimeStamp |
                                                       kVYValidDisplayDuration,
                                                   nullptr, nullptr, nullptr);
        FWBufferRelease(buffer);
        if (err != kErrNone && why->empty())
            *why = "frame " + std::to_string(f.index) + ": the compression session failed: " + StatusText(err);
        return err;
    }

    VYStatus Frame(PixMapHandle src, TimeValue duration, VideoTrackMovie& writer, long long index, std::string* why) {
        VYStatus err = kErrNone;
        if (!begun_) {
            ImageDescriptionHandle desc = nullptr;
            err = SCCompressSequenceBegin(ci_, src, nullptr, &desc);
            if (err != kErrNone) {
                *why = "the standard compression cannot begin: " + StatusText(err);
                return err;
            }
            begun_ = true;
            description_ = desc;
        }
        Handle data = nullptr;
        int32_t size = 0;
        int16_t notSync = 0;
        err = SCCompressSequenceFrame(ci_, src, nullptr, &data, &size, &notSync);
        if (err != kErrNone) {
            *why = "frame " + std::to_string(index) + ": the standard compression failed: " + StatusText(err);
            return err;
        }
        if (size == 0 && havePending_) {
            pendingDuration_ += duration;
            return kErrNone;
        }
        if ((err = Flush(writer, why)) != kErrNone) return err;
        pending_.assign(reinterpret_cast<uint8_t*>(*data), reinterpret_cast<uint8_t*>(*data) + size);
        pendingDuration_ = duration;
        pendingSync_ = notSync == 0;
        if (!pendingDescription_) {
            pendingDescription_ = description_;
            if ((err = HandToHand(&pendingDescription_)) != kErrNone) pendingDescription_ = nullptr;
        }
        havePending_ = true;
        return err;
    }

    VYStatus Finish(VideoTrackMovie& writer, std::string* why) {
        if (video_) {
            VYStatus err = session_ ? ICMCompressionSessionCompleteFrames(session_, true, 0, 0) : kErrNone;
            if (err != kErrNone && why->empty()) *why = "the compression session failed: " + StatusText(err);
            ICMCompressionSessionRelease(session_);
            session_ = nullptr;
            return err;
        }
        const VYStatus err = Flush(writer, why);
        SCCompressSequenceEnd(ci_);
        return err;
    }

  private:
    // --scale, --size and --pasp as the video component's properties, with the source's size; the size
    // the component derives is the session's (the source's when it derives none).
    VYStatus SetGeometry(ToolArgs& args, MovieFrameSource& source, std::string* why) {
        auto set = [&](OSType id, ByteCount size, const void* value) {
            return VYSetComponentProperty(ci_, FourCC("scdv"), id, size, value);
        };
        const int32_t sw = source.Width(), sh = source.Height();
        VYStatus err = set(FourCC("swdt"), 4, &sw);
        if (err == kErrNone) err = set(FourCC("shgt"), 4, &sh);
        const std::string scale = args.Value("scale");
        if (err == kErrNone && !scale.empty()) {
            const OSType mode = scale == "fit" ? FourCC("fit ") : scale == "fitn" ? FourCC("fitn")
                                                              : scale == "letterbox" ? FourCC("lett") : 0;
            if (mode == 0) {
                *why = "scale is fit, fitn or letterbox, not '" + scale + "'";
                return kErrParam;
            }
            err = set(FourCC("scam"), 4, &mode);
        }
        const std::string size = args.Value("size");
        if (err == kErrNone && !size.empty()) {
            int w = 0, h = 0;
            char extra = 0;
            if (std::sscanf(size.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 32767 || h > 32767) {
                *why = "size is WxH (1 to 32767 each), not '" + size + "'";
                return kErrParam;
            }
            const int32_t iw = w, ih = h;
            err = set(FourCC("iwdt"), 4, &iw);
            if (err == kErrNone) err = set(FourCC("ihgt"), 4, &ih);
        }
        const std::string pasp = args.Value("pasp");
        if (err == kErrNone && !pasp.empty()) {
            unsigned long hs = 0, vs = 0;
            char extra = 0;
            if (std::sscanf(pasp.c_str(), "%lu:%lu%c", &hs, &vs, &extra) != 2 || hs < 1 || vs < 1 || hs > 0xFFFFFFFFul ||
                vs > 0xFFFFFFFFul) {
                *why = "pasp is H:V (two whole numbers from 1), not '" + pasp + "'";
                return kErrParam;
            }
            const ImageDescriptionPixelAspectRatio ratio{static_cast<uint32_t>(hs), static_cast<uint32_t>(vs)};
            err = set(FourCC("pasp"), sizeof ratio, &ratio);
        }
        int32_t w = 0, h = 0;
        if (err == kErrNone) err = VYGetComponentProperty(ci_, FourCC("scdv"), FourCC("derw"), 4, &w, nullptr);
        if (err == kErrNone) err = VYGetComponentProperty(ci_, FourCC("scdv"), FourCC("derh"), 4, &h, nullptr);
        if (err != kErrNone) {
            *why = "the video settings cannot be made: " + StatusText(err);
            return err;
        }
        width_ = w > 0 && w <= 32767 ? w : sw;
        height_ = h > 0 && h <= 32767 ? h : sh;
        return kErrNone;
    }

    static VYStatus Output(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
        if (err != kErrNone) return err;
        return WriteEncodedFrame(*static_cast<StandardCompression*>(refCon)->writer_, frame);
    }

    VYStatus Flush(VideoTrackMovie& writer, std::string* why) {
        if (!havePending_) return kErrNone;
        havePending_ = false;
        const VYStatus err = writer.Add(pending_.data(), pending_.size(), pendingDescription_, pendingDuration_,
                                        pendingSync_);
        if (err != kErrNone) *why = "cannot be written: " + StatusText(err);
        return err;
    }

    ComponentInstance ci_ = nullptr;
    bool begun_ = false;
    ImageDescriptionHandle description_ = nullptr;  // the component's
    Handle pendingDescription_ = nullptr;
    std::vector<uint8_t> pending_;
    TimeValue pendingDuration_ = 0;
    bool pendingSync_ = true;
    bool havePending_ = false;
    bool video_ = false;
    int width_ = 0, height_ = 0;  // the session's frames
    ICMCompressionSessionRef session_ = nullptr;
    VideoTrackMovie* writer_ = nullptr;
};

int runEncode(ToolArgs& args) {
    const std::vector<std::string>& files = args.Operands();
    if (files.size() != 2) return ToolUsageError(kSyntax, "FILE and OUT are needed, and nothing else");
    std::string codec = args.Value("codec");
    long long depth = 0, quality = kCodecNormalQuality, temporal = 0, keyFrameRate = 0, dataRate = 0;
    args.Integer("depth", 1, 40, 0, &depth);
    args.Integer("quality", 0, 1024, kCodecNormalQuality, &quality);
    args.Integer("temporal-quality", 0, 1024, 0, &temporal);
    args.Integer("key-frame-rate", 0, 0x7FFFFFFF, 0, &keyFrameRate);
    args.Integer("data-rate", 0, 0x7FFFFFFF, 0, &dataRate);
    long long bitRate = 0, keyInterval = 0, passes = 0;
    args.Integer("bitrate", 1, 0x7FFFFFFFLL * 8, 0, &bitRate);
    args.Integer("passes", 2, 16, 0, &passes);
    args.Integer("keyint", 1, 0x7FFFFFFF, 0, &keyInterval);
    const bool standard = args.Has("standard");
    long long keyFrames = 0;
    args.Integer("key-frames", 0, 0x7FFFFFFF, 0, &keyFrames);
    const bool sequenced = args.Has("temporal-quality") && !standard;
    std::vector<Setting> settings;
    for (const std::string& kv : args.Values("setting")) {
        // KEY=VALUE: a key of up to four characters (padded with spaces), a decimal value or four
        // characters (a four-char code such as 'aflt').
        const size_t eq = kv.find('=');
        char* end = nullptr;
        unsigned long long value = eq == std::string::npos ? 0 : std::strtoull(kv.c_str() + eq + 1, &end, 10);
        // A number is digits alone: a value starting with a sign or a space is a text ("-95", an option).
        const bool textual = eq != std::string::npos && eq + 1 < kv.size() &&
                             !std::isdigit(static_cast<unsigned char>(kv[eq + 1])) &&
                             !std::isalpha(static_cast<unsigned char>(kv[eq + 1]));
        if (textual) end = const_cast<char*>(kv.c_str() + eq + 1);
        if (!textual && eq != std::string::npos && kv.size() - eq - 1 == 4 &&
            (end == kv.c_str() + eq + 1 || *end != '\0')) {
            value = LoadBE32(reinterpret_cast<const UInt8*>(kv.data() + eq + 1));
            end = const_cast<char*>(kv.c_str() + kv.size());
        }
        if (eq != std::string::npos && eq > 0 && eq <= 4 && end != nullptr &&
            (*end != '\0' || (textual && eq + 1 < kv.size())) && kv.size() - eq - 1 <= 4096) {
            // Neither a number nor four characters: a text, such as an option text.
            std::string key = kv.substr(0, eq);
            key.resize(4, ' ');
            settings.push_back({LoadBE32(reinterpret_cast<const UInt8*>(key.data())), 0, true, kv.substr(eq + 1)});
            continue;
        }
        if (eq == std::string::npos || eq == 0 || eq > 4 || end == kv.c_str() + eq + 1 || *end != '\0') {
            args.Fail(
                "setting is KEY=VALUE (a key of up to four characters, a number or four characters), not '" +
                kv + "'");
            continue;
        }
        std::string key = kv.substr(0, eq);
        key.resize(4, ' ');
        settings.push_back(
            {LoadBE32(reinterpret_cast<const UInt8*>(key.data())), value, false, kv.substr(eq + 1)});
    }
    std::vector<std::pair<std::string, std::string>> keys;
    for (const std::string& kv : args.Values("key")) {
        const size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == kv.size())
            args.Fail("key is NAME=VALUE, not '" + kv + "'");
        else
            keys.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    }
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    const bool loaded = standard && args.Has("load-settings");  // the codec and depth may come from it
    if (codec.empty() && !loaded) return ToolUsageError(kSyntax, "no --codec given");
    if (!standard && (args.Has("key-frames") || args.Has("drop-identical") || args.Has("load-settings") ||
                      args.Has("save-settings") || args.Has("settings-text")))
        return ToolUsageError(kSyntax, "--key-frames, --drop-identical and the settings options go with --standard");
    if (!standard && args.Has("video")) return ToolUsageError(kSyntax, "--video goes with --standard");
    if (!args.Has("video") && (args.Has("scale") || args.Has("size") || args.Has("pasp")))
        return ToolUsageError(kSyntax, "--scale, --size and --pasp go with --standard --video");
    // A movie's H.264 frames go through a compression session.
    const bool avcSession = !standard && codec == "avc1";
    if (!avcSession && (args.Has("bitrate") || args.Has("keyint") || args.Has("no-reorder") || args.Has("passes")))
        return ToolUsageError(kSyntax, "--bitrate, --keyint, --no-reorder and --passes go with --codec avc1");
    if (args.Has("passes") && !args.Has("bitrate") && !args.Has("data-rate"))
        return ToolUsageError(kSyntax, "--passes aims at a rate: give --bitrate");
    if (!sequenced && !standard && !avcSession &&
        (args.Has("key-frame-rate") || args.Has("data-rate") || args.Has("live")))
        return ToolUsageError(kSyntax, "--key-frame-rate, --data-rate and --live go with --temporal-quality");
    const CodecFlags frameFlags = kCodecFlagUpdatePrevious | (args.Has("live") ? kCodecFlagLiveGrab : 0);
    if (codec.size() > 4)
        return ToolUsageError(kSyntax, "codec is a four-character code, not '" + codec + "'");
    // Codec names are four characters, padded with spaces ("raw" is 'raw ').
    codec.resize(4, ' ');
    const std::string& in = files[0];
    const std::string& out = files[1];
    if (ToolSameFile(in, out))
        return ToolUsageError(kSyntax, out + " is also the input: it would be overwritten");
    ToolSetInputs({in});
    const ToolFileKind kind = ToolIdentifyFile(in);
    if (const std::string why = ToolUnreadableInputText(kind); !why.empty()) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    const bool still = kind.cls == ToolFileClass::kStill;
    if (still && depth == 0) depth = codec == "opnt" ? 1 : 32;  // paint pages are 1-bit
    if (codec == "rpza" && depth == 0) depth = 16;              // RPZA frames are 16-bit
    if (codec == "smc " && depth == 0) depth = 8;               // graphics frames are 8-bit
    if (codec == "cvid" && depth == 0) depth = 24;              // codebook frames are colour unless asked
    if ((codec == "h263" || codec == "H261") && depth == 0) depth = 24;  // video pictures are colour
    if (codec == "avc1" && depth == 0) depth = 24;                       // H.264 pictures are colour
    if ((codec == "dvc " || codec == "dvcp" || codec == "dvpp" || codec == "dv5n" || codec == "dv5p") && depth == 0)
        depth = 24;  // DV frames are colour
    if (still && (sequenced || standard))
        return ToolUsageError(kSyntax, "--temporal-quality and --standard are for a movie's frames");
    if (depth == 0 && !loaded) return ToolUsageError(kSyntax, "a movie is compressed at the --depth given");
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel encode: cannot start the host: %s\n", StatusText(err).c_str());
        return 1;
    }
    for (const auto& [name, value] : keys) {
        if (VYStatus err = VistrelRegisterAccessKey(name, value)) {
            std::fprintf(stderr, "vistrel encode: cannot set the key %s: %s\n", name.c_str(),
                         StatusText(err).c_str());
            return 1;
        }
    }
    const OSType type = LoadBE32(reinterpret_cast<const UInt8*>(codec.data()));
    // The compressor itself when it is given settings or a still image; otherwise the manager's choice.
    ComponentInstance ci = nullptr;
    if (still || !settings.empty()) {
        if (VYStatus err = OpenADefaultComponent(FourCC("imco"), type, &ci)) {
            std::fprintf(stderr, "vistrel encode: no compressor '%s': %s\n", codec.c_str(),
                         StatusText(err).c_str());
            return 1;
        }
        std::string why;
        if (VYStatus err = ApplySettings(ci, settings, &why)) {
            std::fprintf(stderr, "vistrel encode: %s\n", why.empty() ? StatusText(err).c_str() : why.c_str());
            CloseComponent(ci);
            return 1;
        }
    }
    if (still) {
        const int status =
            EncodeStill(in, out, ci, type, static_cast<int16_t>(depth), static_cast<CodecQ>(quality));
        CloseComponent(ci);
        return status;
    }
    struct Closer {
        ComponentInstance ci;
        ~Closer() {
            if (ci) CloseComponent(ci);
        }
    } closer{ci};
    if (out == "-") return ToolUsageError(kSyntax, "a movie is not written to standard output");
    Movie movie = nullptr;
    if (kind.cls == ToolFileClass::kOther || VYNewMovieFromPath(&movie, in.c_str(), 0) != kErrNone) {
        const VYStatus err = GetMoviesError();
        std::fprintf(stderr, "vistrel encode: %s: %s\n", in.c_str(),
                     kind.cls == ToolFileClass::kMovie ? MovieFailureText(err).c_str()
                                                       : ToolNotAMovieText(kind).c_str());
        return 1;
    }
    struct MovieCloser {
        Movie m;
        ~MovieCloser() { DisposeMovie(m); }
    } movieCloser{movie};
    MovieFrameSource source;
    std::string why;
    MovieFrameSource::Options sourceOptions;
    // The H.264 compressor reads Y'CbCr frames in place (alpha coding takes ARGB).
    if (avcSession && depth != 32) sourceOptions.format = AVCSourceFormat(movie);
    if (source.Open(movie, sourceOptions, &why) != kErrNone) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    ToolOutput file;
    const ToolOutput::Refusal refusal = file.Open(out, {}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel encode: %s: %s\n", out.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    VideoTrackMovie writer;
    VYStatus err = WritesAFile(file, &why) ? kErrNone : kErrParam;
    file.CloseStream();
    if (err != kErrNone) {
        file.Discard();
        std::fprintf(stderr, "vistrel encode: %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    StandardCompression std;
    if (standard && (err = std.Open(args, type, static_cast<int16_t>(depth), static_cast<CodecQ>(quality),
                                    static_cast<CodecQ>(temporal), static_cast<int32_t>(keyFrames),
                                    static_cast<int32_t>(dataRate), source, ci, &why)) != kErrNone) {
        file.Discard();
        std::fprintf(stderr, "vistrel encode: %s\n", why.c_str());
        return 1;
    }
    // A session's frames have the size the video settings derive; the track shows them so.
    const bool session = standard && std.video();
    err = writer.Create(file.WritePath(), source.MediaScale(), session ? std.width() : source.Width(),
                        session ? std.height() : source.Height());
    if (err != kErrNone) {
        file.Discard();
        std::fprintf(stderr, "vistrel encode: %s: cannot be written: %s\n", out.c_str(), StatusText(err).c_str());
        return 1;
    }
    SessionCompression avc;
    if (avcSession) {
        SessionCompression::Options o;
        o.type = type;
        o.codec = ci;
        o.depth = static_cast<int16_t>(depth);
        o.quality = static_cast<CodecQ>(quality);
        // --temporal-quality 0 and --keyint 1 ask for key frames alone.
        o.temporal = !(args.Has("temporal-quality") && temporal == 0) && keyInterval != 1;
        o.reorder = !args.Has("no-reorder");
        o.keyInterval = static_cast<int32_t>(keyInterval != 0 ? keyInterval : keyFrameRate);
        o.dataRate = static_cast<int32_t>(bitRate != 0 ? bitRate / 8 : dataRate);
        if (passes != 0) o.passFrames = static_cast<int64_t>(source.FrameCount());
        o.frameCount = static_cast<int64_t>(source.FrameCount());
        // From the first frame's duration (a compressor that assumed 30 a second gave a 10-a-second
        // movie's first frames a third of their bits, 0.63-0.74 of its rate over 100 frames).
        const SInt64 firstDuration = source.FrameCount() > 0 ? source.FrameDuration(1) : 0;
        if (firstDuration > 0 && source.MediaScale() > 0)
            o.frameRate = static_cast<Fixed>(
                std::min(65536.0 * static_cast<double>(source.MediaScale()) / static_cast<double>(firstDuration),
                         2147483647.0));
        o.format = source.Format();
        if ((err = avc.Open(o, source.Width(), source.Height(), source.MediaScale(), writer, &why)) != kErrNone) {
            file.Discard();
            std::fprintf(stderr, "vistrel encode: %s\n", why.c_str());
            return 1;
        }
    }
    ToolProgress progress(args);
    const CompressorComponent chosen = ci ? reinterpret_cast<CompressorComponent>(ci) : AnyCodec();
    std::vector<uint8_t> data;
    Handle desc = NewHandle(0), description = nullptr;  // the first frame's description stands for all
    CTabHandle table = depth <= 8 ? GetCTable(static_cast<int16_t>(depth)) : nullptr;
    const int width = source.Width(), height = source.Height();
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    size_t written = 0;
    uint64_t bytesSoFar = 0;  // of the frames written
    SInt64 elapsed = 0;       // their duration, in the media's time scale
    // With a temporal quality the frames go through one compression sequence, each against the one before.
    ImageSequence seq = 0;
    struct SequenceEnder {
        ImageSequence* seq;
        ~SequenceEnder() {
            if (*seq != 0) CDSequenceEnd(*seq);
        }
    } seqEnder{&seq};
    const auto take = [&](const ToolFrame& f, bool*) -> VYStatus {
        // Each frame lasts until the next one is shown; the last one as long as its sample.
        const SInt64 next =
            f.place < source.FrameCount() ? source.FrameTime(f.place + 1) : f.time + f.duration;
        const SInt64 duration = next > f.time ? next - f.time : f.duration;
        int32_t max = 0;
        VYStatus e = kErrNone;
        bool sync = true;
        if (avcSession) {
            // Its frames in the source's format ('2vuy' or ARGB).
            e = avc.Frame(f, duration, &why);
            if (e == kErrNone) ++written;
            progress.Update(static_cast<long long>(written),
                            static_cast<double>(f.time) / source.MediaScale());
            return e;
        }
        GWorldPtr src = nullptr;
        if (VYStatus err =
                VYNewGWorldFromPtr(&src, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(const_cast<uint8_t*>(f.pixels)), 4 * width))
            return err;
        // Frames drawn in the gamma their source declares carry it to the compressor, which converts.
        if (const Fixed gamma = source.FramesGamma()) VYSetPixMapHandleGammaLevel(GetGWorldPixMap(src), gamma);
        if (session) {
            DisposeGWorld(src);
            e = std.SessionFrame(f, width, height, source.MediaScale(), duration, writer, &why);
            if (e == kErrNone) ++written;
            progress.Update(static_cast<long long>(written),
                            static_cast<double>(f.time) / source.MediaScale());
            return e;
        }
        if (standard) {
            e = std.Frame(GetGWorldPixMap(src), static_cast<TimeValue>(duration), writer, f.index, &why);
            DisposeGWorld(src);
            if (e == kErrNone) ++written;
            progress.Update(static_cast<long long>(written),
                            static_cast<double>(f.time) / source.MediaScale());
            return e;
        }
        if (!sequenced || seq == 0) {
            // A configured instance is asked itself: its settings change the size (the manager's call
            // opens a compressor of its own).
            e = ci ? ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(src), &bounds,
                                                     static_cast<int16_t>(depth),
                                                     static_cast<CodecQ>(quality), &max)
                   : GetMaxCompressionSize(GetGWorldPixMap(src), &bounds, static_cast<int16_t>(depth),
                                           static_cast<CodecQ>(quality), type, chosen, &max);
            data.resize(e == kErrNone && max > 0 ? static_cast<size_t>(max) : 0);
        }
        if (e == kErrNone && sequenced && seq == 0)
            e = CompressSequenceBegin(&seq, GetGWorldPixMap(src), nullptr, &bounds, nullptr,
                                      static_cast<int16_t>(depth), type, chosen, static_cast<CodecQ>(quality),
                                      static_cast<CodecQ>(temporal), static_cast<int32_t>(keyFrameRate),
                                      table, kCodecFlagUpdatePrevious, desc);
        if (e == kErrNone && sequenced) {
            if (dataRate > 0) {
                DataRateParams rate{};
                rate.dataRate = static_cast<int32_t>(dataRate);
                rate.frameDuration = static_cast<int32_t>(duration * 1000 / source.MediaScale());
                rate.keyFrameRate = static_cast<int32_t>(keyFrameRate);
                // What the frames so far took beyond the rate (negative while under it), which the
                // compressor steers by.
                const int64_t allowed = static_cast<int64_t>(dataRate) * elapsed / source.MediaScale();
                rate.dataOverrun = static_cast<int32_t>(std::clamp<int64_t>(
                    static_cast<int64_t>(bytesSoFar) - allowed, INT32_MIN / 2, INT32_MAX / 2));
                e = SetCSequenceDataRateParams(seq, &rate);
            }
            int32_t size = 0;
            uint8_t similarity = 0;
            if (e == kErrNone)
                e = CompressSequenceFrame(seq, GetGWorldPixMap(src), &bounds, frameFlags,
                                          reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr);
            // A frame like nothing before it stands alone.
            sync = similarity == 0;
        } else if (e == kErrNone) {
            e = FCompressImage(GetGWorldPixMap(src), nullptr, static_cast<int16_t>(depth),
                               static_cast<CodecQ>(quality), type, chosen, table, 0, max, nullptr, nullptr,
                               desc, reinterpret_cast<Ptr>(data.data()));
        }
        DisposeGWorld(src);
        ImageDescriptionFields d{};
        if (e == kErrNone) e = GetImageDescriptionFields(desc, &d);
        if (e == kErrNone && (d.dataSize < 0 || static_cast<size_t>(d.dataSize) > data.size()))
            e = kErrCodecBadData;
        if (e != kErrNone) {
            why = "frame " + std::to_string(f.index) + ": the '" + FourCCString(type) +
                  "' compressor failed: " + StatusText(e);
            return e;
        }
        if (description == nullptr) {
            description = desc;
            if ((e = HandToHand(&description)) != kErrNone) return e;
        }
        if ((e = writer.Add(data.data(), static_cast<size_t>(d.dataSize), description,
                            static_cast<TimeValue>(duration), sync)) != kErrNone) {
            why = out + ": cannot be written: " + StatusText(e);
            return e;
        }
        ++written;
        bytesSoFar += static_cast<uint64_t>(d.dataSize);
        elapsed += duration;
        progress.Update(static_cast<long long>(written), static_cast<double>(f.time) / source.MediaScale());
        return kErrNone;
    };
    // Every frame once; with passes once a pass, the last pass's frames the movie's.
    const auto allFrames = [&]() -> VYStatus {
        written = 0;
        return source.Run(1, source.FrameCount(), take, &why);
    };
    err = avcSession && passes != 0 ? avc.RunPasses(static_cast<int>(passes), allFrames, &why) : allFrames();
    progress.Done();
    if (standard && err == kErrNone) err = std.Finish(writer, &why);
    if (avcSession && err == kErrNone) err = avc.Finish(&why);
    if (seq != 0) CDSequenceEnd(seq);
    seq = 0;
    DisposeCTable(table);
    DisposeHandle(desc);
    DisposeHandle(description);
    if (err == kErrNone) err = source.RunShortfall(written, &why);
    if (err == kErrNone && (err = writer.Finish()) != kErrNone) why = out + ": cannot be written: " + StatusText(err);
    if (err == kErrNone && !file.Commit(&why)) {
        err = kErrIO;
        why = out + ": cannot be written: " + why;
    }
    if (err == kErrNone) return 0;
    file.Discard();
    std::fprintf(stderr, "vistrel encode: %s: %s; %s is not written\n", in.c_str(),
                 why.empty() ? StatusText(err).c_str() : why.c_str(), out.c_str());
    return 1;
}

const ToolCommandRegistrar reg({&kSyntax, runEncode});

}  // namespace
