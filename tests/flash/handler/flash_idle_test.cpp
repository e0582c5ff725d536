// The Flash media handler's idle over movies whose one 'flsh' sample is in a file: the frame shown
// at each movie time, the frames' actions run on the way (a movie that logs its frames into a
// variable), zlib samples beside plain ones, refused and truncated samples, the wired actions
// handed to the controller, preflight and drawing, the blocked track's background, and the
// allow-list concluding over idles. ffmpeg's decode of its own SWF is the picture's outside truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "flash/handler/flash_handler.h"
#include "flash/player/flash_allow_list.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/sha1.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

using flash::testing::MovieBytes;
using flash::testing::ReadMovieFile;

constexpr OSType kFlsc = FourCC("flsc");
constexpr TimeValue kScale = 600;

std::vector<uint8_t> Push(const std::string& s) {
    std::vector<uint8_t> b{0x96, 0, 0, 0};
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    const size_t n = b.size() - 3;
    b[1] = static_cast<uint8_t>(n);
    b[2] = static_cast<uint8_t>(n >> 8);
    return b;
}

// A movie of `frames` frames whose frame k appends k to the variable "log" (frame 0 sets it).
std::vector<uint8_t> LoggingMovie(int frames) {
    MovieBytes m(static_cast<uint16_t>(frames));
    for (int k = 0; k < frames; ++k) {
        std::vector<uint8_t> a = Push("log");
        const std::string digit(1, static_cast<char>('0' + k % 10));
        if (k == 0) {
            const auto v = Push(digit);
            a.insert(a.end(), v.begin(), v.end());
        } else {
            const auto again = Push("log");
            a.insert(a.end(), again.begin(), again.end());
            a.push_back(0x1C);  // GetVariable
            const auto v = Push(digit);
            a.insert(a.end(), v.begin(), v.end());
            a.push_back(0x21);  // StringAdd
        }
        a.push_back(0x1D);  // SetVariable
        a.push_back(0);
        m.Tag(12, a);  // DoAction
        m.Show();
    }
    m.End();
    return m.Bytes();
}

// The zlib stream of bytes, through the host's compressor.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    ComponentInstance c = nullptr;
    EXPECT_EQ(OpenADefaultComponent(FourCC("dcom"), FourCC("zlib"), &c), kErrNone);
    std::vector<uint8_t> out(in.size() * 2 + 64);
    void* nextIn = const_cast<uint8_t*>(in.data());
    void* nextOut = out.data();
    UInt32 availIn = static_cast<UInt32>(in.size()), totalIn = 0, availOut = static_cast<UInt32>(out.size()),
           totalOut = 0;
    Boolean finished = false;
    EXPECT_EQ(DataCodecCompressPartial(c, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut, true, &finished),
              kErrNone);
    EXPECT_TRUE(finished);
    out.resize(totalOut);
    CloseComponent(c);
    return out;
}

struct Recorded {
    std::vector<SInt16> messages;
    std::vector<std::vector<int32_t>> kinds;  // of each message 72: the kinds of its actions
};

VYStatus RecordingController(RefConType refCon, SInt16 action, void* params, Boolean* handled) {
    auto* r = reinterpret_cast<Recorded*>(refCon);
    r->messages.push_back(action);
    if (action == kMCActionPerformActionList && params) {
        const auto* resolved = static_cast<const MCResolvedEventSpec*>(params);
        std::vector<int32_t> kinds;
        VYAtom a = 0;
        for (int16_t i = 1; (a = VYFindChildByIndex(resolved->container, resolved->atom, FourCC("actn"), i, nullptr)) != 0; ++i) {
            const VYAtom which = VYFindChildByIndex(resolved->container, a, FourCC("whic"), 1, nullptr);
            int32_t size = 0;
            Ptr data = nullptr;
            if (which && VYGetAtomDataPtr(resolved->container, which, &size, &data) == kErrNone && size == 4)
                kinds.push_back(static_cast<int32_t>(LoadBE32(data)));
        }
        r->kinds.push_back(kinds);
    }
    if (handled) *handled = true;
    return kErrNone;
}

