// The encoding engine against ffmpeg: testsrc2 frames from '2vuy' and ARGB sources coded into
// an ffmpeg-made frame of each system (every video DIF block ours, the others ffmpeg's), then
// decoded by ffmpeg, which must say nothing about them, and by our decoder. The luma against
// the source (at least 35 dB at quality 1023) and the two decoders against each other (at
// least 40 dB on every plane) at every quality level with the vector kernels and at 1023 and 255
// (full and quarter size) with the plain ones; the figures are printed.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/codecs/image/dv/dv_encode_support.h"

namespace {

using dvtest::SystemCase;

struct Source {
    const char* name;
    OSType format;
    int bytesPerPixel;
};
constexpr Source kSources[] = {{"2vuy", FourCC("2vuy"), 2}, {"argb", kDVEncARGBFormat, 4}};
constexpr SInt32 kQualities[] = {1023, 767, 511, 255, 0};

// The luma of frame 0 of a source: the '2vuy' bytes, or ffmpeg's conversion of the ARGB frame.
std::vector<UInt8> SourceLuma(const Source& src, int height, const std::vector<UInt8>& pixels) {
    std::vector<UInt8> y(static_cast<size_t>(720) * height);
    if (src.bytesPerPixel == 2) {
        for (size_t i = 0; i < y.size(); ++i) y[i] = pixels[2 * i + 1];
    } else {
        const std::vector<UInt8> planar =
            dvtest::ReadBytes(dvenc::MadeSources() + "/src" + std::to_string(height) + ".argb.yuv");
        std::copy(planar.begin(), planar.begin() + static_cast<ptrdiff_t>(y.size()), y.begin());
    }
    return y;
}

struct Coded {
    std::string what;
    std::vector<UInt8> luma;  // of the source
    SInt32 quality;
};

TEST(DVEncodeFfmpeg, FfmpegDecodesOurSegmentsAndAgreesWithOurDecoder) {
    DV_REQUIRE_SOURCES();
    for (const SystemCase& s : dvtest::kSystems) {
        const std::vector<UInt8> carrier = dvenc::Carrier(s);
        std::vector<std::vector<UInt8>> frames;
        std::vector<Coded> coded;
        for (const Source& src : kSources) {
            const std::vector<UInt8> pixels =
                dvtest::ReadBytes(dvenc::MadeSources() + "/src" + std::to_string(s.height) + "." + src.name);
            ASSERT_GE(pixels.size(), static_cast<size_t>(720) * s.height * src.bytesPerPixel);
            const std::vector<UInt8> luma = SourceLuma(src, s.height, pixels);
            for (bool vector : {false, true})
                for (SInt32 q : kQualities) {
                    // The plain family where it codes differently: full size and quarter size.
                    if (!vector && q != 1023 && q != 255) continue;
                    dvenc::Encoder enc(s.subtype, vector);
                    frames.push_back(enc.Code(carrier, pixels.data(), 720 * src.bytesPerPixel, src.format, q));
                    coded.push_back({std::string(s.name) + "/" + src.name + (vector ? "/vector" : "/scalar") + "/q" +
                                         std::to_string(q),
                                     luma, q});
                }
        }
        const dvenc::FfmpegDecode theirs = dvenc::DecodeWithFfmpeg(frames, s);
        ASSERT_EQ(theirs.status, 0) << s.name << ": " << theirs.messages;
        EXPECT_EQ(theirs.messages, "") << s.name;
        ASSERT_EQ(theirs.frames.size(), frames.size()) << s.name;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Coded& c = coded[i];
            const dvtest::Planes& ff = theirs.frames[i];
            const dvtest::Planes ours = dvenc::DecodeWithOurs(frames[i], s);
            const double toSource = dvtest::PSNR(ff.y, c.luma);
            const double agreeY = dvtest::PSNR(ours.y, ff.y);
            const double agreeC = std::min(dvtest::PSNR(ours.cb, ff.cb), dvtest::PSNR(ours.cr, ff.cr));
            if (c.quality == 1023) {
                EXPECT_GE(toSource, 35.0) << c.what;
            }
            EXPECT_GE(agreeY, 40.0) << c.what;
            EXPECT_GE(agreeC, 40.0) << c.what;
            std::printf("[ psnr ] %-24s ffmpeg to source Y %.2f dB, ours to ffmpeg Y %.2f C %.2f dB\n",
                        c.what.c_str(), toSource, agreeY, agreeC);
        }
    }
}

}  // namespace
