// Sprite actions through a standard controller on a sprite track of the sprite media handler: each
// action's effect read back from the handler's own sprite properties (matrix, image index,
// visibility, layer, hit-testability), the moves, scales, rotations and distortions of affine and
// perspective matrices, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "controller/wired/actions/sprite_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "tests/media/sprite/sprite_track_fixture.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

WAtom Fix(SInt32 index, double v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(X2Fix(v))), index);
}
WAtom Short(SInt32 index, SInt16 v) {
    return WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(v)), index);
}
WAtom Bool(SInt32 index, bool v) {
    return WLeaf(FourCC("parm"), {static_cast<uint8_t>(v)}, index);
}
WAtom Flags(SInt32 index, UInt32 f) {
    return WLeaf(FourCC("flag"), WBE32(f), index);
}

class SpriteActions : public sprite_test::SpriteKeyTrack {
  protected:
    void SetUp() override {
        SpriteKeyTrack::SetUp();
        if (HasFatalFailure()) return;
        AddSprite(1, 1);
        AddSprite(2, 2);
        handler = Finish();
        // A second track that is not a sprite track.
        Track other = NewMovieTrack(movie_, Long2Fix(80), Long2Fix(60), 0);
        ASSERT_NE(nullptr, NewTrackMedia(other, FourCC("vide"), 600, nullptr, 0));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie_, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // The controller gave the movie its own world: the sprites are made again in ours.
        ASSERT_EQ(kErrNone, MediaSetGWorld(handler, destination_, nullptr));
        SInt32 out = 0;
        ASSERT_EQ(kErrNone, MediaIdle(handler, 0, 0, &out, nullptr));
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        SpriteKeyTrack::TearDown();
    }
    VYStatus Run(SInt32 code, std::vector<WAtom> parms, SInt32 trackIndex = 1, SInt32 sprite = 1) {
        std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
        for (WAtom& p : parms) kids.push_back(std::move(p));
        kids.push_back(WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(static_cast<uint32_t>(trackIndex))),
                                              WLeaf(FourCC("spid"), WBE32(static_cast<uint32_t>(sprite)))}));
        VYAtomContainer c = WBuild({WNode(FourCC("actn"), std::move(kids))});
        const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
        VYDisposeAtomContainer(c);
        return err;
    }
    MatrixRecord Matrix(SInt32 id = 1) {
        MatrixRecord m{};
        EXPECT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler, id, 1, &m));
        return m;
    }
    void SetMatrix(MatrixRecord m, SInt32 id = 1) {
        ASSERT_EQ(kErrNone, SpriteMediaSetSpriteProperty(handler, id, 1, &m));
    }
    SInt32 Small(SInt32 property, SInt32 id = 1) {
        SInt32 v = 0;
        EXPECT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler, id, property, &v));
        return property == 5 || property == 100 ? static_cast<SInt16>(v) : (v & 0xFF);
    }

    ComponentInstance handler = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

MatrixRecord Translated(double x, double y) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    m.matrix[2][0] = X2Fix(x);
    m.matrix[2][1] = X2Fix(y);
    return m;
}

// Where the matrix puts a point of the sprite, after the perspective divide.
void Apply(const MatrixRecord& m, double x, double y, double* ox, double* oy) {
    const double X = x * Fix2X(m.matrix[0][0]) + y * Fix2X(m.matrix[1][0]) + Fix2X(m.matrix[2][0]);
    const double Y = x * Fix2X(m.matrix[0][1]) + y * Fix2X(m.matrix[1][1]) + Fix2X(m.matrix[2][1]);
    const double W = x * Frac2X(m.matrix[0][2]) + y * Frac2X(m.matrix[1][2]) + Frac2X(m.matrix[2][2]);
    *ox = X / W;
    *oy = Y / W;
}

