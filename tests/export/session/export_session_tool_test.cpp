// `vistrel export` through the export session: a state saved with an export and run again exports
// the same movie as ffprobe reads it (the frames' times and codec; the state keeps the exporter's
// settings container, not the tool's switches, so the frames are compressed again); a failing export leaves an OUT that was there byte for byte;
// the refusals of --state; `vistrel dialog export-save` printing what a script chose.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kJpeg = VISTREL_TEST_DATA "/export/sources/jpeg10.mov";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Probe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames,duration "
                      "-show_entries packet=pts,flags -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

class ExportSessionTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    }
    ScopedTempDir dir;
};

TEST_F(ExportSessionTool, SavedStateRunsTheSameExport) {
    const std::string first = dir.Join("first.mov"), second = dir.Join("second.mov"), state = dir.Join("s.plist");
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kJpeg) + " " + ShellQuoted(first) +
                            " --video-path copy --save-state " + ShellQuoted(state))
                     .status);
    const std::string xml = Slurp(state);
    EXPECT_NE(std::string::npos, xml.find("<key>TargetDataRef</key>"));
    const std::string probe = Probe(first);
    EXPECT_NE(std::string::npos, probe.find("mjpeg,64,48,1.000000,10")) << probe;
    // The state's own target (first.mov, replaced), then another OUT.
    ASSERT_EQ(0, RunVistrel("export --state " + ShellQuoted(state)).status);
    EXPECT_EQ(probe, Probe(first));
    ASSERT_EQ(0, RunVistrel("export --state " + ShellQuoted(state) + " " + ShellQuoted(second) + " --save-state " +
                            ShellQuoted(dir.Join("s2.plist")))
                     .status);
    EXPECT_EQ(probe, Probe(second));
}

TEST_F(ExportSessionTool, AFailedExportKeepsTheOutput) {
    const std::string out = dir.Join("kept.mov");
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kJpeg) + " " + ShellQuoted(out) + " --video-path copy").status);
    const std::string before = Slurp(out);
    // A movie whose image description claims 65535x65535, which the export refuses (-50).
    const ToolRun run = RunVistrel(
        "export " + ShellQuoted(VISTREL_TEST_DATA "/hostile/description-claims-65535x65535.mov") + " " + ShellQuoted(out),
        true);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.out.find(out + ": the export: ")) << run.out;
    EXPECT_EQ(before, Slurp(out));
}

TEST_F(ExportSessionTool, StateRefusals) {
    const std::string junk = dir.Join("junk.plist");
    std::ofstream(junk) << "not a state";
    struct Case {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--state " + ShellQuoted(junk) + " --format MooV", 2, "--state takes no --format"},
        {"--state " + ShellQuoted(junk) + " a.mov b.mov", 2, "--state takes at most OUT"},
        {"--state " + ShellQuoted(junk) + " " + ShellQuoted(junk), 2, "the output is the input"},
        {"--state " + ShellQuoted(dir.Join("none.plist")), 1, "none.plist"},
        {"--state " + ShellQuoted(junk), 1, junk + ": not an export session state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel("export " + c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
    }
    EXPECT_EQ("not a state", Slurp(junk));
}

}  // namespace

namespace {

// vistrel dialog export-save: the save dialog answered by a script; the chosen exporter, name and
// folder printed (exit 0), or "cancelled" (exit 1).
TEST(ExportSaveDialogTool, PrintsTheChoice) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string folderSteps = "down item 6\ntype " + dir.path() + "\n";
    const std::string standard = "exporter: spit MooV brnk \"Movie\"\n";
    struct Case {
        const char* what;
        bool movie;
        std::string steps;  // empty: no script
        int status;
        std::string out;
    } cases[] = {
        {"saved", true, folderSteps + "ok\n", 0, standard + "name: jpeg10.mov\nfolder: " + dir.path() + "\n"},
        {"renamed", true, "down item 4\nkey backspace\nkey backspace\nkey backspace\ntype avi\n" + folderSteps + "ok\n", 0,
         standard + "name: jpeg10.avi\nfolder: " + dir.path() + "\n"},
        // An empty movie: the standard exporter refuses it, the plain movie modes are offered.
        {"no movie", false, folderSteps + "ok\n", 0,
         "exporter: movie (refers to the source's media)\nname: untitled.mov\nfolder: " + dir.path() + "\n"},
        {"cancelled", true, folderSteps + "cancel\n", 1, "cancelled\n"},
        {"no such folder", true, "down item 6\ntype " + dir.path() + "/none\nok\n", 1, "cancelled\n"},
        {"no script", true, "", 1, "cancelled\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string args = "dialog export-save";
        if (c.movie) args += " --movie " + ShellQuoted(kJpeg);
        if (!c.steps.empty()) {
            const std::string script = dir.Join("steps" + std::to_string(++n) + ".txt");
            std::ofstream(script) << c.steps;
            args += " --script " + ShellQuoted(script);
        }
        const ToolRun run = RunVistrel(args);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.out, run.out);
    }
    // The choice is kept in the preferences file the user default names.
    const std::string prefs = dir.Join("export.prefs");
    std::ofstream(dir.Join("save.txt")) << folderSteps << "ok\n";
    ASSERT_EQ(0, RunVistrel("--default VYExportPreferencesFile=" + ShellQuoted(prefs) + " dialog export-save --movie " +
                            ShellQuoted(kJpeg) + " --script " + ShellQuoted(dir.Join("save.txt")))
                     .status);
    EXPECT_NE(std::string::npos, Slurp(prefs).find("expc"));
    const ToolRun refused = RunVistrel("dialog export-save --format AVI", true);
    EXPECT_NE(0, refused.status);
    EXPECT_NE(std::string::npos, refused.out.find("--format is not for export-save")) << refused.out;
}

}  // namespace
