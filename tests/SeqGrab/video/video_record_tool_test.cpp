// `vistrel record --video` run as a program over a raw-file camera on the hand-stepped clock: the
// recorded movie read back by ffprobe (packet times and durations) and ffmpeg (the frames' MD5s
// against ffmpeg's of the source file).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// The MD5 column of a framemd5 listing.
std::vector<std::string> Hashes(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 2));
    return out;
}

TEST(RecordVideoTool, StoresTheCamerasFramesAtTheirTimes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("argb.mov");
    const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.33 --video cam --codec raw --hand-stepped " +
                                   "--virtual-camera " +
                                   ShellQuoted("file:" + kData + "argb_33x17.raw,argb,33x17@30,name=cam,profile=dma"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("video: 9 frames added, 20196 bytes"), std::string::npos) << run.out;
    // Frames 30 fps apart at scale 600, the first from time 0, the last cut at the stop (0.33 s).
    const ToolRun packets =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration -of csv=p=0 " + ShellQuoted(out));
    EXPECT_EQ(packets.out, "0,50\n50,20\n70,20\n90,20\n110,20\n130,20\n150,20\n170,20\n190,8\n");
    // Stored as is: the source's first nine frames.
    const ToolRun frames = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f framemd5 -");
    std::ifstream in(kData + "argb_33x17.framemd5");
    std::stringstream source;
    source << in.rdbuf();
    std::vector<std::string> want = Hashes(source.str());
    ASSERT_GE(want.size(), 9u);
    want.resize(9);
    EXPECT_EQ(Hashes(frames.out), want);
}

TEST(RecordVideoTool, RefusesBadVideoOptions) {
    ScopedTempDir dir;
    const std::string out = ShellQuoted(dir.Join("x.mov"));
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"record " + out + " --duration 1 --video nothing", "no video device nothing"},
        {"record " + out + " --duration 1 --video cam --codec toolong --virtual-camera pattern:32x16@30,name=cam",
         "--codec is a compressor type"},
        {"record " + out + " --duration 1 --codec jpeg", "--codec and --fps go with --video"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
    }
}

}  // namespace