// A movie file of one Flash track whose one sample holds `sample` (its description carries the
// compression at byte 20), lasting `duration` at scale 600; 'flsc' set to `security` first
// (-1: absent).
class FlashIdle : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override { Dispose(); }

    void Make(const std::vector<uint8_t>& sample, TimeValue duration, OSType compression = 0, SInt32 security = 4,
              Fixed width = 160 << 16, Fixed height = 120 << 16) {
        Dispose();
        ASSERT_EQ(VYNewFileURLDataRef(dir.Join("flash" + std::to_string(++made) + ".mov").c_str(), &ref), kErrNone);
        ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, kScale);
        if (security >= 0) {
            ASSERT_EQ(VYSetMovieProperty(movie, FourCC("moov"), kFlsc, 4, &security), kErrNone);
        }
        track = NewMovieTrack(movie, width, height, 0x100);
        media = NewTrackMedia(track, kFlashMediaSubType, kScale, ref, FourCC("url "));
        ASSERT_NE(media, nullptr);
        Handle desc = NewHandleClear(24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kFlashMediaSubType);
        StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 20, compression);
        Handle data = NewHandle(static_cast<Size>(sample.size()));
        if (!sample.empty()) std::memcpy(*data, sample.data(), sample.size());
        ASSERT_EQ(BeginMediaEdits(media), kErrNone);
        ASSERT_EQ(AddMediaSample(media, data, 0, static_cast<UInt32>(sample.size()), duration, desc, 1, 0, nullptr),
                  kErrNone);
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, duration, 0x10000), kErrNone);
        DisposeHandle(data);
        DisposeHandle(desc);
        h = GetMediaHandler(media);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MediaSetRate(h, 0x10000), kErrNone);
    }
    void Dispose() {
        if (dh) CloseMovieStorage(dh);
        dh = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
        DisposeHandle(ref);
        ref = nullptr;
        if (port) DisposeGWorld(port);
        port = nullptr;
    }
    FlashMediaGlobals* G() const { return static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(h)); }
    VYStatus Idle(TimeValue t, SInt32 flagsIn = 0, SInt32* out = nullptr) {
        TimeRecord tr{};
        tr.value.hi = t < 0 ? -1 : 0;
        tr.value.lo = static_cast<uint32_t>(t);
        tr.scale = kScale;
        SInt32 ignored = 0;
        return MediaIdle(h, t, flagsIn, out ? out : &ignored, &tr);
    }
    std::string Log() {
        Handle text = nullptr;
        if (FlashMediaGetFlashVariable(h, "/", "log", &text) != kErrNone || !text) return "<none>";
        std::string s(*text);
        DisposeHandle(text);
        return s;
    }
    SInt32 Shown() {
        SInt32 f = -7;
        FlashMediaGetDisplayedFrameNumber(h, &f);
        return f;
    }
    // A 32-bit port of the track's size, cleared to white, given to the handler.
    void Port(int w = 160, int height = 120) {
        const Rect b{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(w)};
        ASSERT_EQ(NewGWorld(&port, 32, &b, nullptr, nullptr, 0), kErrNone);
        PixMapHandle pm = GetGWorldPixMap(port);
        std::memset(GetPixBaseAddr(pm), 0xFF, static_cast<size_t>(GetPixRowBytes(pm)) * height);
        ASSERT_EQ(MediaSetGWorld(h, port, nullptr), kErrNone);
    }
    const UInt8* Pixel(int x, int y) {
        PixMapHandle pm = GetGWorldPixMap(port);
        return reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
    }

    ScopedTempDir dir;
    int made = 0;
    Handle ref = nullptr;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance h = nullptr;
    GWorldPtr port = nullptr;
};

