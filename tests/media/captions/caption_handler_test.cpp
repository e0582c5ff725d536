// The caption media handler over ffmpeg-made caption movies: its frame and properties, the captions
// that reach a client's render callback at idle time against ffmpeg's decoding, the idle flags and
// the sample-data callback's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/idle_manager.h"
#include "host/visual/visual_context.h"
#include "media/captions/attributed_string.h"
#include "media/captions/callback_renderers.h"
#include "media/captions/caption_media.h"
#include "tests/support/caption_movies.h"
#include "tests/support/test_data.h"

namespace {

std::string Initialized(std::string path) {
    VistrelInitialize();
    return path;
}

struct Fixture {
    explicit Fixture(const char* file) : movie(Initialized(TestDataPath("/captions/", file))) {
        if (movie.IsOpen()) handler = GetMediaHandler(movie.GetMedia());
    }
    CaptionMovie movie;
    ComponentInstance handler = nullptr;

    SInt32 Idle(double seconds, SInt32 flags) {
        SInt32 out = -1;
        MediaIdle(handler, static_cast<TimeValue>(movie.MediaTime(seconds)), flags, &out, nullptr);
        return out;
    }
    VYStatus SetCallback(void* proc, void* refCon) {
        UInt8 bytes[kCaptionRenderCallbackSize];
        std::memcpy(bytes, &proc, sizeof(void*));
        std::memcpy(bytes + sizeof(void*), &refCon, sizeof(void*));
        return VYSetComponentProperty(handler, movie.MediaType(), kCaptionRenderCallbackProperty, sizeof bytes, bytes);
    }
};

SInt32 Int(BKDictionaryRef d, BKStringRef key) {
    SInt32 v = 0;
    if (BKTypeRef n = BKDictionaryGetValue(d, key)) BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
    return v;
}

// The client's screen of closed captions, kept from the messages.
struct Screen {
    std::vector<std::string> rows = std::vector<std::string>(16);
    int frames = 0;
    std::string Text() const {
        std::string screen;
        for (const std::string& row : rows) {
            const std::string trimmed = row.substr(0, row.find_last_not_of(' ') + 1);
            const size_t lead = trimmed.find_first_not_of(' ');
            if (lead == std::string::npos) continue;
            screen += (screen.empty() ? "" : "\n") + trimmed.substr(lead);
        }
        return screen;
    }
};

void OnCaption(UInt32 message, BKDictionaryRef info, void* refCon) {
    auto* screen = static_cast<Screen*>(refCon);
    if (message == kClosedCaptionMessageBeginFrame) ++screen->frames;
    if (message != kClosedCaptionMessageEraseRow && message != kClosedCaptionMessageDrawString) return;
    auto at = static_cast<BKDictionaryRef>(BKDictionaryGetValue(info, kVYClosedCaptionLocationKey));
    const auto x = static_cast<size_t>(Int(at, kVYClosedCaptionLocation_XKey));
    std::string& row = screen->rows.at(static_cast<size_t>(Int(at, kVYClosedCaptionLocation_YKey)));
    if (message == kClosedCaptionMessageEraseRow) {
        row.clear();
        return;
    }
    auto s = static_cast<VYBKAttributedStringRef>(BKDictionaryGetValue(info, kVYClosedCaptionStringKey));
    if (row.size() < x - 1) row.resize(x - 1, ' ');
    row = row.substr(0, x - 1) + Utf8(VYBKAttributedStringGetString(s));
}

std::vector<std::string> gSubtitles;
void OnSubtitle(VYBKAttributedStringRef s, void*) {
    gSubtitles.push_back(s ? Utf8(VYBKAttributedStringGetString(s)) : "none");
}

std::string Lines(const std::string& text) {  // each line without its leading spaces
    std::string out;
    for (size_t from = 0;;) {
        const size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
        out += (out.empty() ? "" : "\n") + line;
        if (nl == std::string::npos) return out;
        from = nl + 1;
    }
}

TEST(CaptionHandler, FrameCharacteristicsAndName) {
    for (const char* file : {"pop.mov", "styled.mp4"}) {
        SCOPED_TRACE(file);
        Fixture f(file);
        ASSERT_NE(f.handler, nullptr);
        const bool subtitles = f.movie.MediaType() == kSubtitleMediaType;
        EXPECT_EQ(CallComponentVersion(f.handler), static_cast<VYStatus>(kCaptionHandlerVersion));
        struct {
            OSType code;
            bool has;
        } const cases[] = {{FourCC("eyes"), true},      {FourCC("text"), true},  {FourCC("vcok"), true},
                           {FourCC("sbtl"), subtitles}, {FourCC("fsbt"), false}, {FourCC("soun"), false}};
        for (const auto& c : cases) {
            Boolean has = !c.has;
            EXPECT_EQ(MediaHasCharacteristic(f.handler, c.code, &has), kErrNone);
            EXPECT_EQ(has != 0, c.has) << c.code;
        }
        EXPECT_EQ(MediaHasCharacteristic(f.handler, FourCC("eyes"), nullptr), kErrNone);
        Str255 name{};
        SInt32 language = -1;
        EXPECT_EQ(MediaGetName(f.handler, name, 0, &language), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]),
                  subtitles ? "Subtitle" : "Closed Caption");
        EXPECT_EQ(language, 0);
        void* context = nullptr;
        EXPECT_EQ(MediaGGetVisualContext(f.handler, &context), kErrNoSessionVisualContext);
    }
}

