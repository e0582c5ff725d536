// The convolve filters through decompression sequences: integer kernels, edges and emboss against
// ffmpeg's convolution; the blur and sharpen kernels' design by its purpose and their output against
// convolution in row and column mode and against blend; the sample form a FlashPix view sends; the
// edge cases of the borders, even kernels and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/convolve/convolve_effect.h"
#include "host/core/md5.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Ffmpeg;
using filter_test::Fixture;
using filter_test::MaxDifference;
using filter_test::Render;
using filter_test::Size2;

class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

void Double(Description& d, OSType type, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    VYInsertChild(d.c, 0, type, 1, 0, 8, b, nullptr);
}

Description Kernel(const std::vector<int>& cells, int n) {
    Description d(kGeneralKernelEffectType, 1);
    d.Long(FourCC("size"), static_cast<uint32_t>(n));
    for (int i = 0; i < n * n; ++i) {
        uint8_t b[4];
        StoreBE32(b, static_cast<uint32_t>(cells[i] * 65536));
        VYInsertChild(d.c, 0, FourCC("cell"), i + 1, 0, 4, b, nullptr);
    }
    return d;
}

std::string Matrix(const std::vector<int>& cells) {
    std::string s;
    for (int v : cells) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// The largest difference over the pixels at least `border` from every edge.
int InteriorDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Size2 s, int border) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (int y = border; y < s.h - border; ++y)
        for (int x = border; x < s.w - border; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t i = (static_cast<size_t>(y) * s.w + x) * 4 + k;
                worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
            }
    return worst;
}

const std::string kGrey = "colorchannelmixer=.2989:.5866:.1144:0:.2989:.5866:.1144:0:.2989:.5866:.1144:0";

TEST(Convolve, IntegerKernelsEdgesAndEmbossAgainstConvolution) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* what;
        std::vector<int> cells;
        int n;
    };
    // Kernels whose weights sum to 1: this ffmpeg divides by a kernel's sum whatever its rdiv says.
    std::vector<int> ring(25, 1);
    ring[12] = -23;
    const Case cases[] = {
        {"3 x 3 sharpen", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 3},
        {"5 x 5 box less 24 times its centre", ring, 5},
        {"asymmetric 3 x 3", {1, 2, 0, 0, -1, 0, 0, 0, -1}, 3},
    };
    for (const char* name : {"testsrc2_161x121.png", "mandelbrot_160x120.png"}) {
        const Size2 s = std::string(name).find("161") != std::string::npos ? Size2{161, 121} : Size2{160, 120};
        const auto argb = Fixture(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.what);
            const std::string m = Matrix(c.cells);
            const std::string conv = "format=gbrap,convolution=0m='" + m + "':1m='" + m + "':2m='" + m + "':3m='" + m +
                                     "':0rdiv=1:1rdiv=1:2rdiv=1:3rdiv=1,format=argb";
            EXPECT_EQ(InteriorDifference(Render(kGeneralKernelEffectType, Kernel(c.cells, c.n), s, argb),
                                         Ffmpeg(argb, s, conv), s, c.n / 2),
                      0);
        }
        // Colour edges: the four-neighbour Laplacian on every plane, alpha included.
        Description colour(kEdgeEffectType, 1);
        colour.Long(FourCC("colz"), 1);
        const std::string lap = "0 -1 0 -1 4 -1 0 -1 0";
        EXPECT_EQ(InteriorDifference(Render(kEdgeEffectType, colour, s, argb),
                                     Ffmpeg(argb, s,
                                            "format=gbrap,convolution=0m='" + lap + "':1m='" + lap + "':2m='" + lap +
                                                "':3m='" + lap + "':0rdiv=1:1rdiv=1:2rdiv=1:3rdiv=1,format=argb"),
                                     s, 1),
                  0)
            << name;
        // Grey edges and emboss, on the luminance, against the grey frame convolved (colours only): the
        // luminance adds three truncated products where the mixer rounds, up to 2 steps apart, which the
        // edges' weights (8 in all) and the emboss's two taps multiply.
        auto colours = [](std::vector<uint8_t> v) {
            for (size_t i = 0; i < v.size(); i += 4) v[i] = 0;
            return v;
        };
        Description grey(kEdgeEffectType, 1);
        EXPECT_LE(InteriorDifference(colours(Render(kEdgeEffectType, grey, s, argb)),
                                     colours(Ffmpeg(argb, s,
                                                    kGrey + ",format=gbrap,convolution=0m='" + lap + "':1m='" + lap +
                                                        "':2m='" + lap + "':0rdiv=1:1rdiv=1:2rdiv=1,format=argb")),
                                     s, 1),
                  16)
            << name;
        const std::string diag = "-1 0 0 0 0 0 0 0 1";
        Description emboss(kEmbossEffectType, 1);
        EXPECT_LE(InteriorDifference(colours(Render(kEmbossEffectType, emboss, s, argb)),
                                     colours(Ffmpeg(argb, s,
                                                    kGrey + ",format=gbrap,convolution=0m='" + diag + "':1m='" + diag +
                                                        "':2m='" + diag +
                                                        "':0rdiv=1:1rdiv=1:2rdiv=1:0bias=102:1bias=102:2bias=102,format=argb")),
                                     s, 1),
                  4)
            << name;
    }
}

