// The caption media handler's routines: the component frame, the 'disp' and 'rcbk' properties, the
// sample-data callback, and the idle that advances the parser and draws into the track's port.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/bedrock/bknumber.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/memory/memory.h"
#include "host/bedrock/bkruntime.h"
#include "media/captions/caption_media.h"

namespace captionmedia {
namespace {

}  // namespace
// The largest sample the handler reads whole.
constexpr SInt64 kMaxSampleSize = 0x7FFFFFFE;
namespace {
constexpr UInt32 kPropertyFlags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
// A subtitle description holds its display flags at 16; 1 marks forced subtitles in it.
constexpr Size kTx3gDescriptionMinimum = 46;
constexpr size_t kTx3gDisplayFlags = 16;

void LoadMatrix(const UInt8* p, MatrixRecord* m) {
    // The nine big-endian values are stored row by row, so element [r][c] starts at byte 4 * (3r +
    // c): [2][0], the horizontal offset, is at byte 24. The bits are copied without scaling.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m->matrix[r][c] = static_cast<Fixed>(LoadBE32(p + 4 * (r * 3 + c)));
}

bool IsCaptionClass(ComponentPropertyClass c) { return c == kCaptionMediaType || c == kSubtitleMediaType; }

// Holds the parser lock for a scope. It guards the parser, its renderer, their format and
// description index, and the settings handed to new renderers. Where both locks are needed, this
// one is taken first and the pool lock inside it, as DrawIntoVisualContext does; the opposite
// order could deadlock two threads.
class ParserLock {
  public:
    explicit ParserLock(G* g) : mutex_(g->parserLock) { VYMLGrabMutex(mutex_); }
    ~ParserLock() { VYMLReturnMutex(mutex_); }
    // A copy would return the same mutex a second time.
    ParserLock(const ParserLock&) = delete;
    ParserLock& operator=(const ParserLock&) = delete;

