// `vistrel smil` run as a program: the stored records of a presentation as lines and as JSON, the
// system tests against the options, the main device of the global options, and a document that
// fails told with its status and line, exit 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/tool_run.h"

namespace {

std::string Presentation(const std::string& name) {
    std::string path = VISTREL_TEST_DATA "/smil/presentations/";
    path.append(name);
    return path;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SMILTool, RecordsTestsAndFailures) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    const std::string news = ShellQuoted(Presentation("news.smil"));
    ToolRun run = RunVistrel("smil " + news);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, FileText(Presentation("news.dump")));
    run = RunVistrel("smil --json " + news);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, FileText(Presentation("news.json")));

    // A slow line in French on a big screen: the music's bitrate and the English title fail, the
    // French one passes, and the switch takes its first video.
    run = RunVistrel("--default MainDeviceWidth=1280 --default MainDeviceHeight=1024 smil --bitrate 38400 "
                     "--language fr-fr " + news);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("text element=11 test=\"fail\" id=\"title\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("text element=11 test=\"pass\" id=\"titre\""), std::string::npos);
    EXPECT_NE(run.out.find("audio element=9 test=\"fail\""), std::string::npos);
    EXPECT_NE(run.out.find("switch element=4 test=\"pass\" id=\"choice\" selected=0"), std::string::npos);
    run = RunVistrel("--default MainDeviceWidth=1280 --default MainDeviceHeight=1024 --default MainDeviceDepth=8 "
                     "settings");
    EXPECT_NE(run.out.find("main-device 1280x1024 depth 8\n"), std::string::npos) << run.out;

    const std::string bad = testing::TempDir() + "smil_tool_bad.smil";
    std::ofstream(bad, std::ios::binary) << "<smil>\n<body>\n<video src=a/>\n</body></smil>\n";
    run = RunVistrel("smil " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Opening quote not found (status -2158, malformed construct), line 3"), std::string::npos)
        << run.out;
    std::ofstream(bad, std::ios::binary) << "<body/>";
    run = RunVistrel("smil " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("status -2159, not a SMIL document"), std::string::npos) << run.out;
    // A body nested past 256 is refused for that, in words, whichever command reads it.
    std::string deep = "<smil><body>";
    for (int i = 0; i < 300; ++i) deep += "<par>";
    for (int i = 0; i < 300; ++i) deep += "</par>";
    std::ofstream(bad, std::ios::binary) << deep << "</body></smil>";
    for (const char* command : {"smil ", "probe "}) {
        run = RunVistrel(command + ShellQuoted(bad), true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("the body nests containers deeper than 256 levels"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("not a SMIL document"), std::string::npos) << run.out;
    }
    std::remove(bad.c_str());
}

}  // namespace
