// Component video frames against ffmpeg, through `vistrel decode` and `vistrel encode`: ffmpeg's
// full-range 'yuv2' movies drawn as ffmpeg draws them back, our frames equal to ffmpeg's samples, ours
// read by ffmpeg, and scaled drawing against ffmpeg's scaler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA "/codecs/componentvideo/");
constexpr int kW = 35, kH = 20, kFrames = 3;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Ffmpeg(const std::string& args) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin " + args + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << args;
    return run.out;
}

// The sample data of a movie's frames as ffmpeg's packets hold them.
std::string Packets(const std::string& movie) {
    return Ffmpeg("-i " + ShellQuoted(movie) + " -map 0:v -c copy -f data -");
}

// The source frames as ARGB (the fixture's 24-bit RGB with opaque alpha).
std::string SourceArgb() {
    const std::string rgb = Read(kData + "smooth_src.rgb");
    std::string argb;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) argb += std::string("\xFF", 1) + rgb.substr(i, 3);
    return argb;
}

// Worst channel difference (alpha left out) over the pixels left of column `columns` and above `rows`.
int Worst(const std::string& a, const std::string& b, int w, int h, int columns, int rows) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const size_t pixel = i / 4;
        if (i % 4 == 0 || static_cast<int>(pixel % w) >= columns || static_cast<int>(pixel / w % h) >= rows)
            continue;
        worst = std::max(worst, std::abs(int(static_cast<uint8_t>(a[i])) - int(static_cast<uint8_t>(b[i]))));
    }
    return worst;
}

double Psnr(const std::string& a, const std::string& b, int w, int h, int columns, int rows) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const size_t pixel = i / 4;
        if (i % 4 == 0 || static_cast<int>(pixel % w) >= columns || static_cast<int>(pixel / w % h) >= rows)
            continue;
        const double d = double(static_cast<uint8_t>(a[i])) - double(static_cast<uint8_t>(b[i]));
        sum += d * d;
        ++n;
    }
    return n == 0 || sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

class ComponentVideoTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    ScopedTempDir dir;
};

TEST_F(ComponentVideoTool, FfmpegFramesDrawAsFfmpegDrawsThem) {
    const std::string movie = kData + "smooth_yuv2.mov", raw = dir.path() + "/ours.argb";
    const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth 32 --raw " + ShellQuoted(raw), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string ours = Read(raw);
    const std::string theirs = Ffmpeg("-i " + ShellQuoted(movie) +
                                      " -vf scale=in_range=pc:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int"
                                      " -pix_fmt argb -f rawvideo -");
    ASSERT_EQ(ours.size(), size_t{4} * kW * kH * kFrames);
    ASSERT_EQ(ours.size(), theirs.size());
    // ffmpeg interpolates chroma where the codec takes each macropixel's own, and its filter reaches
    // the padding column of the odd width; its last row of this odd-width conversion is not the
    // source's. Inside those, the two agree within 6 (measured: 6), and ours is the source within 4.
    EXPECT_LE(Worst(ours, theirs, kW, kH, kW - 5, kH - 1), 6);
    EXPECT_LE(Worst(ours, SourceArgb(), kW, kH, kW - 1, kH - 1), 4);
}

TEST_F(ComponentVideoTool, OurFramesAreFfmpegsSamplesAndFfmpegReadsThem) {
    const std::string out = dir.path() + "/ours.mov";
    const ToolRun run = RunVistrel("encode " + ShellQuoted(kData + "smooth_src.mov") + " " + ShellQuoted(out) +
                                       " --codec yuv2 --depth 24",
                                   true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string ours = Packets(out), theirs = Packets(kData + "smooth_yuv2.mov");
    const size_t row = 72;
    ASSERT_EQ(ours.size(), row * kH * kFrames);
    ASSERT_EQ(ours.size(), theirs.size());
    // Luma equal within 1 and chroma (signed) within 1, but for the last macropixel of each row, whose
    // second pixel ffmpeg makes up, and ffmpeg's last row.
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (i % row >= row - 4 || (i / row) % kH == kH - 1) continue;
        worst = std::max(worst, std::abs(int(static_cast<int8_t>(ours[i])) - int(static_cast<int8_t>(theirs[i]))));
    }
    EXPECT_LE(worst, 1);
    const std::string back = Ffmpeg("-i " + ShellQuoted(out) +
                                    " -vf scale=in_range=pc:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int"
                                    " -pix_fmt argb -f rawvideo -");
    EXPECT_GT(Psnr(back, SourceArgb(), kW, kH, kW - 5, kH), 40.0);
    const std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_tag_string,width,height -of csv=p=0 " +
                                         ShellQuoted(out))
                                  .out;
    EXPECT_EQ(probe, "yuv2,35,20\n");
}

TEST_F(ComponentVideoTool, AFlatRedFrameIsTheFormatsRedBothWays) {
    const std::string red = kData + "red_yuv2.mov";
    const std::string samples = Packets(red);
    ASSERT_EQ(samples.size(), 128u);
    for (size_t i = 0; i < samples.size(); i += 4) ASSERT_EQ(samples.substr(i, 4), "\x4C\xD5\x4C\x7F") << i;
    const std::string raw = dir.path() + "/red.argb";
    ASSERT_EQ(RunVistrel("decode " + ShellQuoted(red) + " --depth 32 --raw " + ShellQuoted(raw)).status, 0);
    const std::string pixels = Read(raw);
    ASSERT_EQ(pixels.size(), 16u * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels.substr(i, 4), std::string("\xFF\xFE\x00\x00", 4)) << i;
}

TEST_F(ComponentVideoTool, ScaledAndNarrowDepthsDraw) {
    const std::string movie = kData + "smooth_yuv2.mov";
    struct Case {
        const char* scale;
        int w, h;
        double psnr;  // against ffmpeg's bilinear scaler (measured: 37.1 and 30.3)
    } cases[] = {{"1/2", 17, 10, 35.0}, {"2/1", 70, 40, 28.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::string raw = dir.path() + "/scaled.argb";
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth 32 --scale " + c.scale + " --raw " +
                                           ShellQuoted(raw),
                                       true);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string theirs =
            Ffmpeg("-i " + ShellQuoted(movie) + " -vf scale=" + std::to_string(c.w) + ":" + std::to_string(c.h) +
                   ":in_range=pc:in_color_matrix=bt601:flags=bilinear+accurate_rnd+full_chroma_int -pix_fmt argb"
                   " -f rawvideo -");
        const std::string ours = Read(raw);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_GT(Psnr(ours, theirs, c.w, c.h, c.w - 4, c.h - 2), c.psnr);
    }
    for (const char* depth : {"16", "8", "40"}) {
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth " + depth + " --framemd5", true);
        EXPECT_EQ(run.status, 0) << depth << ": " << run.out;
    }
}

}  // namespace
