// vistrel analyse: ffmpeg's mandelbrot panned by (3, 2) samples a frame, drawn through the movie's
// '2vuy' frames: the first frame is not analysed, every other one is, the textured interior
// macroblocks carry the pan's vector (12, 8 in quarter samples), the frame's SAD is the sum of its
// macroblocks', the JSON document is valid JSON with the same figures; the picture analyses of
// every frame (the correlation with the frame before equals python's over the same luma, the
// classes count every macroblock, the window's masking figures); options out of range and a
// file that is not a movie fail with the reason.
#include <gtest/gtest.h>

#include <algorithm>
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
        ASSERT_FALSE(frames.empty()) << line;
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
    EXPECT_EQ(frames[0].rfind("frame 1: not analysed (the first); averageTexture ", 0), 0u) << frames[0];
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

    // The picture analyses: each frame's luma correlation with the one before equals python's
    // float64 computation over the luma of ffmpeg's own frames (ours sums in 64-bit integers and rounds to
    // single precision), every macroblock has a class, and the window's figures are there.
    const std::string raw = dir.Join("pan.yuv");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) + " -f rawvideo -pix_fmt uyvy422 -y " +
                         ShellQuoted(raw) + " 2>&1")
                  .status,
              0);
    const ToolRun truth = RunCommand(
        "python3 -c \"import sys\n"
        "d=open(sys.argv[1],'rb').read(); n=320*192; f=[d[2*i*n+1:2*(i+1)*n:2] for i in range(len(d)//(2*n))]\n"
        "for a,b in zip(f,f[1:]):\n"
        "  m=n; sa=sum(a); sb=sum(b); saa=sum(x*x for x in a); sbb=sum(x*x for x in b); sab=sum(x*y for x,y in zip(a,b))\n"
        "  va=saa-sa*sa/m; vb=sbb-sb*sb/m\n"
        "  print('%.9f' % ((sab-sa*sb/m)/(va*vb)**0.5))\" " +
        ShellQuoted(raw) + " 2>&1");
    ASSERT_EQ(truth.status, 0) << truth.out;
    std::istringstream expected(truth.out);
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(frames[k]);
        unsigned texture = 0, activity = 0, spatial = 0, masking = 0, hint = 0;
        double flatShare = -1;
        const size_t at = frames[k].find("averageTexture ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(frames[k].c_str() + at,
                              "averageTexture %u frameActivity %u spatialComplexity %u maskingStrength %u "
                              "motionHint %u flatShare %lf",
                              &texture, &activity, &spatial, &masking, &hint, &flatShare),
                  6);
        EXPECT_GT(texture, 0u);
        EXPECT_GT(spatial, 0u);
        EXPECT_GT(masking, 0u);
        EXPECT_GE(flatShare, 0.0);
        EXPECT_LE(flatShare, 1.0);
        const size_t c = frames[k].find(" correlation ");
        ASSERT_NE(c, std::string::npos);
        if (k == 0) {
            EXPECT_EQ(frames[k].compare(c, 15, " correlation - "), 0);
        } else {
            double ours = 0, theirs = 0;
            ASSERT_EQ(std::sscanf(frames[k].c_str() + c, " correlation %lf", &ours), 1);
            ASSERT_TRUE(expected >> theirs);
            EXPECT_NEAR(ours, theirs, 1e-6);
        }
        unsigned counts[7] = {};
        const size_t cl = frames[k].find(" classes ");
        ASSERT_NE(cl, std::string::npos);
        ASSERT_EQ(std::sscanf(frames[k].c_str() + cl,
                              " classes flat %u horizontal %u vertical %u other %u ordinary %u highVariance %u "
                              "textured %u",
                              &counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5], &counts[6]),
                  7);
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5] + counts[6], 240u);
    }
    // Above QP 29 nothing is flat to the mode decision, and above 34 the classification is the
    // high-QP one: textured or ordinary only.
    const ToolRun high = RunVistrel("analyse " + ShellQuoted(movie) + " --frames 2 --qp 40 --json");
    ASSERT_EQ(high.status, 0) << high.out;
    const ToolRun highCheck = RunCommand(
        "python3 -c \"import json,sys; d=json.loads(sys.stdin.read()); f=d['frames'][1]; c=f['classes']; "
        "print(d['qp'], f['flatMacroblocks'], c['ordinary']+c['textured'], f['correlation'] is not None)\" <<'EOF'\n" +
        high.out + "\nEOF\n");
    ASSERT_EQ(highCheck.status, 0) << highCheck.out;
    EXPECT_EQ(highCheck.out, "40 0 240 True\n");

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

TEST(AnalyseTool, DecodeModelGivesEveryPictureOfAnH264TrackItsEstimate) {
    const std::string movie = std::string(VISTREL_TEST_DATA "/movies/avc_aac.mov");
    const ToolRun run = RunVistrel("analyse " + ShellQuoted(movie) + " --decode-model --frames 12");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    int frames = 0;
    unsigned first = 0, largest = 0;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" decodeTimeUs ");
        ASSERT_NE(at, std::string::npos) << line;
        const unsigned us = static_cast<unsigned>(std::stoul(line.substr(at + 14)));
        EXPECT_GT(us, 0u) << line;
        if (frames == 0) first = us;
        largest = std::max(largest, us);
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    EXPECT_GT(first, 0u);
    EXPECT_GE(largest, first);
    // Without the option no estimate; a track of another codec is refused with the reason.
    const ToolRun plain = RunVistrel("analyse " + ShellQuoted(movie) + " --frames 2");
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("decodeTimeUs"), std::string::npos);
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const ToolRun other = RunVistrel("analyse " + ShellQuoted(MakePan(dir, 2)) + " --decode-model", true);
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_NE(other.out.find("--decode-model takes H.264 tracks only"), std::string::npos) << other.out;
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
        {"--qp 52", 2, "qp"},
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
