// vistrel decode FILE --image-queue --png DIR: every frame of the movie's first video track, decoded into
// 32-bit ARGB, goes through the host's image queue into a base visual context (the queue feeds it through
// an image queue unit); the frames are timed by their movie times on a time base, and the context is then
// pulled once in the middle of each frame's display time. Each pull's image is written as
// DIR/frame_NNNN.png (1-based, by the PNG compressor) and listed as one line "N time width height".
// vistrel decode FILE --visual-context pixelbuffer|opengl (--framemd5 | --png DIR): the same through a
// pixel-buffer context, or an OpenGL-texture context whose textures the tool reads back in an OpenGL
// context of its own; the images are written as PNG files or listed as ffmpeg's framemd5 lines of argb.
// --deinterlace and --adjust put the deinterlacer ('vyvu'/'dint') and the visual adjustment unit
// ('vyvu'/'vadj') in front of the context, in that order: the queue feeds the first unit's input.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "host/visual/visual_context.h"
#include "tools/codec_frames.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"

namespace {

// The host clock stands while the frames are pushed, so each display time is exactly its frame's.
UInt64 gPushTime = 0;

struct Frame {
    TimeValue time, duration;
};

int Fail(const std::string& what, VYStatus err, const std::string& why = {}) {
    std::fprintf(stderr, "vistrel decode: %s: %s\n", what.c_str(),
                 why.empty() ? StatusText(err).c_str() : why.c_str());
    return 1;
}

}  // namespace

namespace {

// A pulled image as packed 32-bit ARGB rows.
using ImageReader = std::function<VYStatus(FWImageBufferRef image, std::vector<UInt8>* argb, int* w, int* h)>;

VYStatus ReadPixelBuffer(FWImageBufferRef image, std::vector<UInt8>* argb, int* w, int* h) {
    if (!FWBufferIsPixelBuffer(image) || FWPixelBufferGetPixelFormatType(image) != k32ARGBPixelFormat)
        return kErrParam;
    if (FWPixelBufferLockBaseAddress(image, kFWPixelBufferLock_ReadOnly) != kErrNone) return kErrParam;
    *w = static_cast<int>(FWPixelBufferGetWidth(image));
    *h = static_cast<int>(FWPixelBufferGetHeight(image));
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(image));
    argb->clear();
    for (int y = 0; y < *h; ++y) {
        const UInt8* row = base + static_cast<size_t>(y) * FWPixelBufferGetBytesPerRow(image);
        argb->insert(argb->end(), row, row + static_cast<size_t>(*w) * 4);
    }
    FWPixelBufferUnlockBaseAddress(image, kFWPixelBufferLock_ReadOnly);
    return kErrNone;
}

// A texture read back in the current context, top row first.
VYStatus ReadTexture(FWImageBufferRef image, std::vector<UInt8>* argb, int* w, int* h) {
    if (!FWBufferIsOpenGLTexture(image)) return ReadPixelBuffer(image, argb, w, h);
    const FWSize size = FWImageBufferGetEncodedSize(image);
    *w = static_cast<int>(size.width);
    *h = static_cast<int>(size.height);
    const size_t row = static_cast<size_t>(*w) * 4;
    std::vector<UInt8> rows(row * static_cast<size_t>(*h));
    const GLenum target = FWOpenGLTextureGetTarget(image);
    glBindTexture(target, FWOpenGLTextureGetName(image));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // BGRA words read as native 32-bit values leave A, R, G, B in memory on this machine's byte order.
    constexpr bool little = std::endian::native == std::endian::little;
    glGetTexImage(target, 0, GL_BGRA, little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV,
                  rows.data());
    glBindTexture(target, 0);
    if (glGetError() != GL_NO_ERROR) return kErrParam;
    argb->clear();
    for (int y = 0; y < *h; ++y) {
        const int from = FWOpenGLTextureIsFlipped(image) ? y : *h - 1 - y;
        argb->insert(argb->end(), rows.begin() + static_cast<std::ptrdiff_t>(from * row),
                     rows.begin() + static_cast<std::ptrdiff_t>((from + 1) * row));
    }
    return kErrNone;
}

