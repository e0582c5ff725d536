// `vistrel import` run as a program: a presentation whose media ffmpeg made, written as a movie
// file that ffprobe reads back (its streams, durations and the meta data as format tags) and that
// the tool itself opens again; a playlist; the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kData = VISTREL_TEST_DATA "/smil/import/";

TEST(ImportTool, PresentationReadByFFprobe) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("show.mov");
    ToolRun run = RunVistrel("import " + ShellQuoted(kData + "show.smil") + " " + ShellQuoted(out), true);
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunCommand("ffprobe -v error -show_entries stream=index,codec_type,codec_tag_string,duration:format=nb_streams,"
                     "duration:format_tags=title,artist,copyright,comment -of compact " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, FileText(kData + "show.ffprobe"));
    // The written movie stands alone: its samples are read from the movie's own references.
    run = RunVistrel("samples " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1\t1\t0\t0\t6000\t"), std::string::npos) << run.out;
    run = RunVistrel("probe " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("'mmdp' id 1"), std::string::npos) << run.out;
}

// The movie a presentation imports as: its tracks, layers, matrices, durations, user data and the
// media element array of the first movie track, against the stored report (checked by hand).
TEST(ImportTool, PresentationProbe) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    const ToolRun run = RunVistrel("probe " + ShellQuoted(kData + "show.smil"));
    ASSERT_EQ(run.status, 0);
    const size_t firstLine = run.out.find('\n');  // names the file
    ASSERT_NE(firstLine, std::string::npos);
    // A child's alias holds the path of the checkout it was imported in, so its size is not compared.
    const auto sizeless = [](const std::string& report) {
        static const std::regex kAlias("'alis' \\([0-9]+ bytes\\)");
        return std::regex_replace(report, kAlias, "'alis' (N bytes)");
    };
    EXPECT_EQ(sizeless(run.out.substr(firstLine + 1)), sizeless(FileText(kData + "show.probe")));
}

TEST(ImportTool, PlaylistAndRefusals) {
    ASSERT_FALSE(VistrelToolPath().empty()) << "the tool is built before its tests";
    ScopedTempDir dir;
    const std::string list = dir.Join("list.m3u");
    ASSERT_TRUE(WriteFileBytes(list, "one.mp3\n#EXTINF:1,x\ntwo \"quoted\" <name>.mp3\n"));
    ToolRun run = RunVistrel("probe " + ShellQuoted(list));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("2 tracks"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("track 2: moov"), std::string::npos) << run.out;
    const std::string out = dir.Join("list.mov");
    run = RunVistrel("import " + ShellQuoted(list) + " " + ShellQuoted(out), true);
    EXPECT_EQ(run.status, 0) << run.out;
    // An output that is the input is refused before anything is written.
    run = RunVistrel("import " + ShellQuoted(list) + " " + ShellQuoted(list), true);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(ReadFileBytes(list).substr(0, 8), "one.mp3\n");
    // A presentation that does not parse: the status named, no output left behind.
    const std::string bad = dir.Join("bad.smil");
    ASSERT_TRUE(WriteFileBytes(bad, "<smil><body><video src=x/></body></smil>"));
    const std::string none = dir.Join("none.mov");
    run = RunVistrel("import " + ShellQuoted(bad) + " " + ShellQuoted(none), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("-2158"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadFileBytes(none).empty());
    run = RunVistrel("import " + ShellQuoted(bad), true);
    EXPECT_EQ(run.status, 2) << run.out;
}

}  // namespace
