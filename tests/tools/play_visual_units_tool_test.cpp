// `vistrel play FILE --visual-context --adjust ... --deinterlace first|blend` run as a program over an
// ffmpeg-made 'png ' movie (tests/data/video/make_png.sh): the units stand between the second video
// handler and the pixel-buffer context. Neutral settings hand ffmpeg's decodes through untouched; the
// saturation and hue matrices give what ffmpeg's colorchannelmixer gives with the same coefficients;
// the deinterlacer's first field and blend are ffmpeg's field=top and field=bottom lines placed and
// mixed as the unit places them; and the options' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kMovie = std::string(VISTREL_TEST_DATA "/video/png10.mov");
constexpr int kW = 64, kH = 48, kFrames = 10;
constexpr double kPi = 3.14159265358979323846;

std::vector<std::string> Hashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.rfind(',');
        if (!line.empty() && line[0] != '#' && comma != std::string::npos)
            hashes.push_back(line.substr(comma + 2));
    }
    return hashes;
}

// ffmpeg's frames of the movie through a filter, ARGB rows one frame after another.
std::string FfmpegFrames(const std::string& filter) {
    return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(kMovie) + " " + filter +
                      " -pix_fmt argb -f rawvideo -")
        .out;
}

// The frames vistrel play wrote as DIR/frame_NNNN.png, as ARGB rows one frame after another.
std::vector<uint8_t> PlayedFrames(const std::string& options, int* count) {
    ScopedTempDir dir;
    *count = 0;
    const ToolRun run = RunVistrel("play " + ShellQuoted(kMovie) + " --visual-context --png " +
                                   ShellQuoted(dir.path()) + " " + options);
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<uint8_t> argb;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i);
        vistrel::test::RgbaImage image;
        if (!std::ifstream(dir.Join(name)).good() || !vistrel::test::ReadPng(dir.Join(name), &image)) break;
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        for (size_t p = 0; p + 3 < image.rgba.size(); p += 4) {
            const uint8_t* px = image.rgba.data() + p;
            argb.insert(argb.end(), {px[3], px[0], px[1], px[2]});
        }
        ++*count;
    }
    return argb;
}

// The largest difference of the colour channels (alpha must be equal).
int WorstColour(const std::vector<uint8_t>& got, const std::string& want) {
    EXPECT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        const int d = std::abs(int(got[i]) - int(uint8_t(want[i])));
        if (i % 4 == 0)
            EXPECT_EQ(d, 0) << "alpha at byte " << i;
        else
            worst = std::max(worst, d);
    }
    return worst;
}

using Matrix = std::array<double, 9>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return m;
}

// The adjustment's matrices: saturation about BT.709 luma, then the hue rotation (in units of pi) about
// the grey axis.
Matrix Adjustment(double saturation, double hue) {
    const double w[3] = {0.2126, 0.7152, 0.0722};
    Matrix s{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s[i * 3 + j] = (i == j ? saturation : 0) + (1 - saturation) * w[j];
    const double c = std::cos(hue * kPi), n = std::sin(hue * kPi) / std::sqrt(3.0), t = (1 - c) / 3;
    const Matrix h = {c + t, t - n, t + n, t + n, c + t, t - n, t - n, t + n, c + t};
    return Multiply(h, s);
}

std::string Mixer(const Matrix& m) {
    std::string s = "-vf colorchannelmixer=";
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            char v[32];
            std::snprintf(v, sizeof v, "%.6f:", m[i * 3 + j]);
            s += v;
        }
        s += "0:";
    }
    s.pop_back();
    return s;
}

TEST(PlayVisualUnitsTool, NeutralAdjustmentHandsFfmpegsFramesThrough) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<std::string> want = Hashes(
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(kMovie) + " -pix_fmt argb -f framemd5 -")
            .out);
    ASSERT_EQ(want.size(), size_t(kFrames));
    const ToolRun run =
        RunVistrel("play " + ShellQuoted(kMovie) +
                   " --framemd5 --visual-context --adjust hue=0,saturation=1,brightness=0,contrast=1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Hashes(run.out), want);
}

