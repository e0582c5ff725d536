// `vistrel export` of an x264 movie whose frames the compression-session path decodes through a
// decompression session into the compressor's 32-bit source buffers: the MPEG-4 exporter's default
// ('mp4v') and the standard exporter's session path give every source frame, which ffmpeg decodes
// strictly and within a PSNR floor of the source; a copy whose sample bytes are zeroed (every decode
// fails) ends in a failure and leaves no file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kAvc = VISTREL_TEST_DATA "/export/sources/avc15.mov";

std::string Probe(const std::string& entries, const std::string& path) {
    return RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=" + entries +
                      " -of csv=p=0 " + ShellQuoted(path))
        .out;
}

double Psnr(const std::string& out, const std::string& source) {
    const ToolRun r = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(out) + " -i " +
                                 ShellQuoted(source) +
                                 " -lavfi '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr' -f null - 2>&1");
    const size_t at = r.out.find("average:");
    return at == std::string::npos ? 0.0 : std::stod(r.out.substr(at + 8));
}

// The movie with every byte of its 'mdat' payload zeroed: each sample's length prefix reads 0.
std::vector<uint8_t> ZeroedSamples(std::vector<uint8_t> bytes) {
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const uint64_t size = (uint64_t{bytes[pos]} << 24) | (uint64_t{bytes[pos + 1]} << 16) |
                              (uint64_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (size < 8 || size > bytes.size() - pos) break;
        if (std::string(bytes.begin() + pos + 4, bytes.begin() + pos + 8) == "mdat")
            std::fill(bytes.begin() + pos + 8, bytes.begin() + pos + size, 0);
        pos += size;
    }
    return bytes;
}

struct ExportRun {
    const char* name;
    const char* out;    // the output's name: its extension picks the exporter
    const char* flags;  // after IN OUT
    const char* codec;  // ffprobe's name of the output's video codec
};
const ExportRun kRuns[] = {
    {"MPEG-4 default", "out.mp4", "", "mpeg4"},
    {"standard exporter, session path", "out.mov", " --video-path session", "h264"},
};

class SessionDecodeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    ScopedTempDir dir;
};

TEST_F(SessionDecodeTool, EveryFrameDecodedAndEncoded) {
    const std::string frames = Probe("nb_read_frames", kAvc);
    ASSERT_EQ(frames, "15\n");
    for (const ExportRun& r : kRuns) {
        SCOPED_TRACE(r.name);
        const std::string out = dir.Join(r.out);
        const ToolRun run = RunVistrel("export " + ShellQuoted(kAvc) + " " + ShellQuoted(out) + r.flags, true);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(Probe("codec_name,width,height,nb_read_frames", out), std::string(r.codec) + ",160,120,15\n");
        const ToolRun strict =
            RunCommand("ffmpeg -hide_banner -nostdin -v error -xerror -err_detect explode -i " + ShellQuoted(out) +
                       " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0) << strict.out;
        EXPECT_EQ(strict.out, "");
        // Black or shifted pictures (a decode into a format the decoder did not draw) stay below 10 dB.
        EXPECT_GE(Psnr(out, kAvc), 30.0);
    }
}

TEST_F(SessionDecodeTool, EveryDecodeFailingIsAFailure) {
    const std::string bad = dir.Join("zeroed.mov");
    ASSERT_TRUE(WriteBinaryFile(bad, ZeroedSamples(ReadBinaryFile(kAvc))));
    for (const ExportRun& r : kRuns) {
        SCOPED_TRACE(r.name);
        const std::string out = dir.Join(r.out);
        const ToolRun run = RunVistrel("export " + ShellQuoted(bad) + " " + ShellQuoted(out) + r.flags, true);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("-8969"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
