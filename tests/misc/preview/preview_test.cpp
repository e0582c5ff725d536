// The preview components through the component manager. Made previews are read back by
// ImageMagick (`convert pct:F`) and compared pixel by pixel with ImageMagick's nearest-pixel scaling
// of the same image; shown pictures are fitted as a python model of the fit says
// (tests/data/preview/fit_model.py), drawn where it says; the PICS preview reads a resource file the
// test writes; the dispatch tables answer CanDo and refuse what they lack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/thumbnails.h"
#include "host/interfaces/component.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "misc/preview/preview_components.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace misc;

const std::string kData = std::string(VISTREL_TEST_DATA) + "/preview/";

FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone) << path;
    FSMakeFSSpecFromRef(&ref, &spec);
    return spec;
}

ComponentInstance OpenPreview(OSType subType) {
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kPreviewComponentType, subType, &ci), kErrNone) << FourCCString(subType);
    return ci;
}

// A white 32-bit world that is the current port while it lives.
struct CurrentWorld {
    CurrentWorld(SInt16 width, SInt16 height) {
        const Rect bounds{0, 0, height, width};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        GetGWorld(&port, &device);
        SetGWorld(world, nullptr);
        LockPixels(GetGWorldPixMap(world));
    }
    ~CurrentWorld() {
        SetGWorld(port, device);
        DisposeGWorld(world);
    }
    UInt32 Pixel(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        return LoadBE32(reinterpret_cast<const UInt8*>((*pm)->baseAddr) + y * (*pm)->rowBytes + 4 * x) & 0xFFFFFF;
    }
    // The box of pixels that are not white (empty when all are).
    Rect Drawn() const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const Rect b = (*pm)->bounds;
        Rect r{32767, 32767, -32768, -32768};
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                if (Pixel(x, y) != 0xFFFFFF) {
                    r.top = std::min<SInt16>(r.top, y);
                    r.left = std::min<SInt16>(r.left, x);
                    r.bottom = std::max<SInt16>(r.bottom, y + 1);
                    r.right = std::max<SInt16>(r.right, x + 1);
                }
        return r.top > r.bottom ? Rect{} : r;
    }
    GWorldPtr world = nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
};

// A picture of one red rectangle filling `frame`, recorded through the host's picture recorder.
PicHandle RedPicture(const Rect& frame) {
    GWorldPtr w = nullptr;
    EXPECT_EQ(NewGWorld(&w, 32, &frame, nullptr, nullptr, 0), kErrNone);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(w, nullptr);
    OpenCPicParams params{};
    params.srcRect = frame;
    params.version = -2;
    PicHandle p = OpenCPicture(&params);
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    PaintRect(&frame);
    ClosePicture();
    SetGWorld(port, device);
    DisposeGWorld(w);
    return p;
}

std::string RectText(const Rect& r) {
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
           std::to_string(r.right);
}

// ImageMagick's reading of a picture file as packed RGB rows; *size gets its width and height.
std::string ReadPictThroughImageMagick(const std::string& path, int* width, int* height) {
    const ToolRun id = RunCommand("identify -format '%w %h' pct:" + ShellQuoted(path));
    std::istringstream in(id.out);
    in >> *width >> *height;
    const ToolRun raw = RunCommand("convert pct:" + ShellQuoted(path) + " -depth 8 rgb:-");
    return raw.out;
}

// ImageMagick's nearest-pixel scaling (the point filter) of an image to width x height as packed RGB
// rows. (ffmpeg's scale with flags=neighbor gives colours of no source pixel on these RGB images.)
std::string NearestScaled(const std::string& path, int width, int height) {
    return RunCommand("convert " + ShellQuoted(path) + " -filter point -resize '" + std::to_string(width) + "x" +
                      std::to_string(height) + "!' -depth 8 rgb:-")
        .out;
}

class Previews : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    ScopedTempDir dir_;
};

// ---- Made previews against ImageMagick and ffmpeg ----

