// `vistrel export` of movies cut short (tests/data/export/sources: truncated.mov, the movie atom first and
// the file cut at 60 % of its bytes, so the last samples of its H.264 and AAC tracks lie past its end;
// video_cut.mov, one byte short, its last video sample cut short and its sound whole; sound_cut.mov, its
// video whole and its sound's last samples past the end). Before, every exporter wrote a file of the
// movie's whole length (sound files with the missing sound as silence, movie files stopping early) and
// answered 0. Now each exporter that reads a cut track refuses, naming the first sample it cannot read
// in a track it would export, and leaves no file; one that reads only whole tracks exports; a range that
// ends before the cut still exports. The refusal is the exporters' own (the library's): the tool words it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kTruncated = TestDataPath("/export/sources/", "truncated.mov");

struct TruncatedExport {
    const char* out;       // its extension, or the --format after it, picks the exporter
    bool video, sound;     // the tracks the exporter reads
    bool classic = false;  // on the classic sound path
};
const TruncatedExport kExports[] = {
    {"out.aif", false, true},
    {"out.wav", false, true},
    {"out.au", false, true},
    {"out.mov", true, true},
    {"out.avi", true, true},
    {"out.mp4", true, true},
    {"out.m4v", true, true},
    {"out.dv", true, true},
    {"out.flc", true, false},
    {"out.bmp", true, false},
    {"out.pct", true, false},
    {"out.sfil --format sfil", false, true},
    {"out.snd --format 'snd '", false, true},
    // The classic sound path's exporters.
    {"c.aif", false, true, true},
    {"c.sfil --format sfil", false, true, true},
    {"c.snd --format 'snd '", false, true, true},
    {"c.mov", true, true, true},
    {"c.dv", true, true, true},
};

struct TruncatedFixture {
    const char* file;
    // What is refused: the sample named for an exporter of video (and of both tracks when the video is
    // cut), and for one of sound alone; null when those tracks are whole.
    const char* video;
    const char* sound;
};
const TruncatedFixture kFixtures[] = {
    {"truncated.mov", "track 1: sample 9 (chunk 9)", "track 2: sample 19 (chunk 9)"},
    {"video_cut.mov", "track 1: sample 10 (chunk 10)", nullptr},
    {"sound_cut.mov", nullptr, "track 2: sample 34 (chunk 6)"},
};

class TruncatedSource : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built"); }
    ScopedTempDir dir;
};

TEST_F(TruncatedSource, EveryExporterRefusesWhatItCannotReadAndLeavesNothing) {
    for (const TruncatedFixture& f : kFixtures) {
        const std::string in = TestDataPath("/export/sources/", f.file);
        for (const TruncatedExport& e : kExports) {
            SCOPED_TRACE(std::string(f.file) + " to " + e.out);
            // The video is walked first: an exporter of both tracks names the video's sample when it is cut.
            const char* named = e.video && f.video ? f.video : e.sound && f.sound ? f.sound : nullptr;
            const std::string out = e.out;
            const size_t space = out.find(' ');
            const std::string name = out.substr(0, space),
                              rest = space == std::string::npos ? "" : out.substr(space);
            const ToolRun run =
                RunVistrel(std::string(e.classic ? "--process-property snda=2 " : "") + "export " +
                               ShellQuoted(in) + " " + ShellQuoted(dir.Join(name)) + rest,
                           true);
            if (named) {
                EXPECT_EQ(1, run.status) << run.out;
                EXPECT_NE(std::string::npos,
                          run.out.find(in + ": the source cannot be read to its end: " + named +
                                       ": the sample runs past the end of its data: -2002 (malformed atom)"))
                    << run.out;
                EXPECT_EQ("", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
            } else {
                EXPECT_EQ(0, run.status) << run.out;
                EXPECT_EQ(name + "\n", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
            }
            RunCommand("rm -f " + ShellQuoted(dir.Join(name)));
        }
    }
}

// The text exporter of a movie whose last text sample is cut short, and the same movie's whole video (to
// BMP: a frame exporter).
TEST_F(TruncatedSource, TextExporterRefusesItsCutTrack) {
    const std::string in = TestDataPath("/export/sources/", "text_cut.mov");
    const ToolRun text =
        RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(dir.Join("out.txt")), true);
    EXPECT_EQ(1, text.status) << text.out;
    EXPECT_NE(std::string::npos,
              text.out.find(in + ": the source cannot be read to its end: track 2: sample 3 "
                                 "(chunk 2): the sample runs past the end of its data: -2002"))
        << text.out;
    EXPECT_EQ("", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
    const ToolRun video =
        RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(dir.Join("out.bmp")), true);
    EXPECT_EQ(0, video.status) << video.out;
    EXPECT_EQ("out.bmp\n", RunCommand("ls -A " + ShellQuoted(dir.path())).out);
}

TEST_F(TruncatedSource, RangeBeforeTheCutExports) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string out = dir.Join("start.aif");
    const ToolRun run =
        RunVistrel("export " + ShellQuoted(kTruncated) + " " + ShellQuoted(out) + " --duration 0.5", true);
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ(
        "0.500000\n",
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuoted(out)).out);
}

}  // namespace
