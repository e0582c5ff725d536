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

// A movie of two video tracks made by ffmpeg from `inputs` (its input options, two streams), then the
// second track placed at (16, 8) in front through the movie toolbox, with straight alpha when asked.
void MakePictureInPicture(const std::string& path, const std::string& inputs, bool straightAlpha) {
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y " + inputs + " -map 0:v -map 1:v -c:v png " +
                   (straightAlpha ? "-pix_fmt argb " : "-pix_fmt rgb24 ") + ShellQuoted(path));
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    ASSERT_EQ(GetMovieTrackCount(movie), 2);
    Track inset = GetMovieIndTrack(movie, 2);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, Long2Fix(16), Long2Fix(8));
    SetTrackMatrix(inset, &m);
    SetTrackLayer(inset, -1);
    SetTrackEnabled(inset, true);  // ffmpeg leaves the second track of a kind disabled
    if (straightAlpha) {
        const RGBColor op{0, 0, 0};
        ASSERT_EQ(MediaSetGraphicsMode(GetMediaHandler(GetTrackMedia(inset)), 256, &op), kErrNone);
    }
    ASSERT_EQ(VYPutMovieIntoFile(movie, path.c_str()), kErrNone);
    DisposeMovie(movie);
}

// The two fixtures as the two 'png ' tracks of one movie (three frames each at 10 fps).
void MakePictureInPicture(const std::string& path) {
    MakePictureInPicture(path,
                         "-f rawvideo -pix_fmt argb -s 96x64 -r 10 -stream_loop 2 -i " +
                             ShellQuoted(kVisualData + "comp_bg_96x64_argb.raw") +
                             " -f rawvideo -pix_fmt argb -s 64x48 -r 10 -stream_loop 2 -i " +
                             ShellQuoted(kVisualData + "comp_fg_64x48_argb.raw"),
                         true);
}

// The largest difference of a channel between a PNG the tool wrote and an ARGB frame, and where.
int WorstDifference(const std::string& png, const uint8_t* argb, int width, int height, size_t* worstAt) {
    vistrel::test::RgbaImage image;
    std::string error;
    if (!vistrel::test::ReadPng(png, &image, &error) || image.width != width || image.height != height) {
        ADD_FAILURE() << png << ": " << error;
        return 256;
    }
    int worst = 0;
    for (size_t p = 0; p < size_t(width) * size_t(height); ++p)
        for (int k = 0; k < 4; ++k) {
            // RGBA against ARGB.
            const int d = std::abs(image.rgba[p * 4 + size_t(k)] - argb[p * 4 + size_t((k + 1) % 4)]);
            if (d > worst) {
                worst = d;
                *worstAt = p;
            }
        }
    return worst;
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
        size_t worstAt = 0;
        const int worst = WorstDifference(dir.path() + name, overlay.data(), 96, 64, &worstAt);
        EXPECT_LE(worst, 2) << "pixel " << worstAt % 96 << ", " << worstAt / 96;
    }
}

// Two tracks whose every frame differs: each step's composite holds both tracks' frames of that time (the
// tool waits for each track's frame, not only the first's), as ffmpeg's overlay of the two streams, run
// after run.
TEST(PlayCompositedTool, EachStepWaitsForEveryTracksFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.Join("patterns.mov");
    const std::string inputs =
        "-f lavfi -i testsrc=size=96x64:rate=10:duration=1.4 -f lavfi -i testsrc2=size=64x48:rate=10:duration=1.4";
    ASSERT_NO_FATAL_FAILURE(MakePictureInPicture(movie, inputs, false));
    const std::string overlayPath = dir.Join("overlay.raw");
    const ToolRun reference =
        RunCommand("ffmpeg -v error -nostdin " + inputs +
                   " -filter_complex '[0:v][1:v]overlay=16:8:format=rgb,format=argb' -f rawvideo " +
                   ShellQuoted(overlayPath));
    ASSERT_EQ(reference.status, 0) << reference.out;
    const std::vector<uint8_t> overlay = ReadBinaryFile(overlayPath);
    constexpr size_t kFrameBytes = 96 * 64 * 4;
    ASSERT_EQ(overlay.size(), 14 * kFrameBytes);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string pngs = dir.Join("run" + std::to_string(run));
        ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(pngs)).status, 0);
        const ToolRun play = RunVistrel("play " + ShellQuoted(movie) + " --visual-context --png " + ShellQuoted(pngs));
        ASSERT_EQ(play.status, 0) << play.out;
        for (int i = 1; i <= 14; ++i) {
            SCOPED_TRACE(i);
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04d.png", i);
            size_t worstAt = 0;
            EXPECT_LE(WorstDifference(pngs + name, overlay.data() + (i - 1) * kFrameBytes, 96, 64, &worstAt), 2)
                << "pixel " << worstAt % 96 << ", " << worstAt / 96;
        }
    }
}

}  // namespace