TEST(CaptionHandler, PropertiesOfItsClassAndTheOther) {
    for (const char* file : {"pop.mov", "styled.mp4"}) {
        SCOPED_TRACE(file);
        Fixture f(file);
        ASSERT_NE(f.handler, nullptr);
        const OSType own = f.movie.MediaType();
        const OSType other = own == kCaptionMediaType ? kSubtitleMediaType : kCaptionMediaType;
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        EXPECT_EQ(VYGetComponentPropertyInfo(f.handler, own, kCaptionDisplayProperty, &type, &size, &flags), kErrNone);
        EXPECT_EQ(type, FourCC("bool"));
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(flags, 10u);
        EXPECT_EQ(VYGetComponentPropertyInfo(f.handler, own, kCaptionRenderCallbackProperty, &type, &size, &flags),
                  kErrNone);
        EXPECT_EQ(type, FourCC("opaq"));
        EXPECT_EQ(size, kCaptionRenderCallbackSize);

        // The default display: off for closed captions, on for subtitles.
        UInt8 display = 7;
        ByteCount got = 0;
        EXPECT_EQ(VYGetComponentProperty(f.handler, own, kCaptionDisplayProperty, 1, &display, &got), kErrNone);
        EXPECT_EQ(display, own == kSubtitleMediaType ? 1 : 0);
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(VYGetComponentProperty(f.handler, own, kCaptionDisplayProperty, 1, nullptr, &got), kErrParam);
        UInt8 callback[kCaptionRenderCallbackSize];
        EXPECT_EQ(VYGetComponentProperty(f.handler, own, kCaptionRenderCallbackProperty, sizeof callback, callback,
                                         &got),
                  kErrNotAvailableYet);
        EXPECT_EQ(VYGetComponentProperty(f.handler, own, kCaptionRenderCallbackProperty, 8, callback, &got),
                  kErrInvalidChannelLayout);
        EXPECT_EQ(VYSetComponentProperty(f.handler, own, kCaptionDisplayProperty, 2, &display),
                  kErrInvalidChannelLayout);

        // The other kind's class: nothing filled, nothing readable or settable.
        type = 0;
        size = 99;
        EXPECT_EQ(VYGetComponentPropertyInfo(f.handler, other, kCaptionDisplayProperty, &type, &size, &flags), kErrNone);
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(size, 99u);
        EXPECT_EQ(VYGetComponentProperty(f.handler, other, kCaptionDisplayProperty, 1, &display, &got),
                  kErrNotAvailableYet);
        EXPECT_EQ(VYSetComponentProperty(f.handler, other, kCaptionDisplayProperty, 1, &display),
                  kErrInvalidChannelLayout);
        EXPECT_EQ(VYSetComponentProperty(f.handler, other, kCaptionDisplayProperty, 0, &display), kErrPropertyReadOnly);

        // The callback set reads back as given.
        ASSERT_EQ(f.SetCallback(reinterpret_cast<void*>(&OnSubtitle), &f), kErrNone);
        EXPECT_EQ(VYGetComponentProperty(f.handler, own, kCaptionRenderCallbackProperty, sizeof callback, callback,
                                         &got),
                  kErrNone);
        void* proc = nullptr;
        std::memcpy(&proc, callback, sizeof proc);
        EXPECT_EQ(proc, reinterpret_cast<void*>(&OnSubtitle));
    }
}

