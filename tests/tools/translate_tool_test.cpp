// vistrel translate: ffmpeg's MPEG-4 and 3GPP files made movie files, whose every sample, read by
// the media handlers (vistrel samples --hash md5), has ffprobe's size and MD5; movie files made
// MPEG-4 that vistrel probe and ffprobe both read; and the command's refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Checks translation by comparing samples rather than file bytes, because the container changes
// while the media data must not. FfprobePackets and VistrelSamples reduce two differently printed
// listings to the same map, from zero-based stream number to rows of size and MD5, so a source and
// its translation can be compared directly. The flatten test skips the map and compares ffprobe's
// text, which adds times and flags. Outputs go to a temporary directory that each test makes for
// itself, and tests that need ffprobe skip when it is absent.
struct SampleRow {
    long long size;
    std::string md5;
    // Lets EXPECT_EQ compare whole vectors and maps of rows; a difference in count, order, size or
    // hash fails.
    bool operator==(const SampleRow&) const = default;
};

// ffprobe's packets of each stream, in decode order: every sample, also those an edit list leaves out.
std::map<int, std::vector<SampleRow>> FfprobePackets(const std::string& path) {
    // With p=0 the section name is left off, so a line reads like 0,417,MD5:9e10... and fits the
    // sscanf pattern below.
    const ToolRun run = RunCommand("ffprobe -v error -ignore_editlist 1 -show_data_hash MD5 "
                                   "-show_entries packet=stream_index,size,data_hash "
                                   "-of csv=p=0 " + ShellQuoted(path));
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(run.status, 0);
    std::map<int, std::vector<SampleRow>> out;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        int stream = 0;
        long long size = 0;
        char hash[80] = {};
        // The width 79 leaves room for the terminating zero in hash. Lines that do not yield all
        // three fields are skipped.
        if (std::sscanf(line.c_str(), "%d,%lld,MD5:%79s", &stream, &size, hash) == 3) out[stream].push_back({size, hash});
    }
    return out;
}

// vistrel's samples of each track (track ID - 1, as ffprobe numbers ffmpeg's streams).
std::map<int, std::vector<SampleRow>> VistrelSamples(const std::string& path) {
    const ToolRun run = RunVistrel("samples " + ShellQuoted(path) + " --hash md5");
    EXPECT_EQ(run.status, 0) << run.out;
    std::map<int, std::vector<SampleRow>> out;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int track = 0;
        long long sample = 0, decode = 0, display = 0, duration = 0, size = 0, offset = 0, sync = 0, description = 0;
        std::string md5;
        // Columns are read by position, so all ten must be extracted to reach the hash, though
        // only track, size and md5 are kept. A new column in the listing before md5 would have to
        // be added here too.
        f >> track >> sample >> decode >> display >> duration >> size >> offset >> sync >> description >> md5;
        // Track 1 becomes key 0. A line that does not parse leaves track at 0 and lands under key
        // -1, which no ffprobe stream has, so the comparison fails instead of passing over it.
        out[track - 1].push_back({size, md5});
    }
    return out;
}

TEST(TranslateTool, MP4SamplesReadThroughTheMediaHandlers) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    for (const char* file : {"av.mp4", "av.3gp", "text.mp4", "langs.mp4"}) {
        SCOPED_TRACE(file);
        const std::string in = TestDataPath("/mpeg4/translate/", file);
        const std::string out = dir.Join(std::string(file) + ".mov");
        const ToolRun run = RunVistrel("translate " + ShellQuoted(in) + " " + ShellQuoted(out) + " --to mov", true);
        ASSERT_EQ(run.status, 0) << run.out;
        // Not const, because one expected stream is erased below. Key 2 there is the third stream.
        auto want = FfprobePackets(in);
        const auto got = VistrelSamples(out);
        // The timecode track of av.mp4 is hidden in the movie: the toolbox passes over it.
        if (std::string(file) == "av.mp4") want.erase(2);
        // The loop walks only the expected streams; equal sizes are what rule out an extra track
        // in the result.
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [stream, packets] : want) {
            SCOPED_TRACE(stream);
            // Stops before at(), which would throw for a missing stream.
            ASSERT_TRUE(got.count(stream));
            EXPECT_EQ(got.at(stream), packets);
        }
    }
}

