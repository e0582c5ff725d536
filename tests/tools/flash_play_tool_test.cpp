// vistrel play of a bare SWF file: wrapped into a movie of one Flash track. ffmpeg's SWF (twelve
// frames of testsrc2) plays its twelve different pictures once --movie-property lets its track play,
// and only the blocked track's one dark picture without it; a compressed SWF and a malformed
// property are refused in words.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSwf = std::string(VISTREL_TEST_DATA) + "/flash/swf/av-frames.swf";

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

}  // namespace
