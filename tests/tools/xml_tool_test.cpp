// `vistrel xml` run as a program: the document of a file, the events, offset and limit, and a
// failure told in words with its status and line, exit 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/tool_run.h"

namespace {

std::string Write(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(XMLTool, DocumentEventsAndFailures) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    const std::string good =
        Write("xml_tool_good.xml", "<?xml version=\"1.0\"?>\n<!-- c -->\n<r a=\"1 &amp; 2\">\n  t <e/>\n</r>\n");
    ToolRun run = RunVistrel("xml " + ShellQuoted(good));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "element r\n  @a (string) \"1 & 2\"\n  text \"t \"\n  element e\n");
    run = RunVistrel("xml --events " + ShellQuoted(good));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "start document\ninstruction xml version=\"1.0\"\ncomment \" c \"\nstart element r a=\"1 & 2\"\n"
              "characters \"\n  t \"\nstart element e\nend element e\ncharacters \"\n\"\nend element r\n"
              "end document\n");
    run = RunVistrel("xml --offset 55 --limit 59 " + ShellQuoted(good));  // "<e/>" alone
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "element e\n");
    run = RunVistrel("xml --offset 55 --limit 58 " + ShellQuoted(good), true);  // "<e/"
    EXPECT_EQ(run.status, 1);
    const std::string bad = Write("xml_tool_bad.xml", "<a>\n<b x=1 />\n</a>\n");
    run = RunVistrel("xml " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Opening quote not found (status -2158, malformed construct), line 2"), std::string::npos)
        << run.out;
    run = RunVistrel("xml --flags 2 " + ShellQuoted(bad));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "element a\n  element b\n    @x (string) \"1\"\n");
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

}  // namespace
