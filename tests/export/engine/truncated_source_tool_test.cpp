// `vistrel export` of a movie cut short (tests/data/export/sources/truncated.mov: the movie atom
// first, the file cut at 60 % of its bytes, so the last samples of its H.264 and AAC tracks lie past
// its end). Before, every exporter wrote a file of the movie's whole length (sound files with the
// missing sound as silence, movie files stopping early) and answered 0. Now each refuses, naming the
// first sample it cannot read in a track it would export, and leaves no file; a range that ends
// before the cut still exports.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kTruncated = TestDataPath("/export/sources/", "truncated.mov");

struct TruncatedExport {
    const char* out;     // its extension picks the exporter
    const char* sample;  // the sample named: the sound's for the sound file exporters
};
const TruncatedExport kExports[] = {
    {"out.aif", "track 2: sample 19"}, {"out.wav", "track 2: sample 19"}, {"out.au", "track 2: sample 19"},
    {"out.mov", "track 1: sample 9"},  {"out.avi", "track 1: sample 9"},  {"out.mp4", "track 1: sample 9"},
    {"out.m4v", "track 1: sample 9"},  {"out.dv", "track 1: sample 9"},   {"out.flc", "track 1: sample 9"},
};

class TruncatedSource : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built"); }
    ScopedTempDir dir;
};

TEST_F(TruncatedSource, EveryExporterRefusesAndLeavesNothing) {
    for (const TruncatedExport& e : kExports) {
        SCOPED_TRACE(e.out);
        const ToolRun run = RunVistrel("export " + ShellQuoted(kTruncated) + " " + ShellQuoted(dir.Join(e.out)), true);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(std::string(e.sample) + " (chunk 9): the sample runs past the end "
                                                                        "of its data: -2002"))
            << run.out;
        EXPECT_EQ("", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
    }
}

TEST_F(TruncatedSource, RangeBeforeTheCutExports) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string out = dir.Join("start.aif");
    const ToolRun run = RunVistrel("export " + ShellQuoted(kTruncated) + " " + ShellQuoted(out) + " --duration 0.5", true);
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ("0.500000\n",
              RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuoted(out)).out);
}

}  // namespace