TEST_F(FlashIdle, EachMovieTimeShowsItsFrameAndRunsTheFramesOnTheWay) {
    // Ten frames over 600: a frame every 60.
    Make(LoggingMovie(10), 600);
    ASSERT_EQ(Idle(0), kErrNone);
    EXPECT_EQ(G()->frameCount, 10);
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(Log(), "0");
    struct Step {
        TimeValue time;
        SInt32 frame;
        const char* log;
    };
    const Step steps[] = {
        {59, 0, "0"},         {60, 1, "01"},
        {130, 2, "012"},
        // Three frames on: the two between run their tags and actions first.
        {319, 5, "012345"},
        // Back at a rate: on to the last frame, then a seek to frame 1 (its actions run as the
        // seek's target) and frame 2.
        {125, 2, "0123456789" "12"},
        // Seven on: the frames between run again.
        {599, 9, "0123456789" "12" "3456789"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        ASSERT_EQ(Idle(s.time), kErrNone);
        EXPECT_EQ(Shown(), s.frame);
        EXPECT_EQ(Log(), s.log);
    }
    // The same time again loads and steps nothing.
    flash::VYPlayer* player = G()->player;
    const uint32_t fed = G()->bytesFed;
    ASSERT_EQ(Idle(599), kErrNone);
    EXPECT_EQ(G()->player, player);
    EXPECT_EQ(G()->bytesFed, fed);
    EXPECT_EQ(Log(), "0123456789" "12" "3456789");
}

// A seek runs the frames before its target without their actions: only the target's (the frame
// before the one shown) and the frame shown.
TEST_F(FlashIdle, ATimeJumpSeeksWithoutTheFramesBetween) {
    Make(LoggingMovie(10), 600);
    ASSERT_EQ(Idle(0), kErrNone);
    G()->resync = 1;
    ASSERT_EQ(Idle(300), kErrNone);
    EXPECT_EQ(Shown(), 5);
    EXPECT_EQ(Log(), "045");
    EXPECT_EQ(G()->resync, 0);
    // A new player away from the sample's start seeks too.
    Make(LoggingMovie(10), 600);
    ASSERT_EQ(Idle(420), kErrNone);
    EXPECT_EQ(Shown(), 7);
    EXPECT_EQ(Log(), "067");
}

TEST_F(FlashIdle, NoMediaTimeForgetsTheSample) {
    Make(LoggingMovie(3), 300);
    ASSERT_EQ(Idle(0), kErrNone);
    ASSERT_NE(G()->sampleNumber, 0);
    SInt32 out = 0;
    EXPECT_EQ(Idle(-1, 0x08, &out), kErrNone);
    EXPECT_EQ(G()->lastMediaTime, -1);
    EXPECT_EQ(G()->sampleNumber, 0);
    EXPECT_EQ(out, 0);
}

// The frame count from the header of a movie yaswfp reads as 8 frames, and the frame at each time.
TEST_F(FlashIdle, AYaswfpReadMovieCountsItsFrames) {
    const std::vector<uint8_t> swf = ReadMovieFile("frames.swf");
    ASSERT_EQ(swf.size(), 189u);
    Make(swf, 800);
    ASSERT_EQ(Idle(0), kErrNone);
    EXPECT_EQ(G()->frameCount, 8);
    ASSERT_EQ(Idle(250), kErrNone);
    EXPECT_EQ(Shown(), 2);
    // Frame label "five" is frame 5, at 500.
    TimeValue t = -1;
    EXPECT_EQ(FlashMediaFrameLabelToMovieTime(h, "five", &t), kErrNone);
    EXPECT_EQ(t, 500);
}

TEST_F(FlashIdle, AZlibSampleIsInflatedFromItsFifthByte) {
    const std::vector<uint8_t> swf = LoggingMovie(6);
    std::vector<uint8_t> z{0xDE, 0xAD, 0xBE, 0xEF};
    const std::vector<uint8_t> stream = Deflate(swf);
    z.insert(z.end(), stream.begin(), stream.end());
    for (const auto& [bytes, compression] :
         {std::pair{swf, OSType{0}}, std::pair{z, FourCC("zlib")}}) {
        SCOPED_TRACE(compression);
        Make(bytes, 600, compression);
        ASSERT_EQ(Idle(0), kErrNone);
        ASSERT_EQ(Idle(599), kErrNone);
        EXPECT_EQ(G()->frameCount, 6);
        EXPECT_EQ(Shown(), 5);
        EXPECT_EQ(Log(), "012345");
        EXPECT_EQ(G()->dataComplete, 1);
        EXPECT_EQ(G()->decompressor, nullptr);
    }
}

// Samples that cannot be played: a status (or nothing shown), never a crash.
TEST_F(FlashIdle, RefusedAndTruncatedSamples) {
    const std::vector<uint8_t> swf = LoggingMovie(6);
    std::vector<uint8_t> garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> badStream{0, 0, 0, 0, 0x78, 0x9C};
    badStream.insert(badStream.end(), garbage.begin(), garbage.end());
    std::vector<uint8_t> hugeLength = swf;
    hugeLength[4] = hugeLength[5] = hugeLength[6] = 0xFF;
    hugeLength[7] = 0x7F;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OSType compression;
        VYStatus status;
    };
    const Case cases[] = {
        {"unknown compression", swf, FourCC("lzma"), kErrParam},
        {"zlib shorter than its prefix", {1, 2, 3}, FourCC("zlib"), kErrParam},
        {"zlib stream of garbage", badStream, FourCC("zlib"), kErrNone},
        {"half a movie", std::vector<uint8_t>(swf.begin(), swf.begin() + swf.size() / 2), 0, kErrNone},
        {"header only", std::vector<uint8_t>(swf.begin(), swf.begin() + 10), 0, kErrNone},
        {"not a movie", garbage, 0, kErrNone},
        {"a length far past the data", hugeLength, 0, kErrNone},
        {"one byte", {'F'}, 0, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.bytes, 600, c.compression);
        Port();
        for (TimeValue t : {0, 100, 599, 100}) {
            SInt32 out = 0x40;
            EXPECT_EQ(Idle(t, 0x08, &out), c.status) << t;
            if (c.status != kErrNone) {
                EXPECT_EQ(out, 0);
                EXPECT_EQ(G()->sampleNumber, 0) << "the next idle tries again";
                EXPECT_EQ(G()->player, nullptr);
            }
        }
    }
    // A truncated movie shows what arrived: three of six frames' actions are complete.
    const std::vector<uint8_t> truncated(swf.begin(), swf.begin() + static_cast<long>(swf.size()) * 3 / 5);
    Make(truncated, 600);
    ASSERT_EQ(Idle(0), kErrNone);
    ASSERT_EQ(Idle(599), kErrNone);
    EXPECT_LT(Shown(), 5);
    EXPECT_EQ(Log().substr(0, 1), "0");
}

