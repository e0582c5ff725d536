// What the README promises a newcomer holds: each of its example commands runs as written (from the
// source folder, its /tmp outputs in a folder of the test's own), and the framemd5 lines are
// ffmpeg's as the README says: to the byte for RGB sources; for YUV sources the same frames, sizes and
// times, each pixel within a few levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSource = std::string(VISTREL_TEST_DATA) + "/../..";

class ReadmeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
};

// The command lines of the README's example block: the lines after "Examples, on files in the
// repository:" inside the fenced block that follows.
std::vector<std::string> ReadmeExamples() {
    std::ifstream in(kSource + "/README.md");
    std::vector<std::string> lines;
    bool seen = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (!seen) {
            seen = line.rfind("Examples, on files in the repository", 0) == 0;
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            if (inBlock) break;
            inBlock = true;
            continue;
        }
        if (inBlock && !line.empty()) lines.push_back(line);
    }
    return lines;
}

// Each line with its /tmp paths moved into dir and every "vistrel " word run as the built tool.
std::string Localised(std::string line, const std::string& dir, const std::string& tool) {
    for (size_t at = 0; (at = line.find("/tmp/", at)) != std::string::npos;) {
        line.replace(at, 5, dir + "/");
        at += dir.size() + 1;
    }
    for (size_t at = 0; (at = line.find("vistrel ", at)) != std::string::npos;) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '&') {
            at += 8;
            continue;
        }
        line.replace(at, 7, tool);
        at += tool.size();
    }
    return line;
}

std::vector<std::string> FrameLinesWithoutHash(const std::string& framemd5) {
    std::vector<std::string> out;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(0, line.rfind(',')));
    return out;
}

TEST_F(ReadmeTool, EveryExampleRunsAsWritten) {
    const std::vector<std::string> examples = ReadmeExamples();
    ASSERT_GE(examples.size(), 10u) << "the README's example block was not found";
    ScopedTempDir tmp;
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        const std::string line = Localised(example, tmp.path(), VistrelToolPath());
        const ToolRun run = RunCommand("cd " + ShellQuoted(kSource) + " && (" + line + ") > /dev/null 2>&1");
        EXPECT_EQ(run.status, 0);
    }
}

// "for RGB and indexed sources the lines are ffmpeg's to the byte".
TEST_F(ReadmeTool, FramesOfAnRgbSourceAreFfmpegsLines) {
    const std::string movie = ShellQuoted(kSource + "/tests/data/video/raw10.mov");
    const ToolRun ours = RunVistrel("decode " + movie + " --framemd5");
    const ToolRun theirs = RunCommand("ffmpeg -v error -i " + movie + " -pix_fmt argb -f framemd5 -");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(FrameLinesWithoutHash(ours.out), FrameLinesWithoutHash(theirs.out));
    EXPECT_EQ(FrameMd5Hashes(ours.out), FrameMd5Hashes(theirs.out));
}

// "for YUV sources the frames, sizes and times are ffmpeg's and each pixel is within a few levels".
TEST_F(ReadmeTool, FramesOfAYuvSourceAreFfmpegsWithinAFewLevels) {
    const std::string movie = ShellQuoted(kSource + "/tests/data/yuv/testsrc2_2vuy.mov");
    const ToolRun lines = RunVistrel("decode " + movie + " --framemd5");
    const ToolRun ffLines = RunCommand("ffmpeg -v error -i " + movie + " -pix_fmt argb -f framemd5 -");
    ASSERT_EQ(lines.status, 0);
    ASSERT_EQ(ffLines.status, 0);
    EXPECT_EQ(FrameLinesWithoutHash(lines.out), FrameLinesWithoutHash(ffLines.out));
    const ToolRun ours = RunVistrel("decode " + movie + " --raw -");
    const ToolRun theirs = RunCommand("ffmpeg -v error -i " + movie + " -pix_fmt argb -f rawvideo -");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(ours.out.size(), theirs.out.size());
    int worst = 0;
    for (size_t i = 0; i < ours.out.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(ours.out[i]) -
                                         static_cast<unsigned char>(theirs.out[i])));
    EXPECT_LE(worst, 3);
}

}  // namespace