TEST_F(SpriteActions, MovesScalesRotationsAndDistortions) {
    struct Case {
        const char* what;
        MatrixRecord start;
        SInt32 code;
        std::vector<WAtom> parms;
        // Points of the sprite and where they must land (within a 16.16 unit, or 1/1000 in perspective).
        std::vector<std::array<double, 4>> lands;
    };
    MatrixRecord perspective = Translated(30, 20);
    perspective.matrix[0][2] = X2Frac(0.01);  // x bends toward the eye
    ASSERT_EQ(6, GetMatrixType(&perspective));
    const std::vector<Case> cases = {
        {"translate by", Translated(5, 5), 0xC08, {Fix(1, 3), Fix(2, 4), Bool(3, false)}, {{0, 0, 8, 9}, {1, 1, 9, 10}}},
        {"translate to", Translated(5, 5), 0xC08, {Fix(1, 100), Fix(2, 50), Bool(3, true)}, {{0, 0, 100, 50}}},
        {"scale about the origin", Translated(100, 50), 0xC09, {Fix(1, 2), Fix(2, 2)}, {{0, 0, 100, 50}, {1, 2, 102, 54}}},
        {"rotate about the origin", Translated(100, 50), 0xC0A, {Fix(1, 90)}, {{0, 0, 100, 50}, {1, 0, 100, 51}}},
        {"perspective translate to", perspective, 0xC08, {Fix(1, 100), Fix(2, 50), Bool(3, true)}, {{0, 0, 100, 50}}},
        // Image 1 is 4 x 4 with its registration point at (0, 0).
        {"identity distort", Translated(5, 5), 0xC0B,
         {Fix(1, 0), Fix(2, 0), Fix(3, 4), Fix(4, 0), Fix(5, 4), Fix(6, 4), Fix(7, 0), Fix(8, 4)},
         {{0, 0, 0, 0}, {4, 4, 4, 4}}},
        {"quad distort", Translated(5, 5), 0xC0B,
         {Fix(1, 10), Fix(2, 10), Fix(3, 30), Fix(4, 12), Fix(5, 28), Fix(6, 40), Fix(7, 8), Fix(8, 30)},
         {{0, 0, 10, 10}, {4, 0, 30, 12}, {4, 4, 28, 40}, {0, 4, 8, 30}}},
    };
    for (const Case& c : cases) {
        SetMatrix(c.start);
        ASSERT_EQ(kErrNone, Run(c.code, c.parms)) << c.what;
        const MatrixRecord m = Matrix();
        for (const auto& l : c.lands) {
            double x = 0, y = 0;
            Apply(m, l[0], l[1], &x, &y);
            EXPECT_NEAR(l[2], x, 1.0 / 65536 * 4) << c.what << " (" << l[0] << ", " << l[1] << ")";
            EXPECT_NEAR(l[3], y, 1.0 / 65536 * 4) << c.what << " (" << l[0] << ", " << l[1] << ")";
        }
    }
    // The identity distort gives the identity itself.
    SetMatrix(Translated(5, 5));
    ASSERT_EQ(kErrNone, Run(0xC0B, {Fix(1, 0), Fix(2, 0), Fix(3, 4), Fix(4, 0), Fix(5, 4), Fix(6, 4), Fix(7, 0),
                                    Fix(8, 4)}));
    EXPECT_EQ(0, GetMatrixType(&(const MatrixRecord&)Matrix()));
    // Corners that make no quadrilateral leave the matrix alone.
    SetMatrix(Translated(5, 5));
    EXPECT_NE(kErrNone, Run(0xC0B, {Fix(1, 1), Fix(2, 1), Fix(3, 1), Fix(4, 1), Fix(5, 1), Fix(6, 1), Fix(7, 1),
                                    Fix(8, 1)}));
    EXPECT_EQ(X2Fix(5), Matrix().matrix[2][0]);
}

