// `vistrel decode` and `vistrel encode` on H.261, run as a program: ffmpeg's H.261 movies drawn into
// 'yuvs' frame after frame against ffmpeg's decoding (tests/data/codecs/h26x/make_h261.sh), and a
// movie written by `vistrel encode --codec H261` that ffmpeg decodes with every error check on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Checks H.261 in both directions with ffmpeg as the reference. The decode test has the tool and
// ffmpeg each write the same movie's frames to a headerless file and compares the luma frame by
// frame. The encode test has ffmpeg make a source, the tool compress it, and ffmpeg and ffprobe
// judge the result.
const std::string kDir = std::string(VISTREL_TEST_DATA "/codecs/h26x/h261/");

TEST(CodecH261Tool, MoviesDrawAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    struct Case {
        const char* file;
        int w, h;
    };
    for (const Case& c : {Case{"testsrc2_qcif.mov", 176, 144}, Case{"pan_cif.mov", 352, 288}}) {
        SCOPED_TRACE(c.file);
        const std::string ours = tmp.Join("ours.yuvs"), theirs = tmp.Join("theirs.yuv");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + c.file) + " --depth yuvs --raw " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(kDir + c.file) +
                                " -f rawvideo -pix_fmt yuv420p " + ShellQuoted(theirs))
                         .status);
        const std::vector<uint8_t> a = ReadBinaryFile(ours), b = ReadBinaryFile(theirs);
        // Luma samples in a frame, 25344 for 176 x 144. Ten frames then take 506880 bytes as
        // 'yuvs' and 380160 as yuv420p; the loops index by these strides, so a wrong size has to
        // stop the test here.
        const size_t luma = static_cast<size_t>(c.w * c.h);
        ASSERT_EQ(a.size(), 10 * 2 * luma);
        ASSERT_EQ(b.size(), 10 * luma * 3 / 2);
        for (size_t k = 0; k < 10; ++k) {
            double sq = 0;
            for (size_t i = 0; i < luma; ++i) {
                // 'yuvs' holds luma in every second byte from byte 0, yuv420p in a plane at the
                // head of the frame: sample 5 of frame 1 at 176 x 144 is a[50698] and b[38021].
                const double e = static_cast<double>(a[k * 2 * luma + 2 * i]) - b[k * luma * 3 / 2 + i];
                sq += e * e;
            }
            // Identical frames would divide by zero, so they count as 99 dB. The 40 dB floor
            // allows a mean squared error of about 6.5.
            const double psnr = sq == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(luma) / sq);
            EXPECT_GE(psnr, 40.0) << "frame " << k;
        }
    }
}

TEST(CodecH261Tool, EncodedMoviesDecodeInFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string source = tmp.Join("source.mov"), movie = tmp.Join("ours.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=352x288:rate=25 "
                            "-frames:v 12 -c:v rawvideo -pix_fmt argb " + ShellQuoted(source))
                     .status);
    const ToolRun enc = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) +
                                   " --codec H261 --depth 24 --quality 512 --temporal-quality 512");
    ASSERT_EQ(0, enc.status) << enc.out;
    const ToolRun check = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -err_detect explode -i " +
                                     ShellQuoted(movie) + " -f null - 2>&1");
    EXPECT_EQ(0, check.status);
    // Only the remark about the first frame is let through; any other line, even an empty one,
    // fails the comparison.
    std::string rest;
    for (size_t at = 0; at < check.out.size();) {
        const size_t end = check.out.find('\n', at);
        const std::string line = check.out.substr(at, end - at);
        if (line.find("first frame is no keyframe") == std::string::npos) rest += line + "\n";
        // Without a final newline end is npos, and end + 1 would wrap to 0 and start the text
        // over.
        at = end == std::string::npos ? check.out.size() : end + 1;
    }
    EXPECT_EQ(rest, "");
    const ToolRun probe = RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                     "nb_read_frames -of csv=p=0 " + ShellQuoted(movie));
    EXPECT_EQ(probe.out, "h261,352,288,12\n");
}

}  // namespace
