// vistrel transcode: a video track rewritten by an image transcoder into a new movie, which ffmpeg reads
// back to the source's frames (Motion-JPEG A to B and back; 'raw ' to 'WRAW' and back).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = VISTREL_TEST_DATA;

std::string FrameMD5s(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string hashes;
    for (size_t at = 0; at < run.out.size();) {
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') hashes += line.substr(line.rfind(',') + 1) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return hashes;
}

std::string Tag(const std::string& path) {
    return RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

TEST(TranscodeTool, RoundTripsKeepEveryFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        std::string source;
        const char* to;
        const char* back;
        const char* tag;
    } cases[] = {
        {kData + "/codecs/jpeg/movie_mjpa.mov", "mjpb", "mjpa", "mjpb"},
        {kData + "/codecs/jpeg/fields_mjpa.mov", "mjpb", "mjpa", "mjpb"},
        {kData + "/raw/rgb24_33x9.mov", "WRAW", "raw", "WRAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string there = dir.Join("there.mov"), back = dir.Join("back.mov");
        ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(c.source) + " " + ShellQuoted(there) + " --track 1 --to " +
                             c.to).status,
                  0);
        EXPECT_EQ(Tag(there), std::string(c.tag) + "\n");
        ASSERT_EQ(RunVistrel("transcode " + ShellQuoted(there) + " " + ShellQuoted(back) + " --track 1 --to " +
                             c.back).status,
                  0);
        const std::string expected = FrameMD5s(c.source);
        EXPECT_FALSE(expected.empty());
        if (std::string(c.to) != "WRAW") {
            EXPECT_EQ(FrameMD5s(there), expected);  // ffmpeg reads 'mjpb'
        }
        EXPECT_EQ(FrameMD5s(back), expected);
    }
}

TEST(TranscodeTool, RefusalsInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string mjpa = ShellQuoted(kData + "/codecs/jpeg/movie_mjpa.mov");
    const std::string out = ShellQuoted(dir.Join("out.mov"));
    struct Case {
        std::string args;
        int status;
        const char* said;
    } cases[] = {
        {"transcode " + mjpa + " " + out + " --track 1", 2, "--to is needed"},
        {"transcode " + mjpa + " " + out + " --to mjpb", 2, "--track is needed"},
        {"transcode " + mjpa + " " + out + " --track 9 --to mjpb", 1, "no track with ID 9"},
        {"transcode " + ShellQuoted(kData + "/codecs/jpeg/movie_jpeg.mov") + " " + out + " --track 1 --to mjpb", 1,
         "no transcoder from 'jpeg' to 'mjpb'"},
        {"transcode " + mjpa + " " + mjpa + " --track 1 --to mjpb", 2, ""},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
    EXPECT_TRUE(ReadBinaryFile(dir.Join("out.mov")).empty());  // nothing written by a failed run
}

}  // namespace