TEST_F(Previews, MadeThumbnailsAgreeWithImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("convert") && ProgramOnPath("identify"), "no ImageMagick on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("ppmtopict"), "no ppmtopict (netpbm) on the PATH");
    // Images ImageMagick writes from a pattern of columns, rows and colours (so that a pixel taken
    // from the wrong place shows), made as a PPM here.
    // ppmtopict takes at most 256 colours: its image has 6 x 6 x 7 (columns and rows in steps).
    auto make = [&](const std::string& name, int w, int h, const std::string& format, bool fewColours = false) {
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ppm.push_back(static_cast<char>(fewColours ? x % 6 * 51 : x * 255 / w));
                ppm.push_back(static_cast<char>(fewColours ? y % 6 * 51 : y * 255 / h));
                ppm.push_back(static_cast<char>((x + y) % 7 * 36));
            }
        const std::string source = dir_.Join(name + ".source.ppm");
        EXPECT_TRUE(WriteFileBytes(source, ppm));
        const std::string path = dir_.Join(name);
        EXPECT_EQ(RunCommand("convert " + ShellQuoted(source) + " " + format + ShellQuoted(path)).status, 0);
        return path;
    };
    struct Case {
        const char* name;
        OSType preview;
        std::string source;     // the file the preview is made of
        std::string reference;  // the same image as ffmpeg reads it
        int width, height;      // the thumbnail's size
    };
    const std::string bmp160 = make("wide.bmp", 160, 80, "-type truecolor bmp3:");
    const std::string png200 = make("quarter.png", 200, 150, "-define png:exclude-chunk=all png24:");
    const std::string png60 = make("small.png", 60, 30, "-define png:exclude-chunk=all png24:");
    const std::string pict = make("wide.pict", 160, 80, "pict:");
    const std::string ppm = make("tall.ppm", 90, 200, "ppm:", true);
    const std::string ppmPict = dir_.Join("tall.pict");
    ASSERT_EQ(RunCommand("ppmtopict " + ShellQuoted(ppm) + " > " + ShellQuoted(ppmPict) + " 2>/dev/null").status, 0);
    const Case cases[] = {
        // The image-file preview: 160 x 80 centred in the 80 x 80 box with a margin of 2 is 76 x 38;
        // 200 x 150 is 76 x 58; 60 x 30 is drawn at its size.
        {"bmp 160x80", FourCC("BMPf"), bmp160, bmp160, 76, 38},
        {"png 200x150", FourCC("PNGf"), png200, png200, 76, 58},
        {"png 60x30", FourCC("PNGf"), png60, png60, 60, 30},
        // The picture preview: the thumbnail of the picture in the 80 x 80 box (no margin).
        {"ImageMagick pict 160x80", kVYPicturePreviewSubType, pict, bmp160, 80, 40},
        {"ppmtopict 90x200", kVYPicturePreviewSubType, ppmPict, ppm, 36, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = OpenPreview(c.preview);
        ASSERT_NE(ci, nullptr);
        const FSSpec spec = SpecOf(c.source);
        OSType type = 0;
        Handle made = nullptr;
        ASSERT_EQ(PreviewMakePreview(ci, &type, &made, &spec, nullptr), kErrNone);
        CloseComponent(ci);
        EXPECT_EQ(type, kVYPreviewPictureType);
        ASSERT_NE(made, nullptr);
        // Written as a picture file (a 512-byte header, then the picture) for ImageMagick.
        std::string file(512, '\0');
        file.append(*made, static_cast<size_t>(GetHandleSize(made)));
        DisposeHandle(made);
        const std::string out = dir_.Join("made.pict");
        ASSERT_TRUE(WriteFileBytes(out, file));
        int w = 0, h = 0;
        const std::string ours = ReadPictThroughImageMagick(out, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const std::string theirs = NearestScaled(c.reference, c.width, c.height);
        ASSERT_EQ(ours.size(), static_cast<size_t>(c.width * c.height * 3));
        ASSERT_EQ(theirs.size(), ours.size());
        int differing = 0;
        for (size_t at = 0; at < ours.size(); at += 3) differing += ours.compare(at, 3, theirs, at, 3) != 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(Previews, ThumbnailRules) {
    const struct {
        SInt32 w, h;
        SInt16 tw, th;
    } sizes[] = {{160, 80, 80, 40}, {80, 80, 80, 80}, {10, 300, 3, 80}, {1, 5000, 1, 80}, {79, 2, 79, 2}};
    for (const auto& s : sizes) {
        SInt16 tw = 0, th = 0;
        ASSERT_TRUE(VYThumbnailSize(s.w, s.h, &tw, &th));
        EXPECT_EQ(tw, s.tw);
        EXPECT_EQ(th, s.th);
    }
    SInt16 tw = 0, th = 0;
    EXPECT_FALSE(VYThumbnailSize(0, 10, &tw, &th));
    // A pixel map thumbnail is a picture our own reader draws back as it was.
    CurrentWorld source(20, 10);
    const Rect left{0, 0, 10, 10};
    const RGBColor green{0, 0xFFFF, 0};
    RGBForeColor(&green);
    PaintRect(&left);
    PicHandle thumb = reinterpret_cast<PicHandle>(NewHandle(0));
    int opens = 0, updates = 0, closes = 0;
    struct Counts {
        int *o, *u, *c;
    } counts{&opens, &updates, &closes};
    ICMProgressProcRecord progress{[](int16_t message, Fixed, RefConType refCon) -> VYStatus {
                                       auto* k = reinterpret_cast<Counts*>(refCon);
                                       ++*(message == kCodecProgressOpen ? k->o : message == kCodecProgressClose ? k->c : k->u);
                                       return kErrNone;
                                   },
                                   reinterpret_cast<RefConType>(&counts)};
    ASSERT_EQ(MakeThumbnailFromPixMap(GetGWorldPixMap(source.world), nullptr, 0, thumb, &progress), kErrNone);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(updates, 1);  // one band of rows
    EXPECT_EQ(closes, 1);
    Rect frame{};
    ASSERT_TRUE(VYGetPictureFrame(thumb, &frame));
    EXPECT_EQ(RectText(frame), "0 0 10 20");
    CurrentWorld back(20, 10);
    DrawPicture(thumb, &frame);
    EXPECT_EQ(back.Pixel(3, 3), 0x00FF00u);
    EXPECT_EQ(back.Pixel(15, 3), 0xFFFFFFu);
    KillPicture(thumb);
    const Rect outside{0, 0, 11, 20};
    Handle h = NewHandle(0);
    EXPECT_EQ(MakeThumbnailFromPixMap(GetGWorldPixMap(source.world), &outside, 0, reinterpret_cast<PicHandle>(h),
                                      nullptr),
              kErrParam);
    DisposeHandle(h);
}

// ---- Shown pictures ----

TEST_F(Previews, PicturesAreFittedAsTheModelSays) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    struct Case {
        Rect frame, target;
    };
    const Case cases[] = {
        {{0, 0, 80, 160}, {0, 0, 100, 100}},       // wider than the rectangle
        {{0, 0, 200, 50}, {0, 0, 100, 100}},       // taller
        {{0, 0, 20, 40}, {10, 20, 110, 120}},      // smaller: centred at its size
        {{0, 0, 51, 101}, {0, 0, 100, 100}},       // odd differences: halving by shift
        {{100, 200, 180, 360}, {5, 7, 65, 127}},   // a frame away from the origin
        {{0, 0, 300, 300}, {0, 0, 120, 150}},      // both: the width first, then the height
        {{0, 0, 99, 1}, {0, 0, 40, 40}},           // thin
    };
    std::string input;
    for (const Case& c : cases) input += RectText(c.frame) + " " + RectText(c.target) + " 2\n";
    const std::string in = dir_.Join("cases.txt");
    ASSERT_TRUE(WriteFileBytes(in, input));
    const ToolRun model = RunCommand("python3 " + ShellQuoted(kData + "fit_model.py") + " < " + ShellQuoted(in));
    ASSERT_EQ(model.status, 0);
    std::istringstream lines(model.out);
    ComponentInstance ci = OpenPreview(kVYPicturePreviewSubType);
    ASSERT_NE(ci, nullptr);
    for (const Case& c : cases) {
        std::string expected;
        std::getline(lines, expected);
        SCOPED_TRACE(RectText(c.frame) + " into " + RectText(c.target));
        Rect fitted{};
        ASSERT_TRUE(VYFitPreviewFrame(c.frame, c.target, 2, &fitted));
        EXPECT_EQ(RectText(fitted), expected);
        // Drawn: the red picture covers exactly the fitted rectangle (within the world).
        CurrentWorld world(200, 200);
        const Rect worldBounds{0, 0, 200, 200};
        SectRect(&fitted, &worldBounds, &fitted);
        PicHandle p = RedPicture(c.frame);
        ASSERT_EQ(PreviewShowData(ci, kVYPreviewPictureType, reinterpret_cast<Handle>(p), &c.target), kErrNone);
        EXPECT_EQ(RectText(world.Drawn()), RectText(fitted));
        KillPicture(p);
    }
    // Refused: another data type, no data; a frame of no width draws nothing.
    CurrentWorld world(50, 50);
    const Rect target{0, 0, 50, 50};
    PicHandle flat = RedPicture({0, 0, 10, 20});
    StoreBE16(reinterpret_cast<UInt8*>(*flat) + 8, 5);  // right = left: no width
    StoreBE16(reinterpret_cast<UInt8*>(*flat) + 4, 5);
    EXPECT_EQ(PreviewShowData(ci, kVYPreviewPictureType, reinterpret_cast<Handle>(flat), &target), kErrParam);
    EXPECT_EQ(RectText(world.Drawn()), "0 0 0 0");
    EXPECT_EQ(PreviewShowData(ci, FourCC("TEXT"), reinterpret_cast<Handle>(flat), &target), kErrParam);
    EXPECT_EQ(PreviewShowData(ci, kVYPreviewPictureType, nullptr, &target), kErrParam);
    KillPicture(flat);
    CloseComponent(ci);
}

// ---- PICS files ----

// A resource file of the host's format holding the given 'PICT' resources (ID 128 up).
std::string ResourceFile(const std::vector<std::string>& pictures) {
    std::string data, map;
    auto be32 = [](std::string* s, UInt32 v) {
        for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>(v >> (8 * i)));
    };
    be32(&map, static_cast<UInt32>(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        be32(&map, FourCC("PICT"));
        map.push_back(0);
        map.push_back(static_cast<char>(128 + i));
        map.push_back(0);
        map.push_back(0);
        be32(&map, static_cast<UInt32>(data.size()));
        be32(&map, 0xFFFFFFFF);
        be32(&data, static_cast<UInt32>(pictures[i].size()));
        data += pictures[i];
    }
    std::string file = "VYrf";
    file += std::string("\0\1\0\0", 4);
    be32(&file, 24);
    be32(&file, static_cast<UInt32>(data.size()));
    be32(&file, static_cast<UInt32>(24 + data.size()));
    be32(&file, static_cast<UInt32>(map.size()));
    return file + data + map;
}

std::string PictureBytes(PicHandle p) {
    return std::string(reinterpret_cast<const char*>(*p), static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(p))));
}