  private:
    VYMLMutex mutex_;
};

// Deletes the parser and its renderer. Under the parser lock.
void DropParser(G* g) {
    // The renderer goes with its parser, so its pointer is cleared below and not deleted again.
    // With the parser null, the next EnsureParser builds a new pair.
    if (g->parser) TextParserDestroy(g->parser);
    g->parser = nullptr;
    g->renderer = nullptr;
    g->format = 0;
    g->descriptionIndex = 0;
}

// A delay converted from a float, saturated to the 32-bit range (NaN is no delay).
TimeValue SaturatedDelay(float delay) {
    if (std::isnan(delay)) return 0;
    // This is 2^31 - 128, the largest float below 2^31. Converting a float outside the integer's
    // range is undefined in C++, so both ends are cut off before the cast: 3e9 gives INT32_MAX,
    // while 12.9 simply gives 12.
    if (delay >= 2147483520.0f) return INT32_MAX;
    if (delay <= -2147483648.0f) return INT32_MIN;
    return static_cast<TimeValue>(delay);
}

// The description index and format of the sample at a media time.
VYStatus DescriptionAt(G* g, SInt64 time, SInt32* index, Handle description) {
    SInt64 size = 0;
    TimeValue64 at = 0;
    // No buffer and a room of 0 bytes are passed, because only the index and, with a handle, the
    // description are wanted. One sample is asked for.
    return GetMediaSample2(g->media, nullptr, 0, &size, time, &at, nullptr, nullptr, description, index, 1,
                           nullptr, nullptr);
}

// The renderer and parser for the sample at time, made or kept. Under the parser lock.
void EnsureParser(G* g, SInt64 time) {
    SInt32 index = 0;
    if (DescriptionAt(g, time, &index, nullptr) != kErrNone) return;
    // Most of the work is skipped here: while samples keep the same description index, no handle
    // is made and no description is fetched. A failed lookup above likewise leaves the current
    // parser in place.
    if (g->parser && index == g->descriptionIndex) return;
    OwnedHandle description(NewHandle(0));
    if (!description) return;
    if (DescriptionAt(g, time, &index, description.get()) != kErrNone) return;
    // A sample description starts with its 32-bit size followed by its 32-bit format, so a shorter
    // one has no format to read at offset 4.
    if (GetHandleSize(description.get()) < 8) return;
    const OSType format = LoadBE32(*description.get() + 4);
    // A new description of the same format keeps the parser and renderer with their state. Going
    // from description 1 to 2, both of one format, just moves the index on; a change of format
    // goes on to replace the pair.
    if (g->parser && format == g->format) {
        g->descriptionIndex = index;
        return;
    }
    // The old pair goes before the new one is made. If either creation fails the parser stays
    // null, ScheduleIdle asks for another idle at once, and the next call here tries again.
    DropParser(g);
    // A new renderer starts from rendererProperties, where Initialize and SetProperty keep the
    // display flag and the callback, so settings made while there was no renderer still reach it.
    TextRendererBase* renderer = TextRendererCreate(g->mediaType, format, g->rendererKind, g->rendererProperties);
    if (!renderer) return;
    TextParserBase* parser =
        TextParserCreate(g->mediaType, format, g->mediaTimeScale, CaptionSampleData, g, renderer);
    // A parser that cannot be made has deleted the renderer it was given.
    if (!parser) return;
    // Stored together once both exist, so a non-null renderer implies a non-null parser. Idle
    // relies on this: it tests the renderer and then uses the parser.
    g->parser = parser;
    g->renderer = renderer;
    g->format = format;
    g->descriptionIndex = index;
}

// The largest side of the offscreen picture: what an image description's 16-bit size holds.
constexpr SInt32 kMaxOffscreenSide = 0x7FFF;

// Renders into a 32-bit ARGB picture of the track's size and draws it into the port through the track
// matrix (which may be a perspective one), premultiplied over what is there. Under the parser lock.
void DrawOffscreenIntoPort(G* g, const ZGRect& movieBox) {
    // Rounds the 16.16 size to the nearest pixel, so 320.5 becomes 321. The sum is made in 64 bits
    // so that adding the half cannot overflow.
    const SInt32 width = static_cast<SInt32>((static_cast<SInt64>(g->width) + 0x8000) >> 16);
    const SInt32 height = static_cast<SInt32>((static_cast<SInt64>(g->height) + 0x8000) >> 16);
    // A track without a positive size draws nothing on this path. The upper limit keeps the
    // int16_t casts below exact.
    if (width <= 0 || height <= 0 || width > kMaxOffscreenSide || height > kMaxOffscreenSide) return;
    // Rows are padded to a multiple of 64 bytes: 321 pixels need 1284 bytes and get 1344.
    const SInt64 stride = (SInt64{width} * 4 + 63) & ~SInt64{63};
    const SInt64 bytes = stride * height;
    Ptr pixels = NewPtrClear(static_cast<Size>(bytes));
    if (!pixels) return;
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef context = ZGBitmapContextCreate(pixels, static_cast<size_t>(width), static_cast<size_t>(height), 8,
                                                 static_cast<size_t>(stride), space, kZGImageAlphaPremultipliedFirst);
    ZGColorSpaceRelease(space);
    if (!context) {
        DisposePtr(pixels);
        return;
    }
    const auto f = [](Fixed v) { return static_cast<ZGFloat>(static_cast<double>(v) / 65536.0); };
    // A bitmap context has its origin at the bottom left. After these two calls y runs down from
    // the top edge, as in the track's own coordinates.
    ZGContextTranslateCTM(context, 0, static_cast<ZGFloat>(height));
    ZGContextScaleCTM(context, 1, -1);
    ZGContextClearRect(context, ZGRect{{0, 0}, {static_cast<ZGFloat>(width), static_cast<ZGFloat>(height)}});
    (void)TextRendererDoRender(g->renderer, context, ZGRect{{0, 0}, {f(g->width), f(g->height)}}, movieBox);
    ZGContextRelease(context);

    ImageDescriptionFields fields{};
    fields.cType = FourCC("raw ");
    fields.spatialQuality = kCodecLosslessQuality;
    fields.width = static_cast<int16_t>(width);
    fields.height = static_cast<int16_t>(height);
    fields.hRes = fields.vRes = 72 << 16;
    fields.dataSize = static_cast<int32_t>(bytes);
    fields.frameCount = 1;
    fields.depth = 32;
    // No colour table: the pixels hold their colours directly.
    fields.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(fields, &desc) == kErrNone) {
        const SInt32 rowBytes = static_cast<SInt32>(stride);
        // The description's width says nothing of the padding, so the true row length is attached:
        // 1344 for 321 pixels, where the width alone suggests 1284. If it cannot be set, the
        // picture is not drawn.
        if (ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("rowb"), sizeof rowBytes,
                                           &rowBytes) == kErrNone) {
            const Rect source{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
            (void)FDecompressImage(pixels, desc, GetPortPixMap(g->port), &source, &g->matrix,
                                   kGraphicsModePreBlackAlpha, nullptr, nullptr, nullptr, kCodecNormalQuality,
                                   nullptr, static_cast<int32_t>(bytes), nullptr, nullptr);
        }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    DisposePtr(pixels);
}

// Draws the renderer into the track's port: through a 2-D context on the port when it can take the
// track matrix (no perspective, and the caller allows it), else through an offscreen picture. Under the
// parser lock.
void DrawIntoPort(G* g, SInt32 flagsIn) {
    // Idle gives up the parser lock between advancing the parser and drawing, so the renderer may
    // have been dropped in the meantime.
    if (!g->renderer) return;
    // A client's callback renderer draws nothing: it needs no port.
    if (g->rendererKind == kTextRendererKindCallback) {
        (void)TextRendererDoRender(g->renderer, nullptr, ZGRect{}, ZGRect{});
        return;
    }
    if (!g->port) return;
    Rect bounds{};
    GetPortBounds(g->port, &bounds);
    Rect box{};
    if (g->movie) GetMovieBox(g->movie, &box);
    // Matrix types are numbered by increasing generality, and the perspective type is the one
    // above linear with translation.
    if ((flagsIn & kCaptionIdleNoDirect) || GetMatrixType(&g->matrix) > kLinearTranslateMatrixType) {
        DrawOffscreenIntoPort(g, ZGRect{{0, 0}, {static_cast<ZGFloat>(box.right - box.left),
                                                 static_cast<ZGFloat>(box.bottom - box.top)}});
        return;
    }
    ZGContextRef context = nullptr;
    if (PWBeginZGContext(g->port, &context) != kErrNone || !context) return;
    // The flip is applied before the track matrix is concatenated, so a point first goes through
    // the matrix in coordinates that run down the port and is turned over for the context last.
    // Swapping the steps would mirror the track's offset as well.
    ZGContextTranslateCTM(context, 0, static_cast<ZGFloat>(bounds.bottom - bounds.top));
    ZGContextScaleCTM(context, 1, -1);
    const auto f = [](Fixed v) { return static_cast<ZGFloat>(static_cast<double>(v) / 65536.0); };
    const MatrixRecord& m = g->matrix;
    // A 2-D transform has no place for the third column. Nothing is lost by leaving it out,
    // because perspective matrices have been sent to the offscreen path above.
    ZGContextConcatCTM(context, ZGAffineTransform{f(m.matrix[0][0]), f(m.matrix[0][1]), f(m.matrix[1][0]),
                                                  f(m.matrix[1][1]), f(m.matrix[2][0]), f(m.matrix[2][1])});
    ZGRect area{{0, 0}, {f(g->width), f(g->height)}};
    const ZGRect movieBox{{0, 0},
                          {static_cast<ZGFloat>(box.right - box.left), static_cast<ZGFloat>(box.bottom - box.top)}};
    // A track of 0 x 0 (ffmpeg's default for subtitles) has no box of its own: its text goes in a band
    // across the bottom fifth of the movie's box, as players draw it.
    if ((g->width <= 0 || g->height <= 0) && movieBox.size.width > 0 && movieBox.size.height > 0) {
        // For a 640 x 480 movie box the band is 96 high and starts 384 down, giving an area of 640
        // x 96. The minimum of 1 keeps a band in a movie less than five units high.
        const ZGFloat band = std::max<ZGFloat>(1, std::floor(movieBox.size.height / 5));
        ZGContextTranslateCTM(context, 0, movieBox.size.height - band);
        area = ZGRect{{0, 0}, {movieBox.size.width, band}};
    }
    (void)TextRendererDoRender(g->renderer, context, area, movieBox);
    PWEndZGContext(g->port, &context);
}

// Holds the pool lock for a scope. It guards the visual context, the image queue and the buffer
// pool, and is kept just long enough to read or swap those fields or take a buffer. The parser
// lock must not be requested while it is held.
class PoolLock {
  public:
    explicit PoolLock(G* g) : mutex_(g->poolLock) { VYMLGrabMutex(mutex_); }
    ~PoolLock() { VYMLReturnMutex(mutex_); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

  private:
    VYMLMutex mutex_;
};

void SetInteger(BKMutableDictionaryRef d, BKStringRef key, SInt32 value) {
    if (BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &value)) {
        BKDictionarySetValue(d, key, n);
        BKRelease(n);
    }
}

// A pool of 32-bit ARGB buffers of the track's displayed size (its display matrix's scale), or none.
// The target width and height a context's attribute names (0 for one it does not give).
void TargetDimensions(VYVisualContextRef context, SInt32* width, SInt32* height) {
    *width = *height = 0;
    BKTypeRef value = nullptr;
    // A missing context, a failed call or a value that is not a dictionary leaves 0 x 0, which
    // CaptionAttributeChanged takes as no target.
    if (!context || VYVisualContextGetAttribute(context, kVYVisualContextTargetDimensionsKey, &value) != kErrNone ||
        !value || BKGetTypeID(value) != BKDictionaryGetTypeID())
        return;
    const auto d = static_cast<BKDictionaryRef>(value);
    // The type is tested before the cast, and an absent or foreign entry keeps the 0 stored on
    // entry.
    const auto read = [d](BKStringRef key, SInt32* out) {
        BKTypeRef n = BKDictionaryGetValue(d, key);
        if (n && BKGetTypeID(n) == BKNumberGetTypeID())
            BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, out);
    };
    read(kVYVisualContextTargetDimensions_WidthKey, width);
    read(kVYVisualContextTargetDimensions_HeightKey, height);
}

// The track's displayed size (truncated), with the display matrix re-read into the instance.
void TrackDisplaySize(G* g, float* w, float* h) {
    // Writes the shared matrix, so callers hold the parser lock. Only the two scale elements enter
    // the size: a 320 x 240 track with 2.0 in both comes out as 640 x 480.
    if (g->track) GetTrackDisplayMatrix(g->track, &g->matrix);
    const auto f = [](Fixed v) { return static_cast<float>(v) / 65536.0f; };
    *w = std::trunc(f(g->width) * f(g->matrix.matrix[0][0]));
    *h = std::trunc(f(g->height) * f(g->matrix.matrix[1][1]));
}

// Given a positive target size, this leaves the track matrix alone and needs no parser lock;
// without one the caller must hold that lock. The pool returned is the caller's to release, and
// null means none could be made.
FWPixelBufferPoolRef MakePool(G* g, SInt32 targetWidth = 0, SInt32 targetHeight = 0) {
    float w = 0, h = 0;
    if (targetWidth > 0 && targetHeight > 0) {
        w = static_cast<float>(targetWidth);
        h = static_cast<float>(targetHeight);
    } else {
        TrackDisplaySize(g, &w, &h);
    }
    // Written as a negated test so that NaN, which fails every comparison, is refused as well.
    // Sides under one pixel or over 16384 give no pool.
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return nullptr;
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
    if (!attributes) return nullptr;
    SetInteger(attributes, kFWPixelBufferWidthKey, static_cast<SInt32>(w));
    SetInteger(attributes, kFWPixelBufferHeightKey, static_cast<SInt32>(h));
    SetInteger(attributes, kFWPixelBufferPixelFormatTypeKey, 32);
    BKDictionarySetValue(attributes, kFWPixelBufferBitmapContextCompatibilityKey, kBKBooleanTrue);
    FWPixelBufferPoolRef pool = nullptr;
    if (FWPixelBufferPoolCreate(nullptr, nullptr, attributes, &pool) != kErrNone) pool = nullptr;
    BKRelease(attributes);
    return pool;
}

}  // namespace

