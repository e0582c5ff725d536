// vistrel analyse: ffmpeg's mandelbrot panned by (3, 2) samples a frame, drawn through the movie's
// '2vuy' frames: the first frame is not analysed, every other one is, the textured interior
// macroblocks carry the pan's vector (12, 8 in quarter samples), the frame's SAD is the sum of its
// macroblocks', the JSON document is valid JSON with the same figures; options out of range and a
// file that is not a movie fail with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The pan as a movie of '2vuy' frames (what ffmpeg calls uyvy422), 320x192.
std::string MakePan(const ScopedTempDir& dir, int frames) {
    const std::string out = dir.Join("pan.mov");
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f lavfi -i mandelbrot=s=640x480 -vf "
                                   "\"loop=loop=-1:size=1:start=0,crop=320:192:x='160+3*n':y='144+2*n'\" "
                                   "-frames:v " + std::to_string(frames) +
                                   " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -y " + ShellQuoted(out) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    return out;
}

TEST(AnalyseTool, PanIsFoundAndTheFiguresAgree) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = MakePan(dir, 4);
    const ToolRun run = RunVistrel("analyse " + ShellQuoted(movie) + " --mb --frames 3");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> frames;
    int panned = 0, interior = 0;
    unsigned long long sadSum = 0;
    std::vector<unsigned long long> sums, frameSads;
    while (std::getline(lines, line)) {
        if (line.rfind("frame ", 0) == 0) {
            if (!frames.empty() && frames.back().find("not analysed") == std::string::npos) sums.push_back(sadSum);
            frames.push_back(line);
            sadSum = 0;
            const size_t at = line.find("frameSad ");
            if (at != std::string::npos) frameSads.push_back(std::stoull(line.substr(at + 9)));
            continue;
        }
        unsigned x = 0, y = 0;
        int mx = 0, my = 0;
        unsigned sad = 0, cost = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "  mb %u,%u: l0 mvL0 %d,%d sadL0 %u costL0 %u", &x, &y, &mx, &my, &sad, &cost), 6)
            << line;
        sadSum += sad;
        EXPECT_GE(cost, sad) << line;
        if (x >= 1 && x + 1 < 20 && y >= 1 && y + 1 < 12) {
            ++interior;
            panned += mx == 12 && my == 8;
        }
    }
    sums.push_back(sadSum);
    ASSERT_EQ(frames.size(), 3u) << run.out;
    EXPECT_EQ(frames[0], "frame 1: not analysed (the first)");
    EXPECT_NE(frames[1].find("none 0 l0 240 l1 0 bi 0"), std::string::npos) << frames[1];
    ASSERT_EQ(frameSads.size(), 2u);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(frameSads[0], sums[0]);
    EXPECT_EQ(frameSads[1], sums[1]);
    EXPECT_EQ(interior, 2 * 18 * 10);
    // The set's flat black inside is no motion's: most of the rest is the pan.
    EXPECT_GE(panned * 10, interior * 8) << panned << " of " << interior;

    // The JSON document: valid, one record per frame, the same SADs.
    const std::string json = dir.Join("analysis.json");
    const ToolRun asJson = RunVistrel("analyse " + ShellQuoted(movie) + " --json > " + ShellQuoted(json));
    ASSERT_EQ(asJson.status, 0);
    const ToolRun check = RunCommand("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                     "print(len(d['frames']), d['range'], d['frames'][0]['analysed'], "
                                     "d['frames'][1]['frameSad'], d['frames'][1]['modes']['l0'])\" " +
                                     ShellQuoted(json) + " 2>&1");
    ASSERT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "4 16 False " + std::to_string(frameSads[0]) + " 240\n");

    // A smaller range bounds every vector.
    const ToolRun near = RunVistrel("analyse " + ShellQuoted(movie) + " --mb --frames 2 --range 2");
    ASSERT_EQ(near.status, 0);
    std::istringstream nearLines(near.out);
    int listed = 0;
    while (std::getline(nearLines, line)) {
        int mx = 0, my = 0;
        unsigned x = 0, y = 0;
        if (std::sscanf(line.c_str(), "  mb %u,%u: l0 mvL0 %d,%d", &x, &y, &mx, &my) != 4) continue;
        ++listed;
        EXPECT_LE(std::abs(mx), 8) << line;
        EXPECT_LE(std::abs(my), 8) << line;
    }
    EXPECT_EQ(listed, 240);
}

TEST(AnalyseTool, RefusesBadOptionsAndFilesThatAreNotMovies) {
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--range 0", 2, "range"},
        {"--range 65", 2, "range"},
        {"--frames 0", 2, "frames"},
    };
    const std::string movie = std::string(VISTREL_TEST_DATA "/movies/avc_aac.mov");
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel("analyse " + ShellQuoted(movie) + " " + c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    const ToolRun none = RunVistrel("analyse", true);
    EXPECT_EQ(none.status, 2);
    const ToolRun sound = RunVistrel("analyse " + ShellQuoted(std::string(VISTREL_TEST_DATA "/movies/pcm.mov")), true);
    EXPECT_EQ(sound.status, 1) << sound.out;
    EXPECT_NE(sound.out.find("vistrel analyse: "), std::string::npos) << sound.out;
}

}  // namespace
