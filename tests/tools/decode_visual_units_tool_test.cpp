// `vistrel decode FILE --visual-context KIND ... --adjust ... --deinterlace ...` run as a program: the
// adjustment unit and the deinterlacer in front of the context. Neutral settings hand ffmpeg's frames
// through untouched; saturation 0 gives each pixel its BT.709 luma, as ffmpeg's colorchannelmixer with
// those weights does; the deinterlacer rebuilds the frames; and the options' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Each test runs the tool as a separate process and judges it by its exit status and output.
// Ffmpeg decodes the same movie as the reference, and Hashes cuts framemd5 text from either
// program to bare hashes, so the lists compare frame by frame. The saturation test compares raw
// pixels instead, which lets it allow for rounding.
const std::string kDir = std::string(VISTREL_TEST_DATA "/raw/");

// Timestamps and sizes are dropped, so only pixels and frame order count. The hash follows the
// last comma and one space, hence the + 2: "0, 0, 0, 1, 868, ab12" yields "ab12".
std::vector<std::string> Hashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    return hashes;
}

// The filter text goes in unquoted, so it can carry several options or none. The exit status is
// dropped; a failed run shows only in the output.
std::string Ffmpeg(const std::string& input, const std::string& filter, const std::string& format) {
    return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(input) + " -map 0:v:0 " + filter +
                      " -pix_fmt argb -f " + format + " -")
        .out;
}

TEST(DecodeVisualUnitsTool, NeutralAdjustmentHandsFramesThrough) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kDir + "argb_31x7.mov";
    const std::vector<std::string> want = Hashes(Ffmpeg(movie, "", "framemd5"));
    // Two empty lists would compare equal, so a failed reference decode has to stop the test here.
    ASSERT_FALSE(want.empty());
    const ToolRun run = RunVistrel(
        "decode " + ShellQuoted(movie) +
        " --visual-context pixelbuffer --framemd5 --adjust hue=0,saturation=1,brightness=0,contrast=1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Hashes(run.out), want);
}

TEST(DecodeVisualUnitsTool, SaturationZeroIsBT709LumaAsColorchannelmixerGivesIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kDir + "argb_31x7.mov";
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --visual-context opengl --png " +
                                   ShellQuoted(dir.path()) + " --adjust saturation=0");
    ASSERT_EQ(run.status, 0) << run.out;
    // Red, green and blue outputs all get the same four weights, which makes grey. The weights sum
    // to 1, so white stays 255, while pure red 255 becomes about 54.
    const std::string mix =
        "-vf colorchannelmixer=.2126:.7152:.0722:0:.2126:.7152:.0722:0:.2126:.7152:.0722:0";
    const std::string want = Ffmpeg(movie, mix + " -frames:v 1", "rawvideo");
    const std::string got = Ffmpeg(dir.Join("frame_0001.png"), "", "rawvideo");
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    int worst = 0;
    // Byte 0 of each ARGB pixel is alpha and is left out. Where char is signed, 255 against 0
    // would without the uint8_t casts read as -1 against 0, a difference of 1 that would pass.
    for (size_t i = 0; i < got.size(); ++i)
        if (i % 4 != 0) worst = std::max(worst, std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))));
    EXPECT_LE(worst, 1);
}

TEST(DecodeVisualUnitsTool, DeinterlacingRebuildsTheFrames) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kDir + "argb_31x7.mov";
    const std::vector<std::string> plain = Hashes(Ffmpeg(movie, "", "framemd5"));
    for (const char* mode : {"first", "blend"}) {
        SCOPED_TRACE(mode);
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) +
                                       " --visual-context pixelbuffer --framemd5 " + "--deinterlace " + mode);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> got = Hashes(run.out);
        ASSERT_EQ(got.size(), plain.size());
        // One changed hash is enough; two empty lists fail here, being equal.
        EXPECT_NE(got, plain);
    }
}

TEST(DecodeVisualUnitsTool, OptionsAreRefused) {
    const std::string movie = ShellQuoted(kDir + "argb_31x7.mov");
    // The last two cases are well-formed options refused because no visual context is given.
    for (const char* options : {"--visual-context pixelbuffer --framemd5 --adjust hue",
                                "--visual-context pixelbuffer --framemd5 --adjust tint=2",
                                "--visual-context pixelbuffer --framemd5 --adjust hue=x",
                                "--visual-context pixelbuffer --framemd5 --deinterlace both",
                                "--framemd5 --adjust hue=1", "--framemd5 --deinterlace first"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(RunVistrel("decode " + movie + " " + options).status, 2);
    }
}

}  // namespace