// A target size of about the track's aspect ratio (within 0.1) rebuilds the pool at that size; another
// keeps the pool.
VYStatus CaptionAttributeChanged(ComponentInstance, BKStringRef key, void* refCon) {
    auto* g = static_cast<G*>(refCon);
    if (!g || !key) return kErrNone;
    // Either key can announce a change, but the size is read from the target dimensions in both
    // cases.
    if (!BKEqual(key, kVYVisualContextTargetDimensionsKey) && !BKEqual(key, kVYVisualContextInternalTargetDimensionsKey))
        return kErrNone;
    VYVisualContextRef context = nullptr;
    VYImageQueueRef queue = nullptr;
    SInt32 poolWidth = 0, poolHeight = 0;
    {
        PoolLock lock(g);
        // Retained under the lock so that the context outlives a swap by GSetVisualContext while
        // its attributes are read outside it.
        context = VYVisualContextRetain(g->visualContext);
        queue = g->imageQueue;
        if (BKDictionaryRef a = g->pool ? FWPixelBufferPoolGetPixelBufferAttributes(g->pool) : nullptr) {
            if (BKTypeRef n = BKDictionaryGetValue(a, kFWPixelBufferWidthKey))
                BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &poolWidth);
            if (BKTypeRef n = BKDictionaryGetValue(a, kFWPixelBufferHeightKey))
                BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &poolHeight);
        }
    }
    SInt32 width = 0, height = 0;
    TargetDimensions(context, &width, &height);
    VYVisualContextRelease(context);
    // Without a usable target there is nothing to do. A target the pool already matches ends here
    // too, so a repeated notice does not flush the queue.
    if (width <= 0 || height <= 0 || (width == poolWidth && height == poolHeight)) return kErrNone;
    float trackWidth = 0, trackHeight = 0;
    {
        // Taken only after the pool lock has been released above, which keeps to the lock order.
        ParserLock lock(g);
        TrackDisplaySize(g, &trackWidth, &trackHeight);
    }
    if (trackWidth <= 0 || trackHeight <= 0) return kErrNone;
    // A 640 x 480 track has the ratio 1.333. A target of 1280 x 960 matches and rebuilds the pool;
    // 1280 x 720 has 1.778, above the limit of 1.433, and the old pool stays.
    const float target = static_cast<float>(width) / static_cast<float>(height);
    const float track = trackWidth / trackHeight;
    if (target > track + 0.1f || target < track - 0.1f) return kErrNone;
    // Drops pictures queued at the old size before buffers of the new size come into use.
    if (queue) VYImageQueueFlush(queue);
    FWPixelBufferPoolRef pool = MakePool(g, width, height);
    FWPixelBufferPoolRef old = nullptr;
    {
        // The lock covers the exchange alone; making the new pool and releasing the old one both
        // happen outside it.
        PoolLock lock(g);
        old = g->pool;
        g->pool = pool;
    }
    FWPixelBufferPoolRelease(old);
    // Nothing has been queued at the new size yet, so the next idle must draw even if the text has
    // not changed.
    g->redraw = true;
    return kErrNone;
}

