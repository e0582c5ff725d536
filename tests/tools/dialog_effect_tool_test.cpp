// `vistrel dialog effect` run as a program: the base effect's dialog (no parameters) in a window of its
// own, shrunk to its items with OK and Cancel moved up, and embedded in the tool's dialog; a real effect's
// parameters as their items; failures with the status named; and the usage errors (exit 2).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(DialogEffectTool, BuildsAndPrintsTheItems) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const ToolRun own = RunVistrel("dialog effect geff");
    ASSERT_EQ(own.status, 0) << own.out;
    // The dialog is 360 high; the area's 304 pixels below the preview's bottom (132) are given back.
    EXPECT_EQ(own.out,
              "dialog \"Generic Effect\" own window 420 x 176, 4 items (4 before the parameters)\n"
              "item 1 button (144,336,164,404) \"OK\" value 0 range 0-1\n"
              "item 2 button (144,252,164,320) \"Cancel\" value 0 range 0-1\n"
              "item 3 user (12,12,316,300) \"\"\n"
              "item 4 user (12,312,132,408) \"\"\n");
    const ToolRun embedded = RunVistrel("dialog effect geff --embed");
    ASSERT_EQ(embedded.status, 0) << embedded.out;
    EXPECT_NE(embedded.out.find("embedded"), std::string::npos);
    EXPECT_NE(embedded.out.find("2 items (2 before the parameters)"), std::string::npos);
    // The cross fade's percentage as a labelled slider, its end slider hidden unless optional tweens show.
    const ToolRun fade = RunVistrel("dialog effect dslv");
    ASSERT_EQ(fade.status, 0) << fade.out;
    EXPECT_NE(fade.out.find("\"Percentage:\"\nitem 6 slider (17,91,37,300)"), std::string::npos) << fade.out;
    EXPECT_NE(fade.out.find("slider (36,16500,56,16656) hidden"), std::string::npos) << fade.out;
    const ToolRun both = RunVistrel("dialog effect dslv --options 2");
    ASSERT_EQ(both.status, 0) << both.out;
    EXPECT_NE(both.out.find("item 7 static-text (18,184,33,207) \"End\"\nitem 8 slider (17,215,37,300)"),
              std::string::npos)
        << both.out;
}

TEST(DialogEffectTool, FailuresNameTheirStatus) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    struct Case {
        const char* args;
        const char* says;
        int status;  // 1 for a failure, 2 for a usage error
    } cases[] = {
        {"dialog effect zzzz", "cannot open the effect 'zzzz'", 1},
        {"dialog effect", "effect takes one subtype", 2},
        {"dialog effect geff --options x", "options", 2},
        {"dialog effect geff --codec jpeg", "--codec is not for effect", 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
}

}  // namespace

namespace {

std::string WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A script's drop of a text on the colour profile effect's source field replaces the field's text, which
// OK writes as the source profile; the same drop on the field's label is refused and changes nothing.
TEST(DialogEffectTool, ScriptedTextDropsReplaceAField) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir tmp;
    const ToolRun items = RunVistrel("dialog effect vcpf");
    ASSERT_EQ(items.status, 0) << items.out;
    ASSERT_NE(items.out.find("item 5 static-text"), std::string::npos) << items.out;
    ASSERT_NE(items.out.find("item 6 edit-text"), std::string::npos) << items.out;
    struct Case {
        const char* script;
        const char* source;
    } cases[] = {
        {"drop item 6 text Q\nok\n", "'srcP' 1 = 0151\n"},
        {"drop item 5 text Q\nok\n", "'srcP' 1 = 11735247 42204945 43363139 36362D32 2E31\n"},
    };
    for (const Case& c : cases) {
        const std::string script = WriteFile(tmp.path() + "/drop.txt", c.script);
        const ToolRun run = RunVistrel("dialog effect vcpf --script " + ShellQuoted(script));
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.source), std::string::npos) << c.script << run.out;
    }
}

// Under a script: OK prints the parameter set and saves it; the saved set given back is written the same;
// Cancel writes nothing. A set the dialog saved renders through `vistrel effect --parameters` the frame
// the same values give with --param.
TEST(DialogEffectTool, ScriptedRunSavesTheParametersTheEffectRenders) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir tmp;
    const std::string ok = WriteFile(tmp.path() + "/ok.txt", "ok\n");
    const std::string cancel = WriteFile(tmp.path() + "/cancel.txt", "key tab\ncancel\n");
    // A set holding the channel effect's 'chan' 4 = 51, made with the host's atoms.
    VYAtomContainer set = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&set), kErrNone);
    const uint8_t chan[4] = {0, 0, 0, 51};
    ASSERT_EQ(VYInsertChild(set, 0, FourCC("chan"), 4, 0, 4, chan, nullptr), kErrNone);
    const std::string in = tmp.path() + "/in.set";
    WriteFile(in, std::string(reinterpret_cast<const char*>(*set), size_t(GetHandleSize(set))));
    VYDisposeAtomContainer(set);

    const std::string saved = tmp.path() + "/saved.set", again = tmp.path() + "/again.set";
    const ToolRun run = RunVistrel("dialog effect geff --script " + ShellQuoted(ok) + " --parameters " + ShellQuoted(in) +
                                   " --save-parameters " + ShellQuoted(saved));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n'chan' 4 = 00000033\n'what' 1 = 67656666\n'srcs' 1 = 00000000\n");
    ASSERT_EQ(RunVistrel("dialog effect geff --script " + ShellQuoted(ok) + " --parameters " + ShellQuoted(saved) +
                         " --save-parameters " + ShellQuoted(again))
                  .status,
              0);
    EXPECT_EQ(ReadFile(again), ReadFile(saved));
    const std::string none = tmp.path() + "/none.set";
    const ToolRun cancelled = RunVistrel("dialog effect geff --script " + ShellQuoted(cancel) + " --save-parameters " +
                                         ShellQuoted(none));
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_EQ(cancelled.out, "cancelled\n");
    EXPECT_FALSE(std::ifstream(none).good());
    const ToolRun bad = RunVistrel("dialog effect geff --script " + ShellQuoted(ok) + " --parameters " + ShellQuoted(ok),
                                   true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not a parameter set"), std::string::npos) << bad.out;

    const std::string dir = std::string(VISTREL_TEST_DATA "/effects/");
    const std::string both = " --source " + ShellQuoted(dir + "alpha_160x120.png") + " --source " +
                             ShellQuoted(dir + "mandelbrot_160x120.png");
    const ToolRun given = RunVistrel("effect chnl" + both + " --param chan:4=long:51 --at 0.5 --framemd5");
    const ToolRun fromSet = RunVistrel("effect chnl" + both + " --parameters " + ShellQuoted(saved) + " --at 0.5 --framemd5");
    const ToolRun plain = RunVistrel("effect chnl" + both + " --at 0.5 --framemd5");
    ASSERT_EQ(given.status, 0);
    ASSERT_EQ(fromSet.status, 0) << fromSet.out;
    EXPECT_EQ(FrameMd5Hashes(fromSet.out), FrameMd5Hashes(given.out));
    EXPECT_NE(FrameMd5Hashes(plain.out), FrameMd5Hashes(given.out));
}

}  // namespace
