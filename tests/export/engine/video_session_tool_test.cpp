// `vistrel export` of an x264 movie whose frames the compression-session path decodes through a
// decompression session into the compressor's 32-bit source buffers: the MPEG-4 exporter's default
// ('mp4v') and the standard exporter's session path give every source frame, which ffmpeg decodes
// strictly and within a PSNR floor of the source; a copy whose sample bytes are zeroed (every decode
// fails) ends in a failure and leaves no file. The 'mp4v' compressor behind the session keeps the
// MPEG-4 exporter's data rate, which the session hands over with each frame: ffprobe's rate of each
// output lies within 15 % of the rate asked for. The standard exporter's H.264 at a data rate over a movie
// of 10 frames a second lands within 5 % of the rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
        // Black or shifted pictures (a decode into a format the decoder did not draw) stay below 10 dB; the
        // MPEG-4 default's data rate (about 125 kbit/s here) gives 28 dB, the session path's H.264 34 dB.
        EXPECT_GE(Psnr(out, kAvc), 25.0);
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

// An exporter's settings (of `format`) saved by the tool from a settings dictionary whose body follows the
// type keys; empty on failure.
std::string SavedSettings(const ScopedTempDir& dir, const std::string& name, const char* format, const std::string& body) {
    const std::string plist = dir.Join(name + ".plist"), settings = dir.Join(name);
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "<key>Target</key><string>"
                         << format
                         << "</string><key>Type</key><string>spit</string>\n"
                            "<key>TypeIdentifier</key><string>com.brannick.vistrel.settings.export</string>\n"
                            "<key>Version</key><string>1.0</string>\n"
                         << body << "</dict>\n</plist>\n";
    const ToolRun run = RunVistrel("export --settings-only --format " + std::string(format) + " --dictionary " +
                                   ShellQuoted(plist) + " --save-settings " + ShellQuoted(settings));
    return run.status == 0 ? settings : std::string();
}

// The MPEG-4 exporter's settings for 'mp4v' ('pro0') at 320 x 240 and 15 frames a second, at a data rate
// in bytes a second.
std::string Mp4vSettings(const ScopedTempDir& dir, int bytesPerSecond) {
    return SavedSettings(dir, "rate" + std::to_string(bytesPerSecond), "mpg4",
                         "<key>AudioMode</key><string>none</string><key>FileFormatMode</key><string>mp42</string>\n"
                         "<key>VideoMode</key><string>pro0</string>\n"
                         "<key>VideoSettings</key><dict><key>TrackWidth</key><real>320.0</real>"
                         "<key>TrackHeight</key><real>240.0</real><key>VideoFrameRate</key><real>15.0</real>"
                         "<key>VideoKeyFrameInterval</key><integer>150</integer><key>VideoDataRate</key><integer>" +
                             std::to_string(bytesPerSecond) + "</integer></dict>\n");
}

TEST_F(SessionDecodeTool, Mp4vKeepsTheDataRate) {
    // Four seconds of uncompressed pictures (made here: 14 MB that a fixture would not be): at the best
    // quantiser the mpeg4 encoder spends about 1 Mbit/s on them, above every rate asked for.
    const std::string source = dir.Join("raw60.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v 60 "
                         "-c:v rawvideo -pix_fmt rgb24 -tag:v 'raw ' " +
                         ShellQuoted(source))
                  .status,
              0);
    for (const int kbps : {150, 400, 800}) {
        SCOPED_TRACE(kbps);
        const std::string settings = Mp4vSettings(dir, kbps * 1000 / 8);
        ASSERT_FALSE(settings.empty());
        const std::string out = dir.Join("rate" + std::to_string(kbps) + ".mp4");
        const ToolRun run =
            RunVistrel("export " + ShellQuoted(source) + " " + ShellQuoted(out) + " --settings " + ShellQuoted(settings), true);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(Probe("codec_name,nb_read_frames", out), "mpeg4,60\n");
        const double rate = std::atof(Probe("bit_rate", out).c_str());
        EXPECT_NEAR(rate, kbps * 1000.0, kbps * 150.0);
        const ToolRun strict =
            RunCommand("ffmpeg -hide_banner -nostdin -v error -xerror -i " + ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0) << strict.out;
        std::filesystem::remove(out);
    }
}

// The standard exporter's H.264 in one pass at a data rate over a movie of 10 frames a second, at the
// source's timing: the compressor budgets its frames by the source's rate, not an assumed 30 a second
// (which left 100 noisy 320 x 240 frames at 0.86 of 200 kbit/s). The stream ffprobe reads lands within
// 5 % of the rate.
TEST_F(SessionDecodeTool, ReleaseOnlyAvcKeepsTheDataRateAtTheSourcesFrameRate) {
    // Ten seconds of uncompressed noisy pictures (15 MB, made here rather than kept as a fixture).
    const std::string source = dir.Join("noise10.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 100 "
                         "-vf format=uyvy422,noise=alls=4:allf=t -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy " +
                         ShellQuoted(source))
                  .status,
              0);
    constexpr int kBytesPerSecond = 25000;
    const std::string settings = SavedSettings(
        dir, "avc", "MooV",
        "<key>AudioMode</key><string>none</string><key>VideoMode</key><string>enbl</string>\n"
        "<key>VideoSettings</key><dict><key>VideoCodecType</key><string>avc1</string>"
        "<key>VideoCodecManufacturer</key><string>brnk</string>"
        "<key>VideoColorDepth</key><integer>24</integer><key>VideoFrameRate</key><real>0.0</real>"
        "<key>VideoKeyFrameInterval</key><integer>24</integer><key>VideoMultiPassEncoding</key><false/>"
        "<key>VideoDataRate</key><integer>" +
            std::to_string(kBytesPerSecond) + "</integer></dict>\n");
    ASSERT_FALSE(settings.empty());
    const std::string out = dir.Join("avc.mov");
    const ToolRun run =
        RunVistrel("export " + ShellQuoted(source) + " " + ShellQuoted(out) + " --settings " + ShellQuoted(settings), true);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Probe("codec_name,r_frame_rate,nb_read_frames", out), "h264,10/1,100\n");
    const ToolRun sizes =
        RunCommand("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 " + ShellQuoted(out));
    ASSERT_EQ(sizes.status, 0);
    std::istringstream lines(sizes.out);
    double bytes = 0;
    for (std::string line; std::getline(lines, line);)
        bytes += std::atof(line.c_str());
    EXPECT_NEAR(bytes / 10.0 / kBytesPerSecond, 1.0, 0.05);
}

}  // namespace