namespace {

// Renders into a buffer from the pool and enqueues it on the image queue at the renderer's time.
// Under the parser lock; the pool lock is held only to take the buffer.
void DrawIntoVisualContext(G* g) {
    FWPixelBufferRef buffer = nullptr;
    VYImageQueueRef queue = nullptr;
    {
        PoolLock lock(g);
        if (g->pool && FWPixelBufferPoolCreatePixelBuffer(nullptr, g->pool, &buffer) != kErrNone) buffer = nullptr;
        // Used below without a reference of its own. GSetVisualContext disposes a replaced queue
        // under the parser lock, which the caller holds here, so the queue cannot go away while a
        // picture is being enqueued.
        queue = g->imageQueue;
    }
    if (!buffer) return;
    const size_t width = FWPixelBufferGetWidth(buffer), height = FWPixelBufferGetHeight(buffer);
    Rect box{};
    if (g->movie) GetMovieBox(g->movie, &box);
    if (FWPixelBufferLockBaseAddress(buffer, 0) == kErrNone) {
        ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
        ZGContextRef context =
            ZGBitmapContextCreate(FWPixelBufferGetBaseAddress(buffer), width, height, 8,
                                  FWPixelBufferGetBytesPerRow(buffer), space, kZGImageAlphaPremultipliedFirst);
        if (context) {
            // The area is the whole buffer, whose size already includes the track's scale or the
            // context's target. The track matrix is therefore not applied here; it would scale the
            // text twice.
            const ZGRect all{{0, 0}, {static_cast<ZGFloat>(width), static_cast<ZGFloat>(height)}};
            // A pool hands out used buffers again, so the previous picture has to be cleared.
            ZGContextClearRect(context, all);
            ZGContextTranslateCTM(context, 0, static_cast<ZGFloat>(height));
            ZGContextScaleCTM(context, 1, -1);
            const ZGRect movieBox{{0, 0}, {static_cast<ZGFloat>(box.right - box.left),
                                           static_cast<ZGFloat>(box.bottom - box.top)}};
            if (g->renderer) (void)TextRendererDoRender(g->renderer, context, all, movieBox);
            ZGContextRelease(context);
        }
        ZGColorSpaceRelease(space);
        FWPixelBufferUnlockBaseAddress(buffer, 0);
    }
    static const BKStringRef kOverride = BKStringMakeConstant("compositionOverride");
    static const BKStringRef kPreMulBlack = BKStringMakeConstant("preMulBlack");
    FWBufferSetAttachment(buffer, kOverride, kPreMulBlack, kFWAttachmentMode_ShouldPropagate);
    // Without a renderer there is no time to stamp on the picture, and nothing is enqueued.
    if (g->renderer && queue) {
        SInt32 scale = 0;
        const SInt64 at = TextRendererGetCurrentTime(g->renderer, &scale);
        // A scale of 0 from the renderer falls back to the media's time scale. Without a movie the
        // record has no time base.
        TimeRecord time{Int64ToWide(at), scale ? scale : g->mediaTimeScale,
                        g->movie ? GetMovieTimeBase(g->movie) : nullptr};
        (void)VYImageQueueEnqueue(queue, buffer, &time, 0);
    }
    FWBufferRelease(buffer);
}

// The next idle: now when a draw is needed; else at the parser's next interesting time, or at the end
// of the sample covering the time when the parser knows none; never when no sample covers it.
void ScheduleIdle(G* g, SInt64 time, SInt32* flagsOut) {
    if (!g->idleManager) return;
    // Idle sets this flag when it answers a query, so the draw it calls for follows without
    // waiting.
    if (flagsOut && (*flagsOut & kCaptionIdleNeedsDraw)) {
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
        return;
    }
    SInt64 next = 0;
    VYStatus err = kErrParam;
    bool hasParser = false;
    {
        // Held for the question to the parser alone. Whether there was a parser is remembered,
        // because the later steps run without the lock.
        ParserLock lock(g);
        hasParser = g->parser != nullptr;
        if (hasParser) err = TextParserNextInterestingTime(g->parser, time, &next, g->rate > 0 ? 1 : -1);
    }
    if (err == kErrNone && next >= 0) {
        const float delay =
            static_cast<float>(next - time) * (static_cast<float>(g->rate) / 65536.0f);
        VYIdleManagerSetNextIdleTimeDelta(g->idleManager, std::max<TimeValue>(SaturatedDelay(delay), 0),
                                          g->mediaTimeScale);
        return;
    }
    // EnsureParser has not managed to make a parser, or has not been called yet, so another idle
    // is wanted at once.
    if (!hasParser) {
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
        return;
    }
    SInt64 start = 0, duration = 0;
    // With neither data nor description wanted, CaptionSampleData returns after its first lookup
    // and does not touch the shared description handle, so it can be called here without the
    // parser lock. At rate 0 no end of a sample is approached, and the idle is set to never.
    if (time >= 0 && CaptionSampleData(time, &start, &duration, nullptr, nullptr, g) == kErrNone && g->rate != 0) {
        const SInt64 end = start + duration;
        const float delay = static_cast<float>(g->rate > 0 ? end - time : time - start) *
                            (std::fabs(static_cast<float>(g->rate)) / 65536.0f);
        VYIdleManagerSetNextIdleTimeDelta(g->idleManager, std::max<TimeValue>(SaturatedDelay(delay), 1),
                                          g->mediaTimeScale);
        return;
    }
    VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}

}  // namespace

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The target starts as this instance. Target replaces it when another component is built on
    // top, and calls which that component may override are sent to it.
    g->self = g->target = self;
    g->parserLock = VYMLCreateMutex();
    g->poolLock = VYMLCreateMutex();
    g->rendererProperties = BKDictionaryCreateMutable(nullptr, 0);
    if (!g->parserLock || !g->poolLock || !g->rendererProperties) return kErrMemFull;
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base) != kErrNone)
        return kErrCantOpenHandler;
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->parserLock) {
        // The parser is dropped under its lock, and the lock is returned before it is destroyed,
        // since a mutex must not be destroyed while held.
        VYMLGrabMutex(g->parserLock);
        DropParser(g);
        VYMLReturnMutex(g->parserLock);
        VYMLDestroyMutex(g->parserLock);
    }
    // The queue is connected to the visual context, so it goes before the context is released. The
    // globals are disposed last because every step here reads them.
    if (g->imageQueue) VYImageQueueDispose(g->imageQueue);
    FWPixelBufferPoolRelease(g->pool);
    VYVisualContextRelease(g->visualContext);
    VYMLDestroyMutex(g->poolLock);
    BKRelease(g->rendererProperties);
    DisposeHandle(g->description);
    if (g->base) CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kCaptionHandlerVersion); }
