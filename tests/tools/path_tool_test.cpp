// `vistrel path`: the SVG fixture drawn at each depth against rsvg-convert (librsvg, which draws with
// cairo) of the same file, both read back by ffmpeg; a document outside the subset refused in one line.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const char* name) {
    return std::string(VISTREL_TEST_DATA "/effects/path/svg/") + name;
}

// The exit status is not passed on, so a failed conversion shows up only as a string of the wrong
// length; callers compare sizes before they hand the bytes to Psnr.
std::string Rgb(const std::string& png) {
    return RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt rgb24 -").out;
}

// Peak signal-to-noise ratio in dB over all bytes, the three colour channels pooled. The loop runs
// to a's length, so b must be at least as long. If every byte is off by 10, the mean square error
// is 100 and the result is 10 * log10(65025 / 100), about 28.1 dB.
double Psnr(const std::string& a, const std::string& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // A plain char may be signed: without the cast through unsigned char, 0xFF could read as
        // -1 and differ from 0 by 1 instead of 255.
        const double d =
            static_cast<unsigned char>(a[i]) - static_cast<double>(static_cast<unsigned char>(b[i]));
        se += d * d;
    }
    // Equal inputs would divide by zero, so they get 99, above every threshold used here.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

TEST(PathTool, DrawsTheSubsetAsRsvgDoes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("rsvg-convert"), "no rsvg-convert on the PATH (librsvg2-bin)");
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const std::string base = "/tmp/path_tool_" + std::to_string(getpid());
    // The white background matters because Rgb drops alpha: unpainted areas must already be white
    // in the reference to compare with the tool's picture.
    ASSERT_EQ(
        RunCommand("rsvg-convert -b white " + ShellQuoted(Fixture("shapes.svg")) + " -o " + base + "_ref.png")
            .status,
        0);
    const std::string want = Rgb(base + "_ref.png");
    // 57600 bytes. This also rules out an empty reference, since Psnr of two empty strings is 99
    // and would pass.
    ASSERT_EQ(want.size(), 160u * 120 * 3);
    struct Case {
        const char* args;
        double psnr;  // measured 26.1, 23.4, 22.2 and 20.9 dB (8 bits: the standard colour table's nearest)
    };
    // Each limit lies 0.9 to 1.4 dB under its measured value, so small drawing differences pass
    // while a clear loss of likeness fails.
    for (const Case& c : {Case{"--no-aa", 25}, Case{"", 22}, Case{"--depth 16", 21}, Case{"--depth 8", 20}}) {
        const std::string png = base + ".png";
        const ToolRun run = RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) +
                                       " --size 160x120 --png " + png + " " + c.args);
        ASSERT_EQ(run.status, 0) << c.args << ": " << run.out;
        EXPECT_EQ(run.out, "size 160 x 120\npaths 6\n");
        const std::string got = Rgb(png);
        ASSERT_EQ(got.size(), want.size()) << c.args;
        // Only the span ends are smoothed, and relative to pixel centres (half a pixel from cairo's area
        // coverage), so smoothing gains nothing over centre sampling against rsvg.
        EXPECT_GE(Psnr(got, want), c.psnr) << c.args;
        // Removed in each round, so a later case cannot be compared against the picture of an
        // earlier one.
        std::remove(png.c_str());
    }
    // A 1-bit world: black where the colours are dark.
    const ToolRun one = RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) +
                                   " --size 160x120 --depth 1 --png " + base + ".png");
    // At this depth only the exit status is checked; no PSNR limit applies.
    EXPECT_EQ(one.status, 0) << one.out;
    std::remove((base + ".png").c_str());
    std::remove((base + "_ref.png").c_str());
}

TEST(PathTool, RefusesWhatLiesOutsideTheSubset) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string png = "/tmp/path_tool_refused_" + std::to_string(getpid()) + ".png";
    const ToolRun run =
        RunVistrel("path " + ShellQuoted(Fixture("outside.svg")) + " --size 40x40 --png " + png, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "vistrel path: " + Fixture("outside.svg") +
                           ": line 4: the path command 'C' is outside the subset: -50 (param)\n");
    // access gives 0 for an existing file, so a nonzero result shows that the refused run left no
    // picture behind.
    EXPECT_NE(access(png.c_str(), F_OK), 0);
    // A zero width must fail even for a drawing that the subset accepts.
    const ToolRun size =
        RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) + " --size 0x40 --png " + png, true);
    EXPECT_NE(size.status, 0);
}

