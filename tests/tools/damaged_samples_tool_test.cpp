// `vistrel decode` of movies whose samples are damaged (tests/data/video/cut/make_fixtures.sh): a last
// sample cut shorter than its frame is refused with -8969 by every decompressor, named by the tool,
// with the frames before it written as the whole movie draws them; a sample without a picture start
// code is named in the decoders' words; a flipped bit in an H.263 picture with overlapped prediction
// is concealed and every picture drawn, as ffmpeg draws all of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kCut = std::string(VISTREL_TEST_DATA "/video/cut/");

TEST(DamagedSamplesTool, SamplesCutShortAreBadDataAndTheFramesBeforeThemStand) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    for (const char* codec : {"smc", "rle", "cvid", "h261", "h263"}) {
        const ToolRun whole = RunVistrel("decode " + ShellQuoted(kCut + codec + ".mov") + " --framemd5");
        ASSERT_EQ(whole.status, 0) << codec;
        const std::vector<std::string> wholeFrames = FrameMd5Hashes(whole.out);
        ASSERT_EQ(wholeFrames.size(), 3u) << codec;
        for (const char* cut : {"1of4", "1of2", "3of4"}) {
            const std::string name = std::string(codec) + "_cut" + cut + ".mov";
            SCOPED_TRACE(name);
            const std::string path = kCut + name;
            const ToolRun run = RunVistrel("decode " + ShellQuoted(path) + " --framemd5");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(FrameMd5Hashes(run.out),
                      std::vector<std::string>(wholeFrames.begin(), wholeFrames.begin() + 2));
            const ToolRun said = RunVistrel("decode " + ShellQuoted(path) + " --framemd5", true);
            EXPECT_EQ(said.out, "vistrel decode: " + path +
                                    ": track 1: sample 3 (frame 3 in display order) cannot be decoded: -8969 "
                                    "(codec bad data); the 2 frames before it are written\n");
        }
    }
}

// A sample without a picture start code: the H.261 and H.263 decompressors' -1, named in their words
// (the host's -1 is a full queue).
TEST(DamagedSamplesTool, SamplesWithoutAPictureAreNamedInTheDecodersWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    for (const char* codec : {"h261", "h263"}) {
        const std::string path = kCut + codec + "_nostart.mov";
        const ToolRun run = RunVistrel("decode " + ShellQuoted(path) + " --framemd5", true);
        EXPECT_EQ(run.status, 1) << codec;
        EXPECT_EQ(run.out, "vistrel decode: " + path +
                               ": track 1: sample 1 (frame 1 in display order) cannot be decoded: -1 (no picture "
                               "start code, or stream content the decoder cannot read)\n");
    }
}

TEST(DamagedSamplesTool, AFlippedBitInAnOverlappedH263PictureIsConcealed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = kCut + "h263_obmc_flip.mov";
    const ToolRun ours = RunVistrel("decode " + ShellQuoted(path) + " --framemd5");
    ASSERT_EQ(ours.status, 0);
    const ToolRun theirs =
        RunCommand("ffmpeg -hide_banner -loglevel quiet -i " + ShellQuoted(path) + " -pix_fmt argb -f framemd5 -");
    ASSERT_EQ(theirs.status, 0);
    const std::vector<std::string> frames = FrameMd5Hashes(ours.out);
    EXPECT_EQ(frames.size(), 50u);
    EXPECT_EQ(frames.size(), FrameMd5Hashes(theirs.out).size());
    // Nothing is refused on the way.
    EXPECT_EQ(RunVistrel("decode " + ShellQuoted(path) + " --framemd5", true).out, "");
}

}  // namespace