// A pool of 32-bit ARGB buffers of the frames' size.
VYStatus MakeFramePool(int width, int height, FWPixelBufferPoolRef* pool) {
    const SInt64 values[] = {width, height, k32ARGBPixelFormat};
    BKNumberRef numbers[3] = {};
    for (int k = 0; k < 3; ++k)
        numbers[k] = BKNumberCreate(nullptr, kBKNumberSInt64Type, &values[k]);
    VYStatus err = kErrMemFull;
    if (numbers[0] && numbers[1] && numbers[2]) {
        const BKTypeRef keys[] = {kFWPixelBufferWidthKey, kFWPixelBufferHeightKey, kFWPixelBufferPixelFormatTypeKey};
        const BKTypeRef items[] = {numbers[0], numbers[1], numbers[2]};
        if (BKDictionaryRef attributes = BKDictionaryCreate(nullptr, keys, items, 3)) {
            err = static_cast<VYStatus>(FWPixelBufferPoolCreate(nullptr, nullptr, attributes, pool));
            BKRelease(attributes);
        }
    }
    for (BKNumberRef n : numbers)
        if (n) BKRelease(n);
    return err;
}

// The movie's frames go through the queue one at a time as they are decoded, in display order: each
// is pushed, then the one before it is pulled (the queue holds the next frame when a frame is pulled,
// as the image's end time needs), so no more than two frames are held however long the movie is.
int ThroughContext(const std::string& file, const std::string& dir, bool framemd5,
                   const std::function<VYStatus(VYVisualContextRef*)>& makeContext, const ImageReader& read,
                   const VistrelVisualUnits& units = {}) {
    if (VYStatus err = VistrelInitialize()) return Fail(file, err);
    Movie movie = nullptr;
    if (VYStatus err = VYNewMovieFromPath(&movie, file.c_str(), 0)) return Fail(file, err, MovieFailureText(err));
    MovieFrameSource source;
    std::string why;
    VYStatus err = source.Open(movie, MovieFrameSource::Options{}, &why);
    const int width = source.Width(), height = source.Height();
    const VYTimeScale scale = source.MediaScale();
    VYVisualContextRef context = nullptr;
    VYImageQueueRef queue = nullptr;
    TimeBase tb = nullptr;
    VistrelVisualUnitChain chain;
    VYVisualContextRef front = nullptr;
    if (err == kErrNone) err = makeContext(&context);
    if (err == kErrNone) err = chain.Build(context, units, &front);
    if (err == kErrNone) err = VYImageQueueCreate(nullptr, nullptr, &queue);
    if (err == kErrNone) err = VYImageQueueConnect(queue, front);
    if (err == kErrNone && (tb = NewTimeBase()) == nullptr) err = kErrMemFull;
    // The frames' buffers come back to a pool once the queue lets them go: the same few serve the movie.
    FWPixelBufferPoolRef pool = nullptr;
    if (err == kErrNone) err = MakeFramePool(width, height, &pool);
    int status = 0;
    if (err != kErrNone) {
        status = Fail(file, err, why);
    } else {
        // Times in frames when every frame lasts as long (as ffmpeg counts a constant frame rate).
        TimeValue unit = source.FrameCount() == 0 ? 1 : static_cast<TimeValue>(source.FrameDuration(1));
        for (size_t k = 1; k <= source.FrameCount(); ++k)
            if (source.FrameDuration(k) != unit || unit <= 0 || source.FrameTime(k) % unit != 0) unit = 1;
        gPushTime = VYGetCurrentHostTime();
        SetTimeBaseRate(tb, 0x10000);
        int w = 0, h = 0;
        std::vector<UInt8> argb;
        bool header = false;
        size_t pulled = 0;
        auto pull = [&](const Frame& f) -> VYStatus {
            const double seconds = (f.time + f.duration / 2.0) / scale;
            const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(gPushTime + static_cast<UInt64>(seconds * 1e9));
            FWImageBufferRef image = nullptr;
            VYStatus e = VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
            if (e == kErrNone && image == nullptr) e = kErrParam;
            if (e == kErrNone) e = read(image, &argb, &w, &h);
            FWBufferRelease(image);
            if (e != kErrNone) return e;
            ++pulled;
            if (framemd5) {
                if (!header) {
                    const int64_t g = std::gcd(static_cast<int64_t>(unit), static_cast<int64_t>(scale));
                    std::printf("#format: frame checksums\n#hash: MD5\n#tb 0: %" PRId64 "/%" PRId64
                                "\n#media_type 0: video\n#dimensions 0: %dx%d\n",
                                static_cast<int64_t>(unit) / (g ? g : 1), static_cast<int64_t>(scale) / (g ? g : 1),
                                w, h);
                    std::printf("#stream#, dts,        pts, duration,     size, hash\n");
                    header = true;
                }
                std::printf("0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, %s\n",
                            static_cast<int64_t>(f.time / unit), static_cast<int64_t>(f.time / unit),
                            static_cast<int64_t>(f.duration / unit), argb.size(),
                            MD5::Hex(argb.data(), argb.size()).c_str());
                return kErrNone;
            }
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04zu.png", pulled);
            e = VistrelWriteArgbPng(argb.data(), w, h, w * 4, dir + name, &why);
            if (e == kErrNone) std::printf("%zu %d %d %d\n", pulled, static_cast<int>(f.time), w, h);
            return e;
        };
        Frame waiting{0, 0};  // pushed, pulled once the next one is pushed
        bool isWaiting = false;
        err = source.Run(
            1, source.FrameCount(),
            [&](const ToolFrame& f, bool*) -> VYStatus {
                FWPixelBufferRef b = nullptr;
                if (VYStatus e = static_cast<VYStatus>(FWPixelBufferPoolCreatePixelBuffer(nullptr, pool, &b))) return e;
                FWPixelBufferLockBaseAddress(b, 0);
                auto* p = static_cast<UInt8*>(FWPixelBufferGetBaseAddress(b));
                for (int y = 0; y < height; ++y)
                    std::memcpy(p + static_cast<size_t>(y) * FWPixelBufferGetBytesPerRow(b),
                                f.pixels + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
                FWPixelBufferUnlockBaseAddress(b, 0);
                if (units.deinterlace != 0) VistrelMarkInterlaced(b);
                // The host clock stands while the frame is pushed, so its display time is exactly its own.
                VYSetHostTimeSource([] { return gPushTime; });
                SetTimeBaseValue(tb, 0, scale);  // the frames' times count from the push
                const TimeRecord t{Int64ToWide(f.time), scale, tb};
                VYStatus e = VYImageQueueEnqueue(queue, b, &t, 0);
                VYSetHostTimeSource(nullptr);
                FWBufferRelease(b);  // the queue holds it
                if (e == kErrNone && isWaiting) e = pull(waiting);
                waiting = {static_cast<TimeValue>(f.time), static_cast<TimeValue>(f.duration)};
                isWaiting = true;
                return e;
            },
            &why);
        if (err == kErrNone && isWaiting) err = pull(waiting);
        if (err == kErrNone) err = source.RunShortfall(pulled, &why);
        if (err != kErrNone) status = Fail(file, err, why);
    }
    VYImageQueueDispose(queue);
    VYVisualContextRelease(context);
    FWPixelBufferPoolRelease(pool);
    if (tb != nullptr) DisposeTimeBase(tb);
    DisposeMovie(movie);
    return status;
}

}  // namespace

