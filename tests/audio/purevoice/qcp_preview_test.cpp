// The QCP preview: the icon and the play button centred in the rectangle it is given, drawn
// into an offscreen port; clicks fed through the event queue start and stop the speech, which
// plays through a hand-stepped output device as the codec core decodes the file's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/purevoice/pv_components.h"
#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/text/port_text.h"
#include "tests/support/png_image.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/qcp_files.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;
constexpr OSType kAliasType = FourCC("alis");

Handle AliasOf(const std::string& path) {
    AliasHandle alias = nullptr;
    EXPECT_EQ(
        NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.data(), nullptr, nullptr, &alias),
        kErrNone);
    return alias;
}

// A white 32-bit world, current while it lives (the caller's port back at the end).
struct World {
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    Rect bounds{};
    explicit World(const Rect& b) : bounds(b) {
        GetGWorld(&savedPort, &savedDevice);
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    ~World() {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    uint32_t Pixel(int h, int v) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) +
                        (v - bounds.top) * GetPixRowBytes(pm) + (h - bounds.left) * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // Where the pixels differ from the expected ones: a count and the first place.
    std::string Compare(const std::vector<uint32_t>& want) const {
        size_t differ = 0;
        std::string first;
        for (int v = bounds.top; v < bounds.bottom; ++v)
            for (int h = bounds.left; h < bounds.right; ++h) {
                const size_t i =
                    static_cast<size_t>((v - bounds.top) * (bounds.right - bounds.left) + h - bounds.left);
                if (Pixel(h, v) != want[i] && differ++ == 0)
                    first = " first at (" + std::to_string(h) + ", " + std::to_string(v) + ")";
            }
        return differ ? std::to_string(differ) + " pixels differ" + first : "";
    }
    bool AllWhite() const { return Compare(std::vector<uint32_t>(Area(), kWhite)).empty(); }
    size_t Area() const {
        return static_cast<size_t>((bounds.bottom - bounds.top) * (bounds.right - bounds.left));
    }
};

// Where the group of 82 x 54 pixels lies in a rectangle.
struct Layout {
    Rect icon, button;
};
Layout LayoutIn(const Rect& r) {
    const int top0 = r.top + (r.bottom - r.top - 54) / 2, left0 = r.left + (r.right - r.left - 82) / 2;
    auto R = [](int t, int l, int b, int rr) {
        return Rect{static_cast<SInt16>(t), static_cast<SInt16>(l), static_cast<SInt16>(b),
                    static_cast<SInt16>(rr)};
    };
    return {R(top0 - 4, left0 + 25, top0 + 28, left0 + 57), R(top0 + 33, left0, top0 + 54, left0 + 82)};
}
Point Centre(const Rect& r) {
    return Point{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)};
}

// The button's title as DrawString draws it in the system font, alone in a white world of w's bounds,
// by the controls' rule (host/dialogs/controls.h): centred across the button, clipped to it.
std::vector<uint32_t> TitlePixels(const World& w, const Rect& button, const char* title) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr scratch = nullptr;
    EXPECT_EQ(NewGWorld(&scratch, 32, &w.bounds, nullptr, nullptr, 0), kErrNone);
    SetGWorld(scratch, nullptr);
    ClipRect(&button);
    TextFont(kVYSystemFont);
    TextSize(kVYControlTitleSize);
    Str255 s;
    s[0] = static_cast<unsigned char>(std::strlen(title));
    std::memcpy(s + 1, title, s[0]);
    FontInfo fi;
    GetFontInfo(&fi);
    MoveTo(static_cast<SInt16>(button.left + (button.right - button.left - StringWidth(s)) / 2),
           static_cast<SInt16>(button.top + (button.bottom - button.top - fi.ascent - fi.descent) / 2 + fi.ascent));
    DrawString(s);
    std::vector<uint32_t> out;
    PixMapHandle pm = GetGWorldPixMap(scratch);
    for (int v = w.bounds.top; v < w.bounds.bottom; ++v)
        for (int h = w.bounds.left; h < w.bounds.right; ++h) {
            const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) +
                            (v - w.bounds.top) * GetPixRowBytes(pm) + (h - w.bounds.left) * 4;
            out.push_back(uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(scratch);
    return out;
}

