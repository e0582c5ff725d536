// vistrel play of a bare SWF file: wrapped into a movie of one Flash track. ffmpeg's SWF (twelve
// frames of testsrc2) plays its twelve different pictures once --movie-property lets its track play,
// and only the blocked track's one dark picture without it; the same movie compressed (CWS) plays
// and probes as the uncompressed one; a CWS whose stream does not inflate and a malformed property
// are refused in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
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

// The file as a CWS movie: its 8 header bytes with 'C' first, then the rest as one zlib stream
// (the host's compressor).
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& fws) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance c = nullptr;
    EXPECT_EQ(OpenADefaultComponent(FourCC("dcom"), FourCC("zlib"), &c), kErrNone);
    std::vector<uint8_t> out(fws.size() * 2 + 64);
    std::copy(fws.begin(), fws.begin() + 8, out.begin());
    out[0] = 'C';
    void* nextIn = const_cast<uint8_t*>(fws.data() + 8);
    void* nextOut = out.data() + 8;
    UInt32 availIn = static_cast<UInt32>(fws.size() - 8), totalIn = 0, availOut = static_cast<UInt32>(out.size() - 8),
           totalOut = 0;
    Boolean finished = false;
    EXPECT_EQ(DataCodecCompressPartial(c, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut, true, &finished),
              kErrNone);
    EXPECT_TRUE(finished);
    CloseComponent(c);
    out.resize(8 + totalOut);
    return out;
}

// Everything after the first line of a probe (which names the file).
std::string AfterFirstLine(const std::string& s) {
    const size_t nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

TEST(FlashPlayTool, ACompressedSwfPlaysAndProbesAsTheMovieItCompresses) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::vector<uint8_t> fws = ReadBinaryFile(kSwf);
    ASSERT_GT(fws.size(), 8u);
    const std::vector<uint8_t> cwsBytes = Compressed(fws);
    ASSERT_LT(cwsBytes.size(), fws.size());
    const std::string cws = dir.Join("c.swf");
    ASSERT_TRUE(WriteBinaryFile(cws, cwsBytes));
    const std::string allow = "--movie-property moov:flsc=4 ";
    const ToolRun plain = RunVistrel(allow + "play " + ShellQuoted(kSwf) + " --framemd5");
    const ToolRun compressed = RunVistrel(allow + "play " + ShellQuoted(cws) + " --framemd5");
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(compressed.status, 0) << compressed.out;
    const std::vector<std::string> hashes = FrameMd5Hashes(compressed.out);
    EXPECT_GE(std::set<std::string>(hashes.begin(), hashes.end()).size(), 12u);
    EXPECT_EQ(hashes, FrameMd5Hashes(plain.out));
    // The header probed is the stored one: version, stage, rate, frames and the length it declares.
    const ToolRun probedPlain = RunVistrel("probe " + ShellQuoted(kSwf));
    const ToolRun probedCompressed = RunVistrel("probe " + ShellQuoted(cws));
    ASSERT_EQ(probedCompressed.status, 0) << probedCompressed.out;
    EXPECT_NE(probedCompressed.out.find("  flash SWF version "), std::string::npos) << probedCompressed.out;
    EXPECT_EQ(AfterFirstLine(probedCompressed.out), AfterFirstLine(probedPlain.out));
    // ffmpeg reads the compressed file as the movie it compressed: the fixture is a true CWS. (Its
    // reader of compressed files loses the end of the last frame's picture, whichever compressor
    // made the stream: the frames before it are compared.)
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const auto ffmpeg = [](const std::string& path) {
        return FrameMd5Hashes(
            RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -an -f framemd5 - 2>/dev/null").out);
    };
    std::vector<std::string> theirs = ffmpeg(cws), plainTheirs = ffmpeg(kSwf);
    ASSERT_EQ(theirs.size(), 12u);
    ASSERT_EQ(plainTheirs.size(), 12u);
    theirs.pop_back();
    plainTheirs.pop_back();
    EXPECT_EQ(theirs, plainTheirs);
}

TEST(FlashPlayTool, RefusesBrokenCompressedMoviesAndMalformedProperties) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    struct Case {
        std::vector<uint8_t> bytes;
        const char* words;
    };
    const Case cases[] = {
        {{'C', 'W', 'S', 6, 16, 0, 0, 0, 'x', 'y', 'z'}, "does not inflate"},
        {{'C', 'W', 'S', 6, 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C}, "256 MB"},
        {{'C', 'W', 'S', 6, 16}, "header is incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string cws = dir.Join("c.swf");
        ASSERT_TRUE(WriteBinaryFile(cws, c.bytes));
        const ToolRun compressed = RunVistrel("play " + ShellQuoted(cws) + " --framemd5", true);
        EXPECT_EQ(compressed.status, 1);
        EXPECT_NE(compressed.out.find(c.words), std::string::npos) << compressed.out;
        EXPECT_NE(compressed.out.find("-8969"), std::string::npos) << compressed.out;
    }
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
