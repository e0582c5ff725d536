// vistrel export with the frame exporters' subtypes: an FLC that ffprobe counts, a BMP of the frame at
// --start, and numbered PNG images through the PNG graphics exporter, frame for frame ffmpeg's decoding.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the built tool once for each subtype on the ten-frame movie and lets ffmpeg and ffprobe
// judge the results. The three exports share one temporary directory, so the later listing has to
// pick the images out from among the FLC and BMP files. Pixels are compared as raw rgb24 bytes,
// which leaves container and file layout out of the comparison.
TEST(FrameExportTool, FormatsBySubtype) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string in = ShellQuoted(TestDataPath("/video/raw10.mov"));
    const std::string flc = dir.Join("out.flc");
    ASSERT_EQ(0, RunVistrel("export " + in + " " + ShellQuoted(flc) + " --format flc").status);
    EXPECT_EQ("flic,64,48,10\n", RunCommand("ffprobe -v error -count_frames -show_entries "
                                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                            ShellQuoted(flc))
                                     .out);
    const std::string bmp = dir.Join("frame.bmp");
    ASSERT_EQ(0, RunVistrel("export " + in + " " + ShellQuoted(bmp) + " --format bmp --start 0.3").status);
    // ffmpeg's select filter counts frames from 0. At 10 frames a second, --start 0.3 falls on
    // frame 3, the fourth one.
    const std::string frame3 = RunCommand("ffmpeg -hide_banner -loglevel error -i " + in + " -vf " +
                                          ShellQuoted("select=eq(n\\,3)") + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -")
                                   .out;
    EXPECT_TRUE(RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(bmp) +
                           " -f rawvideo -pix_fmt rgb24 -")
                    .out == frame3);
    const ToolRun images = RunVistrel("export " + in + " " + ShellQuoted(dir.Join("clip.png")) + " --format imsq", true);
    EXPECT_EQ(0, images.status) << images.out;
    // The patterns match the first and last number only: " 01" and " 10" show two-digit numbering
    // from 1 to 10.
    EXPECT_EQ("clip 01.png\nclip 10.png\n",
              RunCommand("ls -A " + ShellQuoted(dir.path()) + " | grep -e ' 01' -e ' 10'").out);
    const std::string frames =
        RunCommand("ffmpeg -hide_banner -loglevel error -i " + in + " -f rawvideo -pix_fmt rgb24 -").out;
    // Two failed decodings would both give an empty string and compare equal, so the reference
    // must hold data first.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(RunCommand("ffmpeg -hide_banner -loglevel error -f image2 -start_number 1 -i " +
                           ShellQuoted(dir.Join("clip %02d.png")) + " -f rawvideo -pix_fmt rgb24 -")
                    .out == frames);
}

}  // namespace