TEST_F(Previews, PICSShowsItsFirstPicture) {
    PicHandle first = RedPicture({0, 0, 10, 10});
    PicHandle second = RedPicture({0, 0, 10, 40});
    const struct {
        const char* name;
        std::vector<std::string> pictures;
        std::string drawn;
    } cases[] = {
        {"two pictures", {PictureBytes(first), PictureBytes(second)}, ""},
        {"no pictures", {}, "0 0 0 0"},
    };
    KillPicture(first);
    KillPicture(second);
    ComponentInstance ci = OpenPreview(kVYPICSPreviewSubType);
    ASSERT_NE(ci, nullptr);
    const SInt16 before = CurResFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.Join(std::string(c.name) + ".pics");
        ASSERT_TRUE(WriteFileBytes(path, ResourceFile(c.pictures)));
        const FSSpec spec = SpecOf(path);
        AliasHandle alias = nullptr;
        ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
        CurrentWorld world(60, 60);
        const Rect target{0, 0, 60, 60};
        EXPECT_EQ(PreviewShowData(ci, kVYPreviewAliasType, alias, &target), kErrNone);
        // The first (square) picture, fitted as the picture preview fits it.
        Rect fitted{};
        if (!c.pictures.empty()) {
            ASSERT_TRUE(VYFitPreviewFrame({0, 0, 10, 10}, target, 2, &fitted));
            EXPECT_EQ(RectText(world.Drawn()), RectText(fitted));
        } else {
            EXPECT_EQ(RectText(world.Drawn()), c.drawn);
        }
        EXPECT_EQ(CurResFile(), before);
        EXPECT_EQ(PreviewShowData(ci, kVYPreviewPictureType, alias, &target), kErrParam);
        DisposeHandle(alias);
    }
    CloseComponent(ci);
}

