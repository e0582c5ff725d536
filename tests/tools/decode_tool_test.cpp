// `vistrel decode` run as a program: a still JPEG file, a frame of ffmpeg-made movies of
// 'jpeg' and 'mjpa' samples and of movies of two-field 'mjpa' and 'mjpb' frames, drawn as ARGB
// and '2vuy', against ffmpeg's decode of the same frame (its chroma brought to full resolution by nearest
// sample, as the decompressor replicates it); and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/colour/colour_space.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/codecs/jpeg/");

double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t offset, size_t stride) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = offset; i < a.size() && i < b.size(); i += stride, ++n)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

TEST(DecodeTool, FramesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* file;
        int frame;  // 0: a still file
        const char* depth;
        const char* ffmpegFormat;
        int bytesPerPixel;
    };
    ScopedTempDir tmp;
    for (const Case& c :
         {Case{"420_100x50.jpg", 0, "32", "argb", 4}, Case{"progressive.jpg", 0, "32", "argb", 4},
          Case{"movie_jpeg.mov", 2, "32", "argb", 4}, Case{"movie_mjpa.mov", 3, "32", "argb", 4},
          Case{"movie_mjpa.mov", 1, "2vuy", "uyvy422", 2},
          // Two fields a frame: ffmpeg's mjpeg and mjpegb decoders weave them too.
          Case{"fields_mjpa.mov", 2, "32", "argb", 4}, Case{"fields_mjpb.mov", 3, "32", "argb", 4}}) {
        const std::string what = std::string(c.file) + " frame " + std::to_string(c.frame) + " " + c.depth;
        const std::string ours = tmp.Join("ours.raw"), theirs = tmp.Join("theirs.raw");
        std::string args = ShellQuoted(kDir + c.file) + " --depth " + c.depth + " --out " + ShellQuoted(ours);
        if (c.frame > 0) args += " --frame " + std::to_string(c.frame);
        const ToolRun r = RunVistrel("decode " + args);
        ASSERT_EQ(r.status, 0) << what;
        const int n = c.frame > 0 ? c.frame - 1 : 0;
        // Chroma to full resolution by nearest sample first; '2vuy' then halves it across by area.
        const std::string tail =
            std::string(c.bytesPerPixel == 4 ? "scale=flags=neighbor+accurate_rnd+full_chroma_int"
                                             : "scale=flags=area+accurate_rnd") +
            ",format=" + c.ffmpegFormat;
        const ToolRun f =
            RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(kDir + c.file) + " -vf 'select=eq(n\\," +
                       std::to_string(n) + "),scale=flags=neighbor,format=yuvj444p," + tail +
                       "' -frames:v 1 -f rawvideo -y " + ShellQuoted(theirs));
        ASSERT_EQ(f.status, 0) << what;
        const std::vector<uint8_t> a = ReadBinaryFile(ours), b = ReadBinaryFile(theirs);
        ASSERT_EQ(a.size(), b.size()) << what;
        ASSERT_FALSE(a.empty()) << what;
        if (c.bytesPerPixel == 4) {
            for (size_t ch = 1; ch < 4; ++ch)
                EXPECT_GE(PSNR(a, b, ch, 4), 40.0) << what << " channel " << ch;
        } else {
            EXPECT_GE(PSNR(a, b, 1, 2), 40.0) << what << " Y";
            EXPECT_GE(PSNR(a, b, 0, 4), 35.0) << what << " Cb";
            EXPECT_GE(PSNR(a, b, 2, 4), 35.0) << what << " Cr";
        }
    }
}