// The picture the preview draws in a white world: the icon's bits, the button's frame and title.
std::vector<uint32_t> Expected(const World& w, const Rect& r, const std::vector<uint8_t>& icon,
                               const char* title = "Play") {
    std::vector<uint32_t> out(w.Area(), kWhite);
    const Layout l = LayoutIn(r);
    const int width = w.bounds.right - w.bounds.left;
    auto put = [&](int h, int v, uint32_t c) {
        if (h >= w.bounds.left && h < w.bounds.right && v >= w.bounds.top && v < w.bounds.bottom)
            out[static_cast<size_t>((v - w.bounds.top) * width + h - w.bounds.left)] = c;
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            put(l.icon.left + x, l.icon.top + y, (icon[y * 4 + x / 8] >> (7 - x % 8)) & 1 ? kBlack : kWhite);
    for (int h = l.button.left; h < l.button.right; ++h) {
        put(h, l.button.top, kBlack);
        put(h, l.button.bottom - 1, kBlack);
    }
    for (int v = l.button.top; v < l.button.bottom; ++v) {
        put(l.button.left, v, kBlack);
        put(l.button.right - 1, v, kBlack);
    }
    const std::vector<uint32_t> words = TitlePixels(w, l.button, title);
    for (size_t i = 0; i < out.size(); ++i)
        if (words[i] != kWhite) out[i] = words[i];
    return out;
}

// The movies opened since `before` was taken (by token: a new movie may reuse a disposed
// one's address).
std::vector<UInt32> LiveMovieTokens() {
    std::vector<UInt32> out;
    for (Movie m : VYGetLiveMovies())
        out.push_back(VYGetMovieToken(m));
    return out;
}
std::vector<Movie> NewMoviesSince(const std::vector<UInt32>& before) {
    std::vector<Movie> out;
    for (Movie m : VYGetLiveMovies())
        if (std::find(before.begin(), before.end(), VYGetMovieToken(m)) == before.end()) out.push_back(m);
    return out;
}

struct Preview {
    ComponentInstance ci = nullptr;
    Movie movie = nullptr;  // the one the preview made, once it showed a file
    Preview() { ci = OpenDefaultComponent(kPreviewComponentType, kQCPImporterSubType); }
    ~Preview() { CloseComponent(ci); }
    VYStatus Show(Handle data, const Rect& r, OSType type = kAliasType) {
        const std::vector<UInt32> before = LiveMovieTokens();
        const VYStatus err = static_cast<VYStatus>(PreviewShowData(ci, type, data, &r));
        const std::vector<Movie> made = NewMoviesSince(before);
        movie = made.size() == 1 ? made[0] : nullptr;
        return err;
    }
    Boolean Event(uint16_t what, Point where = {}) {
        EventRecord e{what, 0, 0, where, 0};
        Boolean handled = 2;
        EXPECT_EQ(PreviewEvent(ci, &e, &handled), kErrNone);
        return handled;
    }
    // The mouse goes down at `down`, moves through `path` and comes up at `up`, as the host's
    // event queue delivers it.
    Boolean Click(Point down, Point up, std::vector<Point> path = {}) {
        EXPECT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, down, 0}));
        for (Point p : path)
            EXPECT_TRUE(VYPostEvent(EventRecord{kNullEvent, 0, 0, p, 0}));
        EXPECT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, up, 0}));
        EventRecord e{};
        EXPECT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &e));
        Boolean handled = 2;
        EXPECT_EQ(PreviewEvent(ci, &e, &handled), kErrNone);
        // A click the preview takes is tracked to its mouse-up.
        if (handled) {
            EXPECT_FALSE(EventAvail(kEveryEvent, nullptr)) << "the preview left events of the click";
        }
        FlushEvents(kEveryEvent, 0);
        return handled;
    }
};

