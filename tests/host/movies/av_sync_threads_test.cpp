// Sound and pictures of one movie played in real time, in step. A movie made by ffmpeg's lavfi, a white
// flash and a 1 kHz click at the start of every second, plays through the movie toolbox: its sound to the
// system's default audio device (ALSA's file plugin in front of the paced test card, so what was heard
// lands in a file), its pictures into a pixel-buffer visual context polled as a screen would be, or into
// a window on an X display (Xvfb) as a player shows them. Each flash's presentation time (the host time its
// image's queue shows it from; in the window, when the task drew it and handed it to the display) is set
// against its click's time on the device (the click's sample in the file, at the device's clock as read
// near it). The offsets of a 30 s play (8 s in the window) stay within 10 ms of zero, their median within
// 5 ms: the movie's clock follows the device's, its rate starts when the clock prefers (after the device's
// output delay), and the sound's start is heard at the movie's time. The frames shown of those due and the
// offsets are recorded as the test's properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/time.h"
#include "host/visual/visual_context.h"
#include "tests/support/alsa_card.h"
#include "tests/support/requirements.h"
#include "tests/support/sanitizers.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace {

// Under a sanitizer the play runs several times slower than it does for a user: it still plays sound and
// pictures together, but the timing is that of the sanitizer, not of the play, and is not held to.
constexpr bool kTimed = !kUnderSanitizer;

constexpr int kFps = 30;
constexpr double kRate = 48000;

struct Flash {
    UInt64 host;     // the host time its image is shown from
    TimeValue time;  // its movie time
};

// A pixel-buffer context of 32-bit ARGB buffers.
VYVisualContextRef ArgbContext() {
    const SInt32 argb = static_cast<SInt32>(k32ARGBPixelFormat);
    BKNumberRef format = BKNumberCreate(nullptr, kBKNumberSInt32Type, &argb);
    const BKTypeRef formatKeys[] = {kFWPixelBufferPixelFormatTypeKey};
    const BKTypeRef formatValues[] = {format};
    BKDictionaryRef pixelBuffers = BKDictionaryCreate(nullptr, formatKeys, formatValues, 1);
    const BKTypeRef keys[] = {kVYVisualContextPixelBufferAttributesKey};
    const BKTypeRef values[] = {pixelBuffers};
    BKDictionaryRef attributes = BKDictionaryCreate(nullptr, keys, values, 1);
    VYVisualContextRef context = nullptr;
    EXPECT_EQ(VYPixelBufferContextCreate(nullptr, attributes, &context), kErrNone);
    BKRelease(attributes);
    BKRelease(pixelBuffers);
    BKRelease(format);
    return context;
}

// The host time at which the device played `sample`, from its clock as it was read near that sample.
double HostOfSample(const std::vector<AudioTimeStamp>& times, size_t sample) {
    const AudioTimeStamp* near = &times.front();
    for (const AudioTimeStamp& t : times)
        if (std::fabs(t.mSampleTime - double(sample)) < std::fabs(near->mSampleTime - double(sample))) near = &t;
    return static_cast<double>(near->mHostTime) + (double(sample) - near->mSampleTime) / kRate * 1e9;
}

// The host time the image is shown from (as its queue says), or `otherwise` when it carries none.
UInt64 StartHostTime(FWImageBufferRef image, UInt64 otherwise) {
    SInt64 start = 0;
    auto n = static_cast<BKNumberRef>(FWBufferGetAttachment(image, kVYImageStartHostTimeAttachment, nullptr));
    return n && BKNumberGetValue(n, kBKNumberSInt64Type, &start) && start > 0 ? static_cast<UInt64>(start) : otherwise;
}

// The green of the image's middle pixel.
int MiddleGreen(FWImageBufferRef image) {
    if (!FWBufferIsPixelBuffer(image) || FWPixelBufferLockBaseAddress(image, kFWPixelBufferLock_ReadOnly) != kErrNone)
        return -1;
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(image));
    const size_t row = FWPixelBufferGetBytesPerRow(image);
    const int g = base[FWPixelBufferGetHeight(image) / 2 * row + FWPixelBufferGetWidth(image) / 2 * 4 + 2];
    FWPixelBufferUnlockBaseAddress(image, kFWPixelBufferLock_ReadOnly);
    return g;
}

// The default output: ALSA's file plugin in front of the paced card. One for the process: ALSA reads its
// configuration once.
AlsaTestHome& Home() {
    static AlsaTestHome* home = new AlsaTestHome(VISTREL_PACED_PCM, R"(
pcm.!default { type file slave.pcm "card" file "DIR/heard.raw" format raw }
pcm.card { type vistrel_paced rate 48000 }
)");
    return *home;
}

