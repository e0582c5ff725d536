// `vistrel decode` run as a program: a still JPEG file, a frame of ffmpeg-made movies of
// 'jpeg' and 'mjpa' samples and of movies of two-field 'mjpa' and 'mjpb' frames, drawn as ARGB
// and '2vuy', against ffmpeg's decode of the same frame (its chroma brought to full resolution by nearest
// sample, as the decompressor replicates it); and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

}  // namespace