std::string Title(CGrafPtr port, Point at) {
    VYControlHandle c = nullptr;
    if (FindControl(at, port, &c) != kControlButtonPart) return "(no button)";
    Str255 t{};
    GetControlTitle(c, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

std::vector<uint8_t> IconOf(ComponentInstance ci) {
    Handle h = nullptr;
    EXPECT_EQ(GetComponentResource(ci, kIconResourceType, kQCPPreviewResourceID, &h), kErrNone);
    if (!h) return std::vector<uint8_t>(128);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(*h),
                             reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    EXPECT_EQ(out.size(), 128u);
    out.resize(128);
    return out;
}

TEST(QcpPreview, DrawsIconAndButtonCentredInTheRectangle) {
    ScopedTempDir dir;
    const std::string path = dir.Join("s.qcp");
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(SpeechPackets(20))));
    Handle alias = AliasOf(path);
    struct Case {
        const char* what;
        Rect world, preview;
    } cases[] = {
        {"even sizes", {0, 0, 100, 120}, {0, 0, 100, 120}},
        {"odd sizes, inside a larger port", {0, 0, 90, 110}, {7, 10, 68, 99}},
        {"the group's own size, negative origin", {-40, -50, 30, 50}, {-20, -30, 34, 52}},
        {"smaller than the group: drawn past it", {-20, -20, 60, 80}, {0, 0, 41, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(c.world);
        Preview p;
        ASSERT_NE(p.ci, nullptr);
        ASSERT_EQ(p.Show(alias, c.preview), kErrNone);
        ASSERT_NE(p.movie, nullptr);
        EXPECT_EQ(w.Compare(Expected(w, c.preview, IconOf(p.ci))), "");
        EXPECT_EQ(Title(w.world, Centre(LayoutIn(c.preview).button)), "Play");
        // The preview draws where it was shown, and leaves the caller's port current.
        CGrafPtr now = nullptr;
        GetPort(&now);
        EXPECT_EQ(now, w.world);
    }
    DisposeHandle(alias);
}

// The picture is kept as a PNG (tests/data/purevoice/qcp_preview.png, written by this test
// when VISTREL_WRITE_PREVIEW_PNG names a file) and compared pixel for pixel.
TEST(QcpPreview, PictureEqualsTheKeptPng) {
    ScopedTempDir dir;
    const std::string path = dir.Join("s.qcp");
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(SpeechPackets(20))));
    Handle alias = AliasOf(path);
    World w(Rect{0, 0, 70, 100});
    {
        Preview p;
        ASSERT_EQ(p.Show(alias, Rect{0, 0, 70, 100}), kErrNone);
        if (const char* out = std::getenv("VISTREL_WRITE_PREVIEW_PNG")) {
            ASSERT_TRUE(vistrel::test::WritePng(out, GetGWorldPixMap(w.world)));
        }
    }
    DisposeHandle(alias);
    vistrel::test::RgbaImage kept;
    std::string error;
    ASSERT_TRUE(
        vistrel::test::ReadPng(std::string(VISTREL_TEST_DATA "/purevoice/qcp_preview.png"), &kept, &error))
        << error;
    ASSERT_EQ(kept.width, 100);
    ASSERT_EQ(kept.height, 70);
    std::vector<uint32_t> want;
    for (size_t i = 0; i + 3 < kept.rgba.size(); i += 4)
        want.push_back(uint32_t{kept.rgba[i]} << 16 | uint32_t{kept.rgba[i + 1]} << 8 | kept.rgba[i + 2]);
    EXPECT_EQ(w.Compare(want), "");
}

TEST(QcpPreview, ShowsNothingForWhatItCannotRead) {
    ScopedTempDir dir;
    const std::string qcp = dir.Join("s.qcp"), text = dir.Join("t.qcp"), empty = dir.Join("e.qcp");
    ASSERT_TRUE(WriteFileBytes(qcp, BuildQcp(SpeechPackets(20))));
    ASSERT_TRUE(WriteFileBytes(text, std::string(400, 'x')));
    ASSERT_TRUE(WriteFileBytes(empty, BuildQcp({})));  // no packets: nothing to play
    Handle good = AliasOf(qcp), notQcp = AliasOf(text), noPackets = AliasOf(empty),
           missing = AliasOf(dir.Join("gone.qcp"));
    Handle url = NewHandle(0);
    PtrAndHand(qcp.c_str(), url, static_cast<Size>(qcp.size() + 1));
    struct Case {
        const char* what;
        OSType type;
        Handle data;
    } cases[] = {
        {"a 'url ' reference", FourCC("url "), url}, {"an alias as 'url '", FourCC("url "), good},
        {"no handle", FourCC("alis"), nullptr},      {"not a QCP file", FourCC("alis"), notQcp},
        {"no packets", FourCC("alis"), noPackets},   {"a missing file", FourCC("alis"), missing},
    };
    const Rect r{0, 0, 100, 120};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(r);
        Preview p;
        EXPECT_EQ(p.Show(c.data, r, c.type), kErrNone);
        EXPECT_EQ(p.movie, nullptr);
        EXPECT_TRUE(w.AllWhite());
        // Without a movie no event is taken, not even a click where the button would be.
        EXPECT_FALSE(p.Click(Centre(LayoutIn(r).button), Centre(LayoutIn(r).button)));
        EXPECT_FALSE(p.Event(kUpdateEvt));
        EXPECT_TRUE(w.AllWhite());
    }
    for (Handle h : {good, notQcp, noPackets, missing, url})
        DisposeHandle(h);
}

