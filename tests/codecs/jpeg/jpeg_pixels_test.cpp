// Pixels through the MCU loop against outside truth: libjpeg-turbo's decode (accurate DCT,
// replicated chroma) in ARGB, and ffmpeg's uyvy422 for '2vuy'. Each case runs with the
// plain kernels and with the vector ones; the measured figures are printed.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

using jpeg_reference::ReadFixture;

// The limit holds for R, G and B one at a time. Alpha must match exactly in each case, whatever is
// chosen here.
enum class Expect {
    Exact,      // DC-only grey: byte for byte
    WithinOne,  // flat colours
    PSNR45,     // everything else: 45 dB per channel
};

// The engine decodes `fixture` as `subtype`, while TurboJPEG decodes `reference`, which therefore
// has to be an ordinary JPEG file. The two names differ for the 'mjpa' and 'mjpb' fixtures, which
// are compared with 420.jpg.
struct Case {
    const char* fixture;
    OSType subtype;
    const char* reference;
    Expect expect;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// the raw bytes of the struct, pointers included.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fixture;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "420.mjpa"
// becomes "420_mjpa". Names must also be unique within the suite: two fixtures that differ only in
// punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.fixture;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

class ARGBPixels : public ::testing::TestWithParam<Case> {};

TEST_P(ARGBPixels, MatchLibjpegTurbo) {
    const Case& c = GetParam();
    const std::vector<uint8_t> data = ReadFixture(c.fixture);
    std::vector<uint8_t> want;
    int width = 0, height = 0;
    // Decoded once, outside the loop, so both kernel sets are held to the same reference. Its rows
    // are packed, width x 4 bytes each.
    ASSERT_TRUE(jpeg_reference::Decode(ReadFixture(c.reference), TJPF_ARGB, &want, &width, &height));
    for (UInt32 features : {0u, 0x10u}) {
        // A new frame for each pass, so nothing parsed or decoded by the plain kernels is there
        // for the vector ones to reuse.
        JPEGEngineFrame frame(c.subtype, features);
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
        ASSERT_EQ(frame.width(), width);
        ASSERT_EQ(frame.height(), height);
        std::vector<uint8_t> pixels;
        SInt32 rowBytes = 0;
        ASSERT_EQ(frame.Decode({}, &pixels, &rowBytes), kErrNone);
        // PSNR and MaxDifference walk both arrays by one flat index, so the decoded rows must
        // first be brought to the packed layout of `want`. With padding left in, each row after
        // the first would be compared out of step.
        const std::vector<uint8_t> got = JPEGCropToImage(pixels, rowBytes, width, height, 4);
        // Alpha is byte 0 of an ARGB pixel, and TurboJPEG writes 0xFF there when it decodes to
        // TJPF_ARGB.
        EXPECT_EQ(jpeg_reference::MaxDifference(got, want, 0, 4), 0) << "alpha";
        const char* channel[] = {"", "R", "G", "B"};
        std::printf("[jpeg] %-20s ARGB %-6s", c.fixture, features ? "vector" : "plain");
        // The index is also the byte offset in the pixel, so it starts at 1 to pass over alpha.
        for (int ch = 1; ch < 4; ++ch) {
            const double psnr = jpeg_reference::PSNR(got, want, ch, 4);
            const int worst = jpeg_reference::MaxDifference(got, want, ch, 4);
            std::printf("  %s %5.1f dB (max %d)", channel[ch], psnr, worst);
            switch (c.expect) {
                case Expect::Exact:
                    EXPECT_EQ(worst, 0) << c.fixture << " " << channel[ch];
                    break;
                case Expect::WithinOne:
                    EXPECT_LE(worst, 1) << c.fixture << " " << channel[ch];
                    break;
                case Expect::PSNR45:
                    // 45 dB is a mean squared error of about 2.06 (65025 / 10^4.5), or roughly 1.4
                    // levels RMS. Identical channels come back as 99 and pass.
                    EXPECT_GE(psnr, 45.0) << c.fixture << " " << channel[ch];
                    break;
            }
        }
        std::printf("\n");
    }
}

constexpr OSType kJPEG = FourCC("jpeg");

INSTANTIATE_TEST_SUITE_P(Fixtures, ARGBPixels,
                         ::testing::Values(Case{"dc_grey.jpg", kJPEG, "dc_grey.jpg", Expect::Exact},
                                           Case{"flat_420.jpg", kJPEG, "flat_420.jpg", Expect::WithinOne},
                                           Case{"flat_444.jpg", kJPEG, "flat_444.jpg", Expect::WithinOne},
                                           Case{"420.jpg", kJPEG, "420.jpg", Expect::PSNR45},
                                           Case{"422.jpg", kJPEG, "422.jpg", Expect::PSNR45},
                                           Case{"444.jpg", kJPEG, "444.jpg", Expect::PSNR45},
                                           Case{"440.jpg", kJPEG, "440.jpg", Expect::PSNR45},
                                           Case{"grey.jpg", kJPEG, "grey.jpg", Expect::PSNR45},
                                           Case{"grey_s22.jpg", kJPEG, "grey_s22.jpg", Expect::PSNR45},
                                           Case{"restart_1b.jpg", kJPEG, "restart_1b.jpg", Expect::PSNR45},
                                           Case{"restart_2b.jpg", kJPEG, "restart_2b.jpg", Expect::PSNR45},
                                           Case{"optimised.jpg", kJPEG, "optimised.jpg", Expect::PSNR45},
                                           Case{"optimised_q100.jpg", kJPEG, "optimised_q100.jpg",
                                                Expect::PSNR45},
                                           Case{"odd_420.jpg", kJPEG, "odd_420.jpg", Expect::PSNR45},
                                           Case{"odd_422.jpg", kJPEG, "odd_422.jpg", Expect::PSNR45},
                                           Case{"grey_odd.jpg", kJPEG, "grey_odd.jpg", Expect::PSNR45},
                                           Case{"420.mjpa", FourCC("mjpa"), "420.jpg", Expect::PSNR45},
                                           Case{"420.mjpb", FourCC("mjpb"), "420.jpg", Expect::PSNR45},
                                           Case{"420_nodht.mjpb", FourCC("mjpb"), "420.jpg", Expect::PSNR45}),
                         CaseName);

// '2vuy' against ffmpeg's uyvy422 of the same frames (video range, chroma as ffmpeg
// resamples it).
class TwoVuyPixels : public ::testing::TestWithParam<const char*> {};

// The parameter is a bare name: "420" reads 420.jpg as input and 420.uyvy as the expected pixels.
TEST_P(TwoVuyPixels, MatchFfmpegUyvy422) {
    const std::string name = GetParam();
    const std::vector<uint8_t> data = ReadFixture(name + ".jpg");
    const std::vector<uint8_t> want = ReadFixture(name + ".uyvy");
    for (UInt32 features : {0u, 0x10u}) {
        JPEGEngineFrame frame(kJPEG, features);
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
        // The reference is headerless, so its length is the one check that it belongs to a picture
        // of this size: two bytes a pixel, no row padding.
        ASSERT_EQ(want.size(), static_cast<size_t>(frame.width()) * frame.height() * 2);
        std::vector<uint8_t> pixels;
        SInt32 rowBytes = 0;
        JPEGEngineFrame::Output out;
        out.format = FourCC("2vuy");
        ASSERT_EQ(frame.Decode(out, &pixels, &rowBytes), kErrNone);
        const std::vector<uint8_t> got = JPEGCropToImage(pixels, rowBytes, frame.width(), frame.height(), 2);
        // Four bytes, Cb Y Cr Y, cover two pixels. Chroma is therefore read with stride 4 from
        // offsets 0 and 2, and luma with stride 2 from offset 1.
        const double cb = jpeg_reference::PSNR(got, want, 0, 4), y0 = jpeg_reference::PSNR(got, want, 1, 2);
        const double cr = jpeg_reference::PSNR(got, want, 2, 4);
        std::printf("[jpeg] %-8s '2vuy' %-6s  Y %5.1f dB  Cb %5.1f dB  Cr %5.1f dB\n", name.c_str(),
                    features ? "vector" : "plain", y0, cb, cr);
        // 40 dB allows a mean squared error of 6.5, about 2.5 levels RMS.
        EXPECT_GE(y0, 40.0);
        EXPECT_GE(cb, 40.0);
        EXPECT_GE(cr, 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TwoVuyPixels, ::testing::Values("420", "422", "444", "440"));

}  // namespace
