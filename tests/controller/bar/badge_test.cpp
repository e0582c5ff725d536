// The badge: the colour icon of the controller's resources plotted through its mask where the
// movie region puts it (6 pixels in from the lower-left corner), equal to the artwork the script
// drew (badge.pam, its mask as alpha) pixel for pixel; its region is the mask there, and the
// controller clip limits both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::OpenStandardController;

struct RGBA {
    UInt8 r, g, b, a;
};

// A 'P7' RGB_ALPHA file as the artwork script writes it.
std::vector<RGBA> ReadPAM(const std::string& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    std::string word;
    *w = *h = 0;
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH") in >> *w;
        if (word == "HEIGHT") in >> *h;
    }
    in.get();
    std::vector<RGBA> px(static_cast<size_t>(*w) * *h);
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size() * 4));
    if (!in) px.clear();
    return px;
}

UInt32 PortRGB(GWorldPtr world, int x, int y) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const auto* p = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
    return UInt32{p[1]} << 16 | UInt32{p[2]} << 8 | p[3];
}

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

const std::string kBadgePAM = std::string(VISTREL_TEST_DATA) + "/../../controller/resources/badge.pam";

class Badge : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        badge = ReadPAM(kBadgePAM, &bw, &bh);
        ASSERT_EQ(32, bw);
        ASSERT_EQ(32, bh);
        ASSERT_EQ(1024u, badge.size());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
        const Rect bounds{0, 0, 100, 100};
        ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(port, nullptr);
    }
    void TearDown() override {
        SetGWorld(savedPort, savedDevice);
        CloseComponent(mc);
        DisposeGWorld(port);
    }
    // The port shows the badge at (left, top) where the mask lets it through and `clipRight`
    // allows, white elsewhere.
    void ExpectBadgeAt(int left, int top, int clipRight = 100) {
        int differ = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                UInt32 want = 0xFFFFFF;
                const int bx = x - left, by = y - top;
                if (bx >= 0 && bx < 32 && by >= 0 && by < 32 && x < clipRight) {
                    const RGBA& p = badge[static_cast<size_t>(by) * 32 + bx];
                    if (p.a) want = UInt32{p.r} << 16 | UInt32{p.g} << 8 | p.b;
                }
                if (PortRGB(port, x, y) != want && ++differ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << PortRGB(port, x, y) << " not "
                                  << want;
            }
        EXPECT_EQ(0, differ);
    }
    bool Masked(int bx, int by) const { return badge[static_cast<size_t>(by) * 32 + bx].a != 0; }

    std::vector<RGBA> badge;
    int bw = 0, bh = 0;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr port = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

TEST_F(Badge, DrawnSixPixelsInFromTheLowerLeftWithItsMaskAsRegion) {
    RgnHandle movie = NewRgn();
    SetRectRgn(movie, 10, 5, 90, 95);  // left, top, right, bottom
    RgnHandle rgn = nullptr;
    ASSERT_EQ(kErrNone, MCDrawBadge(mc, movie, &rgn));
    ASSERT_NE(nullptr, rgn);
    ExpectBadgeAt(16, 57);
    // The region holds exactly the mask's pixels at that place.
    int differ = 0;
    for (int by = 0; by < 32; ++by)
        for (int bx = 0; bx < 32; ++bx)
            differ += PtInRgn(Point{static_cast<SInt16>(57 + by), static_cast<SInt16>(16 + bx)}, rgn) != Masked(bx, by);
    EXPECT_EQ(0, differ);
    Rect b{};
    GetRegionBounds(rgn, &b);
    const Rect want{57, 16, 89, 48};
    EXPECT_TRUE(EqualRect(&want, &b));
    DisposeRgn(rgn);
    // Without asking for the region.
    EXPECT_EQ(kErrNone, MCDrawBadge(mc, movie, nullptr));
    DisposeRgn(movie);
}

TEST_F(Badge, TheControllerClipLimitsTheDrawing) {
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 30, 100);
    ASSERT_EQ(kErrNone, MCSetClip(mc, clip, nullptr));
    DisposeRgn(clip);
    RgnHandle movie = NewRgn();
    SetRectRgn(movie, 10, 5, 90, 95);
    ASSERT_EQ(kErrNone, MCDrawBadge(mc, movie, nullptr));
    ExpectBadgeAt(16, 57, 30);
    DisposeRgn(movie);
}

TEST_F(Badge, WithoutAMovieRegionNothingIsDrawn) {
    RgnHandle rgn = reinterpret_cast<RgnHandle>(1);
    EXPECT_EQ(kErrNone, MCDrawBadge(mc, nullptr, &rgn));
    EXPECT_EQ(nullptr, rgn);
    ExpectBadgeAt(-100, -100);
}

TEST_F(Badge, RegionFollowsTheBadgeRectangleAndTheMovieDrawShowsItWhileEngaged) {
    r->partRects[kBarPartBadge] = Rect{40, 20, 72, 52};
    RgnHandle rgn = getBadgeRgn(r);
    ASSERT_NE(nullptr, rgn);
    const Rect place{40, 20, 72, 52};
    EXPECT_TRUE(EqualRect(&place, &r->badgeBounds));
    EXPECT_TRUE(PtInRgn(Point{56, 36}, rgn));
    EXPECT_FALSE(PtInRgn(Point{40, 20}, rgn));  // the rounded corner is masked off
    DisposeRgn(rgn);
    // Not engaged: the movie's drawing leaves the badge out; engaged: it is plotted there.
    r->moviePort = port;
    ASSERT_EQ(kErrNone, MCDraw(mc, port));
    ExpectBadgeAt(-100, -100);
    r->stateFlags |= kStateBadgeEngaged;
    ASSERT_EQ(kErrNone, MCDraw(mc, port));
    ExpectBadgeAt(20, 40);
}

}  // namespace

namespace {

// The badge over a movie's frame (an uncompressed ffmpeg movie drawn into the port) against
// ImageMagick's composition of the badge's artwork over ffmpeg's decoding of the same frame, 6
// pixels in from the movie's lower-left corner: equal pixel for pixel.
TEST(BadgeOverAMovie, EqualsTheReferenceComposition) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    vistrel::test::RgbaImage want;
    ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/badge/badge_over_movie.png"), &want));
    ASSERT_EQ(96, want.width);
    ASSERT_EQ(64, want.height);
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/controller/badge/movie.mov").c_str(), 0));
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 64, 96};
    ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(port, nullptr);
    SetMovieGWorld(movie, port, nullptr);
    SetMovieBox(movie, &bounds);
    UpdateMovie(movie);
    MoviesTask(movie, 0);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
    RgnHandle movieRgn = NewRgn();
    RectRgn(movieRgn, &bounds);
    ASSERT_EQ(kErrNone, MCDrawBadge(mc, movieRgn, nullptr));
    DisposeRgn(movieRgn);
    int differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const UInt8* w = &want.rgba[(static_cast<size_t>(y) * 96 + x) * 4];
            const UInt32 expect = UInt32{w[0]} << 16 | UInt32{w[1]} << 8 | w[2];
            if (PortRGB(port, x, y) != expect && ++differ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << PortRGB(port, x, y) << " not "
                              << expect;
        }
    EXPECT_EQ(0, differ);
    SetGWorld(savedPort, savedDevice);
    CloseComponent(mc);
    DisposeMovie(movie);
    DisposeGWorld(port);
}

}  // namespace
