// Every output of the tool is in display order: an x264 movie with B pictures in a pyramid
// (tests/data/tools/make_fixtures.sh), whose decode order is not its display order, through each way
// the tool writes frames, each frame against ffmpeg's frame at the same display position; and a movie of
// frames coded as pairs of fields, one sample a field, whose frames are counted as ffmpeg counts them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/tools/");
constexpr size_t kWidth = 160, kHeight = 120, kFrames = 24, kFrameBytes = kWidth * kHeight * 4;

// The PSNR of the colour channels of two ARGB frames.
double Psnr(const uint8_t* a, const uint8_t* b) {
    double sum = 0;
    for (size_t i = 0; i < kFrameBytes; ++i)
        if (i % 4 != 0) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * (kFrameBytes * 3 / 4) / sum);
}

std::vector<uint8_t> FfmpegArgb(const std::string& input, const std::string& dir) {
    const std::string out = dir + "/ffmpeg.argb";
    EXPECT_EQ(RunCommand("ffmpeg -v error -nostdin -y -i " + ShellQuoted(input) +
                         " -pix_fmt argb -f rawvideo " + ShellQuoted(out))
                  .status,
              0);
    return ReadBinaryFile(out);
}

TEST(DisplayOrderTool, EveryOutputHoldsFfmpegsFrameAtEachDisplayPosition) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string movie = ShellQuoted(kDir + "bframes.mov");
    const std::vector<uint8_t> reference = FfmpegArgb(kDir + "bframes.mov", tmp.path());
    ASSERT_EQ(reference.size(), kFrames * kFrameBytes);

    // Each way out, as the frames it gives in display order (frame n at n * kFrameBytes).
    struct Way {
        const char* name;
        std::vector<uint8_t> (*frames)(const std::string& movie, const ScopedTempDir& tmp);
        double floor = 40.0;  // dB against ffmpeg's frame
    };
    const Way ways[] = {
        {"decode --raw",
         [](const std::string& m, const ScopedTempDir& t) {
             EXPECT_EQ(RunVistrel("decode " + m + " --raw " + ShellQuoted(t.Join("all.argb"))).status, 0);
             return ReadBinaryFile(t.Join("all.argb"));
         }},
        {"decode --png",
         [](const std::string& m, const ScopedTempDir& t) {
             const std::string dir = t.Join("png");
             std::filesystem::create_directory(dir);
             EXPECT_EQ(RunVistrel("decode " + m + " --png " + ShellQuoted(dir)).status, 0);
             return ReadBinaryFile(RunCommand("ffmpeg -v error -nostdin -y -i " +
                                              ShellQuoted(dir + "/frame_%04d.png") +
                                              " -pix_fmt argb -f rawvideo " + ShellQuoted(t.Join("png.argb")))
                                               .status == 0
                                       ? t.Join("png.argb")
                                       : "");
         }},
        {"decode --frame N --out",
         [](const std::string& m, const ScopedTempDir& t) {
             std::vector<uint8_t> all;
             for (size_t n = 1; n <= kFrames; ++n) {
                 const std::string one = t.Join("one.argb");
                 EXPECT_EQ(RunVistrel("decode " + m + " --frame " + std::to_string(n) + " --out " +
                                      ShellQuoted(one))
                               .status,
                           0)
                     << n;
                 const std::vector<uint8_t> f = ReadBinaryFile(one);
                 all.insert(all.end(), f.begin(), f.end());
             }
             return all;
         }},
        {"encode --codec jpeg",
         [](const std::string& m, const ScopedTempDir& t) {
             const std::string out = t.Join("jpeg.mov");
             EXPECT_EQ(RunVistrel("encode " + m + " " + ShellQuoted(out) +
                                  " --codec jpeg --depth 32 --quality 1024")
                           .status,
                       0);
             // Read back by ffmpeg: the new movie plays its frames in order.
             return FfmpegArgb(out, t.path());
         }},
        // The standard movie exporter with its default settings re-encodes the rendered frames: a track
        // whose samples are shown out of decode order is never handed over a sample at a time.
        {"export",
         [](const std::string& m, const ScopedTempDir& t) {
             const std::string out = t.Join("export.mov");
             EXPECT_EQ(RunVistrel("export " + m + " " + ShellQuoted(out)).status, 0);
             return FfmpegArgb(out, t.path());
         },
         30.0},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::vector<uint8_t> ours = w.frames(movie, tmp);
        ASSERT_EQ(ours.size(), reference.size());
        for (size_t n = 0; n < kFrames; ++n)
            EXPECT_GT(Psnr(ours.data() + n * kFrameBytes, reference.data() + n * kFrameBytes), w.floor)
                << "frame " << n + 1;
    }
}