VYStatus Register(G*) { return kErrNone; }

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->target, target); }

// ---- Properties ----

VYStatus GetPropertyInfo(G* g, ComponentPropertyClass propClass, ComponentPropertyID id, ComponentValueType* type,
                         ByteCount* size, UInt32* flags) {
    // The two ids count as the handler's own only under the class equal to its media type. Under
    // the other caption class the call succeeds with the outputs untouched, so callers must set
    // them beforehand, as SizeAndFlags does.
    if (propClass == g->mediaType && (id == kCaptionDisplayProperty || id == kCaptionRenderCallbackProperty)) {
        const bool display = id == kCaptionDisplayProperty;
        if (type) *type = display ? FourCC("bool") : FourCC("opaq");
        if (size) *size = display ? 1 : kCaptionRenderCallbackSize;
        if (flags) *flags = kPropertyFlags;
        return kErrNone;
    }
    if (IsCaptionClass(propClass)) return kErrNone;  // the other kind's class: nothing
    return VYGetComponentPropertyInfo(g->base, propClass, id, type, size, flags);
}

namespace {
// The size and flags of a property: its own, the base's, or none for the other caption class.
VYStatus SizeAndFlags(G* g, ComponentPropertyClass propClass, ComponentPropertyID id, ByteCount* size,
                      UInt32* flags, bool* own) {
    *size = 0;
    *flags = 0;
    *own = propClass == g->mediaType && (id == kCaptionDisplayProperty || id == kCaptionRenderCallbackProperty);
    if (*own) return GetPropertyInfo(g, propClass, id, nullptr, size, flags);
    // Size and flags stay 0 for the other caption class. Given a non-null value, GetProperty then
    // answers kErrNotAvailableYet, and SetProperty answers kErrPropertyReadOnly for 0 bytes and
    // kErrInvalidChannelLayout for any other size.
    if (IsCaptionClass(propClass)) return kErrNone;
    return VYGetComponentPropertyInfo(g->base, propClass, id, nullptr, size, flags);
}
}  // namespace

VYStatus GetProperty(G* g, ComponentPropertyClass propClass, ComponentPropertyID id, ByteCount size, void* value,
                     ByteCount* sizeOut) {
    ByteCount need = 0;
    UInt32 flags = 0;
    bool own = false;
    if (VYStatus err = SizeAndFlags(g, propClass, id, &need, &flags, &own)) return err;
    if (!value) return kErrParam;
    // Reading accepts a buffer larger than the value and reports the size used; SetProperty
    // insists on the exact size.
    if (size < need) return kErrInvalidChannelLayout;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrNotAvailableYet;
    if (!own) return VYGetComponentProperty(g->base, propClass, id, size, value, sizeOut);
    // Taken after the base's properties have been passed on, so the base is not called with this
    // lock held.
    ParserLock lock(g);
    if (id == kCaptionDisplayProperty) {
        *static_cast<UInt8*>(value) = g->display ? 1 : 0;
        if (sizeOut) *sizeOut = 1;
        return kErrNone;
    }
    // Before a callback has been set this is an error, so a reader can tell it from a stored pair
    // of null pointers.
    if (!g->hasCallback) return kErrNotAvailableYet;
    std::memcpy(value, g->callback, kCaptionRenderCallbackSize);
    if (sizeOut) *sizeOut = kCaptionRenderCallbackSize;
    return kErrNone;
}