TEST(Convolve, KernelsWithoutAQualifyingRowAreTheIdentity) {
    // d = 0 and a feature scale that is not a positive number give the identity.
    for (double d : {0.0, std::nan("")}) {
        const ConvolveKernel identity = CreateKernel(d, 10.0, nullptr);
        EXPECT_EQ(identity.taps, 2);
        EXPECT_EQ(identity.c[0], 1.0f);
    }
}

TEST(Convolve, KernelsChangeAGaussianRidgeByTheirAmount) {
    // The kernel is built so that a feature of scale m changes its contrast by G = 10^(d / 40). The
    // smoothing table's size measure is about 24 times a kernel's second moment in pixels squared
    // (a / sum j^2 c_j over the rows of 3 to 6 taps runs from 20.5 to 28), so a feature of scale m is a
    // Gaussian ridge of variance m / 24 pixels squared. Its peak, sampled, after the kernel (and for
    // sharpening the source plus k times what the blur took away) is G within 11% over the whole range
    // the parameter description offers: the rows' ratios differ, so no one unit makes every row exact
    // (within 5% for 85% of this grid, worst 10.2% at m 300, d 17). A wrong mix or row is off by far more.
    double worst = 0;
    int kernels = 0;
    for (double m : {5.0, 7.0, 10.0, 15.0, 20.0, 30.0, 50.0, 70.0, 100.0, 150.0, 200.0, 300.0, 400.0}) {
        for (int d = -20; d <= 20; ++d) {
            Fixed k = 0;
            const ConvolveKernel kernel = CreateKernel(d, m, &k);
            if (kernel.taps == 2) continue;  // no row qualifies: the identity
            ++kernels;
            const double variance = m / 24;
            double peak = kernel.c[0];
            for (int j = 1; j < kernel.taps; ++j) peak += 2 * kernel.c[j] * std::exp(-j * j / (2 * variance));
            const double gain = d > 0 ? 1 + k / 65536.0 * (1 - peak) : peak;
            const double error = std::fabs(gain / std::pow(10.0, d / 40.0) - 1);
            EXPECT_LE(error, 0.11) << "m " << m << " d " << d;
            worst = std::max(worst, error);
        }
    }
    EXPECT_GT(kernels, 400);  // the grid reaches both the sharpen rows and the blur pairs
    RecordProperty("worst_attenuation_error", std::to_string(worst));
}

