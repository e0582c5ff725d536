// `vistrel xml` run as a program: the document of a file, the events, offset and limit, and a
// failure told in words with its status and line, exit 1.
#include <gtest/gtest.h>

#include <algorithm>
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
    // A limit past the 32-bit range is refused with the range it must stand in.
    run = RunVistrel("xml --limit 99999999999 " + ShellQuoted(good), true);
    EXPECT_EQ(run.status, 2);  // a usage error
    EXPECT_NE(run.out.find("limit is 0-2147483647, not '99999999999'"), std::string::npos) << run.out;
}

// A document nested d deep prints d lines of bounded length: indented two spaces a level to 64
// levels, then led by the depth (each level once kept its own indent, so the output grew with the
// square of the depth: 400 MB for 20,000 levels).
TEST(XMLTool, DeepDocumentsPrintInLinesOfBoundedLength) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    for (const size_t depth : {size_t{10}, size_t{10000}, size_t{1000000}}) {
        SCOPED_TRACE(depth);
        std::string text;
        text.reserve(depth * 7 + 8);
        for (size_t i = 0; i < depth; ++i) text += "<a x=\"1\">";
        text += "t";
        for (size_t i = 0; i < depth; ++i) text += "</a>";
        const std::string path = Write("xml_tool_deep.xml", text), out = path + ".txt";
        ASSERT_EQ(RunCommand(ShellQuoted(VistrelToolPath()) + " xml " + ShellQuoted(path) + " > " + ShellQuoted(out))
                      .status,
                  0);
        std::ifstream in(out, std::ios::binary);
        std::string line;
        size_t lines = 0, longest = 0, bytes = 0;
        std::string lastElement, deepest;
        while (std::getline(in, line)) {
            ++lines;
            bytes += line.size() + 1;
            longest = std::max(longest, line.size());
            if (lines == 2 * 65 + 1) deepest = line;  // the 66th element, at depth 65
            if (line.find("element a") != std::string::npos) lastElement = line;
        }
        EXPECT_EQ(lines, 2 * depth + 1);  // each element and its attribute, then the text
        EXPECT_LE(longest, 2 * 64 + 30);
        EXPECT_LE(bytes, (2 * depth + 1) * 40);
        if (depth > 64) {
            EXPECT_EQ(deepest, "[depth 65] element a");
            EXPECT_EQ(lastElement, "[depth " + std::to_string(depth - 1) + "] element a");
        } else {
            EXPECT_EQ(lastElement, std::string(2 * (depth - 1), ' ') + "element a");
        }
        std::remove(path.c_str());
        std::remove(out.c_str());
    }
}

}  // namespace