// A hand-stepped mono output device whose sound is kept.
struct Output {
    SonorelDeviceID device = 0;
    std::shared_ptr<MemoryCaptureSink> sink = std::make_shared<MemoryCaptureSink>();
    void SetUp() {
        device = VYAudioAddDevice("QcpPreviewOutput", 8000);
        ASSERT_NE(device, 0u);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), 0);
        ASSERT_EQ(VYAudioDeviceSetChannelCount(device, 1), 0);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 512), 0);
        ASSERT_EQ(VYAudioSetDefaultOutputDevice(device), 0);
        VYAudioWaitForNotifications();
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(device, sink), 0);
    }
    ~Output() {
        if (!device) return;
        VYAudioDeviceSetCaptureSink(device, nullptr);
        VYAudioRemoveDevice(device);
    }
    // One device buffer played, the hand clock moved by as much.
    void Step() {
        ASSERT_EQ(VYAudioDeviceStep(device, 512), 0);
        VYHandClockAdvance(512 * 1000000 / 8000);
    }
    std::vector<int16_t> Pcm() const {
        std::vector<int16_t> out;
        for (float f : sink->Samples())
            out.push_back(static_cast<int16_t>(std::lround(f * 32768.0f)));
        return out;
    }
};

// The sound handlers of the preview's movie decode inside the device's render calls, so that
// what the stepped device plays does not depend on another thread's timing, and the movie's
// time follows the hand clock that the test steps with the device.
void DecodeInRenderCalls(Movie movie) {
    ASSERT_EQ(VYSetMovieHandClock(movie), kErrNone);
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        const UInt8 on = 1;
        ASSERT_EQ(VYSetComponentProperty(GetMediaHandler(GetTrackMedia(GetMovieIndTrack(movie, i))),
                                         FourCC("audi"), FourCC("sync"), 1, &on),
                  kErrNone);
    }
}

TEST(QcpPreview, ClicksStartAndStopThePlay) {
    ScopedTempDir dir;
    const std::string path = dir.Join("s.qcp");
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(SpeechPackets(40))));
    Handle alias = AliasOf(path);
    const Rect r{0, 0, 100, 120};
    const Layout l = LayoutIn(r);
    const Point in = Centre(l.button), corner{l.button.top, l.button.left},
                out{static_cast<SInt16>(l.button.bottom), l.button.left}, icon = Centre(l.icon);
    struct Step {
        const char* what;
        Point down, up;
        std::vector<Point> path;
        bool handled, playing;
    } steps[] = {
        {"a click on the icon", icon, icon, {}, false, false},
        {"released outside", in, out, {}, true, false},
        {"dragged out and back in", corner, in, {out, icon}, true, true},
        {"a click stops it", in, in, {}, true, false},
        {"dragged out and released there", in, out, {in, out}, true, false},
        {"a click plays again", in, in, {}, true, true},
    };
    World w(r);
    Output o;
    ASSERT_NO_FATAL_FAILURE(o.SetUp());
    Preview p;
    ASSERT_EQ(p.Show(alias, r), kErrNone);
    ASSERT_NE(p.movie, nullptr);
    ASSERT_NO_FATAL_FAILURE(DecodeInRenderCalls(p.movie));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(p.Click(s.down, s.up, s.path), s.handled);
        EXPECT_EQ(GetMovieRate(p.movie) != 0, s.playing);
        EXPECT_EQ(Title(w.world, in), s.playing ? "Stop" : "Play");
        if (s.playing) {
            EXPECT_EQ(GetMovieTime(p.movie, nullptr), 0) << "plays from the start";
        }
        // The button is drawn released again, as it was, with its new title.
        EXPECT_EQ(w.Compare(Expected(w, r, IconOf(p.ci), s.playing ? "Stop" : "Play")), "");
        ASSERT_NO_FATAL_FAILURE(o.Step());
        p.Event(kNullEvent);
    }
    DisposeHandle(alias);
}

