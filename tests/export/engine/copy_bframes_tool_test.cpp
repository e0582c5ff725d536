// `vistrel export --video-path copy` of H.264 with B pictures (tests/data/export/sources/bframes.mov):
// the copy keeps the source's samples, in decode order with their display offsets and flags, under
// its one description, on the standard exporter's classic path and through its classic-sound twin.
// Before, the frames reached the copy drawn in display order and were compressed again (every
// packet differed, and the track had a description per frame).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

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

// One ffprobe packet line: times in seconds, flags and MD5.
struct Packet {
    double pts = 0, dts = 0;
    std::string flags, md5;
};
std::vector<Packet> PacketList(const std::string& path) {
    std::vector<Packet> list;
    std::istringstream in(Packets(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x);
        if (f.size() < 5) continue;
        list.push_back({std::stod(f[0]), std::stod(f[1]), f[3], f[4]});
    }
    return list;
}

std::vector<std::string> Frames(const std::string& path) {
    return FrameMd5Hashes(RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f framemd5 -").out);
}

// A range of a track shown out of decode order (tests/data/export/sources/bframes_gop.mov: a key frame
// every second): from a key frame, its samples are copied as stored, from that key frame in decode order
// to the last sample shown in the range, their times moved by the range's start, and the copy shows the
// range's frames (ffmpeg's decoding of the copy is its decoding of the source over the range); from
// elsewhere the frames are encoded again. Before, every range was encoded again.
TEST(CopyBFrames, RangeFromAKeyFrameCopiesItsSamples) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = TestDataPath("/export/sources/", "bframes_gop.mov");
    const std::vector<Packet> source = PacketList(path);
    const std::vector<std::string> shown = Frames(path);
    ASSERT_EQ(40u, shown.size());
    struct Case {
        const char* range;
        double start;
        size_t frames;   // shown
        size_t packets;  // copied (0: encoded again)
    };
    const Case cases[] = {
        {" --start 1 --duration 1.5", 1.0, 15, 16},  // and the reference shown at 1.6, hidden
        {" --start 2", 2.0, 20, 20},
        {" --start 1.3 --duration 1", 1.3, 10, 0},
    };
    for (const char* before : {"", "--process-property snda=2 "}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(before) + c.range);
            ScopedTempDir dir;
            const std::string out = dir.Join("copy.mov");
            const ToolRun run = RunVistrel(std::string(before) + "export " + ShellQuoted(path) + " " + ShellQuoted(out) +
                                               " --video-path copy" + c.range,
                                           true);
            ASSERT_EQ(0, run.status) << run.out;
            const size_t first = static_cast<size_t>(std::lround(c.start * 10));
            const std::vector<std::string> expected(shown.begin() + static_cast<long>(first),
                                                    shown.begin() + static_cast<long>(first + c.frames));
            const std::vector<Packet> copy = PacketList(out);
            if (c.packets == 0) {
                EXPECT_EQ(c.frames, Frames(out).size());
                for (const Packet& p : copy)
                    for (const Packet& q : source) EXPECT_NE(q.md5, p.md5) << "a sample of the source, copied";
                continue;
            }
            size_t at = 0;
            while (at < source.size() && !(source[at].flags[0] == 'K' && std::abs(source[at].pts - c.start) < 1e-6))
                ++at;
            ASSERT_LT(at, source.size()) << "the range starts at a key frame of the source";
            EXPECT_EQ(expected, Frames(out));
            ASSERT_EQ(c.packets, copy.size());
            ASSERT_LE(at + c.packets, source.size());
            for (size_t i = 0; i < copy.size(); ++i) {
                const Packet& s = source[at + i];
                EXPECT_EQ(s.md5, copy[i].md5) << i;
                EXPECT_EQ(s.flags[0], copy[i].flags[0]) << i;  // key frames (ffprobe marks the hidden one discarded)
                EXPECT_NEAR(s.pts - c.start, copy[i].pts, 1e-6) << i;
                EXPECT_NEAR(s.dts - c.start, copy[i].dts, 1e-6) << i;
            }
        }
    }
}

}  // namespace
