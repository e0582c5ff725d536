// `vistrel path`: the SVG fixture drawn at each depth against rsvg-convert (librsvg, which draws with
// cairo) of the same file, both read back by ffmpeg; a document outside the subset refused in one line.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const char* name) {
    return std::string(VISTREL_TEST_DATA "/effects/path/svg/") + name;
}

std::string Rgb(const std::string& png) {
    return RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt rgb24 -").out;
}

double Psnr(const std::string& a, const std::string& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d =
            static_cast<unsigned char>(a[i]) - static_cast<double>(static_cast<unsigned char>(b[i]));
        se += d * d;
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

TEST(PathTool, DrawsTheSubsetAsRsvgDoes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("rsvg-convert"), "no rsvg-convert on the PATH (librsvg2-bin)");
    const std::string base = "/tmp/path_tool_" + std::to_string(getpid());
    ASSERT_EQ(
        RunCommand("rsvg-convert -b white " + ShellQuoted(Fixture("shapes.svg")) + " -o " + base + "_ref.png")
            .status,
        0);
    const std::string want = Rgb(base + "_ref.png");
    ASSERT_EQ(want.size(), 160u * 120 * 3);
    struct Case {
        const char* args;
        double psnr;  // measured 26.1, 23.4, 22.2 and 20.9 dB (8 bits: the standard colour table's nearest)
    };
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
        std::remove(png.c_str());
    }
    // A 1-bit world: black where the colours are dark.
    const ToolRun one = RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) +
                                   " --size 160x120 --depth 1 --png " + base + ".png");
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
    EXPECT_NE(access(png.c_str(), F_OK), 0);
    const ToolRun size =
        RunVistrel("path " + ShellQuoted(Fixture("shapes.svg")) + " --size 0x40 --png " + png, true);
    EXPECT_NE(size.status, 0);
}

}  // namespace
