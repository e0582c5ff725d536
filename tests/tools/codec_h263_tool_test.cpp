// `vistrel decode` on H.263, run as a program over a movie ffmpeg makes (QCIF testsrc2 at quantiser 2,
// where the post-filters are off): 'yuvs' frames against ffmpeg's decoding, and the 24-bit world's
// rows, which are the 32-bit ones without their alpha bytes and ffmpeg's colours within the
// conversions' difference (the core's limited-range rule per 2x2 group against ffmpeg's
// interpolated chroma).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/sample_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Checks H.263 against ffmpeg in three ways. The first test draws one movie at three depths and
// compares the rows with each other and with ffmpeg's. The second encodes sources of several sizes
// and has ffmpeg, ffprobe and the tool's own decoder read the results. The third encodes 30
// seconds live and measures the bytes spent. Both encoding tests pass their movie through
// FfmpegComplaints, where an empty string means that ffmpeg accepted it; the constants here serve
// the first test only.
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
    // The order fixes what the indices of ours mean below: 0 is 'yuvs', 1 the 24-bit rows, 2 the
    // 32-bit rows.
    const char* const depths[3] = {"yuvs", "24", "32"};
    for (int k = 0; k < 3; ++k) {
        const std::string out = tmp.Join(std::string("ours.") + depths[k]);
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth " + depths[k] + " --raw " + ShellQuoted(out));
        ASSERT_EQ(0, run.status) << depths[k] << ": " << run.out;
        ours[k] = ReadBinaryFile(out);
    }
    const size_t pixels = kW * kH;
    // At 25344 pixels a frame, the five frames take 253440, 380160 and 506880 bytes. The exact
    // sizes also show that the raw files hold no padding between rows or frames, which the offsets
    // below count on.
    ASSERT_EQ(ours[0].size(), kFrames * 2 * pixels);
    ASSERT_EQ(ours[1].size(), kFrames * 3 * pixels);
    ASSERT_EQ(ours[2].size(), kFrames * 4 * pixels);
    // Alpha is the first of a pixel's four bytes, so bytes 1 to 3 of each are kept, and 506880
    // bytes shrink to the 380160 of the 24-bit file. This comparison is exact, unlike those with
    // ffmpeg's output.
    std::vector<uint8_t> unalpha;
    for (size_t i = 0; i < ours[2].size(); i += 4) unalpha.insert(unalpha.end(), &ours[2][i + 1], &ours[2][i + 4]);
    EXPECT_TRUE(unalpha == ours[1]) << "the 24-bit rows are not the 32-bit ones without alpha";

    const std::string yuv = tmp.Join("theirs.yuv"), rgb = tmp.Join("theirs.rgb");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(movie) +
                            " -f rawvideo -pix_fmt yuv420p " + ShellQuoted(yuv))
                     .status);
    // Range, matrix and chroma handling are spelled out so that the comparison doesn't hang on the
    // scaler's defaults. rgb24 has the three-byte pixels of our 24-bit rows, so the two files can
    // be compared byte for byte without repacking.
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(movie) +
                            " -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int"
                            " -f rawvideo -pix_fmt rgb24 " + ShellQuoted(rgb))
                     .status);
    const std::vector<uint8_t> planes = ReadBinaryFile(yuv), colours = ReadBinaryFile(rgb);
    ASSERT_EQ(planes.size(), kFrames * pixels * 3 / 2);
    ASSERT_EQ(colours.size(), ours[1].size());
    for (size_t f = 0; f < kFrames; ++f) {
        // SamplePSNR gets plain runs of samples, so the luma is first picked out of the 'yuvs'
        // pairs. ffmpeg's luma plane is already contiguous: frame f starts at f * 38016, its
        // chroma planes following the 25344 luma bytes.
        std::vector<uint8_t> luma(pixels);
        for (size_t i = 0; i < pixels; ++i) luma[i] = ours[0][f * 2 * pixels + 2 * i];
        EXPECT_GE(SamplePSNR(luma.data(), planes.data() + f * pixels * 3 / 2, pixels), 40.0) << "frame " << f;
        // testsrc2's sharp colour edges keep the two conversions some 27 dB apart; channels in
        // another order fall below 5 dB.
        EXPECT_GE(SamplePSNR(ours[1].data() + f * 3 * pixels, colours.data() + f * 3 * pixels, 3 * pixels), 25.0)
            << "frame " << f;
    }
}