// Every caption ffmpeg prints reaches the client's screen through the handler's idle, in order.
TEST(CaptionHandler, ClosedCaptionsReachTheCallbackAsFfmpegShowsThem) {
    for (const char* name : {"pop", "painton"}) {
        SCOPED_TRACE(name);
        Fixture f((std::string(name) + ".mov").c_str());
        ASSERT_NE(f.handler, nullptr);
        Screen screen;
        ASSERT_EQ(f.SetCallback(reinterpret_cast<void*>(&OnCaption), &screen), kErrNone);
        // Display off (the closed-caption default): frames carry nothing.
        f.Idle(2.0, kCaptionIdleDraw);
        EXPECT_EQ(screen.Text(), "");
        const UInt8 on = 1;
        ASSERT_EQ(VYSetComponentProperty(f.handler, kCaptionMediaType, kCaptionDisplayProperty, 1, &on), kErrNone);
        std::vector<std::string> screens;
        for (double s = 0; s < 10; s += 1001.0 / 30000) {
            // A query idle reports whether a draw is needed, and draws nothing.
            const int before = screen.frames;
            const SInt32 query = f.Idle(s, kCaptionIdleQuery);
            EXPECT_EQ(screen.frames, before);
            if (query != kCaptionIdleNeedsDraw) continue;
            EXPECT_EQ(f.Idle(s, kCaptionIdleDraw), kCaptionIdleDrawn);
            screens.push_back(screen.Text());
        }
        size_t at = 0;
        for (const SrtCue& cue : ReadSrt(TestDataPath("/captions/", name, ".srt"))) {
            const std::string want = Lines(cue.text);
            while (at < screens.size() && screens[at] != want) ++at;
            EXPECT_LT(at, screens.size()) << "never shown: " << want;
        }
    }
}

TEST(CaptionHandler, SubtitlesReachTheCallbackAsFfmpegShowsThem) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    gSubtitles.clear();
    ASSERT_EQ(f.SetCallback(reinterpret_cast<void*>(&OnSubtitle), nullptr), kErrNone);
    const auto play = [&f] {
        for (double s = 0; s < 6; s += 0.05)
            if (f.Idle(s, kCaptionIdleQuery) == kCaptionIdleNeedsDraw) f.Idle(s, kCaptionIdleDraw);
    };
    play();
    std::vector<std::string> shown;
    for (const std::string& s : gSubtitles)
        if (s != "none" && !s.empty()) shown.push_back(s);
    std::vector<std::string> want;
    for (const SrtCue& cue : ReadSrt(TestDataPath("/captions/styled.srt"))) want.push_back(cue.text);
    EXPECT_EQ(shown, want);

    // Display off: the shown subtitle is removed and no other is shown.
    gSubtitles.clear();
    const UInt8 off = 0;
    ASSERT_EQ(VYSetComponentProperty(f.handler, kSubtitleMediaType, kCaptionDisplayProperty, 1, &off), kErrNone);
    play();
    for (const std::string& s : gSubtitles) EXPECT_TRUE(s == "none") << s;
}

