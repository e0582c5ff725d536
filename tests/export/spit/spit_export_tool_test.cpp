// `vistrel export --settings-only`: the standard movie exporter's settings written, loaded in
// another process and written again unchanged, as a container and as a dictionary; the refusals
// name the file (exit 1; 2 for a refused command line or an output over an input).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SpitExportTool, SettingsWrittenLoadedAndWrittenAgain) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string dir = testing::TempDir() + "spit_" + std::to_string(getpid()) + "_";  // runs beside other trees
    const std::string s1 = dir + "s1.bin", s2 = dir + "s2.bin", d1 = dir + "d1.plist", d2 = dir + "d2.plist",
                      s3 = dir + "s3.bin";
    ASSERT_EQ(0, RunVistrel("export --settings-only --save-settings " + ShellQuoted(s1) + " --save-dictionary " +
                            ShellQuoted(d1))
                     .status);
    ASSERT_EQ(0, RunVistrel("export --settings-only --settings " + ShellQuoted(s1) + " --save-settings " +
                            ShellQuoted(s2))
                     .status);
    EXPECT_EQ(Slurp(s1), Slurp(s2));
    ASSERT_EQ(0, RunVistrel("export --settings-only --format MooV --dictionary " + ShellQuoted(d1) +
                            " --save-settings " + ShellQuoted(s3) + " --save-dictionary " + ShellQuoted(d2))
                     .status);
    EXPECT_EQ(Slurp(d1), Slurp(d2));
    EXPECT_NE(std::string::npos, Slurp(d1).find("<string>com.brannick.vistrel.settings.export</string>"));

    struct Case {
        std::string args, error;
        int status = 1;  // 2: refused before anything was read or written
    } cases[] = {
        {"--settings-only --dictionary " + ShellQuoted(s1) + " --save-settings " + ShellQuoted(s3),
         s1 + ": not an XML property list: -50"},
        {"--settings-only --settings " + ShellQuoted(d1) + " --save-settings " + ShellQuoted(s3),
         d1 + ": not a settings atom container"},
        {"--settings-only --settings " + ShellQuoted(s1) + " --save-settings " + ShellQuoted(s1), "is also the input", 2},
        {"--settings-only --format zzzz --save-settings " + ShellQuoted(s3), "cannot open the movie exporter 'zzzz'"},
        {"--save-settings " + ShellQuoted(s3), "--settings-only", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel("export " + c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.error)) << run.out;
    }
    for (const std::string& f : {s1, s2, s3, d1, d2}) std::remove(f.c_str());
}

}  // namespace