// ---- Movies ----

// Movies made from one ffmpeg movie (25 seconds of testsrc2 at 2 frames a second, PNG frames): the
// variants are the same file with its movie atom rewritten by the host.
class MoviePreviews : public Previews {
  protected:
    void SetUp() override {
        Previews::SetUp();
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        plain_ = dir_.Join("plain.mov");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=2:d=25 -c:v png " +
                             ShellQuoted(plain_))
                      .status,
                  0);
    }
    // A copy of the plain movie whose movie `change` changed.
    template <typename F>
    std::string Variant(const std::string& name, F change) {
        const std::string path = dir_.Join(name + ".mov");
        EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(plain_)));
        Movie m = nullptr;
        EXPECT_EQ(VYNewMovieFromPath(&m, path.c_str(), 0), kErrNone);
        change(m);
        EXPECT_EQ(VYPutMovieIntoFile(m, path.c_str()), kErrNone);
        DisposeMovie(m);
        return path;
    }
    std::string plain_;
};

TEST_F(MoviePreviews, ShownMoviesAreCutOrWholeUnderAVisibleController) {
    const std::string vr = Variant("vr", [](Movie m) {
        ASSERT_EQ(SetUserDataItem(GetMovieUserData(m), "vyvr", 4, FourCC("ctyp"), 1), kErrNone);
    });
    const std::string player = Variant("player", [](Movie m) {
        ASSERT_EQ(SetUserDataItem(GetMovieUserData(m), "play", 4, FourCC("ctyp"), 1), kErrNone);
    });
    const std::string preview = Variant("preview", [](Movie m) { SetMoviePreviewTime(m, 2 * GetMovieTimeScale(m), 3 * GetMovieTimeScale(m)); });
    const std::string disabled = Variant("disabled", [](Movie m) { SetTrackEnabled(GetMovieIndTrack(m, 1), false); });
    const struct {
        const char* name;
        std::string path;
        bool asHandle;
        bool shown;
        double seconds;  // the duration of the movie kept
        bool previewMode;
    } cases[] = {
        {"25 s, no controller type: cut to 10", plain_, false, true, 10, false},
        {"the same as a 'moov' handle", plain_, true, true, 10, false},
        {"another controller type: cut", player, false, true, 10, false},
        {"'ctyp' 'vyvr': whole", vr, false, true, 25, false},
        {"a preview segment: preview mode, whole", preview, false, true, 25, true},
        {"no enabled track: nothing shown", disabled, false, false, 0, false},
    };
    const int entered = VYMoviesEnterCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = OpenPreview(kVYMoviePreviewSubType);
        ASSERT_NE(ci, nullptr);
        Handle data = nullptr;
        OSType type = kVYPreviewAliasType;
        if (c.asHandle) {
            Movie m = nullptr;
            ASSERT_EQ(VYNewMovieFromPath(&m, c.path.c_str(), 0), kErrNone);
            data = NewHandle(0);
            ASSERT_EQ(PutMovieIntoHandle(m, data), kErrNone);
            DisposeMovie(m);
            type = FourCC("moov");
        } else {
            const FSSpec spec = SpecOf(c.path);
            ASSERT_EQ(NewAliasMinimal(&spec, &data), kErrNone);
        }
        CurrentWorld world(200, 200);
        const Rect target{10, 10, 190, 190};
        EXPECT_EQ(PreviewShowData(ci, type, data, &target), kErrNone);
        const MoviePreviewState state = MoviePreviewGetState(ci);
        EXPECT_TRUE(state.moviesEntered);
        EXPECT_EQ(state.movie != nullptr, c.shown);
        EXPECT_EQ(state.controller != nullptr, c.shown);
        if (state.movie && state.controller) {
            EXPECT_DOUBLE_EQ(static_cast<double>(GetMovieDuration(state.movie)) / GetMovieTimeScale(state.movie), c.seconds);
            EXPECT_EQ(GetMoviePreviewMode(state.movie) != 0, c.previewMode);
            // Time 0, which preview mode holds to its segment's start.
            EXPECT_EQ(GetMovieTime(state.movie, nullptr), c.previewMode ? 2 * GetMovieTimeScale(state.movie) : 0);
            EXPECT_EQ(MCGetVisible(state.controller), 1);
            SInt32 flags = 0;
            MCDoAction(state.controller, kMCActionGetFlags, &flags);
            EXPECT_EQ(flags & 0x42, 0x42);
        }
        // Shown again on the same instance: the first movie and controller go (the leak checker
        // of the sanitizer tree sees the rest).
        if (c.shown) {
            EXPECT_EQ(PreviewShowData(ci, type, data, &target), kErrNone);
            EXPECT_NE(MoviePreviewGetState(ci).movie, nullptr);
        }
        DisposeHandle(data);
        CloseComponent(ci);
        EXPECT_EQ(VYMoviesEnterCount(), entered);  // Close left the toolbox it entered
    }
    ComponentInstance ci = OpenPreview(kVYMoviePreviewSubType);
    const Rect target{0, 0, 10, 10};
    Handle h = NewHandle(4);
    EXPECT_EQ(PreviewShowData(ci, FourCC("PICT"), h, &target), kErrParam);
    EXPECT_EQ(PreviewShowData(ci, kVYPreviewAliasType, nullptr, &target), kErrParam);
    DisposeHandle(h);
    CloseComponent(ci);
}