TEST(DecodeTool, OtherDepthsAndRefusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string out = tmp.Join("out.raw");
    for (const char* depth : {"r408", "v408", "16"}) {
        const ToolRun r = RunVistrel("decode " + ShellQuoted(kDir + "420_64x48.jpg") + " --depth " + depth +
                                     " --out " + ShellQuoted(out));
        EXPECT_EQ(r.status, 0) << depth;
        EXPECT_EQ(ReadBinaryFile(out).size(), 64u * 48 * (depth[0] == '1' ? 2 : 4)) << depth;
    }
    struct Refusal {
        const char* args;
        int status;
    };
    for (const Refusal& r :
         {Refusal{"", 2}, Refusal{"FILE", 2}, Refusal{"FILE --out", 2},
          Refusal{"FILE --depth 24 --out OUT", 2}, Refusal{"FILE --frame 0 --out OUT", 2}}) {
        std::string args = r.args;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"FILE", kDir + "420.jpg"}, {"OUT", out}}) {
            const size_t at = args.find(from);
            if (at != std::string::npos) args.replace(at, from.size(), ShellQuoted(to));
        }
        EXPECT_EQ(RunVistrel("decode " + args).status, r.status) << r.args;
    }
    EXPECT_EQ(
        RunVistrel("decode " + ShellQuoted(kDir + "movie_jpeg.mov") + " --frame 9 --out " + ShellQuoted(out))
            .status,
        1);
    EXPECT_EQ(
        RunVistrel("decode " + ShellQuoted(kDir + "arithmetic.jpg") + " --out " + ShellQuoted(out)).status,
        1);
}

// 8-bit colour and grey drawn with --out at a width that is not a multiple of 4 (tests/data/video/
// make_grey.sh): grey is ffmpeg's full-range grey exactly (255 less it, index 0 white), as --raw draws it;
// colour is one index a pixel.
TEST(DecodeTool, GreyAndColourAtOddWidths) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string movie = ShellQuoted(std::string(VISTREL_TEST_DATA "/video/grey66.mov"));
    const std::vector<uint8_t> grey = ReadBinaryFile(std::string(VISTREL_TEST_DATA "/video/grey66.gray"));
    constexpr size_t kPixels = 66 * 34;
    ASSERT_EQ(grey.size(), kPixels);
    const std::string out = tmp.Join("out.raw");
    ToolRun r = RunVistrel("decode " + movie + " --depth 40 --out " + ShellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "66 34\n");
    const std::vector<uint8_t> got = ReadBinaryFile(out);
    ASSERT_EQ(got.size(), kPixels);
    for (size_t i = 0; i < kPixels; ++i)
        ASSERT_EQ(255 - got[i], grey[i]) << "pixel " << i;
    r = RunVistrel("decode " + movie + " --depth 8 --out " + ShellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadBinaryFile(out).size(), kPixels);
}