TEST(PlayVisualUnitsTool, SaturationAndHueAreColorchannelmixersMatrix) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        double saturation, hue;
    };
    for (const Case c : {Case{1, 1}, Case{1.5, 0.1}, Case{0.3, -0.4}}) {
        SCOPED_TRACE(testing::Message() << "saturation " << c.saturation << " hue " << c.hue);
        char options[96];
        std::snprintf(options, sizeof options, "--adjust saturation=%g,hue=%g", c.saturation, c.hue);
        int count = 0;
        const std::vector<uint8_t> got = PlayedFrames(options, &count);
        ASSERT_EQ(count, kFrames);
        const std::string want = FfmpegFrames(Mixer(Adjustment(c.saturation, c.hue)));
        ASSERT_EQ(want.size(), size_t(kW) * kH * 4 * kFrames);
        // ffmpeg rounds each of the three products on its own.
        EXPECT_LE(WorstColour(got, want), 2);
    }
}

// Row y of a frame of rows one frame after another.
const uint8_t* Row(const std::string& frames, int frame, int rows, int y) {
    return reinterpret_cast<const uint8_t*>(frames.data()) + (size_t(frame) * rows + size_t(y)) * kW * 4;
}

TEST(PlayVisualUnitsTool, DeinterlacedFramesPlaceFfmpegsFieldsAsTheUnitDoes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string top = FfmpegFrames("-vf field=top"), bottom = FfmpegFrames("-vf field=bottom");
    ASSERT_EQ(top.size(), size_t(kW) * kH / 2 * 4 * kFrames);
    ASSERT_EQ(bottom.size(), top.size());
    // Every frame is taken as two fields, the top one first. The top field's line k lies on output
    // line 2k and halfway on the lines between; with blend the bottom field, a quarter field line the
    // other way, is averaged in: its line k on output line 2k + 1, halfway on 2k.
    const auto line = [&](const std::string& field, int frame, int k, size_t i) {
        return double(Row(field, frame, kH / 2, std::clamp(k, 0, kH / 2 - 1))[i]);
    };
    for (const bool blend : {false, true}) {
        SCOPED_TRACE(blend ? "blend" : "first");
        int count = 0;
        const std::vector<uint8_t> got =
            PlayedFrames(blend ? "--deinterlace blend" : "--deinterlace first", &count);
        ASSERT_EQ(count, kFrames);
        std::string want(got.size(), '\0');
        for (int f = 0; f < kFrames; ++f) {
            for (int y = 0; y < kH; ++y) {
                const int k = y / 2;
                for (size_t i = 0; i < size_t(kW) * 4; ++i) {
                    const double first =
                        y % 2 == 0 ? line(top, f, k, i) : (line(top, f, k, i) + line(top, f, k + 1, i)) / 2;
                    const double second = y % 2 == 1
                                              ? line(bottom, f, k, i)
                                              : (line(bottom, f, k - 1, i) + line(bottom, f, k, i)) / 2;
                    const double v = blend ? (first + second) / 2 : first;
                    want[(size_t(f) * kH + size_t(y)) * kW * 4 + i] = char(uint8_t(std::lround(v)));
                }
            }
        }
        EXPECT_LE(WorstColour(got, want), 1);
    }
}

TEST(PlayVisualUnitsTool, UnitOptionsAreRefused) {
    const std::string movie = ShellQuoted(kMovie);
    for (const char* options :
         {"--visual-context --framemd5 --adjust hue", "--visual-context --framemd5 --adjust tint=2",
          "--visual-context --framemd5 --adjust saturation=",
          "--visual-context --framemd5 --deinterlace both", "--framemd5 --adjust hue=1",
          "--framemd5 --deinterlace first", "--wav x.wav --deinterlace first"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(RunVistrel("play " + movie + " " + options).status, 2);
    }
}

}  // namespace