TEST_F(SpriteActions, PropertiesByTheTable) {
    struct Case {
        const char* what;
        SInt32 code;
        std::vector<WAtom> parms;
        SInt32 property;
        SInt32 expected;
    };
    const std::vector<Case> cases = {
        {"image above the count", 0xC01, {Short(1, 5)}, 100, 2},
        // 0 passes the bounds (0 to the count); the handler keeps a sprite's image for index 0.
        {"image 0 passes", 0xC01, {Short(1, 0)}, 100, 2},
        {"image 1", 0xC01, {Short(1, 1)}, 100, 1},
        {"visibility toggles off", 0xC02, {Flags(1, 8)}, 4, 0},
        {"and on", 0xC02, {Flags(1, 8)}, 4, 1},
        {"layer", 0xC03, {Short(1, -7)}, 5, -7},
        {"layer relative", 0xC03, {Short(1, 3), Flags(1, 2)}, 5, -4},
        {"hit-testable toggles", 0xC16, {Flags(1, 8)}, 9, -1},
    };
    for (const Case& c : cases) {
        const SInt32 before = Small(c.property);
        ASSERT_EQ(kErrNone, Run(c.code, c.parms)) << c.what;
        const SInt32 want = c.expected == -1 ? !before : c.expected;
        EXPECT_EQ(want, Small(c.property)) << c.what;
    }
    // The graphics mode record, colours bounded.
    ASSERT_EQ(kErrNone, Run(0xC04, {WLeaf(FourCC("parm"), {0, 0, 0, 36, 0x12, 0x34, 0xFF, 0xFF, 0, 1}, 1)}));
    WiredGraphicsMode g{};
    ASSERT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler, 1, 6, &g));
    EXPECT_EQ(36, g.mode);
    EXPECT_EQ(0x1234, g.red);
    EXPECT_EQ(0xFFFF, g.green);
    EXPECT_EQ(1, g.blue);
    // Hit tests answer 0 whatever they find.
    EXPECT_EQ(kErrNone, Run(0xC06, {}));
    EXPECT_EQ(kErrNone, Run(0xC07, {WLeaf(FourCC("parm"), {0, 1, 0, 1}, 1)}));
}

TEST_F(SpriteActions, Refusals) {
    // A sprite action aimed at a track that is not a sprite track.
    EXPECT_EQ(kErrMediaTypesDontMatch, Run(0xC02, {Short(1, 0)}, 2));
    // Codes of the band that are no sprite actions.
    for (SInt32 code : {0xC0C, 0xC15, 0x80A})
        EXPECT_EQ(kErrParam, Run(code, {})) << code;
    // A missing parameter: the fetch's status, the matrix unchanged.
    SetMatrix(Translated(5, 5));
    EXPECT_NE(kErrNone, Run(0xC08, {Fix(1, 3)}));
    EXPECT_EQ(X2Fix(5), Matrix().matrix[2][0]);
}

// ---- Sprite track actions ----------------------------------------------------------------

WAtom Long32(SInt32 index, SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), index);
}
WAtom Text(SInt32 index, const std::string& t) {
    return WLeaf(FourCC("parm"), std::vector<uint8_t>(t.begin(), t.end()), index);
}