// ffmpeg's messages with -err_detect explode, less its note on a stream's first frame.
std::string FfmpegComplaints(const std::string& movie) {
    const ToolRun check = RunCommand("ffmpeg -hide_banner -loglevel warning -nostdin -err_detect explode -i " +
                                     ShellQuoted(movie) + " -f null - 2>&1");
    // A failing status goes in as a line of its own, so a run that fails without printing anything
    // still gives a non-empty result.
    std::string rest = check.status == 0 ? "" : "exit status " + std::to_string(check.status) + "\n";
    for (size_t at = 0; at < check.out.size();) {
        const size_t end = check.out.find('\n', at);
        const std::string line = check.out.substr(at, end - at);
        // Empty lines are dropped here, so that a blank line in the output is not taken for a
        // complaint.
        if (!line.empty() && line.find("first frame is no keyframe") == std::string::npos) rest += line + "\n";
        at = end == std::string::npos ? check.out.size() : end + 1;
    }
    return rest;
}

TEST(CodecH263Tool, EncodedMoviesDecodeInFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    struct Case {
        const char* name;
        const char* size;  // the source
        const char* options;
        const char* probe;  // ffprobe's codec, width, height and frames
        double least;       // PSNR of ffmpeg's decoding to the source (luma), 0: not compared
        size_t drawn;       // the 'yuvs' bytes of a frame vistrel decode draws (the track's size)
    };
    // The probe text gives the size of the coded picture, the last number that of the track, and
    // they may differ: the 160x120 source is coded as 176 x 144, yet each frame draws as 38400
    // bytes. Those rows have 0 for the PSNR because ffmpeg's decoding and the source would not
    // have the same frame size.
    const Case cases[] = {
        {"CIF offline", "352x288", "--quality 512 --temporal-quality 512", "h263,352,288,30\n", 32, 352 * 288 * 2},
        {"QCIF live", "176x144", "--quality 512 --temporal-quality 512 --live", "h263,176,144,30\n", 30,
         176 * 144 * 2},
        {"160x120 in QCIF", "160x120", "--quality 512 --temporal-quality 512", "h263,176,144,30\n", 0, 160 * 120 * 2},
        // The host scales the source to 176 x 132 for the QCIF picture: a track whose height is not a
        // multiple of 8, which the decompressor draws only as far as the destination reaches.
        {"640x480 as QCIF", "640x480", "--quality 512 --temporal-quality 512 --setting scal=qcif --setting iCyc=1",
         "h263,176,144,30\n", 0, 176 * 132 * 2},
    };
    // The file names are the same for each case, so every round writes over the files of the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = tmp.Join("source.mov"), movie = tmp.Join("ours.mov");
        ASSERT_EQ(0, RunCommand(std::string("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=") +
                                c.size + ":rate=25 -frames:v 30 -c:v rawvideo -pix_fmt argb " + ShellQuoted(source))
                         .status);
        const ToolRun enc = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) + " --codec h263 " +
                                       c.options);
        ASSERT_EQ(0, enc.status) << enc.out;
        EXPECT_EQ(FfmpegComplaints(movie), "");
        const ToolRun probe = RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                         "nb_read_frames -of csv=p=0 " + ShellQuoted(movie));
        EXPECT_EQ(probe.out, c.probe);
        // Our decompressor draws every frame too.
        const std::string drawn = tmp.Join("drawn.yuvs");
        const ToolRun draw = RunVistrel("decode " + ShellQuoted(movie) + " --depth yuvs --raw " + ShellQuoted(drawn));
        EXPECT_EQ(0, draw.status) << draw.out;
        // Checked against the track's size and not the coded one: the 176 x 132 case expects 46464
        // bytes a frame, where the full QCIF picture would take 50688.
        EXPECT_EQ(ReadBinaryFile(drawn).size(), 30 * c.drawn);
        // This has to come before the conversions: with a source of another size the equal-size
        // assertion below would fail.
        if (c.least == 0) continue;
        const std::string ours = tmp.Join("ours.yuv"), theirs = tmp.Join("source.yuv");
        ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -y -i " + ShellQuoted(movie) + " -f rawvideo -pix_fmt yuv420p " +
                                ShellQuoted(ours)).status);
        // The source is full-range RGB and the movie's luma is limited range, so the source is
        // brought to the movie's range first. Otherwise the levels would differ throughout and the
        // PSNR would measure that instead of the coding loss.
        ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -y -i " + ShellQuoted(source) +
                                " -vf scale=in_range=pc:out_range=tv:flags=accurate_rnd -f rawvideo -pix_fmt yuv420p " +
                                ShellQuoted(theirs)).status);
        const std::vector<uint8_t> a = ReadBinaryFile(ours), b = ReadBinaryFile(theirs);
        ASSERT_EQ(a.size(), b.size());
        // A yuv420p frame is one and a half times its luma: at CIF 152064 bytes, of which the
        // first 101376 are compared.
        const size_t frame = a.size() / 30, luma = frame * 2 / 3;
        // The worst frame is judged, not the average, so that one badly coded picture can't hide
        // among 29 good ones. 99 is just a start above both floors.
        double least = 99;
        for (size_t k = 0; k < 30; ++k) least = std::min(least, SamplePSNR(a.data() + k * frame, b.data() + k * frame, luma));
        std::printf("[h263 tool] %s: least luma PSNR of ffmpeg's decoding to the source %.2f dB\n", c.name, least);
        EXPECT_GE(least, c.least);
    }
}