VYStatus SetProperty(G* g, ComponentPropertyClass propClass, ComponentPropertyID id, ByteCount size,
                     const void* value) {
    ByteCount need = 0;
    UInt32 flags = 0;
    bool own = false;
    if (VYStatus err = SizeAndFlags(g, propClass, id, &need, &flags, &own)) return err;
    if (!value) return kErrParam;
    // Forwarded before the size and flag tests below, which apply to the caption classes.
    if (!own && !IsCaptionClass(propClass)) return VYSetComponentProperty(g->base, propClass, id, size, value);
    if (size != need || need == 0) return size == 0 && need == 0 ? kErrPropertyReadOnly : kErrInvalidChannelLayout;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    VYStatus result = kErrNone;
    ParserLock lock(g);
    if (id == kCaptionDisplayProperty) {
        g->display = *static_cast<const UInt8*>(value) != 0;
        const BKBooleanRef flag = g->display ? kBKBooleanTrue : kBKBooleanFalse;
        // The dictionary is updated as well as the live renderer: a renderer made later, for
        // another format or kind, takes its settings from the dictionary.
        BKDictionarySetValue(g->rendererProperties, kTextRendererPropertyKey_DoDisplay, flag);
        if (g->renderer) result = TextRendererSetProperty(g->renderer, kTextRendererPropertyKey_DoDisplay, flag);
        g->redraw = true;
        if (g->mediaType == kCaptionMediaType && g->media) SetMediaPlayHints(g->media, 0, 0);
    } else {
        BKDataRef data = BKDataCreate(nullptr, static_cast<const UInt8*>(value),
                                      static_cast<BKIndex>(kCaptionRenderCallbackSize));
        if (!data) return kErrMemFull;
        BKDictionarySetValue(g->rendererProperties, kTextRendererPropertyKey_RenderCallback, data);
        std::memcpy(g->callback, value, kCaptionRenderCallbackSize);
        g->hasCallback = true;
        void* procedure = nullptr;
        // The first pointer in the value is the procedure, as in ReadCallback. A null one brings
        // back the drawing renderer.
        std::memcpy(&procedure, value, sizeof procedure);
        const OSType kind = procedure ? kTextRendererKindCallback : kTextRendererKindDrawing;
        if (kind != g->rendererKind) {
            // Callback and drawing renderers are different classes, so a change of kind cannot be
            // made through a property. Dropping the pair makes the next EnsureParser build the
            // right one, which finds the callback in rendererProperties.
            DropParser(g);
            g->rendererKind = kind;
            g->redraw = true;
        } else if (g->renderer) {
            result = TextRendererSetProperty(g->renderer, kTextRendererPropertyKey_RenderCallback, data);
        }
        BKRelease(data);
    }
    // Setting a property can leave the renderer dirty, as a new callback does for the subtitle
    // callback renderer. Raising redraw makes the next idle act on it.
    if (g->renderer && TextRendererIsDisplayDirty(g->renderer)) g->redraw = true;
    return result;
}

// ---- Sample access ----

}  // namespace captionmedia

VYStatus CaptionSampleData(SInt64 decodeTime, SInt64* sampleDecodeTime, SInt64* sampleDuration,
                           BKMutableDataRef sampleData, BKMutableDataRef sampleDescription, void* refCon) {
    auto* g = static_cast<CaptionInstance*>(refCon);
    // Every failure empties the caller's data, so bytes of an earlier sample cannot be taken for
    // this one's. The times and the description are written on success alone.
    const auto fail = [&](VYStatus err) {
        if (sampleData) BKDataSetLength(sampleData, 0);
        return err;
    };
    if (!g || !g->media) return fail(kErrInvalidSampleTable);
    // The bound is the sample table's own end (the decode duration), which may pass the media's
    // duration when the last samples run beyond it.
    const SInt64 duration = GetMediaDecodeDuration(g->media);
    // The end is exclusive: with a duration of 1000, time 999 is still looked up and 1000 gives
    // kErrEOF.
    if (decodeTime < 0 || decodeTime >= duration) return fail(kErrEOF);
    SInt64 size = 0;
    TimeValue64 at = 0, length = 0;
    // The size first: the sample's bytes are what the media's data hold, checked by the read.
    VYStatus err = GetMediaSample2(g->media, nullptr, 0, &size, decodeTime, &at, &length, nullptr, nullptr, nullptr,
                                   1, nullptr, nullptr);
    if (err) return fail(err);
    // A caller after times alone, such as ScheduleIdle, is finished after the first lookup, and
    // for it an empty sample is no error.
    if (!sampleData && !sampleDescription) {
        if (sampleDecodeTime) *sampleDecodeTime = at;
        if (sampleDuration) *sampleDuration = length;
        return kErrNone;
    }
    if (sampleData) {
        if (size == 0) return fail(kErrSampleNumberOutOfRange);
        if (size > captionmedia::kMaxSampleSize) return fail(kErrInvalidSampleTable);
        // The buffer gets its full length first because the read below writes straight into it.
        if (!BKDataSetLength(sampleData, static_cast<BKIndex>(size))) return fail(kErrMemFull);
    }
    if (sampleDescription && !g->description) {
        // The handle is kept in the instance and reused from call to call; Close disposes of it.
        g->description = NewHandle(0);
        if (!g->description) return fail(MemErrorOr(kErrMemFull));
    }
    SInt64 got = 0;
    err = GetMediaSample2(g->media, sampleData ? BKDataGetMutableBytePtr(sampleData) : nullptr,
                          sampleData ? size : 0, &got, decodeTime, &at, &length, nullptr,
                          sampleDescription ? g->description : nullptr, nullptr, 1, nullptr, nullptr);
    if (err) return fail(err);
    // A read that disagrees with the size found first would leave the buffer partly unfilled, so
    // it is refused.
    if (sampleData && got != size) return fail(kErrInvalidSampleTable);
    if (sampleDecodeTime) *sampleDecodeTime = at;
    if (sampleDuration) *sampleDuration = length;
    if (sampleDescription) {
        const Size n = GetHandleSize(g->description);
        // Emptied first so that the new description replaces an earlier one instead of following
        // it.
        BKDataSetLength(sampleDescription, 0);
        BKDataAppendBytes(sampleDescription, reinterpret_cast<const UInt8*>(*g->description), n);
    }
    return kErrNone;
}

