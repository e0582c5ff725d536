// `vistrel decode` on H.263, run as a program over a movie ffmpeg makes (QCIF testsrc2 at quantiser 2,
// where the post-filters are off): 'yuvs' frames against ffmpeg's decoding, and the 24-bit world's
// rows, which are the 32-bit ones without their alpha bytes and ffmpeg's colours within the
// conversions' difference (the core's limited-range rule per 2x2 group against ffmpeg's
// interpolated chroma).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/sample_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

constexpr size_t kW = 176, kH = 144, kFrames = 5;

TEST(CodecH263Tool, MoviesDrawInYuvsAnd24And32Bits) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string movie = tmp.Join("q2.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=176x144:rate=25 "
                            "-frames:v 5 -c:v h263 -qmin 2 -qmax 2 -bitexact " + ShellQuoted(movie))
                     .status);
    std::vector<uint8_t> ours[3];
    const char* const depths[3] = {"yuvs", "24", "32"};
    for (int k = 0; k < 3; ++k) {
        const std::string out = tmp.Join(std::string("ours.") + depths[k]);
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth " + depths[k] + " --raw " + ShellQuoted(out));
        ASSERT_EQ(0, run.status) << depths[k] << ": " << run.out;
        ours[k] = ReadBinaryFile(out);
    }
    const size_t pixels = kW * kH;
    ASSERT_EQ(ours[0].size(), kFrames * 2 * pixels);
    ASSERT_EQ(ours[1].size(), kFrames * 3 * pixels);
    ASSERT_EQ(ours[2].size(), kFrames * 4 * pixels);
    std::vector<uint8_t> unalpha;
    for (size_t i = 0; i < ours[2].size(); i += 4) unalpha.insert(unalpha.end(), &ours[2][i + 1], &ours[2][i + 4]);
    EXPECT_TRUE(unalpha == ours[1]) << "the 24-bit rows are not the 32-bit ones without alpha";

    const std::string yuv = tmp.Join("theirs.yuv"), rgb = tmp.Join("theirs.rgb");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(movie) +
                            " -f rawvideo -pix_fmt yuv420p " + ShellQuoted(yuv))
                     .status);
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(movie) +
                            " -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int"
                            " -f rawvideo -pix_fmt rgb24 " + ShellQuoted(rgb))
                     .status);
    const std::vector<uint8_t> planes = ReadBinaryFile(yuv), colours = ReadBinaryFile(rgb);
    ASSERT_EQ(planes.size(), kFrames * pixels * 3 / 2);
    ASSERT_EQ(colours.size(), ours[1].size());
    for (size_t f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> luma(pixels);
        for (size_t i = 0; i < pixels; ++i) luma[i] = ours[0][f * 2 * pixels + 2 * i];
        EXPECT_GE(SamplePSNR(luma.data(), planes.data() + f * pixels * 3 / 2, pixels), 40.0) << "frame " << f;
        // testsrc2's sharp colour edges keep the two conversions some 27 dB apart; channels in
        // another order fall below 5 dB.
        EXPECT_GE(SamplePSNR(ours[1].data() + f * 3 * pixels, colours.data() + f * 3 * pixels, 3 * pixels), 25.0)
            << "frame " << f;
    }
}

}  // namespace
