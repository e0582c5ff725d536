// Every output of the tool is in display order: an x264 movie with B pictures in a pyramid
// (tests/data/tools/make_fixtures.sh), whose decode order is not its display order, through each way
// the tool writes frames, each frame against ffmpeg's frame at the same display position.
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
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::vector<uint8_t> ours = w.frames(movie, tmp);
        ASSERT_EQ(ours.size(), reference.size());
        for (size_t n = 0; n < kFrames; ++n)
            EXPECT_GT(Psnr(ours.data() + n * kFrameBytes, reference.data() + n * kFrameBytes), 40.0)
                << "frame " << n + 1;
    }
}

}  // namespace
