// vistrel effect with the fire: a seeded run repeats (and another seed differs), and the straight-alpha
// drawing over a background equals ffmpeg's overlay of the opaque run (drawn into the tool's offscreen
// world, so the palette's alpha is kept) over that background, at 32 and 16 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the command-line tool as a separate process and judges its output by hashes, exit status or
// decoded pixels. Fire composes the arguments with a fixed seed and spread, which lets separate
// runs be compared frame by frame. For the overlay test the opaque run comes first, as its last
// frame feeds ffmpeg's reference picture; Argb then decodes the PNG files to four bytes a pixel,
// alpha first.
std::vector<uint8_t> Argb(const std::string& png) {
    const ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt argb -");
    EXPECT_EQ(r.status, 0) << png;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::string Fire(int seed, const std::string& rest) {
    return "--debug-key Effects:RandomSeed=" + std::to_string(seed) + " effect vfir --param sprd=long:200 " + rest;
}

TEST(FireTool, ASeededRunRepeats) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun a = RunVistrel(Fire(5, "--size 48x32 --frames 8 --framemd5"));
    const ToolRun b = RunVistrel(Fire(5, "--size 48x32 --frames 8 --framemd5"));
    const ToolRun c = RunVistrel(Fire(6, "--size 48x32 --frames 8 --framemd5"));
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
    // 0x10000 is 65536, one more than 16 bits can hold; the tool must exit with 2 and name the
    // option.
    const ToolRun bad = RunVistrel(Fire(5, "--size 48x32 --frames 2 --transfer-mode 0x10000 --framemd5"), true);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("transfer-mode"), std::string::npos) << bad.out;
}

TEST(FireTool, StraightAlphaIsFfmpegsOverlayOfTheOpaqueRun) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string bg = dir.Join("bg.png"), opaque = dir.Join("opaque"), over = dir.Join("over");
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 " + ShellQuoted(bg)).status, 0);
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuoted(opaque) + " " + ShellQuoted(over)).status, 0);
    const int frames = 12;
    ASSERT_EQ(RunVistrel(Fire(77, "--size 64x48 --frames " + std::to_string(frames) + " --png " + ShellQuoted(opaque))).status, 0);
    // The last frame, where the flame has risen furthest.
    char name[32];
    // Gives /frame_0012.png; the leading slash joins it to the directory.
    std::snprintf(name, sizeof name, "/frame_%04d.png", frames);
    const std::vector<uint8_t> top = Argb(opaque + name);
    int blended = 0;
    // Steps from alpha byte to alpha byte and counts the partly transparent pixels, without which
    // blending would go untested.
    for (size_t i = 0; i < top.size(); i += 4)
        blended += top[i] != 0 && top[i] != 255 ? 1 : 0;
    EXPECT_GT(blended, 0) << "some of the flame is translucent";
    // The background is the first input and therefore the base. Only the last flame frame is laid
    // over it, so the runs below match if the tool starts each frame from the bare background.
    const ToolRun ov = RunCommand("ffmpeg -v error -i " + ShellQuoted(bg) + " -i " + ShellQuoted(opaque + name) +
                                  " -filter_complex '[0]format=rgba[b];[1]format=rgba[t];[b][t]overlay=format=rgb,"
                                  "format=rgba' -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(ov.status, 0);
    const std::vector<uint8_t> want(ov.out.begin(), ov.out.end());
    // Both depths write into one directory, so a run's last frame is decoded before the next run
    // starts.
    for (int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        const ToolRun drawn = RunVistrel(Fire(77, "--frames " + std::to_string(frames) + " --depth " + std::to_string(depth) +
                                                      " --transfer-mode 0x100 --background " + ShellQuoted(bg) + " --png " +
                                                      ShellQuoted(over)));
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        const std::vector<uint8_t> got = Argb(over + name);
        ASSERT_EQ(want.size(), got.size());
        ASSERT_EQ(top.size(), got.size());
        int changed = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            // Byte 0 of a pixel is alpha; only colours are compared.
            if (i % 4 == 0) continue;
            // 16 bits: within one 5-bit step.
            const int a = depth == 32 ? want[i] : want[i] >> 3, b = depth == 32 ? got[i] : got[i] >> 3;
            // At 32 bits this allows one level of rounding difference.
            ASSERT_LE(std::abs(a - b), 1) << "byte " << i;
            // i - i % 4 is the pixel's alpha in the opaque run (byte 6 looks at byte 4). The count
            // shows that flame, and not just bare background, was compared.
            changed += top[i - i % 4] != 0 ? 1 : 0;
        }
        EXPECT_GT(changed, 0);
    }
}

}  // namespace