TEST(TranslateTool, MovieFilesBecomeMP4ThatBothProbesRead) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string in = TestDataPath("/mpeg4/translate/av.mov");
    const std::string out = dir.Join("av.mp4");
    ASSERT_EQ(RunVistrel("translate " + ShellQuoted(in) + " " + ShellQuoted(out) + " --to mp4").status, 0);
    // Both sides come from ffprobe, so this demands the same streams under the same numbers, with
    // unchanged samples in the same order.
    EXPECT_EQ(FfprobePackets(out), FfprobePackets(in));
    const ToolRun probe = RunVistrel("probe " + ShellQuoted(out));
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find("'avc1'"), std::string::npos);
    EXPECT_NE(probe.out.find("'mp4a'"), std::string::npos);
}

TEST(TranslateTool, Refusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string in = TestDataPath("/mpeg4/translate/av.mov");
    const std::string notMovie = dir.Join("plain.bin");
    // Sixty-four letters x: a file that exists and can be read but holds no movie, unlike the
    // missing file in the last row.
    ASSERT_TRUE(WriteFileBytes(notMovie, std::string(64, 'x')));
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    // Status 2 marks a command line that is refused, 1 an input that cannot be read as a movie.
    // The first row names the shared test file as its own output, so it depends on the refusal
    // coming before any write.
    const Case cases[] = {
        {"translate " + ShellQuoted(in) + " " + ShellQuoted(in) + " --to mp4", 2, "is also the input"},
        {"translate " + ShellQuoted(notMovie) + " " + ShellQuoted(dir.Join("o.mp4")) + " --to mp4", 1,
         "text, not a movie: -2048"},
        {"translate " + ShellQuoted(in) + " " + ShellQuoted(dir.Join("o.mp4")), 2, "--to"},
        {"translate " + ShellQuoted(in) + " " + ShellQuoted(dir.Join("o.mp4")) + " --to avi", 2, "mp4"},
        {"translate " + ShellQuoted(dir.Join("missing.mov")) + " " + ShellQuoted(dir.Join("o.mp4")) + " --to mov", 1,
         "missing.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

}  // namespace

namespace {

// --flatten: a new MPEG-4 file with the brand's file-type box, which ffprobe reads to the source's
// packets; --brand outside a flatten, or an unknown brand, is a usage error that writes nothing.
TEST(TranslateTool, FlattenWritesTheBrandsFileFfprobeReads) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string in = TestDataPath("/mpeg4/translate/av.mov");
    const std::string out = dir.Join("av.m4a");
    // Unlike FfprobePackets, this leaves edit lists in force and includes pts, dts and flags, so a
    // shift in timing or a lost sync flag shows up as well.
    const std::string packets = "ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags,data_hash "
                                "-show_data_hash md5 -of csv=p=0 ";
    for (const char* brand : {"M4A", "M4V ", "mp42"}) {
        SCOPED_TRACE(brand);
        // The three brands write to the same path, so the second and third runs must replace an
        // existing file.
        const ToolRun run = RunVistrel("translate " + ShellQuoted(in) + " " + ShellQuoted(out) +
                                           " --to mp4 --flatten --brand " + ShellQuoted(brand),
                                       true);
        ASSERT_EQ(run.status, 0) << run.out;
        std::string major = brand;
        // A brand is four characters in the file, so M4A is expected as "M4A " with a space; the
        // other two already have four.
        major.resize(4, ' ');
        EXPECT_EQ(major + "\n", RunCommand("ffprobe -v error -show_entries format_tags=major_brand "
                                           "-of default=nw=1:nk=1 " + ShellQuoted(out))
                                    .out);
        EXPECT_EQ(RunCommand(packets + ShellQuoted(in)).out, RunCommand(packets + ShellQuoted(out)).out);
    }
    const std::string none = dir.Join("none.mp4");
    // In turn: a brand without --flatten, a brand that is not accepted, and --flatten with a
    // target other than mp4.
    for (const char* args : {" --to mp4 --brand M4A", " --to mp4 --flatten --brand 3gp5", " --to mov --flatten"}) {
        SCOPED_TRACE(args);
        const ToolRun run = RunVistrel("translate " + ShellQuoted(in) + " " + ShellQuoted(none) + args, true);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(std::string::npos, run.out.find("--")) << run.out;
        // access with F_OK asks only whether the path exists, so even an empty file left behind
        // would fail.
        EXPECT_NE(0, access(none.c_str(), F_OK));
    }
}

}  // namespace
