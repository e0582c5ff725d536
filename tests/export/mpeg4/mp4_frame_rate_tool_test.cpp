// `vistrel export` of 30 and 29.97 fps movies whose media time scale is 1000 (neither rate's frame
// lasts a whole number of its units) to the MPEG-4 exporter's .m4v mode (at most 30 fps), its .mp4
// mode (15 fps) and the device modes of MPEG-4 visual and H.264 (M4VP, M4VH), read back with ffprobe. Before, a frame lasted ceil(1000 / rate) units: 30 fps
// came out at 29.41 fps (59 of 60 frames of 34 ms in 2 s) and 15 fps at 15.15; now the track counts
// in a scale that holds the rate exactly, every source frame within the output's frame times is kept,
// and the output lasts as long as the source.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<double> PacketDurations(const std::string& path) {
    std::istringstream lines(
        RunCommand("ffprobe -v error -select_streams v -show_entries packet=duration_time -of csv=p=0 " +
                   ShellQuoted(path))
            .out);
    std::vector<double> out;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(std::stod(line));
    return out;
}

struct RateCase {
    const char* source;
    double frame;  // the source's frame duration, seconds
};
const RateCase kSources[] = {{"rate30.mov", 1.0 / 30}, {"rate2997.mov", 1001.0 / 30000}};

TEST(Mp4FrameRate, EachModeKeepsTheRateAndEveryFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    for (const RateCase& c : kSources) {
        const std::string in = TestDataPath("/export/sources/", c.source);
        const std::vector<double> source = PacketDurations(in);
        ASSERT_EQ(60u, source.size());
        double length = 0;
        for (double d : source) length += d;
        struct Mode {
            const char* extension;
            const char* sets;
            double frame;  // the output's frame duration: the source's, or 1/15 s
            double slack;  // the output's length against the source's: a 30 fps cap may time 29.97 at 30
        };
        const Mode modes[] = {
            {"m4v", "", c.frame, 0.0011},
            {"mp4", "", 1.0 / 15, 0.0011},
            {"mp4", " --set FileFormatMode=M4VP", c.frame, 0.0011},
            {"mp4", " --set FileFormatMode=M4VH", c.frame, 0.0025},
        };
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.source) + " to ." + m.extension + m.sets);
            const std::string out = dir.Join(std::string("out.") + m.extension);
            const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + m.sets, true);
            ASSERT_EQ(0, run.status) << run.out;
            const std::vector<double> ours = PacketDurations(out);
            ASSERT_EQ(static_cast<size_t>(std::ceil(length / m.frame - 1e-6)), ours.size());
            double total = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                total += ours[i];
                // Each frame the output's (the source's own timing within its milliseconds); the last
                // may be cut at the source's end.
                if (i + 1 < ours.size()) {
                    EXPECT_NEAR(m.frame, ours[i], 0.0011) << "frame " << i;
                }
            }
            EXPECT_NEAR(length, total, m.slack);
        }
    }
}

}  // namespace