int VistrelDecodeThroughImageQueue(const std::string& file, const std::string& dir) {
    return ThroughContext(
        file, dir, false,
        [](VYVisualContextRef* c) {
            return VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, c);
        },
        ReadPixelBuffer);
}

VistrelVisualUnitChain::~VistrelVisualUnitChain() {
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        CloseComponent(it->unit);
        VYVisualContextRelease(it->input);
    }
}

VYStatus VistrelVisualUnitChain::Build(VYVisualContextRef context, const VistrelVisualUnits& u,
                                    VYVisualContextRef* front) {
    *front = context;
    if (u.deinterlace != 0) {
        const Boolean on = 1, blend = u.deinterlace == 2;
        if (VYStatus err = Add(FourCC("dint"), front)) return err;
        VYSetComponentProperty(units_.back().unit, FourCC("dint"), FourCC("enbl"), 1, &on);
        VYSetComponentProperty(units_.back().unit, FourCC("dint"), FourCC("blnd"), 1, &blend);
    }
    if (u.adjust) {
        if (VYStatus err = Add(FourCC("vadj"), front)) return err;
        const std::pair<OSType, float> values[] = {{FourCC("vhue"), u.hue},
                                                   {FourCC("vsat"), u.saturation},
                                                   {FourCC("vbrt"), u.brightness},
                                                   {FourCC("vcon"), u.contrast}};
        for (const auto& [id, v] : values)
            if (VYStatus err = static_cast<VYStatus>(
                    VYSetComponentProperty(units_.back().unit, FourCC("visu"), id, sizeof v, &v)))
                return err;
    }
    return kErrNone;
}

