// `vistrel mime` run as a program: the lookups in the order asked, the property list written to the
// file given (read by the python reader of its fields), the pushed mappings, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(MimeTool, LookupsPropertyListAndPush) {
    ScopedTempDir dir;
    const std::string plist = dir.Join("types.plist");
    ToolRun run = RunVistrel("mime --find Clip.Mov --mime AUDIO/WAV --type MP3 --plist " + ShellQuoted(plist) + " --push");
    ASSERT_EQ(0, run.status) << run.out;
    const size_t find = run.out.find("find Clip.Mov or AUDIO/WAV:\n"), type = run.out.find("type MP3:\n"),
                 list = run.out.find("property list: "), push = run.out.find("mapping .mov video/vistrel  Vistrel movie  handler plug-in\n");
    EXPECT_EQ(0u, find) << run.out;
    EXPECT_LT(find, type);
    EXPECT_LT(type, list);
    EXPECT_LT(list, push);
    EXPECT_NE(std::string::npos, push);
    EXPECT_NE(std::string::npos, run.out.find("  Vistrel movie  flags 0x"));
    EXPECT_NE(std::string::npos, run.out.find("  WAVE audio  flags 0x"));
    EXPECT_NE(std::string::npos, run.out.find("importer 'eat '/'MP3 '/'brnk'\n"));
    EXPECT_EQ(std::string::npos, run.out.find("mapping .png"));  // pictures stay the browser's

    const ToolRun read =
        RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) + "/pluginhelper/read_plist.py") + " " +
                   ShellQuoted(plist));
    ASSERT_EQ(0, read.status);
    EXPECT_NE(std::string::npos, read.out.find("type audio/mpeg enabled=1 description=MP3 audio extensions=mp3|mpga\n"));
    EXPECT_NE(std::string::npos, read.out.find("type image/jpeg enabled=0 description=JPEG image extensions=jpg|jpeg\n"));

    // The plug-in's records by default; every record with --all.
    run = RunVistrel("mime");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::string::npos, run.out.find("image/png"));
    run = RunVistrel("mime --list --all --rescan");
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("extensions png  mime image/png  synonyms PNG\n"));

    // A property list that cannot be written fails and leaves nothing.
    run = RunVistrel("mime --plist " + ShellQuoted(dir.Join("missing/types.plist")));
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(std::filesystem::exists(dir.Join("missing")));
    EXPECT_EQ(2, RunVistrel("mime --all").status);  // a usage error
    EXPECT_EQ(2, RunVistrel("mime extra").status);
}

}  // namespace
