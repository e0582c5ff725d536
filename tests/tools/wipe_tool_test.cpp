// `vistrel path --wipe`: one SMPTE wipe drawn into a PNG, read back by ffmpeg; refusals.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

TEST(WipeTool, DrawsAWipeAndRefusesBadArguments) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string png = "/tmp/wipe_tool_" + std::to_string(getpid()) + ".png";
    // The circle of code 119 at 0.5 in 320 x 240: radius 103.125 about (160, 120).
    const ToolRun run = RunVistrel("path --wipe 119 --at 0.5 --size 320x240 --depth 1 --png " + png);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("wipe 119 at 0.5000\nsize 320 x 240\npainted ", 0), 0u) << run.out;
    const std::string gray = RunCommand("ffmpeg -v error -i " + png + " -f rawvideo -pix_fmt gray -").out;
    ASSERT_EQ(gray.size(), 320u * 240);
    size_t painted = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool on = static_cast<unsigned char>(gray[y * 320 + x]) > 127;
            painted += on;
            const double d = std::hypot(x + 0.5 - 160, y + 0.5 - 120);
            if (d < 102 || d > 104.5) {
                EXPECT_EQ(on, d < 102) << x << "," << y;
            }
        }
    }
    EXPECT_NE(run.out.find("painted " + std::to_string(painted) + " pixels"), std::string::npos) << run.out;
    // The matrix wipes: 301 at 0.25 reveals 75 tiles of 16 × 16; a diagonal of a large cell (an outline
    // of hundreds of points) is drawn whole; a random code draws the wipe its seed chooses.
    const ToolRun rows = RunVistrel("path --wipe 301 --at 0.25 --size 320x240 --depth 1 --png " + png);
    EXPECT_NE(rows.out.find("painted 19200 pixels"), std::string::npos) << rows.out;
    const ToolRun wide = RunVistrel("path --wipe 303 --at 0.5 --size 3000x2000 --depth 1 --png " + png);
    ASSERT_EQ(wide.status, 0) << wide.out;
    EXPECT_EQ(wide.out.find("painted 0 pixels"), std::string::npos) << wide.out;
    const ToolRun chosen = RunVistrel("path --wipe 409 --at 0.5 --size 64x48 --depth 1 --png " + png);
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_EQ(chosen.out.find("painted 0 pixels"), std::string::npos) << chosen.out;
    // Progress 1.0 draws no edge.
    const ToolRun end = RunVistrel("path --wipe 1 --at 1 --size 40x30 --edge --width 3 --png " + png);
    EXPECT_NE(end.out.find("painted 0 pixels"), std::string::npos) << end.out;
    for (const char* bad :
         {"--wipe 119 --at 2 --size 32x24", "--wipe x --at 0.5 --size 32x24", "--wipe 1 --at 0.5 --size 0x24",
          "--wipe 1 --at 0.5 --size 32x24 --width 2", "--wipe 1 --at 0.5 --size 32x24 --depth 8"}) {
        const ToolRun r = RunVistrel(std::string("path ") + bad + " --png " + png, true);
        EXPECT_NE(r.status, 0) << bad;
    }
    std::remove(png.c_str());
}

// `vistrel effect` with an interlaced movie source (ffmpeg's 'fiel' of two fields, top or bottom first):
// the SMPTE wipe draws the first field's rows at the frame's time and the other field's half a source
// frame (0.05 of the second here) later, each row as the progressive wipe at that progress.
TEST(WipeTool, InterlacedSourcesWipeEachFieldAtItsOwnTime) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string stem = "/tmp/wipe_fields_" + std::to_string(getpid());
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=0.5:r=10 -c:v rawvideo -pix_fmt rgb24 -tag:v raw ";
    ASSERT_EQ(RunCommand(make + stem + "_p.mov").status, 0);
    ASSERT_EQ(RunCommand(make + "-field_order tt " + stem + "_tt.mov").status, 0);
    ASSERT_EQ(RunCommand(make + "-field_order bb " + stem + "_bb.mov").status, 0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x48:d=0.5:r=10 -c:v rawvideo -pix_fmt rgb24 "
                         "-tag:v raw " + stem + "_b.mov")
                  .status,
              0);
    auto rows = [&](const std::string& source, const char* at) {
        const std::string dir = stem + "_out";
        RunCommand("rm -rf " + dir + " && mkdir " + dir);
        const ToolRun run = RunVistrel("effect smpw --source " + source + " --source " + stem +
                                       "_b.mov --param wpID=long:1 --at " + at + " --png " + dir);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string rgb = RunCommand("ffmpeg -v error -i " + dir + "/frame_0001.png -f rawvideo -pix_fmt rgb24 -").out;
        EXPECT_EQ(rgb.size(), 64u * 48 * 3);
        std::vector<std::string> out;
        for (size_t y = 0; y < 48 && rgb.size() == 64u * 48 * 3; ++y)
            out.push_back(rgb.substr(y * 64 * 3, 64 * 3));
        return out;
    };
    const auto early = rows(stem + "_p.mov", "0.4"), late = rows(stem + "_p.mov", "0.45");
    const auto top = rows(stem + "_tt.mov", "0.4"), bottom = rows(stem + "_bb.mov", "0.4");
    ASSERT_EQ(top.size(), 48u);
    ASSERT_EQ(bottom.size(), 48u);
    EXPECT_NE(early[0], late[0]);
    for (size_t y = 0; y < 48; ++y) {
        EXPECT_EQ(top[y], y % 2 == 0 ? early[y] : late[y]) << "top field first, row " << y;
        EXPECT_EQ(bottom[y], y % 2 == 0 ? late[y] : early[y]) << "bottom field first, row " << y;
    }
    RunCommand("rm -rf " + stem + "_*");
}

}  // namespace