// The sample-data callback: a pure time query past the media's end is -39; inside it, the sample's
// time and duration; the bytes and description of the sample with them.
TEST(CaptionHandler, SampleDataAnswers) {
    Fixture f("pop.mov");
    ASSERT_NE(f.handler, nullptr);
    auto* g = static_cast<CaptionInstance*>(GetComponentInstanceStorage(f.handler));
    ASSERT_NE(g, nullptr);
    SInt64 start = -1, duration = -1;
    EXPECT_EQ(CaptionSampleData(GetMediaDecodeDuration(f.movie.GetMedia()), &start, &duration, nullptr, nullptr, g),
              kErrEOF);
    EXPECT_EQ(CaptionSampleData(-1, &start, &duration, nullptr, nullptr, g), kErrEOF);
    const SInt64 t = f.movie.MediaTime(1.5);
    ASSERT_EQ(CaptionSampleData(t, &start, &duration, nullptr, nullptr, g), kErrNone);
    EXPECT_LE(start, t);
    EXPECT_GT(start + duration, t);
    BKMutableDataRef data = BKDataCreateMutable(kBKAllocatorDefault, 0);
    BKMutableDataRef description = BKDataCreateMutable(kBKAllocatorDefault, 0);
    ASSERT_EQ(CaptionSampleData(t, &start, &duration, data, description, g), kErrNone);
    EXPECT_GT(BKDataGetLength(data), 0);
    ASSERT_GE(BKDataGetLength(description), 8);
    EXPECT_EQ(std::memcmp(BKDataGetBytePtr(description) + 4, "c608", 4), 0);
    BKRelease(data);
    BKRelease(description);
}

}  // namespace

namespace {

// The next idle the handler asks for, in milliseconds from now (kIdleManagerNever: none).
SInt64 NextIdle(IdleManager manager) {
    TimeRecord next{};
    VYIdleManagerGetNextIdleTime(manager, &next);
    const SInt64 at = WideToInt64(next.value);
    return at == kIdleManagerNever ? kIdleManagerNever : at - VYIdleManagerNow();
}

// Subtitles: between cues the 3GPP parser knows no next time; the idle is asked for at the end of the
// sample covering the time (not now, which would spin the handler), and never past the media's end.
TEST(CaptionHandler, IdleScheduledAtTheSampleEndOrNever) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    IdleManager manager = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &manager), kErrNone);
    ASSERT_EQ(MediaGSetIdleManager(f.handler, manager), kErrNone);
    IdleManager got = nullptr;
    EXPECT_EQ(MediaGGetIdleManager(f.handler, &got), kErrNone);
    EXPECT_EQ(got, manager);
    MediaSetRate(f.handler, 0x10000);
    gSubtitles.clear();
    ASSERT_EQ(f.SetCallback(reinterpret_cast<void*>(&OnSubtitle), nullptr), kErrNone);
    // Inside the first cue (0.5 to 1.5 s): the next change is at most a second away, and not now.
    f.Idle(1.0, kCaptionIdleQuery);
    f.Idle(1.0, kCaptionIdleDraw);
    f.Idle(1.0, kCaptionIdleQuery);
    const SInt64 inside = NextIdle(manager);
    EXPECT_GT(inside, 100);
    EXPECT_LE(inside, 1000);
    // Past the media's end: never.
    const double end = static_cast<double>(f.movie.Duration()) / f.movie.TimeScale() + f.movie.OffsetSeconds();
    f.Idle(end + 5, kCaptionIdleQuery);
    EXPECT_EQ(NextIdle(manager), kIdleManagerNever);
    MediaGSetIdleManager(f.handler, nullptr);
    VYIdleManagerDispose(manager);
}

}  // namespace