TEST_F(MoviePreviews, EventsReachTheController) {
    ComponentInstance ci = OpenPreview(kVYMoviePreviewSubType);
    ASSERT_NE(ci, nullptr);
    // No controller yet: 0, and the flag as it was.
    EventRecord click{};
    click.what = kMouseDown;
    Boolean handled = 7;
    EXPECT_EQ(PreviewEvent(ci, &click, &handled), kErrNone);
    EXPECT_EQ(handled, 7);
    const FSSpec spec = SpecOf(plain_);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
    CurrentWorld world(200, 200);
    const Rect target{0, 0, 150, 160};
    ASSERT_EQ(PreviewShowData(ci, kVYPreviewAliasType, alias, &target), kErrNone);
    ComponentInstance mc = MoviePreviewGetState(ci).controller;
    ASSERT_NE(mc, nullptr);
    // A key the controller takes (space, once its keys are on) is the controller's. (A click needs a
    // window under it, which an offscreen world is not.)
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    EventRecord space{};
    space.what = kKeyDown;
    space.message = 0x20 | (0x31u << 8);
    handled = false;
    EXPECT_EQ(PreviewEvent(ci, &space, &handled), kErrNone);
    EXPECT_TRUE(handled);
    // An event it does not take leaves the flag false and gives it idle time.
    EventRecord other{};
    other.what = kUpdateEvt;
    handled = true;
    EXPECT_EQ(PreviewEvent(ci, &other, &handled), kErrNone);
    EXPECT_EQ(handled, MCIsPlayerEvent(mc, &other) != 0);
    DisposeHandle(alias);
    CloseComponent(ci);
}

