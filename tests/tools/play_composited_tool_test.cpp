// `vistrel play --visual-context` over a movie of two video tracks: a picture-in-picture movie made here
// from the compositor's raw ARGB fixtures (tests/data/visual/make_compositor_fixtures.sh), the second
// track moved to (16, 8), put in front and drawn with straight alpha; every image the context hands out
// is ffmpeg's overlay of the same frames at that position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kVisualData = std::string(VISTREL_TEST_DATA "/visual/");

// The two fixtures as the two 'png ' tracks of one movie (three frames each at 10 fps), then the
// second track placed, layered and given straight alpha through the movie toolbox.
void MakePictureInPicture(const std::string& path) {
    const std::string make =
        "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt argb -s 96x64 -r 10 -stream_loop 2 -i " +
        ShellQuoted(kVisualData + "comp_bg_96x64_argb.raw") +
        " -f rawvideo -pix_fmt argb -s 64x48 -r 10 -stream_loop 2 -i " +
        ShellQuoted(kVisualData + "comp_fg_64x48_argb.raw") + " -map 0:v -map 1:v -c:v png -pix_fmt argb " +
        ShellQuoted(path);
    const ToolRun made = RunCommand(make);
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_EQ(VistrelInitialize(), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), noErr);
    ASSERT_EQ(GetMovieTrackCount(movie), 2);
    Track inset = GetMovieIndTrack(movie, 2);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, Long2Fix(16), Long2Fix(8));
    SetTrackMatrix(inset, &m);
    SetTrackLayer(inset, -1);
    SetTrackEnabled(inset, true);  // ffmpeg leaves the second track of a kind disabled
    const RGBColor op{0, 0, 0};
    ASSERT_EQ(MediaSetGraphicsMode(GetMediaHandler(GetTrackMedia(inset)), 256, &op), noErr);
    ASSERT_EQ(VYPutMovieIntoFile(movie, path.c_str()), noErr);
    DisposeMovie(movie);
}

TEST(PlayCompositedTool, TwoTracksPlayAsFfmpegsOverlayOfTheirFrames) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.Join("pip.mov");
    ASSERT_NO_FATAL_FAILURE(MakePictureInPicture(movie));
    const std::vector<uint8_t> overlay = ReadBinaryFile(kVisualData + "comp_overlay_96x64_argb.raw");
    ASSERT_EQ(overlay.size(), 96u * 64 * 4);

    const ToolRun sums = RunVistrel("play " + ShellQuoted(movie) + " --visual-context --framemd5");
    ASSERT_EQ(sums.status, 0) << sums.out;
    int lines = 0;
    for (size_t at = 0; (at = sums.out.find("\n0, ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 3) << sums.out;

    const ToolRun run =
        RunVistrel("play " + ShellQuoted(movie) + " --visual-context --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", i);
        vistrel::test::RgbaImage image;
        std::string error;
        ASSERT_TRUE(vistrel::test::ReadPng(dir.path() + name, &image, &error)) << error;
        ASSERT_EQ(image.width, 96);
        ASSERT_EQ(image.height, 64);
        int worst = 0;
        size_t worstAt = 0;
        for (size_t p = 0; p < 96u * 64; ++p) {
            for (int k = 0; k < 4; ++k) {
                // RGBA against ARGB.
                const int got = image.rgba[p * 4 + size_t(k)], want = overlay[p * 4 + size_t((k + 1) % 4)];
                if (std::abs(got - want) > worst) {
                    worst = std::abs(got - want);
                    worstAt = p;
                }
            }
        }
        EXPECT_LE(worst, 2) << "pixel " << worstAt % 96 << ", " << worstAt / 96;
    }
}

}  // namespace