// Message 72 after every idle with the actions the frame's scripts asked of the host: frames.swf
// stops at its frame 7 (yaswfp: ActionStop), which asks for rate 0 and the frame's time.
TEST_F(FlashIdle, TheControllerPerformsEachIdlesActions) {
    Make(ReadMovieFile("frames.swf"), 800);
    Recorded r;
    ASSERT_EQ(MediaSetDoMCActionCallback(h, reinterpret_cast<void*>(&RecordingController), &r), kErrNone);
    for (TimeValue t = 0; t < 800; t += 100) ASSERT_EQ(Idle(t), kErrNone);
    ASSERT_EQ(r.messages.size(), 8u);
    for (SInt16 m : r.messages) EXPECT_EQ(m, kMCActionPerformActionList);
    EXPECT_EQ(r.kinds.back(), (std::vector<int32_t>{flash::kVYActionSetRate, flash::kVYActionGoToTime}));
    for (size_t i = 0; i + 1 < r.kinds.size(); ++i) EXPECT_TRUE(r.kinds[i].empty() || i == 3) << i;
}

TEST_F(FlashIdle, PreflightTellsAndDrawingDraws) {
    Make(ReadMovieFile("av-frames.swf"), 600);
    Port();
    SInt32 out = 0;
    ASSERT_EQ(Idle(0, 0x20, &out), kErrNone);
    EXPECT_EQ(out, 0x04);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(Pixel(80, 60)), 0xFFFFFFFFu) << "a preflight draws nothing";
    out = 0;
    ASSERT_EQ(Idle(0, 0, &out), kErrNone);
    EXPECT_EQ(out, 0x01);
    out = 0;
    ASSERT_EQ(Idle(0, 0x20, &out), kErrNone);
    EXPECT_EQ(out, 0) << "nothing dirty";
    out = 0;
    ASSERT_EQ(Idle(0, 0x08, &out), kErrNone);
    EXPECT_EQ(out, 0x01) << "must draw";
}