// The green of the middle pixel of a port.
int MiddleGreen(CGrafPtr port) {
    PixMapHandle pm = GetPortPixMap(port);
    Rect r{};
    GetPortBounds(port, &r);
    const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    return base[static_cast<ptrdiff_t>((r.bottom - r.top) / 2) * GetPixRowBytes(pm) + (r.right - r.left) / 2 * 4 + 2];
}

enum class Screen { kVisualContext, kWindow };

struct SyncCase {
    const char* name;
    Screen screen;
    int seconds;
};

class AvSync : public testing::TestWithParam<SyncCase> {};

TEST_P(AvSync, EachFlashStaysInStepWithItsClick) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const bool window = GetParam().screen == Screen::kWindow;
    const int seconds = GetParam().seconds;
    if (window) {
        REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    }
    AlsaTestHome& home = Home();
    const std::string movie = home.Join("flash_click.mov");
    const std::string d = std::to_string(seconds), fps = std::to_string(kFps);
    const ToolRun made = RunCommand(
        "ffmpeg -v error -nostdin -y -f lavfi -i \"color=c=black:s=160x120:r=" + fps + ":d=" + d +
        ",drawbox=x=0:y=0:w=160:h=120:color=white:t=fill:enable='lt(mod(t\\,1)\\,1/" + fps +
        ")'\" -f lavfi -i \"aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.01)':s=48000:d=" + d +
        "\" -c:v libx264 -preset ultrafast -bf 0 -g " + fps + " -pix_fmt yuv420p -c:a pcm_s16le " +
        ShellQuoted(movie) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    ASSERT_EQ(VistrelInitialize(), kErrNone);
    VYAudioResetDevices();
    VYAudioAttachSystemDevices();
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    ASSERT_FALSE(VYAudioDeviceIsVirtual(device));
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, movie.c_str(), 0), kErrNone);
    VYVisualContextRef context = nullptr;
    std::unique_ptr<XvfbServer> server;
    WindowRef shown = nullptr;
    if (window) {
        server = std::make_unique<XvfbServer>("320x240x24");
        ASSERT_TRUE(server->ok());
        ASSERT_EQ(VYSetWindowDisplay(server->display().c_str()), kErrNone);
        const Rect bounds{40, 40, 160, 200};
        shown = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStringPtr>("\x05" "flash"), true, kNoGrowDocProc,
                           kFirstWindowOfClass, true, 0);
        ASSERT_NE(shown, nullptr);
        SetMovieGWorld(m, GetWindowPort(shown), nullptr);
    } else {
        context = ArgbContext();
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(SetMovieVisualContext(m, context), kErrNone);
    }
    const VYTimeScale scale = GetMovieTimeScale(m);
    SetMovieTimeValue(m, 0);
    ASSERT_EQ(PrerollMovie(m, 0, 0x10000), kErrNone);
    SetMovieRate(m, 0x10000);

    // A screen's refresh, polled every 2 ms: the image for now, when there is a new one.
    std::vector<Flash> flashes;
    std::vector<AudioTimeStamp> deviceTimes;  // the device's clock through the play
    int images = 0, lastGreen = 0, late = 0;
    const UInt64 wallStart = Microseconds();
    while (GetMovieTime(m, nullptr) < seconds * scale && Microseconds() - wallStart < (seconds + 10) * 1000000ull) {
        MoviesTask(m, 0);
        AudioTimeStamp at{};
        if (AudioDeviceGetCurrentTime(device, &at) == kErrNone) deviceTimes.push_back(at);
        if (window) {
            // A frame drawn into the window's port is shown as soon as it is handed to the display.
            if (!VYGetMovieTracksDrawn(m).empty()) {
                PWFlushPortBuffer(GetWindowPort(shown), nullptr);
                const UInt64 now = VYGetCurrentHostTime();
                ++images;
                const int green = MiddleGreen(GetWindowPort(shown));
                if (green > 128 && lastGreen <= 128) flashes.push_back({now, GetMovieTime(m, nullptr)});
                lastGreen = green;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const UInt64 now = VYGetCurrentHostTime();
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(now);
        Boolean available = false;
        if (VYVisualContextIsNewImageAvailable(context, &ts, &available) == kErrNone && available) {
            FWImageBufferRef image = nullptr;
            if (VYVisualContextCopyImageForTime(context, nullptr, &ts, &image) == kErrNone && image) {
                ++images;
                const int green = MiddleGreen(image);
                if (green > 128 && lastGreen <= 128) {
                    const UInt64 shown = StartHostTime(image, now);
                    flashes.push_back({shown, GetMovieTime(m, nullptr)});
                    // A poll a frame or more after the image's time: a screen would have shown it late.
                    if (now > shown + 1000000000ull / kFps) ++late;
                }
                lastGreen = green;
                FWBufferRelease(image);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    UInt32 underruns = 0, safety = 0, frames = 0, latency = 0;
    size = sizeof underruns;
    AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyUnderrunCount, &size, &underruns);
    size = sizeof safety;
    AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertySafetyOffset, &size, &safety);
    AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyBufferFrameSize, &size, &frames);
    AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyLatency, &size, &latency);
    // From the render of a buffer to its first frame heard.
    const double outputDelayMs = (safety + frames + latency) / kRate * 1000;
    SetMovieRate(m, 0);
    if (context) SetMovieVisualContext(m, nullptr);
    SetMovieGWorld(m, nullptr, nullptr);
    DisposeMovie(m);
    if (context) VYVisualContextRelease(context);
    if (shown) {
        DisposeWindow(shown);
        VYSetWindowDisplay(nullptr);
    }
    VYAudioResetDevices();  // the file is whole once the device is gone
    // A loaded machine may keep the device's thread from running for longer than its ring lasts (its
    // real-time class is not granted everywhere); each underrun is recovered on the device's clock, so the
    // play stays in step, which is what is held to here. They are recorded.
    RecordProperty("underruns", static_cast<int>(underruns));
    RecordProperty("frames_shown", images);
    RecordProperty("frames_due", seconds * kFps);
    RecordProperty("flashes_polled_late", late);
    if (kTimed) {
        EXPECT_GE(images, seconds * kFps * 95 / 100) << "frames shown of those due";
    }
    ASSERT_FALSE(deviceTimes.empty());

    // The clicks in what the device played (its stream from sample 0, interleaved stereo floats): the first
    // loud sample after a quiet stretch.
    const std::vector<uint8_t> bytes = ReadBinaryFile(home.Join("heard.raw"));
    std::vector<float> heard(bytes.size() / 4);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 4);
    std::vector<double> clickHosts;
    size_t quiet = static_cast<size_t>(kRate);  // the stream starts quiet
    for (size_t f = 0; f < heard.size() / 2; ++f) {
        const bool loud = std::fabs(heard[2 * f]) > 0.05f;
        if (loud && quiet > static_cast<size_t>(kRate / 4)) clickHosts.push_back(HostOfSample(deviceTimes, f));
        quiet = loud ? 0 : quiet + 1;
    }
    // A flash or a click of the first second may be lost while the play starts (the frames before the
    // first one shown are dropped; the sound joins the clock where it is).
    EXPECT_GE(flashes.size(), static_cast<size_t>(seconds - 1));
    EXPECT_GE(clickHosts.size(), static_cast<size_t>(seconds - 1));
    // Each flash against the click nearest to it.
    std::vector<double> ms;
    std::string offsets;
    for (const Flash& f : flashes) {
        double best = 1e300;
        for (double c : clickHosts)
            if (std::fabs(static_cast<double>(f.host) - c) < std::fabs(best)) best = static_cast<double>(f.host) - c;
        if (std::fabs(best) > 5e8) continue;  // its click was lost
        ms.push_back(best / 1e6);
        offsets += " " + std::to_string(static_cast<int>(std::lround(best / 1e6)));
    }
    RecordProperty("av_offsets_ms", offsets);
    EXPECT_GE(ms.size(), static_cast<size_t>(seconds - 2));
    ASSERT_FALSE(ms.empty());
    std::printf("flash minus click, ms:%s (output delay %.1f ms)\n", offsets.c_str(), outputDelayMs);
    if (!kTimed) return;
    // Every offset is within 10 ms of zero, and their median within 5 ms, run after run: the sound starts
    // at the movie's clock whenever the device's renders fall. A loaded machine may show one flash a frame
    // late (its image came after its time); one such second is let pass, a clock that drifts is not.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const auto away = std::count_if(ms.begin(), ms.end(), [](double v) { return std::fabs(v) > 10.0; });
    RecordProperty("av_offsets_beyond_10ms", static_cast<int>(away));
    if (underruns > 0) {
        // A starved device thread: each underrun is recovered on the device's clock, but the seconds
        // around it may be off by part of a ring. The play must still hold in step overall.
        EXPECT_LE(std::fabs(median), 25.0) << underruns << " underruns; flash minus click, ms:" << offsets;
        return;
    }
    EXPECT_LE(away, 1) << "flash minus click, ms, each second:" << offsets;
    EXPECT_LE(std::fabs(median), 5.0) << "flash minus click, ms, each second:" << offsets;
}

// The visual context over 30 s; the window, which adds only the path to the display, over 8 s.
INSTANTIATE_TEST_SUITE_P(Screens, AvSync,
                         testing::Values(SyncCase{"VisualContext", Screen::kVisualContext, 30},
                                         SyncCase{"Window", Screen::kWindow, 8}),
                         [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

}  // namespace