TEST_F(MoviePreviews, MadePostersAndReferences) {
    REQUIRE_OR_SKIP(ProgramOnPath("convert") && ProgramOnPath("identify"), "no ImageMagick on the PATH");
    // The poster (time 2 s here) against ffmpeg's frame there, scaled by ImageMagick's point filter.
    const std::string posterAt2 = Variant("poster", [](Movie m) { SetMoviePosterTime(m, 2 * GetMovieTimeScale(m)); });
    const std::string preview = Variant("preview", [](Movie m) { SetMoviePreviewTime(m, 0, GetMovieTimeScale(m)); });
    const std::string sound = dir_.Join("sound.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s16le " + ShellQuoted(sound)).status, 0);
    ComponentInstance ci = OpenPreview(kVYMoviePreviewSubType);
    ASSERT_NE(ci, nullptr);
    const struct {
        const char* name;
        std::string path;
        VYStatus status;
        bool picture;
        double seconds;
    } cases[] = {
        {"poster at 0", plain_, kErrNone, true, 0},
        {"poster at 2 s", posterAt2, kErrNone, true, 2},
        {"a preview segment", preview, kErrParam, false, 0},
        {"no poster (sound alone)", sound, kErrNone, false, 0},
    };
    const int entered = VYMoviesEnterCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FSSpec spec = SpecOf(c.path);
        OSType type = 0;
        Handle made = reinterpret_cast<Handle>(1);
        ASSERT_EQ(PreviewMakePreview(ci, &type, &made, &spec, nullptr), c.status);
        EXPECT_EQ(VYMoviesEnterCount(), entered);
        if (c.status) continue;
        EXPECT_EQ(type, kVYPreviewPictureType);
        EXPECT_EQ(made != nullptr, c.picture);
        if (!made) continue;
        std::string file(512, '\0');
        file.append(*made, static_cast<size_t>(GetHandleSize(made)));
        DisposeHandle(made);
        const std::string out = dir_.Join("poster.pict");
        ASSERT_TRUE(WriteFileBytes(out, file));
        int w = 0, h = 0;
        const std::string ours = ReadPictThroughImageMagick(out, &w, &h);
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 60);
        const std::string frame = dir_.Join("frame.png");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -ss " + std::to_string(c.seconds) + " -i " + ShellQuoted(c.path) +
                             " -frames:v 1 " + ShellQuoted(frame))
                      .status,
                  0);
        EXPECT_TRUE(ours == NearestScaled(frame, 80, 60));
    }
    // The reference: the movie is in the file's data (resource ID -1), the type 'moov'.
    const FSSpec spec = SpecOf(plain_);
    OSType type = 0;
    SInt16 id = 5;
    EXPECT_EQ(PreviewMakePreviewReference(ci, &type, &id, &spec), kErrNone);
    EXPECT_EQ(type, FourCC("moov"));
    EXPECT_EQ(id, -1);
    CloseComponent(ci);
    if (!VistrelToolPath().empty()) {
        EXPECT_EQ(RunVistrel("preview " + ShellQuoted(plain_) + " --make --reference").out, "'moov' -1\n");
    }
}

