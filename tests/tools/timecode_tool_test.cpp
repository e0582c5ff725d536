// vistrel timecode: the definition, and per frame of the referring track its time code, whose first
// label is ffprobe's; a movie without a time-code track fails with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/timecode/");

std::string ProbedLabel(const std::string& name) {
    std::ifstream in(kDir + name + ".txt");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("TAG:timecode=", 0) == 0) return line.substr(13);
    return {};
}

TEST(TimecodeTool, ListsEachFrameFromFfprobesStartLabel) {
    const struct {
        const char* name;
        const char* definition;
        const char* third;  // the third frame's label
    } cases[] = {
        {"tc2997df_min", "30 frames a second, drop frame, time scale 30000, frame duration 1001", "00:01:00;04"},
        {"tc2997df", "30 frames a second, drop frame", "00:01:00;03"},  // ;00 and ;01 are skipped
        // 59.94 drop frame skips ;00 to ;03 at each minute not divisible by ten, none at the tenth.
        {"tc5994df", "60 frames a second, drop frame, time scale 60000, frame duration 1001", "00:01:00;05"},
        {"tc5994df_ten", "60 frames a second, drop frame", "00:10:00;01"},
        {"tc25", "25 frames a second", "10:00:00:02"},
        {"tc24", "24 frames a second", "01:00:00:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunVistrel("timecode " + ShellQuoted(kDir + c.name + ".mov"));
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.definition), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("source: none"), std::string::npos);
        std::istringstream lines(run.out);
        std::string line;
        std::vector<std::string> labels;
        while (std::getline(lines, line)) {
            const size_t tab = line.rfind('\t');
            if (tab != std::string::npos && line.rfind("track\t", 0) != 0) labels.push_back(line.substr(tab + 1));
        }
        ASSERT_EQ(labels.size(), 3u) << run.out;
        EXPECT_EQ(labels[0], ProbedLabel(c.name));
        EXPECT_EQ(labels[2], c.third);
    }
}

TEST(TimecodeTool, RefusesAMovieWithoutATimeCodeTrack) {
    const ToolRun run =
        RunVistrel("timecode " + ShellQuoted(std::string(VISTREL_TEST_DATA "/movies/pcm.mov")), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no time-code track"), std::string::npos) << run.out;
    const ToolRun bad = RunVistrel("timecode " + ShellQuoted(kDir + "tc25.mov") + " --track 1", true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not a time-code track"), std::string::npos) << bad.out;
    EXPECT_EQ(RunVistrel("timecode --help").status, 0);
}

}  // namespace