// ffmpeg's own decode of the SWF it wrote: the picture drawn at each movie time is closest to the
// frame of that time.
TEST_F(FlashIdle, TheFrameDrawnAtEachTimeIsFfmpegsFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = std::string(VISTREL_TEST_DATA) + "/flash/swf/av-frames.swf";
    const std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -";
    FILE* f = popen(command.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> frames;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) frames.insert(frames.end(), buf, buf + n);
    ASSERT_EQ(pclose(f), 0);
    const size_t frameBytes = 160 * 120 * 3;
    ASSERT_EQ(frames.size(), 12 * frameBytes);
    Make(ReadMovieFile("av-frames.swf"), 600);
    Port();
    const auto psnr = [&](int k) {
        double sum = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = double(Pixel(x, y)[1 + c]) - frames[k * frameBytes + (y * 160 + x) * 3 + c];
                    sum += d * d;
                }
        const double mse = sum / (160.0 * 120 * 3);
        return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    };
    for (TimeValue t : {0, 50, 60, 175, 300, 449, 599}) {
        SCOPED_TRACE(t);
        SInt32 out = 0;
        ASSERT_EQ(Idle(t, 0x08, &out), kErrNone);
        EXPECT_EQ(out & 1, 1);
        const int expected = static_cast<int>(t * 12 / 600);
        EXPECT_EQ(Shown(), expected);
        int best = -1;
        double bestValue = -1;
        for (int k = 0; k < 12; ++k)
            if (const double v = psnr(k); v > bestValue) {
                bestValue = v;
                best = k;
            }
        EXPECT_EQ(best, expected);
        EXPECT_GT(bestValue, 36.0);
    }
}

// A blocked track paints its rectangle dark grey through the clip when it must draw, unless it
// composes with alpha.
TEST_F(FlashIdle, ABlockedTrackPaintsTheDarkBackground) {
    Make(LoggingMovie(2), 600, 0, 3);
    Port();
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 10, 20, 100, 90);
    ASSERT_EQ(MediaSetClip(h, clip), kErrNone);  // the handler's from now on
    SInt32 out = 0;
    // The allow-list step runs first (an empty table ends it), then the paint.
    ASSERT_EQ(Idle(0, 0x08, &out), kErrNone);
    ASSERT_EQ(G()->checkPending, 0);
    ASSERT_EQ(Idle(0, 0x08, &out), kErrNone);
    EXPECT_EQ(out, 0x01);
    EXPECT_EQ(G()->player, nullptr);
    const UInt8* in = Pixel(50, 50);
    EXPECT_EQ(in[1], 0x10);
    EXPECT_EQ(in[2], 0x10);
    EXPECT_EQ(in[3], 0x10);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(Pixel(5, 5)), 0xFFFFFFFFu) << "outside the clip";
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(Pixel(120, 100)), 0xFFFFFFFFu) << "outside the clip";
    // With alpha nothing is painted.
    std::memset(GetPixBaseAddr(GetGWorldPixMap(port)), 0xFF, static_cast<size_t>(GetPixRowBytes(GetGWorldPixMap(port))) * 120);
    ASSERT_EQ(MediaSetGraphicsMode(h, 0x100, nullptr), kErrNone);
    out = 0;
    ASSERT_EQ(Idle(0, 0x08, &out), kErrNone);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(Pixel(50, 50)), 0xFFFFFFFFu);
    // Without must-draw nothing either.
    ASSERT_EQ(MediaSetGraphicsMode(h, 0x40, nullptr), kErrNone);
    out = 0;
    ASSERT_EQ(Idle(0, 0, &out), kErrNone);
    EXPECT_EQ(out, 0);
}