namespace captionmedia {

// ---- Media handler calls ----

VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // The record carries big-endian fields at fixed offsets. Movie, track and media are 32-bit
    // tokens in it, not pointers, and have to be converted.
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->movieTimeScale = static_cast<VYTimeScale>(LoadBE32(record + kMCMovieTimeScale));
    g->mediaTimeScale = static_cast<VYTimeScale>(LoadBE32(record + kMCMediaTimeScale));
    g->rate = static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    LoadMatrix(record + kMCTrackMatrix, &g->matrix);
    OSType type = 0;
    if (g->media) GetMediaHandlerDescription(g->media, &type, nullptr, nullptr);
    {
        ParserLock lock(g);
        g->mediaType = type;
        // Closed captions start hidden and wait for the display property; subtitles and any other
        // type start visible. The dictionary is set to match so that the first renderer agrees
        // with the flag.
        g->display = type != kCaptionMediaType;
        BKDictionarySetValue(g->rendererProperties, kTextRendererPropertyKey_DoDisplay,
                             g->display ? kBKBooleanTrue : kBKBooleanFalse);
    }
    return MediaSetHandlerCapabilities(g->target, kCaptionHandlerCapabilities, kCaptionHandlerCapabilities);
}

VYStatus Idle(G* g, TimeValue time, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord*) {
    const SInt64 t = time;
    if (flagsOut) *flagsOut = 0;
    bool dirty = false;
    const bool visual = g->hasVisualContext;
    // Without a visual context and with neither flag set, the parser is not advanced, and the call
    // merely schedules the next idle.
    if (visual || (flagsIn & (kCaptionIdleDraw | kCaptionIdleQuery))) {
        ParserLock lock(g);
        // The order matters: the parser has to fit the sample at this time before it is advanced,
        // and advancing it is what can make the display dirty.
        EnsureParser(g, t);
        if (g->renderer) {
            (void)TextParserAdvanceToTime(g->parser, t, 0);
            dirty = TextRendererIsDisplayDirty(g->renderer) != 0;
        }
    }
    if (visual) {
        // The || stops at the first true term, so the exchange may not run; the store on the next
        // line clears the flag in that case. Clearing before drawing lets a change that arrives
        // during the draw raise it again.
        if (dirty || (flagsIn & kCaptionIdleDraw) || g->redraw.exchange(false)) {
            g->redraw = false;
            ParserLock lock(g);
            DrawIntoVisualContext(g);
        }
    } else if (flagsIn & kCaptionIdleQuery) {
        // A query leaves redraw set for the drawing idle to clear. When the query and draw flags
        // come together, the query wins and nothing is drawn.
        if ((dirty || g->redraw) && flagsOut) *flagsOut = kCaptionIdleNeedsDraw;
    } else if (flagsIn & kCaptionIdleDraw) {
        g->redraw = false;
        CGrafPtr saved = nullptr;
        GDHandle savedDevice = nullptr;
        // The current port and device belong to the caller. They are saved here and put back after
        // drawing.
        GetGWorld(&saved, &savedDevice);
        if (g->port) SetGWorld(g->port, g->device);
        {
            ParserLock lock(g);
            DrawIntoPort(g, flagsIn);
        }
        SetGWorld(saved, savedDevice);
        if (flagsOut) *flagsOut = kCaptionIdleDrawn;
    }
    // Runs last because it reads the flags just stored: a needed draw is scheduled at once.
    ScheduleIdle(g, t, flagsOut);
    return kErrNone;
}

VYStatus SetActive(G* g, Boolean active) {
    g->active = active;
    return kErrNone;
}

VYStatus SetRate(G* g, Fixed rate) {
    // Compared before the new rate is stored, so setting the same rate again asks for no redraw.
    if (rate != g->rate && g->hasVisualContext) g->redraw = true;
    g->rate = rate;
    return kErrNone;
}

VYStatus GGetStatus(G*, VYStatus* status) {
    if (!status) return kErrParam;
    *status = kErrNone;
    return kErrNone;
}

VYStatus TrackEdited(G*) { return kErrNone; }

VYStatus StoreMediaTimeScale(G* g, VYTimeScale scale) {
    g->mediaTimeScale = scale;
    return kErrNone;
}

VYStatus StoreMovieTimeScale(G* g, VYTimeScale scale) {
    g->movieTimeScale = scale;
    return kErrNone;
}

VYStatus StorePort(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    return kErrNone;
}

VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    if ((width != g->width || height != g->height) && g->hasVisualContext) g->redraw = true;
    g->width = width;
    g->height = height;
    return kErrNone;
}