// What the preview plays is what the codec core decodes from the packets (and so what the
// importer's in-place import plays), sample for sample over the samples the references
// declare, and it lasts as long as the file.
TEST(QcpPreview, PlaysTheFileAsTheCoreDecodesIt) {
    ScopedTempDir dir;
    struct Case {
        const char* what;
        std::vector<pvtest::Packet> packets;
        QcpLayout layout;
        size_t coreSamples;  // how many of the declared samples equal the core's decode
        UInt32 deviceAhead = 0;  // frames the device has played before the preview opens
    } cases[] = {
        {"variable rate", SpeechPackets(100), {}, 0},
        // A device's sample time does not start with the movie: the rate change of the
        // track's last piece is due at its render time, not at its media time.
        {"variable rate, the device 200 frames on", SpeechPackets(100), {}, 0, 200},
        {"fixed rate, RIFX", SpeechPackets(50, 0, true), QcpLayout{.rifx = true, .vrat = false}, 0},
        // The host's sound path hands the last piece of a low-rate in-place track short (the
        // importer's in-place import plays the same through `vistrel play`).
        {"low rate", SpeechPackets(60, 4), {}, 9216},
    };
    const Rect r{0, 0, 100, 120};
    const Point in = Centre(LayoutIn(r).button);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Join("s.qcp");
        ASSERT_TRUE(WriteFileBytes(path, BuildQcp(c.packets, c.layout)));
        Handle alias = AliasOf(path);
        World w(r);
        Output o;
        ASSERT_NO_FATAL_FAILURE(o.SetUp());
        if (c.deviceAhead) {
            ASSERT_EQ(VYAudioDeviceStep(o.device, c.deviceAhead), 0);
            o.sink->Clear();
        }
        Preview p;
        ASSERT_EQ(p.Show(alias, r), kErrNone);
        DisposeHandle(alias);
        ASSERT_NE(p.movie, nullptr);
        ASSERT_NO_FATAL_FAILURE(DecodeInRenderCalls(p.movie));
        ASSERT_TRUE(p.Click(in, in));
        const std::vector<int16_t> want =
            pvtest::ToPcm(pvtest::Decode(c.packets, purevoice::DefaultControl()));
        // Until the preview sees the end and puts its title back (at most a second more).
        for (int steps = 0; steps < static_cast<int>(want.size() / 512) + 16 && Title(w.world, in) == "Stop";
             ++steps) {
            ASSERT_NO_FATAL_FAILURE(o.Step());
            p.Event(kNullEvent);
        }
        EXPECT_EQ(Title(w.world, in), "Play")
            << "the end was not seen: time " << GetMovieTime(p.movie, nullptr) << " of "
            << GetMovieDuration(p.movie);
        EXPECT_EQ(GetMovieRate(p.movie), 0);
        const std::vector<int16_t> got = o.Pcm();
        ASSERT_GE(got.size(), want.size()) << "the play ended before the file's time";
        // The references declare whole packets of the average size; the track's last movie
        // time unit lasts as long as the samples that leaves out. What plays in that unit
        // depends on when the sound path's last read lands: the samples before it are compared.
        size_t bytes = 0;
        for (const auto& q : c.packets)
            bytes += q.size();
        const size_t average = (bytes + c.packets.size() - 1) / c.packets.size();
        size_t declared = bytes / average * 160;
        if (declared < want.size()) declared -= (8000 + 599) / 600;
        const size_t core = c.coreSamples ? c.coreSamples : declared;
        size_t same = 0;
        while (same < core && got[same] == want[same])
            ++same;
        EXPECT_EQ(same, core) << "first sample that differs from the core's decode";
    }
}