// paff.mov holds 14 frames in 28 samples, one a field: every way out counts frames, a pair of fields one
// frame, and frame N is ffmpeg's frame N (4:2:0 planes, byte for byte), whether it is decoded from the
// first sample or from a sync sample later in the movie.
TEST(DisplayOrderTool, PairsOfFieldsAreOneFrameAsFfmpegCountsThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir tmp;
    const std::string movie = ShellQuoted(kDir + "paff.mov");
    constexpr size_t kFieldFrames = 14, kPlanes = 96 * 64 * 3 / 2;
    const ToolRun counted = RunCommand("ffprobe -v error -count_frames -count_packets -select_streams v:0 -show_entries "
                                       "stream=nb_read_frames,nb_read_packets -of csv=p=0 " + movie);
    ASSERT_EQ(counted.out, "14,28\n");
    const std::string ffmpegYuv = tmp.Join("ffmpeg.yuv");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -i " + movie + " -fps_mode passthrough -pix_fmt yuv420p "
                         "-f rawvideo " + ShellQuoted(ffmpegYuv))
                  .status,
              0);
    const std::vector<uint8_t> reference = ReadBinaryFile(ffmpegYuv);
    ASSERT_EQ(reference.size(), kFieldFrames * kPlanes);
    auto frame = [&](size_t n) {
        return std::vector<uint8_t>(reference.begin() + static_cast<std::ptrdiff_t>((n - 1) * kPlanes),
                                    reference.begin() + static_cast<std::ptrdiff_t>(n * kPlanes));
    };

    const ToolRun raw = RunVistrel("decode " + movie + " --depth y420 --raw " + ShellQuoted(tmp.Join("all.yuv")));
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out, "14 frames of 96x64\n");
    EXPECT_TRUE(ReadBinaryFile(tmp.Join("all.yuv")) == reference);

    // Frame 1, frames inside the first run of fields, and frames after a later sync sample.
    for (size_t n : {size_t{1}, size_t{2}, size_t{5}, size_t{8}, size_t{14}}) {
        const std::string one = tmp.Join("one.yuv");
        EXPECT_EQ(RunVistrel("decode " + movie + " --depth y420 --frame " + std::to_string(n) + " --out " +
                             ShellQuoted(one))
                      .status,
                  0)
            << n;
        EXPECT_TRUE(ReadBinaryFile(one) == frame(n)) << "frame " << n;
    }
    const ToolRun past = RunVistrel("decode " + movie + " --frame 15 --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("no frame 15 (the track has 14)"), std::string::npos) << past.out;
    EXPECT_FALSE(std::filesystem::exists(tmp.Join("x")));

    // The PNG files are numbered by frame, and framemd5 lists a line a frame with ffmpeg's hashes.
    const std::string dir = tmp.Join("png");
    std::filesystem::create_directory(dir);
    EXPECT_EQ(RunVistrel("decode " + movie + " --png " + ShellQuoted(dir)).status, 0);
    for (size_t n = 1; n <= kFieldFrames + 1; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04zu.png", n);
        EXPECT_EQ(std::filesystem::exists(dir + name), n <= kFieldFrames) << name;
    }
    auto hashes = [](const std::string& lines) {
        std::vector<std::string> h;
        size_t at = 0;
        while (at < lines.size()) {
            const size_t end = lines.find('\n', at);
            const std::string line = lines.substr(at, end - at);
            if (!line.empty() && line[0] != '#') h.push_back(line.substr(line.rfind(' ') + 1));
            at = end == std::string::npos ? lines.size() : end + 1;
        }
        return h;
    };
    const std::vector<std::string> ours = hashes(RunVistrel("decode " + movie + " --depth y420 --framemd5").out);
    EXPECT_EQ(ours.size(), kFieldFrames);
    EXPECT_EQ(ours, hashes(RunCommand("ffmpeg -v error -nostdin -i " + movie +
                                      " -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -")
                               .out));
}

}  // namespace