VYStatus VistrelVisualUnitChain::Add(OSType subType, VYVisualContextRef* front) {
    ComponentInstance unit = OpenDefaultComponent(kVYVisualUnitComponentType, subType);
    if (unit == nullptr) return kErrNoComponent;
    units_.push_back({unit, nullptr});
    if (VYStatus err = static_cast<VYStatus>(VYVUInitialize(unit))) return err;
    if (VYStatus err = static_cast<VYStatus>(VYVUSetOutputVisualContext(unit, *front))) return err;
    if (VYStatus err = static_cast<VYStatus>(VYVUCreateInputVisualContext(unit, &units_.back().input))) return err;
    *front = units_.back().input;
    return kErrNone;
}

void VistrelMarkInterlaced(FWImageBufferRef frame) {
    SInt32 two = 2;
    BKNumberRef count = BKNumberCreate(nullptr, kBKNumberSInt32Type, &two);
    FWBufferSetAttachment(frame, kFWImageBufferFieldCountKey, count, kFWAttachmentMode_ShouldPropagate);
    BKRelease(count);
    FWBufferSetAttachment(frame, kFWImageBufferFieldDetailKey, kFWImageBufferFieldDetailSpatialFirstLineEarly,
                          kFWAttachmentMode_ShouldPropagate);
}

void VistrelReadUnitOptions(ToolArgs& args, VistrelVisualUnits* units) {
    if (args.Has("adjust") && !VistrelParseAdjust(args.Value("adjust"), units))
        args.Fail("adjust is hue=H,saturation=S,brightness=B,contrast=C (any of them), not '" +
                  args.Value("adjust") + "'");
    std::string deinterlace;
    if (args.Choice("deinterlace", {"first", "blend"}, "", &deinterlace) && !deinterlace.empty())
        units->deinterlace = deinterlace == "first" ? 1 : 2;
}

bool VistrelParseAdjust(const std::string& text, VistrelVisualUnits* units) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(v)) return false;
        if (name == "hue") {
            units->hue = v;
        } else if (name == "saturation") {
            units->saturation = v;
        } else if (name == "brightness") {
            units->brightness = v;
        } else if (name == "contrast") {
            units->contrast = v;
        } else {
            return false;
        }
        at = comma + 1;
    }
    units->adjust = true;
    return true;
}

int VistrelDecodeThroughVisualContext(const std::string& file, const std::string& kind, bool framemd5,
                                      const std::string& dir, const VistrelVisualUnits& units) {
    if (kind == "pixelbuffer")
        return ThroughContext(
            file, dir, framemd5,
            [](VYVisualContextRef* c) { return VYPixelBufferContextCreate(nullptr, nullptr, c); },
            ReadPixelBuffer, units);
    // The tool's own OpenGL context, current while the context is made and pulled.
    ZGLPixelFormatObj pf = nullptr;
    ZGLContextObj gl = nullptr;
    const ZGLPixelFormatAttribute attrs[] = {kZGLPFAColorSize, 24, kZGLPFAAlphaSize, 8, 0};
    VYStatus err = static_cast<VYStatus>(ZGLChoosePixelFormat(attrs, &pf, nullptr));
    if (err == kErrNone) err = static_cast<VYStatus>(ZGLCreateContext(pf, nullptr, &gl));
    if (err == kErrNone) err = static_cast<VYStatus>(ZGLSetCurrentContext(gl));
    int status = err != kErrNone ? Fail(file, err) : 0;
    if (err == kErrNone)
        status = ThroughContext(
            file, dir, framemd5,
            [&](VYVisualContextRef* c) { return VYOpenGLTextureContextCreate(nullptr, gl, pf, nullptr, c); },
            ReadTexture, units);
    if (gl != nullptr) ZGLDestroyContext(gl);
    ZGLReleasePixelFormat(pf);
    return status;
}
