// `vistrel decode FILE --image-queue --png DIR` run as a program: every frame goes through an image queue
// into a visual context and each pull's image comes out as a PNG file that ffmpeg reads back as the frame
// ffmpeg decodes from the movie; and the option's refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/raw/");

// The hash column of ffmpeg's framemd5 lines of a file's frames as argb.
std::vector<std::string> FfmpegHashes(const std::string& path) {
    std::vector<std::string> hashes;
    std::istringstream in(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                     " -map 0:v:0 -pix_fmt argb -f framemd5 -")
                              .out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    return hashes;
}

TEST(DecodeImageQueueTool, EveryPullAsFfmpegDecodesTheFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"rgb24_33x9.mov"}) {
        ScopedTempDir dir;
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + name) + " --image-queue --png " +
                                       ShellQuoted(dir.path()));
        ASSERT_EQ(run.status, 0) << name << run.out;
        const std::vector<std::string> want = FfmpegHashes(kDir + name);
        ASSERT_EQ(want.size(), 3u) << name;
        std::vector<std::string> got;
        for (int i = 1; i <= 3; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "frame_%04d.png", i);
            const std::vector<std::string> h = FfmpegHashes(dir.Join(file));
            ASSERT_EQ(h.size(), 1u) << name << " " << file;
            got.push_back(h[0]);
        }
        EXPECT_EQ(got, want) << name;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
    }
}

TEST(DecodeImageQueueTool, OptionsAreRefusedAlone) {
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(kDir + "rgb24_33x9.mov");
    EXPECT_EQ(RunVistrel("decode " + movie + " --image-queue").status, 2);
    EXPECT_EQ(RunVistrel("decode " + movie + " --image-queue --raw " + ShellQuoted(dir.path() + "/f")).status,
              2);
    EXPECT_EQ(
        RunVistrel("decode " + movie + " --image-queue --png " + ShellQuoted(dir.path()) + " --framemd5")
            .status,
        2);
    EXPECT_EQ(RunVistrel("decode " + ShellQuoted(kDir + "no_such.mov") + " --image-queue --png " +
                         ShellQuoted(dir.path()))
                  .status,
              1);
}

}  // namespace