namespace {

struct Received {
    std::vector<SInt64> times;
    std::vector<VYTimeScale> scales;
    size_t width = 0, height = 0;
    bool anyInk = false;
    std::vector<UInt8> pixels;  // the last buffer's, A, R, G, B, width x 4 bytes a row
};

VYStatus Enqueue(void* refCon, VYImageQueueRef, FWImageBufferRef buffer, const TimeRecord* time, uint32_t) {
    auto* r = static_cast<Received*>(refCon);
    r->times.push_back(time ? WideToInt64(time->value) : -1);
    r->scales.push_back(time ? time->scale : 0);
    r->width = FWPixelBufferGetWidth(buffer);
    r->height = FWPixelBufferGetHeight(buffer);
    if (FWPixelBufferLockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly) == kErrNone) {
        const auto* p = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(buffer));
        const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
        r->pixels.clear();
        for (size_t y = 0; p && y < r->height; ++y) r->pixels.insert(r->pixels.end(), p + y * rowBytes, p + y * rowBytes + r->width * 4);
        bool ink = false;
        for (size_t y = 0; p && y < r->height && !ink; ++y)
            for (size_t x = 0; x < r->width * 4; x += 4)
                if (p[y * rowBytes + x] != 0) {
                    ink = true;
                    break;
                }
        r->anyInk = ink;
        FWPixelBufferUnlockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly);
    }
    return kErrNone;
}
VYStatus Flush(void*, VYImageQueueRef) { return kErrNone; }

// Subtitles drawn into pool buffers of the track's size that reach the visual context with the
// renderer's times; an idle with nothing changed enqueues nothing.
TEST(CaptionHandler, BuffersReachTheVisualContextWithTheirTimes) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    Received got;
    const VYImageQueueServer server{Enqueue, Flush};
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYVisualContextCreateForImageQueueServer(&server, &got, &context), kErrNone);
    // The subtitle track has no size of its own (ffmpeg writes none): give it one.
    ASSERT_EQ(MediaSetDimensions(f.handler, 640 << 16, 120 << 16), kErrNone);
    ASSERT_EQ(MediaGSetVisualContext(f.handler, context), kErrNone);
    void* back = nullptr;
    EXPECT_EQ(MediaGGetVisualContext(f.handler, &back), kErrNone);
    EXPECT_EQ(back, context);
    f.Idle(1.0, 0);  // the first cue, and the redraw asked for by the new context
    ASSERT_EQ(got.times.size(), 1u);
    EXPECT_EQ(got.width, 640u);
    EXPECT_EQ(got.height, 120u);
    EXPECT_TRUE(got.anyInk);
    f.Idle(1.1, 0);  // the same cue: nothing new
    EXPECT_EQ(got.times.size(), 1u);
    f.Idle(2.5, 0);  // the second cue
    ASSERT_EQ(got.times.size(), 2u);
    EXPECT_GT(got.times[1], got.times[0]);
    EXPECT_EQ(got.scales[1], f.movie.TimeScale());

    ASSERT_EQ(MediaGSetVisualContext(f.handler, nullptr), kErrNone);
    EXPECT_EQ(MediaGGetVisualContext(f.handler, &back), kErrNoSessionVisualContext);
    VYVisualContextRelease(context);
}