// A dialog shows one file after another in the same preview: each replaces the last (its
// movie and button go), also while the last one plays.
TEST(QcpPreview, AnotherFileReplacesTheOneShown) {
    ScopedTempDir dir;
    const std::string a = dir.Join("a.qcp"), b = dir.Join("b.qcp");
    ASSERT_TRUE(WriteFileBytes(a, BuildQcp(SpeechPackets(20))));
    ASSERT_TRUE(WriteFileBytes(b, BuildQcp(SpeechPackets(30, 0, true), QcpLayout{.vrat = false})));
    Handle first = AliasOf(a), second = AliasOf(b), bad = AliasOf(dir.Join("gone.qcp"));
    const Rect r{0, 0, 100, 120}, moved{20, 30, 90, 140};
    World w(Rect{0, 0, 120, 160});
    Output o;
    ASSERT_NO_FATAL_FAILURE(o.SetUp());
    const std::vector<UInt32> before = LiveMovieTokens();
    Preview p;
    ASSERT_EQ(p.Show(first, r), kErrNone);
    ASSERT_NE(p.movie, nullptr);
    ASSERT_NO_FATAL_FAILURE(DecodeInRenderCalls(p.movie));
    ASSERT_TRUE(p.Click(Centre(LayoutIn(r).button), Centre(LayoutIn(r).button)));
    ASSERT_NO_FATAL_FAILURE(o.Step());
    EraseRect(&w.bounds);  // the dialog clears the old preview's area
    ASSERT_EQ(p.Show(second, moved), kErrNone);
    ASSERT_NE(p.movie, nullptr);
    EXPECT_EQ(NewMoviesSince(before), std::vector<Movie>{p.movie}) << "the first movie is gone";
    EXPECT_EQ(GetMovieDuration(p.movie), 30 * 160 * 600 / 8000);
    EXPECT_EQ(w.Compare(Expected(w, moved, IconOf(p.ci))), "");
    EXPECT_EQ(Title(w.world, Point{57, 20}), "(no button)") << "the first button is gone";
    EXPECT_EQ(Title(w.world, Centre(LayoutIn(moved).button)), "Play");
    // A file that cannot be shown still takes the last one away.
    EXPECT_EQ(p.Show(bad, moved), kErrNone);
    EXPECT_EQ(NewMoviesSince(before), std::vector<Movie>{});
    EXPECT_FALSE(p.Click(Centre(LayoutIn(moved).button), Centre(LayoutIn(moved).button)));
    for (Handle h : {first, second, bad})
        DisposeHandle(h);
}

TEST(QcpPreview, UpdateDrawsTheIconAgainAndValidatesIt) {
    ScopedTempDir dir;
    const std::string path = dir.Join("s.qcp");
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(SpeechPackets(20))));
    Handle alias = AliasOf(path);
    const Rect r{0, 0, 100, 120};
    const Layout l = LayoutIn(r);
    World w(r);
    Preview p;
    ASSERT_EQ(p.Show(alias, r), kErrNone);
    // Something drew over the icon and the port asks for both to be drawn again.
    PaintRect(&l.icon);
    const Rect wider{static_cast<SInt16>(l.icon.top - 2), static_cast<SInt16>(l.icon.left - 2), l.icon.bottom,
                     l.icon.right};
    InvalRect(&wider);
    EXPECT_FALSE(p.Event(kUpdateEvt));
    EXPECT_EQ(w.Compare(Expected(w, r, IconOf(p.ci))), "");
    RgnHandle left = NewRgn(), icon = NewRgn(), want = NewRgn();
    VYGetPortUpdateRegion(w.world, left);
    RectRgn(want, &wider);
    RectRgn(icon, &l.icon);
    DiffRgn(want, icon, want);
    EXPECT_TRUE(EqualRgn(left, want)) << "only the icon's rectangle is valid again";
    for (RgnHandle h : {left, icon, want})
        DisposeRgn(h);
    DisposeHandle(alias);
}

TEST(QcpPreview, RefusesWhereUserInterfaceMayNotRun) {
    ScopedTempDir dir;
    const std::string path = dir.Join("s.qcp");
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(SpeechPackets(20))));
    Handle alias = AliasOf(path);
    const Rect r{0, 0, 100, 120};
    World w(r);
    Preview p;
    VYAllowUserInterfaceOnThisThread(0);
    EXPECT_EQ(p.Show(alias, r), kErrExpressionKind);
    EventRecord e{kUpdateEvt, 0, 0, {}, 0};
    Boolean handled = true;
    EXPECT_EQ(PreviewEvent(p.ci, &e, &handled), kErrExpressionKind);
    EXPECT_FALSE(handled);
    VYAllowUserInterfaceOnThisThread(-1);
    EXPECT_TRUE(w.AllWhite());
    EXPECT_EQ(p.Show(alias, r), kErrNone);
    EXPECT_NE(p.movie, nullptr);
    DisposeHandle(alias);
}

TEST(QcpPreview, AnswersItsSelectors) {
    Preview p;
    ASSERT_NE(p.ci, nullptr);
    EXPECT_EQ(GetComponentVersion(p.ci), static_cast<long>(kQCPPreviewVersion));
    const struct {
        SInt16 selector;
        VYStatus can;
    } rows[] = {{-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-5, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CallComponentCanDo(p.ci, row.selector), row.can) << row.selector;
    // Events before anything was shown are not taken.
    EXPECT_FALSE(p.Event(kMouseDown, Point{10, 10}));
}

}  // namespace