// The settings reach the player: the track display rectangle (the track rectangle through the
// matrix, halves rounded up), and an invalidated region redraws at the next idle.
TEST_F(FlashIdle, SettingsMoveThePlayersRectangle) {
    Make(ReadMovieFile("av-frames.swf"), 600);
    Port(200, 160);
    ASSERT_EQ(Idle(0, 0x08), kErrNone);
    const auto shown = [this] {
        const Rect r = G()->player->displayRect;
        return std::vector<int>{r.left, r.top, r.right, r.bottom};
    };
    EXPECT_EQ(shown(), (std::vector<int>{0, 0, 160, 120}));
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 10 << 16, (5 << 16) + 0x8000);
    ASSERT_EQ(MediaSetMatrix(h, &m), kErrNone);
    EXPECT_EQ(shown(), (std::vector<int>{10, 6, 170, 126}));
    ASSERT_EQ(MediaSetDimensions(h, (80 << 16) + 0x7FFF, 60 << 16), kErrNone);
    EXPECT_EQ(shown(), (std::vector<int>{10, 6, 90, 66}));
    SInt32 out = 0;
    ASSERT_EQ(Idle(0, 0, &out), kErrNone);
    out = 0;
    ASSERT_EQ(Idle(0, 0, &out), kErrNone);
    EXPECT_EQ(out, 0) << "nothing dirty";
    RgnHandle r = NewRgn();
    SetRectRgn(r, 20, 20, 30, 30);
    ASSERT_EQ(MediaInvalidateRegion(h, r), kErrNone);
    DisposeRgn(r);
    EXPECT_EQ(G()->invalidateAll, 1);
    ASSERT_EQ(Idle(0, 0, &out), kErrNone);
    EXPECT_EQ(out, 0x01);
    EXPECT_EQ(G()->invalidateAll, 0);
}