double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Size2 s, int border) {
    double sum = 0;
    int n = 0;
    for (int y = border; y < s.h - border; ++y)
        for (int x = border; x < s.w - border; ++x)
            for (int k = 1; k <= 3; ++k) {
                const size_t i = (static_cast<size_t>(y) * s.w + x) * 4 + k;
                const double e = static_cast<double>(a[i]) - static_cast<double>(b[i]);
                sum += e * e;
                ++n;
            }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST(Convolve, BlurAndSharpenAgainstTheirTapsInFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Size2 s{161, 121};
    const auto argb = Fixture("testsrc2_161x121.png");
    struct Case {
        double d, m;
    };
    for (const Case& c : {Case{-3, 10}, Case{-6, 50}, Case{3, 10}}) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " m " << c.m);
        Fixed k = 0;
        const ConvolveKernel kernel = CreateKernel(c.d, c.m, &k);
        ASSERT_GT(kernel.taps, 2);
        // The taps in 1/1024 units, both ways from the centre.
        std::string taps;
        for (int j = -(kernel.taps - 1); j <= kernel.taps - 1; ++j)
            taps += (taps.empty() ? "" : " ") + std::to_string(std::lround(kernel.c[std::abs(j)] * 1024));
        std::string blur = "format=gbrp";
        for (const char* mode : {"row", "column"}) {
            blur += ",convolution=";
            for (int p = 0; p < 3; ++p)
                blur += std::string(p ? ":" : "") + std::to_string(p) + "m='" + taps + "':" + std::to_string(p) +
                        "rdiv=1/1024:" + std::to_string(p) + "mode=" + mode;
        }
        const int border = kernel.taps;
        if (c.d < 0) {
            Description d(kBlurEffectType, 1);
            Double(d, FourCC("MTF "), c.m);
            Double(d, FourCC("acut"), c.d);
            // At least 44.5 dB: the taps rounded to 1/1024 and the packed lanes' own rounding.
            EXPECT_GE(PSNR(Render(kBlurEffectType, d, s, argb), Ffmpeg(argb, s, blur + ",format=argb"), s, border), 44.5);
        } else {
            // Sharpen against blend of the source and its blur by the same kernel (drawn by the separable
            // passes alone), so that only the unsharp step is compared: within 2.
            Description d(kSharpenEffectType, 1);
            Double(d, FourCC("MTF "), c.m);
            Double(d, FourCC("acut"), c.d);
            const auto got = Render(kSharpenEffectType, d, s, argb);
            ConvolveSeparable* sep = nullptr;
            ASSERT_TRUE(ConvolveBuildSeparable(kernel, s.w, s.h, 4, &sep));
            std::vector<uint8_t> blurred(argb.size());
            ConvolveSeparableDraw(sep, 4, argb.data(), s.w * 4, blurred.data(), s.w * 4, 0, nullptr);
            ConvolveFreeSeparable(sep);
            const ScopedTempDir dir;
            ASSERT_TRUE(WriteBinaryFile(dir.Join("a.raw"), argb));
            ASSERT_TRUE(WriteBinaryFile(dir.Join("b.raw"), blurred));
            const std::string in = " -f rawvideo -pix_fmt argb -s 161x121 -i ";
            const auto want = filter_test::CommandBytes(
                "ffmpeg -v error" + in + ShellQuoted(dir.Join("a.raw")) + in + ShellQuoted(dir.Join("b.raw")) +
                " -filter_complex " +
                ShellQuoted("[0]format=gbrp[a];[1]format=gbrp[b];[a][b]blend=all_expr='clip(A+" +
                            std::to_string(k / 65536.0) + "*(A-B),0,255)',format=argb") +
                " -f rawvideo -pix_fmt argb -");
            std::vector<uint8_t> opaque(want);
            for (size_t i = 0; i < opaque.size(); i += 4) opaque[i] = 0xFF;
            EXPECT_LE(MaxDifference(got, opaque), 2);
        }
    }
    // An amount of 0 is the identity, for the blur and for a 'shrp' alike.
    for (OSType type : {kBlurEffectType, kSharpenEffectType}) {
        Description d(type, 1);
        Double(d, FourCC("acut"), 0.0);
        EXPECT_EQ(Render(type, d, s, argb), argb);
    }
}

TEST(Convolve, TheFlashPixSampleFormIsTheToolsSharpen) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "no vistrel tool built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Size2 s{160, 120};
    const auto argb = Fixture("testsrc2_160x120.png");
    // 'what' 'shrp', one 'src ' 'srcA', the amounts as big-endian doubles ('MTF ' missing: 10.0).
    Description d(kSharpenEffectType, 1);
    Double(d, FourCC("acut"), 6.0);
    const auto got = Render(kSharpenEffectType, d, s, argb);
    const ToolRun tool = RunVistrel("effect shrp --source " + ShellQuoted(TestDataPath("/effects/testsrc2_160x120.png")) +
                                    " --param 'MTF =double:10' --param acut=double:6 --at 0 --framemd5");
    ASSERT_EQ(tool.status, 0);
    ASSERT_EQ(FrameMd5Hashes(tool.out).size(), 1u);
    EXPECT_EQ(FrameMd5Hashes(tool.out)[0], MD5::Hex(got.data(), got.size()));
    EXPECT_NE(got, argb);
}

