// vistrel play of a bare SWF file: wrapped into a movie of one Flash track. ffmpeg's SWF (twelve
// frames of testsrc2) plays its twelve different pictures once --movie-property lets its track play,
// and only the blocked track's one dark picture without it; a compressed SWF and a malformed
// property are refused in words.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/flash/swf/movie_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSwfDir = std::string(VISTREL_TEST_DATA) + "/flash/swf/";
const std::string kSwf = kSwfDir + "av-frames.swf";

TEST(FlashPlayTool, ABareSwfPlaysItsFramesWhenTheMovieAllowsIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Case {
        const char* global;
        size_t pictures;
    };
    for (const Case& c : {Case{"--movie-property moov:flsc=4 ", 12}, Case{"", 1}}) {
        SCOPED_TRACE(c.global);
        const ToolRun played = RunVistrel(std::string(c.global) + "play " + ShellQuoted(kSwf) + " --framemd5");
        ASSERT_EQ(played.status, 0) << played.out;
        const std::vector<std::string> hashes = FrameMd5Hashes(played.out);
        ASSERT_GE(hashes.size(), 12u);
        EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), c.pictures);
    }
}

TEST(FlashPlayTool, RefusesCompressedMoviesAndMalformedProperties) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string cws = dir.Join("c.swf");
    ASSERT_TRUE(WriteBinaryFile(cws, {'C', 'W', 'S', 6, 16, 0, 0, 0, 'x', 'y', 'z'}));
    const ToolRun compressed = RunVistrel("play " + ShellQuoted(cws) + " --framemd5", true);
    EXPECT_EQ(compressed.status, 1);
    EXPECT_NE(compressed.out.find("compressed SWF"), std::string::npos) << compressed.out;
    EXPECT_NE(compressed.out.find("-50"), std::string::npos) << compressed.out;
    const ToolRun bad = RunVistrel("--movie-property flsc=4 play " + ShellQuoted(kSwf) + " --framemd5", true);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("CLASS:ID=INTEGER"), std::string::npos) << bad.out;
}

// vistrel probe of a bare SWF reports its header as yaswfp reads it (tests/data/flash/swf/movies.txt:
// length, stage, 8.8 rate, frame count); a stage beyond 4096 pixels is refused in words.
TEST(FlashPlayTool, ProbeReportsTheHeaderYaswfpReads) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::vector<flash::testing::MovieTruth> truths = flash::testing::ReadMovieTruths();
    ASSERT_GE(truths.size(), 7u);
    for (const flash::testing::MovieTruth& t : truths) {
        SCOPED_TRACE(t.name);
        std::string path = kSwfDir;
        path.append(t.name);
        if (t.xmax - t.xmin > 4096 * 20) {
            const ToolRun refused = RunVistrel("probe " + ShellQuoted(path), true);
            EXPECT_EQ(refused.status, 1);
            EXPECT_NE(refused.out.find("4096"), std::string::npos) << refused.out;
            continue;
        }
        const ToolRun probed = RunVistrel("probe " + ShellQuoted(path));
        ASSERT_EQ(probed.status, 0) << probed.out;
        const size_t at = probed.out.find("  flash SWF version ");
        ASSERT_NE(at, std::string::npos) << probed.out;
        int version = 0, frames = 0;
        double rate = -1;
        long xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        unsigned long length = 0;
        char plural[8] = {};
        ASSERT_EQ(std::sscanf(probed.out.c_str() + at,
                              "  flash SWF version %d, %d frame%7[s ]at %lf fps, stage %ld..%ld x %ld..%ld twips, length %lu",
                              &version, &frames, plural, &rate, &xmin, &xmax, &ymin, &ymax, &length),
                  9)
            << probed.out.substr(at, 120);
        EXPECT_EQ(length, t.length);
        EXPECT_EQ(xmin, t.xmin);
        EXPECT_EQ(xmax, t.xmax);
        EXPECT_EQ(ymin, t.ymin);
        EXPECT_EQ(ymax, t.ymax);
        EXPECT_EQ(rate, t.rate / 256.0);
        EXPECT_EQ(frames, t.count);
    }
}

}  // namespace