// The same subtitle drawn through the track's port (over black) and into a pool buffer (premultiplied,
// composed over black) gives the same colours.
TEST(CaptionHandler, PortAndPoolPathsDrawTheSamePixels) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    constexpr int kW = 640, kH = 120;
    ASSERT_EQ(MediaSetDimensions(f.handler, kW << 16, kH << 16), kErrNone);
    Received pool;
    const VYImageQueueServer server{Enqueue, Flush};
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYVisualContextCreateForImageQueueServer(&server, &pool, &context), kErrNone);
    ASSERT_EQ(MediaGSetVisualContext(f.handler, context), kErrNone);
    f.Idle(2.5, 0);
    ASSERT_EQ(MediaGSetVisualContext(f.handler, nullptr), kErrNone);
    VYVisualContextRelease(context);
    ASSERT_TRUE(pool.anyInk);
    ASSERT_EQ(pool.pixels.size(), static_cast<size_t>(kW * kH * 4));

    const Rect bounds{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pm));
    for (int y = 0; y < kH; ++y) std::memset(base + y * rowBytes, 0, kW * 4);
    ASSERT_EQ(MediaSetGWorld(f.handler, world, GetGWorldDevice(world)), kErrNone);
    EXPECT_EQ(f.Idle(2.5, kCaptionIdleDraw) & kCaptionIdleDrawn, kCaptionIdleDrawn);

    int worst = 0;
    size_t differing = 0, inked = 0, lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const UInt8* port = base + y * rowBytes + x * 4;
            const UInt8* buffer = &pool.pixels[static_cast<size_t>((y * kW + x) * 4)];
            if (buffer[0]) ++inked;
            if (buffer[1]) ++lit;
            for (int c = 1; c < 4; ++c) {
                const int d = std::abs(port[c] - buffer[c]);
                worst = std::max(worst, d);
                if (d) ++differing;
            }
        }
    MediaSetGWorld(f.handler, nullptr, nullptr);
    DisposeGWorld(world);
    EXPECT_GT(inked, 1000u);  // the band
    EXPECT_GT(lit, 100u);     // and its text
    EXPECT_EQ(worst, 0) << differing << " channels differ";
}

// The subtitle at 2.5 s drawn by the handler into a black 640 x 120 world through the matrix and idle
// flags given; its pixels (ARGB rows of 640).
std::vector<UInt8> DrawnIntoPort(Fixture& f, const MatrixRecord& matrix, SInt32 flags) {
    constexpr int kW = 640, kH = 120;
    std::vector<UInt8> pixels;
    if (MediaSetDimensions(f.handler, kW << 16, kH << 16) != kErrNone) return pixels;
    if (MediaSetMatrix(f.handler, &matrix) != kErrNone) return pixels;
    const Rect bounds{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != kErrNone) return pixels;
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pm));
    for (int y = 0; y < kH; ++y) std::memset(base + y * rowBytes, 0, kW * 4);
    if (MediaSetGWorld(f.handler, world, GetGWorldDevice(world)) == kErrNone &&
        (f.Idle(2.5, kCaptionIdleDraw | flags) & kCaptionIdleDrawn)) {
        pixels.resize(static_cast<size_t>(kW * kH * 4));
        for (int y = 0; y < kH; ++y) std::memcpy(&pixels[static_cast<size_t>(y * kW * 4)], base + y * rowBytes, kW * 4);
    }
    MediaSetGWorld(f.handler, nullptr, nullptr);
    DisposeGWorld(world);
    return pixels;
}

// The rightmost column holding any colour, or -1.
int RightmostInk(const std::vector<UInt8>& pixels) {
    int right = -1;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (pixels[i + 1] | pixels[i + 2] | pixels[i + 3]) right = std::max(right, static_cast<int>((i / 4) % 640));
    return right;
}