TEST(Convolve, BordersEvenKernelsAndBounds) {
    const Size2 s{9, 7};
    std::vector<uint8_t> src;
    for (int i = 0; i < s.w * s.h; ++i)
        src.insert(src.end(), {0xFF, static_cast<uint8_t>(i * 3), static_cast<uint8_t>(200 - i), static_cast<uint8_t>(i * 7)});
    auto px = [&](const std::vector<uint8_t>& v, int x, int y, int w = 0) {
        const int stride = w != 0 ? w : s.w;
        return std::vector<uint8_t>(v.begin() + (y * stride + x) * 4, v.begin() + (y * stride + x) * 4 + 4);
    };
    // An even kernel without cells: 1.0 one row and one column past the centre, so the picture moves by one
    // and the last row and column, whose tap lies outside, keep their own pixels.
    Description even(kGeneralKernelEffectType, 1);
    even.Long(FourCC("size"), 4);
    const auto moved = Render(kGeneralKernelEffectType, even, s, src);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            ASSERT_EQ(px(moved, x, y), px(src, x + 1 < s.w && y + 1 < s.h ? x + 1 : x, x + 1 < s.w && y + 1 < s.h ? y + 1 : y))
                << x << "," << y;
    // The fast filter repeats the edge pixel: the blur of the picture equals the middle of the blur of the
    // picture with its edges repeated three times over.
    const Size2 big{s.w + 6, s.h + 6};
    std::vector<uint8_t> padded;
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) {
            const auto p = px(src, std::clamp(x - 3, 0, s.w - 1), std::clamp(y - 3, 0, s.h - 1));
            padded.insert(padded.end(), p.begin(), p.end());
        }
    Description blur(kBlurEffectType, 1);
    Double(blur, FourCC("acut"), -3.0);
    const auto small = Render(kBlurEffectType, blur, s, src);
    const auto large = Render(kBlurEffectType, blur, big, padded);
    ASSERT_NE(large, padded);
    ASSERT_NE(small, src);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) ASSERT_EQ(px(small, x, y), px(large, x + 3, y + 3, big.w)) << x << "," << y;
    // A flat opaque picture under colour edges (a zero-sum kernel) has alpha 0.
    const std::vector<uint8_t> flat(static_cast<size_t>(s.w * s.h) * 4, 0x80);
    std::vector<uint8_t> opaque(flat);
    for (size_t i = 0; i < opaque.size(); i += 4) opaque[i] = 0xFF;
    Description colour(kEdgeEffectType, 1);
    colour.Long(FourCC("colz"), 1);
    const auto edges = Render(kEdgeEffectType, colour, s, opaque);
    for (size_t i = 0; i < edges.size(); i += 4) ASSERT_EQ(edges[i], 0) << i;
    // 'ksiz' 20 is 15, and a general kernel's 'size' 100 is 15.
    Description k20(kEmbossEffectType, 1), k15(kEmbossEffectType, 1);
    k20.Long(FourCC("ksiz"), 20);
    k15.Long(FourCC("ksiz"), 15);
    EXPECT_EQ(Render(kEmbossEffectType, k20, s, src), Render(kEmbossEffectType, k15, s, src));
    Description huge(kGeneralKernelEffectType, 1), fifteen(kGeneralKernelEffectType, 1);
    huge.Long(FourCC("size"), 100);
    fifteen.Long(FourCC("size"), 15);
    EXPECT_EQ(Render(kGeneralKernelEffectType, huge, s, src), Render(kGeneralKernelEffectType, fifteen, s, src));
    // Feature scales of 0, below 0 or not a number take 10.0; an amount that is not a number is 0.
    Description standard(kBlurEffectType, 1);
    Double(standard, FourCC("acut"), -3.0);
    const auto want = Render(kBlurEffectType, standard, s, src);
    for (double m : {0.0, -4.0, std::nan("")}) {
        Description d(kBlurEffectType, 1);
        Double(d, FourCC("MTF "), m);
        Double(d, FourCC("acut"), -3.0);
        EXPECT_EQ(Render(kBlurEffectType, d, s, src), want) << m;
    }
    Description notANumber(kBlurEffectType, 1);
    Double(notANumber, FourCC("acut"), std::nan(""));
    EXPECT_EQ(Render(kBlurEffectType, notANumber, s, src), src);
}

}  // namespace
