// `vistrel export IN OUT.avi --format 'VfW '`: the AVI exporter reached from the tool, with its default
// settings (codebook video, 22050 Hz mono sound) and with a settings container saved by the tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Probe(const std::string& path, const char* stream, const char* entries) {
    return RunCommand(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream=" + entries +
                      " -of csv=p=0 " + ShellQuoted(path))
        .out;
}

TEST(AVIExportTool, DefaultsAndSavedSettings) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string dir = testing::TempDir() + "avi_" + std::to_string(getpid()) + "_";
    const std::string in = TestDataPath("/export/avi/", "raw_pcm16.mov");
    const std::string settings = dir + "settings.bin", a = dir + "a.avi", b = dir + "b.avi", c = dir + "c.AVI";
    ASSERT_EQ(0, RunVistrel("export --settings-only --format VfW --save-settings " + ShellQuoted(settings)).status);
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(a) + " --format VfW").status);
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(b) + " --format 'VfW ' --settings " +
                            ShellQuoted(settings))
                     .status);
    // Without --format the exporter is the one whose extension OUT has, in any case.
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(c)).status);
    for (const std::string& out : {a, b, c}) {
        SCOPED_TRACE(out);
        EXPECT_EQ("cinepak,64,48,10\n", Probe(out, "v", "codec_name,width,height,nb_frames"));
        EXPECT_EQ("pcm_s16le,22050,1\n", Probe(out, "a", "codec_name,sample_rate,channels"));
    }
    const ToolRun refused = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(in) + " --format VfW", true);
    EXPECT_EQ(2, refused.status);
    for (const std::string& f : {settings, a, b, c}) std::remove(f.c_str());
}

// The dialog from the tool: command-S turns sound off, OK writes the settings, and the export with
// them has video alone.
TEST(AVIExportTool, DialogSettingsExportVideoAlone) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string dir = testing::TempDir() + "avi_dialog_" + std::to_string(getpid()) + "_";
    const std::string in = TestDataPath("/export/avi/", "raw_pcm16.mov");
    const std::string script = dir + "script.txt", settings = dir + "settings.bin", out = dir + "out.avi";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs("key s cmd\nok\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(0, RunVistrel("dialog export --format VfW --movie " + ShellQuoted(in) + " --script " + ShellQuoted(script) +
                            " --save-settings " + ShellQuoted(settings))
                     .status);
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --format VfW --settings " +
                            ShellQuoted(settings))
                     .status);
    EXPECT_EQ("cinepak\n", Probe(out, "v", "codec_name"));
    EXPECT_EQ("", Probe(out, "a", "codec_name"));
    for (const std::string& f : {script, settings, out}) std::remove(f.c_str());
}

}  // namespace

// A 29.97 fps movie ffmpeg made (tests/data/hostile/): its track lasts 201 ms of the movie's
// milliseconds over 200.2 ms of media, and the export reads the media to its end: the six frames ffprobe
// counts in the source (it once failed with -2015, time outside the media).
TEST(AVIExportTool, TrackARoundingLongerThanItsMediaEndsWithTheMedia) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/hostile/", "avi-export-2997-time-outside-media.mov");
    const std::string out = testing::TempDir() + "avi_" + std::to_string(getpid()) + "_2997.avi";
    const ToolRun r = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out));
    ASSERT_EQ(0, r.status) << r.out;
    const std::string counted = "-count_frames -show_entries stream=nb_read_frames -of csv=p=0 ";
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v " + counted + ShellQuoted(in)).out, "6\n");
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v " + counted + ShellQuoted(out)).out, "6\n");
    std::remove(out.c_str());
}