class SpriteTrackActions : public SpriteActions {
  protected:
    std::string VariableText(SInt32 id) {
        Handle h = nullptr;
        if (SpriteMediaGetActionVariableAsString(handler, id, &h) != kErrNone || !h) return "<none>";
        std::string s(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
        DisposeHandle(h);
        return s;
    }
};

TEST_F(SpriteTrackActions, VariablesSpritesImagesAndTheHitTestMode) {
    ASSERT_EQ(kErrNone, Run(0x1C00, {Long32(1, 5), WLeaf(FourCC("parm"), WFloat(2.5f), 2)}));
    float v = 0;
    ASSERT_EQ(kErrNone, SpriteMediaGetActionVariable(handler, 5, &v));
    EXPECT_EQ(2.5f, v);
    ASSERT_EQ(kErrNone, Run(0x1C03, {Long32(1, 1), Text(2, "abc")}));
    ASSERT_EQ(kErrNone, Run(0x1C03, {Long32(1, 2), Text(2, "de")}));
    struct Case {
        SInt32 a, b, dest;
        std::string text;
    } cases[] = {
        {1, 2, 3, "abcde"},
        {1, 99, 4, "abc"},  // a variable without text gives empty text
        {99, 2, 5, "de"},
        {3, 3, 6, "abcdeabcde"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kErrNone, Run(0x1C04, {Long32(1, c.a), Long32(2, c.b), Long32(3, c.dest)}));
        EXPECT_EQ(c.text, VariableText(c.dest));
    }
    // The movie's URL and its folder (without the last "/").
    ASSERT_EQ(kErrNone, Run(0x1C05, {Long32(1, 10)}));
    ASSERT_EQ(kErrNone, Run(0x1C06, {Long32(1, 11)}));
    const std::string url = VariableText(10);
    EXPECT_EQ("file://", url.substr(0, 7));
    EXPECT_EQ("/actions.mov", url.substr(url.size() - 12));
    EXPECT_EQ(url.substr(0, url.size() - 12), VariableText(11));
    // A sprite made at run time and disposed; an image disposed.
    SInt16 count = 0;
    std::vector<uint8_t> identity;
    for (int i = 0; i < 9; ++i) {
        const auto w = WBE32(i % 4 == 0 ? (i == 8 ? 0x40000000u : 0x10000u) : 0u);
        identity.insert(identity.end(), w.begin(), w.end());
    }
    ASSERT_EQ(kErrNone, Run(0x1C01, {Long32(1, 7), Short(2, 2), WLeaf(FourCC("parm"), identity, 3), Short(4, 1),
                                     Short(5, 3), WLeaf(FourCC("parm"), {0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}, 6),
                                     Long32(7, 0)}));
    ASSERT_EQ(kErrNone, SpriteMediaCountSprites(handler, &count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(3, Small(5, 7));  // its layer
    EXPECT_EQ(2, Small(100, 7));
    ASSERT_EQ(kErrNone, Run(0x1C02, {Long32(1, 7)}));
    ASSERT_EQ(kErrNone, SpriteMediaCountSprites(handler, &count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(kErrNone, Run(0x1C0D, {Short(1, 2)}));
    SInt32 mode = 0;
    ASSERT_EQ(kErrNone, SpriteMediaGetSpriteProperty(handler, static_cast<SInt32>(FourCC("Trck")), 108, &mode));
    EXPECT_EQ(2, static_cast<SInt16>(mode));
    // Images of the sample are not run-time images: the handler's refusal comes back, both stay.
    EXPECT_EQ(kErrInvalidImageIndex, Run(0x1C0F, {Short(1, 2)}));
    ASSERT_EQ(kErrNone, SpriteMediaCountImages(handler, &count));
    EXPECT_EQ(2, count);
    // Refusals: a track that is not a sprite track, codes that are no sprite track actions.
    EXPECT_EQ(kErrMediaTypesDontMatch, Run(0x1C00, {Long32(1, 5), WLeaf(FourCC("parm"), WFloat(1), 2)}, 2));
    EXPECT_EQ(kErrParam, Run(0x1C07, {}));
    EXPECT_NE(kErrNone, Run(0x1C03, {Long32(1, 1)}));  // no text: the fetch's status, nothing set
    EXPECT_EQ("abc", VariableText(1));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Base64(const std::vector<uint8_t>& b) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < b.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

// An image from a "data:" URL (0x1C0E): the URL's handler reads only synchronously, so the image's
// data is read at once, and its pixels (decompressed from the data the table holds) are ffmpeg's
// decoding of the same PNG.
TEST_F(SpriteTrackActions, ADataURLImageArrivesWithItsPixels) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string png = TestDataPath("/sprites/c.png");
    const ToolRun ffmpeg = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(0, ffmpeg.status);
    const std::vector<uint8_t> bytes = FileBytes(png);
    const int width = static_cast<int>(LoadBE32(bytes.data() + 16)), height = static_cast<int>(LoadBE32(bytes.data() + 20));
    ASSERT_EQ(static_cast<size_t>(width * height * 4), ffmpeg.out.size());
    ASSERT_EQ(kErrNone, Run(0x1C0E, {Text(1, "data:image/png;base64," + Base64(bytes)), Long32(2, 40)}));
    SInt16 index = 0;
    ASSERT_EQ(kErrNone, SpriteMediaImageIDToIndex(handler, 40, &index));
    SpriteGlobals* g = sprite_test::Globals(handler);
    ASSERT_TRUE(g->imageHasData[index]);
    EXPECT_FALSE(g->imageReadPending[index]);
    EXPECT_EQ(nullptr, g->imageDataHandlers[index]);  // the read ended, its handler closed
    ImageDescriptionHandle desc = g->imageDescriptions[index];
    ASSERT_NE(nullptr, desc);
    ImageDescriptionFields f{};
    ASSERT_EQ(kErrNone, GetImageDescriptionFields(desc, &f));
    EXPECT_EQ(FourCC("png "), f.cType);
    ASSERT_EQ(width, f.width);
    ASSERT_EQ(height, f.height);
    // A sprite shows it.
    ASSERT_EQ(kErrNone, SpriteMediaSetSpriteProperty(handler, 1, 100, reinterpret_cast<void*>(intptr_t{index})));
    EXPECT_EQ(index, Small(100, 1));
    const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    GWorldPtr world = nullptr;
    ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    PixMapHandle pm = GetGWorldPixMap(world);
    ASSERT_EQ(kErrNone, DecompressImage(g->imageData[index], desc, pm, nullptr, &bounds, 0, nullptr));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
        pixels.insert(pixels.end(), row, row + width * 4);
    }
    DisposeGWorld(world);
    EXPECT_TRUE(pixels == std::vector<uint8_t>(ffmpeg.out.begin(), ffmpeg.out.end()));
}

// Images from URLs (0x1C0E): a file beside the movie (by a relative URL and by its file URL), which
// the movie's policy lets it use, read through the sprite handler's data references into a run-time
// image whose description is the PNG's own (its header: 40 x 40 as make_images.sh cut it); ID 0
// takes the next free ID. A "data:" URL makes its run-time image entry the same way.
TEST_F(SpriteTrackActions, ImagesFromURLs) {
    const std::vector<uint8_t> png = FileBytes(TestDataPath("/sprites/c.png"));
    ASSERT_GT(png.size(), 24u);
    const UInt32 width = LoadBE32(png.data() + 16), height = LoadBE32(png.data() + 20);
    std::ofstream(dir_.Join("c.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               static_cast<std::streamsize>(png.size()));
    struct Case {
        const char* what;
        std::string url;
        SInt32 wanted;  // 0: the parameter is left out
        SInt32 id;
        bool read;      // whether the test waits for the image's data
    };
    const Case cases[] = {
        {"file beside the movie, ID 30", "c.png", 30, 30, true},
        {"file URL of the movie's folder, no ID", "file://" + dir_.Join("c.png"), 0, 4, true},
        {"data URL, no ID", "data:image/png;base64," + Base64(png), 0, 5, false},
    };
    SInt16 count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WAtom> parms{Text(1, c.url)};
        if (c.wanted) parms.push_back(Long32(2, c.wanted));
        ASSERT_EQ(kErrNone, Run(0x1C0E, std::move(parms)));
        ASSERT_EQ(kErrNone, SpriteMediaCountImages(handler, &count));
        SInt16 index = 0;
        ASSERT_EQ(kErrNone, SpriteMediaImageIDToIndex(handler, c.id, &index));
        EXPECT_EQ(count, index);
        if (!c.read) continue;
        // The read ends within a bounded number of idles (the file handler reads on its own thread).
        Handle d = NewHandle(0);
        VYStatus described = kErrInvalidImageIndex;
        SInt32 out = 0;
        for (int i = 0; i < 400 && described != kErrNone; ++i) {
            ASSERT_EQ(kErrNone, MediaIdle(handler, 0, 0, &out, nullptr));
            described = SpriteMediaGetIndImageDescription(handler, index, reinterpret_cast<ImageDescriptionHandle>(d));
            if (described != kErrNone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(kErrNone, described);
        ASSERT_GE(GetHandleSize(d), 36);
        EXPECT_EQ(FourCC("png "), LoadBE32(reinterpret_cast<const uint8_t*>(*d) + 4));
        EXPECT_EQ(width, LoadBE16(reinterpret_cast<const uint8_t*>(*d) + 32));
        EXPECT_EQ(height, LoadBE16(reinterpret_cast<const uint8_t*>(*d) + 34));
        DisposeHandle(d);
    }
    EXPECT_EQ(5, count);
    // An ID in use is the handler's refusal; no URL is the fetch's; neither adds an image.
    EXPECT_EQ(kErrParam, Run(0x1C0E, {Text(1, "c.png"), Long32(2, 30)}));
    EXPECT_NE(kErrNone, Run(0x1C0E, {}));
    ASSERT_EQ(kErrNone, SpriteMediaCountImages(handler, &count));
    EXPECT_EQ(5, count);
    // A run-time image goes (0x1C0F): the images after it keep their IDs.
    ASSERT_EQ(kErrNone, Run(0x1C0F, {Short(1, 3)}));
    SInt16 index = 0;
    EXPECT_EQ(kErrNone, SpriteMediaImageIDToIndex(handler, 4, &index));
}

// The movie URL actions (0x1C05, 0x1C06) with their movie target (parameter 2): a movie the
// application finds by name (action 70) gives its own URL, a name it does not know gives empty text.
Movie gNamedMovie = nullptr;
Boolean AnswerNamedMovie(ComponentInstance, SInt16 action, void* params, RefConType) {
    if (action != kMCActionGetExternalMovie || !params) return false;
    auto* req = static_cast<WiredExternalMovieRequest*>(params);
    if (req->kind == FourCC("mona") && req->name[0] == 5 && std::memcmp(req->name + 1, "Other", 5) == 0)
        *req->movie = gNamedMovie;
    return true;
}

TEST_F(SpriteTrackActions, MovieURLOfATargetMovie) {
    const std::string path = TestDataPath("/movies/timecode.mov");
    const std::string folder = path.substr(0, path.rfind('/'));
    // A second movie, opened from a file of the test data.
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    ASSERT_EQ(kErrNone, NewMovieFromDataRef(&gNamedMovie, 0, nullptr, ref, FourCC("url ")));
    DisposeHandle(ref);
    MCSetActionFilterWithRefCon(mc, AnswerNamedMovie, 0);
    const auto target = [](const std::string& name) {
        return WNode(FourCC("parm"), {WNode(FourCC("targ"), {WLeaf(FourCC("mona"), WPascal(name))})}, 2);
    };
    ASSERT_EQ(kErrNone, Run(0x1C05, {Long32(1, 20), target("Other")}));
    ASSERT_EQ(kErrNone, Run(0x1C06, {Long32(1, 21), target("Other")}));
    EXPECT_EQ("file://" + path, VariableText(20));
    EXPECT_EQ("file://" + folder, VariableText(21));
    // A name the application does not know: empty text.
    ASSERT_EQ(kErrNone, Run(0x1C03, {Long32(1, 22), Text(2, "before")}));
    ASSERT_EQ(kErrNone, Run(0x1C05, {Long32(1, 22), target("Else")}));
    EXPECT_EQ("", VariableText(22));
    // Without a target: this controller's movie.
    ASSERT_EQ(kErrNone, Run(0x1C05, {Long32(1, 23)}));
    EXPECT_EQ("/actions.mov", VariableText(23).substr(VariableText(23).size() - 12));
    MCSetActionFilterWithRefCon(mc, nullptr, 0);
    DisposeMovie(gNamedMovie);
    gNamedMovie = nullptr;
}

}  // namespace