// ---- The tool ----

TEST_F(Previews, ToolShowsAndMakes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("convert") && ProgramOnPath("identify"), "no ImageMagick on the PATH");
    const std::string src = dir_.Join("red.pict");
    ASSERT_EQ(RunCommand("convert -size 40x20 xc:red pict:" + ShellQuoted(src)).status, 0);
    // Shown into 100 x 100: smaller, so centred at its size, the rest white.
    const std::string png = dir_.Join("shown.png");
    ASSERT_EQ(RunVistrel("preview " + ShellQuoted(src) + " --show --rect 100x100 --png " + ShellQuoted(png)).status, 0)
        << "vistrel preview";
    const ToolRun box = RunCommand("convert " + ShellQuoted(png) + " -fuzz 1% -trim -format '%w %h %X %Y' info:");
    EXPECT_EQ(box.out, "40 20 +30 +40");
    // Made: a picture file ImageMagick reads at the thumbnail's size (80 x 40: never enlarged past
    // the box, 40 x 20 stays).
    const std::string made = dir_.Join("made.pict");
    ASSERT_EQ(RunVistrel("preview " + ShellQuoted(src) + " --make --out " + ShellQuoted(made)).status, 0);
    EXPECT_EQ(RunCommand("identify -format '%w %h' pct:" + ShellQuoted(made)).out, "40 20");
    // A file no preview takes fails in words.
    const std::string text = dir_.Join("plain.txt");
    ASSERT_TRUE(WriteFileBytes(text, "not an image"));
    const ToolRun refused = RunVistrel("preview " + ShellQuoted(text) + " --make --out " + ShellQuoted(made + "2"), true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("vistrel preview"), std::string::npos);
}

