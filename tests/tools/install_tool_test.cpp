// `vistrel install` run as a program: the statuses, flag words and log lines of each entry in the
// order given, the exit status of a failed entry, the installed file, and --uninstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(InstallTool, EntriesInOrderWithTheirLogAndUninstall) {
    ScopedTempDir dir;
    const std::string arcs = dir.Join("arcs"), root = dir.Join("root");
    std::filesystem::create_directories(root);
    ASSERT_EQ("ok\n", RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) + "/install/make_archives.py") +
                                 " " + ShellQuoted(arcs) + " && echo ok")
                          .out);
    ToolRun run = RunVistrel("install " + ShellQuoted(arcs + "/stored.arc") + " --root " + ShellQuoted(root) +
                             " --offset 16 --offset 0");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("entry at 16\n  init: ok\n  preinstall: ok\n  install: ok\n  postinstall: ok\n"
              "  flags: 0x00000000 0x00000000\n"
              "entry at 0\n  init: -2101 (atom not found)\n  log: ParseParamAtoms: err = -2101\n",
              run.out);
    const std::string installed = root + "/Library/Vistrel Extensions/Stored File";
    EXPECT_EQ("same\n", RunCommand("cmp " + ShellQuoted(arcs + "/stored.data") + " " + ShellQuoted(installed) +
                                   " && echo same")
                            .out);
    run = RunVistrel("install --root " + ShellQuoted(root) + " --uninstall 'Stored File'");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("uninstall Stored File: ok\n", run.out);
    EXPECT_FALSE(std::filesystem::exists(installed));
    EXPECT_TRUE(std::filesystem::exists(root + "/.Trash/Stored File"));
    // Without a root nothing is done.
    EXPECT_EQ(2, RunVistrel("install " + ShellQuoted(arcs + "/stored.arc")).status);  // a usage error
}

}  // namespace