// Without direct drawing (flag 4, or a perspective matrix) the subtitle is rendered offscreen and drawn
// through the matrix: with the identity it gives the direct path's pixels; a perspective that shrinks
// the far side pulls the text's right edge in.
TEST(CaptionHandler, OffscreenPathDrawsThroughTheTrackMatrix) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    const std::vector<UInt8> direct = DrawnIntoPort(f, identity, 0);
    const std::vector<UInt8> offscreen = DrawnIntoPort(f, identity, kCaptionIdleNoDirect);
    ASSERT_FALSE(direct.empty());
    ASSERT_EQ(offscreen.size(), direct.size());
    int worst = 0;
    for (size_t i = 0; i < direct.size(); ++i)
        if (i % 4) worst = std::max(worst, std::abs(direct[i] - offscreen[i]));
    EXPECT_LE(worst, 1);
    const int right = RightmostInk(direct);
    ASSERT_GT(right, 100);

    MatrixRecord perspective = identity;
    perspective.matrix[0][2] = static_cast<Fixed>(0x40000000 / 640);  // w = 1 + x / 640 (2.30 fraction)
    const std::vector<UInt8> warped = DrawnIntoPort(f, perspective, 0);
    ASSERT_EQ(warped.size(), direct.size());
    const int warpedRight = RightmostInk(warped);
    EXPECT_GT(warpedRight, 0);
    // x / (1 + x / 640), within a pixel of rounding.
    EXPECT_NEAR(warpedRight, right / (1.0 + right / 640.0), 2.0);
}

// The sample-data callback is bounded by the sample table's end: the last sample answers up to it.
TEST(CaptionHandler, SampleDataEndsAtTheDecodeDuration) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    auto* g = static_cast<CaptionInstance*>(GetComponentInstanceStorage(f.handler));
    ASSERT_NE(g, nullptr);
    const SInt64 end = GetMediaDecodeDuration(f.movie.GetMedia());
    ASSERT_GT(end, 0);
    SInt64 start = -1, duration = -1;
    EXPECT_EQ(CaptionSampleData(end, &start, &duration, nullptr, nullptr, g), kErrEOF);
    ASSERT_EQ(CaptionSampleData(end - 1, &start, &duration, nullptr, nullptr, g), kErrNone);
    EXPECT_EQ(start + duration, end);
}

SInt32 PoolWidth(CaptionInstance* g) {
    SInt32 w = 0;
    BKDictionaryRef a = g->pool ? FWPixelBufferPoolGetPixelBufferAttributes(g->pool) : nullptr;
    if (BKTypeRef n = a ? BKDictionaryGetValue(a, kFWPixelBufferWidthKey) : nullptr)
        BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &w);
    return w;
}

// A target of the track's aspect ratio (within 0.1) rebuilds the pool at its size; a far one keeps it.
TEST(CaptionHandler, TargetDimensionsOfTheTracksAspectResizeThePool) {
    Fixture f("styled.mp4");
    ASSERT_NE(f.handler, nullptr);
    ASSERT_EQ(MediaSetDimensions(f.handler, 640 << 16, 120 << 16), kErrNone);
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYPixelBufferContextCreate(kBKAllocatorDefault, nullptr, &context), kErrNone);
    ASSERT_EQ(MediaGSetVisualContext(f.handler, context), kErrNone);
    auto* g = static_cast<CaptionInstance*>(GetComponentInstanceStorage(f.handler));
    EXPECT_EQ(PoolWidth(g), 640);
    const auto target = [&](SInt32 w, SInt32 h) {
        BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        BKNumberRef nw = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &w);
        BKNumberRef nh = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &h);
        BKDictionarySetValue(d, kVYVisualContextTargetDimensions_WidthKey, nw);
        BKDictionarySetValue(d, kVYVisualContextTargetDimensions_HeightKey, nh);
        EXPECT_EQ(VYVisualContextSetAttribute(context, kVYVisualContextTargetDimensionsKey, d), kErrNone);
        BKRelease(nw);
        BKRelease(nh);
        BKRelease(d);
        captionmedia::CaptionAttributeChanged(nullptr, kVYVisualContextTargetDimensionsKey, g);
        return PoolWidth(g);
    };
    EXPECT_EQ(target(1280, 224), 640);   // 5.71 against 5.33: too far
    EXPECT_EQ(target(1280, 236), 1280);  // 5.42
    EXPECT_EQ(target(500, 500), 1280);
    ASSERT_EQ(MediaGSetVisualContext(f.handler, nullptr), kErrNone);
    VYVisualContextRelease(context);
}

}  // namespace