// ---- The dispatch tables ----

TEST_F(Previews, DispatchTables) {
    const struct {
        const char* name;
        OSType subType;
        SInt32 version;
        bool show, make, reference, event;
    } components[] = {
        {"picture", kVYPicturePreviewSubType, static_cast<SInt32>(kVYPicturePreviewVersion), true, true, false, false},
        {"PICS", kVYPICSPreviewSubType, static_cast<SInt32>(kVYPICSPreviewVersion), true, false, false, false},
        {"image file", FourCC("JPEG"), static_cast<SInt32>(kVYImagePreviewVersion), false, true, false, false},
        {"image file (Targa)", FourCC("TPIC"), static_cast<SInt32>(kVYImagePreviewVersion), false, true, false, false},
        {"movie", kVYMoviePreviewSubType, static_cast<SInt32>(kVYMoviePreviewVersion), true, true, true, true},
        {"QCP", FourCC("QCP "), 0, true, false, false, true},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = OpenPreview(c.subType);
        ASSERT_NE(ci, nullptr);
        if (c.version) {
            EXPECT_EQ(GetComponentVersion(ci), c.version);
        }
        EXPECT_EQ(CallComponentCanDo(ci, kPreviewShowDataSelect), c.show ? 1 : 0);
        EXPECT_EQ(CallComponentCanDo(ci, kPreviewMakePreviewSelect), c.make ? 1 : 0);
        EXPECT_EQ(CallComponentCanDo(ci, kPreviewMakePreviewReferenceSelect), c.reference ? 1 : 0);
        EXPECT_EQ(CallComponentCanDo(ci, kPreviewEventSelect), c.event ? 1 : 0);
        EXPECT_EQ(CallComponentCanDo(ci, kComponentVersionSelect), 1);
        for (SInt16 s : {SInt16{5}, SInt16{0x100}, SInt16{-7}, kComponentTargetSelect}) {
            EXPECT_EQ(CallComponentCanDo(ci, s), 0) << s;
            EXPECT_EQ(CallComponent(ci, s), kErrBadComponentSelector) << s;
        }
        if (!c.make) {
            OSType t = 0;
            Handle h = nullptr;
            EXPECT_EQ(PreviewMakePreview(ci, &t, &h, nullptr, nullptr), kErrBadComponentSelector);
        }
        CloseComponent(ci);
    }
}

}  // namespace