// The region is only checked for null; it is not kept, and drawing does not use it.
VYStatus SetClip(G*, RgnHandle clip) { return clip ? kErrNone : kErrParam; }

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    // Returning early for an equal matrix avoids a redraw in the visual context each time the same
    // one is set.
    if (EqualMatrix(matrix, &g->matrix)) return kErrNone;
    g->matrix = *matrix;
    if (g->hasVisualContext) g->redraw = true;
    return kErrNone;
}

VYStatus GetTrackOpaque(G*, UInt8* opaque) {
    if (!opaque) return kErrParam;
    *opaque = 0;
    return kErrNone;
}

VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    return MediaSetGraphicsMode(g->base, mode, color);
}

VYStatus GetNextBoundsChange(G*, TimeValue* when) {
    // -1 says that no change of bounds is coming.
    if (when) *when = -1;
    return kErrNone;
}

VYStatus GetSrcRgn(G*, RgnHandle, TimeValue) { return kErrNone; }
VYStatus SampleDescriptionChanged(G*, SInt32) { return kErrNone; }

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (!has) return kErrNone;
    const bool subtitles = g->mediaType == kSubtitleMediaType;
    if (characteristic == FourCC("eyes") || characteristic == FourCC("text") || characteristic == FourCC("vcok")) {
        *has = true;
    } else if (characteristic == FourCC("sbtl")) {
        *has = subtitles;
    } else if (characteristic == FourCC("fsbt")) {
        *has = false;
        if (!subtitles || !g->media) return kErrNone;
        OwnedHandle scratch(NewHandle(0));
        if (!scratch) return kErrNone;
        const SInt32 count = GetMediaSampleDescriptionCount(g->media);
        // Description indexes start at 1. The loop stops at the first description that marks
        // forced subtitles.
        for (SInt32 i = 1; i <= count && !*has; ++i) {
            GetMediaSampleDescription(g->media, i, scratch.get());
            // The size is tested before the load, which needs bytes 16 to 19 of the description.
            if (GetHandleSize(scratch.get()) >= kTx3gDescriptionMinimum &&
                (LoadBE32(*scratch.get() + kTx3gDisplayFlags) & 1))
                *has = true;
        }
    } else {
        *has = false;
    }
    return kErrNone;
}

VYStatus SetHints(G*, SInt32) { return kErrNone; }

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    // The string list holds a pair per kind, first the language number as text and then the name:
    // strings 1 and 2 for closed captions, 3 and 4 for subtitles, 5 and 6 for anything else.
    const SInt16 kind = g->mediaType == kCaptionMediaType ? 0 : g->mediaType == kSubtitleMediaType ? 1 : 2;
    if (actualLanguage) {
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language, kCaptionStringListID, kind * 2 + 1)) return err;
        StringToNum(language, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kCaptionStringListID, kind * 2 + 2);
}

VYStatus EmptySampleCache(G*, SInt32, SInt32) { return kErrNone; }

VYStatus GGetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

VYStatus GSetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    // Asks for the first idle at once; from then on ScheduleIdle sets the time of the next one at
    // the end of each Idle.
    if (manager) VYIdleManagerSetNextIdleTimeNow(manager);
    return kErrNone;
}

VYStatus GGetVisualContext(G* g, void** context) {
    if (!context) return kErrParam;
    PoolLock lock(g);
    // The context is handed out without a retain, so a caller that keeps it must take its own
    // reference.
    if (!g->visualContext) return kErrNoSessionVisualContext;
    *context = g->visualContext;
    return kErrNone;
}

// The image queue is made, connected and disposed outside the pool lock: connecting takes the visual
// graph's mutexes, under which an attribute change may arrive and want the pool lock. The lock is taken
// only to swap the fields.
VYStatus GSetVisualContext(G* g, void* context) {
    auto* next = static_cast<VYVisualContextRef>(context);
    {
        PoolLock lock(g);
        // Setting the current context again keeps its queue and pool. A null context skips the
        // creation below, and the swap then clears all three fields.
        if (next == g->visualContext) return kErrNone;
    }
    VYImageQueueRef queue = nullptr;
    FWPixelBufferPoolRef pool = nullptr;
    VYStatus err = kErrNone;
    if (next) {
        if (VYImageQueueCreate(nullptr, nullptr, &queue) != kErrNone || !queue) {
            queue = nullptr;
            err = kErrMemFull;
        } else {
            err = VYImageQueueConnect(queue, next);
            // The unit is asked for only once the queue is connected. The callback gets this
            // instance as its refCon, through which CaptionAttributeChanged finds the pool and
            // queue.
            if (ComponentInstance unit = err == kErrNone ? VYImageQueueGetUnit(queue) : nullptr)
                VYVUSetAttributeChangedCallback(unit, CaptionAttributeChanged, g);
        }
        // The track matrix is the idle's too.
        ParserLock lock(g);
        pool = MakePool(g);
    }
    VYVisualContextRef oldContext = nullptr;
    VYImageQueueRef oldQueue = nullptr;
    FWPixelBufferPoolRef oldPool = nullptr;
    {
        // All fields change under one hold of the lock, so no reader pairs the new queue with the
        // old pool. The new context is retained here; the old objects are let go after the lock is
        // returned.
        PoolLock lock(g);
        oldContext = g->visualContext;
        oldQueue = g->imageQueue;
        oldPool = g->pool;
        g->visualContext = next ? VYVisualContextRetain(next) : nullptr;
        g->imageQueue = queue;
        g->pool = pool;
        g->hasVisualContext = next != nullptr;
    }
    // An idle enqueues under the parser lock on the queue it took: the old queue goes when none can.
    if (oldQueue) {
        ParserLock lock(g);
        VYImageQueueDispose(oldQueue);
    }
    FWPixelBufferPoolRelease(oldPool);
    VYVisualContextRelease(oldContext);
    // The new queue is empty, so the current text must be drawn even though it has not changed.
    if (next) g->redraw = true;
    return err;
}

}  // namespace captionmedia
