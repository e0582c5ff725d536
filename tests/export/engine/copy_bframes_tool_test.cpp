// `vistrel export --video-path copy` of H.264 with B pictures (tests/data/export/sources/bframes.mov):
// the copy keeps the source's samples, in decode order with their display offsets and flags, under
// its one description, on the standard exporter's classic path and through its classic-sound twin.
// Before, the frames reached the copy drawn in display order and were compressed again (every
// packet differed, and the track had a description per frame).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSource = TestDataPath("/export/sources/", "bframes.mov");

// ffprobe's video packets: times in seconds, flags and each packet's MD5.
std::string Packets(const std::string& path) {
    return RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time,dts_time,duration_time,flags,data_hash "
                      "-show_data_hash MD5 -of csv=p=0 " + ShellQuoted(path))
        .out;
}

TEST(CopyBFrames, SamplesDisplayOffsetsAndDescriptionKept) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string source = Packets(kSource);
    ASSERT_NE(std::string::npos, source.find("-0.2")) << "the fixture's first decode time precedes its display";
    for (const char* before : {"", "--process-property snda=2 "}) {
        SCOPED_TRACE(before);
        ScopedTempDir dir;
        const std::string out = dir.Join("copy.mov");
        const ToolRun run =
            RunVistrel(std::string(before) + "export " + ShellQuoted(kSource) + " " + ShellQuoted(out) + " --video-path copy", true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(source, Packets(out));
        const std::string probe = RunVistrel("probe " + ShellQuoted(out)).out;
        size_t descriptions = 0;
        for (size_t at = probe.find("'avc1' size"); at != std::string::npos; at = probe.find("'avc1' size", at + 1))
            ++descriptions;
        EXPECT_EQ(1u, descriptions) << probe;
    }
}

}  // namespace