// The fixture as a VectorStream, drawn through the vector path codec by the image compression manager: the
// same thresholds against rsvg as the renderer's own drawing; its movie plays to the codec's frame.
TEST(PathTool, VectorStreamsDrawThroughTheCodecAndPlayAsMovies) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("rsvg-convert"), "no rsvg-convert on the PATH (librsvg2-bin)");
    const std::string base = "/tmp/path_tool_stream_" + std::to_string(getpid());
    ASSERT_EQ(
        RunCommand("rsvg-convert -b white " + ShellQuoted(Fixture("shapes.svg")) + " -o " + base + "_ref.png")
            .status,
        0);
    const std::string want = Rgb(base + "_ref.png");
    // The write options go to the run that makes the stream, the draw options to the run that
    // renders it. With --no-aa given only at writing, that choice has to reach the renderer
    // through the stream.
    struct Case {
        const char* write;
        const char* draw;
        double psnr;
    };
    for (const Case& c : {Case{"--no-aa", "", 25}, Case{"", "", 22}, Case{"", "--depth 16", 21},
                          Case{"", "--depth 8", 20}}) {
        const std::string stream = base + ".vstream", png = base + ".png";
        const ToolRun written =
            RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) + " --write-stream " + stream + " " + c.write);
        ASSERT_EQ(written.status, 0) << written.out;
        EXPECT_NE(written.out.find("paths 6\n"), std::string::npos) << written.out;
        const ToolRun drawn = RunVistrel("path " + stream + " --size 160x120 --png " + png + " " + c.draw);
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        EXPECT_EQ(drawn.out, "size 160 x 120\npaths 6\n") << "each fill and stroke is its own 'path' atom";
        const std::string got = Rgb(png);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_GE(Psnr(got, want), c.psnr) << c.write << c.draw;
        // True for the one case with both strings empty, so the movie is made once, from the
        // stream with default smoothing and depth.
        if (c.draw[0] == 0 && c.write[0] == 0) {
            // One frame of one 'path' track: played, it is the codec's frame (as ARGB, ffmpeg's hash of it).
            const std::string movie = base + ".mov";
            const ToolRun made = RunVistrel("path " + stream + " --size 160x120 --track-movie " + movie);
            ASSERT_EQ(made.status, 0) << made.out;
            const ToolRun played = RunVistrel("play " + movie + " --framemd5");
            ASSERT_EQ(played.status, 0) << played.out;
            const ToolRun ref = RunCommand("ffmpeg -v error -i " + png + " -pix_fmt argb -f framemd5 -");
            const auto a = FrameMd5Hashes(played.out), b = FrameMd5Hashes(ref.out);
            // Checked first, so that two empty hash lists cannot count as a match.
            ASSERT_EQ(1u, a.size()) << played.out;
            EXPECT_EQ(b, a);
            std::remove(movie.c_str());
        }
        std::remove(png.c_str());
        std::remove(stream.c_str());
    }
    std::remove((base + "_ref.png").c_str());
}

// The path runs 30 right, then 40 down: one contour of length 70. Tenths are 7 apart, so 5/10 lies
// at 35, which is 5 down the second segment: point (30, 5), tangent (0, 1).
TEST(PathTool, MeasuresAPath) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string svg = "/tmp/path_tool_measure_" + std::to_string(getpid()) + ".svg";
    FILE* f = std::fopen(svg.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\">"
               "<path d=\"M 0 0 L 30 0 L 30 40\" fill=\"none\" stroke=\"black\"/></svg>\n",
               f);
    // Closing flushes the buffered text, which the tool must find on disk when it opens the file.
    std::fclose(f);
    const ToolRun run = RunVistrel("path " + svg + " --measure --x 10 --x 40 --y 20");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string lines = run.out;
    EXPECT_NE(lines.find("length 70.0000\ncontour 1 length 70.0000\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("at 0/10 point 0.0000 0.0000 tangent 1.0000 0.0000\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("at 5/10 point 30.0000 5.0000 tangent 0.0000 1.0000\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("at 10/10 point 30.0000 40.0000"), std::string::npos) << lines;
    // x 10 meets the horizontal segment at y 0, x 40 lies beyond the path's right edge at 30 and
    // gives none, and y 20 meets the vertical segment at x 30.
    EXPECT_NE(lines.find("x 10.0000 y 0.0000\nx 40.0000 y none\ny 20.0000 x 30.0000\n"), std::string::npos)
        << lines;
    std::remove(svg.c_str());
}

}  // namespace