// Alpha composition only in graphics mode 0x100, through a simple matrix, onto a port of 8 bits or
// more that is not recording a picture; clipped when the clip is no plain rectangle or not the
// track's.
TEST_F(FlashIdle, AlphaOnlyForSimpleMatricesOnDeepPortsNotRecording) {
    Make(LoggingMovie(2), 600);
    ASSERT_EQ(Idle(0), kErrNone);
    ASSERT_NE(G()->player, nullptr);
    const Rect bounds{0, 0, 120, 160};
    GWorldPtr deep = nullptr, shallow = nullptr;
    ASSERT_EQ(NewGWorld(&deep, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(NewGWorld(&shallow, 4, &bounds, nullptr, nullptr, 0), kErrNone);
    enum Matrix { kIdentity, kShift, kScale, kMirror, kRotate };
    enum Clip { kNoClip, kTrackRect, kOtherRect, kTwoRects };
    struct Case {
        SInt32 mode;
        Matrix matrix;
        GWorldPtr port;
        Clip clip;
        bool recording;
        uint8_t alpha, clipped;
    };
    const Case cases[] = {
        {0x100, kIdentity, deep, kNoClip, false, 1, 0},
        {0x40, kIdentity, deep, kNoClip, false, 0, 0},
        {0x100, kShift, deep, kNoClip, false, 1, 0},
        {0x100, kScale, deep, kNoClip, false, 1, 0},
        {0x100, kMirror, deep, kNoClip, false, 0, 0},
        {0x100, kRotate, deep, kNoClip, false, 0, 0},
        {0x100, kIdentity, shallow, kNoClip, false, 0, 0},
        {0x100, kIdentity, nullptr, kNoClip, false, 0, 0},
        {0x100, kIdentity, deep, kNoClip, true, 0, 0},
        {0x100, kIdentity, deep, kTrackRect, false, 1, 0},
        {0x100, kIdentity, deep, kOtherRect, false, 1, 1},
        {0x100, kIdentity, deep, kTwoRects, false, 1, 1},
        {0x40, kIdentity, deep, kTwoRects, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " matrix " << c.matrix << " clip " << c.clip
                                        << (c.port == shallow ? " shallow" : c.port ? "" : " no port")
                                        << (c.recording ? " recording" : ""));
        MatrixRecord m;
        SetIdentityMatrix(&m);
        if (c.matrix == kShift) TranslateMatrix(&m, 5 << 16, 7 << 16);
        if (c.matrix == kScale) ScaleMatrix(&m, 2 << 16, 1 << 15, 0, 0);
        if (c.matrix == kMirror) ScaleMatrix(&m, -(1 << 16), 1 << 16, 0, 0);
        if (c.matrix == kRotate) RotateMatrix(&m, 30 << 16, 0, 0);
        G()->trackMatrix = m;
        G()->port = c.port;
        G()->graphicsMode = c.mode;
        DisposeRgn(G()->clip);
        G()->clip = nullptr;
        if (c.clip != kNoClip) {
            const Rect track = flash_handler::TrackDisplayRect(G());
            G()->clip = NewRgn();
            if (c.clip == kTrackRect) RectRgn(G()->clip, &track);
            if (c.clip == kOtherRect) SetRectRgn(G()->clip, 1, 1, 50, 50);
            if (c.clip == kTwoRects) {
                RgnHandle second = NewRgn();
                SetRectRgn(G()->clip, 0, 0, 20, 20);
                SetRectRgn(second, 30, 30, 160, 120);
                UnionRgn(G()->clip, second, G()->clip);
                DisposeRgn(second);
            }
        }
        CGrafPtr saved = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&saved, &savedDevice);
        PicHandle picture = nullptr;
        if (c.recording) {
            SetGWorld(c.port, nullptr);
            OpenCPicParams params{};
            params.srcRect = bounds;
            params.version = -2;
            picture = OpenCPicture(&params);
            ASSERT_NE(picture, nullptr);
            SetGWorld(saved, savedDevice);
        }
        flash_handler::updateIsAlpha(G());
        if (picture) {
            SetGWorld(c.port, nullptr);
            ClosePicture();
            SetGWorld(saved, savedDevice);
            DisposeHandle(reinterpret_cast<Handle>(picture));
        }
        EXPECT_EQ(G()->alpha, c.alpha);
        EXPECT_EQ(G()->clipped, c.clipped);
        EXPECT_EQ(G()->player->alpha, c.alpha);
        EXPECT_EQ(G()->player->clipped, c.clipped);
    }
    G()->port = nullptr;
    DisposeGWorld(deep);
    DisposeGWorld(shallow);
}

// A new top-level movie sets the track's duration from its frames and rate: ten frames at 12 fps
// last 500 at scale 600. A longer one gets a new sample reference and the track plays it; a
// shorter one plays the sample for less; an equal one edits nothing. The controller hears 77, then
// 50, after each; a rate of 0 gives no duration and no message.
TEST_F(FlashIdle, ANewTopLevelMovieSetsTheTracksDuration) {
    std::vector<uint8_t> still = LoggingMovie(10);
    still[17] = still[18] = 0;  // rate 0 (8.8 at bytes 17 and 18)
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        TimeValue duration;
        SInt32 samples;  // after the edit
        TimeValue mediaTime, trackDuration;
        size_t messages;
    };
    const Case cases[] = {
        {"longer", LoggingMovie(10), 300, 2, 300, 500, 2},
        {"shorter", LoggingMovie(10), 900, 1, 0, 500, 2},
        {"equal", LoggingMovie(10), 500, 1, 0, 500, 2},
        {"rate 0", still, 300, 1, 0, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.bytes, c.duration);
        Recorded r;
        ASSERT_EQ(MediaSetDoMCActionCallback(h, reinterpret_cast<void*>(&RecordingController), &r), kErrNone);
        ASSERT_EQ(Idle(0), kErrNone);
        NotifyLoadingTopLevel(G(), 1);
        ASSERT_EQ(Idle(10), kErrNone);
        EXPECT_EQ(G()->topLevelReloaded, 0);
        EXPECT_EQ(VYGetMoviePrivateInfo(movie, FourCC("dbcs")), 0);
        EXPECT_EQ(GetMediaSampleCount(media), c.samples);
        ASSERT_EQ(GetTrackEditCount(track), 1);
        TrackEditInfo e{};
        ASSERT_EQ(GetTrackEditInfo(track, 1, &e), kErrNone);
        EXPECT_EQ(e.trackStart, 0);
        EXPECT_EQ(e.trackDuration, c.trackDuration);
        EXPECT_EQ(e.mediaTime, c.mediaTime);
        std::vector<SInt16> told;
        for (SInt16 m : r.messages)
            if (m != kMCActionPerformActionList) told.push_back(m);
        ASSERT_EQ(told.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(told[0], kMCActionMovieChanged);
            EXPECT_EQ(told[1], kMCActionMovieEdited);
        }
        if (c.samples == 2) {
            EXPECT_EQ(G()->sampleDuration, 500);
            EXPECT_EQ(G()->sampleStart, 300);
            // The frames now count from the new sample: movie time 250 is frame 5.
            ASSERT_EQ(Idle(TrackTimeToMediaTime(250, track)), kErrNone);
            EXPECT_EQ(Shown(), 5);
        }
    }
}