TEST(CodecH263Tool, LiveDataRateHeldOver30Seconds) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string source = tmp.Join("source.mov"), movie = tmp.Join("ours.mov");
    // 30 s at 10 pictures a second (100 ms each), a moving pattern with grain.
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=176x144:rate=10 "
                            "-vf noise=alls=12:allf=t -frames:v 300 -c:v rawvideo -pix_fmt argb " + ShellQuoted(source))
                     .status);
    // No --quality is given here; the data rate is the limit under test, in bytes a second.
    const ToolRun enc = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) +
                                   " --codec h263 --temporal-quality 512 --data-rate 20000 --live");
    ASSERT_EQ(0, enc.status) << enc.out;
    EXPECT_EQ(FfmpegComplaints(movie), "");
    const ToolRun sizes = RunCommand("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 " +
                                     ShellQuoted(movie));
    ASSERT_EQ(sizes.status, 0);
    double bytes = 0;
    int packets = 0;
    for (size_t at = 0; at < sizes.out.size();) {
        const size_t end = sizes.out.find('\n', at);
        const std::string line = sizes.out.substr(at, end - at);
        // std::stod throws on an empty string, so blank lines are passed over and not counted.
        if (!line.empty()) {
            bytes += std::stod(line);
            ++packets;
        }
        at = end == std::string::npos ? sizes.out.size() : end + 1;
    }
    // One packet for each source picture: 300 at 10 a second make the 30 s by which the total is
    // divided.
    EXPECT_EQ(packets, 300);
    std::printf("[h263 tool] live at 20,000 bytes a second: %.0f bytes a second over 30 s\n", bytes / 30);
    // The average may be off by a tenth either way, 540000 to 660000 bytes in all. Single
    // pictures, some 2000 bytes on average, are not held to a limit.
    EXPECT_NEAR(bytes / 30, 20000, 2000);
}

}  // namespace