// How a still is drawn depends on its colour profile: a JPEG that has one goes through its importer,
// which matches its colours to sRGB; a JPEG without one, and a BMP, is drawn from the file's bytes as
// that importer would draw it. ImageMagick makes a gradient, exiftool gives a copy of it the host's
// Rec. 709 profile: the copy decodes within 40 dB of ImageMagick's conversion of it to sRGB and differs
// from the plain file, which decodes within 40 dB of djpeg; 24- and 32-bit BMPs larger than the importer
// reads whole (ffmpeg's testsrc2, 1280 x 1024), drawn on one thread and in bands of rows on four, equal
// ffmpeg's decode byte for byte.
TEST(DecodeTool, StillsWithAndWithoutAProfile) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("exiftool") && ProgramOnPath("convert") && ProgramOnPath("djpeg") &&
                        ProgramOnPath("ffmpeg"),
                    "no exiftool, ImageMagick, djpeg or ffmpeg");
    ScopedTempDir tmp;
    {
        ZGColorSpaceRef space = ZGColorSpaceCreateWithName(kZGColorSpaceITUR_709);
        BKDataRef icc = ZGColorSpaceCopyICCProfile(space);
        ASSERT_NE(icc, nullptr);
        const UInt8* p = BKDataGetBytePtr(icc);
        ASSERT_TRUE(WriteBinaryFile(tmp.Join("rec709.icc"), std::vector<uint8_t>(p, p + BKDataGetLength(icc))));
        BKRelease(icc);
        BKRelease(space);
        space = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
        icc = ZGColorSpaceCopyICCProfile(space);
        ASSERT_NE(icc, nullptr);
        p = BKDataGetBytePtr(icc);
        ASSERT_TRUE(WriteBinaryFile(tmp.Join("srgb.icc"), std::vector<uint8_t>(p, p + BKDataGetLength(icc))));
        BKRelease(icc);
        BKRelease(space);
    }
    const std::string plain = tmp.Join("plain.jpg"), tagged = tmp.Join("tagged.jpg");
    ASSERT_EQ(RunCommand("convert -size 96x48 gradient:'#20c040'-'#f03010' -strip -quality 95 " +
                         ShellQuoted(plain))
                  .status,
              0);
    ASSERT_EQ(RunCommand("cp " + ShellQuoted(plain) + " " + ShellQuoted(tagged) +
                         " && exiftool -q -overwrite_original " +
                         ShellQuoted("-icc_profile<=" + tmp.Join("rec709.icc")) + " " + ShellQuoted(tagged))
                  .status,
              0);
    ASSERT_EQ(RunCommand("convert " + ShellQuoted(tagged) + " -profile " + ShellQuoted(tmp.Join("srgb.icc")) +
                         " -depth 8 rgb:" + ShellQuoted(tmp.Join("magick.rgb")))
                  .status,
              0);
    ASSERT_EQ(RunCommand("djpeg -outfile " + ShellQuoted(tmp.Join("plain.ppm")) + " " + ShellQuoted(plain)).status,
              0);
    // ARGB against packed RGB: the RGB of every pixel, over each channel.
    const auto rgbPSNR = [](const std::vector<uint8_t>& argb, const std::vector<uint8_t>& rgb, int channel) {
        double sum = 0;
        const size_t n = argb.size() / 4;
        for (size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(argb[i * 4 + 1 + channel]) - rgb[i * 3 + channel];
            sum += d * d;
        }
        return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
    };
    const std::string plainOut = tmp.Join("plain.argb"), taggedOut = tmp.Join("tagged.argb");
    ToolRun r = RunVistrel("decode " + ShellQuoted(plain) + " --out " + ShellQuoted(plainOut));
    ASSERT_EQ(r.status, 0) << r.out;
    r = RunVistrel("decode " + ShellQuoted(tagged) + " --out " + ShellQuoted(taggedOut));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> ours = ReadBinaryFile(plainOut), matched = ReadBinaryFile(taggedOut);
    const std::vector<uint8_t> magick = ReadBinaryFile(tmp.Join("magick.rgb"));
    std::vector<uint8_t> djpeg = ReadBinaryFile(tmp.Join("plain.ppm"));
    ASSERT_EQ(ours.size(), 96u * 48 * 4);
    ASSERT_EQ(matched.size(), ours.size());
    ASSERT_EQ(magick.size(), 96u * 48 * 3);
    ASSERT_GE(djpeg.size(), magick.size());
    djpeg.erase(djpeg.begin(), djpeg.end() - static_cast<std::ptrdiff_t>(magick.size()));  // the PPM header
    EXPECT_TRUE(ours != matched) << "the profile's colours were not matched";
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(rgbPSNR(matched, magick, c), 40.0) << "matched, channel " << c;
        EXPECT_GE(rgbPSNR(ours, djpeg, c), 40.0) << "plain, channel " << c;
    }
    // 24- and 32-bit rows, drawn on one thread and in bands on several.
    for (const char* format : {"bgr24", "bgra"}) {
        SCOPED_TRACE(format);
        const std::string bmp = tmp.Join(std::string(format) + ".bmp"), truth = tmp.Join("big.ffmpeg");
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x1024 -frames:v 1 -pix_fmt " +
                             std::string(format) + " " + ShellQuoted(bmp) + " && ffmpeg -v error -y -i " +
                             ShellQuoted(bmp) + " -pix_fmt argb -f rawvideo " + ShellQuoted(truth))
                      .status,
                  0);
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(truth);
        ASSERT_EQ(ffmpeg.size(), 1280u * 1024 * 4);
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(threads) + " threads");
            r = RunVistrel("decode " + ShellQuoted(bmp) + " --threads " + threads + " --out " +
                           ShellQuoted(tmp.Join("big.argb")));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(ReadBinaryFile(tmp.Join("big.argb")) == ffmpeg) << "the BMP's pixels differ from ffmpeg's";
        }
    }
}

}  // namespace