// The allow-list over idles: an entry of the sample's size, offset and digest lets it play once
// the digest concludes; the same size at another offset blocks it at once.
TEST_F(FlashIdle, TheAllowListDecidesAfterTheDigest) {
    const std::vector<uint8_t> swf = LoggingMovie(4);
    FlashMediaWhitelistEntry e{};
    const std::string hex = SHA1::Hex(swf.data(), swf.size());
    std::memcpy(e.digest, hex.c_str(), 41);
    struct Case {
        int32_t offsetDelta;
        SInt32 mode;
        int checkIdles;  // idles until the check concludes
    };
    for (const Case& c : {Case{0, 4, 2}, Case{1, 3, 1}}) {
        SCOPED_TRACE(c.offsetDelta);
        Make(swf, 600, 0, -1);
        uint32_t size = 0, offset = 0;
        ASSERT_EQ(GetMediaSizeAndOffset(media, &size, &offset), 1);
        ASSERT_EQ(size, swf.size());
        e.size = size;
        e.offset = offset + static_cast<uint32_t>(c.offsetDelta);
        ASSERT_EQ(VYFlashSetMediaAllowList(&e, 1), kErrNone);
        UInt8 record[kMovieCompleteRecordSize] = {};
        ASSERT_EQ(VYBuildMovieCompleteRecord(media, record), kErrNone);
        ASSERT_EQ(MediaInitialize(h, record), kErrNone);
        ASSERT_EQ(G()->securityMode, 3);
        ASSERT_EQ(G()->checkPending, 1);
        int idles = 0;
        while (G()->checkPending && idles < 10) {
            ASSERT_EQ(Idle(0), kErrNone);
            ++idles;
        }
        EXPECT_EQ(idles, c.checkIdles);
        EXPECT_EQ(G()->securityMode, c.mode);
        // A match plays in the idle that concluded.
        EXPECT_EQ(G()->player != nullptr, c.mode == 4);
        if (c.mode == 4) {
            EXPECT_EQ(Log(), "0");
        }
    }
    ASSERT_EQ(VYFlashSetMediaAllowList(nullptr, 0), kErrNone);
}

}  // namespace
