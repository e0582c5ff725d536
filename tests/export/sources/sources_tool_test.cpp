// `vistrel sources`: the video and sound procedures the standard movie exporter hands out, listed
// one request a line; a track source's bytes, times and durations as ffprobe's packets, a sound
// source's bytes as ffmpeg's big-endian 16-bit decoding, and the refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, ','))
        f.push_back(x);
    return f;
}

TEST(SourcesTool, TrackSamplesAsFfprobesPackets) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    for (const char* name : {"/video/raw10.mov", "/export/sources/jpeg10.mov"}) {
        const std::string path = std::string(VISTREL_TEST_DATA) + name;
        SCOPED_TRACE(path);
        const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media vide --track 1 --hash md5");
        ASSERT_EQ(0, ours.status);
        const ToolRun theirs = RunCommand(
            "ffprobe -v error -select_streams v -show_entries packet=pts,duration,size,flags,data_hash "
            "-show_data_hash md5 -of csv=p=0 " +
            ShellQuoted(path));
        const std::vector<std::string> a = Lines(ours.out), b = Lines(theirs.out);
        ASSERT_EQ(a.size(), b.size() + 1);  // "scale N" first
        EXPECT_EQ(0u, a[0].rfind("scale ", 0));
        for (size_t i = 0; i < b.size(); ++i) {
            const std::vector<std::string> o = Fields(a[i + 1]), t = Fields(b[i]);
            ASSERT_EQ(7u, o.size());
            ASSERT_GE(t.size(), 5u);
            EXPECT_EQ(t[0], o[0]) << i;             // time
            EXPECT_EQ(t[1], o[1]) << i;             // duration
            EXPECT_EQ(t[2], o[3]) << i;             // size
            EXPECT_EQ(t[3][0] == 'K', o[4] == "0") << i;  // sync
            EXPECT_EQ(t[4].substr(4), o[6]) << i;   // "MD5:..."
        }
    }
}

TEST(SourcesTool, SoundAsFfmpegDecodesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = std::string(VISTREL_TEST_DATA) + "/export/sources/pcm16_48k.mov";
    const ToolRun ours = RunVistrel("sources " + ShellQuoted(path) + " --media soun --hash md5");
    ASSERT_EQ(0, ours.status);
    const std::vector<std::string> a = Lines(ours.out);
    ASSERT_EQ(2u, a.size());  // a quarter second in one request
    EXPECT_EQ("scale 48000", a[0]);
    const std::vector<std::string> f = Fields(a[1]);
    ASSERT_EQ(7u, f.size());
    EXPECT_EQ("12000", f[2]);   // frames
    EXPECT_EQ("48000", f[3]);   // 16-bit stereo
    const ToolRun md5 = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f s16be - | md5sum");
    EXPECT_EQ(md5.out.substr(0, 32), f[6]);
}

TEST(SourcesTool, Refusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string video = std::string(VISTREL_TEST_DATA) + "/export/sources/jpeg10.mov";
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"sources " + ShellQuoted(video) + " --media text", 2, "--media is vide or soun"},
        {"sources " + ShellQuoted(video) + " --media soun", 1, "-2009"},
        {"sources " + ShellQuoted(video) + " --media vide --track 7", 1, "no track 7"},
        {"sources --media vide", 2, "give one movie FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
    }
}

}  // namespace
