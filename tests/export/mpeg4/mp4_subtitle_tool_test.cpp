// `vistrel export` of ffmpeg's mov_text ('tx3g') subtitles through each subtitle mode of the MPEG-4
// exporter's device mode (M4VP) and generic mode (.mp4): the 'tx3g' mode and pass-through keep the
// subtitles, which ffmpeg reads back as the source's cues; no mode leaves them out. Before, 'tx3g'
// failed -50 in the device mode and the generic mode dropped the track answering 0.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSource = TestDataPath("/export/sources/", "subtitles.mp4");

std::string Cues(const std::string& path) {
    return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -map 0:s? -f srt - 2>/dev/null").out;
}

struct SubtitleCase {
    const char* out;
    const char* sets;
    bool kept;
};
const SubtitleCase kCases[] = {
    {"device.m4v", " --set FileFormatMode=M4VP --set SubtitleMode=tx3g", true},
    {"device.m4v", " --set FileFormatMode=M4VP --set SubtitleMode=past", true},
    {"generic.mp4", " --set SubtitleMode=tx3g", true},
    {"generic.mp4", " --set SubtitleMode=past", true},
    {"generic.mp4", "", false},
};

TEST(Mp4Subtitles, EachModeKeepsOrLeavesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string cues = Cues(kSource);
    ASSERT_NE(std::string::npos, cues.find("World")) << cues;
    for (const SubtitleCase& c : kCases) {
        SCOPED_TRACE(std::string(c.out) + c.sets);
        ScopedTempDir dir;
        const std::string out = dir.Join(c.out);
        const ToolRun run = RunVistrel("export " + ShellQuoted(kSource) + " " + ShellQuoted(out) + c.sets, true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.kept ? cues : std::string(), Cues(out));
    }
}

}  // namespace
